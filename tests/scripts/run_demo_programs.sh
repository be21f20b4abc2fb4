#!/usr/bin/env bash
# Runs scripts/run with the real programs (Corvane, Velkin, nginx, aiosmtpd,
# Xvfb) from a clone and demo folders whose paths hold a space and a "[",
# several runs side by side, each with a runtime folder (XDG_RUNTIME_DIR) of
# its own unless a case shares one:
#  - a headless run with --offer-update serves the site's files and the update
#    server's answers from its demo folder, and Velkin opens its window;
#  - while that run's Corvane holds the single-instance lock, runs of the same
#    user (the same runtime folder) end at once with 255 and say that another
#    Corvane runs, headless and on a display (an Xvfb of this test's);
#  - a second run on the same demo folder is refused and leaves the first one
#    and its folder alone;
#  - a run ended by SIGTERM (headless), by SIGINT (on the display) or at its
#    normal end leaves no program behind: every process started by a run
#    carries a mark of this test in its environment, and none may run after
#    the run has ended; nor may an nginx of its demo folder (nginx writes its
#    title over its environment, and the title names its prefix);
#  - but it leaves alone what only carries the run's own mark: a program that
#    is none of the demo's, as a browser Corvane opened from its menu would
#    be, and a process of another user, even one of a program in the demo
#    folder;
#  - a run ended by SIGKILL leaves Corvane and the rest running; the next run
#    on its demo folder (of the same user) ends them, and the programs that
#    carry the killed run's mark but are no demo programs of this user stay.
# scripts/run runs from a copy of the scripts whose setup and build are stubs,
# over the built tree (BUILD_FOLDER), so nothing is built here.
#
#   run_demo_programs.sh SCRIPTS_FOLDER BUILD_FOLDER
set -uo pipefail
source_scripts="$1"
build="$2"
# shellcheck source=scripts/lib/processes.sh
source "$source_scripts/lib/processes.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/zn run [demo]-XXXXXX")
tree="$work/clone [x]"
mkdir -p "$tree/scripts" "$tree/tests/support"
cp -a "$source_scripts/." "$tree/scripts/"
cp -a "$source_scripts/../tests/support/smtp_server.py" "$tree/tests/support/"
ln -s "$build" "$tree/build"
for name in setup build; do printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/$name"; done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# marked ROW: the process ids that carry the mark of ROW's run.
marked() { grep -lzxF "ZN_TEST_ROW=$1.$$" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3; }

# nginx_of ROW: the nginx that serves ROW's demo folder, by the prefix in its
# title (the pattern is read from a file, so that grep's own command line does
# not hold it).
nginx_of() {
  [ -n "${run_demo[$1]:-}" ] || return 0
  printf '%s/nginx/\n' "${run_demo[$1]}" >"$work/pattern"
  grep -lFf "$work/pattern" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3
}

# Each run's process id and start time; the processes that carry a run's mark
# but must outlive it (decoys, "PID START" each).
declare -A run_pid run_start run_demo
decoys=()
cleanup() {
  local row pid start _
  for row in "${!run_pid[@]}"; do
    pid="${run_pid[$row]}"
    signal_process TERM "$pid" "${run_start[$row]}" || continue
    for _ in $(seq 1 150); do lives "$pid" "${run_start[$row]}" || break; sleep 0.1; done
  done
  for row in "${!run_pid[@]}"; do
    signal_process KILL "${run_pid[$row]}" "${run_start[$row]}"
    # shellcheck disable=SC2046  # one id a word
    kill -KILL $(marked "$row") 2>/dev/null
    # An nginx leads a process group of its own, with its worker.
    for pid in $(nginx_of "$row"); do kill -KILL -- "-$pid" 2>/dev/null; done
    wait "${run_pid[$row]}" 2>/dev/null
  done
  for pid in "${decoys[@]}"; do
    read -r pid start <<<"$pid"
    signal_process KILL "$pid" "$start"
    wait "$pid" 2>/dev/null
  done
  end_process "${xvfb_pid:-}" "${xvfb_start:-}"
  rm -rf "$work"
}
trap cleanup EXIT

# A display for the runs that have one.
start_xvfb "$work" "$work/xvfb.log" || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }

# start_run ROW VAR=VALUE... -- ARGS...: scripts/run in the background from the
# clone, with the variables given (DISPLAY unset unless given), SIGINT at its
# default (a background job of a script ignores it otherwise) and the mark of
# ROW; its output goes to $work/ROW.out. The demo folder (DEMO_DIR) is ROW's
# when no other row has it.
start_run() {
  local row="$1" vars=() demo owned other
  shift
  while [ "$1" != -- ]; do
    vars+=("$1")
    if [[ "$1" == DEMO_DIR=* ]]; then
      demo="${1#DEMO_DIR=}"
      owned=""
      for other in "${run_demo[@]}"; do [ "$other" = "$demo" ] && owned=1; done
      [ -n "$owned" ] || run_demo[$row]="$demo"
    fi
    shift
  done
  shift
  (cd "$tree" && exec env --default-signal=INT -u DISPLAY -u QT_QPA_PLATFORM ZN_TEST_ROW="$row.$$" \
    SCREENSHOT="$work/$row.png" SCREENSHOT_DELAY=120 "${vars[@]}" scripts/run "$@") \
    >"$work/$row.out" 2>&1 </dev/null &
  run_pid[$row]=$!
  run_start[$row]=$(process_start $!)
}

# ended ROW EXPECTED TEXT...: waits up to 60 s for ROW's run to end; it must
# end with status EXPECTED, say every TEXT and leave no program running.
ended() {
  local row="$1" expected="$2" pid="${run_pid[$1]}" start="${run_start[$1]}" status out left text _
  shift 2
  for _ in $(seq 1 600); do lives "$pid" "$start" || break; sleep 0.1; done
  if lives "$pid" "$start"; then
    fail "$row: scripts/run still runs 60 s later: $(tail -n 5 "$work/$row.out")"
    signal_process TERM "$pid" "$start"
    for _ in $(seq 1 150); do lives "$pid" "$start" || break; sleep 0.1; done
    signal_process KILL "$pid" "$start"
  fi
  wait "$pid"
  status=$?
  out=$(cat "$work/$row.out")
  [ "$status" -eq "$expected" ] || fail "$row: scripts/run ends with $status, not $expected: $out"
  for text in "$@"; do
    [[ "$out" == *"$text"* ]] || fail "$row: no '$text' in: $out"
  done
  if [[ "$out" == *"invalid signal"* ]]; then fail "$row: the status is read as a signal: $out"; fi
  left=$(marked "$row"; nginx_of "$row")
  [ -z "$left" ] && return 0
  fail "$row: left running after scripts/run ended: $(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"
  # shellcheck disable=SC2086  # one id a word
  kill -KILL $left 2>/dev/null
  for pid in $(nginx_of "$row"); do kill -KILL -- "-$pid" 2>/dev/null; done
}

# await ROW WHAT COMMAND...: waits up to 60 s, while ROW's run runs, until
# COMMAND succeeds; false (and a failure naming WHAT) when it does not.
await() {
  local row="$1" what="$2" _
  shift 2
  for _ in $(seq 1 600); do
    "$@" && return 0
    lives "${run_pid[$row]}" "${run_start[$row]}" || break
    sleep 0.1
  done
  fail "$row: $what: $(tail -n 5 "$work/$row.out")"
  return 1
}

# shows ROW PROGRAM DISPLAY_FILE: true when the program PROGRAM of ROW's run
# (its path in the demo folder: .Velkin is the real Velkin) shows a window on
# the display whose number DISPLAY_FILE holds. The file is read at each look: a
# headless run writes it only once its Xvfb has started, after it has named its
# servers.
shows() {
  local pid number
  number=$(head -n 1 "$3" 2>/dev/null) && [ -n "$number" ] || return 1
  for pid in $(marked "$1"); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$2" ] || continue
    [ -n "$(DISPLAY=":$number" xdotool search --onlyvisible --pid "$pid" 2>/dev/null)" ] && return 0
  done
  return 1
}

# demo_mark ROW: the mark scripts/run gives the programs of ROW's run (read
# from the environment of its Corvane).
demo_mark() {
  local pid
  for pid in $(marked "$1"); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "${run_demo[$1]}/app/Corvane" ] || continue
    tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^ZN_DEMO_RUN=//p'
    return 0
  done
  return 1
}

# plant_decoys ROW: starts two processes that carry the mark of ROW's run and
# that no end of it may end: a program that is none of the demo's, as a
# browser Corvane opened from its menu would be, and a process of another user
# (nobody) whose program lies in the run's demo folder. Sets decoy_browser and
# decoy_other ("PID START").
plant_decoys() {
  local mark demo="${run_demo[$1]}"
  decoy_browser="" decoy_other=""
  mark=$(demo_mark "$1") || { fail "$1: its Corvane carries no mark"; return 1; }
  mkdir -p "$demo/decoy"
  cp /bin/sleep "$demo/decoy/sleep"
  env ZN_DEMO_RUN="$mark" sleep 600 &
  decoy_browser="$! $(process_start $!)"
  setpriv --reuid=65534 --regid=65534 --clear-groups env ZN_DEMO_RUN="$mark" "$demo/decoy/sleep" 600 &
  decoy_other="$! $(process_start $!)"
  decoys+=("$decoy_browser" "$decoy_other")
  # Each runs its program under the mark before the run may end.
  for _ in $(seq 1 100); do
    [ "$(readlink "/proc/${decoy_browser% *}/exe")" = /usr/bin/sleep ] &&
      [ "$(readlink "/proc/${decoy_other% *}/exe")" = "$demo/decoy/sleep" ] && return 0
    sleep 0.05
  done
  fail "$1: the decoys did not start"
}

# decoys_live ROW WHEN: the decoys of ROW's run must still run.
decoys_live() {
  # shellcheck disable=SC2086  # "PID START"
  lives $decoy_browser || fail "$1: $2 ended a program that only carried its mark (as a browser would)"
  # shellcheck disable=SC2086
  lives $decoy_other || fail "$1: $2 ended a process of another user"
}

# served_url ROW: the address of the servers ROW's run names once they answer.
served_url() {
  url=$(sed -n 's/^run: demo installation in .*, servers at \(http:[^ ]*\) .*/\1/p' "$work/$1.out")
  [ -n "$url" ]
}

fetch() { curl -sf --noproxy '*' --max-time 10 "$@"; }

for name in a d e f g; do mkdir -m 0700 "$work/runtime-$name"; done
# The process of another user (plant_decoys) runs a program in a demo folder.
chmod o+x "$work"
demo_a="$work/demo [a]" demo_e="$work/demo [e]"

# A: headless, offering an update; ended by SIGTERM once the others have run.
start_run A XDG_RUNTIME_DIR="$work/runtime-a" DEMO_DIR="$demo_a" -- --offer-update
# E: on the display, offering an update; ended by SIGINT once Velkin shows.
start_run E DISPLAY="$display" XDG_RUNTIME_DIR="$work/runtime-e" DEMO_DIR="$demo_e" -- --offer-update
# F: headless, ending by itself after a second.
start_run F SCREENSHOT_DELAY=1 XDG_RUNTIME_DIR="$work/runtime-f" DEMO_DIR="$work/demo [f]" --

if await A "the servers never answered" served_url A; then
  # The site's files, and the update server's answers with what they name.
  site="$demo_a/site"
  fetch "${url}pro-info/itunesconfig/iTunesDownloadUrl.xml" | cmp -s - "$site/pro-info/itunesconfig/iTunesDownloadUrl.xml" ||
    fail "A: the installer table is not served from $site"
  [ "$(fetch "${url}downloads/iTunesSetup.exe" | sha1sum | cut -c1-40)" = "$(cut -c1-40 "$site/downloads/iTunesSetup.exe.sha1" | tr 'A-F' 'a-f')" ] ||
    fail "A: the iTunes installer is not served from $site"
  for answer in "ver|9.0.0.0" "info|${url%/}/update/notes.html" "link|${url%/}/update/CorvaneSetup.exe" \
    "exinfo|${url%/}/update/CorvaneSetup.sha1"; do
    [ "$(fetch "${url}verinfo?pid=0&type=${answer%%|*}")" = "${answer#*|}" ] ||
      fail "A: the update server does not answer '${answer#*|}' to type=${answer%%|*}"
  done
  fetch "${url}update/CorvaneSetup.exe" | cmp -s - "$site/update/CorvaneSetup.exe" ||
    fail "A: the update's installer is not served from $site"
fi

if await A "Velkin's window never showed" shows A "$demo_a/app/.Velkin" "$demo_a/display"; then
  # A's Corvane holds the lock of runtime-a: B and C end at once. D asks for
  # A's demo folder.
  start_run B XDG_RUNTIME_DIR="$work/runtime-a" DEMO_DIR="$work/demo [b]" --
  start_run C DISPLAY="$display" XDG_RUNTIME_DIR="$work/runtime-a" DEMO_DIR="$work/demo [c]" --
  start_run D SCREENSHOT_DELAY=1 XDG_RUNTIME_DIR="$work/runtime-d" DEMO_DIR="$demo_a" --
  ended B 255 "another Corvane of this user is running"
  ended C 255 "another Corvane of this user is running"
  ended D 1 "another scripts/run is using the demo folder $demo_a"
  lives "${run_pid[A]}" || fail "A: scripts/run ended while D ran"
  if [ ! -s "$demo_a/logs/Corvane.log" ] || [ ! -x "$demo_a/app/Corvane" ]; then fail "A: D changed A's demo folder"; fi
  [ "$(fetch "${url}verinfo?pid=0&type=ver")" = 9.0.0.0 ] || fail "A: its update server stopped answering while D ran"
  plant_decoys A
fi
kill -TERM "${run_pid[A]}"
ended A 143
[ -z "${decoy_browser:-}" ] || decoys_live A "its end"

# G: headless, killed by SIGKILL once its Corvane shows. H: the next run on
# G's demo folder, of the same user (G's runtime folder): it ends what G left
# (its Corvane would otherwise end at once, as G's holds the lock) and ends as
# usual, leaving G's decoys alone.
demo_g="$work/demo [g]"
start_run G XDG_RUNTIME_DIR="$work/runtime-g" DEMO_DIR="$demo_g" --
if await G "Corvane's window never showed" shows G "$demo_g/app/Corvane" "$demo_g/display" && plant_decoys G; then
  kill -KILL "${run_pid[G]}"
  wait "${run_pid[G]}" 2>/dev/null
  # What SIGKILL leaves: Corvane among it.
  shows G "$demo_g/app/Corvane" "$demo_g/display" || fail "G: Corvane did not outlive its run's SIGKILL"
  # A step the killed script had started last (a "sleep 0.1" of its waits)
  # still holds the demo folder's lock until it ends.
  for _ in $(seq 1 50); do
    flock -n "$demo_g/run.lock" true && break
    sleep 0.1
  done
  start_run H SCREENSHOT_DELAY=1 XDG_RUNTIME_DIR="$work/runtime-g" DEMO_DIR="$demo_g" --
  ended H 0 "ended what an earlier run on $demo_g had left running" "was then ended"
  left=$(marked G; nginx_of G)
  [ -z "$left" ] || fail "G: left running after the next run: $(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"
  decoys_live G "the next run"
fi

if await E "Velkin's window never showed" shows E "$demo_e/app/.Velkin" "$work/display"; then
  kill -INT "${run_pid[E]}"
  ended E 130 "Corvane starts on display $display"
fi
ended F 0 "Corvane ran on a virtual display" "was then ended"
[ -s "$work/F.png" ] || fail "F: no screenshot"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "scripts/run ends what it started, once per demo folder and user"
