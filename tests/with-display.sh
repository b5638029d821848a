#!/usr/bin/env bash
# Runs one test program on a private Xvfb display (and a private session bus when dbus is
# installed), then stops both. Each GUI test gets its own server, so tests can run in parallel
# and never touch the developer's desktop.
set -u
SIZE=${ORV_TEST_SCREEN:-1280x800x24}
fifo=$(mktemp -u); mkfifo "$fifo"
Xvfb -displayfd 5 -screen 0 "$SIZE" -nolisten tcp -noreset 5>"$fifo" >/dev/null 2>&1 &
xpid=$!
read -r -t 30 num < "$fifo"; rm -f "$fifo"
if [ -z "${num:-}" ]; then echo "with-display: Xvfb did not start" >&2; kill $xpid 2>/dev/null; exit 1; fi
cleanup() { kill $xpid 2>/dev/null; wait $xpid 2>/dev/null; }
trap cleanup EXIT
export DISPLAY=:$num
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
if command -v dbus-run-session >/dev/null 2>&1; then
  dbus-run-session -- "$@"
else
  "$@"
fi
