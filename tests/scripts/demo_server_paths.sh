#!/usr/bin/env bash
# Checks scripts/demo-server with the real nginx on folders whose names hold
# what nginx's configuration or a file pattern would read otherwise (a space,
# "[", "*", "?", "$", quotes, a backslash, ";" and braces), for the served
# folder and for the prefix: the folder's files are served, and so are the
# locations the folder brings in nginx.d/ and "reload" takes: once it has
# returned, every request gets the new configuration. A port that is taken
# and a configuration nginx refuses end "start" (a refused one "reload" too)
# with exit code 1 and the reason on standard error. The stop command "start"
# prints works as printed, and "stop" leaves no process of the server behind.
# A start that fails and a stop send no signal to a process id they have
# reaped already (strace watches them): that id may be another process's by
# then. The stand-in installer that make-demo-site writes records its runs in
# a site folder of any name.
#
#   demo_server_paths.sh SCRIPTS_FOLDER
set -uo pipefail
scripts="$1"
tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/zn-demo-server-XXXXXX")
listener=""
# servers_left: the nginx masters of this test's prefixes, by the prefix in
# their title (nginx writes its title over its environment, so the mark below
# does not find them; the pattern is read from a file, so that grep's own
# command line does not hold it).
servers_left() {
  printf ' -p %s/\n' "$work" >"$work.pattern"
  grep -lFf "$work.pattern" /proc/[0-9]*/cmdline 2>/dev/null | cut -d/ -f3
  rm -f "$work.pattern"
}
cleanup() {
  local pid
  [ -n "$listener" ] && kill "$listener" 2>/dev/null && wait "$listener" 2>/dev/null
  # A server that a failing stop left: the master leads its group.
  for pid in $(servers_left); do kill -KILL -- "-$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The processes started under the mark (the server and its watchdog carry it
# in their environment).
mark="ZN_TEST_DEMO_SERVER=$$"
marked() { grep -lzxF "$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3; }

# A command run under strace (traced) is watched for signals to process ids
# it has reaped. strace follows what the command starts until all of it has
# ended, so only a command that leaves no server running is traced.
strace=(strace -f -qq --seccomp-bpf -e signal=none -e trace=wait4,waitid,kill,tgkill,tkill,clone,clone3,fork,vfork
  -o "$work/trace")
no_reaped_signals() {  # no_reaped_signals WHAT: the traced command's signals
  local reaped
  reaped=$(/usr/bin/python3 "$tests/reaped_signals.py" "$work/trace") || fail "$1: $reaped"
}

# start [--traced] FOLDER PREFIX [ARGS...]: "demo-server start", under strace
# with --traced; sets status, url, err.
start() {
  local tracer=()
  if [ "$1" = --traced ]; then tracer=("${strace[@]}"); shift; fi
  local folder="$1" prefix="$2"
  shift 2
  url=$("${tracer[@]}" env "$mark" "$scripts/demo-server" start "$folder" --prefix "$prefix" --parent $$ "$@" \
    2>"$work/err")
  status=$?
  err=$(cat "$work/err")
}

# Each case: the name of the served folder and of the prefix folder.
for name in "a b [c]" "x*y?z" 'cost $5 ${x}' "it's \"q\" a\\b" "{a;b}" "[x]"; do
  folder="$work/site $name"
  prefix="$work/prefix $name"
  mkdir -p "$folder/nginx.d"
  echo "served from $name" >"$folder/file.txt"
  start "$folder" "$prefix"
  if [ "$status" -ne 0 ]; then
    fail "'$name': start exits with $status: $err"
    continue
  fi
  [ "$(curl -s --noproxy '*' --max-time 10 "${url}file.txt")" = "served from $name" ] ||
    fail "'$name': the folder's file is not served at ${url}file.txt"
  # A location the folder brings once the server runs (as make-demo-site's
  # update server comes): once "reload" has returned, no worker of the old
  # configuration answers any more, so every request finds it.
  echo 'location = /verinfo { default_type text/plain; return 200 "answered"; }' >"$folder/nginx.d/update.conf"
  "$scripts/demo-server" reload "$prefix" 2>"$work/err" || fail "'$name': reload exits with $?: $(cat "$work/err")"
  answers=""
  for _ in $(seq 1 20); do
    answers+="$(curl -s --noproxy '*' --max-time 10 -o /dev/null -w '%{http_code}' "${url}verinfo?type=ver") "
  done
  [ "$answers" = "$(printf '200 %.0s' $(seq 1 20))" ] ||
    fail "'$name': the location of nginx.d/update.conf is not served after reload: $answers"
  # The stop command as printed, quoted for the shell.
  stop=$(sed -n 's/^demo-server: stop with: //p' <<<"$err")
  [[ "$stop" == *" stop "* ]] || fail "'$name': start prints no stop command: $err"
  "${strace[@]}" bash -c "$stop" 2>"$work/err"
  status=$?
  no_reaped_signals "'$name': stop"
  [ "$status" -eq 0 ] || fail "'$name': the printed stop command '$stop' exits with $status: $(cat "$work/err")"
  left=$(marked; servers_left)
  [ -z "$left" ] && continue
  fail "'$name': left running after stop: $(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"
  # The server and its watchdog each lead a process group.
  for pid in $left; do kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null; done
done

# Failures to start: the reason is on standard error.
folder="$work/site failing"
mkdir -p "$folder/nginx.d"
# A port held by a listener of this test.
port_file="$work/port"
/usr/bin/python3 -c 'import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
time.sleep(300)' "$port_file" &
listener=$!
for _ in $(seq 1 100); do
  [ -s "$port_file" ] && break
  sleep 0.1
done
start --traced "$folder" "$work/prefix taken" --port "$(cat "$port_file")"
no_reaped_signals "start on a taken port"
[ "$status" -eq 1 ] || fail "start on a taken port exits with $status, not 1"
[[ "$err" == *"Address already in use"* ]] || fail "start on a taken port does not say why: $err"
kill "$listener" 2>/dev/null
wait "$listener" 2>/dev/null
listener=""
# A location nginx refuses.
echo 'location = /broken {' >"$folder/nginx.d/broken.conf"
start --traced "$folder" "$work/prefix refused"
no_reaped_signals "start with a refused configuration"
[ "$status" -eq 1 ] || fail "start with a refused configuration exits with $status, not 1"
[[ "$err" == *"nginx did not start"*"broken.conf"* ]] || fail "start with a refused configuration does not say why: $err"
left=$(marked)
[ -z "$left" ] || fail "a failed start left processes running: $left"
# A location nginx refuses on reload: the reason is on standard error, and the
# server keeps serving as before.
rm -f "$folder/nginx.d/broken.conf"
echo "served before" >"$folder/file.txt"
start "$folder" "$work/prefix reloaded"
if [ "$status" -eq 0 ]; then
  echo 'location = /broken {' >"$folder/nginx.d/broken.conf"
  "$scripts/demo-server" reload "$work/prefix reloaded" 2>"$work/err"
  status=$?
  err=$(cat "$work/err")
  [ "$status" -eq 1 ] || fail "reload with a refused configuration exits with $status, not 1"
  [[ "$err" == *"did not take its new configuration"*"broken.conf"* ]] ||
    fail "reload with a refused configuration does not say why: $err"
  [ "$(curl -s --noproxy '*' --max-time 10 "${url}file.txt")" = "served before" ] ||
    fail "the server stopped serving after a refused reload"
  "$scripts/demo-server" stop "$work/prefix reloaded" 2>/dev/null
else
  fail "start for the reload case exits with $status: $err"
fi

# make-demo-site's stand-in installer of the update writes its runs into the
# site it was made in, whatever that folder's name holds (a quote too).
for name in "it's [x]" 'a "b" $c \\d'; do
  site="$work/made $name/site"
  if "$scripts/make-demo-site" "$site" http://127.0.0.1:1/ --offer-update >/dev/null 2>"$work/err"; then
    sh "$site/update/CorvaneSetup.exe" /S "/D=$name" 2>"$work/err" ||
      fail "'$name': the stand-in installer exits with $?: $(cat "$work/err")"
    [[ "$(cat "$site/update/installer-runs.log" 2>/dev/null)" == *" /S /D=$name" ]] ||
      fail "'$name': the stand-in installer did not record its run in $site/update/installer-runs.log"
  else
    fail "'$name': make-demo-site exits with $?: $(cat "$work/err")"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "demo-server serves folders of any name and says why it does not start"
