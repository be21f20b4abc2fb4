#!/usr/bin/env bash
# Builds the tree from a clone in a folder whose path holds a quote, "$", "&",
# a space and a non-ASCII letter, through scripts/build as a user would: the
# targets whose steps failed there (the resource compiler of the toolkit and
# of the updater, whose command AUTORCC wrote unquoted for the shell, and the
# link of Tessiva with its version script, whose "$" CMake escaped twice), and
# the test of Tessiva's exports, which hands the library's path to the shell.
# A folder whose path holds a character CMake or Ninja cannot build in ('"',
# ";", "\", "#", "|") stops the configuration with one sentence that names the
# path and the character, and scripts/build, scripts/run and scripts/test stop
# with the same sentence before they do anything else (a backslash never
# reaches the configuration: CMake reads it as a folder separator).
#
#   build_quoted_folder.sh SOURCE_FOLDER
set -uo pipefail
source="$1"

work=$(mktemp -d "${TMPDIR:-/tmp}/zn-quoted-XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# copy FOLDER [PATHS...]: FOLDER becomes a copy of the tree's files (those git
# keeps or does not ignore), of those under PATHS only when given.
copy() {
  local folder="$1"
  shift
  mkdir -p "$folder"
  git -C "$source" ls-files -z --cached --others --exclude-standard -- "$@" |
    (cd "$source" && tar --null -T - -cf -) | (cd "$folder" && tar -xf -)
}

tree="$work/o'brien \$HOME & é/tree"
copy "$tree" || fail "the tree could not be copied to $tree"
(cd "$tree" && scripts/build -j 2 --target Tessiva --target ZnToolkit --target ZnUpdaterUi --target tst_core_exports) \
  >"$work/build.log" 2>&1 ||
  fail "the build in $tree failed: $(grep -A5 -m1 'FAILED\|Error' "$work/build.log" || tail -n 20 "$work/build.log")"
[ -s "$tree/build/bin/libTessiva.so" ] || fail "no libTessiva.so was built in $tree"
# A test that hands the library's path to the shell runs there too.
"$tree/build/tests/tst_core_exports" >"$work/exports.log" 2>&1 ||
  fail "tst_core_exports fails in $tree: $(tail -n 20 "$work/exports.log")"

# Each case: a character the build cannot have in its path, and how the
# sentence names it.
for case in "\" '\"'" "; ';'" "\\ '\\'" "# '#'" "| '|'"; do
  char="${case%% *}"
  shown="${case#* }"
  refused="$work/refused a${char}b/tree"
  copy "$refused" CMakeLists.txt CMakePresets.json cmake scripts
  # scripts/setup would be the first step of run and test: it records its call.
  printf '#!/bin/sh\necho called >>"%s/setup-calls"\n' "$work" >"$refused/scripts/setup"
  sentence="Corvane cannot be built in $refused: its path holds $shown, which CMake and Ninja cannot handle in a build;"
  sentence+=" clone the tree into a folder whose path has none of \" ; \\ # < > | and no line break."
  if [ "$char" != "\\" ]; then
    out=$(cd "$refused" && cmake --preset default 2>&1)
    [[ "$out" == *"   $sentence"$'\n'* ]] || fail "configuring in a path with $shown does not say: $sentence; it says: $out"
  fi
  for script in build run test; do
    rm -f "$work/setup-calls"
    out=$(cd "$refused" && timeout 60 "scripts/$script" -j 1 2>&1 </dev/null)
    status=$?
    [ "$status" -eq 1 ] || fail "scripts/$script in a path with $shown exits with $status, not 1: $out"
    [ "$out" = "$script: $sentence" ] || fail "scripts/$script in a path with $shown does not say only: $sentence; it says: $out"
    [ ! -e "$work/setup-calls" ] || fail "scripts/$script in a path with $shown went on to scripts/setup"
    [ ! -e "$refused/build/demo" ] || fail "scripts/$script in a path with $shown made the demo folder"
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the tree builds from a path with a quote and \"\$\", and a path it cannot build in is named"
