// A card pulled out and put back, and one plugged in while the program runs:
// one status for everything asked of a pulled card, nothing it held kept
// after it is gone, and the card found and opened again.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "card/card_open.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "tests/usb_emulation/emulation_fixture.h"

namespace orx {
namespace {

using emulation::EmulatedDevice;
using emulation::Ft232hModel;
using test::eventually;

constexpr std::chrono::seconds kGuard{30};

class PullAndReplug : public test::EmulatedCards {
 protected:
  std::uint32_t reg7(std::size_t index) {
    return chip(index, [](const Ft232hModel& c) { return c.card().regs()[7]; });
  }
  // Opens card 1 and resets it, so it takes register frames.
  void open_card_1() {
    ASSERT_EQ(lib().Open(1), 0u);
    ASSERT_EQ(lib().Reset_FPGA(1), 0u);
  }
  int cards() { return lib().GetNumCards(); }
};

struct PulledCall {
  const char* name;
  std::function<std::uint32_t(CardLibrary&)> call;
};
void PrintTo(const PulledCall& c, std::ostream* os) { *os << c.name; }

class PulledCard : public PullAndReplug, public ::testing::WithParamInterface<PulledCall> {};

TEST_P(PulledCard, AnswersTheOneStatusOfAVanishedDevice) {
  plug_cards({"Orx2500_E_SN322_M8"});
  open_card_1();
  // Out of the bus, the kernel not yet done with it: the card is still listed.
  device().unplug_now();
  EXPECT_EQ(GetParam().call(lib()), LibftdiDriver::kDeviceGone);
  // Asked again, the same (what it held is already let go).
  EXPECT_EQ(GetParam().call(lib()), LibftdiDriver::kDeviceGone);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PulledCard,
    ::testing::Values(PulledCall{"write", [](CardLibrary& lib) { return lib.Write_Reg(1, 7, 3); }},
                      PulledCall{"read", [](CardLibrary& lib) {
                                   std::uint32_t word = 0;
                                   return lib.Read_Word(1, word);
                                 }},
                      PulledCall{"queue_status", [](CardLibrary& lib) {
                                   std::uint32_t rx = 0, tx = 0, event = 0;
                                   return lib.FIFO_Status(1, rx, tx, event);
                                 }},
                      PulledCall{"reset", [](CardLibrary& lib) { return lib.Reset_FPGA(1); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PullAndReplug, CloseOfAPulledCardStillListedAnswersTheSameAndLetsGo) {
  plug_cards({"Orx2500_E_SN322_M8"});
  open_card_1();
  device().unplug_now();
  const FtHandle handle = lib().card(1).slot.Handle;
  EXPECT_EQ(lib().Close(1), LibftdiDriver::kDeviceGone);
  EXPECT_EQ(lib().card(1).slot.Handle, 0u);
  // The handle is gone for good.
  std::uint32_t written = 0;
  const std::uint8_t frame[4] = {};
  EXPECT_EQ(driver->write(handle, frame, 4, written), std::uint32_t{FT_INVALID_HANDLE});
}

TEST_F(PullAndReplug, ReadWaitingWhenTheCardIsPulledEndsAtOnce) {
  read_wait = std::chrono::minutes(5);  // only the pull can end this read
  plug_cards({"Orx2500_E_SN322_M8"});
  open_card_1();
  device().set_in_never_answers(true);
  std::thread pull([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    device().unplug_now();
  });
  std::uint32_t word = 0;
  const std::uint32_t st =
      test::within(kGuard, [&] { return lib().Read_Word(1, word); }, [&] { device().set_in_never_answers(false); });
  pull.join();
  EXPECT_EQ(st, LibftdiDriver::kDeviceGone);
}

TEST_F(PullAndReplug, ReplugFindsTheCardAgainAndItOpens) {
  plug_cards({"Orx2500_E_SN322_M8"});
  open_card_1();
  ASSERT_EQ(lib().Write_Reg(1, 7, 0x11), 0u);
  EmulatedDevice& old = device();
  bus.remove(old);
  ASSERT_TRUE(eventually([&] { return cards() == 0; }));
  // The card library answers "no cards" before it would close the handle.
  EXPECT_EQ(lib().Close(1), ST_NO_CARDS);
  EXPECT_EQ(lib().Write_Reg(1, 7, 0x12), LibftdiDriver::kDeviceGone);

  bus.replug(old);
  ASSERT_TRUE(eventually([&] { return cards() == 1; }));
  open_card_1();
  ASSERT_EQ(lib().Write_Reg(1, 7, 0x13), 0u);
  EXPECT_EQ(reg7(0), 0x13u);
  EXPECT_TRUE(device().claimed());
  EXPECT_EQ(lib().Close(1), 0u);
  EXPECT_FALSE(device().claimed());
}

TEST_F(PullAndReplug, TwentyPullsLeaveNoDescriptorBehind) {
  plug_cards({"Orx2500_E_SN322_M8"});
  int after_first = -1;
  for (int cycle = 1; cycle <= 20; ++cycle) {
    SCOPED_TRACE(cycle);
    open_card_1();
    ASSERT_EQ(lib().Write_Reg(1, 7, static_cast<std::uint32_t>(cycle)), 0u);
    ASSERT_EQ(reg7(0), static_cast<std::uint32_t>(cycle));
    EmulatedDevice& pulled = device();
    bus.remove(pulled);
    ASSERT_TRUE(eventually([&] { return cards() == 0; }));
    EXPECT_EQ(lib().Close(1), ST_NO_CARDS);
    bus.replug(pulled);
    ASSERT_TRUE(eventually([&] { return cards() == 1; }));
    if (cycle == 1) after_first = test::open_descriptors(bus.root_dir());
  }
  EXPECT_EQ(test::open_descriptors(bus.root_dir()), after_first);
}

TEST_F(PullAndReplug, CardPluggedInWhileTheProgramRunsIsFoundAndOpens) {
  plug({});
  EXPECT_EQ(cards(), 0);
  bus.add(test::card_chip("Orx2500_E_SN322_M8"));
  ASSERT_TRUE(eventually([&] { return cards() == 1; }));
  open_card_1();
  ASSERT_EQ(lib().Write_Reg(1, 7, 0x5A), 0u);
  EXPECT_EQ(reg7(0), 0x5Au);
  EXPECT_EQ(lib().Close(1), 0u);
}

}  // namespace
}  // namespace orx
