#!/usr/bin/python3
"""Finds signals sent to a process id that had been reaped already.

Reads a trace written by
    strace -f -qq -e signal=none -e trace=wait4,waitid,kill,tgkill,tkill,clone,clone3,fork,vfork -o TRACE
and prints each kill(), tkill() or tgkill() that sent a signal (not 0) to a
process id, or to the process group of an id, after a wait4() or waitid() of
the traced processes had returned that id, unless a process was created with
that id again in between. Once reaped, an id is free and may name another
process: such a signal could end a stranger.

Usage: reaped_signals.py TRACE   (exit status 1 when there is such a signal)
"""

import re
import sys

# "1234 name(args) = result" and "1234 <... name resumed>args) = result".
CALL = re.compile(r"^(\d+) +(?:<\.\.\. (\w+) resumed>|(\w+)\()(.*)$")
RESULT = re.compile(r"\) += (-?\d+)")
SIGINFO_PID = re.compile(r"si_pid=(\d+)")


def main(path):
    reaped = set()
    found = []
    with open(path, encoding="utf-8", errors="replace") as trace:
        for line in trace:
            line = line.rstrip("\n")
            match = CALL.match(line)
            if not match:
                continue
            name = match.group(2) or match.group(3)
            rest = match.group(4)
            if "<unfinished ...>" in rest:
                continue
            result = RESULT.search(rest)
            value = int(result.group(1)) if result else None
            if name == "wait4" and value and value > 0:
                reaped.add(value)
            elif name == "waitid" and value == 0:
                pid = SIGINFO_PID.search(rest)
                if pid and int(pid.group(1)) > 0:
                    reaped.add(int(pid.group(1)))
            elif name in ("clone", "clone3", "fork", "vfork") and value and value > 0:
                reaped.discard(value)
            elif name in ("kill", "tkill", "tgkill") and match.group(3):
                arguments = [a.strip() for a in rest.split(")")[0].split(",")]
                target = arguments[1] if name == "tgkill" else arguments[0]
                signal = arguments[-1]
                if signal == "0" or not re.fullmatch(r"-?\d+", target):
                    continue
                if abs(int(target)) > 1 and abs(int(target)) in reaped:
                    found.append(line)
    for line in found:
        print("signal to a reaped process id: " + line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
