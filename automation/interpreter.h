#pragma once
// The command-file interpreter. One call of poll_command_file is one poll of
// the working directory: take "orx_cmd.txt", delete it, run its lines against
// the card. Nothing is kept between polls.
//
// Errors (an invalid word, a missing word, an unreadable file, too many
// samples or list lines) end the poll by throwing the project's errors
// (RangeError, ConvertError, FileError); the calls made before stay made and
// the rest of the file is lost. The caller is the error boundary.
#include <cstdint>
#include <string>
#include <vector>

#include "card/card_commands.h"
#include "automation/command_report.h"

namespace orx {

inline constexpr const char* COMMAND_FILE_NAME = "orx_cmd.txt";
// Samples one command may read, all of its files together.
inline constexpr std::size_t MAX_COMMAND_SAMPLES = 8'388'608;
// Lines a segment list file may have.
inline constexpr std::size_t MAX_LIST_LINES = 1001;

enum class PollResult {
  NoFile,    // no command file (or an empty one): nothing ran
  Executed,  // the file's lines ran to its end
  Unload,    // a line "unload_api" ended the file: the program is to close
};

// With `left_in_place` given, it tells afterwards (also when the poll throws)
// whether the command file the poll found is still there because it could not
// be read or deleted: the next poll will read the same file again. With
// `report` given, it is filled in as the lines run (see execute_command_lines).
PollResult poll_command_file(CardCommands& card, bool* left_in_place = nullptr,
                             CommandFileReport* report = nullptr);

// Runs command lines as a poll would, after the file has been taken. With
// `report` given, it receives the number of lines, each call with its status,
// the notes on lines that did less than written and, when a line throws, that
// line and the message (the error is thrown on all the same).
PollResult execute_command_lines(const std::vector<std::string>& lines, CardCommands& card,
                                 CommandFileReport* report = nullptr);

// Runs one line (`line_number` counted from 1, for the report); true when it
// was "unload_api".
bool execute_command_line(const std::string& line, CardCommands& card,
                          CommandFileReport* report = nullptr, std::size_t line_number = 0);

// The keywords of the command table, as written in the table ("unload_api" is a
// whole-line test and not among them).
const std::vector<std::string>& command_keywords();

}  // namespace orx
