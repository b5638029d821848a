# Shared by the benchmarks that need an X display (source it): a private Xvfb of a given size,
# optionally showing a picture on its root window.
#   start_screen 1920x1080 [PICTURE]   → exports DISPLAY, remembers the server in $screen_pid. The
#                                        display number is $BENCH_DISPLAY when set (fails when that
#                                        one is taken), else the first free one (Xvfb -displayfd)
#   stop_screen
#   desktop_picture W H OUT [KIND]     → KIND screenshot (default): a soft background, a
#                                        photo-like area, a flat "window" with rows of dark marks
#                                        standing in for text, a task bar; KIND photo: a whole
#                                        screen of smooth colour fields with sensor-like noise
#                                        (about 60 % of the raw size as PNG, like a photograph)
#   loadavg                            → the one-minute load average, to print beside figures
screen_pid=

loadavg() { cut -d' ' -f1 /proc/loadavg; }

desktop_picture() {
  local w=$1 h=$2 out=$3 kind=${4:-screenshot} draw="" x y
  if [ "$kind" = photo ]; then
    # Low-frequency colour fields (a fixed seed: the same picture every run), scaled up smooth,
    # then fine noise of every pixel, 8 bits a channel.
    convert -seed 7 -size "$((w / 8))x$((h / 8))" plasma:fractal -blur 0x1 -resize "${w}x${h}!" \
      -seed 7 -attenuate 0.3 +noise Gaussian -depth 8 "PNG24:$out"
    return
  fi
  [ "$kind" = screenshot ] || { echo "desktop_picture: unknown kind $kind" >&2; return 1; }
  for ((y = h / 5; y < h * 4 / 5; y += 18)); do
    for ((x = w / 2 + 40; x < w - 80; x += 37 + (x * 7 + y) % 23)); do
      draw+="rectangle $x,$y $((x + 12 + (x + y) % 20)),$((y + 9)) "
    done
  done
  convert -size "${w}x${h}" gradient:'#dde4ec-#9fb0c4' \
    \( -size "$((w / 3))x$((h / 2))" plasma:fractal -blur 0x1 \) -geometry "+$((w / 12))+$((h / 6))" -composite \
    -fill '#fafafa' -draw "rectangle $((w / 2)),$((h / 6)) $((w - 40)),$((h * 5 / 6))" \
    -fill '#2b2f36' -draw "$draw" \
    -fill '#3b6fd8' -draw "rectangle 0,$((h - 40)) $w,$h" "$out"
}

start_screen() {
  local size=$1 picture=${2:-} fifo num
  if [ -n "${BENCH_DISPLAY:-}" ]; then
    num=${BENCH_DISPLAY#:}
    [ ! -e "/tmp/.X$num-lock" ] || { echo "display :$num is taken" >&2; return 1; }
    Xvfb ":$num" -screen 0 "${size}x24" -noreset -nolisten tcp >/dev/null 2>&1 &
    screen_pid=$!
    local i
    for ((i = 0; i < 300; i++)); do
      xdpyinfo -display ":$num" >/dev/null 2>&1 && break
      kill -0 "$screen_pid" 2>/dev/null || { echo "Xvfb :$num did not start (taken?)" >&2; return 1; }
      sleep 0.1
    done
  else
    fifo=$(mktemp -u); mkfifo "$fifo"
    Xvfb -displayfd 5 -screen 0 "${size}x24" -noreset -nolisten tcp 5>"$fifo" >/dev/null 2>&1 &
    screen_pid=$!
    read -r -t 30 num <"$fifo" || true; rm -f "$fifo"
  fi
  [ -n "${num:-}" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=:$num
  # Sets the root background, then exits non-zero.
  [ -z "$picture" ] || display -window root "$picture" || true
}

stop_screen() {
  [ -n "$screen_pid" ] || return 0
  kill "$screen_pid" 2>/dev/null; wait "$screen_pid" 2>/dev/null || true
  screen_pid=
}

# A whole private desktop session for driving the program as a user would (source this file, then):
#   private_home WORK                  → settings, runtime, home and cache folders under WORK (the
#                                        user's own are never touched); the toolkit on X11
#   start_session SIZE [PICTURE]       → start_screen, a session bus and openbox, waited for
#   stop_session                       → ends every process in $pids (add your own there), the bus
#                                        and the screen
#   wait_for CONDITION                 → waits up to 20 s until the shell condition holds
pids=()

private_home() {
  export XDG_CONFIG_HOME=$1/cfg XDG_RUNTIME_DIR=$1/rt HOME=$1/home XDG_CACHE_HOME=$1/cache
  mkdir -p "$XDG_CONFIG_HOME/Orvello" "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
  export QT_QPA_PLATFORM=xcb
  unset WAYLAND_DISPLAY
}

wait_for() {
  local i
  for ((i = 0; i < 2000; i++)); do eval "$1" && return 0; sleep 0.01; done
  echo "gave up waiting for: $1" >&2; return 1
}

start_session() {
  start_screen "$@"
  eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | {
    read -r a; read -r p; echo "export DBUS_SESSION_BUS_ADDRESS='$a' DBUS_SESSION_BUS_PID=$p"; })"
  openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
  wait_for "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window"
}

stop_session() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
  [ -z "${DBUS_SESSION_BUS_PID:-}" ] || kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
  unset DBUS_SESSION_BUS_PID
  stop_screen
}
