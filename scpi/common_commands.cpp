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
// *IDN?'s model field when the selected card is not there.
constexpr const char* NO_CARD_MODEL = "no card";

// Register values are rounded, as IEEE 488.2 takes any number for them.
const NumberRule REGISTER_MASK{0, 255, 0, Unit::None, false, true};
const NumberRule STATUS_MASK{0, 32767, 0, Unit::None, false, true};

std::uint8_t register_value(Call& c) {
  c.expect(1, 1);
  return static_cast<std::uint8_t>(c.number(0, REGISTER_MASK));
}

// The STATus commands of one register group (OPERation or QUEStionable).
void add_status_group(CommandTable& t, const std::string& node, StatusGroup StatusRegisters::*group) {
  auto set = [group](std::uint16_t StatusGroup::*field) {
    return [group, field](Call& c) {
      c.expect(1, 1);
      (c.session.status.*group).*field = static_cast<std::uint16_t>(c.number(0, STATUS_MASK));
    };
  };
  auto get = [group](std::uint16_t StatusGroup::*field) {
    return [group, field](Call& c) {
      c.expect(0, 0);
      c.session.update_status();
      c.reply(std::to_string((c.session.status.*group).*field));
    };
  };
  t.add("STATus:" + node + "[:EVENt]?", Access::Reads, [group](Call& c) {
    c.expect(0, 0);
    c.session.update_status();
    c.reply(std::to_string((c.session.status.*group).read_and_clear_event()));
  });
  t.add("STATus:" + node + ":CONDition?", Access::Reads, get(&StatusGroup::condition));
  t.add("STATus:" + node + ":ENABle", Access::Reads, set(&StatusGroup::enable));
  t.add("STATus:" + node + ":ENABle?", Access::Reads, get(&StatusGroup::enable));
  t.add("STATus:" + node + ":PTRansition", Access::Reads, set(&StatusGroup::ptr));
  t.add("STATus:" + node + ":PTRansition?", Access::Reads, get(&StatusGroup::ptr));
  t.add("STATus:" + node + ":NTRansition", Access::Reads, set(&StatusGroup::ntr));
  t.add("STATus:" + node + ":NTRansition?", Access::Reads, get(&StatusGroup::ntr));
}

// *RST: the session's own settings back to their defaults, and the selected
// card stopped when it can be; the card selection stays.
void reset(Call& c) {
  c.expect(0, 0);
  Session& s = c.session;
  const std::int32_t card = s.settings.card;
  s.settings = SessionSettings{};
  s.settings.card = card;
  if (card_present(s) && s.cards.view(card).powered) check_status("Orx2500_Stop", s.cards.Stop(card));
}

}  // namespace

void add_common_commands(CommandTable& t) {
  t.add("*IDN?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    // With no card there, no model is named: a script checking for the generator is not fooled.
    if (!card_present(c.session)) {
      c.reply(std::string(MAKER) + "," + NO_CARD_MODEL + ",0," + PROGRAM_VERSION);
      return;
    }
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
  // Bit 6 of the enable is ignored (IEEE 488.2 11.3.2.3): the request summarises the others.
  t.add("*SRE", Access::Reads, [](Call& c) {
    c.session.status.sre = static_cast<std::uint8_t>(register_value(c) & ~STB_SERVICE_REQUEST);
  });
  t.add("*SRE?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.reply(std::to_string(c.session.status.sre));
  });
  t.add("*STB?", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.session.update_status();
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
    std::uint32_t rx = 0, tx = 0, event = 0;
    const bool ok = card_present(c.session) &&
                    c.session.cards.FIFO_Status(c.session.settings.card, rx, tx, event) == 0;
    c.reply(ok ? "0" : "1");
  });
  t.add("*TRG", Access::Acts, [](Call& c) {
    c.expect(0, 0);
    const std::int32_t card = ready_card(c.session);
    check_status("Orx2500_SoftTrigger", c.session.cards.SoftTrigger(card));
  });

  // ---- STATus (SCPI-1999) ----
  add_status_group(t, "OPERation", &StatusRegisters::operation);
  add_status_group(t, "QUEStionable", &StatusRegisters::questionable);
  t.add("STATus:PRESet", Access::Reads, [](Call& c) {
    c.expect(0, 0);
    c.session.status.operation.preset();
    c.session.status.questionable.preset();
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
