#include "card/clock_synth.h"

#include <cmath>

#include "card/calibration.h"
#include "card/card_open.h"
#include "card/card_state.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/usb_link.h"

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

std::optional<ClockPlan> plan_clock_rate(double rate_hz, bool board_orx41x, bool board_orxel) {
  ClockPlan plan;
  // The Orx4200's two boards run at one fixed clock whatever is asked.
  plan.requested_hz = board_orx41x ? ORX4200_CLOCK_HZ : rate_hz;
  if (!(plan.requested_hz >= CLOCK_RATE_MIN_HZ && plan.requested_hz <= CLOCK_RATE_MAX_HZ))
    return std::nullopt;
  // The pattern generator's synthesizer runs at half its D/A rate.
  const double synth_rate = board_orxel ? plan.requested_hz / 2 : plan.requested_hz;
  const std::optional<SynthSetting> s = find_synth_setting(synth_rate);
  if (!s) return std::nullopt;  // cannot happen: divider 1 reaches 6.00999 GHz
  plan.setting = *s;
  plan.result_hz = board_orxel ? s->output_hz * 2 : s->output_hz;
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

void apply_window_adjust(std::int32_t card, std::uint8_t offsets) {
  const auto channel = [card](unsigned nibble, std::uint32_t low_bit, std::uint32_t high_bit) {
    if (nibble > 3) return;  // not a 2-bit value: leave the channel as it is
    if (nibble & 1u) set_ctrl_bits(card, low_bit);
    else clear_ctrl_bits(card, low_bit);
    if (nibble & 2u) set_ctrl_bits(card, high_bit);
    else clear_ctrl_bits(card, high_bit);
  };
  channel(offsets >> 4, 0x1000, 0x2000);
  channel(offsets & 0x0Fu, 0x4000, 0x8000);
}

double Orx2500_SetClkRate(std::int32_t card, double rate_hz) {
  CardState& s = card_state();
  const std::optional<ClockPlan> plan = plan_clock_rate(rate_hz, s.Board_Orx41X, s.Board_Orxel);
  if (!plan) return 0.0;
  card_slot(card);  // an impossible card number raises before the shadows change

  std::array<std::uint32_t, 6> shadow = s.PLL_Shadow;
  for (std::uint32_t word : rate_change_words(plan->setting, shadow)) Orx2500_Write_PLL(card, word);

  FT_Device_Info_Node detail{};
  if (Orx2500_GetCardDetails(card, detail) != FT_OK) return plan->result_hz;
  // The calibration belongs to the rate asked for, not the halved synthesizer rate.
  const std::uint8_t offsets = Lookup_Cal_Offsets(
      device_text(detail.Description, sizeof detail.Description), plan->requested_hz);
  apply_window_adjust(card, offsets);
  return plan->result_hz;
}

std::uint32_t Orx2500_Ext10MHz(std::int32_t card, std::int32_t flag) {
  if (card < 1) return 0;
  card_slot(card);
  card_state().Ext10MHz_Selected = flag != 0;
  Orx2500_Initialize(card);
  if (flag != 0) set_ctrl_bits(card, ctrl::EXT_REF);
  else clear_ctrl_bits(card, ctrl::EXT_REF);
  return 0;
}

}  // namespace orx
