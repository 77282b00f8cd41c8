#pragma once
// Decodes what the recording fake saw into register frames and, from the
// Ctrl_Reg frames, the words a clock synthesizer would have latched.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/recording_driver.h"

namespace orx::test {

struct Frame {
  std::uint8_t reg = 0;
  std::uint32_t value = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

inline std::uint32_t le32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
         (std::uint32_t{b[3]} << 24);
}

// Every write as a frame; a write that is neither 4 nor 8 bytes fails the test.
inline std::vector<Frame> frames_of(const RecordingDriver& fake) {
  std::vector<Frame> out;
  for (const auto& w : fake.writes()) {
    if (w.size() == 4) out.push_back({0, le32(w.data())});
    else if (w.size() == 8) {
      EXPECT_EQ(w[0] | w[1] | w[2], 0) << "header bytes";
      out.push_back({w[3], le32(w.data() + 4)});
    } else {
      ADD_FAILURE() << "write of " << w.size() << " bytes";
    }
  }
  return out;
}

// One word as the synthesizer sees it: 32 data bits clocked on rising clock
// edges while load enable is low, latched when load enable rises again.
struct SynthWrite {
  std::uint32_t word = 0;
  int bits = 0;             // clock edges seen while load enable was low
  std::size_t first = 0;    // index of the frame that raised load enable before the word
  std::size_t latch = 0;    // index of the frame that latched it
};

// `ctrl_before` is Ctrl_Reg before the first frame.
inline std::vector<SynthWrite> synth_writes(const std::vector<Frame>& frames, std::uint32_t ctrl_before) {
  constexpr std::uint32_t CLK = 0x10, DATA = 0x20, LE = 0x100;
  std::vector<SynthWrite> out;
  std::uint32_t prev = ctrl_before;
  SynthWrite cur;
  bool shifting = false;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].reg != 3) continue;
    const std::uint32_t v = frames[i].value;
    if ((prev & LE) && !(v & LE)) {
      shifting = true;
      cur = SynthWrite{};
      cur.first = i >= 2 ? i - 2 : 0;
    } else if (!(prev & LE) && (v & LE) && shifting) {
      cur.latch = i;
      out.push_back(cur);
      shifting = false;
    } else if (shifting && !(prev & CLK) && (v & CLK)) {
      cur.word = (cur.word << 1) | ((v & DATA) ? 1u : 0u);
      ++cur.bits;
    }
    prev = v;
  }
  return out;
}

inline std::vector<std::uint32_t> words_of(const std::vector<SynthWrite>& writes) {
  std::vector<std::uint32_t> out;
  for (const SynthWrite& w : writes) out.push_back(w.word);
  return out;
}

}  // namespace orx::test
