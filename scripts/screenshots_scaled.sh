#!/usr/bin/env bash
# Screenshots of the whole screen with the window on it, at the HiDPI scale
# factors of common laptops, for docs/window-at-work.md:
#   docs/screen_1280x800_scale1.5.png   1280 x 800, QT_SCALE_FACTOR=1.5
#   docs/screen_1920x1080_scale2.png    1920 x 1080, QT_SCALE_FACTOR=2
# Each on a virtual X server (Xvfb) of that size with the program on one
# simulated Orx2500 after Make WFM (pressed with its mnemonic, Alt+M).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${1:-}" != --inside-x ]; then
  scripts/install_deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target orx2500_gui >/dev/null
  for setting in "1280x800 1.5" "1920x1080 2"; do
    read -r size scale <<<"$setting"
    xvfb-run -a -s "-screen 0 ${size}x24" "$0" --inside-x "$size" "$scale"
  done
  exit 0
fi
size=$2 scale=$3

gui=$root/build/panel/orx2500_gui
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

wait_until() {  # wait_until DESCRIPTION COMMAND...: polls for up to 120 s
  local what=$1
  shift
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.2
  done
  echo "screenshots: gave up waiting for $what" >&2
  exit 1
}
bulk_writes() { grep -c '"call":"FT_Write".*"n":[0-9]\{3,\}' trace.jsonl 2>/dev/null || true; }

QT_SCALE_FACTOR=$scale ORX_SIMULATE=Orx2500_E_SN253_M8 ORX_USB_TRACE=trace.jsonl "$gui" 2>program_err.txt &
pid=$!
window=
find_window() { window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1); [ -n "$window" ]; }
wait_until "the window" find_window
wait_until "start-up detection" test -e Orx_GUI_Running.txt
before=$(bulk_writes)
xdotool windowfocus --sync "$window" key --clearmodifiers alt+m
downloaded() { [ "$(bulk_writes)" -gt "$before" ]; }
wait_until "Make WFM's download" downloaded
sleep 1
out="docs/screen_${size}_scale${scale}.png"
import -window root "$root/$out"
echo "wrote $out"
