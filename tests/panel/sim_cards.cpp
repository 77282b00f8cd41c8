#include "tests/panel/sim_cards.h"

#include "simulator/simulated_driver.h"

namespace orx::test {

std::unique_ptr<FtdiDriver> make_simulated_bus(std::vector<std::string> descriptions) {
  return std::make_unique<sim::SimulatedDriver>(std::move(descriptions));
}

SimCardView sim_card(const FtdiDriver& bus, std::size_t index) {
  const sim::SimulatedCard& c = dynamic_cast<const sim::SimulatedDriver&>(bus).card(index);
  SimCardView v;
  v.powered = c.powered();
  v.fpga_resets = c.fpga_resets();
  v.run_starts = c.run_starts();
  v.soft_triggers = c.soft_triggers();
  v.malformed_frames = c.malformed_frames();
  v.dac_rate_hz = c.dac_rate_hz();
  v.synth_output_hz = c.output_hz();
  const sim::CtrlDecoded ctrl = c.ctrl();
  v.run = ctrl.run;
  v.internal_trigger = ctrl.internal_trigger;
  v.ext_ref = ctrl.ext_ref;
  v.debug_mkr2 = ctrl.debug_mkr2;
  v.marker2_position = c.marker2_position();
  v.synth_words = c.synthesizer().words();
  for (const auto& e : c.segment_codes()) v.segment_loops.push_back(e.loops);
  for (const auto& b : c.banks()) v.banks.push_back(b);
  v.channels = c.channel_images();
  return v;
}

}  // namespace orx::test
