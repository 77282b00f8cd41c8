#include <gtest/gtest.h>

#include <vector>

#include "simulator/simulated_card.h"

// An emulated USB chip hands the card its FIFO bytes transfer by transfer, and
// transfers do not keep to the program's write boundaries: the card must
// decode the same frames however the stream is cut.
namespace orx::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes register_frame(std::uint8_t reg, std::uint32_t value) {
  Bytes b = {0, 0, 0, reg};
  put32(b, value);
  return b;
}

// The writes of a small download: a code table, then bank 1 (Ctrl_Reg bit 25).
std::vector<Bytes> download_writes() {
  std::vector<Bytes> w;
  w.push_back(register_frame(2, 4));  // End_Addr_Reg: 4 code words
  Bytes codes = {0, 0, 0, 10};
  for (std::uint32_t i = 0; i < 4; ++i) put32(codes, 0x00080002u + i);
  w.push_back(codes);
  w.push_back(register_frame(3, 1u << 25));
  w.push_back(register_frame(2, 700));  // 700 bank words
  Bytes bank = {0, 0, 0, 11};
  for (int i = 0; i < 700; ++i) {
    bank.push_back(static_cast<std::uint8_t>(i));
    bank.push_back(static_cast<std::uint8_t>(i >> 8));
  }
  bank.insert(bank.end(), {0xAA, 0x55});
  w.push_back(bank);
  w.push_back(register_frame(7, 0x1234));
  return w;
}

SimulatedCard listening_card() {
  SimulatedCard card("Orx2500_E_SN322_M8");
  for (std::uint8_t mask : {0xF8, 0xFC, 0xF8}) card.set_bit_mode(mask, 0x20);  // reset pulse
  card.set_bit_mode(0xFF, 0x40);
  return card;
}

class FifoStream : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FifoStream, AnyCutOfTheStreamDecodesLikeWholeWrites) {
  SimulatedCard whole = listening_card();
  SimulatedCard streamed = listening_card();
  Bytes stream;
  for (const Bytes& w : download_writes()) {
    whole.write(w.data(), w.size());
    stream.insert(stream.end(), w.begin(), w.end());
  }
  const std::size_t piece = GetParam();
  for (std::size_t at = 0; at < stream.size(); at += piece)
    streamed.receive_fifo(stream.data() + at, std::min(piece, stream.size() - at));

  EXPECT_EQ(streamed.regs(), whole.regs());
  EXPECT_EQ(streamed.raw_segment_codes(), whole.raw_segment_codes());
  EXPECT_EQ(streamed.banks(), whole.banks());
  EXPECT_EQ(whole.banks()[1].size(), 700u);
  EXPECT_EQ(whole.regs()[7], 0x1234u);
  EXPECT_EQ(streamed.malformed_frames(), 0u);
  EXPECT_EQ(streamed.dropped_writes(), 0u);
}

// Single bytes, odd sizes that split headers and values, a USB packet, and the whole stream.
INSTANTIATE_TEST_SUITE_P(Pieces, FifoStream, ::testing::Values(1, 3, 7, 512, 100000));

TEST(FifoStreamState, TransferOutsideFifoModeIsDroppedOnce) {
  SimulatedCard card("Orx2500_E_SN322_M8");  // never reset: not in synchronous FIFO mode
  const Bytes frame = register_frame(7, 9);
  card.receive_fifo(frame.data(), frame.size());
  EXPECT_EQ(card.dropped_writes(), 1u);
  EXPECT_EQ(card.regs()[7], 0u);
}

TEST(FifoStreamState, ResetForgetsAFrameStillArriving) {
  SimulatedCard card = listening_card();
  const Bytes frame = register_frame(7, 9);
  card.receive_fifo(frame.data(), 5);  // header and one byte of the value
  for (std::uint8_t mask : {0xF8, 0xFC, 0xF8}) card.set_bit_mode(mask, 0x20);
  card.set_bit_mode(0xFF, 0x40);
  const Bytes next = register_frame(6, 5);
  card.receive_fifo(next.data(), next.size());
  EXPECT_EQ(card.regs()[6], 5u);
  EXPECT_EQ(card.regs()[7], 0u);
  EXPECT_EQ(card.malformed_frames(), 0u);
}

}  // namespace
}  // namespace orx::sim
