# shellcheck shell=bash
# The process steps that scripts/run, scripts/demo-server and the tests in
# tests/scripts share: whether a process runs, and whether it is still the one
# that was started; ending such a process; a free port on 127.0.0.1 and whether
# a port takes connections; a virtual display (Xvfb).
#
# A process id alone does not name a process for long: once the process has
# ended and its parent has reaped it (bash reaps its children as soon as they
# end), the id is free and the next process may get it. So a process the
# scripts started is named by its id and its start time (process_start), and
# it is signalled only while both still match.

# process_start PID: the start time of process PID (clock ticks after boot,
# from /proc/PID/stat). Fails when PID does not run (a process that has ended
# and waits to be reaped does not count).
process_start() {
  local line fields
  [[ "${1:-}" =~ ^[1-9][0-9]*$ ]] || return 1
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
  # After the name in parentheses come the state, the parent, ... and, as the
  # 20th, the start time.
  # shellcheck disable=SC2206  # numbers and a letter, split on purpose
  fields=(${line##*) })
  [ "${fields[0]}" != Z ] || return 1
  echo "${fields[19]}"
}

# lives PID [START]: true while process PID runs and, when START is given, is
# still the process that started at START.
lives() {
  local start
  start=$(process_start "$1") || return 1
  [ -z "${2:-}" ] || [ "$start" = "$2" ]
}

# own_process PID: true when process PID runs for this user (its real user id
# is this script's). The status is returned by value: a bare "return" in a
# trap's handler (the cleanup at exit) would return the status the script
# exits with instead.
own_process() {
  local key real _
  { while read -r key real _; do
    if [ "$key" = Uid: ]; then
      [ "$real" = "$UID" ]
      return $?
    fi
  done <"/proc/$1/status"; } 2>/dev/null
  return 1
}

# signal_process SIGNAL PID START: sends SIGNAL to PID only while it is still
# the process that started at START (nothing when START is empty).
signal_process() {
  [ -n "${3:-}" ] && lives "$2" "$3" && kill -"$1" "$2" 2>/dev/null
}

# end_process PID START: ends the process PID that started at START: SIGTERM,
# and SIGKILL when it still runs 5 s later; a child of this shell is reaped.
# Nothing is signalled once the process has ended (its id may be another's).
end_process() {
  local pid="$1" start="$2" _
  [ -n "$pid" ] || return 0
  if signal_process TERM "$pid" "$start"; then
    for _ in $(seq 1 50); do
      lives "$pid" "$start" || break
      sleep 0.1
    done
    signal_process KILL "$pid" "$start" || true
  fi
  wait "$pid" 2>/dev/null || true
}

# started NAME PID: NAME_pid and NAME_start name process PID, which the
# caller has just started (NAME_start is empty when it has ended already, and
# it is then never signalled). When PROCESS_RECORD names a file, "PID START" is
# added to it: a run ended by SIGKILL cannot end what it started, and the next
# one finds it there.
started() {
  local start
  start=$(process_start "$2") || start=""
  printf -v "${1}_pid" '%s' "$2"
  printf -v "${1}_start" '%s' "$start"
  if [ -n "${PROCESS_RECORD:-}" ] && [ -n "$start" ]; then echo "$2 $start" >>"$PROCESS_RECORD"; fi
}

# free_port: a port of 127.0.0.1 that no one listens on now (another program
# may take it before the caller does: a server started on it must fail when it
# is taken, and the caller try another).
free_port() {
  /usr/bin/python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

# accepts PORT: true when 127.0.0.1:PORT takes a connection.
accepts() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# start_xvfb FOLDER LOG [FD]: starts a virtual display (1280x800, no TCP) with
# its output in LOG, with descriptor FD closed when given. Xvfb picks a free
# display itself and writes its number to FOLDER/display once it is ready: a
# display chosen here could be taken by another X server meanwhile. Sets
# xvfb_pid, xvfb_start (started) and display (":N"); fails, with Xvfb ended,
# when no display is ready within 10 s.
start_xvfb() {
  local folder="$1" log="$2" fd="${3:-}" _
  rm -f "$folder/display"
  (
    if [ -n "$fd" ]; then exec {fd}>&-; fi
    exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$folder/display"
  ) >"$log" 2>&1 &
  started xvfb $!
  display=""
  for _ in $(seq 1 100); do
    [ -s "$folder/display" ] && break
    lives "$xvfb_pid" "$xvfb_start" || break
    sleep 0.1
  done
  if [ ! -s "$folder/display" ]; then
    end_process "$xvfb_pid" "$xvfb_start"
    return 1
  fi
  display=":$(head -n 1 "$folder/display" | tr -d '[:space:]')"
}
