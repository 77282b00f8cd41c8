// Each command line causes exactly the USB traffic of the card API call it
// names: the line runs through a card library on one fake, the direct call on
// the card object of a library on a second, and the two call logs must match
// frame for frame.
#include "card/card_library.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "automation/command_server.h"
#include "automation/interpreter.h"
#include "card/card_open.h"
#include "card/channel_image.h"
#include "card/clock_synth.h"
#include "card/multi_segment.h"
#include "card/playback.h"
#include "card/single_segment.h"
#include "card/usb_link.h"
#include "common/orx_error.h"
#include "tests/support/card_fixture.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

using test::CallRecord;
using test::RecordingDriver;

const std::vector<std::string> kCards = {"Orx2500_E_SN322_M8", "Orx2500_E_SN323_M8"};

struct FrameCase {
  const char* name;
  std::vector<std::string> lines;  // after "Open 1", "Initialize 1", "Open 2", "Initialize 2"
  std::function<void(CardLibrary&)> direct;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

void prepare_both_cards(CardLibrary& lib) {
  for (int card = 1; card <= 2; ++card) {
    lib.Open(card);
    lib.Initialize(card);
  }
}

std::vector<Sample> ramp(int n, int first = 0) {
  std::vector<Sample> s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<Sample>(first + i));
  return s;
}

std::string ramp_file(int n, int first = 0) {
  std::string text;
  for (int i = 0; i < n; ++i) text += std::to_string(first + i) + "\n";
  return text;
}

bool same_call(const CallRecord& a, const CallRecord& b) {
  return a.call == b.call && a.dev == b.dev && a.mask == b.mask && a.mode == b.mode &&
         a.ms == b.ms && a.bytes == b.bytes && a.status == b.status;
}

class Frames : public ::testing::TestWithParam<FrameCase> {
 protected:
  void SetUp() override {
    test::write_file("wave64.txt", ramp_file(64, 100));
    test::write_file("wave32.txt", ramp_file(32, 2000));
    test::write_file("list.txt", "wave64.txt 48 3 0\nwave32.txt 32 1 1\n");
  }

  std::vector<CallRecord> traffic(RecordingDriver& fake, const std::function<void(CardLibrary&)>& action) {
    fake.set_devices(kCards);
    const std::unique_ptr<CardLibrary> lib =
        test::library_on(fake, [&fake](std::uint32_t ms) { fake.record_sleep(ms); });
    lib->SetDescription("orx2500");
    prepare_both_cards(*lib);
    fake.clear_calls();
    action(*lib);
    return fake.calls();
  }

  test::ScratchDir scratch;
  RecordingDriver by_line, by_call;
};

TEST_P(Frames, LineCausesTheTrafficOfTheDirectCall) {
  const FrameCase& c = GetParam();
  const auto from_lines = traffic(by_line, [&](CardLibrary& lib) {
    for (const auto& line : c.lines) execute_command_line(line, lib);
  });
  const auto from_call = traffic(by_call, c.direct);
  ASSERT_FALSE(from_call.empty()) << "the direct call causes no traffic; the case proves nothing";
  ASSERT_EQ(from_lines.size(), from_call.size());
  for (std::size_t i = 0; i < from_call.size(); ++i)
    EXPECT_TRUE(same_call(from_lines[i], from_call[i])) << "call " << i << ": "
                                                        << test::call_name(from_lines[i].call);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Frames,
    ::testing::Values(
        FrameCase{"Open", {"Open 2"}, [](CardLibrary& lib) { Orx2500_Open(lib.card(2)); }},
        FrameCase{"Close", {"close 2"}, [](CardLibrary& lib) { Orx2500_Close(lib.card(2)); }},
        FrameCase{"Initialize", {"INITIALIZE 2"}, [](CardLibrary& lib) { Orx2500_Initialize(lib.card(2)); }},
        FrameCase{"SetClkRate", {"SetClkRate 2 1.5e9"},
                  [](CardLibrary& lib) { Orx2500_SetClkRate(lib.card(2), 1.5e9); }},
        FrameCase{"Ext10MHz", {"Ext10MHz 2 1"}, [](CardLibrary& lib) { Orx2500_Ext10MHz(lib.card(2), 1); }},
        FrameCase{"SelExtTrig", {"SelExtTrig 2 true"}, [](CardLibrary& lib) { Orx2500_SelExtTrig(lib.card(2), 1); }},
        FrameCase{"SelExtTrigOff", {"SelExtTrig 1 0"}, [](CardLibrary& lib) { Orx2500_SelExtTrig(lib.card(1), 0); }},
        FrameCase{"RunAlone", {"Run"}, [](CardLibrary& lib) { Orx2500_Run(lib.card(1), 1); }},
        FrameCase{"RunNoTrigger", {"run 2 0"}, [](CardLibrary& lib) { Orx2500_Run(lib.card(2), 0); }},
        FrameCase{"StopAlone", {"Stop"}, [](CardLibrary& lib) { Orx2500_Stop(lib.card(1)); }},
        FrameCase{"Stop2", {"Stop 2"}, [](CardLibrary& lib) { Orx2500_Stop(lib.card(2)); }},
        FrameCase{"SoftTrigger", {"SoftTrigger 2"}, [](CardLibrary& lib) { Orx2500_SoftTrigger(lib.card(2)); }},
        FrameCase{"Debug", {"Debug 2 $1"}, [](CardLibrary& lib) { Orx2500_Debug(lib.card(2), 1); }},
        FrameCase{"Place_MRK2", {"Place_MRK2 2 7"}, [](CardLibrary& lib) { Orx2500_Place_MRK2(lib.card(2), 7); }},
        FrameCase{"PWR_DWN", {"PWR_DWN 2"}, [](CardLibrary& lib) { Orx2500_PWR_DWN(lib.card(1)); }},
        FrameCase{"Load", {"Load wave64.txt"},
                  [](CardLibrary& lib) {
                    auto s = ramp(64, 100);
                    Orx2500_CreateSingleSegment(lib.card(1), 1, 64, 0, 2047, 2047, s.data(), 0);
                  }},
        FrameCase{"CreateSingleSegment", {"CreateSingleSegment 2 2 48 5 100 200 wave64.txt 1"},
                  [](CardLibrary& lib) {
                    auto s = ramp(64, 100);
                    Orx2500_CreateSingleSegment(lib.card(2), 2, 48, 5, 100, 200, s.data(), 1);
                  }},
        FrameCase{"CreateSegments", {"CreateSegments 2 1 2 2047 100 list.txt true"},
                  [](CardLibrary& lib) {
                    auto a = ramp(48, 100), b = ramp(32, 2000);
                    SegmentRecord r[2] = {{a.data(), 48, 3, 0}, {b.data(), 32, 1, 1}};
                    Orx2500_CreateSegments(lib.card(2), 1, 2, 2047, 100, r, true);
                  }},
        FrameCase{"Sequence",
                  {"SetClkRate 1 2.0e9", "CreateSingleSegment 1 1 64 0 2047 2047 wave64.txt 1",
                   "Run 1 1"},
                  [](CardLibrary& lib) {
                    Orx2500_SetClkRate(lib.card(1), 2.0e9);
                    auto s = ramp(64, 100);
                    Orx2500_CreateSingleSegment(lib.card(1), 1, 64, 0, 2047, 2047, s.data(), 1);
                    Orx2500_Run(lib.card(1), 1);
                  }}));

struct LibraryErrorCase {
  const char* name;
  const char* line;
  const char* message;
};
void PrintTo(const LibraryErrorCase& c, std::ostream* os) { *os << c.name; }

class LibraryError : public ::testing::TestWithParam<LibraryErrorCase> {};

// A range error (a card number outside the table, a marker below -3) ends the
// poll like a bad word does, naming the word and the limit: the lines after it
// are lost.
TEST_P(LibraryError, EndsThePollAndLosesTheRest) {
  test::ScratchDir scratch;
  test::write_file("wave64.txt", ramp_file(64));
  test::write_file("list64.txt", "wave64.txt 64 1 0\n");
  RecordingDriver fake(kCards);
  CardLibrary library(&fake);
  library.SetDescription("orx2500");
  test::write_file(COMMAND_FILE_NAME, std::string("Open 1\n") + GetParam().line + "\nOpen 2\n");
  CommandServer server(library, nullptr);
  EXPECT_EQ(server.poll().errors, std::vector<std::string>{GetParam().message});
  EXPECT_TRUE(fake.is_open(0));
  EXPECT_FALSE(fake.is_open(1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryError,
    ::testing::Values(LibraryErrorCase{"MarkerBelowMinus3", "Place_MRK2 1 -4",
                                       "Range check error: marker position -4 is below -3"},
                      LibraryErrorCase{"DownloadToCard11", "CreateSingleSegment 11 1 64 0 2047 2047 wave64.txt 1",
                                       "Range check error: card 11 is outside 1 to 10"},
                      LibraryErrorCase{"NegativeCardNumber", "CreateSegments -1 1 1 2047 2047 list64.txt 1",
                                       "Range check error: card -1 is outside 1 to 10"}));

// Open and Close ask the bus first: a number above the table is a card that
// is not attached (101; 100 with no card at all) and the file goes on; a
// number below 1 still ends it.
TEST(OpenAndClose, AboveTheTableAnswerTheBusStatus) {
  test::ScratchDir scratch;
  for (const bool cards_attached : {true, false}) {
    RecordingDriver fake(cards_attached ? kCards : std::vector<std::string>{});
    CardLibrary library(&fake);
    library.SetDescription("orx2500");
    CommandFileReport report;
    EXPECT_THROW(execute_command_text("Open 11\nClose 11\nClose 2147483647\nOpen 1\nOpen 0\nOpen 2\n", library,
                                      &report),
                 RangeError);
    const std::uint32_t absent = cards_attached ? ST_CARD_NUMBER : ST_NO_CARDS;
    ASSERT_EQ(report.calls.size(), 4u);
    const std::int32_t numbers[] = {11, 11, 2147483647, 1};
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(report.calls[k].card, numbers[k]);
      EXPECT_EQ(report.calls[k].status, absent) << k;
    }
    EXPECT_EQ(report.calls[3].status, cards_attached ? 0u : ST_NO_CARDS);
    ASSERT_TRUE(report.error);
    EXPECT_EQ(report.error->line, 5u);
    EXPECT_EQ(report.error->message, "Range check error: card 0 is outside 1 to 10");
  }
}

// A command file's accepted downloads are named in the card's record by the
// file they came from; a refused one leaves the record as it was.
TEST(CommandSources, AcceptedDownloadsNameTheirFile) {
  test::ScratchDir scratch;
  RecordingDriver fake;
  fake.set_devices(kCards);
  auto lib = test::library_on(fake, [](std::uint32_t) {});
  lib->SetDescription("orx2500");
  test::write_file("w.txt", ramp_file(32, 500));
  test::write_file("s.txt", ramp_file(64, 7));
  test::write_file("list.txt", "s.txt 64 2 0\n");
  ASSERT_EQ(execute_command_lines({"Open 2", "Initialize 2", "CreateSingleSegment 2 2 32 1 2047 2047 w.txt 1",
                                   "CreateSegments 2 1 1 2047 2047 list.txt 0",
                                   "CreateSingleSegment 2 1 3 1 2047 2047 w.txt 1"},
                                  *lib),
            PollResult::Executed);
  const auto& images = lib->card(2).record.channel_images;
  ASSERT_EQ(images[1].content, ChannelContent::SingleSegment);
  EXPECT_EQ(images[1].source, "command file w.txt");
  EXPECT_EQ(*images[1].segments[0].samples, ramp(32, 500));
  // Channel 1 keeps the sequence: the 3-sample download after it was refused.
  ASSERT_EQ(images[0].content, ChannelContent::Sequence);
  EXPECT_EQ(images[0].source, "command file list.txt");
  EXPECT_EQ(*images[0].segments[0].samples, ramp(64, 7));
  EXPECT_EQ(images[0].segments[0].loops, 2u);
  EXPECT_EQ(lib->card(1).record.channel_images[0].content, ChannelContent::Nothing);
}

}  // namespace
}  // namespace orx
