#pragma once
// One simulated card as the FTDI chip's far side sees it: the CBUS lines that
// reset and power the card, and the FPGA that decodes the synchronous-FIFO
// byte stream into registers, the synthesizer's serial lines, the playback
// strobes, the sequencer's code table and the six memory banks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "simulator/memory_image.h"
#include "simulator/synthesizer.h"

namespace orx::sim {

inline constexpr int SIM_REGISTER_COUNT = 10;  // numbers 0..9 have frames

// Ctrl_Reg as the card reads it.
struct CtrlDecoded {
  std::uint32_t raw = 0;
  bool run = false;
  bool internal_trigger = false;
  bool rz = false;  // both return-to-zero bits set
  std::uint32_t win_adj_ch1 = 0;
  std::uint32_t win_adj_ch2 = 0;
  bool ext_ref = false;
  bool download_mode = false;
  bool debug_mkr2 = false;
};

CtrlDecoded decode_ctrl(std::uint32_t raw);

// One sequencer word.
struct SegmentCodeEntry {
  std::uint32_t end = 0;         // bits 0-18
  std::uint32_t loops = 0;       // bits 19-34
  std::uint32_t next_loops = 0;  // bits 35-50
  bool wait_trig = false;        // bit 51
};

// Named apart from the card library's decode_segment_code: the simulator reads
// the wire on its own, and one name for two functions in one program would
// let the linker pick either.
SegmentCodeEntry decode_sequencer_code(std::uint64_t code);

// What the description says the board is. The simulator reads descriptions on
// its own, not through the card library's model table: it is the check of
// that table, and a test holds the two readings equal for every model.
struct BoardKind {
  bool is_card = false;            // family before the first underscore is Orx2500
  std::string model;               // "Orx2500", "Orxel", "Orx4100" or "Orx4200"
  bool four_gs = false;            // 4 GS/s memory: one channel over six banks
  bool pattern_generator = false;  // half-rate synthesizer and the bit remap
};

BoardKind board_kind_of(const std::string& description);

class SimulatedCard {
 public:
  explicit SimulatedCard(std::string description);

  // The FTDI chip's side.
  void set_bit_mode(std::uint8_t mask, std::uint8_t mode);
  std::uint8_t pins() const { return cbus_levels_; }
  // One FT_Write. The card library always sends whole frames in one write, so
  // a frame cut short by the end of a write is malformed.
  void write(const std::uint8_t* data, std::size_t count);
  // Bytes as the FIFO clocks them in from one USB transfer of an emulated chip.
  // Transfers do not follow write boundaries, so a frame may span several of
  // them: its start waits for the rest. A transfer outside synchronous FIFO
  // mode or while powered down is dropped (counted once).
  void receive_fifo(const std::uint8_t* data, std::size_t count);

  // What the card shows.
  const std::string& description() const { return description_; }
  const BoardKind& kind() const { return kind_; }
  std::uint8_t bit_mode() const { return mode_; }
  bool powered() const { return powered_; }
  std::uint64_t fpga_resets() const { return fpga_resets_; }
  const std::array<std::uint32_t, SIM_REGISTER_COUNT>& regs() const { return regs_; }
  CtrlDecoded ctrl() const { return decode_ctrl(regs_[3]); }
  const Synthesizer& synthesizer() const { return synth_; }
  SynthFields synth_fields() const { return decode_synth_words(synth_.words()); }
  double output_hz() const;
  double dac_rate_hz() const;
  std::uint64_t run_starts() const { return run_starts_; }
  std::uint64_t soft_triggers() const { return soft_triggers_; }
  std::int64_t marker2_position() const { return static_cast<std::int64_t>(regs_[7]) - 3; }
  std::vector<SegmentCodeEntry> segment_codes() const;
  const std::vector<std::uint64_t>& raw_segment_codes() const { return codes_; }
  const BankArray& banks() const { return banks_; }
  std::vector<std::vector<std::uint16_t>> channel_images() const;
  // Their sizes, without decoding them.
  std::vector<std::size_t> channel_sample_counts() const;
  std::uint64_t malformed_frames() const { return malformed_frames_; }
  std::uint64_t dropped_writes() const { return dropped_writes_; }

 private:
  void fpga_power_on();
  void lose_power();
  // Decodes whole frames; returns the bytes used, which stops short of the
  // count only at a frame cut off by the end of the data.
  std::size_t decode(const std::uint8_t* data, std::size_t count);
  bool takes_data();
  void write_register(std::uint8_t reg, std::uint32_t value);
  void write_ctrl(std::uint32_t value);
  void take_segment_codes(const std::uint8_t* body, std::uint32_t words);
  void take_bank(const std::uint8_t* body, std::uint32_t words);

  std::string description_;
  BoardKind kind_;

  // FTDI chip.
  std::uint8_t mode_ = 0;
  std::uint8_t cbus_levels_ = 0;
  bool reset_armed_ = false;  // CBUS2 went high with CBUS3 high
  bool powered_ = true;

  // FPGA.
  std::array<std::uint32_t, SIM_REGISTER_COUNT> regs_{};
  std::uint8_t start_levels_ = 0;  // level line sampled at each strobe, newest in bit 0
  int start_strobes_ = 0;          // strobes seen since the last completed start (max 7)
  bool trigger_armed_ = false;     // trigger strobe rose with the internal source selected
  std::vector<std::uint64_t> codes_;
  BankArray banks_;
  std::vector<std::uint8_t> fifo_partial_;  // start of a frame still arriving (receive_fifo)

  // Synthesizer chip, fed by Ctrl_Reg bits 4, 5 and 8.
  Synthesizer synth_;

  std::uint64_t fpga_resets_ = 0;
  std::uint64_t run_starts_ = 0;
  std::uint64_t soft_triggers_ = 0;
  std::uint64_t malformed_frames_ = 0;
  std::uint64_t dropped_writes_ = 0;
};

}  // namespace orx::sim
