// The instrument commands: card selection, D/A clock, reference, trigger,
// run and stop, marker 2 and power.
#include <algorithm>
#include <string>

#include "card/multi_segment.h"
#include "card/registers.h"
#include "card/single_segment.h"
#include "scpi/scpi_text.h"
#include "scpi/call.h"
#include "scpi/card_access.h"
#include "scpi/commands.h"
#include "scpi/session.h"

namespace orx::scpi {

namespace {

NumberRule clock_rule(const CardModel& model) {
  const double def = model.clock == ClockSource::Fixed ? model.fixed_clock_hz : model.starting_clock_hz;
  return NumberRule{model.rated_min_hz, model.rated_max_hz, def, Unit::Hertz, false};
}

// The rate a card gets back after something re-initialized it.
double clock_to_restore(const CardView& view) {
  if (view.model->clock == ClockSource::Fixed) return view.model->fixed_clock_hz;
  return view.clock_hz > 0 ? view.clock_hz : view.model->starting_clock_hz;
}

void set_clock(Session& s, std::int32_t card, double hz) {
  s.asked_clock_hz[card] = hz;
  const double actual = s.cards.SetClkRate(card, hz);
  if (actual == 0) throw CommandFailure(DATA_OUT_OF_RANGE, "the synthesizer cannot make " + reply_number(hz) + " Hz");
}

// The boards a power change acts on: both of a pair, or the card alone.
std::vector<std::int32_t> power_boards(const CardModel& model, std::int32_t card) {
  if (model.boards > 1) return {1, 2};
  return {card};
}

const NumberRule MARKER_RULE{-3, 7, 0, Unit::None, true};

void marker_two(const Call& c) {
  if (c.suffix(0) != 2) throw CommandFailure(HEADER_SUFFIX_OUT_OF_RANGE, "marker 2 is the only one placed");
}

}  // namespace

void add_instrument_commands(CommandTable& t) {
  // ---- which card ----
  t.add("INSTrument[:SELect]", Access::Reads, [](Call& c) {
    c.expect(1, 1);
    const auto count = static_cast<double>(c.session.cards.known_cards().size());
    if (count == 0) throw CommandFailure(HARDWARE_MISSING, "no card on the bus");
    c.session.settings.card = static_cast<std::int32_t>(c.number(0, NumberRule{1, count, 1, Unit::None, true}));
  });
  t.add("INSTrument[:SELect]?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(c.session.settings.card));
  });
  t.add("INSTrument:COUNt?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(c.session.cards.known_cards().size()));
  });
  t.add("INSTrument:MODel?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::string(selected_model(c.session).name));
  });
  t.add("INSTrument:SERial?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(selected_view(c.session).serial.value_or(0)));
  });
  t.add("INSTrument:DESCription?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(quoted_string(selected_view(c.session).description));
  });
  // channels a download names, most samples of one segment, most samples of a sequence, most
  // segments, lowest and highest rated clock, largest sample code
  t.add("INSTrument:LIMits?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    const CardModel& m = selected_model(c.session);
    c.reply(std::to_string(memory_channels(m.memory)) + "," + std::to_string(single_segment_max_points(m)) + "," +
            std::to_string(multi_segment_max_total(m)) + "," + std::to_string(MAX_SEGMENTS) + "," +
            reply_number(m.rated_min_hz) + "," + reply_number(m.rated_max_hz) + "," + std::to_string(max_code(m)));
  });
  t.add("INSTrument:OPEN?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(card_present(c.session) ? "1" : "0");
  });

  // ---- clock and reference ----
  t.add("[SOURce]:FREQuency:RASTer", Access::Acts, [](Call& c) {
    c.expect(1, 1);
    const double hz = c.number(0, clock_rule(selected_model(c.session)));
    set_clock(c.session, ready_card(c.session), hz);
  });
  t.add("[SOURce]:FREQuency:RASTer?", Access::Reads, [](Call& c) {
    const CardView view = selected_view(c.session);
    c.reply_limit_or(clock_rule(*view.model), reply_number(view.clock_hz));
  });
  // Changing the reference re-initializes the card (it stops, and trigger and
  // marker settings return to their defaults); the clock rate is set again.
  t.add("[SOURce]:ROSCillator:SOURce", Access::Acts, [](Call& c) {
    c.expect(1, 1);
    const bool external = c.choice(0, {"INTernal", "EXTernal"}) == 1;
    const std::int32_t card = ready_card(c.session);
    const double rate = clock_to_restore(c.session.cards.view(card));
    check_status("Orx2500_Ext10MHz", c.session.cards.Ext10MHz(card, external ? 1 : 0));
    set_clock(c.session, card, rate);
  });
  t.add("[SOURce]:ROSCillator:SOURce?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(selected_view(c.session).ext_10mhz ? "EXT" : "INT");
  });

  // ---- trigger, run and stop ----
  t.add("TRIGger:SOURce", Access::Acts, [](Call& c) {
    c.expect(1, 1);
    const bool external = c.choice(0, {"INTernal", "EXTernal"}) == 1;
    check_status("Orx2500_SelExtTrig", c.session.cards.SelExtTrig(ready_card(c.session), external));
  });
  t.add("TRIGger:SOURce?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(selected_view(c.session).external_trigger ? "EXT" : "INT");
  });
  t.add("TRIGger[:IMMediate]", Access::Acts, [](Call& c) {
    c.expect(0, 0);
    check_status("Orx2500_SoftTrigger", c.session.cards.SoftTrigger(ready_card(c.session)));
  });
  t.add("INITiate[:IMMediate]", Access::Acts, [](Call& c) {
    c.expect(0, 0);
    check_status("Orx2500_Run", c.session.cards.Run(ready_card(c.session), false));
  });
  t.add("INITiate:STATe?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(selected_view(c.session).running ? "1" : "0");
  });
  t.add("ABORt", Access::Acts, [](Call& c) {
    c.expect(0, 0);
    check_status("Orx2500_Stop", c.session.cards.Stop(ready_card(c.session)));
  });

  // ---- marker 2 ----
  // Marker 2 is the one the host places; MARKer<n> with another n names none.
  t.add("[SOURce]:MARKer#:POSition", Access::Acts, [](Call& c) {
    c.expect(1, 1);
    marker_two(c);
    const auto position = static_cast<std::int32_t>(c.number(0, MARKER_RULE));
    check_status("Orx2500_Place_MRK2", c.session.cards.Place_MRK2(ready_card(c.session), position));
  });
  t.add("[SOURce]:MARKer#:POSition?", Access::Reads, [](Call& c) {
    marker_two(c);
    const CardView view = selected_view(c.session);
    c.reply_limit_or(MARKER_RULE, std::to_string(static_cast<std::int64_t>(view.shadows.low[MRK2_Pos_Reg]) - 3));
  });
  // Marker 2 shows the card's debug signal instead of its position.
  t.add("[SOURce]:MARKer#:DEBug", Access::Acts, [](Call& c) {
    c.expect(1, 1);
    marker_two(c);
    const bool on = c.boolean(0);
    check_status("Orx2500_Debug", c.session.cards.Debug(ready_card(c.session), on ? 1 : 0));
  });
  t.add("[SOURce]:MARKer#:DEBug?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    marker_two(c);
    c.reply((selected_view(c.session).shadows.low[Ctrl_Reg] & ctrl::DEBUG_MRK2) ? "1" : "0");
  });

  // ---- power ----
  // Power down drives the card's power lines low; power up initializes the
  // card again and sets its clock back, as the window's button does. A pair
  // of boards goes down and up together.
  t.add("POWer[:STATe]", Access::Acts, [](Call& c) {
    c.expect(1, 1);
    const bool on = c.boolean(0);
    Session& s = c.session;
    const std::int32_t card = open_card(s);
    const CardView view = s.cards.view(card);
    for (std::int32_t board : power_boards(*view.model, card)) {
      if (!on) {
        check_status("Orx2500_PWR_DWN", s.cards.PWR_DWN(board));
        continue;
      }
      const double rate = clock_to_restore(s.cards.view(board));
      check_status("Orx2500_Initialize", s.cards.Initialize(board));
      set_clock(s, board, rate);
    }
  });
  t.add("POWer[:STATe]?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(selected_view(c.session).powered ? "1" : "0");
  });
}

}  // namespace orx::scpi
