#include "usb/tracing_driver.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "card/card_library.h"
#include "card/register_frame.h"
#include "card/usb_link.h"
#include "common/orx_error.h"
#include "tests/support/card_fixture.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line without its time stamp, which is the only field that varies.
std::string without_time(const std::string& line) {
  return std::regex_replace(line, std::regex(",\"t_us\":[0-9]+"), "");
}

class Tracing : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<test::RecordingDriver>(
        std::vector<std::string>{"USB Serial Converter", "Orx2500_E_SN322_M8"});
    fake_ = fake.get();
    tracer_ = std::make_unique<TracingDriver>(std::move(fake), path_);
    library_ = test::library_on(*tracer_, [](std::uint32_t) {});
  }

  CardLibrary& lib() { return *library_; }

  test::ScratchDir scratch_;  // the trace file lives and goes with it
  std::string path_ = "trace.jsonl";
  test::RecordingDriver* fake_ = nullptr;
  std::unique_ptr<TracingDriver> tracer_;
  std::unique_ptr<CardLibrary> library_;
};

TEST_F(Tracing, SmallSessionGivesOneExactLinePerCall) {
  lib().SetDescription("Orx2500");
  ASSERT_EQ(lib().USB_Open(1), 0u);
  ASSERT_EQ(lib().Write_Reg(1, 3, 0x0C000100), 0u);
  ASSERT_EQ(lib().Write_Reg(1, 0, 0), 0u);
  fake_->queue_read({0x12, 0x34, 0x56, 0x78});
  std::uint32_t word = 0, rx = 0, tx = 0, ev = 0;
  ASSERT_EQ(lib().USB_ReadWord(1, word), 0u);
  fake_->set_queue_status(3, 0, 1);
  ASSERT_EQ(lib().USB_GetFIFOStatus(1, rx, tx, ev), 0u);
  ASSERT_EQ(lib().USB_ResetFPGA(1), 0u);
  fake_->fail_every(test::Call::Close, FT_IO_ERROR);
  EXPECT_EQ(lib().USB_Close(1), FT_IO_ERROR);

  const std::vector<std::string> expected = {
      R"({"seq":1,"call":"FT_CreateDeviceInfoList","n":2,"status":0})",
      R"({"seq":2,"call":"FT_GetDeviceInfoDetail","dev":0,"desc":"USB Serial Converter","status":0})",
      R"({"seq":3,"call":"FT_GetDeviceInfoDetail","dev":1,"desc":"Orx2500_E_SN322_M8","status":0})",
      R"({"seq":4,"call":"FT_Open","dev":1,"status":0})",
      R"({"seq":5,"call":"FT_Write","dev":1,"n":8,"crc32":"2af683a5","hex":"000000030001000c","written":8,"status":0})",
      R"({"seq":6,"call":"FT_Write","dev":1,"n":4,"crc32":"2144df1c","hex":"00000000","written":4,"status":0})",
      R"({"seq":7,"call":"FT_Read","dev":1,"n":4,"hex":"12345678","got":4,"status":0})",
      R"({"seq":8,"call":"FT_GetStatus","dev":1,"rx":3,"tx":0,"event":1,"status":0})",
      R"({"seq":9,"call":"FT_GetBitMode","dev":1,"status":0})",
      R"({"seq":10,"call":"FT_SetBitMode","dev":1,"mask":248,"mode":32,"status":0})",
      R"({"seq":11,"call":"FT_SetBitMode","dev":1,"mask":252,"mode":32,"status":0})",
      R"({"seq":12,"call":"FT_SetBitMode","dev":1,"mask":248,"mode":32,"status":0})",
      R"({"seq":13,"call":"FT_SetBitMode","dev":1,"mask":255,"mode":64,"status":0})",
      R"({"seq":14,"call":"FT_CreateDeviceInfoList","n":2,"status":0})",
      R"({"seq":15,"call":"FT_GetDeviceInfoDetail","dev":0,"desc":"USB Serial Converter","status":0})",
      R"({"seq":16,"call":"FT_GetDeviceInfoDetail","dev":1,"desc":"Orx2500_E_SN322_M8","status":0})",
      R"({"seq":17,"call":"FT_Close","dev":1,"status":4})",
  };
  const auto lines = read_lines(path_);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(without_time(lines[i]), expected[i]) << i;
}

TEST_F(Tracing, TimeStampsAreMonotonic) {
  std::uint32_t n = 0;
  for (int i = 0; i < 5; ++i) tracer_->create_device_info_list(n);
  long long last = -1;
  for (const std::string& line : read_lines(path_)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, std::regex("\"t_us\":([0-9]+)")));
    const long long t = std::stoll(m[1]);
    EXPECT_GE(t, last);
    last = t;
  }
}

TEST_F(Tracing, AProgramKilledRightAfterAWriteKeepsItsLine) {
  // The trace is the card's record when the program dies: nothing may wait in
  // a buffer of the process when a call has returned.
  lib().SetDescription("Orx2500");
  ASSERT_EQ(lib().USB_Open(1), 0u);
  const std::size_t before = read_lines(path_).size();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    lib().Write_Reg(1, 7, 0x0F4243);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const auto lines = read_lines(path_);
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_NE(lines.back().find(R"("hex":"0000000743420f00","written":8,"status":0})"), std::string::npos)
      << lines.back();
}

TEST_F(Tracing, LargeWritesCarryCrcButNoHex) {
  lib().SetDescription("Orx2500");
  ASSERT_EQ(lib().USB_Open(1), 0u);
  std::vector<std::uint8_t> block(65, 0xAB);
  ASSERT_EQ(lib().USB_WriteBlock(1, block.data(), 65), 0u);
  block.resize(64);
  ASSERT_EQ(lib().USB_WriteBlock(1, block.data(), 64), 0u);
  const auto lines = read_lines(path_);
  const std::string big = lines[lines.size() - 2];
  const std::string small = lines.back();
  EXPECT_NE(big.find("\"n\":65,\"crc32\":\""), std::string::npos);
  EXPECT_EQ(big.find("\"hex\""), std::string::npos);
  std::string ab;
  for (int i = 0; i < 64; ++i) ab += "ab";
  EXPECT_NE(small.find("\"hex\":\"" + ab + "\""), std::string::npos);
  EXPECT_EQ(to_hex(block.data(), 2), "abab");
}

TEST_F(Tracing, FailedWriteShowsTheBytesThatWent) {
  lib().SetDescription("Orx2500");
  ASSERT_EQ(lib().USB_Open(1), 0u);
  fake_->fail_every(test::Call::Write, FT_IO_ERROR);
  const std::uint8_t frame[8] = {0, 0, 0, 7, 1, 0, 0, 0};
  EXPECT_EQ(lib().USB_WriteBlock(1, frame, 8), FT_IO_ERROR);
  const std::string line = read_lines(path_).back();
  EXPECT_NE(line.find(R"("n":8,)"), std::string::npos) << line;
  EXPECT_NE(line.find(R"(,"written":0,"status":4})"), std::string::npos) << line;
}

TEST_F(Tracing, ChipConfigurationPassesThroughWithoutATraceLine) {
  lib().SetDescription("Orx2500");
  fake_->set_chip_problem(1, "USB chip of \"Orx2500_E_SN322_M8\": port A is UART, not 245 FIFO");
  EXPECT_EQ(lib().chip_configuration_problem(1), "");  // not open
  ASSERT_EQ(lib().USB_Open(1), 0u);
  const std::size_t lines = read_lines(path_).size();
  EXPECT_EQ(lib().chip_configuration_problem(1), "USB chip of \"Orx2500_E_SN322_M8\": port A is UART, not 245 FIFO");
  EXPECT_EQ(read_lines(path_).size(), lines);
  ASSERT_EQ(lib().USB_Close(1), 0u);
  EXPECT_EQ(lib().chip_configuration_problem(1), "");
}

TEST(TraceHelpers, Crc32MatchesZlibCheckValue) {
  const char* check = "123456789";
  EXPECT_EQ(crc32_hex(reinterpret_cast<const std::uint8_t*>(check), 9), "cbf43926");
  EXPECT_EQ(crc32_hex(nullptr, 0), "00000000");
}

TEST(TraceDescriptions, AreJsonStringsWhateverTheirBytes) {
  test::ScratchDir scratch;
  TracingDriver tracer(std::make_unique<test::RecordingDriver>(std::vector<std::string>{"a\"b\\c\n\x01\xff"}),
                       "trace.jsonl");
  FT_Device_Info_Node node{};
  ASSERT_EQ(tracer.get_device_info_detail(0, node), FT_OK);
  const std::vector<std::string> lines = read_lines("trace.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("desc":"a\"b\\c\u000a\u0001\ufffd",)"), std::string::npos) << lines[0];
}

TEST(TraceHelpers, UnwritableTraceFileIsAFileError) {
  EXPECT_THROW(TracingDriver(std::make_unique<test::RecordingDriver>(), "/nonexistent-dir/trace.jsonl"),
               FileError);
}

}  // namespace
}  // namespace orx
