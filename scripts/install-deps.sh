#!/usr/bin/env bash
# Installs the Debian 12 packages Orvello needs to build and run (no argument), to test (`test`) or
# to run the benchmarks against their peers (`bench`). As root it runs apt-get; otherwise it prints
# the exact command to run and fails.
set -eu
build=(cmake ninja-build ccache g++ pkg-config
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavdevice-dev
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libgl-dev
  libxcb1-dev libxcb-shm0-dev libxcb-xfixes0-dev libxcb-randr0-dev libxcb-xtest0-dev
  libxcb-keysyms1-dev libxcb-xinput-dev libxkbcommon-dev
  libdeflate-dev libpng-dev zlib1g-dev libqrcodegencpp-dev fonts-dejavu-core
  libtesseract-dev libleptonica-dev tesseract-ocr-eng libpulse-dev)
test=(libgtest-dev libxcb-damage0-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool xclip openbox dbus x11-utils x11-xserver-utils imagemagick fonts-urw-base35 qrencode ffmpeg clang-14 libclang-rt-14-dev tesseract-ocr
  pulseaudio pulseaudio-utils desktop-file-utils libglib2.0-bin)
# The tools the benchmarks compare with (bench/README.md): a notification server and the peer
# screenshot and screen-recording programs. Only `make bench` installs them.
bench=(dunst scrot maim flameshot simplescreenrecorder)
want=("${build[@]}")
[ "${1:-}" = test ] && want+=("${test[@]}")
[ "${1:-}" = bench ] && want+=("${test[@]}" "${bench[@]}")
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} = 0 ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Another apt or dpkg run (an unattended upgrade, a second terminal) may hold the package
  # locks: wait for it up to ten minutes instead of failing at once. The timeout covers the dpkg
  # locks; `apt-get update` (apt 2.6) still fails at once on the package lists' lock, so it is
  # retried while someone else holds that one.
  lock=(-o DPkg::Lock::Timeout=600)
  waited=0
  until out=$(LC_ALL=C apt-get "${lock[@]}" update -qq 2>&1); do
    if ! grep -q 'Could not get lock' <<<"$out" || [ "$waited" -ge 600 ]; then
      echo "$out" >&2
      exit 1
    fi
    [ "$waited" = 0 ] && echo "Another package manager run holds the package lists; waiting for it..." >&2
    sleep 5
    waited=$((waited + 5))
  done
  [ -z "$out" ] || echo "$out"
  apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
