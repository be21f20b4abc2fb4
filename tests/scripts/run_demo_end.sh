#!/usr/bin/env bash
# Checks how scripts/run ends after Corvane has ended on a display: the updater
# ends Corvane (SIGKILL) to run the installer it has downloaded, which the
# script tells in one line and counts as success; exit code 255 says that
# another Corvane of the user runs; any other end keeps its status, told as a
# signal only when it is one, and the shell's bare "Killed" never shows.
# Its ends before Corvane starts fail and say why on the terminal: no Corvane
# built, the demo server not started, the update server not answering, the
# mail server not started or not listening (then no line says that mails go
# to it); a mail server whose port was taken meanwhile is started on another.
# In every case no signal goes to a process id the script had reaped already
# (strace watches it): that id may be another process's by then. A DEMO_DIR
# whose name holds a line break is refused, and the folder of the name without
# it is left alone.
# scripts/run runs from a copy in a temporary folder; the scripts it calls
# (setup, build, the demo tree, site and server) and curl are stubs, and
# Corvane is a stub that ends as each case says. The mail server is the real
# one behind a stub that fails as the mail cases say.
#
#   run_demo_end.sh SCRIPTS_FOLDER
set -uo pipefail
source_scripts="$1"
tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/zn-run-end-XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/scripts/lib" "$tree/build/bin" "$tree/tests/support" "$work/stubs"
cp -a "$source_scripts/run" "$tree/scripts/"
cp -a "$source_scripts/lib/." "$tree/scripts/lib/"
cp -a "$source_scripts/../tests/support/smtp_server.py" "$tree/tests/support/real_smtp_server.py"

# stub FILE BODY: an executable shell script.
stub() {
  printf '#!/bin/sh\n%s\n' "$2" >"$1"
  chmod +x "$1"
}
for name in setup build make-demo-tree; do stub "$tree/scripts/$name" 'exit 0'; done
# The site holds the installer the update offers.
stub "$tree/scripts/make-demo-site" 'mkdir -p "$1/update" && echo "stand-in installer" >"$1/update/CorvaneSetup.exe"'
# The server fails as nginx does when its configuration is refused, in the
# case "server-fails"; curl finds no update server in "update-server-silent".
stub "$tree/scripts/demo-server" "[ \"\$1\" = start ] || exit 0
if [ \"\$CORVANE_STUB_END\" = server-fails ]; then
  echo 'demo-server: nginx did not start; its log: [emerg] unexpected end of file' >&2
  exit 1
fi
echo http://127.0.0.1:1/"
stub "$work/stubs/curl" '[ "$CORVANE_STUB_END" = update-server-silent ] && exit 22
exit 0'
export PATH="$work/stubs:$PATH"
# The mail server: aiosmtpd as it fails when it cannot be loaded, one that
# never listens, one whose first port is taken, else the real one.
cat >"$tree/tests/support/smtp_server.py" <<'PY'
import os
import runpy
import sys
import time

case = os.environ.get("CORVANE_STUB_END", "")
if case == "smtp-fails":
    sys.exit("ModuleNotFoundError: No module named 'aiosmtpd'")
if case == "smtp-silent":
    time.sleep(600)
if case == "smtp-taken":
    tries = os.path.join(os.environ["STUB_WORK"], "smtp-tries")
    with open(tries, "a") as f:
        f.write("try\n")
    with open(tries) as f:
        if len(f.readlines()) == 1:
            sys.exit("OSError: [Errno 98] error while attempting to bind on address: address already in use")
runpy.run_path(os.path.join(os.path.dirname(__file__), "real_smtp_server.py"), run_name="__main__")
PY
# Corvane: the update road's end has the updater's download in update/ beside
# it (its current folder is the application folder).
stub "$tree/build/bin/Corvane" 'site="$DEMO_DIR/site/update/CorvaneSetup.exe"
case "$CORVANE_STUB_END" in
  update) mkdir -p update && cp "$site" update/ && kill -KILL $$ ;;
  partial-update) mkdir -p update && head -c 5 "$site" >update/CorvaneSetup.exe && kill -KILL $$ ;;
  killed) kill -KILL $$ ;;
  crashed) kill -SEGV $$ ;;
  smtp-*) exit 0 ;;
  *) exit "$CORVANE_STUB_END" ;;
esac'

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each case: how Corvane ends (or the step before it that fails), the script's
# exit status, and the texts its output (standard output and error) must hold,
# or must not hold when they begin with "!" (";" between them).
for case in \
  "update|0|the updater Velkin ended Corvane to run the installer;records its runs in $work/demo/site/update/installer-runs.log" \
  "partial-update|137|Corvane was ended by signal KILL" \
  "killed|137|Corvane was ended by signal KILL" \
  "crashed|139|Corvane was ended by signal SEGV" \
  "3|3|Corvane ended with exit code 3" \
  "255|255|another Corvane of this user is running" \
  "200|200|Corvane ended with exit code 200" \
  "0|0|Corvane starts on display;feedback mails go to 127.0.0.1:" \
  "not-built|1|the main program is not built" \
  "server-fails|1|the demo server did not start;[emerg] unexpected end of file" \
  "update-server-silent|1|the update server does not answer at http://127.0.0.1:1/verinfo" \
  "smtp-fails|1|the mail server for feedback mails did not start;No module named 'aiosmtpd';!feedback mails go to" \
  "smtp-silent|1|the mail server for feedback mails did not start;!feedback mails go to" \
  "smtp-taken|0|Corvane starts on display;feedback mails go to 127.0.0.1:"; do
  IFS='|' read -r end expected texts <<<"$case"
  [ "$end" = not-built ] && mv "$tree/build/bin/Corvane" "$work/Corvane"
  rm -f "$work/smtp-tries"
  (cd "$tree" && DISPLAY=:zn-test DEMO_DIR="$work/demo" CORVANE_STUB_END="$end" STUB_WORK="$work" \
    timeout 60 strace -f -qq --seccomp-bpf -e signal=none \
    -e trace=wait4,waitid,kill,tgkill,tkill,clone,clone3,fork,vfork -o "$work/trace" \
    scripts/run --offer-update >"$work/out" 2>&1 </dev/null)
  status=$?
  [ "$end" = not-built ] && mv "$work/Corvane" "$tree/build/bin/Corvane"
  out=$(cat "$work/out")
  [ "$status" -eq "$expected" ] || fail "Corvane ending '$end': exit status $status, not $expected: $out"
  IFS=';' read -ra wanted <<<"$texts"
  for text in "${wanted[@]}"; do
    if [[ "$text" == '!'* ]]; then
      [[ "$out" != *"${text#!}"* ]] || fail "Corvane ending '$end': '${text#!}' in: $out"
    else
      [[ "$out" == *"$text"* ]] || fail "Corvane ending '$end': no '$text' in: $out"
    fi
  done
  # Without the temporary folder's name, whose random letters could spell one.
  if grep -q "Killed\|Segmentation\|invalid signal" <<<"${out//"$work"/}"; then
    fail "Corvane ending '$end': the shell's own notice: $out"
  fi
  # The port the mails go to is the one the mail server said it listens on.
  port=$(sed -n 's/^run: feedback mails go to 127\.0\.0\.1:\([0-9]*\);.*/\1/p' "$work/out")
  if [ -n "$port" ] && ! grep -qxF "smtp_server: listening on 127.0.0.1:$port" "$work/demo/logs/smtp.log"; then
    fail "Corvane ending '$end': mails go to port $port, where the mail server does not listen: $(cat "$work/demo/logs/smtp.log")"
  fi
  if [ "$end" = smtp-taken ] && [ "$(grep -c . "$work/smtp-tries" 2>/dev/null)" != 2 ]; then
    fail "the mail server was not started on another port after the first was taken"
  fi
  reaped=$(/usr/bin/python3 "$tests/reaped_signals.py" "$work/trace") || fail "Corvane ending '$end': $reaped"
done

# A DEMO_DIR with a line break: refused before anything is made or removed;
# the folder whose name lacks it keeps its files.
mkdir -p "$work/kept/logs" "$work/kept/app"
touch "$work/kept/logs/Corvane.log" "$work/kept/app/Corvane"
(cd "$tree" && DISPLAY=:zn-test DEMO_DIR="$work/kept"$'\n' CORVANE_STUB_END=0 STUB_WORK="$work" \
  timeout 60 scripts/run >"$work/out" 2>&1 </dev/null)
status=$?
[ "$status" -eq 2 ] || fail "a DEMO_DIR with a line break: exit status $status, not 2: $(cat "$work/out")"
grep -q "DEMO_DIR must not hold a line break" "$work/out" || fail "a DEMO_DIR with a line break is not refused: $(cat "$work/out")"
if [ ! -e "$work/kept/logs/Corvane.log" ] || [ ! -e "$work/kept/app/Corvane" ]; then
  fail "a DEMO_DIR with a line break emptied $work/kept"
fi
[ ! -e "$work/kept"$'\n' ] || fail "a DEMO_DIR with a line break was made"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "scripts/run says how Corvane ended"
