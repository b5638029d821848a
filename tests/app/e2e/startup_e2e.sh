#!/usr/bin/env bash
# Drives the real program on a private display: start as primary, hand requests over from second
# starts, and end it with SIGTERM. Every wait polls for a condition with a generous deadline.
set -u
ORVELLO=${1:?usage: startup_e2e.sh ORVELLO}
work=$(mktemp -d)
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run HOME=$work/home
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
primary=
cleanup() { [ -n "$primary" ] && kill "$primary" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }
ok() { echo "ok: $*"; }
# wait_for DESCRIPTION COMMAND...: polls the command for up to 20 s.
wait_for() {
  local what=$1; shift
  for _ in $(seq 1 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
}
visible_window() { xdotool search --onlyvisible --name "$1"; }

[ "$("$ORVELLO" --version)" = "Orvello 1.4.9" ] || fail "--version"
ok "--version"
"$ORVELLO" --frobnicate >/dev/null 2>&1 && fail "unknown option accepted"
ok "unknown option refused"

# Primary instance, silently in the tray.
"$ORVELLO" /tray >"$work/primary.log" 2>&1 &
primary=$!
wait_for "the primary to listen" test -S "$XDG_RUNTIME_DIR/OrvelloSingleInstance.socket"
visible_window '^Orvello$' && fail "/tray showed the main window"
ok "primary started in the tray"

# A second "/tray" changes nothing and exits 0.
"$ORVELLO" /tray || fail "second /tray exit code"
sleep 0.3
visible_window '^Orvello$' && fail "second /tray showed the main window"
ok "second /tray ignored"

# A second start without arguments shows the running instance's window and exits 0.
"$ORVELLO" || fail "second start exit code"
wait_for "the main window" visible_window '^Orvello$'
ok "second start showed the main window"

# A relative path reaches the running instance as an absolute path.
mkdir -p "$work/pics"
convert -size 40x30 xc:'#3366cc' "$work/pics/pic one.png" 2>/dev/null || fail "could not make a test picture"
(cd "$work/pics" && "$ORVELLO" "pic one.png") || fail "second start with a path"
wait_for "the opened picture" visible_window '^pic one\.png — Orvello Editor$'
ok "relative path opened by the running instance"

# Files that exist but are no pictures, handed over in a burst, then a good one: every sender
# gets its answer while the error box stays open untouched, the failures share one box, and the
# good file is opened. (A sender that waited for the box would never end.)
for i in $(seq 1 12); do printf 'not a picture %s' "$i" > "$work/pics/bad $i.png"; done
pids=
for i in $(seq 1 12); do "$ORVELLO" "$work/pics/bad $i.png" & pids="$pids $!"; done
convert -size 30x20 xc:'#cc6633' "$work/pics/good.png" 2>/dev/null || fail "could not make a test picture"
"$ORVELLO" "$work/pics/good.png" & pids="$pids $!"
senders_done() { for p in $pids; do kill -0 "$p" 2>/dev/null && return 1; done; return 0; }
wait_for "every sender to get its answer" senders_done
for p in $pids; do wait "$p" || fail "a second start with a path exited $?"; done
wait_for "the good picture after the bad ones" visible_window '^good\.png — Orvello Editor$'
# The main window and one box: both are titled "Orvello".
two_orvello_windows() { [ "$(visible_window '^Orvello$' | wc -l)" = 2 ]; }
wait_for "the error box" two_orvello_windows
ok "a burst of bad hand-overs left one error box and the good file was opened"

# A large picture handed over just before the end: its window is made at once and the picture is
# still being read in the background when SIGTERM arrives, which must not keep the program from
# ending cleanly or crash it on the way out.
convert -size 6000x4000 gradient:'#203040-#d0e0f0' -depth 8 "PNG24:$work/pics/big.png" 2>/dev/null ||
  fail "could not make a large test picture"
"$ORVELLO" "$work/pics/big.png" || fail "second start with a large picture"

# SIGTERM ends it cleanly, with the error box still open: exit 0 and the settings written (the
# file is removed first, so only the save at the end can bring it back).
rm -f "$XDG_CONFIG_HOME/Orvello/settings.ini"
kill -TERM "$primary"
for _ in $(seq 1 200); do kill -0 "$primary" 2>/dev/null || break; sleep 0.1; done
kill -0 "$primary" 2>/dev/null && { gdb -p "$primary" -batch -ex "thread apply all bt" 2>/dev/null | grep -E "^#" | head -40; fail "primary did not end on SIGTERM"; }
wait "$primary"; rc=$?
primary=
[ $rc = 0 ] || fail "primary exit code $rc after SIGTERM"
grep -q '^\[Orvello\]' "$XDG_CONFIG_HOME/Orvello/settings.ini" || fail "settings not saved at exit"
grep -q '^HkStep=0' "$XDG_CONFIG_HOME/Orvello/settings.ini" || fail "settings incomplete"
ok "SIGTERM shut down cleanly and saved the settings"

# With no instance left, a start without a display says so plainly.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$ORVELLO" /show 2>&1) && fail "started without a display"
echo "$out" | grep -q "no display" || fail "no-display message: $out"
ok "no display is reported"
echo "all startup checks passed"
