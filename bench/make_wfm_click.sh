#!/usr/bin/env bash
# The largest Make WFM and Load File of the window, timed from the key press
# to the last memory bank in the USB trace: the real program on one
# simulated Orx2500 under a virtual X server (Xvfb), driven with real keys.
#   bench/make_wfm_click.sh [RUNS]      (default 3 runs of each)
#   ORX_BENCH_4GS=1 bench/make_wfm_click.sh   the same on a 4 GS/s Orx4100,
#                                             Make WFM at 16,775,168 samples
# Prints one line per run: what, samples, milliseconds from the key press
# until every bank write of the download is in the trace.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-3}

if [ "${ORX_INSIDE_X:-}" != 1 ]; then
  cmake --build --preset default --target orx2500_gui orx_widget_map >/dev/null
  ORX_INSIDE_X=1 ORX_BENCH_4GS=${ORX_BENCH_4GS:-} exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$runs"
fi

map_tool=$root/build/tests/orx_widget_map
. "$root/scripts/window_session.sh"
export XDG_CONFIG_HOME=$work/config

python3 -c "
import math
with open('big.txt','w') as f:
    f.writelines(f'{round(2047.5 + 2047 * math.sin(2 * math.pi * i / 1000))}\n' for i in range(8388512))
"

declare -A place
while read -r name x y _w _h; do place[$name]="$x $y"; done < <("$map_tool" 2>/dev/null)

card=Orx2500_E_SN253_M8 size_keys="End Up" size=8386560 nbanks=3
[ -n "${ORX_BENCH_4GS:-}" ] && card=Orx2500_Z_Orx41B_SN0243_M16 size_keys="End" size=16775168 nbanks=6
ORX_SIMULATE=$card ORX_USB_TRACE=trace.jsonl "$gui" 2>program_err.txt &
pid=$!
wait_for_window
click() {
  local xy
  read -r -a xy <<<"${place[$1]:?no control named $1}"
  xdotool mousemove --sync $((left + xy[0])) $((top + xy[1])) click 1
}
# Bank writes of a large download: frames of at least a megabyte.
banks() { grep -c '"call":"FT_Write".*"n":[0-9]\{7,\}' trace.jsonl 2>/dev/null || true; }
ms() { echo $(($(date +%s%N) / 1000000)); }
# Waits for `1` more bank writes than `2`; prints the time since `3`.
wait_banks() {
  for _ in $(seq 3000); do
    [ "$(banks)" -ge $(($2 + $1)) ] && { echo $(($(ms) - $3)); return; }
    sleep 0.01
  done
  echo "timeout"
}

# Memory Size: 8,386,560 (the most an Orx2500 takes), 16,775,168 on a 4 GS/s board.
click Memomry_Size_ComboBox
xdotool sleep 0.3 key $size_keys Return
for r in $(seq "$runs"); do
  before=$(banks) t0=$(ms)
  xdotool windowfocus --sync "$window" key --clearmodifiers alt+m
  echo "Make WFM sine $size samples: $(wait_banks "$nbanks" "$before" "$t0") ms"
  sleep 1
done
for r in $(seq "$runs"); do
  click Load_WFM_File_BitBtn
  sleep 1
  dialog=$(xdotool search --onlyvisible --pid "$pid" | grep -v "^$window$" | head -1)
  xdotool windowfocus --sync "$dialog" key ctrl+a type --delay 5 "$work/big.txt"
  before=$(banks) t0=$(ms)
  xdotool key Return
  echo "Load File big.txt 8388512 samples: $(wait_banks "$nbanks" "$before" "$t0") ms"
  sleep 1
done
