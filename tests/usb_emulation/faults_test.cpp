// What a user meets when the USB side goes wrong: a card pulled in the middle
// of a download, a card whose FPGA stops reading, a device node without
// access rights, a chip that never answers a read.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "card/card_open.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/single_segment.h"
#include "tests/support/notice_recorder.h"
#include "tests/usb_emulation/emulation_fixture.h"

namespace orx {
namespace {

using emulation::DeviceProfile;
using emulation::Ft232hModel;

using test::card_chip;
using test::NoFileOverride;
using test::StderrCapture;

class Faults : public test::EmulatedCards {};

TEST_F(Faults, CardPulledDuringABankWriteGivesAnErrorStatusAndNoHang) {
  plug_cards({"Orx2500_E_SN322_M8"});
  ASSERT_EQ(lib().Open(1), 0u);
  ASSERT_EQ(lib().Initialize(1), 0u);
  // Each bank frame of this download is 1.5 MB; the card goes 2 MB in.
  std::vector<Sample> wave(3'000'000, 2047);
  device().unplug_after_out_bytes(2'000'000);
  const std::uint32_t status = test::within(
      std::chrono::seconds(60),
      [&] {
        return lib().CreateSingleSegment(1, 1, static_cast<std::uint32_t>(wave.size()), 0, 2047, 2047, wave.data(), 1);
      },
      [&] { device().unplug_now(); });
  EXPECT_EQ(status, LibftdiDriver::kDeviceGone);
  EXPECT_TRUE(device().unplugged());
  // Every later call fails at once, with the same status.
  EXPECT_EQ(lib().Write_Reg(1, 7, 3), LibftdiDriver::kDeviceGone);
  std::uint32_t word = 0;
  EXPECT_EQ(lib().Read_Word(1, word), LibftdiDriver::kDeviceGone);

  // Once the kernel has taken it off the bus, the card is gone from the list.
  bus.remove(device());
  int cards = -1;
  for (int tries = 0; tries < 500 && cards != 0; ++tries) {  // libusb hears of it on its own thread
    cards = lib().GetNumCards();
    if (cards != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(cards, 0);
  EXPECT_EQ(lib().Close(1), ST_NO_CARDS);
}

TEST_F(Faults, CardWhoseFpgaStopsReadingFailsTheDownloadWithinTheLimit) {
  write_limit = std::chrono::milliseconds(1000);
  plug_cards({"Orx2500_E_SN322_M8"});
  ASSERT_EQ(lib().Open(1), 0u);
  ASSERT_EQ(lib().Initialize(1), 0u);
  std::vector<Sample> wave(3'000'000, 2047);
  device().stop_card_after(700'000);  // inside the first bank frame
  const auto start = std::chrono::steady_clock::now();
  const std::uint32_t status = test::within(
      std::chrono::seconds(60),
      [&] {
        return lib().CreateSingleSegment(1, 1, static_cast<std::uint32_t>(wave.size()), 0, 2047, 2047, wave.data(), 1);
      },
      [&] { device().set_card_pace(std::numeric_limits<double>::infinity()); });
  EXPECT_EQ(status, std::uint32_t{FT_IO_ERROR});
  EXPECT_GE(std::chrono::steady_clock::now() - start, write_limit);
  // The card is still there: once its FPGA reads again, it takes frames.
  device().set_card_pace(std::numeric_limits<double>::infinity());
  EXPECT_FALSE(device().unplugged());
  ASSERT_EQ(lib().Reset_FPGA(1), 0u);
  EXPECT_EQ(lib().Write_Reg(1, 7, 9), 0u);
}

TEST_F(Faults, NodeTheUserMayNotOpenIsNamedWithTheUdevRule) {
  plug_cards({"Orx2500_E_SN322_M8"});
  bus.forbid(device());
  NoFileOverride user;
  StderrCapture err;
  test::NoticeRecorder recorder;
  EXPECT_EQ(lib().GetNumCards(), 0);  // its description cannot be read
  const std::string text = err.text();
  EXPECT_NE(text.find("orx2500: cannot read the description of the USB device at bus 1 port 1 ("
                      "no permission to open /dev/bus/usb/001/002; install the udev rule 60-orx2500.rules"),
            std::string::npos)
      << text;
  ASSERT_EQ(recorder.notices.size(), 1u);
  EXPECT_EQ(recorder.notices[0].kind, NoticeKind::DeviceAccess);
  EXPECT_EQ(recorder.notices[0].hint,
            "No access to /dev/bus/usb/001/002: install the udev rule 60-orx2500.rules and replug the card.");
}

TEST_F(Faults, OpenRefusedForPermissionsSaysSoAndNamesTheIdsWithoutARule) {
  DeviceProfile other = card_chip("Orx2500_E_SN500_M8");
  other.vendor = 0x1d50;
  other.product = 0x6018;
  plug({other}, searched_usb_ids({{0x1d50, 0x6018}}));
  // Listed while still readable; the rights change before the open (the card
  // library lists again at every open and would not find the card at all).
  std::uint32_t count = 0;
  ASSERT_EQ(driver->create_device_info_list(count), FT_OK);
  ASSERT_EQ(count, 1u);
  bus.forbid(device());
  NoFileOverride user;
  StderrCapture err;
  test::NoticeRecorder recorder;
  FtHandle handle = 0;
  EXPECT_EQ(driver->open(0, handle), std::uint32_t{FT_DEVICE_NOT_OPENED});
  const std::string text = err.text();
  EXPECT_NE(text.find("orx2500: cannot open the USB device \"Orx2500_E_SN500_M8\" at bus 1 port 1 ("
                      "no permission to open /dev/bus/usb/001/002; install the udev rule 60-orx2500.rules"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("with a rule line of its own for 1d50:6018 (see docs/troubleshooting.md)"), std::string::npos)
      << text;
  ASSERT_EQ(recorder.notices.size(), 1u);
  EXPECT_EQ(recorder.notices[0].kind, NoticeKind::DeviceAccess);
  EXPECT_EQ(recorder.notices[0].hint,
            "No access to /dev/bus/usb/001/002: add 1d50:6018 to the udev rule 60-orx2500.rules and replug the card.");
}

TEST_F(Faults, ReadFromAChipThatNeverAnswersEndsWithinItsBound) {
  plug_cards({"Orx2500_E_SN322_M8"});
  ASSERT_EQ(lib().Open(1), 0u);
  device().set_in_never_answers(true);
  // The bound is the point here, not speed: a second, where libftdi alone
  // would wait five per transfer. The margin is for a busy machine.
  const auto bound = LibftdiDriver::kDefaultReadWait + std::chrono::seconds(3);
  std::uint32_t word = 0, rx = 0, tx = 0, event = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lib().Read_Word(1, word), std::uint32_t{FT_IO_ERROR});
  EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(lib().FIFO_Status(1, rx, tx, event), std::uint32_t{FT_IO_ERROR});
  EXPECT_LT(std::chrono::steady_clock::now() - start, bound);

  // The chip answering again, the next read works and the link is intact.
  device().set_in_never_answers(false);
  device().queue_upstream({0xCA, 0xFE, 0xF0, 0x0D});
  EXPECT_EQ(lib().Read_Word(1, word), 0u);
  EXPECT_EQ(word, 0xCAFEF00Du);
  EXPECT_EQ(lib().Close(1), 0u);
}

class ShortRead : public test::EmulatedCards, public ::testing::WithParamInterface<unsigned> {};

TEST_P(ShortRead, ReadThatTimesOutShortOnAChipAnsweringEmptyPacketsIsAnError) {
  // A real chip answers every latency period, with only its status bytes when
  // it has nothing (a latency of 0: at once): the read gets empty answers
  // until its bound runs out, and a word that did not come whole must not
  // read as success.
  read_wait = std::chrono::milliseconds(300);
  plug_cards({"Orx2500_E_SN322_M8"});
  ASSERT_EQ(lib().Open(1), 0u);
  device().set_latency_ms(GetParam());
  for (const std::vector<std::uint8_t>& sent : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0xCA, 0xFE, 0xF0}}) {
    SCOPED_TRACE(sent.size());
    device().queue_upstream(sent);
    std::uint32_t word = 0;
    EXPECT_EQ(lib().Read_Word(1, word), std::uint32_t{FT_IO_ERROR});
  }
  // Bytes that do come are read whole.
  device().queue_upstream({0xCA, 0xFE, 0xF0, 0x0D});
  std::uint32_t word = 0;
  EXPECT_EQ(lib().Read_Word(1, word), 0u);
  EXPECT_EQ(word, 0xCAFEF00Du);
}

INSTANTIATE_TEST_SUITE_P(LatencyMs, ShortRead, ::testing::Values(16u, 0u));

}  // namespace
}  // namespace orx
