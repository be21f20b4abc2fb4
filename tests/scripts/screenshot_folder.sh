#!/usr/bin/env bash
# Checks scripts/screenshot on a view of the main window: it writes the PNG,
# and what the view writes (the engine's operation log) lands in the
# showcase's own application folder, build/showcase/app, not in the build's
# application folder, which scripts/run copies for the demo. Runs on an Xvfb
# of its own.
#
#   screenshot_folder.sh SCRIPTS_FOLDER BUILD_FOLDER
set -uo pipefail
scripts="$1"
build="$2"
engine_log="$build/showcase/app/Log/Sorvel.log"

# shellcheck source=scripts/lib/processes.sh
source "$scripts/lib/processes.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/zn-screenshot-XXXXXX")
trap 'end_process "${xvfb_pid:-}" "${xvfb_start:-}"; rm -rf "$work"' EXIT
start_xvfb "$work" "$work/xvfb.log" || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY="$display"

# The log may hold lines of earlier runs: this run must add to it.
before=$(stat -c %s "$engine_log" 2>/dev/null || echo 0)
BUILD_DIR="$build" SCREENSHOT_BUILD=0 timeout 100 "$scripts/screenshot" app/mainwindow-start "$work/shot.png" \
  >"$work/out" 2>&1
status=$?
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ "$status" -eq 0 ] || fail "scripts/screenshot exits with $status: $(tail -n 20 "$work/out")"
[ "$(head -c 8 "$work/shot.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "no PNG written to $work/shot.png"
after=$(stat -c %s "$engine_log" 2>/dev/null || echo 0)
[ "$after" -gt "$before" ] ||
  fail "the view's engine wrote nothing to $engine_log ($before bytes before, $after after): it writes elsewhere"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the showcase writes into its own folder"
