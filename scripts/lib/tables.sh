# shellcheck shell=bash
# Reading the tables of the docs, sourced by the scripts that check the tree
# against them (check-map, check-layers).

# table_rows FILE FIRST SECOND: prints "line<TAB>first cell<TAB>second cell" for
# every row of each Markdown table in FILE whose head's first two cells are
# FIRST and SECOND (cells as written, backticks kept; the head and the line
# under it left out).
table_rows() {
  awk -v want_first="$2" -v want_second="$3" '
    function cell(i,   parts) { split($0, parts, "|"); return parts[i + 1] }
    function trimmed(text) { gsub(/^[ \t]+|[ \t]+$/, "", text); return text }
    /^\|/ {
      if (!in_table) {
        in_table = 1
        wanted = (trimmed(cell(1)) == want_first && trimmed(cell(2)) == want_second)
        next
      }
      if (!wanted || $0 ~ /^\|[-| :]*$/) next
      printf "%d\t%s\t%s\n", NR, cell(1), cell(2)
      next
    }
    { in_table = 0 }
  ' "$1"
}

# ticked TEXT: the backticked words of TEXT, one a line.
ticked() { grep -o '`[^`]*`' <<<"$1" | tr -d '`'; }
