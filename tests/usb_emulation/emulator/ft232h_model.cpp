/*
 * Models the chip's side of the USB conversation: it answers control requests, holds bulk OUT
 * bytes until the far side takes them, and frames bulk IN data. An EEPROM image built from the
 * profile decides what port A is, and vendor requests can rewrite it while the model runs. The bit
 * mode and that image together set the pace at which OUT bytes leave. Those bytes enter through
 * take_out or pass_out and leave through to_far_side, either to the card or as counted UART
 * output. Nothing here keeps time or locks, so the caller decides when bytes move.
 */
#include "tests/usb_emulation/emulator/ft232h_model.h"

#include <algorithm>

namespace orx::emulation {

namespace {

// USB standard requests and descriptor types.
constexpr std::uint8_t REQUEST_GET_STATUS = 0x00;
constexpr std::uint8_t REQUEST_GET_DESCRIPTOR = 0x06;
constexpr std::uint8_t REQUEST_GET_CONFIGURATION = 0x08;
constexpr std::uint8_t DESCRIPTOR_DEVICE = 1;
constexpr std::uint8_t DESCRIPTOR_CONFIGURATION = 2;
constexpr std::uint8_t DESCRIPTOR_STRING = 3;

// FTDI vendor requests.
constexpr std::uint8_t SIO_RESET = 0x00;
constexpr std::uint8_t SIO_SET_MODEM_CTRL = 0x01;
constexpr std::uint8_t SIO_SET_FLOW_CTRL = 0x02;
constexpr std::uint8_t SIO_SET_BAUDRATE = 0x03;
constexpr std::uint8_t SIO_SET_DATA = 0x04;
constexpr std::uint8_t SIO_POLL_MODEM_STATUS = 0x05;
constexpr std::uint8_t SIO_SET_EVENT_CHAR = 0x06;
constexpr std::uint8_t SIO_SET_ERROR_CHAR = 0x07;
constexpr std::uint8_t SIO_SET_LATENCY_TIMER = 0x09;
constexpr std::uint8_t SIO_GET_LATENCY_TIMER = 0x0A;
constexpr std::uint8_t SIO_SET_BITMODE = 0x0B;
constexpr std::uint8_t SIO_READ_PINS = 0x0C;
constexpr std::uint8_t SIO_READ_EEPROM = 0x90;
constexpr std::uint8_t SIO_WRITE_EEPROM = 0x91;
constexpr std::uint8_t SIO_ERASE_EEPROM = 0x92;
// SIO_RESET values. The purges are named from the chip's side, as libftdi's
// header explains: 1 empties what the host sent (libftdi's SIO_TCOFLUSH), 2
// what waits for the host (SIO_TCIFLUSH).
constexpr std::uint16_t SIO_RESET_SIO = 0;
constexpr std::uint16_t SIO_PURGE_HOST_DATA = 1;
constexpr std::uint16_t SIO_PURGE_DATA_FOR_HOST = 2;

// Bit modes as they arrive in the high byte of a SIO_SET_BITMODE value. Other modes are stored and
// handed to the card unchanged.
constexpr std::uint8_t MODE_RESET = 0x00;
constexpr std::uint8_t MODE_CBUS_BITBANG = 0x20;
constexpr std::uint8_t MODE_SYNC_FIFO = 0x40;

// EEPROM layout (FT232H).
constexpr std::size_t EEPROM_CBUS = 0x18;
// From here to the checksum at 0xFE there are 94 bytes, room for three string descriptors with 44
// characters between them (3 * 2 + 2 * 44).
constexpr std::size_t EEPROM_STRINGS = 0xA0;
constexpr std::size_t EEPROM_LOW_STRINGS = 0x40;  // when the strings do not fit at 0xA0
constexpr std::uint8_t EEPROM_CHIP_93C56 = 0x56;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Low byte first, the order USB descriptors use for 16-bit fields.
void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}

// A USB string descriptor: length, type 3, UTF-16LE (the strings are ASCII).
std::vector<std::uint8_t> string_bytes(const std::string& text) {
  // The length byte counts the header and two bytes per character, so 126 characters give 254. One
  // more would give 256, which does not fit in the byte.
  const std::size_t chars = std::min<std::size_t>(text.size(), 126);
  std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * chars), DESCRIPTOR_STRING};
  for (std::size_t i = 0; i < chars; ++i) {
    d.push_back(static_cast<std::uint8_t>(text[i]));
    d.push_back(0);
  }
  return d;
}

std::uint16_t bcd_device(ChipType chip) { return chip == ChipType::FT232H ? 0x0900 : 0x0600; }

}  // namespace

DeviceProfile card_profile(const std::string& description, const std::string& serial) {
  DeviceProfile s;
  s.description = description;
  s.serial = serial;
  s.vendor = CARD_CHIP.vendor;
  s.product = CARD_CHIP.product;
  s.eeprom.port_a = static_cast<std::uint8_t>(CARD_CHIP.eeprom_port_a);
  // The pins index the cbus array directly. Pins not listed keep the profile's default function,
  // so cbus_pin_is_io decides about them from that default.
  for (int pin : CARD_CHIP.eeprom_cbus_pins) s.eeprom.cbus[pin] = static_cast<std::uint8_t>(CARD_CHIP.eeprom_cbus_function);
  return s;
}

DeviceProfile serial_converter_profile(const std::string& description, const std::string& serial) {
  DeviceProfile s;
  s.description = description;
  s.serial = serial;
  s.product = 0x6001;
  s.chip = ChipType::FT232R;
  return s;
}

// Returns the device descriptor (18 bytes) and the whole configuration (32 bytes) back to back.
// standard_request cuts the result at byte 18, so a change to the device part must keep that
// length, and a change to the configuration must also update the total length written in its
// header.
std::vector<std::uint8_t> usb_descriptors(const DeviceProfile& profile) {
  // Bulk packet size at the speed each chip runs: 512 bytes at high speed, 64 at full speed.
  const std::uint16_t packet = profile.chip == ChipType::FT232H ? 512 : 64;
  std::vector<std::uint8_t> d = {18, DESCRIPTOR_DEVICE};
  put16(d, 0x0200);               // bcdUSB
  d.insert(d.end(), {0, 0, 0, 64});  // class, subclass, protocol, ep0 packet
  put16(d, profile.vendor);
  put16(d, profile.product);
  put16(d, bcd_device(profile.chip));
  d.insert(d.end(), {1, 2, 3, 1});  // manufacturer, product, serial strings; one configuration
  // Configuration: one interface (vendor class) with bulk IN 0x81 and bulk OUT 0x02.
  d.insert(d.end(), {9, DESCRIPTOR_CONFIGURATION, 32, 0, 1, 1, 0, 0x80, 50});
  d.insert(d.end(), {9, 4, 0, 0, 2, 0xFF, 0xFF, 0xFF, 2});
  d.insert(d.end(), {7, 5, 0x81, 2});
  put16(d, packet);
  d.push_back(0);
  d.insert(d.end(), {7, 5, 0x02, 2});
  put16(d, packet);
  d.push_back(0);
  return d;
}

// XORs each 16-bit word into the sum and then rotates the sum left by one bit, so the order of the
// words matters as well as their values.
std::uint16_t eeprom_checksum(const std::uint8_t* image, std::size_t size) {
  std::uint16_t sum = 0xAAAA;
  // Stops before the last word, where the checksum itself is stored: for 256 bytes it covers words
  // 0 to 126 and leaves out 0xFE and 0xFF.
  for (std::size_t i = 0; i + 1 < size / 2; ++i) {
    sum ^= le16(image + 2 * i);
    sum = static_cast<std::uint16_t>((sum << 1) | (sum >> 15));
  }
  return sum;
}

std::array<std::uint8_t, 256> eeprom_image(const DeviceProfile& profile) {
  std::array<std::uint8_t, 256> e{};
  if (profile.eeprom.blank) {
    // An all-0xFF image fails its own check: 0xAAAA ^ 0xFFFF is 0x5555, which rotates back to
    // 0xAAAA after every word, while the stored word reads 0xFFFF. The chip therefore comes up as
    // a UART.
    e.fill(0xFF);
    return e;
  }
  const EepromContents& c = profile.eeprom;
  e[0x00] = c.port_a;
  e[0x02] = static_cast<std::uint8_t>(profile.vendor);
  e[0x03] = static_cast<std::uint8_t>(profile.vendor >> 8);
  e[0x04] = static_cast<std::uint8_t>(profile.product);
  e[0x05] = static_cast<std::uint8_t>(profile.product >> 8);
  e[0x06] = static_cast<std::uint8_t>(bcd_device(profile.chip));
  e[0x07] = static_cast<std::uint8_t>(bcd_device(profile.chip) >> 8);
  e[0x08] = 0x80;  // bus powered
  e[0x09] = 50;    // 100 mA
  e[0x0A] = 0x08;  // use the serial number string
  // Two pins share a byte, the even pin in the low nibble: pins 4 and 5 are both in byte 0x1A.
  for (int i = 0; i < 5; ++i)
    e[EEPROM_CBUS + i] = static_cast<std::uint8_t>((c.cbus[2 * i] & 0x0F) | (c.cbus[2 * i + 1] << 4));
  e[0x1E] = EEPROM_CHIP_93C56;

  // Strings as USB string descriptors, their offsets and lengths at 0x0E-0x13.
  const std::vector<std::uint8_t> strings[3] = {string_bytes(profile.manufacturer),
                                                string_bytes(profile.description),
                                                string_bytes(profile.serial)};
  std::size_t total = 0;
  for (const auto& s : strings) total += s.size();
  // All three strings move together to the lower area when they need more than 94 bytes, which
  // gives them 190 bytes.
  std::size_t at = total <= 0xFE - EEPROM_STRINGS ? EEPROM_STRINGS : EEPROM_LOW_STRINGS;
  for (int i = 0; i < 3; ++i) {
    const std::vector<std::uint8_t>& s = strings[i];
    // Cuts whatever would run into the checksum. The position never passes 0xFE, so the
    // subtraction cannot wrap.
    const std::size_t n = std::min(s.size(), 0xFE - at);
    e[0x0E + 2 * i] = static_cast<std::uint8_t>(at);
    e[0x0F + 2 * i] = static_cast<std::uint8_t>(n);
    std::copy_n(s.begin(), n, e.begin() + static_cast<std::ptrdiff_t>(at));
    at += n;
  }
  // Must come after every other byte is written, since it covers all of them. The inverted value
  // can never equal the right one, so bad_checksum reliably makes the image invalid.
  std::uint16_t sum = eeprom_checksum(e.data(), e.size());
  if (c.bad_checksum) sum = static_cast<std::uint16_t>(~sum);
  e[0xFE] = static_cast<std::uint8_t>(sum);
  e[0xFF] = static_cast<std::uint8_t>(sum >> 8);
  return e;
}

// The argument is moved away first, so the image and the card are built from profile_. Members are
// initialised in declaration order, so profile_ has to stay declared ahead of eeprom_ and card_.
Ft232hModel::Ft232hModel(DeviceProfile profile)
    : profile_(std::move(profile)), eeprom_(eeprom_image(profile_)), card_(profile_.description) {}

// Reads the live EEPROM on each call, so a host's write counts at once. Changing a word without
// also updating the checksum word makes this false.
bool Ft232hModel::fifo_245_selected() const {
  // A chip that finds no valid EEPROM starts as a plain UART.
  if (eeprom_checksum(eeprom_.data(), eeprom_.size()) != le16(&eeprom_[0xFE])) return false;
  return profile_.chip == ChipType::FT232H && (eeprom_[0x00] & 0x0F) == PORT_A_245_FIFO;
}

bool Ft232hModel::cbus_pin_is_io(int pin) const {
  if (eeprom_checksum(eeprom_.data(), eeprom_.size()) != le16(&eeprom_[0xFE])) return false;
  // The range check has to precede the lookup, because the pin number picks the byte: pin 5 is the
  // high nibble of byte 0x1A, pin 8 the low nibble of 0x1C.
  if (profile_.chip != ChipType::FT232H || pin < 0 || pin > 9) return false;
  const std::uint8_t byte = eeprom_[EEPROM_CBUS + pin / 2];
  return ((pin % 2 ? byte >> 4 : byte) & 0x0F) == CBUS_IOMODE;
}

void Ft232hModel::queue_upstream(const std::vector<std::uint8_t>& bytes) {
  upstream_.insert(upstream_.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> Ft232hModel::string_descriptor(std::uint8_t index) const {
  switch (index) {
    case 0: return {4, DESCRIPTOR_STRING, 0x09, 0x04};  // US English only
    case 1: return string_bytes(profile_.manufacturer);
    case 2: return string_bytes(profile_.description);
    case 3: return string_bytes(profile_.serial);
    default: return {};
  }
}

Ft232hModel::ControlAnswer Ft232hModel::control(const std::uint8_t* setup) {
  // Bits 5 and 6 of the first setup byte give the request type. Class and reserved requests are
  // refused.
  const std::uint8_t type = setup[0] & 0x60;
  if (type == 0x00) return standard_request(setup);
  if (type == 0x40) return vendor_request(setup);
  return {true, {}};
}

Ft232hModel::ControlAnswer Ft232hModel::standard_request(const std::uint8_t* setup) {
  const std::uint8_t request = setup[1];
  const std::uint16_t value = le16(setup + 2);
  const std::uint16_t length = le16(setup + 6);
  ControlAnswer a;
  if (request == REQUEST_GET_DESCRIPTOR) {
    // The high byte of the value is the descriptor type, the low byte the string index.
    const std::uint8_t kind = static_cast<std::uint8_t>(value >> 8);
    const std::vector<std::uint8_t> all = usb_descriptors(profile_);
    if (kind == DESCRIPTOR_DEVICE) a.data.assign(all.begin(), all.begin() + 18);
    else if (kind == DESCRIPTOR_CONFIGURATION) a.data.assign(all.begin() + 18, all.end());
    else if (kind == DESCRIPTOR_STRING) a.data = string_descriptor(static_cast<std::uint8_t>(value));
    // Still empty means an unknown descriptor type or string index. An empty string does not end
    // up here, as its descriptor has a two-byte header.
    if (a.data.empty()) return {true, {}};
  } else if (request == REQUEST_GET_STATUS) {
    a.data = {0, 0};
  } else if (request == REQUEST_GET_CONFIGURATION) {
    a.data = {1};
  } else if (setup[0] & 0x80) {
    // Only unknown requests that expect data are refused. One towards the device, such as
    // SET_CONFIGURATION, falls through and is acknowledged without changing anything.
    return {true, {}};
  }
  // Hosts commonly ask for the first 9 bytes of the configuration to learn its total length, then
  // for all 32, so a short answer is normal.
  if (a.data.size() > length) a.data.resize(length);
  return a;
}

Ft232hModel::ControlAnswer Ft232hModel::vendor_request(const std::uint8_t* setup) {
  const std::uint8_t request = setup[1];
  const std::uint16_t value = le16(setup + 2);
  const std::uint16_t index = le16(setup + 4);
  ControlAnswer a;
  switch (request) {
    case SIO_RESET:
      // Value 0 empties both directions, 1 and 2 one each. Purged OUT bytes are counted before
      // they are dropped, so that out_taken_ still equals the bytes passed on, purged and
      // buffered. The bit mode, baud rate and latency timer survive a reset.
      if (value == SIO_RESET_SIO || value == SIO_PURGE_HOST_DATA) {
        out_purged_ += out_buffer_.size();
        out_buffer_.clear();
      }
      if (value == SIO_RESET_SIO || value == SIO_PURGE_DATA_FOR_HOST) upstream_.clear();
      break;
    case SIO_SET_BAUDRATE:
      set_baud_rate(value, index);
      break;
    case SIO_SET_MODEM_CTRL:
    case SIO_SET_FLOW_CTRL:
    case SIO_SET_DATA:
    case SIO_SET_EVENT_CHAR:
    case SIO_SET_ERROR_CHAR:
      break;  // serial-line settings: nothing behind them reaches the card
    case SIO_POLL_MODEM_STATUS:
      a.data = {MODEM_STATUS_0, MODEM_STATUS_1};
      break;
    case SIO_SET_LATENCY_TIMER:
      // A refused zero leaves the earlier latency in place.
      if ((value & 0xFF) == 0) return {true, {}};
      latency_ms_ = value & 0xFF;
      break;
    case SIO_GET_LATENCY_TIMER:
      a.data = {static_cast<std::uint8_t>(latency_ms_)};
      break;
    case SIO_SET_BITMODE:
      // For example, value 0x40FF is mask 0xFF with synchronous FIFO mode.
      set_bit_mode(static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8));
      break;
    case SIO_READ_PINS:
      a.data = {mode_ == MODE_CBUS_BITBANG ? card_.pins() : std::uint8_t{0}};
      break;
    case SIO_READ_EEPROM: {
      // The index counts words and wraps after 128: 0x7F reads the checksum at 0xFE, 0x80 reads
      // word 0 again.
      const std::size_t at = 2 * (index % (eeprom_.size() / 2));
      a.data = {eeprom_[at], eeprom_[at + 1]};
      break;
    }
    case SIO_WRITE_EEPROM: {
      // Writes one word and leaves the checksum alone. The host has to write word 0x7F to match,
      // and until then port_a() reports a UART.
      ++eeprom_writes_;
      const std::size_t at = 2 * (index % (eeprom_.size() / 2));
      eeprom_[at] = static_cast<std::uint8_t>(value);
      eeprom_[at + 1] = static_cast<std::uint8_t>(value >> 8);
      break;
    }
    case SIO_ERASE_EEPROM:
      ++eeprom_writes_;
      eeprom_.fill(0xFF);
      break;
    default:
      return {true, {}};
  }
  const std::uint16_t length = le16(setup + 6);
  if (a.data.size() > length) a.data.resize(length);
  return a;
}

void Ft232hModel::set_bit_mode(std::uint8_t mask, std::uint8_t mode) {
  // The host's own request is kept here, and READ_PINS and out_drain_rate go by this mode. The
  // card gets the adjusted copies below, which can differ.
  mask_ = mask;
  mode_ = mode;
  std::uint8_t card_mask = mask;
  std::uint8_t card_mode = mode;
  if (mode == MODE_CBUS_BITBANG) {
    // A pin the EEPROM gives another function does not follow bit-bang: to
    // the card it is neither driven high nor low.
    for (int line = 0; line < 4; ++line)
      if (!cbus_pin_is_io(CBUS_BITBANG_PINS[line]))
        card_mask = static_cast<std::uint8_t>(card_mask & ~((0x10u << line) | (0x01u << line)));
  } else if (mode == MODE_SYNC_FIFO && !fifo_245_selected()) {
    // The chip enters synchronous FIFO mode only from 245 FIFO; otherwise
    // port A stays the UART the EEPROM made it, and no FIFO clock reaches the card.
    card_mode = MODE_RESET;
  }
  card_.set_bit_mode(card_mask, card_mode);
}

Ft232hModel::PortA Ft232hModel::port_a() const {
  if (profile_.chip != ChipType::FT232H) return PortA::Uart;
  if (eeprom_checksum(eeprom_.data(), eeprom_.size()) != le16(&eeprom_[0xFE])) return PortA::Uart;
  switch (eeprom_[0x00] & 0x0F) {
    case PORT_A_UART: return PortA::Uart;
    case PORT_A_245_FIFO: return PortA::Fifo245;
    default: return PortA::Other;
  }
}

// Bytes per second at which the far side takes data, for example 960 at 9600 baud. Zero means that
// nothing leaves the buffer. This only reports the pace; the bytes move in drain_out and pass_out.
double Ft232hModel::out_drain_rate() const {
  switch (port_a()) {
    case PortA::Uart: return baud_ / 10;  // start bit, eight data bits, stop bit
    case PortA::Fifo245:
      // Only synchronous FIFO mode gives the card's FPGA the clock it reads
      // by; in the asynchronous mode the EEPROM starts in (and that CBUS
      // bit-bang falls back to) nothing strobes the data out.
      return mode_ == MODE_SYNC_FIFO && card_.powered() ? card_pace_ : 0;
    case PortA::Other: break;
  }
  return 0;
}

// Appends whatever it is given, so the caller must work out how much fits. Bytes count as taken
// here, not when they drain.
void Ft232hModel::take_out(const std::uint8_t* data, std::size_t count) {
  out_buffer_.insert(out_buffer_.end(), data, data + count);
  out_taken_ += count;
}

void Ft232hModel::drain_out(std::size_t count) {
  count = std::min(count, out_buffer_.size());
  // Copied out before the erase, since to_far_side needs one contiguous block and erasing would
  // invalidate it.
  const std::vector<std::uint8_t> bytes(out_buffer_.begin(), out_buffer_.begin() + static_cast<std::ptrdiff_t>(count));
  out_buffer_.erase(out_buffer_.begin(), out_buffer_.begin() + static_cast<std::ptrdiff_t>(count));
  to_far_side(bytes.data(), bytes.size());
}

// Bypasses the buffer, so it has to be empty at this point, or these bytes would overtake older
// ones.
void Ft232hModel::pass_out(const std::uint8_t* data, std::size_t count) {
  out_taken_ += count;
  to_far_side(data, count);
}

void Ft232hModel::to_far_side(const std::uint8_t* data, std::size_t count) {
  if (count == 0) return;
  if (port_a() == PortA::Uart) {
    uart_bytes_ += count;  // out of TXD: no card listens there
    return;
  }
  fifo_bytes_ += count;
  card_.receive_fifo(data, count);
}

void Ft232hModel::set_baud_rate(std::uint16_t value, std::uint16_t index) {
  baud_ = baud_rate_of(profile_.chip, value, index);
}

// Example for the FT232R: value 0x4138 has 312 in its low 14 bits and code 1 above them, which
// means four eighths, so 3e6 / 312.5 gives 9600 baud.
double baud_rate_of(ChipType chip, std::uint16_t value, std::uint16_t index) {
  // The divisor: 14 integer bits, then three bits coding the eighths; on the
  // high-speed chips bit 17 selects a 120 MHz clock divided by 10 instead of
  // 48 MHz divided by 16.
  std::uint32_t encoded = value;
  // The high byte of the index supplies bits 16 and up, its low byte being no part of the divisor.
  // Value 0xC068 with index 0x0200 selects the 12 MHz base and 104.125, about 115246 baud.
  if (chip == ChipType::FT232H) encoded |= std::uint32_t{index & 0xFF00u} << 8;
  else encoded |= std::uint32_t{index & 0x0001u} << 16;
  const double base = chip == ChipType::FT232H && (encoded & 0x20000) ? 12e6 : 3e6;
  static constexpr int eighths_of_code[8] = {0, 4, 2, 1, 3, 5, 6, 7};
  const std::uint32_t whole = encoded & 0x3FFF;
  const int eighths = eighths_of_code[(encoded >> 14) & 7];
  // Divisors 0 and 1 are special: the full clock and two thirds of it.
  if (whole == 0 && eighths == 0) return base;
  // With divisor 0 already returned above, the division below never has a zero divisor.
  if (whole == 1 && eighths == 0) return base / 1.5;
  return base / (whole + eighths / 8.0);
}

// Removes what it returns from the upstream queue. With 512-byte packets, 600 queued bytes and
// room for 1024 make one full packet of 2 + 510 and a short one of 2 + 90. With nothing queued,
// the answer is just the two status bytes.
std::vector<std::uint8_t> Ft232hModel::bulk_in(std::size_t room) {
  std::vector<std::uint8_t> out;
  const std::size_t packet = max_packet();
  // Each packet needs room for its status bytes, which also keeps the room left for data from
  // going negative. After a packet filled exactly, the loop goes round again and a status-only
  // packet ends the transfer if there is room.
  while (out.size() + 2 <= room) {
    out.push_back(MODEM_STATUS_0);
    out.push_back(MODEM_STATUS_1);
    const std::size_t n = std::min({upstream_.size(), packet - 2, room - out.size()});
    out.insert(out.end(), upstream_.begin(), upstream_.begin() + static_cast<std::ptrdiff_t>(n));
    upstream_.erase(upstream_.begin(), upstream_.begin() + static_cast<std::ptrdiff_t>(n));
    // A short packet ends the transfer.
    if (n < packet - 2) break;
  }
  return out;
}

}  // namespace orx::emulation
