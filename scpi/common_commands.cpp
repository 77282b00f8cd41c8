// The IEEE 488.2 common commands and the SYSTem subsystem.
#include <string>

#include "common/program_version.h"
#include "scpi/call.h"
#include "scpi/card_access.h"
#include "scpi/commands.h"
#include "scpi/session.h"

namespace orx::scpi {

namespace {

constexpr const char* MAKER = "Velmar";
// The SCPI version the command set follows.
constexpr const char* SCPI_VERSION = "1999.0";

const NumberRule REGISTER_MASK{0, 255, 0, Unit::None, true};

std::uint8_t register_value(Call& c) {
  c.expect(1, 1);
  return static_cast<std::uint8_t>(c.number(0, REGISTER_MASK));
}

// *RST: the session's own settings back to their defaults, and the selected
// card stopped when it can be; the card selection stays.
void reset(Call& c) {
  c.expect(0, 0);
  Session& s = c.session;
  const std::int32_t card = s.settings.card;
  s.settings = SessionSettings{};
  s.settings.card = card;
  const CardView view = selected_view(s);
  if (view.open && view.powered) check_status("Orx2500_Stop", s.cards.Stop(card));
}

}  // namespace

void add_common_commands(CommandTable& t) {
  t.add("*IDN?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    const CardView view = selected_view(c.session);
    c.reply(std::string(MAKER) + "," + std::string(view.model->name) + "," +
            std::to_string(view.serial.value_or(0)) + "," + PROGRAM_VERSION);
  });
  t.add("*RST", Access::Acts, reset);
  t.add("*CLS", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.session.errors.clear();
    c.session.status.clear_events();
  });
  t.add("*ESE", Access::Reads, [](Call& c) { c.session.status.ese = register_value(c); });
  t.add("*ESE?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(c.session.status.ese));
  });
  t.add("*ESR?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(c.session.status.read_and_clear_esr()));
  });
  t.add("*SRE", Access::Reads, [](Call& c) { c.session.status.sre = register_value(c); });
  t.add("*SRE?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(c.session.status.sre));
  });
  t.add("*STB?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(c.session.status.status_byte(c.session.errors.size() > 0)));
  });
  // Each command has finished before the next one starts: *OPC, *OPC? and
  // *WAI have nothing to wait for.
  t.add("*OPC", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.session.status.operation_complete();
  });
  t.add("*OPC?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply("1");
  });
  t.add("*WAI", Access::Reads, [](Call& c) { c.expect(0, 0); });
  // The self-test asks the selected card's USB chip for its queue status:
  // 0 when the card is open and answers, 1 otherwise.
  t.add("*TST?", Access::Acts, [](Call& c) {
    c.expect(0, 0);
    const CardView view = selected_view(c.session);
    std::uint32_t rx = 0, tx = 0, event = 0;
    const bool ok = view.open && c.session.cards.FIFO_Status(view.card, rx, tx, event) == 0;
    c.reply(ok ? "0" : "1");
  });
  t.add("*TRG", Access::Acts, [](Call& c) {
    c.expect(0, 0);
    const std::int32_t card = ready_card(c.session);
    check_status("Orx2500_SoftTrigger", c.session.cards.SoftTrigger(card));
  });

  t.add("SYSTem:ERRor[:NEXT]?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(format_error(c.session.errors.pop()));
  });
  t.add("SYSTem:ERRor:COUNt?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(c.session.errors.size()));
  });
  t.add("SYSTem:VERSion?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(SCPI_VERSION);
  });
  // One connection may have the cards to itself: the others' commands that
  // act on a card are refused (-203) until it releases them or goes away.
  t.add("SYSTem:LOCK:REQuest?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    Session& s = c.session;
    if (!s.locked_out()) s.shared.lock_owner = s.id();
    c.reply(s.holds_lock() ? "1" : "0");
  });
  t.add("SYSTem:LOCK:RELease", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    Session& s = c.session;
    if (s.locked_out()) throw CommandFailure(SETTINGS_CONFLICT, "the lock is another connection's");
    s.shared.lock_owner = 0;
  });
  t.add("SYSTem:LOCK:OWNer?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    Session& s = c.session;
    c.reply(s.holds_lock() ? "SELF" : s.locked_out() ? "OTHER" : "NONE");
  });
}

}  // namespace orx::scpi
