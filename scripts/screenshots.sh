#!/usr/bin/env bash
# Screenshots of the window for docs/, taken on a virtual X server (Xvfb) with
# the program on one simulated Orx2500:
#   docs/single_segment.png  the Single Segment tab after Make WFM, with its preview
#   docs/waveform_view.png   the same waveform zoomed with the wheel to single
#                            samples (steps), the readout under the pointer
#   docs/multi_segment.png   the Multi-Segment tab with a three-segment sequence and its plot
#   docs/diagnostics.png     the diagnostics tab (USB_Diag) after start-up detection
#   docs/window_*.png        the Single Segment tab's groups, cut from single_segment.png
#   docs/view_*.png          the waveform view alone: one channel, two channels in
#                            their lanes, then the same card powered down
# The window is driven with real clicks (xdotool); where to click comes from
# the controls' object names (orx_widget_map), as in the window test under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${1:-}" != --inside-x ]; then
  . scripts/window_session.sh --build orx2500_gui orx_widget_map
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside-x
fi

map_tool=$root/build/tests/orx_widget_map
. "$root/scripts/window_session.sh"

# Three waveform files and a segment table that uses them: segment 1 a sine
# looping 4 times, segment 2 a ramp waiting for a trigger, segment 4 a square
# wave looping until stopped; the Loop Count choice 0 repeats the sequence.
python3 - <<'PY'
import math, os
from xml.sax.saxutils import quoteattr
def wave(name, samples):
    with open(name, "w") as f:
        f.writelines(f"{v}\n" for v in samples)
wave("sine.txt", [round(2047.5 + 2047 * math.sin(2 * math.pi * i / 256)) for i in range(1024)])
wave("ramp.txt", [(i * 8) % 4096 for i in range(2048)])
wave("square.txt", [3600 if (i // 64) % 2 else 500 for i in range(512)])
cells = {(0, 0): "Seg", (4, 1): "-", (4, 2): "-"}
for s in range(1, 8):
    cells.update({(0, 2*s-1): str(s), (1, 2*s-1): "a", (0, 2*s): " ", (1, 2*s): "b"})
for r in range(1, 15):
    cells[(5, r)] = "1"
for s, (name, loops, trig) in {1: ("sine.txt", "4", False), 2: ("ramp.txt", "1", True),
                               4: ("square.txt", "0", False)}.items():
    for r in (2*s-1, 2*s):
        cells[(2, r)] = "x"
        cells[(5, r)] = loops
        if trig:
            cells[(4, r)] = "x"
    cells[(3, 2*s-1)] = os.path.abspath(name)
entries = sorted(cells.items())
body = "".join(f'<cell{k} column="{c}" row="{r}" text={quoteattr(t)}/>' for k, ((c, r), t) in enumerate(entries, 1))
with open("MSeg_Default.txt", "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<CONFIG><grid version="3">'
            '<saveoptions create="False" position="False" content="True"/>'
            f'<content><cells cellcount="{len(entries)}">{body}</cells></content></grid></CONFIG>\n')
PY

declare -A place
while read -r name x y w h; do place[$name]="$x $y $w $h"; done < <("$map_tool" 2>/dev/null)

start_window

click() {  # click OBJECT_NAME
  local xy
  read -r -a xy <<<"${place[$1]:?no control named $1}"
  xdotool mousemove --sync $((left + xy[0])) $((top + xy[1])) click 1
}
shot() {  # shot FILE: after the window has had time to repaint
  sleep 1
  import -window "$window" "$root/docs/$1"
  echo "wrote docs/$1"
}

wait_for_download "Make WFM's download" click Make_WFM_BitBtn
shot single_segment.png

# Cuts out of docs/single_segment.png the box around the named controls,
# with a few pixels of margin: one picture per group for docs/window.md.
cut() {  # cut FILE OBJECT_NAME...
  local out=$1 x0=100000 y0=100000 x1=0 y1=0 name xy
  shift
  for name in "$@"; do
    read -r -a xy <<<"${place[$name]:?no control named $name}"
    ((xy[0] - xy[2] / 2 < x0)) && x0=$((xy[0] - xy[2] / 2))
    ((xy[1] - xy[3] / 2 < y0)) && y0=$((xy[1] - xy[3] / 2))
    ((xy[0] + xy[2] / 2 > x1)) && x1=$((xy[0] + xy[2] / 2))
    ((xy[1] + xy[3] / 2 > y1)) && y1=$((xy[1] + xy[3] / 2))
  done
  x0=$((x0 < 2 ? 0 : x0 - 2)) y0=$((y0 < 2 ? 0 : y0 - 2))
  convert "$root/docs/single_segment.png" -crop "$((x1 - x0 + 3))x$((y1 - y0 + 3))+$x0+$y0" +repage "$root/docs/$out"
  echo "wrote docs/$out"
}
cut window_top.png Orx2500_Label Board_Number_ComboBox
cut window_clock.png Set_D2A_Clock_GroupBox
cut window_create.png Create_WFM_GroupBox
cut window_trigger.png Set_Trig_Mode_GroupBox
cut window_run.png RUN_BitBtn PWR_DWN_BitBtn ExtClkSel_GroupBox
cut window_load.png Load_WFM_GroupBox
cut window_bottom.png SN_Detail_Label Status_Label Close_BitBtn

# Seven wheel notches up with the pointer a third of the way into the view,
# then the pointer moved on so the readout names the sample under it.
read -r -a view <<<"${place[Waveform_Preview]:?no Waveform_Preview}"
view_x=$((left + view[0] - view[2] / 6)) view_y=$((top + view[1]))
xdotool mousemove --sync "$view_x" "$view_y" click --repeat 7 --delay 100 4
xdotool mousemove --sync $((view_x + 23)) $((view_y + 10))
shot waveform_view.png

# The view with two channels: a sine on CH_1 (from above), a square on CH_2;
# then the card powered down, which the view's state line says.
view_shot() {  # view_shot FILE: the waveform view cut out of the window
  sleep 1
  import -window "$window" "$work/window.png"
  read -r -a v <<<"${place[Waveform_Preview]:?no Waveform_Preview}"
  convert "$work/window.png" -crop "${v[2]}x${v[3]}+$((v[0] - v[2] / 2))+$((v[1] - v[3] / 2))" +repage "$root/docs/$1"
  echo "wrote docs/$1"
}
xdotool mousemove --sync "$view_x" "$view_y" click --repeat 2 --delay 80 1  # a double click shows everything
view_shot view_one_channel.png
click CH_2_RadioButton1
click Type_WFM_RadioGroup_Item1
wait_for_download "Make WFM's download to CH_2" click Make_WFM_BitBtn
view_shot view_two_channels.png
click PWR_DWN_BitBtn
view_shot view_powered_down.png
click PWR_DWN_BitBtn  # PWR_UP again

click tab:Multi_Segment_TabSheet
shot multi_segment.png

click USB_Diag_Panel  # the hidden switch that reveals the diagnostics tabs
click tab+:USB_Diag_TabSheet
shot diagnostics.png

click Close_BitBtn
ended() { ! kill -0 "$pid" 2>/dev/null; }
wait_until "the program to end after Close" ended
pid=
