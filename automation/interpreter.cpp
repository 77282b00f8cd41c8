#include "automation/interpreter.h"

#include <algorithm>
#include <string_view>

#include "automation/command_words.h"
#include "automation/line_runner.h"

namespace orx {

bool execute_command_line(std::string_view line, CardCommands& card, CommandFileReport* report,
                          std::size_t line_number) {
  // An empty line stands for the word "dummy", which is no keyword; it is not
  // worth a note.
  if (line.empty()) return false;
  // The whole line, blanks included, must be the word: " unload_api" is no match.
  if (equals_ignoring_case(line, "unload_api")) return true;
  LineRunner(split_words(line, words_read_at_most()), card, report, line_number).run();
  return false;
}

PollResult execute_command_lines(const std::vector<std::string>& lines, CardCommands& card,
                                 CommandFileReport* report) {
  if (report) report->lines = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool unload = false;
    try {
      unload = execute_command_line(lines[i], card, report, i + 1);
    } catch (const std::exception& e) {
      if (report) report->error = LineError{i + 1, lines[i].substr(0, LINE_TEXT_KEPT), e.what()};
      throw;
    }
    if (report) ++report->executed;
    if (unload) return PollResult::Unload;
  }
  return PollResult::Executed;
}

PollResult execute_command_text(std::string_view text, CardCommands& card, CommandFileReport* report) {
  if (report) report->lines = TextLines::count(text);
  TextLines lines(text);
  std::size_t number = 0;
  for (std::string_view view; lines.next(view);) {
    ++number;
    bool unload = false;
    try {
      unload = execute_command_line(view, card, report, number);
    } catch (const std::exception& e) {
      if (report) report->error = LineError{number, std::string(view.substr(0, LINE_TEXT_KEPT)), e.what()};
      throw;
    }
    if (report) ++report->executed;
    if (unload) return PollResult::Unload;
  }
  return PollResult::Executed;
}

}  // namespace orx
