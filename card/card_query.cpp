#include "card/card_query.h"

#include "card/calibration.h"
#include "card/card_open.h"
#include "card/registers.h"
#include "common/orx_error.h"

namespace orx {

std::optional<std::uint32_t> serial_of_description(const std::string& description) {
  if (description.empty()) return std::nullopt;
  try {
    const std::int32_t n = SerialNumber_From_Description(description);
    if (n >= 0) return static_cast<std::uint32_t>(n);
  } catch (const ConvertError&) {
    // No serial number in this description.
  }
  return std::nullopt;
}

CardView card_view(const Card& card) {
  const CardRecord& r = card.record;
  CardView v;
  v.card = card.number();
  v.model = r.model;
  v.description = r.description;
  v.serial = serial_of_description(r.description);
  v.open = card.slot.Handle != 0;
  v.clock_hz = r.clock_hz;
  const std::uint32_t ctrl_reg = r.ShadowRegs[Ctrl_Reg];
  v.powered = r.powered;
  v.channel_images = r.channel_images;
  // After an FPGA reset the card runs with Ctrl_Reg 0 whatever the shadow says.
  const std::uint32_t effective = r.registers_reset ? 0 : ctrl_reg;
  v.running = r.powered && (effective & ctrl::RUN) != 0;
  v.external_trigger = (effective & ctrl::INT_TRIG) == 0;
  v.clock_unknown = r.synth_disturbed;
  v.ext_10mhz = r.Ext10MHz_Selected;
  v.calibration = r.Calibration.Calibration_Missing ? CalibrationKind::Missing
                                                    : calibration_kind_of(r.description);
  v.shadows = r.ShadowRegs;
  v.pll_shadow = r.PLL_Shadow;
  v.last_calibration = r.Calibration;
  return v;
}

}  // namespace orx
