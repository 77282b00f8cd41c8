#pragma once
// The card's clock synthesizer chip as the FPGA's serial lines see it: a
// 32-bit shift register clocked on the rising edge of CLK, latched into one of
// six registers (the word's low three bits) on the rising edge of LE.
#include <array>
#include <cstdint>

namespace orx::sim {

// The fields of R0..R5 that set the output frequency.
struct SynthFields {
  std::uint32_t int_div = 0;      // R0 bits 15-30
  std::uint32_t frac = 0;         // R0 bits 3-14
  std::uint32_t mod = 0;          // R1 bits 3-14
  std::uint32_t ref_div = 0;      // R2 bits 14-23
  std::uint32_t out_div_exp = 0;  // R4 bits 20-22
};

SynthFields decode_synth_words(const std::array<std::uint32_t, 6>& words);

// Output frequency for a reference of `reference_hz`. An unprogrammed chip
// (reference divider 0) gives 0; a modulus of 0 means "no fractional part",
// which is what the external-reference start words rely on.
double synth_output_hz(const SynthFields& f, double reference_hz);

class Synthesizer {
 public:
  // Feeds one new level of the three serial lines.
  void drive(bool clk, bool data, bool le);

  const std::array<std::uint32_t, 6>& words() const { return words_; }
  std::uint32_t shift_register() const { return shift_; }
  // Words latched since power-on, including ones for R6/R7 that the chip ignores.
  std::uint32_t latches() const { return latches_; }

 private:
  std::array<std::uint32_t, 6> words_{};
  std::uint32_t shift_ = 0;
  std::uint32_t latches_ = 0;
  bool clk_ = false;
  bool le_ = false;
};

}  // namespace orx::sim
