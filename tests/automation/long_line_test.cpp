// A command line longer than the line reader keeps of a waveform line gives the
// same call wherever it stands in the file, also across the reader's buffer
// fill at 256 KiB.
#include <gtest/gtest.h>

#include <string>

#include "automation/command_server.h"
#include "automation/interpreter.h"
#include "tests/automation/recording_commands.h"
#include "tests/support/scratch_dir.h"
#include "waveforms/waveform_file.h"

namespace orx {
namespace {

using test::RecordingCommands;
using test::write_file;

// "Place_MRK2 1", 5,000 blanks, "57": 5,016 characters.
const std::string LONG_LINE = "Place_MRK2 1" + std::string(5000, ' ') + "57";

// A command file whose long line starts at byte `at`: before it, lines of an
// unknown word (which the interpreter passes over) fill the bytes exactly.
std::string file_with_long_line_at(std::size_t at) {
  std::string text;
  while (text.size() < at) {
    const std::size_t len = std::min<std::size_t>(at - text.size(), 1000);  // with its line end
    text += std::string(len - 1, 'y') + "\n";
  }
  return text + LONG_LINE + "\n";
}

class LongCommandLine : public ::testing::TestWithParam<std::size_t> {
 protected:
  test::ScratchDir scratch;
  RecordingCommands card;
};

TEST_P(LongCommandLine, GivesTheSameCallWhereverItStands) {
  const std::string text = file_with_long_line_at(GetParam());
  ASSERT_EQ(text.find(LONG_LINE), GetParam());
  write_file(COMMAND_FILE_NAME, text);
  CommandServer server(card, nullptr);
  EXPECT_EQ(server.poll().result, PollResult::Executed);
  EXPECT_EQ(card.calls, std::vector<std::string>{"Place_MRK2(1,57)"});
}

// Near the start, then so that the line starts before, ends after, or starts or
// ends exactly at the first fill's end (262,144), and across the second.
INSTANTIATE_TEST_SUITE_P(Offsets, LongCommandLine,
                         ::testing::Values(0, 10, 262144 - 5017, 262144 - 5016, 262144 - 4000, 262144 - 1,
                                           262144, 262144 + 1, 2 * 262144 - 2500));

TEST(LongTextLines, LineStreamKeepsThemWholeOnlyWhenAsked) {
  test::ScratchDir scratch;
  for (std::size_t at : {std::size_t{0}, std::size_t{262144 - 3000}}) {
    write_file("lines.txt", file_with_long_line_at(at) + "5\n");
    for (LongLines mode : {LongLines::KeepWhole, LongLines::KeepStart}) {
      LineStream lines("lines.txt", LINE_BUFFER_BYTES, PlainPath::Best, mode);
      std::string_view line;
      std::string found;
      while (lines.next(line))
        if (line.rfind("Place_MRK2", 0) == 0) found = std::string(line);
      if (mode == LongLines::KeepWhole)
        EXPECT_EQ(found, LONG_LINE) << at;
      else
        EXPECT_EQ(found, LONG_LINE.substr(0, LINE_TEXT_KEPT + 1)) << at;
    }
  }
}

}  // namespace
}  // namespace orx
