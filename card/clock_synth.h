#pragma once
// The D/A clock: the search from a requested rate to the synthesizer's divider
// settings (pure), the six words of a rate change with the calibration after
// them, and the choice of the 10 MHz reference.
#include <array>
#include <cstdint>
#include <optional>

namespace orx {

inline constexpr int SYNTH_MOD = 2095;
inline constexpr int SYNTH_INT_MIN = 300;
inline constexpr int SYNTH_INT_MAX = 600;
inline constexpr int SYNTH_K_MAX = 7;
inline constexpr double SYNTH_COMPARISON_HZ = 10000000.0;
inline constexpr double CLOCK_RATE_MIN_HZ = 25000000.0;
inline constexpr double CLOCK_RATE_MAX_HZ = 6000000000.0;
inline constexpr double ORX4200_CLOCK_HZ = 4000000000.0;

struct SynthSetting {
  int k = 0;      // output divider exponent: the oscillator is divided by 2^k
  int INT = 0;    // integer divider, 300..600
  int FRAC = 0;   // fractional numerator, 0..2094 over SYNTH_MOD
  double output_hz = 0;
  friend bool operator==(const SynthSetting&, const SynthSetting&) = default;
};

// The output of one grid point, in the exact arithmetic the card's tables were made with.
double synth_output_hz(int k, int INT, int FRAC);

// The first grid point, in the order k = 7..0, INT = 300..600, FRAC = 0..2094,
// whose output is not below `rate_hz`; nullopt when none reaches it (above
// 6.00999 GHz, or NaN). Computed directly, a few dozen evaluations at most.
std::optional<SynthSetting> find_synth_setting(double rate_hz);

// What a rate change does, before any register is written.
struct ClockPlan {
  double requested_hz = 0;    // after the Orx4200's fixed-rate override; keys the calibration
  SynthSetting setting;       // what the synthesizer is programmed with
  double result_hz = 0;       // the D/A rate produced (twice the synthesizer on the Orxel)
};
// nullopt for a rate the layer does not accept (below 25 MHz, above 6 GHz, NaN).
std::optional<ClockPlan> plan_clock_rate(double rate_hz, bool board_orx41x, bool board_orxel);

// The six synthesizer words of a rate change, R4, R0, R0, R1, R0, R1, each built
// on the shadow as left by the ones before. `shadow` is updated as the card's would be.
// Each word's register-number bits are forced to its register, so shadows that
// were never initialized cannot send a word to the wrong register.
using PllWords = std::array<std::uint32_t, 6>;
PllWords rate_change_words(const SynthSetting& setting, std::array<std::uint32_t, 6>& shadow);

// The produced rate in Hz, or 0 for a rate out of range (nothing is written then).
double Orx2500_SetClkRate(std::int32_t card, double rate_hz);
// Records the reference choice, re-initializes the card and sets Ctrl_Reg bit 10
// for a non-zero flag. Returns 0; a card number below 1 does nothing.
std::uint32_t Orx2500_Ext10MHz(std::int32_t card, std::int32_t flag);

// Writes a packed calibration byte into Ctrl_Reg bits 12..15 (channel 1 from the
// high nibble): per channel low bit then high bit; a nibble above 3 writes nothing.
void apply_window_adjust(std::int32_t card, std::uint8_t offsets);

}  // namespace orx
