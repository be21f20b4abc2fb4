#!/usr/bin/env bash
# Configures the tree from a folder whose name holds what a file pattern reads
# ("[", "]", "*", "?") and from a plainly named one, and checks that the two
# builds hold the same: the same tests (the test folders are found by a
# pattern), the same skin files in the application folder and the same views
# of the showcase. A clone in such a folder once configured without a word
# and built programs without any image.
#
#   configure_odd_folder.sh SOURCE_FOLDER
set -uo pipefail
source="$1"

work=$(mktemp -d "${TMPDIR:-/tmp}/zn-configure-XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# configure NAME: a copy of the tree's files (those git keeps or does not
# ignore) in $work/NAME, configured and its skin copied; "$work/NAME.tests",
# ".skin" and ".views" hold what it got.
configure() {
  local tree="$work/$1"
  mkdir -p "$tree"
  git -C "$source" ls-files -z --cached --others --exclude-standard | (cd "$source" && tar --null -T - -cf -) | tar -xf - -C "$tree" ||
    { fail "$1: the tree could not be copied"; return 1; }
  if ! cmake -S "$tree" -B "$tree/build" -G Ninja >"$work/$1.log" 2>&1 ||
    ! cmake --build "$tree/build" --target ZnSkin >>"$work/$1.log" 2>&1; then
    fail "$1: configuring or copying the skin failed: $(tail -n 20 "$work/$1.log")"
    return 1
  fi
  ctest --test-dir "$tree/build" -N | grep -E '^ *Test +#' | sed 's/.*: //' | sort >"$work/$1.tests"
  (cd "$tree/build/bin/skin" 2>/dev/null && find . -type f | sort) >"$work/$1.skin"
  grep -o 'showcase/views/[A-Za-z0-9_]*\.cpp' "$tree/build/build.ninja" | sort -u >"$work/$1.views"
  # What was not found shows as a difference below, not as a failure here.
  return 0
}

if configure plain && configure 'odd [a] *?'; then
  for what in tests skin views; do
    [ -s "$work/plain.$what" ] || fail "the plain folder's build has no $what"
    cmp -s "$work/plain.$what" "$work/odd [a] *?.$what" ||
      fail "the build in 'odd [a] *?' lacks $what: $(diff "$work/plain.$what" "$work/odd [a] *?.$what" | head -n 5)"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "a folder of any name builds the same tests, skin and showcase"
