// Sessions on a card library over simulated cards: replies, the error queue,
// the status registers, downloads checked in the simulator's memory, and the
// lock between two sessions.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "card/card_library.h"
#include "card/card_model.h"
#include "common/sample_buffers.h"
#include "scpi/message_framer.h"
#include "scpi/session.h"
#include "scpi/status_registers.h"
#include "tests/scpi/simulated_cards_fixture.h"

namespace orx::scpi {
namespace {

class SessionTest : public test::SimulatedCardsTest {
 protected:
  void SetUp() override { attach({"Orx2500_E_SN253_M8"}); }

  void attach(std::vector<std::string> descriptions) {
    // A session lets go of its lock in the shared state: it goes first.
    session_.reset();
    SimulatedCardsTest::attach(std::move(descriptions));
    if (HasFatalFailure()) return;
    session_ = std::make_unique<Session>(*shared_);
  }

  // The reply to `text` (framed as it would arrive, newline added).
  std::string send(Session& s, const std::string& text) {
    // A new framer for each call means an unfinished message is dropped with it. The block limit
    // is asked of the session that will run the message.
    MessageFramer framer(MESSAGE_TEXT_MAX, [&s] { return s.block_limit(); });
    std::vector<FramedMessage> out;
    framer.feed(text + "\n", out);
    std::string reply;
    for (const auto& m : out) reply += s.run(m);
    return reply;
  }
  std::string send(const std::string& text) { return send(*session_, text); }

  // Every queued error, oldest first, as SYSTem:ERRor? answers them.
  std::vector<std::string> drain_errors(Session& s) {
    std::vector<std::string> errors;
    for (;;) {
      std::string e = send(s, "SYST:ERR?");
      // This reply is the only way out of the loop; each other reply has taken one error off the
      // queue.
      if (e == "0,\"No error\"\n") return errors;
      // Keeps the number before the comma and leaves out the text.
      errors.push_back(e.substr(0, e.find(',')));
    }
  }

  static std::string block(const std::vector<std::uint16_t>& samples) {
    std::string bytes;
    for (std::uint16_t s : samples) {
      // Each sample goes out low byte first. 4096 samples make 8192 bytes, so the header is
      // #48192.
      bytes += static_cast<char>(s & 0xFF);
      bytes += static_cast<char>(s >> 8);
    }
    const std::string len = std::to_string(bytes.size());
    return "#" + std::to_string(len.size()) + len + bytes;
  }

  // Each case from a clean error queue: its reply and the errors it queued.
  template <typename Cases>
  void check_cases(const Cases& cases) {
    for (const auto& c : cases) {
      send("*CLS");
      EXPECT_EQ(send(c.message), c.reply) << c.message;
      EXPECT_EQ(drain_errors(*session_), c.errors) << c.message;
    }
  }

  std::unique_ptr<Session> session_;
};

struct ReplyCase {
  std::string message;
  std::string reply;
  std::vector<std::string> errors;  // numbers queued, oldest first
};

TEST_F(SessionTest, RepliesAndErrorsTable) {
  const std::vector<ReplyCase> cases = {
      {"*IDN?", "Velmar,Orx2500,253," ORX_TEST_VERSION "\n", {}},
      {"*idn?;*OPC?", "Velmar,Orx2500,253," ORX_TEST_VERSION ";1\n", {}},
      {"SYSTem:ERRor:NEXT?", "0,\"No error\"\n", {}},
      {"SYST:ERR:COUN?", "0\n", {}},
      {"SYST:VERS?", "1999.0\n", {}},
      {"*ESE 36;*ESE?;*SRE 4;*SRE?", "36;4\n", {}},
      {"*ESE 256", "", {"-222"}},
      {"*ESE 1.5;*ESE?", "2\n", {}},
      {"*ESE", "", {"-109"}},
      {"*IDN? 1", "", {"-108"}},
      {"BOGUS", "", {"-113"}},
      {"FREQ:RAST 1e9 xyz", "", {"-131"}},
      {"FREQ:RAST 1e9 2", "", {"-103"}},
      {"MARK1:POS 1", "", {"-114"}},
      {"*IDN?;BOGUS;*OPC?", "Velmar,Orx2500,253," ORX_TEST_VERSION "\n", {"-113"}},
      {"SOUR:FREQ:RAST 1e20", "", {"-222"}},
      {"FREQ:RAST 1 parsec", "", {"-131"}},
      {"FREQ:RAST \"fast\"", "", {"-104"}},
      {"ROSC:SOUR SIDEWAYS", "", {"-224"}},
      {"INST 2", "", {"-222"}},
      {"INST:COUN?;INST?;INST:MOD?;INST:SER?", "1;1;Orx2500;253\n", {}},
      {"INST:DESC?", "\"Orx2500_E_SN253_M8\"\n", {}},
      {"TRAC3:DATA #14abcd", "", {"-114"}},
      {"TRAC1:DATA #13abc", "", {"-161"}},
      {"TRAC1:DATA 5", "", {"-104"}},
      {"TRAC:LOOP:COUN 65536", "", {"-222"}},
      {"TRAC:PAD:BEG MAX;BEG?;:TRAC:PAD:END MIN;END?", "4095;0\n", {}},
      {"SEQ:SEGM2:LOOP 3", "", {"-114"}},
      {"SEQ:DOWN 1", "", {"-221"}},
      {"SYST:LOCK:REL;SYST:LOCK:OWN?", "NONE\n", {}},
  };
  check_cases(cases);
}

TEST_F(SessionTest, MessageTextAtTheLimitRunsAndOneByteMoreIsRefused) {
  // 65,536 bytes of text, as docs/scpi.md says: a query padded with spaces.
  const auto padded = [](std::size_t bytes) { return "*OPC?" + std::string(bytes - 5, ' '); };
  EXPECT_EQ(send(padded(MESSAGE_TEXT_MAX)), "1\n");
  EXPECT_TRUE(drain_errors(*session_).empty());
  EXPECT_EQ(send(padded(MESSAGE_TEXT_MAX + 1)), "");
  EXPECT_EQ(drain_errors(*session_), std::vector<std::string>{"-363"});
  EXPECT_EQ(MESSAGE_TEXT_MAX, 65536u);
}

TEST_F(SessionTest, ClockIsSetAndReadBackFromTheCard) {
  EXPECT_EQ(send("SOUR:FREQ:RAST 1.2 GHz;RAST?"), "1200000000\n");
  EXPECT_DOUBLE_EQ(sim().dac_rate_hz(), 1.2e9);
  // A query with MAX answers the limit and sets nothing, whereas MIN without the question mark
  // sets the clock.
  EXPECT_EQ(send("FREQ:RAST? MAX"), "2500000000\n");
  EXPECT_EQ(send("FREQ:RAST MIN;:FREQ:RAST?"), "25000000\n");
}

TEST_F(SessionTest, BlockDownloadReachesTheCardMemory) {
  std::vector<std::uint16_t> samples(4096);
  // 7 is odd, so the 4096 values are all different and within 12 bits; the search below can match
  // at one place only.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>((i * 7) % 4096);
  // The two pads differ, so swapping them would be noticed.
  send("TRAC:PAD:BEG 100;END 200;:TRAC:LOOP:COUN 0");
  EXPECT_EQ(send("TRAC1:DATA " + block(samples) + ";*OPC?"), "1\n");
  EXPECT_TRUE(drain_errors(*session_).empty());
  const auto images = sim().channel_images();
  ASSERT_GE(images.size(), 1u);
  // The channel's image holds the samples between the pads.
  const auto& image = images[0];
  const auto at = std::search(image.begin(), image.end(), samples.begin(), samples.end());
  ASSERT_NE(at, image.end());
  EXPECT_EQ(*(at - 1), 100);
  EXPECT_EQ(*(at + static_cast<std::ptrdiff_t>(samples.size())), 200);
  // The card's record answers what the channel holds.
  EXPECT_EQ(send("TRAC1:CONT?;POIN?;SEGM?;SOUR?;:TRAC2:CONT?"), "SING;4096;1;\"SCPI\";NONE\n");
  EXPECT_EQ(send("TRAC1:DATA?"), block(samples) + "\n");
}

TEST_F(SessionTest, RefusedBlocksChangeNothing) {
  // Taken before the refused blocks and compared after all of them.
  const auto before = sim().channel_images();
  const std::vector<std::string> bad = {
      "TRAC1:DATA " + block(std::vector<std::uint16_t>(64, 4096)),  // a code above 12 bits
      "TRAC1:DATA " + block(std::vector<std::uint16_t>(1, 0)),      // less than one address unit
  };
  for (const auto& m : bad) {
    send(m);
    EXPECT_EQ(drain_errors(*session_), std::vector<std::string>{"-222"}) << m.substr(0, 12);
  }
  // A block larger than the card's memory is refused when its header arrives.
  send("TRAC1:DATA #9999999999");
  // Only a newline followed that header, so the 999999999 announced bytes never arrived.
  EXPECT_EQ(sim().channel_images(), before);
}

TEST_F(SessionTest, SequenceIsBuiltAndDownloadedAsOne) {
  std::vector<std::uint16_t> a(256, 1000), b(512, 3000);
  // After SEQ:SEGM1:DATA the path lies inside the segment, so the next segment is addressed with a
  // leading colon. :SEQ:COUN? sets the path to SEQ, from which SEGM2:LOOP? is found, and WAIT? and
  // POIN? follow beside it.
  EXPECT_EQ(send("SEQ:SEGM1:DATA " + block(a) + ";:SEQ:SEGM2:DATA " + block(b) +
                 ";:SEQ:SEGM2:LOOP 5;WAIT ON;:SEQ:COUN?;SEGM2:LOOP?;WAIT?;POIN?"),
            "2;5;1;512\n");
  EXPECT_EQ(send("SEQ:REP OFF;DOWN 1"), "");
  EXPECT_TRUE(drain_errors(*session_).empty());
  const auto& codes = sim().segment_codes();
  // Indexes 2 and 3 are read below, so four codes are the least that will do.
  ASSERT_GE(codes.size(), 4u);
  // The wait for segment 2's trigger and its loops travel in segment 1's code.
  EXPECT_TRUE(codes[2].wait_trig);
  EXPECT_EQ(codes[2].next_loops, 5u);
  // Code ends count address units, so the 512 samples of segment 2 are divided by the unit's size.
  EXPECT_EQ(codes[3].end - codes[2].end, 512u / default_card_model().memory.address_unit);
  // The channel's record covers the whole sequence: 256 + 512 = 768 points in 2 segments.
  EXPECT_EQ(send("TRAC1:CONT?;POIN?;SEGM?"), "SEQ;768;2\n");
}

TEST_F(SessionTest, DownloadsHandTheirArraysToTheCardRecord) {
  const std::vector<std::uint16_t> a(256, 1000), b(512, 3000), c(128, 7);
  send("TRAC1:DATA " + block(a) + ";:SEQ:SEGM1:DATA " + block(a) + ";:SEQ:SEGM2:DATA " + block(b));
  const auto& image = [&](int ch) -> const ChannelImage& { return library_->card(1).record.channel_images[ch]; };
  // TRACe:DATA: the record's array is the pool's, handed over (no copy of it was made).
  ASSERT_EQ(image(0).segments.size(), 1u);
  EXPECT_NE(std::get_deleter<SampleBuffers::GiveBack>(image(0).segments[0].samples), nullptr);
  send("SEQ:DOWN 1");
  ASSERT_TRUE(drain_errors(*session_).empty());
  const auto& seq = session_->settings.sequence;
  ASSERT_EQ(image(0).segments.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k)
    EXPECT_EQ(image(0).segments[k].samples.get(), seq[k].samples.get()) << "segment " << k + 1 << " was copied";
  // A segment defined again replaces the session's array; the card keeps and answers what it took.
  send("SEQ:SEGM1:DATA " + block(c) + ";:SEQ:DEL:ALL");
  std::vector<std::uint16_t> both(a);
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_EQ(send("TRAC1:DATA?"), block(both) + "\n");
}

TEST_F(SessionTest, RunStopTriggerAndPower) {
  EXPECT_EQ(send("TRIG:SOUR EXT;SOUR?;:INIT;:INIT:STAT?"), "EXT;1\n");
  EXPECT_EQ(sim().run_starts(), 1u);
  EXPECT_EQ(send("*TRG;TRIG;:ABOR;:INIT:STAT?"), "0\n");
  // *TRG and TRIG each send one trigger.
  EXPECT_EQ(sim().soft_triggers(), 2u);
  EXPECT_EQ(send("MARK2:POS 7;POS?;DEB ON;DEB?"), "7;1\n");
  EXPECT_EQ(send("FREQ:RAST 1e9;:POW OFF;:POW?"), "0\n");
  send("INIT");
  // With the power off, INIT is refused with -240.
  EXPECT_EQ(drain_errors(*session_), std::vector<std::string>{"-240"});
  EXPECT_EQ(send("POW ON;:POW?;:FREQ:RAST?"), "1;1000000000\n");
  // The rate set before the power went off must be back on the card itself, not only in the reply.
  EXPECT_DOUBLE_EQ(sim().dac_rate_hz(), 1e9);
}

TEST_F(SessionTest, MessagesThatActOnACardSaySo) {
  // One acting unit is enough, as in "*IDN?;ABOR". "BOGUS;INIT" stays false because the message
  // ends before INIT, and a refused clock value or a pad setting does not count as acting.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"*IDN?", false}, {"INIT", true}, {"INIT:STAT?", false}, {"TRAC:PAD:BEG 5", false},
      {"*IDN?;ABOR", true}, {"BOGUS;INIT", false}, {"FREQ:RAST 1e30", false},
  };
  for (const auto& [message, acted] : cases) {
    send(message);
    EXPECT_EQ(session_->last_message_acted(), acted) << message;
  }
}

TEST_F(SessionTest, StatusRegistersFollowTheErrors) {
  // 60 is 4 + 8 + 16 + 32, so it lets the command error bit (32) through to the summary, and *SRE
  // 32 lets the summary raise the request.
  send("*CLS;*ESE 60;*SRE 32");
  send("BOGUS");
  EXPECT_EQ(send("*STB?"), "100\n");  // error queue (4), event summary (32), request (64)
  // Reading the event register clears it, hence 0 the second time. That drops the summary and the
  // request, and emptying the queue below drops the 4.
  EXPECT_EQ(send("*ESR?;*ESR?"), "32;0\n");
  send("SYST:ERR?");
  EXPECT_EQ(send("*STB?"), "0\n");
  // *OPC gives no reply but sets bit 0 of the event register, read as 1.
  send("*OPC");
  EXPECT_EQ(send("*ESR?"), "1\n");
}

// Each class of error sets its own bit of the event status register, from
// the first code of the class to the last.
TEST(StatusRegisters, EachErrorClassSetsItsEventBitAtBothEnds) {
  const std::vector<std::pair<int, std::uint8_t>> cases = {
      {-99, 0},
      {-100, ESR_COMMAND_ERROR},   {-199, ESR_COMMAND_ERROR},
      {-200, ESR_EXECUTION_ERROR}, {-299, ESR_EXECUTION_ERROR},
      {-300, ESR_DEVICE_ERROR},    {-399, ESR_DEVICE_ERROR},
      {-400, ESR_QUERY_ERROR},     {-499, ESR_QUERY_ERROR},
      {-500, 0},                   {0, 0},
      {1, ESR_DEVICE_ERROR},
  };
  for (const auto& [code, bit] : cases) EXPECT_EQ(StatusRegisters::event_of_error(code), bit) << code;
}

TEST_F(SessionTest, ErrorQueueOverflowKeepsTheOldestAndSaysSo) {
  // Ten more than the queue holds; the last of its 20 places ends up with -350 instead of another
  // -113.
  for (int i = 0; i < 30; ++i) send("BOGUS");
  EXPECT_EQ(send("SYST:ERR:COUN?"), "20\n");
  const auto errors = drain_errors(*session_);
  ASSERT_EQ(errors.size(), 20u);
  EXPECT_EQ(errors.front(), "-113");
  EXPECT_EQ(errors.back(), "-350");
}

TEST_F(SessionTest, LockKeepsOtherSessionsOffTheCards) {
  // Built on the same shared state, where the lock is kept, but with its own error queue. As a
  // local it is destroyed before the fixture's shared state, which it refers to.
  Session other(*shared_);
  EXPECT_EQ(send("SYST:LOCK:REQ?"), "1\n");
  EXPECT_EQ(send(other, "SYST:LOCK:REQ?;OWN?"), "0;OTHER\n");
  // Reads still answer; acting on a card is refused.
  EXPECT_EQ(send(other, "INIT;*IDN?"), "");
  // The reply above is empty because the refused INIT ended the message before *IDN? ran.
  EXPECT_EQ(drain_errors(other), std::vector<std::string>{"-203"});
  EXPECT_EQ(sim().run_starts(), 0u);
  send(other, "SYST:LOCK:REL");
  EXPECT_EQ(drain_errors(other), std::vector<std::string>{"-221"});
  // The holder going away gives the cards back.
  session_.reset();
  EXPECT_EQ(send(other, "SYST:LOCK:REQ?;:INIT;:INIT:STAT?"), "1;1\n");
}

TEST_F(SessionTest, CardsNotOpenAreReportedMissing) {
  // Closed through the library directly, so the session learns of it only when a command needs the
  // card.
  ASSERT_EQ(library_->Close(1), 0u);
  send("INIT");
  EXPECT_EQ(drain_errors(*session_), std::vector<std::string>{"-241"});
  EXPECT_EQ(send("*TST?"), "1\n");
}

// A channel is one of the card's memory. The product's count (11 outputs on
// the Orxel, two channels on an Orx4200 pair) names channels that no download
// reaches and no record holds: those are refused both ways.
TEST_F(SessionTest, ChannelsAreThoseOfTheCardsMemory) {
  // Replaces the card from SetUp, so the numbers 1 to 5 follow the order of this list.
  attach({"Orx2500_E_SN253_M8", "Orx2500_Z_Orx41X1_SN368_M16", "Orx2500_Z_Orx41X2_SN369_M16",
          "Orx2500_Z_Orx41B_SN0243_M16", "Orx2500_Z_Orxel_SN0936_M8"});
  struct Case {
    std::string card;
    std::string model;
    int channels;
  };
  const std::vector<Case> cases = {
      {"1", "Orx2500", 2}, {"2", "Orx4200", 1}, {"3", "Orx4200", 1}, {"4", "Orx4100", 1}, {"5", "Orxel", 2}};
  // 64 samples: whole address units on every model; 195 reads the same after
  // the Orxel's bit-pair swap.
  const std::vector<std::uint16_t> samples(64, 195);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.model + " card " + k.card);
    ASSERT_EQ(send("INST " + k.card + ";INST:MOD?"), k.model + "\n");
    const std::string limits = send("INST:LIM?");
    // The first field of the reply is the channel count.
    EXPECT_EQ(limits.substr(0, limits.find(',')), std::to_string(k.channels));
    // No card here has more than 2 channels, so 3 is missing on each of them.
    for (int ch = 1; ch <= 3; ++ch) {
      SCOPED_TRACE("channel " + std::to_string(ch));
      const std::string trace = "TRAC" + std::to_string(ch);
      const bool held = ch <= k.channels;
      send(trace + ":DATA " + block(samples));
      EXPECT_EQ(send(trace + ":CONT?;POIN?"), held ? "SING;64\n" : "");
      EXPECT_EQ(send(trace + ":DATA?"), held ? block(samples) + "\n" : "");
      // A missing channel queues three errors, one for each message sent: CONT? fails and ends its
      // message before POIN? can add a fourth.
      EXPECT_EQ(drain_errors(*session_), held ? std::vector<std::string>{} : std::vector<std::string>(3, "-114"));
    }
  }
}

// IEEE 488.2 and SCPI-1999 details a framework relies on.
TEST_F(SessionTest, ConformanceTable) {
  const std::vector<ReplyCase> cases = {
      // 488.2 11.3.2.3: bit 6 of the service request enable is ignored and reads 0.
      {"*SRE 64;*SRE?", "0\n", {}},
      {"*SRE 255;*SRE?", "191\n", {}},
      // 488.2 7.7.2.4.2: numbers for integer registers are rounded.
      {"*ESE 254.6;*ESE?", "255\n", {}},
      {"*ESE 255.5", "", {"-222"}},
      {"*SRE 0.4;*SRE?", "0\n", {}},
      // A boolean's number is rounded likewise: 0.4 is OFF, 0.5 and -0.5 are ON.
      {"MARK2:DEB 1;DEB 0.4;DEB?", "0\n", {}},
      {"MARK2:DEB 0.5;DEB?;DEB 0;DEB -0.5;DEB?", "1;1\n", {}},
      // Queries of a setting whose set form takes MIN/MAX/DEF answer the limits.
      {"TRAC:PAD:BEG? MAX;BEG? MIN;BEG? DEF", "4095;0;2047\n", {}},
      {"TRAC:PAD:END? MAX", "4095\n", {}},
      {"TRAC:LOOP:COUN? MAX;COUN? MIN;COUN? DEF", "65535;0;0\n", {}},
      {"MARK2:POS? MAX;POS? MIN;POS? DEF", "7;-3;0\n", {}},
      {"FREQ:RAST? MAX", "2500000000\n", {}},
      {"TRAC:LOOP:COUN? 5", "", {"-224"}},
      // SCPI-1999 21.8.6: character data over 12 characters.
      {"TRIG:SOUR EXTERNALSOURCE", "", {"-144"}},
      // A parameter against its header is a missing header separator.
      {"FREQ:RAST\"2\"", "", {"-111"}},
      {"FREQ:RAST#12ab", "", {"-111"}},
      {"FREQ:RAST-1", "", {"-111"}},
      {"FREQ:RAST?MAX", "", {"-101"}},
      // 488.2 7.7.2.2: white space may stand before and after the exponent's E.
      {"FREQ:RAST 2 E9;RAST?", "2000000000\n", {}},
      {"FREQ:RAST 1.5e +9;RAST?", "1500000000\n", {}},
      {"FREQ:RAST 1 E", "", {"-131"}},
  };
  check_cases(cases);
}

// STATus:OPERation and :QUEStionable follow the selected card as it runs,
// stops and powers down, latch through their transition filters, and are
// summarised in bits 7 and 3 of the status byte.
TEST_F(SessionTest, StatusSubsystemFollowsTheCard) {
  EXPECT_EQ(send("STAT:OPER:COND?;:STAT:QUES:COND?;:STAT:OPER:PTR?;NTR?;ENAB?"), "0;0;32767;0;0\n");
  send("TRIG:SOUR INT;:INIT");
  EXPECT_EQ(send("STAT:OPER:COND?"), "256\n");
  EXPECT_EQ(send("STAT:OPER?;:STAT:OPER?"), "256;0\n");  // read and cleared
  send("ABOR;:TRIG:SOUR EXT;:INIT");
  EXPECT_EQ(send("STAT:OPER:COND?;:STAT:OPER:EVEN?"), "288;288\n");
  // Stopping latches nothing until NTR asks for falling transitions.
  send("ABOR");
  EXPECT_EQ(send("STAT:OPER:COND?;:STAT:OPER?"), "0;0\n");
  send("STAT:OPER:NTR 256;PTR 0;:INIT");
  EXPECT_EQ(send("STAT:OPER?"), "0\n");
  send("ABOR");
  EXPECT_EQ(send("STAT:OPER?"), "256\n");
  // The status byte: bit 7 for an enabled OPERation event, bit 3 for QUEStionable.
  send("STAT:PRES;:STAT:OPER:ENAB 256;*CLS;:INIT");
  EXPECT_EQ(send("*STB?"), "128\n");
  send("*SRE 128");
  EXPECT_EQ(send("*STB?"), "192\n");
  send("ABOR;:STAT:QUES:ENAB 8;:POW OFF");
  EXPECT_EQ(std::stoi(send("STAT:QUES:COND?")) & QUES_POWER, QUES_POWER);
  EXPECT_EQ(std::stoi(send("*STB?")) & 0x88, 0x88);
  send("POW ON");
  EXPECT_EQ(std::stoi(send("STAT:QUES:COND?")) & QUES_POWER, 0);
  EXPECT_EQ(std::stoi(send("STAT:QUES?")) & QUES_POWER, QUES_POWER);  // latched while it lasted
  // STATus:PRESet: enables off, filters back; *CLS clears the events.
  send("STAT:PRES");
  EXPECT_EQ(send("STAT:OPER:ENAB?;PTR?;NTR?;:STAT:QUES:ENAB?"), "0;32767;0;0\n");
  EXPECT_EQ(send("*STB?"), "0\n");
  // The clock bit: this connection asked for a rate that another changed.
  send("FREQ:RAST 1e9");
  EXPECT_EQ(std::stoi(send("STAT:QUES:COND?")) & QUES_FREQUENCY, 0);
  Session other(*shared_);
  send(other, "FREQ:RAST 2e9");
  EXPECT_EQ(std::stoi(send("STAT:QUES:COND?")) & QUES_FREQUENCY, QUES_FREQUENCY);
  EXPECT_EQ(drain_errors(*session_), std::vector<std::string>{});
}

// With no card on the bus, or the selected one not open, nothing names a card.
TEST_F(SessionTest, NoCardIsNamedWhenNoneIsThere) {
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "card closed" : "no card on the bus");
    if (closed) {
      attach({"Orx2500_E_SN253_M8"});
      ASSERT_EQ(library_->Close(1), 0u);
    } else {
      attach({});
    }
    EXPECT_EQ(send("*IDN?"), "Velmar,no card,0," ORX_TEST_VERSION "\n");
    EXPECT_EQ(send("INST:COUN?;INST:OPEN?"), closed ? "1;0\n" : "0;0\n");
    EXPECT_EQ(send("STAT:QUES:COND?"), std::to_string(QUES_NO_CARD) + "\n");
    for (const char* query : {"INST:MOD?", "INST:SER?", "INST:DESC?", "INST:LIM?", "POW?", "FREQ:RAST?", "INIT:STAT?",
                              "TRIG:SOUR?", "ROSC:SOUR?", "MARK2:POS?", "TRAC1:CONT?", "TRAC1:DATA?", "TRAC:PAD:BEG?"}) {
      EXPECT_EQ(send(query), "") << query;
      EXPECT_EQ(drain_errors(*session_), std::vector<std::string>{"-241"}) << query;
    }
    EXPECT_EQ(send("*TST?"), "1\n");
  }
}

// A download's source names its kind and file, never the folders it came from.
TEST_F(SessionTest, SourcesNameNoFolders) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"command file /home/ann/private/secret_wave.txt", "\"command file secret_wave.txt\""},
      {"command file ../w.npy", "\"command file w.npy\""},
      {"command file C:\\Users\\ann\\w.txt", "\"command file w.txt\""},
      {"command file wave.txt", "\"command file wave.txt\""},
      {"window", "\"window\""},
  };
  send("TRAC1:DATA " + block(std::vector<std::uint16_t>(64, 7)));
  for (const auto& [source, shown] : cases) {
    library_->name_download_source(1, 1, source);
    EXPECT_EQ(send("TRAC1:SOUR?"), shown + "\n") << source;
  }
}

TEST_F(SessionTest, SecondCardIsSelectedAndDrivenAlone) {
  attach({"Orx2500_E_SN253_M8", "Orx2500_E_SN254_M8"});
  EXPECT_EQ(send("INST 2;INST?;:INST:SER?;:INIT"), "2;254\n");
  // Both counts are checked, since a start on the wrong card would still give the right reply.
  EXPECT_EQ(sim(1).run_starts(), 1u);
  EXPECT_EQ(sim(0).run_starts(), 0u);
}

}  // namespace
}  // namespace orx::scpi
