// The SCPI message layer on a simulated card: any bytes, cut into pieces at
// places the input chooses, go through the framer and a session as a
// connection feeds them. Nothing crashes, leaks or hits undefined behaviour;
// every refusal is an entry of the error queue with a standard number and a
// one-line text, and the event register says so; every reply ends with one
// newline. Blocks are bounded small so that downloads stay cheap.
// The same input then runs as two connections would send it: its pieces go
// to one of two session runners as the input's second byte chooses, with a
// scheduler turn after each piece, then both end their input (a half-close).
// Both finish, every answer of each ends with a newline, and neither holds
// more answers than the hold and one readback.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_library.h"
#include "fuzz/fuzz_check.h"
#include "scpi/message_framer.h"
#include "scpi/scpi_error.h"
#include "scpi/session.h"
#include "scpi/session_runner.h"
#include "scpi/session_scheduler.h"
#include "simulator/simulated_driver.h"

namespace {

orx::CardLibrary& cards() {
  static orx::sim::SimulatedDriver driver({"Orx2500_E_SN322_M8", "Orx2500_Z_Orx41X1_SN368_M16", "Orx2500_Orxel_SN12_M8"});
  static orx::CardLibrary* library = [] {
    auto* l = new orx::CardLibrary(&driver);
    l->bus().sleep_ms = [](std::uint32_t) {};
    const std::int32_t n = l->GetNumCards();
    for (std::int32_t c = 1; c <= n; ++c) {
      l->Open(c);
      l->Initialize(c);
    }
    return l;
  }();
  return *library;
}

constexpr std::uint64_t BLOCK_LIMIT = 4096;

}  // namespace

void check_errors_drained(orx::scpi::Session& session) {
  using namespace orx::scpi;
  FUZZ_CHECK(session.errors.size() <= ErrorQueue::CAPACITY);
  while (session.errors.size() > 0) {
    const Error e = session.errors.pop();
    FUZZ_CHECK(e.code < 0);
    FUZZ_CHECK(error_text(e.code) != "Error");
    FUZZ_CHECK(format_error(e).find('\n') == std::string::npos);
  }
}

void two_connections(const std::uint8_t* data, std::size_t size) {
  using namespace orx::scpi;
  if (size < 2) return;
  const std::size_t piece = 1 + data[0] % 64;
  const std::uint8_t route = data[1];
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const Clock::time_point now{};
  SharedState shared(cards());
  SessionScheduler scheduler;
  SessionRunner a(shared, 300, now), b(shared, 300, now);
  SessionRunner* both[2] = {&a, &b};
  std::string out[2];
  std::uint64_t most[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    SessionRunner* r = both[k];
    r->on_step = [r, k, &out, &most] {
      most[k] = std::max(most[k], r->output().size());
      out[k] += r->output().take_all();
    };
    scheduler.add(r);
  }
  std::size_t n = 0;
  for (std::size_t i = 0; i < input.size(); i += piece, ++n) {
    SessionRunner& r = *both[(route >> (n % 8)) & 1];
    if (r.wants_input()) r.feed(input.substr(i, piece), now);
    scheduler.turn(now);
  }
  a.end_input();
  b.end_input();
  for (int turns = 0; scheduler.has_work(); ++turns) {
    FUZZ_CHECK(turns < 1000000);
    scheduler.turn(now);
  }
  for (int k = 0; k < 2; ++k) {
    out[k] += both[k]->output().take_all();
    FUZZ_CHECK(both[k]->done());
    if (!out[k].empty()) FUZZ_CHECK(out[k].back() == '\n');
    // One unit's answer beyond the hold at most: a readback of the largest memory.
    FUZZ_CHECK(most[k] <= OUTPUT_HOLD + both[k]->session().block_limit() + 64);
    check_errors_drained(both[k]->session());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orx::scpi;
  if (size == 0) return 0;
  // The first byte sets the piece size the input arrives in.
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  SharedState shared(cards());
  Session session(shared);
  MessageFramer framer(1024, [] { return BLOCK_LIMIT; });
  std::vector<FramedMessage> messages;
  for (std::size_t i = 0; i < input.size(); i += piece) framer.feed(input.substr(i, piece), messages);

  for (const FramedMessage& m : messages) {
    FUZZ_CHECK(m.text.size() <= 1024 + BLOCK_LIMIT);
    const std::size_t before = session.errors.size();
    session.status.read_and_clear_esr();
    const std::string reply = session.run(m);
    if (!reply.empty()) FUZZ_CHECK(reply.back() == '\n');
    const std::size_t after = session.errors.size();
    FUZZ_CHECK(after <= ErrorQueue::CAPACITY);
    const std::uint8_t esr = session.status.read_and_clear_esr();
    // A new entry (or the overflow entry taking the last place) shows in the
    // event register as a command, execution or device error.
    if (after > before) FUZZ_CHECK((esr & 0x38) != 0);
    if (m.error != 0) FUZZ_CHECK(after > before || after == ErrorQueue::CAPACITY);
    // Drain: every entry has a standard number and reads as one line.
    while (session.errors.size() > 0) {
      const Error e = session.errors.pop();
      FUZZ_CHECK(e.code < 0);
      FUZZ_CHECK(error_text(e.code) != "Error");
      const std::string line = format_error(e);
      FUZZ_CHECK(line.find('\n') == std::string::npos);
      FUZZ_CHECK(line.rfind(std::to_string(e.code) + ",\"", 0) == 0);
    }
  }
  two_connections(data, size);
  return 0;
}
