// Sessions as transports drive them: the runner's bounds (queued messages,
// answers held, deadlines), half-close, and the scheduler's turns between
// clients, on simulated cards.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scpi/session_runner.h"
#include "scpi/session_scheduler.h"
#include "tests/scpi/simulated_cards_fixture.h"

namespace orx::scpi {
namespace {

using namespace std::chrono_literals;

class RunnerTest : public test::SimulatedCardsTest {
 protected:
  SessionRunner& runner(int idle_s = 10) {
    runners_.push_back(std::make_unique<SessionRunner>(*shared_, idle_s, t0_));
    scheduler_.add(runners_.back().get());
    return *runners_.back();
  }
  // Turns until no runner has work (bounded).
  void run_all(Clock::time_point now) {
    for (int n = 0; n < 100000 && scheduler_.has_work(); ++n) scheduler_.turn(now);
  }
  void run_all() { run_all(t0_); }

  const Clock::time_point t0_ = Clock::time_point{} + 1000s;
  SessionScheduler scheduler_;
  std::vector<std::unique_ptr<SessionRunner>> runners_;
};

std::string many(const std::string& unit, int n, const char* separator = ";") {
  std::string m;
  for (int k = 0; k < n; ++k) m += (k ? separator : "") + unit;
  return m;
}

// While one client's message of 100 card operations runs, another's *IDN?
// and its card operations take their turns command by command.
TEST_F(RunnerTest, ClientsInterleaveCommandByCommand) {
  SessionRunner& slow = runner();
  SessionRunner& quick = runner();
  std::vector<char> log;
  slow.on_step = [&] { log.push_back('s'); };
  quick.on_step = [&] { log.push_back('q'); };
  slow.feed(many("ROSC:SOUR INT", 100) + "\n", t0_);
  scheduler_.turn(t0_);
  quick.feed("*IDN?\n", t0_);
  scheduler_.turn(t0_);
  // The query touches no card: it answered in the first turn after it came.
  EXPECT_EQ(quick.output().take_all(), "Velmar,Orx2500,253," ORX_TEST_VERSION "\n");
  EXPECT_EQ(std::string(log.begin(), log.end()), "sqs");
  // Two clients of card operations alternate.
  log.clear();
  quick.feed(many("TRIG:SOUR INT", 5) + "\n", t0_);
  for (int k = 0; k < 10; ++k) scheduler_.turn(t0_);
  EXPECT_EQ(std::string(log.begin(), log.end()), "qsqsqsqsqs");
  run_all();
  EXPECT_EQ(slow.session().errors.size(), 0u);
}

// One message of 100 readbacks: never more than one readback waits beyond the
// hold, and each is a reference to the card's record, not a copy.
TEST_F(RunnerTest, ManyReadbacksHoldOneAtATime) {
  SessionRunner& r = runner();
  std::vector<Sample> samples(1 << 20);
  for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<Sample>(k % 4096);
  ASSERT_EQ(library_->CreateSingleSegment(1, 1, static_cast<std::uint32_t>(samples.size()), 0, 0, 0, samples.data(), 0),
            0u);
  const std::uint64_t one = 2 * samples.size() + 9;  // "#72097152" and the bytes
  r.feed(many("TRAC1:DATA?", 100) + "\n", t0_);
  std::uint64_t most = 0, total = 0;
  std::vector<char> buffer(1 << 16);
  std::string first;
  for (int n = 0; n < 1000000 && (scheduler_.has_work() || !r.output().empty()); ++n) {
    scheduler_.turn(t0_);
    most = std::max(most, r.output().size());
    const std::size_t got = r.output().take(buffer.data(), buffer.size());
    if (first.size() < one) first.append(buffer.data(), std::min<std::size_t>(got, one - first.size()));
    total += got;
  }
  EXPECT_EQ(total, 100 * one + 99 + 1);  // the answers, 99 ';' and the newline
  EXPECT_LE(most, OUTPUT_HOLD + one + 1);
  ASSERT_EQ(first.size(), one);
  EXPECT_EQ(first.substr(0, 9), "#72097152");
  EXPECT_EQ(std::memcmp(first.data() + 9, samples.data(), 2 * samples.size()), 0);
}

// A client that ends its input gets every answer, then the runner is done.
TEST_F(RunnerTest, HalfCloseStillAnswersEverything) {
  SessionRunner& r = runner();
  r.feed("*IDN?\nFREQ:RAST 1.1e9\nFREQ:RAST?;*OPC?\n*OPC", t0_);  // the last one unfinished
  r.end_input();
  EXPECT_FALSE(r.done());
  EXPECT_FALSE(r.wants_input());
  run_all();
  EXPECT_FALSE(r.done());  // answers not taken yet
  EXPECT_EQ(r.output().take_all(), "Velmar,Orx2500,253," ORX_TEST_VERSION "\n1100000000;1\n");
  EXPECT_TRUE(r.done());
}

TEST_F(RunnerTest, QueuedMessagesAreBounded) {
  SessionRunner& r = runner();
  std::string input = many("*OPC?", 3 * static_cast<int>(QUEUED_MESSAGES_MAX), "\n") + "\n";
  std::size_t fed = 0;
  while (r.wants_input() && fed < input.size()) {
    r.feed(std::string_view(input).substr(fed, 6), t0_);
    fed += 6;
  }
  EXPECT_LT(fed, input.size());
  run_all();
  r.output().take_all();
  EXPECT_TRUE(r.wants_input());
}

// Deadlines: silence for the idle limit closes; keep-alive newlines are not
// activity; a block may trickle in at its own rate past the idle limit.
TEST_F(RunnerTest, DeadlinesFollowTheIdleLimitAndTheBlockRate) {
  SessionRunner& r = runner(10);
  EXPECT_EQ(r.deadline(), t0_ + 10s);
  r.feed("\n", t0_ + 5s);
  r.feed("  \r\n", t0_ + 9s);
  EXPECT_EQ(r.deadline(), t0_ + 10s);  // keep-alives do not hold the slot
  r.feed("*IDN?\n", t0_ + 9s);
  run_all(t0_ + 9s);
  r.output().take_all();
  EXPECT_EQ(r.deadline(), t0_ + 19s);
  // A block of 2048 bytes: any byte restarts the idle timer, and the message
  // as a whole has the idle limit, the grace and 2 s at the minimum rate.
  const Clock::time_point begun = t0_ + 20s;
  r.feed("TRAC1:DATA #42048", begun);
  for (int k = 1; k <= 60; ++k) {
    r.feed("\x01", begun + k * 1s);
    EXPECT_EQ(r.deadline(), begun + k * 1s + 10s);
  }
  r.feed(std::string(2048 - 60 - 1, '\x01'), begun + 65s);
  EXPECT_EQ(r.deadline(), begun + 10s + std::chrono::seconds(BLOCK_GRACE_S) + 2s);
  r.feed("\x01\n", begun + 66s);
  run_all();
  EXPECT_EQ(r.session().errors.size(), 0u);
  EXPECT_EQ(library_->view(1).channel_images[0].total_samples(), 1024u);
}

TEST_F(RunnerTest, AClientGoneStillRunsWhatItSentWithoutAnswers) {
  SessionRunner& r = runner();
  r.feed("TRIG:SOUR EXT;:INIT\n*IDN?\nABOR\nTRAC1:DATA #216", t0_);
  r.end_input();
  r.discard_output();
  run_all();
  EXPECT_TRUE(r.done());
  EXPECT_TRUE(r.output().empty());
  EXPECT_EQ(driver_->card(0).run_starts(), 1u);
  EXPECT_FALSE(library_->view(1).running);
}

}  // namespace
}  // namespace orx::scpi
