#include "simulator/synthesizer.h"

namespace orx::sim {

SynthFields decode_synth_words(const std::array<std::uint32_t, 6>& w) {
  SynthFields f;
  f.int_div = (w[0] >> 15) & 0xFFFF;
  f.frac = (w[0] >> 3) & 0xFFF;
  f.mod = (w[1] >> 3) & 0xFFF;
  f.ref_div = (w[2] >> 14) & 0x3FF;
  f.out_div_exp = (w[4] >> 20) & 0x7;
  return f;
}

double synth_output_hz(const SynthFields& f, double reference_hz) {
  if (f.ref_div == 0) return 0.0;
  const double pfd = reference_hz / f.ref_div;
  double n = f.int_div;
  if (f.mod != 0) n += static_cast<double>(f.frac) / f.mod;
  return n * pfd / static_cast<double>(1u << f.out_div_exp);
}

void Synthesizer::drive(bool clk, bool data, bool le) {
  if (clk && !clk_) shift_ = (shift_ << 1) | (data ? 1u : 0u);
  if (le && !le_) {
    ++latches_;
    const std::uint32_t reg = shift_ & 7;
    if (reg < words_.size()) words_[reg] = shift_;
  }
  clk_ = clk;
  le_ = le;
}

}  // namespace orx::sim
