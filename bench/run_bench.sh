#!/usr/bin/env bash
# Benchmarks of the waveform memory issue, each in one run:
#
#   parse   an 8,388,608-line waveform file, written once: our readers against a
#           bare std::from_chars loop (bench_waveform_file) and numpy.loadtxt(…,
#           dtype=int) on the same file
#   pack    plane packing and framing against memcpy (bench_packing)
#   sim     the simulated card's bank absorption and channel images against
#           memcpy (bench_simulator)
#   memory  peak resident size of one large single-segment download under
#           /usr/bin/time -v (download_peak_memory), against the samples plus
#           one bank frame
#   server  the automation server in API mode on a simulated card: idle CPU,
#           pick-up latency and back-to-back command files
#           (bench/automation_server.py on the built orx2500_gui)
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
#           (bench/vxi11_client.py; needs a running port mapper, rpcbind)
#
# Usage: bench/run_bench.sh [parse] [pack] [sim] [memory] [server] [usb] [npy] [textload] [lean] [start] [scpi] [vxi11]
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
[ ${#sections[@]} -eq 0 ] && sections=(parse pack sim memory server usb npy textload lean start scpi vxi11)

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
  bench_npy_file >/dev/null
if want server || want npy || want textload || want lean || want start || want scpi || want vxi11; then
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

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%F)"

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
import json, sys
runs = {b["name"]: b["cpu_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
base = runs["BM_FromCharsBaseline"]
numpy_ms = float(sys.argv[2]) if sys.argv[2] else None
print("CPU time per file, ms (goal: >= 0.5x the from_chars loop's speed, >= 10x numpy's):")
for name, ms in runs.items():
    line = "  %-26s %8.1f  speed vs from_chars %.2fx" % (name, ms, base / ms)
    if numpy_ms:
        line += ", vs numpy %.1fx" % (numpy_ms / ms)
    print(line)
if numpy_ms:
    print("  %-26s %8.1f" % ("numpy.loadtxt", numpy_ms))
EOF
fi

if want pack; then
  echo
  echo "== plane packing and framing"
  # Three repetitions: on a shared machine single runs wander.
  "$build/bench/bench_packing" --benchmark_min_time=0.5 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_out="$work/pack.json" --benchmark_out_format=json
  "$py" - "$work/pack.json" <<'EOF'
import json, sys
runs = {b["run_name"]: b["cpu_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "mean"}
samples = 16775168
print("means, CPU ms (claim: every layout at least 1 GS/s per core):")
for name, ms in runs.items():
    if name.startswith("BM_Memcpy"):
        continue
    memcpy = runs["BM_MemcpyWireBytes4GS" if "4GS" in name else "BM_MemcpyWireBytes25GS"]
    rate = samples / (ms / 1e3) / 1e9
    print("  %-24s %7.2f  %.2f GS/s, %.1fx the memcpy of its wire bytes: %s"
          % (name, ms, rate, ms / memcpy, "met" if rate >= 1 else "NOT MET"))
EOF
fi

if want sim; then
  echo
  echo "== simulated card: bank absorption and channel images against memcpy"
  "$build/bench/bench_simulator" --benchmark_min_time=1 --benchmark_out="$work/sim.json" \
    --benchmark_out_format=json
  "$py" - "$work/sim.json" <<'EOF'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
print("CPU ms (claim: at least 1 GB/s per core):")
for name, b in runs.items():
    rate = b.get("bytes_per_second", 0) / 1e9
    copy = runs["BM_MemcpyBankFrame" if name == "BM_SimAbsorbBankFrame" else "BM_MemcpyThreeBanks"]["cpu_time"]
    line = "  %-26s %7.2f" % (name, b["cpu_time"])
    if rate and not name.startswith(("BM_Memcpy", "BM_Fresh")):
        line += "  %.2f GB/s, %.1fx the copy: %s" % (rate, b["cpu_time"] / copy, "met" if rate >= 1 else "NOT MET")
    print(line)
EOF
fi

if want memory; then
  if [ ! -x /usr/bin/time ]; then
    echo "/usr/bin/time missing: installing time"
    apt_install time || { echo "cannot install the time package: memory section skipped"; exit 1; }
  fi
  echo
  echo "== download peak memory (Maximum resident set size from /usr/bin/time -v)"
  printf '%-9s %-26s %9s %11s %10s %10s %10s %10s %s\n' backend card points "samples KiB" \
    "before KiB" "max KiB" "added KiB" "frame KiB" verdict
  run() {
    local backend="$1" card="$2" points="$3"
    "/usr/bin/time" -v -o "$work/time.txt" "$build/bench/download_peak_memory" "$backend" "$card" \
      "$points" >"$work/out.txt"
    local before max frame added verdict
    before="$(sed -n 's/^peak RSS before download (KiB): //p' "$work/out.txt")"
    frame="$(sed -n 's/^bank frame bytes: //p' "$work/out.txt")"
    max="$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt")"
    frame=$(((frame + 1023) / 1024))
    added=$((max - before))
    # "A little": 1 MiB over the frame for the code table and the allocator.
    if [ "$backend" = simulator ]; then
      verdict="(the simulator keeps its own copy of the banks)"
    elif [ "$added" -le $((frame + 1024)) ]; then
      verdict="within samples + one frame + 1 MiB"
    else
      verdict="OVER samples + one frame + 1 MiB"
    fi
    printf '%-9s %-26s %9s %11s %10s %10s %10s %10s %s\n' "$backend" "$card" "$points" \
      $(((2 * points + 1023) / 1024)) "$before" "$max" "$added" "$frame" "$verdict"
  }
  run null Orx2500_Z_Orx41_SN400_M16 16775168
  run simulator Orx2500_Z_Orx41_SN400_M16 16775168
  run null Orx2500_E_SN322_M8 8386560
  run simulator Orx2500_E_SN322_M8 8386560
  run null Orx2500_Orxel_SN12_M8 8386560
  echo "before: peak RSS of the program with its filled samples, just before the download;"
  echo "added: what the download raised the peak by. 16,775,168 samples fit only the 4 GS/s"
  echo "boards; 8,386,560 is the largest memory size the 2.5 GS/s models take."
fi

if want server; then
  echo
  echo "== automation server (API mode, one simulated card)"
  "$py" "$repo/bench/automation_server.py" --gui "$build/panel/orx2500_gui"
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
  echo "== .npy waveforms: the server's read of $(stat -c %s "$file") bytes against read() (goal: within 2x)"
  ORX_BENCH_NPY_FILE="$file" "$build/bench/bench_npy_file" --benchmark_min_time=1 \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
  echo
  echo "== .npy waveforms: 8,386,560 samples through the Python client, .npy against text"
  "$py" "$repo/bench/npy_client.py" --gui "$build/panel/orx2500_gui"
fi

if want textload; then
  echo
  lines=8386560
  file="$work/wave_text_download.txt"
  write_wave_text "$file" "$lines"
  echo "== text download through the command file: $lines lines (goal: reply ms within 0.45x the from_chars loop)"
  ORX_BENCH_WAVE_FILE="$file" "$build/bench/bench_waveform_file" --benchmark_filter=BM_FromCharsBaseline \
    --benchmark_min_time=1 --benchmark_out="$work/textload.json" --benchmark_out_format=json >/dev/null
  baseline="$("$py" -c 'import json,sys; print(json.load(open(sys.argv[1]))["benchmarks"][0]["cpu_time"])' "$work/textload.json")"
  "$py" "$repo/bench/text_download.py" --gui "$build/panel/orx2500_gui" --file "$file" --baseline-ms "$baseline"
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
  echo "== SCPI: query round trip (goal: median below 1 ms); 8,386,560 samples as one block against .npy (goal: within 1.5x)"
  "$py" "$repo/bench/scpi_client.py" --gui "$build/panel/orx2500_gui"
  echo
  echo "== SCPI server: one message of many readbacks, and other clients beside 100 slow commands"
  "$py" "$repo/bench/scpi_clients.py" --gui "$build/panel/orx2500_gui"
fi

if want vxi11; then
  echo
  echo "== VXI-11: query round trip (goal: median below 1 ms); 8,386,560 samples written and read back, beside SOCKET"
  "$py" "$repo/bench/vxi11_client.py" --gui "$build/panel/orx2500_gui"
fi
