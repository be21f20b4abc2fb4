# shellcheck shell=bash
# The demo's application folder, made by scripts/run and by the feedback test
# (tests/mail/tst_feedback_program, variant demo_app) with the same code.
#
# make_demo_app APP BIN LOGS: APP becomes a copy of the build's application
# folder BIN that looks as an installation does: folders and regular files of
# one link only, no symbolic link anywhere (the 7z link becomes a copy of what
# it points at). The programs read their files relative to their own folder,
# and the feedback program attaches a log or crash dump only when it is such a
# file, so a link in the folder would cost the feedback mail its attachments.
#
# What the programs write there (Log/, crashcore.dmp, the updater's update/ and
# ver.txt) is not copied: the demo starts as a fresh installation does,
# whatever tests or tools have left in BIN, with an empty Log/.
#
# Velkin and Feedback are small scripts in APP that run the real programs,
# which lie beside them as .Velkin and .Feedback, with their output appended to
# LOGS/Velkin.log and LOGS/Feedback.log: a program Corvane starts would
# otherwise write into Corvane's output. The script hands its own path on as
# the program's argv[0] (exec -a), so the program sees the name it was started
# under, as it would without the script: Qt's application name (and with it
# Velkin's single-instance id) comes from argv[0]. The program's own path is
# the hidden file's, so its application folder is APP and its process name is
# .Velkin or .Feedback; nothing looks those two up by name (the updater ends
# Corvane and Pellact).
make_demo_app() {
  local app="$1" bin="$2" logs="$3" name
  rm -rf --one-file-system "$app"
  mkdir -p "$app/Log"
  find "$bin" -mindepth 1 -maxdepth 1 ! -name Log ! -name update ! -name crashcore.dmp ! -name ver.txt \
    -exec cp -R -L -p -t "$app" {} +
  for name in Velkin Feedback; do
    [ -e "$app/$name" ] || continue
    mv "$app/$name" "$app/.$name"
    demo_program_script "$name" "$app/.$name" "$logs/$name.log" >"$app/$name"
    chmod +x "$app/$name"
  done
}

# demo_program_script NAME PROGRAM LOG: the script that runs PROGRAM under the
# name it is started with, its output appended to LOG.
demo_program_script() {
  echo '#!/bin/bash'
  echo "# $1 of the demo (scripts/lib/demo-app.sh): the real program, its output in the demo log."
  printf 'exec -a "$0" %q "$@" >>%q 2>&1\n' "$2" "$3"
}
