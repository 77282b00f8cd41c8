// The card library's entry points: each looks its card number up once, with
// the number rules callers have always seen, before anything reaches the
// driver; two libraries share nothing; and the Orx2500_* and USB_* functions
// are the program's own library.
#include "card/card_library.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "common/orx_error.h"
#include "tests/support/card_fixture.h"
#include "tests/support/recording_driver.h"

namespace orx {
namespace {

using test::Call;
using test::CallRecord;
using test::RecordingDriver;

// One operation by card number, the rest of its arguments fixed and valid.
struct NumberedCall {
  const char* name;
  std::function<void(CardLibrary&, std::int32_t)> call;
};
void PrintTo(const NumberedCall& c, std::ostream* os) { *os << c.name; }

std::vector<Sample> samples(std::size_t n) { return std::vector<Sample>(n, 2047); }

const std::vector<NumberedCall>& numbered_calls() {
  static const std::vector<NumberedCall> calls = {
      {"Initialize", [](CardLibrary& l, std::int32_t n) { l.Initialize(n); }},
      {"SetClkRate", [](CardLibrary& l, std::int32_t n) { l.SetClkRate(n, 1.0e9); }},
      {"SelExtTrig", [](CardLibrary& l, std::int32_t n) { l.SelExtTrig(n, true); }},
      {"Run", [](CardLibrary& l, std::int32_t n) { l.Run(n, true); }},
      {"Stop", [](CardLibrary& l, std::int32_t n) { l.Stop(n); }},
      {"SoftTrigger", [](CardLibrary& l, std::int32_t n) { l.SoftTrigger(n); }},
      {"Debug", [](CardLibrary& l, std::int32_t n) { l.Debug(n, 1); }},
      {"PWR_DWN", [](CardLibrary& l, std::int32_t n) { l.PWR_DWN(n); }},
      {"GetCardDetails",
       [](CardLibrary& l, std::int32_t n) {
         FT_Device_Info_Node d{};
         l.GetCardDetails(n, d);
       }},
      {"GetSerialNumber", [](CardLibrary& l, std::int32_t n) { l.GetSerialNumber(n); }},
      {"view", [](CardLibrary& l, std::int32_t n) { l.view(n); }},
      {"chip_configuration_problem", [](CardLibrary& l, std::int32_t n) { l.chip_configuration_problem(n); }},
      {"Reset_FPGA", [](CardLibrary& l, std::int32_t n) { l.Reset_FPGA(n); }},
      {"Write_Reg", [](CardLibrary& l, std::int32_t n) { l.Write_Reg(n, 7, 3); }},
      {"FIFO_Status",
       [](CardLibrary& l, std::int32_t n) {
         std::uint32_t rx = 0, tx = 0, event = 0;
         l.FIFO_Status(n, rx, tx, event);
       }},
      {"Write_SegCode",
       [](CardLibrary& l, std::int32_t n) {
         const SegmentCode code = PAD_CODE;
         l.Write_SegCode(n, &code, 0);
       }},
      {"Write_QDR",
       [](CardLibrary& l, std::int32_t n) {
         const std::uint16_t word = 0x1111;
         l.Write_QDR(n, &word, 1, 0, 0);
       }},
      {"set_window_adjust", [](CardLibrary& l, std::int32_t n) { l.set_window_adjust(n, 1, 2); }},
      {"set_return_to_zero", [](CardLibrary& l, std::int32_t n) { l.set_return_to_zero(n, true); }},
      {"Lookup_Cal_Offsets",
       [](CardLibrary& l, std::int32_t n) { l.Lookup_Cal_Offsets(n, "Orx2500_E_SN322_M8", 1.0e9); }},
      {"open_calibration_editor", [](CardLibrary& l, std::int32_t n) { l.open_calibration_editor(n); }},
      {"edit_cal_entries_to_save", [](CardLibrary& l, std::int32_t n) { l.edit_cal_entries_to_save(n); }},
      {"Read_Word",
       [](CardLibrary& l, std::int32_t n) {
         std::uint32_t v = 0;
         l.Read_Word(n, v);
       }},
      {"Write_PLL", [](CardLibrary& l, std::int32_t n) { l.Write_PLL(n, 0x00C80000); }},
      {"USB_GetDetail", [](CardLibrary& l, std::int32_t n) { l.USB_GetDetail(n); }},
      {"USB_ResetFPGA", [](CardLibrary& l, std::int32_t n) { l.USB_ResetFPGA(n); }},
      {"USB_PowerDown", [](CardLibrary& l, std::int32_t n) { l.USB_PowerDown(n); }},
      {"USB_WriteBlock",
       [](CardLibrary& l, std::int32_t n) {
         const std::uint8_t b[4] = {};
         l.USB_WriteBlock(n, b, 4);
       }},
      {"USB_WriteReg", [](CardLibrary& l, std::int32_t n) { l.USB_WriteReg(n, 7, 3); }},
      {"USB_ReadWord",
       [](CardLibrary& l, std::int32_t n) {
         std::uint32_t v = 0;
         l.USB_ReadWord(n, v);
       }},
      {"USB_GetFIFOStatus",
       [](CardLibrary& l, std::int32_t n) {
         std::uint32_t rx = 0, tx = 0, event = 0;
         l.USB_GetFIFOStatus(n, rx, tx, event);
       }},
      {"CreateSingleSegment",
       [](CardLibrary& l, std::int32_t n) {
         auto s = samples(64);
         l.CreateSingleSegment(n, 1, 64, 1, 2047, 2047, s.data(), 1);
       }},
      {"CreateSegments",
       [](CardLibrary& l, std::int32_t n) {
         const auto s = samples(64);
         const SegmentRecord r{s.data(), 64, 1, 0};
         l.CreateSegments(n, 1, 1, 2047, 2047, &r, false);
       }},
  };
  return calls;
}

// One card on the bus, open.
class Numbers : public test::CardFixture {
 protected:
  void SetUp() override {
    CardFixture::SetUp();
    lib().SetDescription("Orx2500");
    ASSERT_EQ(lib().Open(1), 0u);
    fake.clear_calls();
  }
};

class NumberOutsideTheTable : public Numbers, public ::testing::WithParamInterface<NumberedCall> {};

TEST_P(NumberOutsideTheTable, IsARangeErrorBeforeTheDriverHearsAnything) {
  const std::int32_t numbers[] = {11, -1, std::numeric_limits<std::int32_t>::min()};
  for (std::int32_t n : numbers) {
    EXPECT_THROW(GetParam().call(lib(), n), RangeError) << n;
    EXPECT_TRUE(fake.calls().empty()) << n;
  }
  // The same operation on a number of the table does reach the card.
  GetParam().call(lib(), 1);
}

INSTANTIATE_TEST_SUITE_P(Operations, NumberOutsideTheTable, ::testing::ValuesIn(numbered_calls()),
                         [](const auto& info) { return std::string(info.param.name); });

// Number 0: what each operation has always answered for it, and no traffic.
TEST_F(Numbers, ZeroIsRefusedIgnoredOrARangeErrorAsEachOperationSays) {
  auto s = samples(64);
  const SegmentRecord r{s.data(), 64, 1, 0};
  EXPECT_EQ(lib().CreateSingleSegment(0, 1, 64, 1, 2047, 2047, s.data(), 1), ST_DOWNLOAD_REFUSED);
  EXPECT_EQ(lib().CreateSegments(0, 1, 1, 2047, 2047, &r, false), ST_DOWNLOAD_REFUSED);
  EXPECT_EQ(lib().Place_MRK2(0, -10), 0u);
  EXPECT_EQ(lib().Ext10MHz(0, 1), 0u);
  EXPECT_THROW(lib().Initialize(0), RangeError);
  EXPECT_THROW(lib().Open(0), RangeError);
  EXPECT_THROW(lib().Close(0), RangeError);
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(Numbers, OpenAndCloseAnswerANumberPastTheTableAsOnePastTheCount) {
  for (std::int32_t n : {2, 11, std::numeric_limits<std::int32_t>::max()}) {
    fake.clear_calls();
    EXPECT_EQ(lib().Open(n), ST_CARD_NUMBER) << n;
    EXPECT_EQ(lib().Close(n), ST_CARD_NUMBER) << n;
    EXPECT_EQ(lib().USB_Open(n), ST_CARD_NUMBER) << n;
    EXPECT_EQ(fake.calls_of(Call::CreateList).size(), 3u) << "each enumerates first";
    EXPECT_TRUE(fake.calls_of(Call::Open).empty());
  }
  attach({});
  lib().SetDescription("Orx2500");
  EXPECT_EQ(lib().Open(11), ST_NO_CARDS);
}

TEST_F(Numbers, MemoryWritesRefuseBadArgumentsBeforeTheNumber) {
  EXPECT_EQ(lib().Write_SegCode(11, nullptr, 0), ST_DOWNLOAD_REFUSED);
  const std::uint16_t word = 0;
  EXPECT_EQ(lib().Write_QDR(0, &word, 0, 0, 0), ST_DOWNLOAD_REFUSED);
  EXPECT_EQ(lib().Write_QDR(11, &word, 1, 0, 4), ST_DOWNLOAD_REFUSED);
  EXPECT_TRUE(fake.calls().empty());
}

// Two libraries are two programs' worth of cards: what one does never shows in the other.
TEST(CardLibraries, ShareNothing) {
  RecordingDriver fake_a({"Orx2500_E_SN322_M8"}), fake_b({"Orx2500_E_SN322_M8"});
  CardLibrary a(&fake_a), b(&fake_b);
  a.bus().sleep_ms = b.bus().sleep_ms = [](std::uint32_t) {};
  b.SetDescription("other");
  a.SetDescription("Orx2500");
  ASSERT_EQ(a.Open(1), 0u);
  ASSERT_EQ(a.Initialize(1), 0u);
  ASSERT_GT(a.SetClkRate(1, 1.5e9), 0.0);
  a.Run(1, true);
  a.open_calibration_editor(1);

  EXPECT_TRUE(fake_b.calls().empty());
  EXPECT_EQ(b.bus().DescriptionFilter, "other");
  EXPECT_FALSE(b.bus().Calibration.Edit_Cal_Active);
  const CardView untouched = b.view(1);
  EXPECT_FALSE(untouched.open);
  EXPECT_FALSE(untouched.running);
  EXPECT_EQ(untouched.clock_hz, 0.0);
  EXPECT_TRUE(untouched.description.empty());
  EXPECT_EQ(untouched.shadows, ShadowRegisters{});
  EXPECT_TRUE(a.view(1).running);
}

bool same_call(const CallRecord& x, const CallRecord& y) {
  return x.call == y.call && x.dev == y.dev && x.mask == y.mask && x.mode == y.mode && x.ms == y.ms &&
         x.bytes == y.bytes && x.status == y.status;
}

// Every documented entry point, run once on the program's library and once as
// the same operation on a library of the test's own: the same traffic in the
// same order shows each one reaches the operation it names.
TEST(ProgramLibrary, DocumentedEntryPointsAreItsOperations) {
  const std::vector<std::string> bus = {"Orx2500_E_SN322_M8", "Orx2500_Z_Orx41B_SN243_M16"};
  auto owned = std::make_unique<RecordingDriver>(bus);
  RecordingDriver& program_fake = *owned;
  CardLibrary& program = card_library();
  program.bus().install_driver(std::move(owned));
  program.bus().sleep_ms = [&program_fake](std::uint32_t ms) { program_fake.record_sleep(ms); };

  RecordingDriver own_fake(bus);
  CardLibrary own(&own_fake);
  own.bus().sleep_ms = [&own_fake](std::uint32_t ms) { own_fake.record_sleep(ms); };

  auto s1 = samples(64), s2 = samples(64);
  const SegmentRecord r{s1.data(), 64, 2, 0};
  const SegmentCode code = PAD_CODE;
  const std::uint16_t word = 0x1234;
  const std::uint8_t block[4] = {1, 2, 3, 4};
  std::uint32_t count = 0, v = 0, rx = 0, tx = 0, ev = 0;
  FT_Device_Info_Node d{};

  Orx2500_SetDescription("Orx2500");
  EXPECT_EQ(Orx2500_GetNumCards(), 2);
  Orx2500_Open(2);
  Orx2500_Initialize(2);
  Orx2500_Ext10MHz(2, 1);
  Orx2500_SetClkRate(2, 1.5e9);
  Orx2500_Write_PLL(2, 0x00C80000);
  Orx2500_Write_Reg(2, 7, 5);
  Orx2500_CreateSingleSegment(2, 1, 64, 3, 100, 200, s2.data(), 1);
  Orx2500_CreateSegments(2, 2, 1, 2047, 2047, &r, true);
  Orx2500_Write_SegCode(2, &code, 0);
  Orx2500_Write_QDR(2, &word, 1, 1, 2);
  Orx2500_SelExtTrig(2, 0);
  Orx2500_Run(2, 1);
  Orx2500_SoftTrigger(2);
  Orx2500_Place_MRK2(2, 4);
  Orx2500_Debug(2, 1);
  Orx2500_Stop(2);
  Orx2500_GetCardDetails(2, d);
  Orx2500_GetSerialNumber(2);
  Orx2500_Read_Word(2, v);
  Orx2500_FIFO_Status(2, rx, tx, ev);
  Orx2500_PWR_DWN(2);
  Orx2500_Reset_FPGA(2);
  USB_ListDevices(count);
  USB_GetDetail(2);
  USB_WriteReg(2, 1, 9);
  USB_WriteBlock(2, block, 4);
  USB_ReadWord(2, v);
  USB_GetFIFOStatus(2, rx, tx, ev);
  USB_ResetFPGA(2);
  USB_PowerDown(2);
  Orx2500_Close(2);
  USB_Open(1);
  USB_Close(1);

  own.SetDescription("Orx2500");
  EXPECT_EQ(own.GetNumCards(), 2);
  own.Open(2);
  own.Initialize(2);
  own.Ext10MHz(2, 1);
  own.SetClkRate(2, 1.5e9);
  own.Write_PLL(2, 0x00C80000);
  own.Write_Reg(2, 7, 5);
  own.CreateSingleSegment(2, 1, 64, 3, 100, 200, s1.data(), 1);
  own.CreateSegments(2, 2, 1, 2047, 2047, &r, true);
  own.Write_SegCode(2, &code, 0);
  own.Write_QDR(2, &word, 1, 1, 2);
  own.SelExtTrig(2, false);
  own.Run(2, true);
  own.SoftTrigger(2);
  own.Place_MRK2(2, 4);
  own.Debug(2, 1);
  own.Stop(2);
  own.GetCardDetails(2, d);
  own.GetSerialNumber(2);
  own.Read_Word(2, v);
  own.FIFO_Status(2, rx, tx, ev);
  own.PWR_DWN(2);
  own.Reset_FPGA(2);
  own.USB_ListDevices(count);
  own.USB_GetDetail(2);
  own.USB_WriteReg(2, 1, 9);
  own.USB_WriteBlock(2, block, 4);
  own.USB_ReadWord(2, v);
  own.USB_GetFIFOStatus(2, rx, tx, ev);
  own.USB_ResetFPGA(2);
  own.USB_PowerDown(2);
  own.Close(2);
  own.USB_Open(1);
  own.USB_Close(1);

  const std::vector<CallRecord>& from_program = program_fake.calls();
  const std::vector<CallRecord>& from_own = own_fake.calls();
  ASSERT_EQ(from_program.size(), from_own.size());
  for (std::size_t i = 0; i < from_own.size(); ++i)
    EXPECT_TRUE(same_call(from_program[i], from_own[i])) << "call " << i << ": " << test::call_name(from_own[i].call);
  EXPECT_EQ(program.view(2).shadows, own.view(2).shadows);
  EXPECT_EQ(program.view(2).pll_shadow, own.view(2).pll_shadow);
}

}  // namespace
}  // namespace orx
