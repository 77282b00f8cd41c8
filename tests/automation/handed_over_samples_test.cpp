// A command file's downloads hand their samples to the card's record: what
// the record keeps of a large waveform is the array the file was read into,
// not a copy of it.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "automation/interpreter.h"
#include "common/sample_buffers.h"
#include "tests/support/card_fixture.h"
#include "tests/support/npy_bytes.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

class HandedOver : public test::CardFixture {
 protected:
  void SetUp() override {
    test::CardFixture::SetUp();
    lib().SetDescription("orx2500");
    execute_command_lines({"Open 1", "Initialize 1"}, lib());
    write_wave("a.txt", 512, 100);
    write_wave("b.txt", 256, 3000);
    std::ofstream("list.txt") << "a.txt 512 1 0\nb.txt 256 2 0\n";
  }
  static void write_wave(const char* name, int lines, int code) {
    std::ofstream out(name);
    for (int i = 0; i < lines; ++i) out << (code + i % 7) << "\n";
  }
  const ChannelImage& image(int channel) { return card(1).record.channel_images.at(channel - 1); }
  static bool handed_over(const SharedSamples& s) { return std::get_deleter<SampleBuffers::GiveBack>(s) != nullptr; }

  test::ScratchDir scratch;
};

// A large waveform: the record keeps the command's store itself.
TEST_F(HandedOver, ALargeWaveformIsKeptInTheArrayItWasReadInto) {
  const std::size_t n = MAX_COMMAND_SAMPLES / 2;
  std::string data(2 * n, '\0');
  for (std::size_t i = 0; i < n; ++i) data[2 * i] = static_cast<char>(i % 199);
  std::ofstream("big.npy", std::ios::binary)
      << test::npy_file(test::npy_dict("<u2", "(" + std::to_string(n) + ",)"), data);
  for (const char* line : {"Load big.npy", "CreateSingleSegment 1 2 4194304 0 2047 2047 big.npy 1"}) {
    execute_command_lines({line}, lib());
    const ChannelImage& im = image(line[0] == 'L' ? 1 : 2);
    ASSERT_EQ(im.total_samples(), n) << line;
    ASSERT_TRUE(handed_over(im.segments[0].samples)) << line;
    EXPECT_EQ(im.segments[0].samples->capacity(), MAX_COMMAND_SAMPLES) << line << ": the store, not a copy of it";
    EXPECT_EQ((*im.segments[0].samples)[n - 1], (n - 1) % 199) << line;
  }
}

// A short one is kept in an array of its own size (a copy of a few samples),
// not in the command's 16 MiB store.
TEST_F(HandedOver, EachDownloadLineKeepsWhatTheCardHolds) {
  struct Case {
    const char* line;
    int channel;
    std::size_t segments, samples;
  };
  for (const Case& c : {Case{"Load a.txt", 1, 1, 512}, Case{"CreateSingleSegment 1 2 256 0 2047 2047 a.txt 1", 2, 1, 256},
                        Case{"CreateSegments 1 1 2 2047 2047 list.txt 0", 1, 2, 768}}) {
    execute_command_lines({c.line}, lib());
    const ChannelImage& im = image(c.channel);
    ASSERT_EQ(im.segments.size(), c.segments) << c.line;
    EXPECT_EQ(im.total_samples(), c.samples) << c.line;
    for (const ImageSegment& s : im.segments) EXPECT_LT(s.samples->capacity(), MAX_COMMAND_SAMPLES / 4) << c.line;
  }
  EXPECT_EQ((*image(2).segments[0].samples)[1], 101) << "the first 256 lines of a.txt";
  EXPECT_EQ((*image(1).segments[1].samples)[0], 3000);
}

}  // namespace
}  // namespace orx
