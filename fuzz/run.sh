#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, ASan + UBSan) and runs one
# of them, or all of them one after the other, for SECONDS each.
#   fuzz/run.sh TARGET|all [SECONDS]      (default 30 s)
# With ORX_FUZZ_RUNS=N each target instead runs N inputs (a campaign), with
# SECONDS as its upper bound (0: none). ORX_FUZZ_JOBS=J runs J fuzzing
# processes side by side (libFuzzer's -fork) sharing one corpus; the inputs of
# all of them count towards N.
# The seeds in fuzz/corpus/<target>/ are read, never written; what the fuzzer
# finds goes to build-fuzz/corpus/<target>/, a crashing input to
# build-fuzz/artifacts/<target>/. Exits non-zero on the first finding.
set -euo pipefail
cd "$(dirname "$0")/.."

targets_all=(line_conversion waveform_file npy_file segment_table_file sim_frames command_line interpreter scpi)

what=${1:-}
seconds=${2:-30}
if [ -z "$what" ]; then
  echo "usage: fuzz/run.sh TARGET|all [SECONDS]; targets: ${targets_all[*]}" >&2
  exit 2
fi
if [ "$what" = all ]; then
  targets=("${targets_all[@]}")
else
  targets=("$what")
fi

cmake --preset fuzz >/dev/null
build_log=$(cmake --build --preset fuzz -j2 2>&1) || { echo "$build_log" | tail -40 >&2; exit 1; }

# Inputs larger than libFuzzer's default of 4096 bytes where the format needs them.
# Command files are cut at 1 KiB (some 40 commands): longer ones only repeat
# downloads and initializations the shorter ones already make, at a cost that
# grows with their length (a 4 KiB input costs about twice as much).
max_len() {
  case "$1" in
    waveform_file) echo 9000 ;;
    segment_table_file) echo 16384 ;;
    interpreter) echo 1024 ;;
    *) echo 4096 ;;
  esac
}

for t in "${targets[@]}"; do
  exe=build-fuzz/fuzz/fuzz_$t
  [ -x "$exe" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  # Absolute paths: a target may change its working folder.
  work=$PWD/build-fuzz/corpus/$t
  art=$PWD/build-fuzz/artifacts/$t/
  mkdir -p "$work" "$art"
  log=build-fuzz/fuzz_$t.log
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="$PWD/fuzz/$t.dict")
  limit=(-max_total_time="$seconds")
  [ -n "${ORX_FUZZ_RUNS:-}" ] && limit+=(-runs="$ORX_FUZZ_RUNS")
  fork=()
  [ "${ORX_FUZZ_JOBS:-1}" -gt 1 ] && fork=(-fork="$ORX_FUZZ_JOBS")
  status=0
  start=$(date +%s)
  "$exe" "$work" "$PWD/fuzz/corpus/$t" "${dict[@]}" "${limit[@]}" "${fork[@]}" -timeout=30 -rss_limit_mb=2048 \
    -max_len="$(max_len "$t")" -print_final_stats=1 -artifact_prefix="$art" >"$log" 2>&1 || status=$?
  took=$(($(date +%s) - start))
  rate=
  if [ ${#fork[@]} -eq 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  else
    # Under -fork the final stats are a crashing job's own, if any; the parent
    # counts all the jobs' inputs in its status lines.
    runs=$(sed -n 's/^#\([0-9]*\): cov:.*job:.*/\1/p; s/^INFO: fuzzed for \([0-9]*\) iterations.*/\1/p' "$log" | tail -1)
    [ -n "$runs" ] && [ "$took" -gt 0 ] && rate=$((runs / took))
  fi
  corpus=$(find "$work" -type f | wc -l)
  if [ "$status" -ne 0 ]; then
    echo "fuzz $t: FINDING after ${runs:-?} runs (exit $status); log $log, input in $art"
    tail -40 "$log"
    exit 1
  fi
  echo "fuzz $t: ${runs:-?} runs in ${took} s (${rate:-?}/s), corpus ${corpus} inputs, no finding"
done
