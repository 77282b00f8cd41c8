#include "card/clock_synth.h"

#include <cmath>

#include "card/calibration.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/usb_link.h"
#include "common/orx_error.h"

namespace orx {

namespace {

constexpr int GRID_POINTS = (SYNTH_INT_MAX - SYNTH_INT_MIN + 1) * SYNTH_MOD;  // per divider

double grid_output(int k, int n) {
  return synth_output_hz(k, SYNTH_INT_MIN + n / SYNTH_MOD, n % SYNTH_MOD);
}

constexpr std::uint32_t R4_K_KEEP = 0xFF8FFFFF;
constexpr std::uint32_t R0_INT_KEEP = 0x80007FFF;
constexpr std::uint32_t FRAC_MOD_KEEP = 0xFFFF8007;
constexpr std::uint32_t REG_BITS = 7;

std::uint32_t with_field(std::uint32_t shadow, std::uint32_t keep, std::uint32_t field,
                         std::uint32_t reg) {
  return (shadow & keep & ~REG_BITS) | field | reg;
}

}  // namespace

double synth_output_hz(int k, int INT, int FRAC) {
  // Same operations in the same order as the plain search, so both agree to the bit.
  const double oscillator = ((static_cast<double>(FRAC) / SYNTH_MOD) + INT) * SYNTH_COMPARISON_HZ;
  return oscillator / static_cast<double>(1u << k);
}

std::optional<SynthSetting> find_synth_setting(double rate_hz) {
  if (std::isnan(rate_hz)) return std::nullopt;
  // Within one divider the outputs never fall along the grid (each rounding
  // step is monotonic), so the first point not below the rate is the one just
  // after the last point below it: estimate it, then step to the exact edge.
  for (int k = SYNTH_K_MAX; k >= 0; --k) {
    if (grid_output(k, GRID_POINTS - 1) < rate_hz) continue;  // this divider cannot reach it
    int n = 0;
    if (grid_output(k, 0) < rate_hz) {
      const double units = rate_hz * static_cast<double>(1u << k) / SYNTH_COMPARISON_HZ;
      const double estimate = std::ceil((units - SYNTH_INT_MIN) * SYNTH_MOD);
      n = static_cast<int>(std::fmin(std::fmax(estimate, 1.0), GRID_POINTS - 1.0));
      while (n > 0 && grid_output(k, n - 1) >= rate_hz) --n;
      while (grid_output(k, n) < rate_hz) ++n;
    }
    SynthSetting s;
    s.k = k;
    s.INT = SYNTH_INT_MIN + n / SYNTH_MOD;
    s.FRAC = n % SYNTH_MOD;
    s.output_hz = grid_output(k, n);
    return s;
  }
  return std::nullopt;
}

double dac_rate_of(const CardModel& model, double synth_output_hz) {
  return model.clock == ClockSource::HalfRateSynthesizer ? synth_output_hz * 2 : synth_output_hz;
}

std::optional<ClockPlan> plan_clock_rate(double rate_hz, const CardModel& model) {
  ClockPlan plan;
  // A fixed-clock model (the Orx4200's two boards) runs at its one rate whatever is asked.
  plan.requested_hz = model.clock == ClockSource::Fixed ? model.fixed_clock_hz : rate_hz;
  if (!(plan.requested_hz >= CLOCK_RATE_MIN_HZ && plan.requested_hz <= CLOCK_RATE_MAX_HZ))
    return std::nullopt;
  // A half-rate synthesizer (the pattern generator's) runs at half the D/A rate.
  const double synth_rate =
      model.clock == ClockSource::HalfRateSynthesizer ? plan.requested_hz / 2 : plan.requested_hz;
  const std::optional<SynthSetting> s = find_synth_setting(synth_rate);
  if (!s) return std::nullopt;  // cannot happen: divider 1 reaches 6.00999 GHz
  plan.setting = *s;
  plan.result_hz = dac_rate_of(model, s->output_hz);
  return plan;
}

PllWords rate_change_words(const SynthSetting& s, std::array<std::uint32_t, 6>& shadow) {
  const auto k = static_cast<std::uint32_t>(s.k) << 20;
  const auto int_field = static_cast<std::uint32_t>(s.INT) << 15;
  const auto frac = static_cast<std::uint32_t>(s.FRAC) << 3;
  const auto mod = static_cast<std::uint32_t>(SYNTH_MOD) << 3;
  PllWords w{};
  w[0] = shadow[4] = with_field(shadow[4], R4_K_KEEP, k, 4);
  w[1] = shadow[0] = with_field(shadow[0], R0_INT_KEEP, int_field, 0);
  w[2] = shadow[0] = with_field(shadow[0], FRAC_MOD_KEEP, frac, 0);
  w[3] = shadow[1] = with_field(shadow[1], FRAC_MOD_KEEP, mod, 1);
  // R0 and R1 go out a second time, as the card's programming sequence has it.
  w[4] = shadow[0] = with_field(shadow[0], FRAC_MOD_KEEP, frac, 0);
  w[5] = shadow[1] = with_field(shadow[1], FRAC_MOD_KEEP, mod, 1);
  return w;
}

std::uint32_t Orx2500_Write_PLL(Card& card, std::uint32_t word) {
  const std::uint32_t reg = word & 7u;
  if (reg >= 6) throw RangeError(range_check_message());
  card.record.PLL_Shadow[reg] = word;

  // The synthesizer latches the shifted word when load enable rises again.
  set_ctrl_bits(card, ctrl::SYNTH_LE);
  clear_ctrl_bits(card, ctrl::SYNTH_CLK);
  clear_ctrl_bits(card, ctrl::SYNTH_LE);
  for (int bit = 31; bit >= 0; --bit) {
    write_ctrl_bits(card, ctrl::SYNTH_DATA, ((word >> bit) & 1u) != 0);
    set_ctrl_bits(card, ctrl::SYNTH_CLK);
    clear_ctrl_bits(card, ctrl::SYNTH_CLK);
  }
  set_ctrl_bits(card, ctrl::SYNTH_LE);
  return FT_OK;
}

void write_pll_start_words(Card& card, bool external_reference) {
  const auto& words = external_reference ? PLL_START_EXTERNAL : PLL_START_INTERNAL;
  for (std::uint32_t w : words) Orx2500_Write_PLL(card, w);
  card.record.clock_hz = dac_rate_of(*card.record.model, PLL_START_OUTPUT_HZ);
}

void set_window_adjust(Card& card, std::int32_t channel, std::int32_t value) {
  if (value < 0 || value > 3 || (channel != 1 && channel != 2)) return;
  const std::uint32_t low = channel == 1 ? ctrl::WIN_ADJ_CH1_LOW : ctrl::WIN_ADJ_CH2_LOW;
  const std::uint32_t high = channel == 1 ? ctrl::WIN_ADJ_CH1_HIGH : ctrl::WIN_ADJ_CH2_HIGH;
  write_ctrl_bits(card, low, (value & 1) != 0);
  write_ctrl_bits(card, high, (value & 2) != 0);
}

void apply_window_adjust(Card& card, std::uint8_t offsets) {
  set_window_adjust(card, 1, offsets >> 4);
  set_window_adjust(card, 2, offsets & 0x0F);
}

void set_return_to_zero(Card& card, bool on) {
  // Two writes, each from the shadow as the one before left it.
  write_ctrl_bits(card, ctrl::RZ_LOW, on);
  write_ctrl_bits(card, ctrl::RZ_HIGH, on);
}

double Orx2500_SetClkRate(Card& card, double rate_hz) {
  CardRecord& r = card.record;
  const std::optional<ClockPlan> plan = plan_clock_rate(rate_hz, *r.model);
  if (!plan) return 0.0;

  if (r.synth_disturbed && card.slot.Handle != 0 && r.powered) {
    // What the chip latched is unknown: every word goes out again, for the
    // reference the card now has, before the rate's own.
    r.Ext10MHz_Selected = (r.ShadowRegs[Ctrl_Reg] & ctrl::EXT_REF) != 0;
    write_pll_start_words(card, r.Ext10MHz_Selected);
    r.synth_disturbed = false;
  }
  std::array<std::uint32_t, 6> shadow = r.PLL_Shadow;
  for (std::uint32_t word : rate_change_words(plan->setting, shadow)) Orx2500_Write_PLL(card, word);
  // A card that is not open or is powered down received none of it.
  if (card.slot.Handle != 0 && r.powered) r.clock_hz = plan->result_hz;

  FT_Device_Info_Node detail{};
  if (Orx2500_GetCardDetails(card, detail) != FT_OK) return plan->result_hz;
  // The calibration belongs to the rate asked for, not the halved synthesizer rate.
  const std::uint8_t offsets = Lookup_Cal_Offsets(
      card, device_text(detail.Description, sizeof detail.Description), plan->requested_hz);
  apply_window_adjust(card, offsets);
  return plan->result_hz;
}

}  // namespace orx
