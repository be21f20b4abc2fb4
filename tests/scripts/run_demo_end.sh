#!/usr/bin/env bash
# Checks how scripts/run ends after Corvane has ended on a display: the updater
# ends Corvane (SIGKILL) to run the installer it has downloaded, which the
# script tells in one line and counts as success; exit code 255 says that
# another Corvane of the user runs; any other end keeps its status, told as a
# signal only when it is one, and the shell's bare "Killed" never shows.
# Its ends before Corvane starts fail and say why on the terminal: no Corvane
# built, the demo server not started, the update server not answering.
# scripts/run runs from a copy in a temporary folder; the scripts it calls
# (setup, build, the demo tree, site and server) and curl are stubs, and
# Corvane is a stub that ends as each case says.
#
#   run_demo_end.sh SCRIPTS_FOLDER
set -uo pipefail
source_scripts="$1"

work=$(mktemp -d "${TMPDIR:-/tmp}/zn-run-end-XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/scripts/lib" "$tree/build/bin" "$work/stubs"
cp -a "$source_scripts/run" "$tree/scripts/"
cp -a "$source_scripts/lib/." "$tree/scripts/lib/"

# stub FILE BODY: an executable shell script.
stub() {
  printf '#!/bin/sh\n%s\n' "$2" >"$1"
  chmod +x "$1"
}
for name in setup build make-demo-tree; do stub "$tree/scripts/$name" 'exit 0'; done
# The site holds the installer the update offers; the demo server's pid file
# names this test, which ignores the reload signal scripts/run sends it.
trap '' HUP
stub "$tree/scripts/make-demo-site" 'mkdir -p "$1/update" && echo "stand-in installer" >"$1/update/CorvaneSetup.exe"'
# The server fails as nginx does when its configuration is refused, in the
# case "server-fails"; curl finds no update server in "update-server-silent".
stub "$tree/scripts/demo-server" "[ \"\$1\" = start ] || exit 0
if [ \"\$CORVANE_STUB_END\" = server-fails ]; then
  echo 'demo-server: nginx did not start; its log: [emerg] unexpected end of file' >&2
  exit 1
fi
mkdir -p \"\$4/logs\" && echo $$ >\"\$4/logs/nginx.pid\" && echo http://127.0.0.1:1/"
stub "$work/stubs/curl" '[ "$CORVANE_STUB_END" = update-server-silent ] && exit 22
exit 0'
export PATH="$work/stubs:$PATH"
# Corvane: the update road's end has the updater's download in update/ beside
# it (its current folder is the application folder).
stub "$tree/build/bin/Corvane" 'site="$DEMO_DIR/site/update/CorvaneSetup.exe"
case "$CORVANE_STUB_END" in
  update) mkdir -p update && cp "$site" update/ && kill -KILL $$ ;;
  partial-update) mkdir -p update && head -c 5 "$site" >update/CorvaneSetup.exe && kill -KILL $$ ;;
  killed) kill -KILL $$ ;;
  crashed) kill -SEGV $$ ;;
  *) exit "$CORVANE_STUB_END" ;;
esac'

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each case: how Corvane ends (or the step before it that fails), the script's
# exit status, and the texts its output (standard output and error) must hold
# (";" between them).
for case in \
  "update|0|the updater Velkin ended Corvane to run the installer;records its runs in $work/demo/site/update/installer-runs.log" \
  "partial-update|137|Corvane was ended by signal KILL" \
  "killed|137|Corvane was ended by signal KILL" \
  "crashed|139|Corvane was ended by signal SEGV" \
  "3|3|Corvane ended with exit code 3" \
  "255|255|another Corvane of this user is running" \
  "200|200|Corvane ended with exit code 200" \
  "0|0|Corvane starts on display" \
  "not-built|1|the main program is not built" \
  "server-fails|1|the demo server did not start;[emerg] unexpected end of file" \
  "update-server-silent|1|the update server does not answer at http://127.0.0.1:1/verinfo"; do
  IFS='|' read -r end expected texts <<<"$case"
  [ "$end" = not-built ] && mv "$tree/build/bin/Corvane" "$work/Corvane"
  (cd "$tree" && DISPLAY=:zn-test DEMO_DIR="$work/demo" CORVANE_STUB_END="$end" \
    timeout 60 scripts/run --offer-update >"$work/out" 2>&1 </dev/null)
  status=$?
  [ "$end" = not-built ] && mv "$work/Corvane" "$tree/build/bin/Corvane"
  out=$(cat "$work/out")
  [ "$status" -eq "$expected" ] || fail "Corvane ending '$end': exit status $status, not $expected: $out"
  IFS=';' read -ra wanted <<<"$texts"
  for text in "${wanted[@]}"; do
    [[ "$out" == *"$text"* ]] || fail "Corvane ending '$end': no '$text' in: $out"
  done
  if grep -q "Killed\|Segmentation\|invalid signal" <<<"$out"; then fail "Corvane ending '$end': the shell's own notice: $out"; fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "scripts/run says how Corvane ended"
