#!/usr/bin/env bash
# Soak of the automation server: API mode on a simulated card, fed N command
# files (default 10000; at least 120, since the memory baseline is taken after
# file 100) back to back, each written aside and renamed into
# place, the next one written as soon as the previous one has been taken.
# Checks at the end:
#   - every file was taken exactly once (error lines and the card's start and
#     reset counters match the files sent, one for one);
#   - every error was reported on standard error ("orx2500: <message>"), in order;
#   - the simulator dump written after "unload_api" shows the last commands;
#   - resident memory after the run is within 1 MiB of that after 100 files.
# Uses the program built by the default preset (ORX_GUI overrides the path).
# Prints the figures; exits non-zero on the first failed check.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

files=${1:-10000}
gui=${ORX_GUI:-$root/build/panel/orx2500_gui}
take_timeout_s=${ORX_SOAK_TIMEOUT:-60}
[ -x "$gui" ] || { echo "soak: no program at $gui (build the default preset first)" >&2; exit 2; }
[ "$files" -ge 120 ] || { echo "soak: N must be at least 120 (the memory baseline is taken after file 100); usage: scripts/soak.sh [N]" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orx_soak.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  if [ "${ORX_SOAK_KEEP:-0}" = 1 ]; then echo "soak: scratch folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
  echo "soak: FAILED: $*" >&2
  ORX_SOAK_KEEP=1
  exit 1
}

cd "$work"
# Waveform files the commands name.
wave() {  # wave FILE LINES FIRST: LINES samples counting up from FIRST (mod 4096)
  awk -v n="$2" -v f="$3" 'BEGIN { for (i = 0; i < n; i++) print (f + i) % 4096 }' >"$1"
}
wave seg_a.txt 64 100
wave seg_b.txt 128 2000
printf 'seg_a.txt 64 2 0\nseg_b.txt 128 1 1\n' >list.txt
# Large enough that a command file is still running when the next one arrives.
wave big.txt 131072 0

send() {  # send TEXT: write aside, rename into place, wait until it is taken
  printf '%s' "$1" >cmd.tmp
  mv cmd.tmp orx_cmd.txt
  local waited=0
  while [ -e orx_cmd.txt ]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended while file $sent was waiting"
    sleep 0.002
    waited=$((waited + 1))
    [ "$waited" -lt $((take_timeout_s * 500)) ] || fail "file $sent not taken within ${take_timeout_s} s"
  done
  sent=$((sent + 1))
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }

start_program() {  # in the current folder, dump to ./dump
  ORX_SIMULATE=Orx2500_E_SN322_M8 ORX_SIM_DUMP="$PWD/dump" QT_QPA_PLATFORM=offscreen \
    "$gui" api 2>stderr.txt >stdout.txt &
  pid=$!
}
unload_and_wait() {
  send $'unload_api\n'
  for ((w = 0; w < 3000; w++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end after unload_api"
  local status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}
field() { grep -o "\"$1\": [-0-9.e+]*" "$2" | head -1 | sed 's/.*: //'; }

sent=0
# What start-up alone does to the card (board detection opens and initializes
# it): the counters of the main run are checked against this base.
mkdir baseline
cd baseline
start_program
unload_and_wait
[ -f dump/dev0.json ] || fail "no dump from the start-up run"
base_resets=$(field fpga_resets dump/dev0.json)
base_runs=$(field run_starts dump/dev0.json)
base_triggers=$(field soft_triggers dump/dev0.json)
cd "$work"

# The card's factory window-adjust values are not known: start-up's open names it once.
expected_errors=('orx2500: card Orx2500_E_SN322_M8: its factory window-adjust values are not known; a default calibration table is used')
runs=0
resets=0
sent=0
start_program
start_ns=$(date +%s%N)

send $'Open 1\nInitialize 1\n'
resets=$((resets + 1))

rss_after_100=
for ((i = 1; i <= files; i++)); do
  case $((i % 12)) in
    0) send $'Open 1\nInitialize 1\n'; resets=$((resets + 1)) ;;
    1) send "SetClkRate 1 $((1000 + i % 500))e6"$'\n' ;;
    2) send "Place_MRK2 1 $((i % 1000))"$'\n' ;;
    3) wave wave.txt 64 "$i"; send $'Load wave.txt\n' ;;
    4) send $'Run 1 1\nStop 1\n'; runs=$((runs + 1)) ;;
    5) send $'SetClkRate 1 2,5e9\n'; expected_errors+=('orx2500: "2,5e9" is an invalid float') ;;
    6) send $'CreateSegments 1 1 2 2047 2047 list.txt 0\n' ;;
    7) send "Open q$i"$'\n'; expected_errors+=("orx2500: \"q$i\" is an invalid integer") ;;
    8) send $'bogus command\n\nrun\nstop\n'; runs=$((runs + 1)) ;;
    # Two files in a row failing the same way, the second written while the
    # first is still loading: two errors, two reports.
    9 | 10) send $'Load big.txt\nDebug 1 oops\n'; expected_errors+=('orx2500: "oops" is an invalid integer') ;;
    11) send $'SelExtTrig 1 true\nSelExtTrig 1 0\nDebug 1 0\n' ;;
  esac
  if [ "$i" -eq 100 ]; then
    sleep 0.2  # the last file of the hundred finishes
    rss_after_100=$(rss_kib)
  fi
done
sleep 0.5
rss_end=$(rss_kib)
end_ns=$(date +%s%N)

# The last commands, whose effect the dump must show.
wave final.txt 256 1234
send $'Open 1\nInitialize 1\nSetClkRate 1 1234.5e6\nLoad final.txt\nPlace_MRK2 1 777\nRun 1 0\n'
resets=$((resets + 1))
runs=$((runs + 1))
unload_and_wait

# ---- checks ------------------------------------------------------------------
mapfile -t got_errors < <(grep '^orx2500: ' stderr.txt || true)
if [ "${#got_errors[@]}" -ne "${#expected_errors[@]}" ]; then
  fail "${#got_errors[@]} error lines for ${#expected_errors[@]} failing files (stderr in $work/stderr.txt)"
fi
for ((k = 0; k < ${#expected_errors[@]}; k++)); do
  [ "${got_errors[$k]}" = "${expected_errors[$k]}" ] ||
    fail "error line $((k + 1)): got '${got_errors[$k]}', want '${expected_errors[$k]}'"
done

json=dump/dev0.json
[ -f "$json" ] || fail "no dump at $json"
got_marker=$(field marker2_position "$json")
[ "$got_marker" = 777 ] || fail "marker 2 at $got_marker, want 777"
got_runs=$(($(field run_starts "$json") - base_runs))
got_triggers=$(($(field soft_triggers "$json") - base_triggers))
got_resets=$(($(field fpga_resets "$json") - base_resets))
[ "$got_runs" = "$runs" ] || fail "$got_runs run starts after start-up, want $runs (one per Run)"
[ "$got_triggers" = "$((runs - 1))" ] || fail "$got_triggers software triggers after start-up, want $((runs - 1))"
[ "$got_resets" = "$resets" ] || fail "$got_resets FPGA resets after start-up, want $resets (one per Initialize)"
grep -q '"run": true' "$json" || fail "the card is not running after the last Run"
rate=$(field dac_rate_hz "$json")
awk -v r="$rate" 'BEGIN { d = r - 1234.5e6; if (d < 0) d = -d; exit !(d < 1e6) }' ||
  fail "D/A rate $rate, want about 1234.5 MHz"
# The last download: the image starts with the 56-sample begin pad.
want=$(awk 'BEGIN { for (i = 0; i < 256; i++) printf "%d ", (1234 + i) % 4096 }')
got=$(od -An -v -tu2 -j 112 -N 512 dump/dev0_ch1.u16 | tr -s ' \n' ' ' | sed 's/^ //')
[ "$got" = "$want" ] || fail "channel 1 does not hold the last waveform"

elapsed_ms=$(((end_ns - start_ns) / 1000000))
growth=$((rss_end - rss_after_100))
echo "soak: $files files (+2 final) in $((elapsed_ms / 1000)).$(printf '%03d' $((elapsed_ms % 1000))) s," \
  "$((files * 1000 / (elapsed_ms > 0 ? elapsed_ms : 1))) files/s"
echo "soak: ${#expected_errors[@]} error lines, all reported in order; $runs run starts, $resets FPGA resets as sent" \
  "(start-up alone: $base_resets resets)"
echo "soak: VmRSS ${rss_after_100} KiB after 100 files, ${rss_end} KiB after ${files} (change ${growth} KiB)"
[ "${growth#-}" -le 1024 ] || fail "resident memory changed by ${growth} KiB (limit 1024)"
echo "soak: passed"
