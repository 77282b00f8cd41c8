#!/usr/bin/env bash
# The benchmarks of bench/README.md, each claim measured beside its baseline in
# the same run and checked: every claim prints a line ending in ": met" or
# ": NOT MET" (bench/verdict.py), and the run ends with the list of them.
#
#   parse   an 8,388,608-line waveform file, written once: our readers against a
#           bare std::from_chars loop (bench_waveform_file) and numpy.loadtxt(…,
#           dtype=int) on the same file
#   pack    plane packing and framing against memcpy (bench_packing)
#   sim     the simulated card's bank absorption and channel images against
#           memcpy (bench_simulator)
#   memory  peak resident size of one large single-segment download under
#           /usr/bin/time -v (download_peak_memory), against the samples plus
#           one bank frame; and along SCPI's and the window's roads
#           (download_paths_peak_memory), each against its claim
#   clock   the direct synthesizer search against the nested loop it replaced
#           (bench_clock_search)
#   synth   Make WFM's test waveform synthesis against the long-double formula
#           on one thread (bench_test_waveforms)
#   click   the largest Make WFM and Load File of the window under Xvfb, from
#           the key to the last bank (bench/make_wfm_click.sh; needs xvfb-run
#           and xdotool)
#   panel   the window's pure pieces: the preview's min/max summary against a
#           copy, the waveform view's redraw, the sequence plot
#           (bench_panel_preview, bench_panel_waveform_view,
#           bench_sequence_preview)
#   server  the automation server in API mode on a simulated card: idle CPU,
#           pick-up latency and back-to-back command files
#           (bench/automation_server.py on the built orx2500_gui)
#   spool   one-line requests through the spool among 100,000 stale .part files
#           against the empty spool, and the idle server among them
#           (bench/spool_leftovers.py on the built orx2500_gui)
#   usb     16 MiB bank writes through the libftdi backend on an emulated FT232H
#           (usb_write_emulation; needs the tests' build): a card that keeps up,
#           one reading at 40 MB/s, a 0.5 MB/s link, a card that stalls
#   npy     .npy waveforms: the server's read of an 8,386,560-sample .npy file
#           against a plain read() of it (bench_npy_file), and the same array
#           through the Python client to a simulated card as .npy and as text
#           (bench/npy_client.py on the built orx2500_gui)
#   textload  an 8,386,560-line text waveform through the command file to a
#           simulated card, the reply's "ms", against the from_chars loop over
#           the same lines in the same run (bench/text_download.py on the built
#           orx2500_gui, bench_waveform_file's BM_FromCharsBaseline)
#   cmdfile large command files through the server: peak resident size against
#           the file's size, and the reply's size (command_file_peak_memory)
#   lean    API mode on a simulated card: the peak over six large downloads
#           against the start, a one-line command right after a large download
#           against at rest, the same download after different work (bench/lean.py)
#   start   API mode's start-up CPU, from start to its first reply and end,
#           against a minimal Qt program's, side by side (bench/startup.py)
#   scpi    the SCPI server through pyvisa-py on loopback: query round trip, and
#           8,386,560 samples as one block against the same array as .npy
#           through the command file (bench/scpi_client.py); peak memory for one
#           message of many readbacks, and another client and the command file
#           beside 100 slow commands (bench/scpi_clients.py; both need Debian's
#           python3-pyvisa and python3-pyvisa-py)
#
#   vxi11   VXI-11 (TCPIP::host::INSTR) beside the SCPI socket through pyvisa-py:
#           query round trip, the largest block written and read back
#           (bench/vxi11_client.py; needs a port mapper: when none runs and
#           this is root, rpcbind is started for the section)
#
# Usage: bench/run_bench.sh [parse] [pack] [sim] [memory] [clock] [synth] [click] [panel] [server] [spool] [usb]
#                           [npy] [textload] [cmdfile] [lean] [start] [scpi] [vxi11]
#        (all when none given)
# BUILD_DIR (default build) is the CMake build folder; the programs are built
# first. numpy (Debian python3-numpy) and /usr/bin/time (Debian time) are
# installed with apt-get when missing; without numpy that comparison is skipped.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$repo/build}"
sections=("$@")
# Debian's python3 (python3-numpy installs there), not one a version manager put first.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
[ ${#sections[@]} -eq 0 ] && sections=(parse pack sim memory clock synth click panel server spool usb npy textload cmdfile lean
  start scpi vxi11)
# The claim lines (bench/verdict.py) from every section's Python.
export PYTHONPATH="$repo/bench${PYTHONPATH:+:$PYTHONPATH}"

want() {
  local s
  for s in "${sections[@]}"; do [ "$s" = "$1" ] && return 0; done
  return 1
}

apt_install() {
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo -n)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$@" \
    >/dev/null 2>&1 || {
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get update -qq >/dev/null 2>&1 &&
      DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$@" \
        >/dev/null 2>&1
  }
}

cmake --build "$build" -j2 --target bench_waveform_file bench_packing bench_simulator download_peak_memory \
  bench_npy_file bench_clock_search bench_test_waveforms command_file_peak_memory >/dev/null
if want server || want spool || want npy || want textload || want lean || want start || want scpi || want vxi11 ||
  want click; then
  cmake --build "$build" -j2 --target orx2500_gui >/dev/null
fi

# A text waveform file: random codes 0..4095, CR LF line ends, fixed seed.
write_wave_text() {
  "$py" - "$1" "$2" <<'EOF'
import random, sys
random.seed(2)
path, n = sys.argv[1], int(sys.argv[2])
with open(path, "w", newline="") as f:
    f.write("".join("%d\r\n" % random.randrange(4096) for _ in range(n)))
EOF
}

# claim WHAT VALUE KIND GOAL [UNIT]: one verdict line (bench/verdict.py).
claim() { "$py" "$repo/bench/verdict.py" "$@"; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

sections_run() {
echo "machine: $(nproc) cores ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)), load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%F %H:%M') UTC, $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?')"

if want parse; then
  lines=8388608
  file="$work/wave_8M.txt"
  write_wave_text "$file" "$lines"
  echo
  echo "== waveform file parsing: $lines lines, $(stat -c %s "$file") bytes"
  ORX_BENCH_WAVE_FILE="$file" "$build/bench/bench_waveform_file" --benchmark_min_time=1 \
    --benchmark_out="$work/parse.json" --benchmark_out_format=json

  if ! "$py" -c 'import numpy' 2>/dev/null; then
    echo "numpy missing: installing python3-numpy"
    apt_install python3-numpy || true
  fi
  numpy_cpu=""
  if "$py" -c 'import numpy' 2>/dev/null; then
    numpy_cpu="$("$py" - "$file" <<'EOF'
import sys, time
import numpy as np
path = sys.argv[1]
wall0, cpu0 = time.perf_counter(), time.process_time()
a = np.loadtxt(path, dtype=int)
wall, cpu = time.perf_counter() - wall0, time.process_time() - cpu0
print("numpy %s loadtxt: %d values, %.0f ms wall, %.0f ms CPU" % (np.__version__, a.size, wall * 1e3, cpu * 1e3), file=sys.stderr)
print(cpu * 1e3)
EOF
)"
  else
    echo "numpy not available (python3-numpy could not be installed): numpy comparison skipped"
  fi

  "$py" - "$work/parse.json" "$numpy_cpu" <<'EOF'
import sys
from verdict import claim, gbench
runs = {name: b["cpu_time"] for name, b in gbench(sys.argv[1]).items()}
base = runs["BM_FromCharsBaseline"]
numpy_ms = float(sys.argv[2]) if sys.argv[2] else None
print("CPU time per file, ms:")
for name, ms in runs.items():
    line = "  %-26s %8.1f  speed vs from_chars %.2fx" % (name, ms, base / ms)
    if numpy_ms:
        line += ", vs numpy %.1fx" % (numpy_ms / ms)
    print(line)
if numpy_ms:
    print("  %-26s %8.1f" % ("numpy.loadtxt", numpy_ms))
for name in ("BM_ReadLoadFileWaveform", "BM_ReadCommandWaveform"):
    claim("%s speed against the from_chars loop" % name, base / runs[name], "at least", 0.5, "x")
    if numpy_ms:
        claim("%s speed against numpy.loadtxt" % name, numpy_ms / runs[name], "at least", 10, "x")
EOF
fi

if want pack; then
  echo
  echo "== plane packing and framing"
  # Three repetitions: on a shared machine single runs wander.
  "$build/bench/bench_packing" --benchmark_min_time=0.5 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_out="$work/pack.json" --benchmark_out_format=json
  "$py" - "$work/pack.json" <<'EOF'
import sys
from verdict import claim, gbench
runs = {name: b["cpu_time"] for name, b in gbench(sys.argv[1]).items()}
samples = 16775168
print("means, CPU ms:")
for name, ms in runs.items():
    if name.startswith("BM_Memcpy"):
        continue
    memcpy = runs["BM_MemcpyWireBytes4GS" if "4GS" in name else "BM_MemcpyWireBytes25GS"]
    print("  %-24s %7.2f, the memcpy of its wire bytes %.2f" % (name, ms, memcpy))
    claim("%s rate per core (%.1fx the memcpy's time)" % (name, ms / memcpy),
          samples / (ms / 1e3) / 1e9, "at least", 1, "GS/s")
EOF
fi

if want sim; then
  echo
  echo "== simulated card: bank absorption and channel images against memcpy"
  "$build/bench/bench_simulator" --benchmark_min_time=1 --benchmark_out="$work/sim.json" \
    --benchmark_out_format=json
  "$py" - "$work/sim.json" <<'EOF'
import sys
from verdict import claim, gbench
runs = gbench(sys.argv[1])
for name, b in runs.items():
    if name.startswith(("BM_Memcpy", "BM_Fresh")):
        continue
    copy = "BM_MemcpyBankFrame" if name == "BM_SimAbsorbBankFrame" else "BM_MemcpyThreeBanks"
    # Against a copy of as many bytes (a 4 GS/s image has six banks, the copy three).
    claim("%s rate per core (%.2f ms, %.1fx the time of %s per byte)"
          % (name, b["cpu_time"], runs[copy]["bytes_per_second"] / b["bytes_per_second"], copy),
          b["bytes_per_second"] / 1e9, "at least", 1, "GB/s")
EOF
fi

if want memory; then
  if [ ! -x /usr/bin/time ]; then
    echo "/usr/bin/time missing: installing time"
    apt_install time || { echo "cannot install the time package: memory section skipped"; exit 1; }
  fi
  echo
  echo "== download peak memory (Maximum resident set size from /usr/bin/time -v)"
  printf '%-9s %-26s %9s %11s %10s %10s %10s %10s\n' backend card points "samples KiB" \
    "before KiB" "max KiB" "added KiB" "frame KiB"
  run() {
    local backend="$1" card="$2" points="$3"
    "/usr/bin/time" -v -o "$work/time.txt" "$build/bench/download_peak_memory" "$backend" "$card" \
      "$points" >"$work/out.txt"
    local before max frame added banks
    before="$(sed -n 's/^peak RSS before download (KiB): //p' "$work/out.txt")"
    frame="$(sed -n 's/^bank frame bytes: //p' "$work/out.txt")"
    max="$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt")"
    frame=$(((frame + 1023) / 1024))
    added=$((max - before))
    printf '%-9s %-26s %9s %11s %10s %10s %10s %10s\n' "$backend" "$card" "$points" \
      $(((2 * points + 1023) / 1024)) "$before" "$max" "$added" "$frame"
    # "A little": 1 MiB over the frame for the code table and the allocator. The
    # simulator keeps its banks on top: 12 bits, 1.5 bytes, a sample.
    if [ "$backend" = simulator ]; then
      banks=$(((3 * points / 2 + 1023) / 1024))
      claim "$backend $card, added to the peak (one frame $frame KiB, the simulator's banks $banks KiB, 1 MiB)" \
        "$added" "at most" $((frame + banks + 1024)) KiB
    else
      claim "$backend $card, added to the peak (one frame $frame KiB and 1 MiB)" "$added" "at most" \
        $((frame + 1024)) KiB
    fi
  }
  run null Orx2500_Z_Orx41_SN400_M16 16775168
  run simulator Orx2500_Z_Orx41_SN400_M16 16775168
  run null Orx2500_E_SN322_M8 8386560
  run simulator Orx2500_E_SN322_M8 8386560
  run null Orx2500_Orxel_SN12_M8 8386560
  echo "before: peak RSS of the program with its filled samples, just before the download;"
  echo "added: what the download raised the peak by. 16,775,168 samples fit only the 4 GS/s"
  echo "boards; 8,386,560 is the largest memory size the 2.5 GS/s models take."
  # The window's roads need the GUI build; without it these rows are left out.
  if cmake --build "$build" -j2 --target download_paths_peak_memory >/dev/null 2>&1; then
    echo
    echo "== download peak memory along SCPI's and the window's roads (download_paths_peak_memory, null driver)"
    printf '%-14s %-26s %9s %10s %10s %10s %10s\n' road card points "before KiB" "added KiB" "claim KiB" "kept KiB"
    road() {
      local added allowed
      if ! "$build/bench/download_paths_peak_memory" "$@" >"$work/out.txt" 2>/dev/null; then
        echo "$1 $2: the card's record does not hold the samples"
        claim "$1 $2, the card's record holds the $3 samples" 0 "at least" 1
        return
      fi
      field() { sed -n "s/^$1//p" "$work/out.txt"; }
      added="$(field 'added (KiB): ')"
      allowed="$(field 'claim (KiB): ')"
      printf '%-14s %-26s %9s %10s %10s %10s %10s\n' "$1" "$2" "$3" "$(field 'peak RSS before (KiB): ')" "$added" \
        "$allowed" "$(field 'kept by the pool and the block storage afterwards (KiB): ')"
      claim "$1 $2, added to the peak ($(field 'claim: '))" "$added" "at most" "$allowed" KiB
      claim "$1 $2, kept by the pool and the block storage after the idle release" \
        "$(field 'kept after the idle release (bytes): ')" "below" 1024 bytes
    }
    for r in scpi-trace scpi-seq scpi-readback window-make window-load window-segments; do
      road "$r" Orx2500_E_SN322_M8 8386560
    done
    for r in scpi-trace scpi-seq window-make; do road "$r" Orx2500_Z_Orx41_SN400_M16 16775168; done
    echo "before: resident just before the step (the peak set back to it); added: what the step raised"
    echo "the peak by; claim: scpi-trace the block's bytes once as samples and one bank frame, scpi-seq"
    echo "one frame, scpi-readback (four readbacks) nothing, window-make/load/segments the samples read or"
    echo "computed and one frame (window-segments: seven segment files of 1,048,576 samples),"
    echo "each and 1 MiB; kept: the sample pool and the server's block storage afterwards (bound 64 MiB),"
    echo "then freed by the idle release (an emptied string's own 15 bytes remain)."
  fi
fi

if want clock; then
  echo
  echo "== clock search: direct against the nested loop"
  "$build/bench/bench_clock_search" --benchmark_out="$work/clock.json" --benchmark_out_format=json
  "$py" - "$work/clock.json" <<'EOF'
import sys
from verdict import claim, gbench
ns = {name: b["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]] for name, b in gbench(sys.argv[1]).items()}
claim("direct search against the nested loop at its worst case (top of the range)",
      ns["BM_NestedLoop_Top"] / ns["BM_Direct_Top"], "at least", 1000, "x")
claim("direct search, the nested loop's best case (bottom of the range)",
      ns["BM_NestedLoop_Bottom"] / ns["BM_Direct_Bottom"], "at least", 1000, "x")
for name in ("BM_Direct_Top", "BM_Direct_Bottom"):
    claim("%s per search" % name, ns[name] / 1e3, "below", 10, "us")
claim("BM_Direct_Spread per search (1000 rates, 25 MHz to 6 GHz)", ns["BM_Direct_Spread"] / 1e3 / 1000, "below", 10, "us")
EOF
fi

if want synth; then
  echo
  echo "== Make WFM synthesis at the largest memory size against the long-double formula on one thread"
  "$build/bench/bench_test_waveforms" --benchmark_filter='sine' --benchmark_out="$work/synth.json" \
    --benchmark_out_format=json
  # The same synthesis held to one core: what a machine without spare cores gets.
  taskset -c 0 "$build/bench/bench_test_waveforms" --benchmark_filter='synthesize/sine/16775168' \
    --benchmark_out="$work/synth1.json" --benchmark_out_format=json
  "$py" - "$work/synth.json" "$work/synth1.json" <<'EOF'
import sys
from verdict import claim, gbench
runs = gbench(sys.argv[1])
for m in (16775168, 131072):
    base, fast = runs["by_formula/sine/%d" % m], runs["synthesize/sine/%d" % m]
    claim("synthesize/sine/%d against by_formula, wall time (%.1f against %.1f ms)"
          % (m, fast["real_time"], base["real_time"]), base["real_time"] / fast["real_time"], "at least", 10, "x")
one = gbench(sys.argv[2])["synthesize/sine/16775168"]["real_time"]
base = runs["by_formula/sine/16775168"]["real_time"]
claim("synthesize/sine/16775168 on one core (taskset -c 0) against by_formula, wall time (%.1f against %.1f ms)"
      % (one, base), base / one, "at least", 10, "x")
EOF
fi

if want click; then
  echo
  if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
    echo "click: xvfb-run or xdotool missing (scripts/install_deps.sh installs them): section skipped"
  else
    echo "== the largest Make WFM and Load File, key press to the last bank (goal: within 1.0 s)"
    for four in "" 1; do
      ORX_BENCH_4GS=$four "$repo/bench/make_wfm_click.sh" 3 | tee "$work/click.txt"
      "$py" - "$work/click.txt" "$([ -n "$four" ] && echo "Orx4100, 6 banks" || echo "Orx2500, 3 banks")" <<'EOF'
import re, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    m = re.match(r"(.+?) (\d+) samples: (\S+) ms$", line.strip())
    if m:  # a run that timed out counts as never
        took = float(m.group(3)) if m.group(3) != "timeout" else float("inf")
        runs.setdefault((m.group(1), m.group(2)), []).append(took)
if not runs:
    sys.exit("click: no run lines in the output of make_wfm_click.sh")
from verdict import claim
for (what, n), ms in runs.items():
    claim("%s on an %s, %s samples, the slowest of %d runs from the key to the last bank"
          % (what, sys.argv[2], n, len(ms)),
          max(ms), "at most", 1000, "ms")
EOF
    done
  fi
fi

if want panel; then
  echo
  if ! cmake --build "$build" -j2 --target bench_panel_preview bench_panel_waveform_view bench_sequence_preview \
    >/dev/null 2>&1; then
    echo "panel: the window's benchmarks need the build with the window (ORX_BUILD_GUI): section skipped"
  else
    echo "== the window's pieces: preview summary, waveform view redraw, sequence plot"
    "$build/bench/bench_panel_preview" --benchmark_min_time=0.5 --benchmark_out="$work/preview.json" \
      --benchmark_out_format=json
    QT_QPA_PLATFORM=offscreen "$build/bench/bench_panel_waveform_view" --benchmark_min_time=0.3 \
      --benchmark_out="$work/view.json" --benchmark_out_format=json
    "$build/bench/bench_sequence_preview" --benchmark_min_time=0.5 --benchmark_out="$work/sequence.json" \
      --benchmark_out_format=json
    "$py" - "$work/preview.json" "$work/view.json" "$work/sequence.json" <<'EOF'
import sys
from verdict import claim, gbench
def ms(b):
    return b["cpu_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[b["time_unit"]]
preview, view, sequence = (gbench(p) for p in sys.argv[1:4])
copy = ms(preview["BM_CopyBaseline"])
for cols in (328, 4096):
    d = ms(preview["BM_DecimateMinMax/%d" % cols])
    claim("BM_DecimateMinMax/%d of 16,775,168 samples (%.1f ms) against BM_CopyBaseline (%.2f ms)" % (cols, d, copy),
          d / copy, "at most", 10, "x")
for zoom in (1, 1000, 1000000):
    claim("BM_RedrawBothChannels/%d, one paint of both 8.4 M-sample channels, CPU" % zoom,
          ms(view["BM_RedrawBothChannels/%d" % zoom]), "below", 2, "ms")
plain, summ = ms(view["BM_ColumnsPlainBaseline/1"]), ms(view["BM_ColumnsFromSummaries/1"])
claim("BM_ColumnsFromSummaries/1 (%.3f ms) against BM_ColumnsPlainBaseline/1 (%.2f ms), speed" % (summ, plain),
      plain / summ, "at least", 10, "x")
claim("BM_SequencePreviewSevenFullSegments/682, CPU", ms(sequence["BM_SequencePreviewSevenFullSegments/682"]),
      "below", 100, "ms")
EOF
  fi
fi

if want server; then
  echo
  echo "== automation server (API mode, one simulated card)"
  "$py" "$repo/bench/automation_server.py" --gui "$build/panel/orx2500_gui"
fi

if want spool; then
  echo
  echo "== the spool among 100,000 leftovers of crashed clients, against the empty spool"
  "$py" "$repo/bench/spool_leftovers.py" --gui "$build/panel/orx2500_gui"
fi

if want usb; then
  echo
  cmake --build "$build" -j2 --target usb_write_emulation >/dev/null
  echo "== usb: 16 MiB bank writes, 9 of them; the card at 40 MB/s; one write at 0.5 MB/s; a stall"
  "$build/bench/usb_write_emulation" 16 9 40 0.5
fi

if want npy; then
  echo
  file="$work/wave_8M.npy"
  # What the Python client writes: little-endian uint16, random codes, fixed seed.
  "$py" - "$file" <<'EOF'
import sys
import numpy as np
np.save(sys.argv[1], np.random.default_rng(2).integers(0, 4096, 8386560, dtype=np.uint16))
EOF
  echo "== .npy waveforms: the server's read of $(stat -c %s "$file") bytes against read()"
  ORX_BENCH_NPY_FILE="$file" "$build/bench/bench_npy_file" --benchmark_min_time=1 \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_out="$work/npy.json" \
    --benchmark_out_format=json
  "$py" - "$work/npy.json" <<'EOF'
import sys
from verdict import claim, gbench
runs = gbench(sys.argv[1])
for ours, plain in (("BM_ServerReadNpy", "BM_PlainReadFreshBuffer"), ("BM_ReadNpyIntoStore", "BM_PlainReadKeptBuffer")):
    a, b = runs[ours], runs[plain]
    claim("%s against %s, wall (%.2f against %.2f ms)" % (ours, plain, a["real_time"], b["real_time"]),
          a["real_time"] / b["real_time"], "at most", 2, "x")
EOF
  echo
  echo "== .npy waveforms: 8,386,560 samples through the Python client, .npy against text"
  "$py" "$repo/bench/npy_client.py" --gui "$build/panel/orx2500_gui"
fi

if want textload; then
  echo
  lines=8386560
  file="$work/wave_text_download.txt"
  write_wave_text "$file" "$lines"
  echo "== text download through the command file: $lines lines, against the from_chars loop"
  ORX_BENCH_WAVE_FILE="$file" "$build/bench/bench_waveform_file" --benchmark_filter=BM_FromCharsBaseline \
    --benchmark_min_time=1 --benchmark_out="$work/textload.json" --benchmark_out_format=json >/dev/null
  baseline="$("$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))["benchmarks"][0]["cpu_time"])' "$work/textload.json")"
  "$py" "$repo/bench/text_download.py" --gui "$build/panel/orx2500_gui" --file "$file" --baseline-ms "$baseline"
fi

if want cmdfile; then
  echo
  echo "== large command files through the server (no card): peak resident size and reply"
  cmdfile() {
    "$build/bench/command_file_peak_memory" "$@" | tee "$work/cmdfile.txt"
    "$py" - "$work/cmdfile.txt" "$@" <<'EOF'
import re, sys
from verdict import claim
text = open(sys.argv[1]).read()
size = float(re.search(r"file ([\d.]+) MB", text).group(1)) * 1e6
before, after = map(float, re.search(r"([\d.]+) MiB before, ([\d.]+) MiB after", text).groups())
reply = int(re.search(r"reply (\d+) bytes", text).group(1))
what = "%.0f MB %s" % (size / 1e6, "one line" if "one-line" in sys.argv[2:] else "of lines %r" % sys.argv[3])
if "one-line" in sys.argv[2:]:
    claim("%s, peak resident after the run" % what, after, "below", 400, "MiB")
claim("%s, peak growth against the file's size (the bytes held once)" % what,
      (after - before) * 2**20 / size, "at most", 1.1, "x")
claim("%s, the reply" % what, reply / 2**20, "below", 1, "MiB")
EOF
  }
  cmdfile 10 x
  cmdfile 100 x
  cmdfile 100 "Stop 1"
  cmdfile 100 Stop one-line
fi

if want lean; then
  echo
  echo "== lean: memory over six large downloads, a command right after one, repeated downloads"
  "$py" "$repo/bench/lean.py" --gui "$build/panel/orx2500_gui"
fi

if want start; then
  echo
  cmake --build "$build" -j2 --target minimal_qt startup_libraries >/dev/null
  echo "== start-up: API mode's CPU from start to its first reply and end, against a minimal Qt program (goal: within 1.5x)"
  "$py" "$repo/bench/startup.py" --gui "$build/panel/orx2500_gui" --minimal "$build/bench/minimal_qt" \
    --libraries "$build/bench/startup_libraries"
fi

if want scpi; then
  echo
  echo "== SCPI: query round trip; 8,386,560 samples as one block against .npy"
  "$py" "$repo/bench/scpi_client.py" --gui "$build/panel/orx2500_gui"
  echo
  echo "== SCPI server: one message of many readbacks, and other clients beside 100 slow commands"
  "$py" "$repo/bench/scpi_clients.py" --gui "$build/panel/orx2500_gui"
fi

if want vxi11; then
  echo
  echo "== VXI-11: query round trip; 8,386,560 samples written and read back, beside SOCKET"
  # The system's port mapper; when none runs, one for this section (as the tests do).
  mapper="" status=0
  if ! (exec 3<>/dev/tcp/127.0.0.1/111) 2>/dev/null && [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/rpcbind ]; then
    mkdir -p /run/rpcbind
    /usr/sbin/rpcbind -f -w &
    mapper=$!
    for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/111) 2>/dev/null && break; sleep 0.05; done
  fi
  "$py" "$repo/bench/vxi11_client.py" --gui "$build/panel/orx2500_gui" || status=$?
  if [ -n "$mapper" ]; then kill "$mapper"; wait "$mapper" || true; fi
  [ "$status" -eq 0 ]
fi
}

# Every section's output also goes to a log, whose claim lines end the run.
sections_run | tee "$work/log"
echo
echo "== verdicts: $(grep -c -E ': met$' "$work/log" || true) met, $(grep -c -E ': NOT MET$' "$work/log" || true) NOT MET"
grep -E ': NOT MET$' "$work/log" || true
