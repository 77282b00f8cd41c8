#pragma once
// The D/A clock: the synthesizer's serial word write and its start words, the
// search from a requested rate to the synthesizer's divider settings (pure),
// the six words of a rate change with the calibration after them, and the
// window adjust bits the calibration sets. (The choice of the 10 MHz reference
// re-initializes the card: Orx2500_Ext10MHz, card_open.h.)
// Everything works on the card's own record: its model, its synthesizer
// shadows and its reference choice.
#include <array>
#include <cstdint>
#include <optional>

#include "card/card_bus.h"
#include "card/card_model.h"

namespace orx {

// The synthesizer start words R5, R4, R3, R2, R1, R0 in the order they are
// written. Both references give a 10 MHz comparison frequency; R4's output
// divider 2 and R0's integer 400 make the start output 2.0 GHz.
inline constexpr std::uint32_t PLL_START_INTERNAL[6] = {0x00400005, 0x619161DC, 0xE9000013,
                                                        0x00015E42, 0x80000141, 0x00C80000};
inline constexpr std::uint32_t PLL_START_EXTERNAL[6] = {0x00400005, 0x619161DC, 0xE9000013,
                                                        0x00004E42, 0x80000001, 0x00C80000};
inline constexpr double PLL_START_OUTPUT_HZ = 2.0e9;

// Shifts one word into the synthesizer register named by its low three bits
// (100 Ctrl_Reg writes) and keeps it in the card's PLL_Shadow; a word for
// register 6 or 7 is a RangeError, nothing written.
std::uint32_t Orx2500_Write_PLL(Card& card, std::uint32_t word);

// The six start words for the internal or the external reference, as
// initialization writes them; afterwards the card's clock is the start output.
void write_pll_start_words(Card& card, bool external_reference);

inline constexpr int SYNTH_MOD = 2095;
inline constexpr int SYNTH_INT_MIN = 300;
inline constexpr int SYNTH_INT_MAX = 600;
inline constexpr int SYNTH_K_MAX = 7;
inline constexpr double SYNTH_COMPARISON_HZ = 10000000.0;
inline constexpr double CLOCK_RATE_MIN_HZ = 25000000.0;
inline constexpr double CLOCK_RATE_MAX_HZ = 6000000000.0;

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
  double requested_hz = 0;    // after a fixed-clock model's override; keys the calibration
  SynthSetting setting;       // what the synthesizer is programmed with
  double result_hz = 0;       // the D/A rate produced (twice the synthesizer on the Orxel)
};
// nullopt for a rate the layer does not accept (below 25 MHz, above 6 GHz, NaN).
std::optional<ClockPlan> plan_clock_rate(double rate_hz, const CardModel& model);

// The D/A rate a synthesizer output gives on the model (twice it at half rate).
double dac_rate_of(const CardModel& model, double synth_output_hz);

// The six synthesizer words of a rate change, R4, R0, R0, R1, R0, R1, each built
// on the shadow as left by the ones before. `shadow` is updated as the card's would be.
// Each word's register-number bits are forced to its register, so shadows that
// were never initialized cannot send a word to the wrong register.
using PllWords = std::array<std::uint32_t, 6>;
PllWords rate_change_words(const SynthSetting& setting, std::array<std::uint32_t, 6>& shadow);

// The produced rate in Hz, or 0 for a rate out of range (nothing is written then).
// The card's model decides a fixed clock and a half-rate synthesizer; its
// calibration is looked up with its own model's table shape.
double Orx2500_SetClkRate(Card& card, double rate_hz);

// Writes a packed calibration byte into Ctrl_Reg bits 12..15 (channel 1 from the
// high nibble): per channel low bit then high bit; a nibble above 3 writes nothing.
void apply_window_adjust(Card& card, std::uint8_t offsets);

// One channel's window adjust value (0..3): two read-modify-writes of
// Ctrl_Reg, the low bit first, each written even when it has its value
// already. A channel other than 1 or 2, or a value above 3, writes nothing.
void set_window_adjust(Card& card, std::int32_t channel, std::int32_t value);

// The return-to-zero output mode: bits 0 and 1 of Ctrl_Reg, one write each,
// the low bit first.
void set_return_to_zero(Card& card, bool on);

}  // namespace orx
