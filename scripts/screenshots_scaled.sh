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
  . scripts/window_session.sh --build orx2500_gui
  for setting in "1280x800 1.5" "1920x1080 2"; do
    read -r size scale <<<"$setting"
    xvfb-run -a -s "-screen 0 ${size}x24" "$0" --inside-x "$size" "$scale"
  done
  exit 0
fi
size=$2 scale=$3

. "$root/scripts/window_session.sh"
start_window QT_SCALE_FACTOR="$scale"
wait_for_download "Make WFM's download" xdotool windowfocus --sync "$window" key --clearmodifiers alt+m
sleep 1
out="docs/screen_${size}_scale${scale}.png"
import -window root "$root/$out"
echo "wrote $out"
