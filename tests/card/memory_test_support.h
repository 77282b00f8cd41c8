#pragma once
// Shared pieces of the memory and download tests: the recorded writes decoded
// into register writes and block frames, and a plain reference packer that
// builds the planes sample by sample, independent of the fast packer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "card/card_library.h"
#include "card/memory_format.h"
#include "card/usb_link.h"
#include "tests/support/card_fixture.h"

namespace orx::test {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

// One write on the wire: a register frame or a block frame.
struct WireEvent {
  bool is_block = false;
  std::uint8_t number = 0;  // register number, or 10 / 11 for the blocks
  std::uint32_t value = 0;  // register value
  Bytes payload;            // block bytes after the 4-byte header
};

inline std::vector<WireEvent> decode_writes(const std::vector<Bytes>& writes) {
  std::vector<WireEvent> out;
  for (const Bytes& w : writes) {
    WireEvent e;
    EXPECT_GE(w.size(), 4u);
    if (w.size() < 4) continue;
    EXPECT_EQ(w[0] | w[1] | w[2], 0) << "header starts with three zeros";
    e.number = w[3];
    if (e.number == 10 || e.number == 11) {
      e.is_block = true;
      e.payload.assign(w.begin() + 4, w.end());
    } else {
      EXPECT_EQ(w.size(), 8u);
      e.value = std::uint32_t{w[4]} | std::uint32_t{w[5]} << 8 | std::uint32_t{w[6]} << 16 |
                std::uint32_t{w[7]} << 24;
    }
    out.push_back(std::move(e));
  }
  return out;
}

inline WireEvent reg(std::uint8_t number, std::uint32_t value) {
  WireEvent e;
  e.number = number;
  e.value = value;
  return e;
}

// Segment codes of a code-table payload (8 bytes each, least significant first).
inline std::vector<SegmentCode> codes_of(const Bytes& payload) {
  std::vector<SegmentCode> codes;
  for (std::size_t i = 0; i + 8 <= payload.size(); i += 8) {
    SegmentCode c = 0;
    for (int b = 7; b >= 0; --b) c = (c << 8) | payload[i + static_cast<std::size_t>(b)];
    codes.push_back(c);
  }
  return codes;
}

// Words of a bank payload and its two trailing bytes.
inline Words words_of(const Bytes& payload) {
  Words words;
  for (std::size_t i = 0; i + 1 < payload.size() - 2; i += 2)
    words.push_back(static_cast<std::uint16_t>(payload[i] | payload[i + 1] << 8));
  return words;
}

inline std::uint16_t ref_swap(std::uint16_t x) {
  std::uint16_t y = 0;
  for (int b = 0; b < 10; b += 2) {
    if (x & (1u << b)) y |= static_cast<std::uint16_t>(1u << (b + 1));
    if (x & (1u << (b + 1))) y |= static_cast<std::uint16_t>(1u << b);
  }
  if (x & 0x400) y |= 0x400;
  return y;
}

// Plane p in bank-table order: slice p % 3 (low, middle, high), half p / 3.
inline std::vector<Words> reference_planes(std::vector<Sample> stream, bool orx41, bool orxel,
                                           Sample pad_beg, Sample pad_end) {
  const std::size_t S = orx41 ? 8 : 4;
  const std::size_t planes = orx41 ? 6 : 3;
  const std::size_t count = (stream.size() + 1024) / S;
  const std::size_t data = stream.size() / S;
  if (orxel) {
    for (Sample& s : stream) s = ref_swap(s);
    pad_beg = ref_swap(pad_beg);
    pad_end = ref_swap(pad_end);
  }
  std::vector<Words> out(planes, Words(count, 0));
  for (std::size_t p = 0; p < planes; ++p) {
    const unsigned shift = 4 * static_cast<unsigned>(p % 3);
    const std::size_t half = p / 3;
    auto nib = [shift](Sample v) { return static_cast<unsigned>((v >> shift) & 0xF); };
    for (std::size_t w = 0; w < 14; ++w) out[p][w] = static_cast<std::uint16_t>(nib(pad_beg) * 0x1111);
    for (std::size_t k = 0; k < data; ++k) {
      unsigned word = 0;
      for (std::size_t i = 0; i < 4; ++i) word |= nib(stream[S * k + 4 * half + i]) << (4 * i);
      out[p][14 + k] = static_cast<std::uint16_t>(word);
    }
    for (std::size_t w = 14 + data; w <= 28 + data; ++w)
      out[p][w] = static_cast<std::uint16_t>(nib(pad_end) * 0x1111);
  }
  return out;
}

// A card-library fixture with card 1 open.
class OpenCard : public CardFixture {
 protected:
  void SetUp() override {
    CardFixture::SetUp();
    lib().SetDescription("Orx2500");
    ASSERT_EQ(lib().USB_Open(1), 0u);
    fake.clear_calls();
  }
  std::vector<WireEvent> events() const { return decode_writes(fake.writes()); }
};

}  // namespace orx::test
