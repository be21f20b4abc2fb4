#!/usr/bin/env bash
# Checks scripts/check-layers on a small tree of its own, whose
# docs/ARCHITECTURE.md holds the layer table: an include the table allows
# passes, one against it and one that climbs with ".." fail naming file:line,
# a file in a folder nested in another is judged by the row of the innermost
# one, a folder named inside another's name is not allowed through it, a row
# changed in the table counts at once, and a table that is missing or names a
# folder without a row is refused with exit code 2.
#
#   check_layers_table.sh SCRIPTS_FOLDER
set -uo pipefail
check_layers="$1/check-layers"
work=$(mktemp -d "${TMPDIR:-/tmp}/zn-check-layers-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/low/include/low" "$work/mid/include/mid" "$work/high/include/high" "$work/mid/part/include/part" \
  "$work/docs"
touch "$work/low/include/low/Low.h" "$work/mid/include/mid/Mid.h" "$work/high/include/high/High.h" \
  "$work/mid/part/include/part/Part.h"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The table the cases use unless they give rows of their own; a remark in
# parentheses may hold a comma. mid/part/ and high/part/ lie inside mid/ and
# high/ and may include other folders than these; high/part/ may include
# mid/part/, but not mid/, whose name is inside that one.
ROWS=(
  '| `low/` | nothing of ours |'
  '| `mid/` | low (its `Low.h`, nothing else) |'
  '| `mid/part/` | nothing of ours |'
  '| `high/` | mid, low |'
  '| `high/part/` | mid/part |'
)

# write_doc ROW...: docs/ARCHITECTURE.md with a heading and the layer table.
write_doc() {
  { echo "# Layers"; echo; echo "| folder | may include |"; echo "|---|---|"; printf '%s\n' "$@"; } \
    >"$work/docs/ARCHITECTURE.md"
}

# expect STATUS FILE INCLUDE [ROW...]: FILE of the tree holds the one include
# INCLUDE (on its line 2), checked against the rows given (else ROWS); STATUS
# is the exit code check-layers must give, and with 1 it must name FILE:2.
expect() {
  local want="$1" file="$2" include="$3" out status
  shift 3
  if [ $# -gt 0 ]; then write_doc "$@"; else write_doc "${ROWS[@]}"; fi
  mkdir -p "$(dirname "$work/$file")"
  printf '// a case\n#include %s\n' "$include" >"$work/$file"
  out=$("$check_layers" --root "$work" 2>&1)
  status=$?
  rm -f "$work/$file"
  [ "$status" -eq "$want" ] || fail "$file including $include: exit $status, not $want ($out)"
  if [ "$want" = 1 ] && [[ "$out" != *"$file:2: "* ]]; then fail "$file including $include: $file:2 not named ($out)"; fi
}

# The table as written.
expect 0 mid/src/A.cpp '"low/Low.h"'
expect 0 high/src/A.cpp '<mid/Mid.h>'
expect 0 mid/src/A.cpp '"mid/Mid.h"'
expect 1 low/src/A.cpp '"mid/Mid.h"'
expect 1 mid/include/mid/Other.h '"high/High.h"'
# A file in a nested folder keeps to the row of the innermost folder, not to
# that of a folder around it. There are two nested pairs because the script
# keeps its rows in a bash associative array, whose order it cannot choose:
# with these names the outer row comes first in one pair and last in the other.
expect 1 mid/part/src/A.cpp '"low/Low.h"'
expect 1 high/part/src/A.cpp '"low/Low.h"'
expect 0 high/part/src/A.cpp '"part/Part.h"'
# A folder may include what its row names, not every folder whose name is
# part of a name there: high/part may include mid/part, not mid.
expect 1 high/part/src/A.cpp '"mid/Mid.h"'
# Climbing with "..", even to a header the folder may include; tests may.
expect 1 mid/src/A.cpp '"../include/mid/Mid.h"'
expect 1 high/src/A.cpp '<low/../low/Low.h>'
expect 0 tests/mid/A.cpp '"../../mid/include/mid/Mid.h"'
# A row changed in the table counts: mid may no longer include low, and low
# may now include mid.
expect 1 mid/src/A.cpp '"low/Low.h"' '| `low/`, `mid/` | nothing of ours |' '| `high/` | mid, low |'
expect 0 low/src/A.cpp '"mid/Mid.h"' '| `low/` | mid |' '| `mid/` | nothing of ours |' '| `high/` | mid, low |'

# A table that cannot be read checks nothing: exit code 2, naming the table.
refused() {  # refused WHAT: check-layers on the tree as it is must refuse it
  local out status
  out=$("$check_layers" --root "$work" 2>&1)
  status=$?
  [ "$status" -eq 2 ] || fail "$1: exit $status, not 2 ($out)"
  [[ "$out" == *"| folder | may include |"* ]] || fail "$1: the table is not named ($out)"
}
printf '# Layers\n\nNo table here.\n' >"$work/docs/ARCHITECTURE.md"
refused "a doc without the layer table"
write_doc '| `low/` | nothing of ours |' '| `mid/` | low, nowhere |'
refused "a row naming a folder without a row"
rm -f "$work/docs/ARCHITECTURE.md"
refused "a tree without docs/ARCHITECTURE.md"

echo "check_layers_table: $failures failure(s)"
[ "$failures" -eq 0 ]
