#!/usr/bin/env bash
# Plants plausible mistakes in the program one at a time, builds and runs the
# tests that guard the place, and says which mistake no test saw. Not part of
# CI: a full run takes about a quarter of an hour on four cores.
#
#   scripts/mutants.sh                 every mutant, each against its tests
#   scripts/mutants.sh 3 7 12          only these mutants (numbers as listed)
#   MUTANTS_FULL=1 scripts/mutants.sh  each against the whole suite
#   MUTANTS_CHECK=1 scripts/mutants.sh only check that every mutant applies
#
# Each mutant replaces one exact piece of text in one file (it must occur
# exactly once). The file is restored after its run, also when the script is
# interrupted; at the end the build is brought back to the tree as it is.
# Nothing is written into the source tree: the log goes to build/mutants.log.
# A mutant that does not compile counts as neither killed nor survived.
#
# Environment: MUTANT_TIME_LIMIT (seconds for one mutant's tests, default
# 600; a run past it counts as killed), JOBS (default 4). The tests of a
# mutant stop at the first failure. A mutant its own tests miss is run
# against the whole suite before it counts as survived.
set -uo pipefail

cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-4}
LIMIT=${MUTANT_TIME_LIMIT:-600}
LOG=$ROOT/build/mutants.log
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}

# One mutant a record: file, the text, its replacement, the tests (a ctest -R
# pattern) and what the mistake is. Fields end with a line "--".
read -r -d '' MUTANTS <<'LIST'
usb/libftdi_write.cpp
      if (t->status != LIBUSB_TRANSFER_COMPLETED || t->actual_length != t->length) {
      if (t->status != LIBUSB_TRANSFER_COMPLETED) {
WritePath|WriteCut|TransferFault
a transfer that comes back COMPLETED but short does not end the write
--
usb/libftdi_write.cpp
      if (t->actual_length != t->length) counting = false;
      (void)0;
WritePath|WriteCut|TransferFault
after a cancel, bytes behind a gap are counted
--
usb/libftdi_write.cpp
    for (auto it = queued_.rbegin(); it != queued_.rend(); ++it) libusb_cancel_transfer((*it)->transfer);
    for (auto it = queued_.begin(); it != queued_.end(); ++it) libusb_cancel_transfer((*it)->transfer);
WritePath|WriteCut|TransferFault
transfers cancelled from the front (a later one may send past the gap)
--
usb/libftdi_read.cpp
  return expired ? FT_IO_ERROR : FT_OK;
  return FT_OK;
Faults|ShortRead|CardApi
a read that timed out short answers FT_OK
--
usb/tracing_driver.cpp
  if (count <= 64) line += ",\"hex\":\""
  if (count < 64) line += ",\"hex\":\""
Tracing|Trace
the trace leaves out the hex of a 64-byte write
--
usb/chip_eeprom.cpp
  if (eeprom.port_a != CARD_CHIP.eeprom_port_a)
  if (eeprom.port_a == CARD_CHIP.eeprom_cbus_function)
ChipConfig|ChipEeprom|Libftdi
an EEPROM whose port A is not a 245 FIFO goes unreported
--
card/usb_link.cpp
    if (ascii_lower(family[i]) != ascii_lower(filter[i])) return false;
    if (family[i] != filter[i]) return false;
UsbLink|CardLibrary|Enumeration|Listing|MultiCard|SetDescription
the card family filter is compared case-sensitively
--
card/usb_link.cpp
  for (const BitModeStep& step : CARD_CHIP.reset_pulse()) drv.set_bit_mode(h, step.mask, step.mode);
  for (const BitModeStep& step : CARD_CHIP.power_down()) drv.set_bit_mode(h, step.mask, step.mode);
UsbLink|CardOpen|Reset|FaultInjection
the FPGA reset sends the power-down sequence
--
card/card_library.cpp
  if (number < 1) return 0;
  if (number < 0) return 0;
CardLibrary|Playback|Automation|Interpreter
Ext10MHz and Place_MRK2 on card 0 raise instead of doing nothing
--
card/card_library.cpp
  if (unsigned_number == 0) return ST_DOWNLOAD_REFUSED;
  (void)0;
CardLibrary|SingleSegment|MultiSegment|Download
a download to card 0 is not refused
--
card/memory_format.h
  return (n + 1024) / layout.samples_per_word;
  return (n + 1023) / layout.samples_per_word;
Memory|Segment|Plane|Channel|Download|RoundTrip
one plane word too few for some lengths
--
card/memory_format.h
  if (channel == 2) return layout.channel_2;
  if (channel >= 2) return layout.channel_2;
Memory|Segment|Channel|Refused
channel 3 of a 2.5 GS/s card writes channel 2's banks
--
card/calibration.cpp
        list[12 + j].Offsets = list[8 + j % 4].Offsets;
        list[12 + j].Offsets = list[8 + j % 3].Offsets;
Calibration|Cal
the generated bands below 1700 MHz repeat every 300 MHz
--
card/calibration.cpp
    if (static_cast<long double>(e.Freq) <= freq) return e.Offsets;
    if (static_cast<long double>(e.Freq) < freq) return e.Offsets;
Calibration|Cal|ClockSynth
a rate exactly on a band's lower bound takes the band below
--
card/single_segment.cpp
  const std::uint32_t loop_count = num_loops == 0 ? LOOP_COUNT_MAX : num_loops;
  const std::uint32_t loop_count = num_loops;
SingleSegment|Download|Playback
a loop count of 0 plays once instead of for ever
--
card/multi_segment.cpp
    if (seg.TrigEnable == 1) f.LoopCount = 1;
    (void)0;
MultiSegment|Segment
a segment that waits for a trigger keeps its loop count
--
card/playback.cpp
  if (position < -3) throw RangeError(range_check_message());
  if (position < -4) throw RangeError(range_check_message());
Playback|Marker|MRK2|Interpreter
a marker-2 position of -4 is accepted
--
card/card_model.cpp
     .boards = 2,  // one channel each
     .boards = 1,  // one channel each
CardModel|Pair|Orx4200|BoardDetection|CardTruth|PowerDown
the Orx4200 is no longer a pair of boards
--
simulator/simulated_card.cpp
  if ((high & CBUS2) && !cbus2_was_high) reset_armed_ = true;
  if (high & CBUS2) reset_armed_ = true;
BitMode|Simulator|Sim|Reset|Power
the simulated FPGA resets on a reset line held high, not on a pulse
--
simulator/simulated_card.cpp
    if (powered_) lose_power();
    (void)0;
BitMode|Simulator|Sim|Power|Dump
the simulated card keeps its power when CBUS3 goes low
--
waveforms/waveform_file.cpp
  if (too_long || count < LOAD_FILE_MIN_LINES || count % LOAD_FILE_LINE_MULTIPLE != 0)
  if (too_long || count < LOAD_FILE_MIN_LINES)
Waveform|LoadFile|Load
a waveform file whose length is not a multiple of 16 is taken
--
waveforms/npy_file.cpp
  if (major < 1 || major > 3 || minor != 0)
  if (major < 1 || major > 3)
Npy|RefusedFile|RefusedValue|AcceptedArray
an .npy header of version 1.1 is read
--
automation/protocol_file.cpp
  if (!S_ISREG(st.st_mode)) {
    f.state = ProtocolFileState::Refused;
    f.message = refused_kind(name, st.st_mode);
    return f;
  }
  const Fd fd
  const Fd fd
Planted|Limits|Protocol|Spool|CommandServer
the kind check before opening a protocol file is gone (a FIFO with a blocked writer is opened)
--
automation/command_server.cpp
    return a.changed_ns != b.changed_ns ? a.changed_ns < b.changed_ns : a.name < b.name;
    return a.name < b.name;
Spool|CommandServer|ExactlyOnce
spool requests run in name order, not arrival order
--
automation/command_server.cpp
  if (::renameat(spool_fd_, name.c_str(), spool_fd_, claimed.c_str()) != 0) {
  if (::renameat(spool_fd_, name.c_str(), spool_fd_, name.c_str()) != 0) {
Spool|CommandServer|ExactlyOnce
the spool's claim by rename is skipped (a request its client took back still runs)
--
automation/command_words.cpp
  if (equals_ignoring_case(word, "true")) return true;
  if (word == "true") return true;
CommandWords|Interpreter|Words|FlagWord
"TRUE" is no longer a boolean in a command file
--
common/atomic_file.cpp
  if (durable && atomic_file_fsync(temp.fd()) != 0) throw FileError(error_text(path, "fsync failed", errno));
  (void)durable;
AtomicFile|Atomic|Reply|Durable
the atomic write does not fsync the new file
--
common/json_text.cpp
    if (c == '"' || c == '\\') {
    if (c == '"') {
Json|Reply|Trace
a backslash in a JSON string is not escaped
--
scpi/message_framer.cpp
  if (++text_bytes_ > max_text_ && !terminator_room) {
  if (++text_bytes_ >= max_text_ && !terminator_room) {
MessageFramer|Session|MessageText
the SCPI text limit is off by one
--
scpi/scpi_error.cpp
  if (queue_.size() >= CAPACITY) {
  if (queue_.size() > CAPACITY) {
Session|ErrorQueue|Error
the SCPI error queue holds 21 errors
--
panel/selected_card_display.cpp
  const CardView first = pair && card != 1 ? form_.cards.view(1) : view;
  const CardView first = view;
CardTruth|Waveform|View|Pair
on an Orx4200 pair with board 2 selected, CH1 shows board 2
--
panel/clock_run_controls.cpp
bool panel_clock_rate_accepted(double hz) { return hz >= PANEL_CLOCK_MIN_HZ && hz <= PANEL_CLOCK_MAX_HZ; }
bool panel_clock_rate_accepted(double hz) { return hz > PANEL_CLOCK_MIN_HZ && hz <= PANEL_CLOCK_MAX_HZ; }
Clock|ClockRun|CardTruth
the window refuses a rate of exactly 25 MHz
--
automation/line_runner.cpp
  for (std::size_t i = words - 1; i >= 1; --i) {
  for (std::size_t i = 1; i < words; ++i) {
Interpreter|LineNotes|CommandError|Invalid|NumberOutsideTheTable|ReachNotes
a command file's words are converted lowest-numbered first (of two bad words the first is reported)
--
automation/line_runner.cpp
    if (i < count_ || i <= c.required)
    if (i < count_)
Interpreter|LineNotes|CommandError|Invalid|NumberOutsideTheTable|ReachNotes
a required word left out of a command line takes the optional words' default
--
waveforms/line_conversion.cpp
  const std::uint64_t limit = negative ? 0x80000000ULL : 0x7FFFFFFFULL;
  const std::uint64_t limit = 0x7FFFFFFFULL;
IntegerWord|IntegerText|ConvertIntegerWord
the integer -2147483648 is refused
--
waveforms/line_conversion.cpp
  if (value < 0 || value > 0xFFFF) throw RangeError(range_check_message());
  if (value < 0 || value >= 0xFFFF) throw RangeError(range_check_message());
SampleValues|Waveform|LoadFile|Load|Lists|Segment
the sample value 65535 is refused
--
automation/protocol_file.cpp
  if (static_cast<std::size_t>(st.st_size) > limit) return too_large(
  if (static_cast<std::size_t>(st.st_size) >= limit) return too_large(
Planted|Limits|Protocol|Spool|CommandServer
a protocol file of exactly the size limit is refused
--
scpi/call.cpp
    return std::fabs(p.number) >= 0.5;
    return p.number != 0;
SessionTest|CommandError|Invalid|StatusTable|RunModes|TriggerModes
an SCPI boolean of 0.4 is ON (488.2 rounds it to 0)
--
scpi/status_registers.cpp
  if (code <= -200 && code > -300) return ESR_EXECUTION_ERROR;
  if (code < -200 && code > -300) return ESR_EXECUTION_ERROR;
SessionTest|Status|CommandError|ErrorQueue
error -200 does not set the execution error bit of *ESR?
--
card/clock_synth.cpp
plan.requested_hz <= CLOCK_RATE_MAX_HZ
plan.requested_hz < CLOCK_RATE_MAX_HZ
Clock|SetClkRate|Synth|ActualRate|BoardRates
the highest clock rate is refused
--
scpi/vxi11_link.cpp
std::min<std::uint64_t>(count, to_end.value_or(output.size()))
std::min<std::uint64_t>(count, output.size())
Vxi11|vxi11
a VXI-11 read runs past the end of one answer into the next
--
LIST

# Splits MUTANTS into records on stdout as NUL-separated fields.
records() {
  python3 - "$MUTANTS" <<'PY'
import sys
text = sys.argv[1].strip()
if text.endswith("\n--"):
    text = text[:-3]
for n, rec in enumerate(text.split("\n--\n"), 1):
    rec = rec.strip("\n")
    if not rec:
        continue
    lines = rec.split("\n")
    # file, old text (one line or more up to the replacement), new, tests, why:
    # the old text is every line between the file and the last three.
    file, why, tests, new = lines[0], lines[-1], lines[-2], lines[-3]
    old = "\n".join(lines[1:-3])
    sys.stdout.write("\0".join([str(n), file, old, new, tests, why]) + "\0")
PY
}

# Replaces `old` by `new` in `file`; fails unless `old` occurs exactly once.
apply_mutant() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, old, new = sys.argv[1:4]
text = open(path).read()
if text.count(old) != 1:
    sys.exit(f"{path}: the text occurs {text.count(old)} times")
open(path, "w").write(text.replace(old, new))
PY
}

BACKUP=$(mktemp -d)
CURRENT=""
restore() {
  if [[ -n $CURRENT ]]; then
    # A new modification time, so the build sees the file changed back.
    cp --preserve=mode "$BACKUP/file" "$ROOT/$CURRENT"
    CURRENT=""
  fi
}
cleanup() {
  restore
  rm -rf "$BACKUP"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

build() { cmake --build --preset default -j"$JOBS" >>"$LOG" 2>&1; }

mkdir -p build
: >"$LOG"
if [[ -z ${MUTANTS_CHECK:-} ]]; then
  cmake --preset default >>"$LOG" 2>&1 || { echo "configure failed (see $LOG)"; exit 1; }
  build || { echo "the unmutated tree does not build (see $LOG)"; exit 1; }
fi

wanted=" $* "
killed=0 survived=0 stillborn=0 missing=0
survivors=()
while IFS= read -r -d '' n && IFS= read -r -d '' file && IFS= read -r -d '' old &&
  IFS= read -r -d '' new && IFS= read -r -d '' tests && IFS= read -r -d '' why; do
  [[ $# -gt 0 && $wanted != *" $n "* ]] && continue
  cp -p "$ROOT/$file" "$BACKUP/file"
  CURRENT=$file
  if ! apply_mutant "$ROOT/$file" "$old" "$new" 2>>"$LOG"; then
    echo "#$n NOT FOUND   $file: $why"
    missing=$((missing + 1))
    restore
    continue
  fi
  if [[ -n ${MUTANTS_CHECK:-} ]]; then
    echo "#$n applies     $file: $why"
    restore
    continue
  fi
  echo "==== mutant $n: $file: $why" >>"$LOG"
  if ! build; then
    echo "#$n STILLBORN   $file: $why (does not compile)"
    stillborn=$((stillborn + 1))
    restore
    continue
  fi
  if [[ -n ${MUTANTS_FULL:-} ]]; then
    selection=()
  else
    selection=(-R "$tests")
  fi
  start=$SECONDS
  if timeout "$LIMIT" ctest --preset default -j"$JOBS" --no-tests=error --stop-on-failure "${selection[@]}" >>"$LOG" 2>&1; then
    # A survivor of its own tests may still be seen elsewhere (a pattern that
    # misses the test that kills it): only the whole suite decides.
    if [[ ${#selection[@]} -gt 0 ]] &&
      ! timeout "$LIMIT" ctest --preset default -j"$JOBS" --stop-on-failure >>"$LOG" 2>&1; then
      echo "#$n killed      $file: $why, but only by the whole suite: widen its pattern ($((SECONDS - start)) s)"
      killed=$((killed + 1))
      restore
      continue
    fi
    echo "#$n SURVIVED    $file: $why ($((SECONDS - start)) s)"
    survived=$((survived + 1))
    survivors+=("#$n $file: $why")
  else
    echo "#$n killed      $file: $why ($((SECONDS - start)) s)"
    killed=$((killed + 1))
  fi
  restore
done < <(records)

if [[ -n ${MUTANTS_CHECK:-} ]]; then
  [[ $missing -eq 0 ]]
  exit
fi
echo "Bringing the build back to the tree..."
build || echo "the final build failed (see $LOG)"
total=$((killed + survived))
echo "killed $killed of $total ($stillborn did not compile, $missing not found)"
for s in "${survivors[@]}"; do echo "  survived: $s"; done
