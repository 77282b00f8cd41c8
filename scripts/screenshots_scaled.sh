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

. "$root/scripts/window_session.sh"
bulk_writes() { grep -c '"call":"FT_Write".*"n":[0-9]\{3,\}' trace.jsonl 2>/dev/null || true; }

QT_SCALE_FACTOR=$scale ORX_SIMULATE=Orx2500_E_SN253_M8 ORX_USB_TRACE=trace.jsonl "$gui" 2>program_err.txt &
pid=$!
wait_for_window
before=$(bulk_writes)
xdotool windowfocus --sync "$window" key --clearmodifiers alt+m
downloaded() { [ "$(bulk_writes)" -gt "$before" ]; }
wait_until "Make WFM's download" downloaded
sleep 1
out="docs/screen_${size}_scale${scale}.png"
import -window root "$root/$out"
echo "wrote $out"
