// A waveform file replaced again and again while commands read it: each
// download gets one whole file, old or new, and its note names what was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "automation/interpreter.h"
#include "tests/automation/recording_commands.h"
#include "tests/support/npy_bytes.h"
#include "tests/support/scratch_dir.h"

namespace orx {
namespace {

TEST(ReadOnce, AFileRenamedOverDuringTheReadsReachesTheCardWhole) {
  test::ScratchDir scratch;
  test::RecordingCommands card;
  std::string text;
  for (int i = 0; i < 300000; ++i) text += "1\n";
  test::write_file("a.src", text);
  test::write_file("b.src", test::npy_u16(std::vector<std::uint16_t>(200000, 2)));
  std::filesystem::copy_file("a.src", "w.txt");

  std::atomic<bool> stop{false};
  std::thread renamer([&] {
    for (unsigned n = 0; !stop; ++n) {
      std::filesystem::create_hard_link(n % 2 ? "a.src" : "b.src", "next.tmp");
      std::filesystem::rename("next.tmp", "w.txt");
    }
  });
  int text_reads = 0, npy_reads = 0;
  for (int run = 0; run < 40; ++run) {
    CommandFileReport report;
    execute_command_line("CreateSingleSegment 1 1 9000000 0 2047 2047 w.txt 1", card, &report, 1);
    ASSERT_EQ(report.notes.size(), 1u);
    const std::string& note = report.notes[0].message;
    const auto& s = card.single_samples;
    if (s.size() == 300000) {
      ++text_reads;
      EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](auto v) { return v == 1; })) << run;
      EXPECT_EQ(note, "\"w.txt\" has 300000 lines; NumPoints 300000 instead of 9000000");
    } else {
      ++npy_reads;
      EXPECT_EQ(s.size(), 200000u) << run;
      EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](auto v) { return v == 2; })) << run;
      EXPECT_EQ(note, "\"w.txt\" has 200000 samples; NumPoints 200000 instead of 9000000");
    }
  }
  stop = true;
  renamer.join();
  EXPECT_EQ(text_reads + npy_reads, 40);
}

}  // namespace
}  // namespace orx
