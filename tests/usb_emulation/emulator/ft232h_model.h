#pragma once
// An FTDI chip as the host sees it over USB, for tests: its descriptors and
// strings, the vendor requests libftdi sends, the EEPROM, the bit modes and
// the two bulk endpoints. Behind an FT232H's FIFO and CBUS pins stands the
// simulator's card model, so what the program sends is decoded as the card's
// FPGA would decode it. No USB library here: emulated_bus.* puts this on an
// emulated bus.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "simulator/simulated_card.h"
#include "usb/chip_profile.h"

namespace orx::emulation {

enum class ChipType { FT232H, FT232R };

// FT232H EEPROM byte 0, low nibble: what port A is.
enum : std::uint8_t {
  PORT_A_UART = 0,
  PORT_A_245_FIFO = 1,
  PORT_A_CPU_FIFO = 2,
  PORT_A_OPTO = 4,
  PORT_A_FT1284 = 8,
};

// FT232H ACBUS pin functions (EEPROM bytes 0x18-0x1C, one nibble per pin C0-C9).
enum : std::uint8_t {
  CBUS_TRISTATE = 0,
  CBUS_TXLED = 1,
  CBUS_RXLED = 2,
  CBUS_TXRXLED = 3,
  CBUS_PWREN = 4,
  CBUS_SLEEP = 5,
  CBUS_DRIVE_0 = 6,
  CBUS_DRIVE_1 = 7,
  CBUS_IOMODE = 8,
  CBUS_TXDEN = 9,
  CBUS_CLK30 = 10,
};

// The EEPROM pins behind CBUS bit-bang lines 0-3 on an FT232H (ACBUS5, 6, 8, 9).
inline constexpr std::array<int, 4> CBUS_BITBANG_PINS = CARD_CHIP.eeprom_cbus_pins;
static_assert(CARD_CHIP.eeprom_port_a == PORT_A_245_FIFO && CARD_CHIP.eeprom_cbus_function == CBUS_IOMODE);

// What the chip's EEPROM holds, as far as the card depends on it.
struct EepromContents {
  bool blank = false;             // never programmed: all 0xFF
  bool bad_checksum = false;      // programmed, but the checksum does not match
  std::uint8_t port_a = PORT_A_245_FIFO;
  std::array<std::uint8_t, 10> cbus = {CBUS_TRISTATE, CBUS_TXLED,  CBUS_RXLED,  CBUS_TRISTATE,
                                       CBUS_TRISTATE, CBUS_IOMODE, CBUS_IOMODE, CBUS_TRISTATE,
                                       CBUS_IOMODE,   CBUS_IOMODE};
};

struct DeviceProfile {
  std::string description;               // USB product string
  std::string serial = "FT000001";
  std::string manufacturer = "FTDI";
  std::uint16_t vendor = CARD_CHIP.vendor;
  std::uint16_t product = CARD_CHIP.product;
  ChipType chip = ChipType::FT232H;
  EepromContents eeprom;
  // The kernel driver bound to its interface when it is plugged in, as Linux
  // binds ftdi_sio to every FTDI chip; "" for none.
  std::string kernel_driver = "ftdi_sio";
};

// A card's chip (FT232H, 0403:6014, card EEPROM) with the given description.
DeviceProfile card_profile(const std::string& description, const std::string& serial);
// A plain FTDI serial converter (FT232R, 0403:6001).
DeviceProfile serial_converter_profile(const std::string& description, const std::string& serial);

// The device and configuration descriptors, as the kernel keeps them in
// sysfs ("descriptors").
std::vector<std::uint8_t> usb_descriptors(const DeviceProfile& profile);
// The chip's 256-byte EEPROM (93C56) image.
std::array<std::uint8_t, 256> eeprom_image(const DeviceProfile& profile);
// FTDI's EEPROM checksum over all words but the last.
std::uint16_t eeprom_checksum(const std::uint8_t* image, std::size_t size);

// The two modem-status bytes that open every bulk IN packet.
inline constexpr std::uint8_t MODEM_STATUS_0 = 0x32;
inline constexpr std::uint8_t MODEM_STATUS_1 = 0x60;

class Ft232hModel {
 public:
  explicit Ft232hModel(DeviceProfile profile);

  struct ControlAnswer {
    bool stall = false;
    std::vector<std::uint8_t> data;  // IN requests: the data stage
  };
  // One control transfer on endpoint 0, given its 8 setup bytes. (No request
  // the chip knows has an OUT data stage.)
  ControlAnswer control(const std::uint8_t* setup);

  // Bulk OUT (endpoint 0x02) goes into the chip's transmit buffer, and from
  // there to the far side of port A at that side's pace. The buffer takes a
  // packet only whole, when it has room for it; until then the chip NAKs it,
  // so the host's transfer waits. Who moves time and packets is the bus
  // (emulated_bus.*); these are the chip's parts of it.
  static constexpr std::size_t kOutBufferSize = 1024;
  std::size_t out_buffered() const { return out_buffer_.size(); }
  // Bytes per second the far side takes from the transmit buffer now: the
  // card's pace in synchronous FIFO mode from a 245 FIFO EEPROM while the card
  // is powered; the baud rate (ten bits a byte) when port A is a UART; else
  // nothing (an asynchronous or CPU FIFO the card's FPGA does not read, a
  // powered-down card). Infinity: the far side keeps up with any host.
  double out_drain_rate() const;
  // Whether what drains goes to the card's FIFO (else out of a UART line).
  bool drains_to_card() const { return port_a() != PortA::Uart; }
  // Bytes of a packet the buffer takes.
  void take_out(const std::uint8_t* data, std::size_t count);
  // The far side takes `count` bytes from the buffer.
  void drain_out(std::size_t count);
  // Bytes the chip takes and passes on at once: the buffer is empty and the
  // far side keeps up with the host.
  void pass_out(const std::uint8_t* data, std::size_t count);

  // How fast the card's FPGA reads the synchronous FIFO, in bytes per
  // second: infinity (the default) for a card that keeps up with any host,
  // 0 for an FPGA that stopped reading.
  void set_card_pace(double bytes_per_second) { card_pace_ = bytes_per_second; }
  double card_pace() const { return card_pace_; }
  // The baud rate the host set last (9600 after a reset).
  double baud_rate() const { return baud_; }

  // Bulk IN (endpoint 0x81): what the chip sends into a transfer of `room`
  // bytes: packets of up to max_packet() bytes, each opened by the two
  // modem-status bytes. With nothing waiting this is one status-only packet,
  // which the real chip sends when its latency timer runs out.
  std::vector<std::uint8_t> bulk_in(std::size_t room);
  bool has_upstream() const { return !upstream_.empty(); }
  // Bytes the card side hands the chip for the host.
  void queue_upstream(const std::vector<std::uint8_t>& bytes);

  std::size_t max_packet() const { return profile_.chip == ChipType::FT232H ? 512 : 64; }
  unsigned latency_ms() const { return latency_ms_; }
  // For tests: a latency timer of 0 answers an empty bulk IN at once (the
  // host's SIO_SET_LATENCY_TIMER takes 1-255 only).
  void set_latency_ms(unsigned ms) { latency_ms_ = ms; }

  const DeviceProfile& profile() const { return profile_; }
  const sim::SimulatedCard& card() const { return card_; }
  std::uint8_t bit_mode() const { return mode_; }
  // What the EEPROM selects, or the chip's defaults when it is blank or fails its checksum.
  bool fifo_245_selected() const;
  bool cbus_pin_is_io(int pin) const;
  // Writes and erases of the EEPROM the host asked for.
  std::uint64_t eeprom_writes() const { return eeprom_writes_; }
  // Bytes the chip took from the host (bulk OUT packets it acknowledged).
  std::uint64_t out_taken() const { return out_taken_; }
  // Bytes the chip clocked out of its synchronous FIFO to the card.
  std::uint64_t fifo_bytes() const { return fifo_bytes_; }
  // Bytes the chip sent out of its UART (no card reads them).
  std::uint64_t uart_bytes() const { return uart_bytes_; }
  // Bytes a purge of the transmit buffer threw away.
  std::uint64_t out_purged() const { return out_purged_; }

 private:
  ControlAnswer standard_request(const std::uint8_t* setup);
  ControlAnswer vendor_request(const std::uint8_t* setup);
  void set_bit_mode(std::uint8_t mask, std::uint8_t mode);
  void set_baud_rate(std::uint16_t value, std::uint16_t index);
  std::vector<std::uint8_t> string_descriptor(std::uint8_t index) const;
  // What port A is by the EEPROM (a chip without a valid one is a UART).
  enum class PortA { Uart, Fifo245, Other };
  PortA port_a() const;
  void to_far_side(const std::uint8_t* data, std::size_t count);

  DeviceProfile profile_;
  std::array<std::uint8_t, 256> eeprom_;
  sim::SimulatedCard card_;
  std::uint8_t mode_ = 0;
  std::uint8_t mask_ = 0;
  unsigned latency_ms_ = 16;
  double baud_ = 9600;
  double card_pace_ = std::numeric_limits<double>::infinity();
  std::deque<std::uint8_t> upstream_;
  std::deque<std::uint8_t> out_buffer_;
  std::uint64_t eeprom_writes_ = 0;
  std::uint64_t out_taken_ = 0;
  std::uint64_t fifo_bytes_ = 0;
  std::uint64_t uart_bytes_ = 0;
  std::uint64_t out_purged_ = 0;
};

// The baud rate an FTDI chip runs at after SIO_SET_BAUDRATE with `value` and
// `index` (the divisor encoding of FTDI's application note AN232B-05; the
// high-speed chips add a 120 MHz clock and carry the divisor's top bits in
// the index's high byte).
double baud_rate_of(ChipType chip, std::uint16_t value, std::uint16_t index);

}  // namespace orx::emulation
