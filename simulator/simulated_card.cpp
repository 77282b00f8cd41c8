#include "simulator/simulated_card.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "usb/chip_profile.h"

namespace orx::sim {

namespace {

constexpr std::uint8_t MODE_CBUS_BITBANG = FT_BITMODE_CBUS_BITBANG;
constexpr std::uint8_t MODE_SYNC_FIFO = FT_BITMODE_SYNC_FIFO;
constexpr std::uint8_t CBUS2 = CARD_CHIP.reset_line;  // FPGA reset line
constexpr std::uint8_t CBUS3 = CARD_CHIP.power_line;  // card power enable

constexpr std::uint8_t CTRL_REGISTER = 3;
constexpr std::uint8_t END_ADDR_REGISTER = 2;
constexpr std::uint8_t LAST_REGISTER_HEADER = 9;
constexpr std::uint8_t SEG_CODE_HEADER = 10;
constexpr std::uint8_t BANK_HEADER = 11;

constexpr std::uint32_t BIT_SYNTH_CLK = 1u << 4;
constexpr std::uint32_t BIT_SYNTH_DATA = 1u << 5;
constexpr std::uint32_t BIT_SYNTH_LE = 1u << 8;
constexpr std::uint32_t BIT_EXT_REF = 1u << 10;
constexpr std::uint32_t BIT_SOFT_TRIG = 1u << 16;
constexpr std::uint32_t BIT_INT_TRIG = 1u << 17;
constexpr std::uint32_t BIT_RUN = 1u << 19;
constexpr std::uint32_t BIT_START_LEVEL = 1u << 20;
constexpr std::uint32_t BIT_START_STROBE = 1u << 21;

// Four strobes with the level high, then three with it low (oldest first).
constexpr std::uint8_t START_PATTERN = 0b1111000;
constexpr int START_STROBES = 7;

// Capacities of the card's memories.
constexpr std::uint32_t MAX_SEGMENT_CODES = 2048;
constexpr std::uint32_t BANK_WORDS = 1u << 23;

constexpr double INTERNAL_REFERENCE_HZ = 50e6;
constexpr double EXTERNAL_REFERENCE_HZ = 10e6;

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

bool rose(std::uint32_t before, std::uint32_t after, std::uint32_t bit) {
  return !(before & bit) && (after & bit);
}
bool fell(std::uint32_t before, std::uint32_t after, std::uint32_t bit) {
  return (before & bit) && !(after & bit);
}

}  // namespace

CtrlDecoded decode_ctrl(std::uint32_t raw) {
  CtrlDecoded c;
  c.raw = raw;
  c.run = raw & BIT_RUN;
  c.internal_trigger = raw & BIT_INT_TRIG;
  c.rz = (raw & 0x3) == 0x3;
  c.win_adj_ch1 = (raw >> 12) & 0x3;
  c.win_adj_ch2 = (raw >> 14) & 0x3;
  c.ext_ref = raw & BIT_EXT_REF;
  c.download_mode = raw & (1u << 22);
  c.debug_mkr2 = raw & (1u << 23);
  return c;
}

SegmentCodeEntry decode_sequencer_code(std::uint64_t code) {
  SegmentCodeEntry e;
  e.end = static_cast<std::uint32_t>(code & 0x7FFFF);
  e.loops = static_cast<std::uint32_t>((code >> 19) & 0xFFFF);
  e.next_loops = static_cast<std::uint32_t>((code >> 35) & 0xFFFF);
  e.wait_trig = (code >> 51) & 1;
  return e;
}

BoardKind board_kind_of(const std::string& description) {
  BoardKind k;
  const std::string family = description.substr(0, description.find('_'));
  static const std::string card_family = "orx2500";
  k.is_card = family.size() == card_family.size() &&
              std::equal(family.begin(), family.end(), card_family.begin(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
              });
  // The board's name sits in the head of the description; the serial and
  // memory fields after it do not count. A pair board ("Orx41X...") is also an
  // "Orx41" board, so it is looked for first.
  const std::string head = description.substr(0, 27);
  const auto holds = [&head](const char* text) { return head.find(text) != std::string::npos; };
  if (holds("Orx41X")) k.model = "Orx4200";
  else if (holds("Orx41")) k.model = "Orx4100";
  else if (holds("Orxel")) k.model = "Orxel";
  else k.model = "Orx2500";
  k.four_gs = k.model == "Orx4100" || k.model == "Orx4200";
  k.pattern_generator = k.model == "Orxel";
  return k;
}

SimulatedCard::SimulatedCard(std::string description)
    : description_(std::move(description)), kind_(board_kind_of(description_)) {}

void SimulatedCard::set_bit_mode(std::uint8_t mask, std::uint8_t mode) {
  mode_ = mode;
  if (mode != MODE_CBUS_BITBANG) {
    // The CBUS lines leave bit-bang control; a pulse cannot span the change.
    reset_armed_ = false;
    return;
  }
  // High nibble: which lines are outputs; low nibble: their levels.
  const std::uint8_t outputs = mask >> 4;
  const std::uint8_t high = outputs & mask & 0x0F;
  const std::uint8_t low = outputs & static_cast<std::uint8_t>(~mask) & 0x0F;
  const bool cbus2_was_high = cbus_levels_ & CBUS2;
  cbus_levels_ = high;
  if (!kind_.is_card) return;

  if (low & CBUS3) {
    // CBUS3 low cuts the card's supply; only a reset pulse brings it back.
    reset_armed_ = false;
    if (powered_) lose_power();
    return;
  }
  if (!(high & CBUS3)) {
    reset_armed_ = false;
    return;
  }
  if ((high & CBUS2) && !cbus2_was_high) reset_armed_ = true;
  if (!(high & CBUS2) && cbus2_was_high && reset_armed_) {
    // The falling edge of the pulse ends the reset; with CBUS3 high the supply is on.
    reset_armed_ = false;
    ++fpga_resets_;
    powered_ = true;
    fpga_power_on();
  }
}

void SimulatedCard::fpga_power_on() {
  // The FPGA's logic restarts: registers, and with them every Ctrl_Reg line,
  // go to 0. Card memory is RAM outside the logic and keeps its contents.
  regs_.fill(0);
  synth_.drive(false, false, false);
  start_levels_ = 0;
  start_strobes_ = 0;
  trigger_armed_ = false;
  fifo_partial_.clear();
}

void SimulatedCard::lose_power() {
  powered_ = false;
  fpga_power_on();
  // Without supply the memories and the synthesizer chip forget everything.
  codes_.clear();
  for (auto& bank : banks_) bank.clear();
  synth_ = Synthesizer();
}

bool SimulatedCard::takes_data() {
  if (!kind_.is_card) return false;  // a plain FTDI device: nothing behind the chip listens
  if (!powered_ || mode_ != MODE_SYNC_FIFO) {
    // Outside synchronous FIFO mode the FPGA gets no FIFO clock; unpowered it gets nothing.
    ++dropped_writes_;
    return false;
  }
  return true;
}

void SimulatedCard::write(const std::uint8_t* data, std::size_t count) {
  if (!takes_data()) return;
  if (decode(data, count) < count) ++malformed_frames_;
}

void SimulatedCard::receive_fifo(const std::uint8_t* data, std::size_t count) {
  if (!takes_data()) return;
  if (fifo_partial_.empty()) {
    const std::size_t used = decode(data, count);
    fifo_partial_.assign(data + used, data + count);
    return;
  }
  fifo_partial_.insert(fifo_partial_.end(), data, data + count);
  const std::size_t used = decode(fifo_partial_.data(), fifo_partial_.size());
  fifo_partial_.erase(fifo_partial_.begin(), fifo_partial_.begin() + static_cast<std::ptrdiff_t>(used));
}

// Framing. The FPGA reads the stream in 32-bit words, least significant byte
// first. A word whose first three bytes are 0 and whose fourth byte is 1 to 11
// is a header: 1-9 open a register frame (the next word is the value), 10 the
// segment-code block (End_Addr_Reg 32-bit words follow) and 11 the bank block
// (End_Addr_Reg 16-bit words and two trailing bytes follow). Every other word,
// including an all-zero one, is a bare Cmd_Reg value. The format itself cannot
// tell a Cmd_Reg value of n << 24 (n = 1..11) from a header; the card takes it
// as a header, and since each write carries whole frames, a header whose body
// is missing from the write counts as malformed (write); bytes from an emulated
// chip's transfers wait for the rest of the frame instead (receive_fifo).
std::size_t SimulatedCard::decode(const std::uint8_t* data, std::size_t count) {
  std::size_t pos = 0;
  while (pos < count) {
    const std::size_t left = count - pos;
    if (left < 4) return pos;
    const std::uint8_t* word = data + pos;
    const bool header = word[0] == 0 && word[1] == 0 && word[2] == 0 && word[3] >= 1 &&
                        word[3] <= BANK_HEADER;
    pos += 4;
    if (!header) {
      write_register(0, le32(word));
      continue;
    }
    const std::uint8_t number = word[3];
    const std::size_t body_left = count - pos;
    if (number <= LAST_REGISTER_HEADER) {
      if (body_left < 4) return pos - 4;
      write_register(number, le32(data + pos));
      pos += 4;
      continue;
    }
    const std::uint32_t words = regs_[END_ADDR_REGISTER];
    const std::uint64_t body = number == SEG_CODE_HEADER ? std::uint64_t{words} * 4
                                                         : std::uint64_t{words} * 2 + 2;
    if (body_left < body) return pos - 4;
    if (number == SEG_CODE_HEADER)
      take_segment_codes(data + pos, words);
    else
      take_bank(data + pos, words);
    pos += static_cast<std::size_t>(body);
  }
  return pos;
}

void SimulatedCard::write_register(std::uint8_t reg, std::uint32_t value) {
  if (reg == CTRL_REGISTER) {
    write_ctrl(value);
    return;
  }
  regs_[reg] = value;
}

void SimulatedCard::write_ctrl(std::uint32_t value) {
  const std::uint32_t before = regs_[CTRL_REGISTER];
  regs_[CTRL_REGISTER] = value;

  synth_.drive(value & BIT_SYNTH_CLK, value & BIT_SYNTH_DATA, value & BIT_SYNTH_LE);

  if (rose(before, value, BIT_START_STROBE)) {
    start_levels_ = static_cast<std::uint8_t>(((start_levels_ << 1) | ((value & BIT_START_LEVEL) ? 1 : 0)) & 0x7F);
    start_strobes_ = std::min(start_strobes_ + 1, START_STROBES);
  }
  if ((value & BIT_RUN) && start_strobes_ == START_STROBES && start_levels_ == START_PATTERN) {
    ++run_starts_;
    start_levels_ = 0;
    start_strobes_ = 0;
  }

  // A trigger strobe only counts when the internal source is selected as it rises.
  if (rose(before, value, BIT_SOFT_TRIG)) trigger_armed_ = value & BIT_INT_TRIG;
  if (fell(before, value, BIT_SOFT_TRIG)) {
    if (trigger_armed_) ++soft_triggers_;
    trigger_armed_ = false;
  }
}

void SimulatedCard::take_segment_codes(const std::uint8_t* body, std::uint32_t words) {
  // A table is whole 64-bit codes and fits the sequencer's memory; else the frame is refused.
  if (words == 0 || words % 2 != 0 || words / 2 > MAX_SEGMENT_CODES) {
    ++malformed_frames_;
    return;
  }
  codes_.assign(words / 2, 0);
  for (std::uint32_t i = 0; i < words / 2; ++i) {
    const std::uint8_t* p = body + 8 * std::size_t{i};
    codes_[i] = std::uint64_t{le32(p)} | (std::uint64_t{le32(p + 4)} << 32);
  }
}

void SimulatedCard::take_bank(const std::uint8_t* body, std::uint32_t words) {
  // Bits 25-27 of Ctrl_Reg name the bank at the time the frame arrives.
  const std::uint32_t bank = (regs_[CTRL_REGISTER] >> 25) & 0x7;
  if (bank >= BANK_COUNT || words == 0 || words > BANK_WORDS) {
    ++malformed_frames_;
    return;
  }
  std::vector<std::uint16_t>& dst = banks_[bank];
  dst.resize(words);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dst.data(), body, 2 * std::size_t{words});  // the words travel low byte first
  } else {
    for (std::uint32_t i = 0; i < words; ++i)
      dst[i] = static_cast<std::uint16_t>(body[2 * std::size_t{i}] | (body[2 * std::size_t{i} + 1] << 8));
  }
  // The two trailing bytes carry no data; the card skips them.
}

double SimulatedCard::output_hz() const {
  const double ref = (regs_[CTRL_REGISTER] & BIT_EXT_REF) ? EXTERNAL_REFERENCE_HZ : INTERNAL_REFERENCE_HZ;
  return synth_output_hz(synth_fields(), ref);
}

double SimulatedCard::dac_rate_hz() const {
  // The pattern generator's synthesizer runs at half its D/A rate.
  return kind_.pattern_generator ? 2 * output_hz() : output_hz();
}

std::vector<SegmentCodeEntry> SimulatedCard::segment_codes() const {
  std::vector<SegmentCodeEntry> out;
  out.reserve(codes_.size());
  for (std::uint64_t c : codes_) out.push_back(decode_sequencer_code(c));
  return out;
}

std::vector<std::vector<std::uint16_t>> SimulatedCard::channel_images() const {
  return decode_channels(banks_, kind_.four_gs, kind_.pattern_generator);
}

std::vector<std::size_t> SimulatedCard::channel_sample_counts() const {
  return orx::sim::channel_sample_counts(banks_, kind_.four_gs);
}

}  // namespace orx::sim
