// A VXI-11 link without the RPC: END and newlines framing messages, answers
// read in pieces with their reasons, the termination character, device clear,
// the status byte's MAV bit, and a trigger queued behind half a message.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scpi/session_scheduler.h"
#include "scpi/vxi11_link.h"
#include "tests/scpi/simulated_cards_fixture.h"

namespace orx::scpi {
namespace {

class Vxi11LinkTest : public test::SimulatedCardsTest {
 protected:
  // The fixture's ASSERTs leave only the function they fail in, so a failed attach has to be
  // noticed here, before shared_ is dereferenced.
  void SetUp() override {
    SimulatedCardsTest::SetUp();
    if (HasFatalFailure()) return;
    link_ = std::make_unique<Vxi11Link>(*shared_, scheduler_, 1, 300, Clock::now());
  }

  // Writing to the link only queues messages; they run, and their answers appear, in the scheduler
  // turns taken here.
  void run() {
    while (scheduler_.has_work()) scheduler_.turn(Clock::now());
  }
  void send(const std::string& data, bool end) {
    ASSERT_TRUE(link_->write(data, end, Clock::now()));
    run();
  }
  Vxi11ReadPiece read(std::size_t count, std::optional<char> term = std::nullopt) {
    return link_->read(count, term, Clock::now());
  }
  // Drains the error queue through the link itself, one query and one read at a time, until a
  // reply starts with "0,"; an empty result means no error was queued. Earlier answers must have
  // been read first, or they would be taken for errors.
  std::string errors() {
    std::string all;
    for (;;) {
      send("SYST:ERR?", true);
      const std::string e = read(1000).data;
      if (e.rfind("0,", 0) == 0) return all;
      all += e;
    }
  }

  // Declared before link_, which is built on it, so destroyed after it.
  SessionScheduler scheduler_;
  std::unique_ptr<Vxi11Link> link_;
};

TEST_F(Vxi11LinkTest, EndOrANewlineEndsAMessageAndNothingElseDoes) {
  send("*IDN", false);
  send("?", false);
  EXPECT_EQ(link_->messages_taken(), 0u);
  EXPECT_FALSE(link_->answer_ready());
  // An empty write with END ends the message held so far.
  send("", true);
  EXPECT_EQ(link_->messages_taken(), 1u);
  EXPECT_EQ(link_->messages_ended(), 1u);
  const Vxi11ReadPiece p = read(1000);
  EXPECT_EQ(p.data.rfind("Velmar,Orx2500,253,", 0), 0u);
  EXPECT_EQ(p.data.back(), '\n');
  EXPECT_EQ(p.reason, VXI11_REASON_END);
  send("*IDN?\n", false);
  EXPECT_TRUE(link_->answer_ready());
}

TEST_F(Vxi11LinkTest, AnAnswerReadInPiecesHasEndOnlyOnItsLastAndNeverRunsIntoTheNext) {
  send("INST:COUN?;:INST?\nINST:MOD?", true);
  struct Expect {
    std::size_t count;
    std::string data;
    std::int32_t reason;
  };
  // The first message answers "1;1\n" and the second "Orx2500\n". Reading 2 bytes stops on the
  // count; asking for 100 gets just the 2 that are left, although the next answer is ready; asking
  // for 8 takes exactly the whole last answer, so both reasons are set.
  const Expect table[] = {
      {2, "1;", VXI11_REASON_REQCNT},
      {100, "1\n", VXI11_REASON_END},
      {8, "Orx2500\n", VXI11_REASON_REQCNT | VXI11_REASON_END},
  };
  for (const Expect& e : table) {
    const Vxi11ReadPiece p = read(e.count);
    EXPECT_EQ(p.data, e.data);
    EXPECT_EQ(p.reason, e.reason) << e.data;
  }
  EXPECT_FALSE(link_->answer_ready());
}

TEST_F(Vxi11LinkTest, TheTerminationCharacterEndsAReadAndLeavesTheRest) {
  send("*IDN?", true);
  const Vxi11ReadPiece maker = read(1000, ',');
  EXPECT_EQ(maker.data, "Velmar,");
  EXPECT_EQ(maker.reason, VXI11_REASON_CHR);
  // No '#' occurs in the rest, so the read runs to the answer's end and reports END, not CHR.
  const Vxi11ReadPiece rest = read(1000, '#');
  EXPECT_EQ(rest.data.rfind("Orx2500,253,", 0), 0u);
  EXPECT_EQ(rest.reason, VXI11_REASON_END);
}

TEST_F(Vxi11LinkTest, StatusByteShowsAnAnswerWaitingAndTheErrorQueue) {
  EXPECT_EQ(link_->status_byte() & (STB_MESSAGE_AVAILABLE | 0x04), 0);
  send("*IDN?", true);
  EXPECT_TRUE(link_->status_byte() & STB_MESSAGE_AVAILABLE);
  read(1000);
  EXPECT_FALSE(link_->status_byte() & STB_MESSAGE_AVAILABLE);
  send("NO:SUCH", true);
  EXPECT_TRUE(link_->status_byte() & 0x04);
}

TEST_F(Vxi11LinkTest, DeviceClearDropsTheUnreadAnswerAndAHalfMessage) {
  send("*IDN?", true);
  send("FREQ:RAST 1.1e9;:NO:SUCH", false);  // half a message, held
  link_->clear(Clock::now());
  EXPECT_FALSE(link_->answer_ready());
  // The rate still reads 2 GHz and no error is queued, so neither command of the dropped text ran.
  send("FREQ:RAST?", true);
  EXPECT_EQ(read(1000).data, "2000000000\n");
  EXPECT_EQ(errors(), "");
}

TEST_F(Vxi11LinkTest, EndInsideABlockRefusesTheMessage) {
  // The header #3100 announces 100 bytes in three digits, but END comes after 3 of them.
  send("TRAC1:DATA #3100abc", true);
  EXPECT_EQ(errors().rfind("-161,", 0), 0u);
  send("TRAC1:CONT?", true);
  EXPECT_EQ(read(1000).data, "NONE\n");
}

TEST_F(Vxi11LinkTest, ATriggerIsAMessageOfItsOwnBehindWhatWasSent) {
  send("INIT", true);
  const std::uint64_t before = driver_->card(0).soft_triggers();
  send("FREQ:RAST?", false);  // half a message: the trigger does not join it
  link_->queue("*TRG");
  run();
  EXPECT_EQ(link_->messages_ended(), link_->messages_taken());
  EXPECT_EQ(driver_->card(0).soft_triggers(), before + 1);
  EXPECT_FALSE(link_->answer_ready());
  send("", true);  // the held message ends, whole
  EXPECT_EQ(read(1000).data, "2000000000\n");
  EXPECT_EQ(errors(), "");
}

TEST_F(Vxi11LinkTest, AWriteThatTimedOutNeverRuns) {
  // Written directly, as send() would run the message before drop_input() could discard it.
  link_->write("FREQ:RAST 1.1e9\n", false, Clock::now());  // taken, not yet run
  link_->drop_input();
  run();
  send("FREQ:RAST?", true);
  EXPECT_EQ(read(1000).data, "2000000000\n");
}

}  // namespace
}  // namespace orx::scpi
