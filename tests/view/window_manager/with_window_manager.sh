#!/usr/bin/env bash
# Runs a test program on an X server of its own with the openbox window manager:
# a window manager on the server that the other tests share would manage, move
# and restack their windows too. The server is new, so no window manager runs
# on it before openbox.
set -euo pipefail
for program in Xvfb openbox; do
  command -v "$program" >/dev/null || { echo "$program is missing (scripts/packages.txt)" >&2; exit 1; }
done
work=$(mktemp -d)
server= wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/display" "$work/ready"
# The server writes its display number once it takes connections.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/server.log" &
server=$!
read -r number <"$work/display"
export DISPLAY=":$number"
# openbox runs its start-up command once it manages the screen.
XDG_CONFIG_HOME="$work" XDG_CACHE_HOME="$work" \
  openbox --sm-disable --startup "sh -c 'echo > $work/ready'" 2>"$work/wm.log" &
wm=$!
read -r _ <"$work/ready"
set +e
QT_QPA_PLATFORM=xcb "$@"
status=$?
set -e
exit "$status"
