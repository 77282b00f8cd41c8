#include "usb/libftdi_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace orx {
namespace {

// ---- status table ----------------------------------------------------------

struct StatusCase {
  LibftdiCall call;
  int code;
  FT_STATUS expected;
};

class StatusTable : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTable, MapsCodeOfCallToD2xxStatus) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(status_from_libftdi(c.call, c.code), c.expected)
      << "call " << static_cast<int>(c.call) << " code " << c.code;
}

using C = LibftdiCall;
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusTable,
    ::testing::Values(
        // Success and counts are FT_OK whatever the call.
        StatusCase{C::FindAll, 0, FT_OK}, StatusCase{C::FindAll, 3, FT_OK},
        StatusCase{C::WriteData, 4096, FT_OK}, StatusCase{C::Libusb, 0, FT_OK},
        // Start-up.
        StatusCase{C::Init, -1, FT_INSUFFICIENT_RESOURCES},
        StatusCase{C::Init, -2, FT_INSUFFICIENT_RESOURCES}, StatusCase{C::Init, -3, FT_OTHER_ERROR},
        // Listing.
        StatusCase{C::FindAll, -3, FT_INSUFFICIENT_RESOURCES}, StatusCase{C::FindAll, -5, FT_IO_ERROR},
        StatusCase{C::FindAll, -6, FT_IO_ERROR}, StatusCase{C::FindAll, -4, FT_OTHER_ERROR},
        StatusCase{C::GetStrings, -1, FT_INVALID_PARAMETER},
        StatusCase{C::GetStrings, -4, FT_DEVICE_NOT_OPENED},
        StatusCase{C::GetStrings, -8, FT_IO_ERROR}, StatusCase{C::GetStrings, -11, FT_IO_ERROR},
        // Opening: refusals are "not opened", a device that stops answering is I/O.
        StatusCase{C::OpenDev, -3, FT_DEVICE_NOT_OPENED}, StatusCase{C::OpenDev, -4, FT_DEVICE_NOT_OPENED},
        StatusCase{C::OpenDev, -5, FT_DEVICE_NOT_OPENED}, StatusCase{C::OpenDev, -8, FT_DEVICE_NOT_OPENED},
        StatusCase{C::OpenDev, -11, FT_DEVICE_NOT_OPENED}, StatusCase{C::OpenDev, -6, FT_IO_ERROR},
        StatusCase{C::OpenDev, -7, FT_IO_ERROR}, StatusCase{C::OpenDev, -13, FT_IO_ERROR},
        StatusCase{C::OpenDev, -1, FT_OTHER_ERROR},
        StatusCase{C::Close, -1, FT_IO_ERROR}, StatusCase{C::Close, -3, FT_INVALID_HANDLE},
        StatusCase{C::SetBitmode, -1, FT_IO_ERROR}, StatusCase{C::SetBitmode, -2, FT_DEVICE_NOT_OPENED},
        StatusCase{C::ReadPins, -1, FT_IO_ERROR}, StatusCase{C::ReadPins, -2, FT_DEVICE_NOT_OPENED},
        StatusCase{C::ReadPins, -5, FT_OTHER_ERROR},
        // Data calls pass libusb's codes through.
        StatusCase{C::WriteData, -666, FT_DEVICE_NOT_OPENED}, StatusCase{C::WriteData, -1, FT_IO_ERROR},
        StatusCase{C::ReadData, -666, FT_DEVICE_NOT_OPENED}, StatusCase{C::ReadData, -7, FT_IO_ERROR},
        StatusCase{C::ReadData, -4, FT_DEVICE_NOT_FOUND}, StatusCase{C::ReadData, -11, FT_INSUFFICIENT_RESOURCES},
        // libusb's own codes.
        StatusCase{C::Libusb, -1, FT_IO_ERROR}, StatusCase{C::Libusb, -2, FT_INVALID_PARAMETER},
        StatusCase{C::Libusb, -3, FT_DEVICE_NOT_OPENED}, StatusCase{C::Libusb, -4, FT_DEVICE_NOT_FOUND},
        StatusCase{C::Libusb, -5, FT_DEVICE_NOT_FOUND}, StatusCase{C::Libusb, -6, FT_DEVICE_NOT_OPENED},
        StatusCase{C::Libusb, -7, FT_IO_ERROR}, StatusCase{C::Libusb, -8, FT_IO_ERROR},
        StatusCase{C::Libusb, -9, FT_IO_ERROR}, StatusCase{C::Libusb, -10, FT_IO_ERROR},
        StatusCase{C::Libusb, -11, FT_INSUFFICIENT_RESOURCES},
        StatusCase{C::Libusb, -12, FT_NOT_SUPPORTED}, StatusCase{C::Libusb, -99, FT_OTHER_ERROR},
        StatusCase{C::Libusb, -42, FT_OTHER_ERROR}));

// ---- ORX_USB_IDS -----------------------------------------------------------

struct IdsCase {
  const char* text;
  std::vector<UsbId> ids;
  std::size_t problems;
};

class UsbIdsParse : public ::testing::TestWithParam<IdsCase> {};

TEST_P(UsbIdsParse, KeepsGoodPairsAndReportsTheRest) {
  const IdsCase& c = GetParam();
  const UsbIdList got = parse_usb_ids(c.text);
  EXPECT_EQ(got.ids, c.ids) << '"' << c.text << '"';
  EXPECT_EQ(got.problems.size(), c.problems) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbIdsParse,
    ::testing::Values(IdsCase{"", {}, 0}, IdsCase{"0403:6014", {{0x0403, 0x6014}}, 0},
                      IdsCase{"1234:abcd,0x1D50:0X6018", {{0x1234, 0xabcd}, {0x1d50, 0x6018}}, 0},
                      IdsCase{" 1:2 ,\t3:4\t", {{1, 2}, {3, 4}}, 0},
                      IdsCase{"1:2,,3:4,", {{1, 2}, {3, 4}}, 0},      // empty entries are skipped
                      IdsCase{"1:2,1:2,0001:0002", {{1, 2}}, 0},     // repeats kept once
                      IdsCase{"12345:1", {}, 1},                     // five digits
                      IdsCase{"0x:1", {}, 1}, IdsCase{"1:", {}, 1}, IdsCase{":1", {}, 1},
                      IdsCase{"1:2:3", {}, 1}, IdsCase{"1-2", {}, 1}, IdsCase{"g:1", {}, 1},
                      IdsCase{"1:2x", {}, 1}, IdsCase{"1 : 2", {}, 1}, IdsCase{"+1:2", {}, 1},
                      IdsCase{"0:0", {}, 1}, IdsCase{"0:1", {{0, 1}}, 0},
                      IdsCase{"bad,0403:6014,also bad", {{0x0403, 0x6014}}, 2}));

TEST(UsbIdsParse, ProblemNamesTheEntry) {
  const UsbIdList got = parse_usb_ids("0403:6014,04o3:6014");
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_NE(got.problems[0].find("\"04o3:6014\""), std::string::npos) << got.problems[0];
  EXPECT_NE(got.problems[0].find("ORX_USB_IDS"), std::string::npos) << got.problems[0];
}

TEST(UsbIdsSearched, DefaultsFirstThenNewExtras) {
  const std::vector<UsbId> ids = searched_usb_ids({{0x0403, 0x6014}, {0x1d50, 0x6018}});
  const std::vector<UsbId> expected = {{0x0403, 0x6001}, {0x0403, 0x6010}, {0x0403, 0x6011},
                                       {0x0403, 0x6014}, {0x0403, 0x6015}, {0x1d50, 0x6018}};
  EXPECT_EQ(ids, expected);
}

TEST(UsbIdsSearched, FactoryReadsTheEnvironmentAndReportsBadEntries) {
  ASSERT_EQ(setenv("ORX_USB_IDS", "1d50:6018,nonsense", 1), 0);
  ::testing::internal::CaptureStderr();
  std::unique_ptr<FtdiDriver> driver = make_libftdi_driver();
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("ORX_USB_IDS");
  auto* libftdi = dynamic_cast<LibftdiDriver*>(driver.get());
  ASSERT_NE(libftdi, nullptr);
  EXPECT_EQ(libftdi->searched_ids().size(), default_usb_ids().size() + 1);
  EXPECT_EQ(libftdi->searched_ids().back(), (UsbId{0x1d50, 0x6018}));
  EXPECT_NE(err.find("orx2500: ORX_USB_IDS: ignoring \"nonsense\""), std::string::npos) << err;
}

// ---- device type, flags, id, location -------------------------------------

struct ChipCase {
  std::uint16_t bcd;
  std::uint8_t serial_index;
  FtdiChip chip;
  std::uint32_t d2xx_type;
  bool high_speed;
};

class ChipType : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ChipType, FromDescriptorToD2xxType) {
  const ChipCase& c = GetParam();
  EXPECT_EQ(chip_from_descriptor(c.bcd, c.serial_index), c.chip) << std::hex << c.bcd;
  EXPECT_EQ(d2xx_device_type(c.chip), c.d2xx_type);
  EXPECT_EQ(is_high_speed_chip(c.chip), c.high_speed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChipType,
    ::testing::Values(ChipCase{0x200, 3, FtdiChip::AM, FT_DEVICE_AM, false},
                      ChipCase{0x200, 0, FtdiChip::BM, FT_DEVICE_BM, false},
                      ChipCase{0x400, 3, FtdiChip::BM, FT_DEVICE_BM, false},
                      ChipCase{0x500, 3, FtdiChip::FT2232C, FT_DEVICE_2232C, false},
                      ChipCase{0x600, 3, FtdiChip::R, FT_DEVICE_232R, false},
                      ChipCase{0x700, 3, FtdiChip::FT2232H, FT_DEVICE_2232H, true},
                      ChipCase{0x800, 3, FtdiChip::FT4232H, FT_DEVICE_4232H, true},
                      ChipCase{0x900, 3, FtdiChip::FT232H, 8u, true},
                      ChipCase{0x1000, 3, FtdiChip::FT230X, FT_DEVICE_X_SERIES, false},
                      ChipCase{0x2400, 3, FtdiChip::Unknown, FT_DEVICE_UNKNOWN, false}));

struct FlagsCase {
  bool opened;
  FtdiChip chip;
  UsbSpeed speed;
  std::uint32_t flags;
};

class DetailFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(DetailFlags, OpenedAndHighSpeed) {
  const FlagsCase& c = GetParam();
  EXPECT_EQ(detail_flags(c.opened, c.chip, c.speed), c.flags);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetailFlags,
    ::testing::Values(FlagsCase{false, FtdiChip::FT232H, UsbSpeed::High, FT_FLAGS_HISPEED},
                      FlagsCase{true, FtdiChip::FT232H, UsbSpeed::High, FT_FLAGS_HISPEED | FT_FLAGS_OPENED},
                      FlagsCase{true, FtdiChip::FT232H, UsbSpeed::Unknown, 3u},
                      FlagsCase{false, FtdiChip::FT2232H, UsbSpeed::Super, FT_FLAGS_HISPEED},
                      FlagsCase{true, FtdiChip::FT232H, UsbSpeed::Full, FT_FLAGS_OPENED},
                      FlagsCase{true, FtdiChip::R, UsbSpeed::Full, FT_FLAGS_OPENED},
                      FlagsCase{false, FtdiChip::R, UsbSpeed::High, 0u},
                      FlagsCase{false, FtdiChip::Unknown, UsbSpeed::High, 0u}));

TEST(DeviceId, VendorHighProductLow) {
  EXPECT_EQ(d2xx_device_id({0x0403, 0x6014}), 0x04036014u);
  EXPECT_EQ(d2xx_device_id({0xffff, 0x0001}), 0xffff0001u);
}

struct LocCase {
  std::uint8_t bus;
  std::vector<std::uint8_t> ports;
  std::uint32_t loc;
};

class LocationId : public ::testing::TestWithParam<LocCase> {};

TEST_P(LocationId, BusThenPortNibbles) {
  const LocCase& c = GetParam();
  EXPECT_EQ(d2xx_location_id(c.bus, c.ports), c.loc) << std::hex << c.loc;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocationId,
    ::testing::Values(LocCase{3, {1, 4, 2}, 0x03000142u}, LocCase{1, {2}, 0x01000002u},
                      LocCase{255, {15}, 0xff00000fu}, LocCase{2, {}, 0x02000000u},
                      LocCase{1, {1, 2, 3, 4, 5, 6}, 0x01123456u},
                      LocCase{1, {7, 1, 2, 3, 4, 5, 6}, 0x01123456u},  // deepest six kept
                      LocCase{1, {20, 3}, 0x010000f3u}));               // wide port clamped

// ---- fixed fields ----------------------------------------------------------

struct FieldCase {
  std::string text;
  std::string expected;
};

class FixedField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FixedField, CutAndNulTerminatedWithinTheField) {
  const FieldCase& c = GetParam();
  // A 16-byte field between guard bytes that must survive.
  char buffer[20];
  std::memset(buffer, 'G', sizeof buffer);
  char* field = buffer + 2;
  copy_to_field(field, 16, c.text);
  EXPECT_EQ(std::string(field), c.expected);
  for (std::size_t i = c.expected.size(); i < 16; ++i) EXPECT_EQ(field[i], '\0') << i;
  EXPECT_EQ(buffer[0], 'G');
  EXPECT_EQ(buffer[1], 'G');
  EXPECT_EQ(buffer[18], 'G');
  EXPECT_EQ(buffer[19], 'G');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedField,
    ::testing::Values(FieldCase{"", ""}, FieldCase{"FT1ABCDE", "FT1ABCDE"},
                      FieldCase{"123456789012345", "123456789012345"},
                      FieldCase{"1234567890123456", "123456789012345"},
                      FieldCase{"a much longer serial number", "a much longer s"},
                      FieldCase{std::string("ab\0cd", 5), "ab"}));

TEST(FixedField, DetailRecordFieldsTakeSixtyThreeAndFifteen) {
  FT_Device_Info_Node node;
  const std::string long_text(100, 'x');
  copy_to_field(node.Description, sizeof node.Description, long_text);
  copy_to_field(node.SerialNumber, sizeof node.SerialNumber, long_text);
  EXPECT_EQ(std::strlen(node.Description), 63u);
  EXPECT_EQ(std::strlen(node.SerialNumber), 15u);
}

// ---- the card chip's EEPROM settings ----------------------------------------

constexpr int kIo = 8;         // libftdi's CBUSH_IOMODE
constexpr int kFifo245 = 1;    // libftdi's CHANNEL_IS_FIFO
const std::string kDesc = "Orx2500_E_SN322_M8";

ChipEeprom valid(int port_a, std::array<int, 4> cbus) {
  ChipEeprom e;
  e.state = ChipEeprom::State::Valid;
  e.port_a = port_a;
  e.cbus_bitbang = cbus;
  return e;
}

struct EepromCase {
  const char* name;
  ChipEeprom eeprom;
  std::vector<std::string> says;      // parts the line must hold
  std::vector<std::string> not_says;  // parts it must not
};

class ChipConfiguration : public ::testing::TestWithParam<EepromCase> {};

TEST_P(ChipConfiguration, OneLineNamingTheCardWhatIsWrongAndWhatToSet) {
  const std::string line = chip_configuration_problem(kDesc, GetParam().eeprom);
  EXPECT_EQ(line.rfind("USB chip of \"Orx2500_E_SN322_M8\": ", 0), 0u) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
  for (const std::string& part : GetParam().says) EXPECT_NE(line.find(part), std::string::npos) << part << " | " << line;
  for (const std::string& part : GetParam().not_says) EXPECT_EQ(line.find(part), std::string::npos) << part << " | " << line;
}

const char* kSetFifo = "set port A to 245 FIFO, or the card receives no data";
const char* kSetIo = "set C5, C6, C8 and C9 to IOMODE, or the FPGA reset and power-down do not reach the card";
const char* kNoWrite = "never changes the EEPROM";

INSTANTIATE_TEST_SUITE_P(
    Cases, ChipConfiguration,
    ::testing::Values(
        EepromCase{"uart", valid(0, {kIo, kIo, kIo, kIo}), {"port A is UART, not 245 FIFO (", kSetFifo, kNoWrite}, {"C5", "C8"}},
        EepromCase{"cpu_fifo", valid(2, {kIo, kIo, kIo, kIo}), {"port A is CPU FIFO, not 245 FIFO"}, {"IOMODE ("}},
        EepromCase{"reset_pin", valid(kFifo245, {kIo, kIo, 0, kIo}), {"C8 is TRISTATE, not IOMODE (", kSetIo, kNoWrite}, {"port A", "C5 is", "C9 is"}},
        EepromCase{"two_pins", valid(kFifo245, {4, kIo, kIo, 6}), {"C5 is PWREN, C9 is DRIVE_0, not IOMODE"}, {"port A"}},
        EepromCase{"both", valid(0, {kIo, 7, kIo, kIo}), {"port A is UART, not 245 FIFO", "; C6 is DRIVE_1, not IOMODE", kSetFifo, kSetIo}, {}},
        EepromCase{"blank", [] { ChipEeprom e; e.state = ChipEeprom::State::Blank; return e; }(),
                 {"its EEPROM is empty", "port A is UART", kSetFifo, kSetIo, kNoWrite}, {}},
        EepromCase{"bad_checksum", [] { ChipEeprom e; e.state = ChipEeprom::State::BadChecksum; return e; }(),
                 {"fails its checksum and the chip ignores it", kSetFifo, kSetIo}, {}},
        EepromCase{"unread", [] { ChipEeprom e; e.read_error = "reading eeprom failed"; return e; }(),
                 {"its EEPROM cannot be read (reading eeprom failed)", "not checked"}, {kSetFifo}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChipConfiguration, RightSettingsGiveNoLine) {
  EXPECT_EQ(chip_configuration_problem(kDesc, valid(kFifo245, {kIo, kIo, kIo, kIo})), "");
}

// ---- the driver on a machine without FTDI devices --------------------------

// No device carries the reserved vendor id 0xffff, so this list is empty on any
// machine; with no USB access at all the driver reports an empty bus too.
const std::vector<UsbId> kNoSuchDevice = {{0xffff, 0xfffe}};

TEST(LibftdiWithoutDevices, ListsNothingAndOpenFailsWithD2xxStatus) {
  LibftdiDriver driver(kNoSuchDevice);
  std::uint32_t count = 77;
  EXPECT_EQ(driver.create_device_info_list(count), FT_OK);
  EXPECT_EQ(count, 0u);
  FT_Device_Info_Node detail;
  EXPECT_EQ(driver.get_device_info_detail(0, detail), FT_DEVICE_NOT_FOUND);
  FtHandle handle = 0;
  EXPECT_EQ(driver.open(0, handle), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(handle, 0u);
}

TEST(LibftdiWithoutDevices, OpenWithoutAListBuildsOneFirst) {
  LibftdiDriver driver(kNoSuchDevice);
  FtHandle handle = 0;
  EXPECT_EQ(driver.open(0, handle), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(handle, 0u);
}

TEST(LibftdiWithoutDevices, DefaultIdsListWithoutCrashAndIndexPastTheEndIsNotFound) {
  // Whatever this machine has attached, the status is a D2XX one and the
  // index one past the list is refused.
  LibftdiDriver driver;
  std::uint32_t count = 0;
  const FT_STATUS st = driver.create_device_info_list(count);
  EXPECT_TRUE(st == FT_OK || st == FT_IO_ERROR || st == FT_INSUFFICIENT_RESOURCES) << st;
  FtHandle handle = 0;
  EXPECT_EQ(driver.open(count, handle), FT_DEVICE_NOT_FOUND);
  FT_Device_Info_Node detail;
  EXPECT_EQ(driver.get_device_info_detail(count, detail), FT_DEVICE_NOT_FOUND);
  // Listing again is as good as the first time.
  std::uint32_t again = 0;
  EXPECT_EQ(driver.create_device_info_list(again), st);
  EXPECT_EQ(again, count);
}

// A machine where libusb cannot start (no usbfs, a locked-down container).
class NoUsbDriver : public LibftdiDriver {
 public:
  int starts = 0;

 protected:
  ftdi_context* new_context() override {
    ++starts;
    return nullptr;
  }
};

TEST(LibftdiWithoutUsb, EmptyListStatusZeroAndOneMessage) {
  NoUsbDriver driver;
  ::testing::internal::CaptureStderr();
  std::uint32_t count = 5;
  EXPECT_EQ(driver.create_device_info_list(count), FT_OK);
  EXPECT_EQ(count, 0u);
  count = 5;
  EXPECT_EQ(driver.create_device_info_list(count), FT_OK);
  EXPECT_EQ(count, 0u);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(driver.starts, 2);  // tried again, in case USB came up meanwhile
  const std::string line = "orx2500: USB is not available";
  ASSERT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find(line, err.find(line) + 1), std::string::npos) << "reported twice: " << err;
  FtHandle handle = 0;
  EXPECT_EQ(driver.open(0, handle), FT_DEVICE_NOT_FOUND);
  FT_Device_Info_Node detail;
  EXPECT_EQ(driver.get_device_info_detail(0, detail), FT_DEVICE_NOT_FOUND);
}

class LibftdiBadHandle : public ::testing::TestWithParam<FtHandle> {};

TEST_P(LibftdiBadHandle, EveryHandleCallAnswersInvalidHandle) {
  LibftdiDriver driver(kNoSuchDevice);
  const FtHandle h = GetParam();
  std::uint8_t pins = 0x5a;
  EXPECT_EQ(driver.get_bit_mode(h, pins), FT_INVALID_HANDLE);
  EXPECT_EQ(pins, 0x5a);
  EXPECT_EQ(driver.set_bit_mode(h, 0xff, FT_BITMODE_SYNC_FIFO), FT_INVALID_HANDLE);
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  std::uint32_t written = 9;
  EXPECT_EQ(driver.write(h, bytes, 4, written), FT_INVALID_HANDLE);
  EXPECT_EQ(written, 0u);
  std::uint8_t in[4] = {};
  std::uint32_t got = 9;
  EXPECT_EQ(driver.read(h, in, 4, got), FT_INVALID_HANDLE);
  EXPECT_EQ(got, 0u);
  std::uint32_t rx = 0, tx = 0, event = 0;
  EXPECT_EQ(driver.get_status(h, rx, tx, event), FT_INVALID_HANDLE);
  EXPECT_EQ(driver.close(h), FT_INVALID_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(Handles, LibftdiBadHandle, ::testing::Values(FtHandle{0}, FtHandle{1}, FtHandle{0xdead}));

}  // namespace
}  // namespace orx
