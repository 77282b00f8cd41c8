#pragma once
// The command-file interpreter: runs the lines of one command file against the
// card. Nothing is kept between files. Taking "orx_cmd.txt" from the working
// directory and answering it is the server's (automation/command_server.h).
//
// Errors (an invalid word, a missing word, an unreadable file, too many
// samples or list lines) end the file by throwing the project's errors
// (RangeError, ConvertError, FileError); the calls made before stay made and
// the rest of the file is lost. The caller is the error boundary.
#include <cstdint>
#include <string>
#include <string_view>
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
  NoFile,    // no command file: nothing ran
  Executed,  // the file's lines ran to its end
  Unload,    // a line "unload_api" ended the file: the program is to close
};

// Runs the lines of a command file that has been taken. With
// `report` given, it receives the number of lines, each call with its status,
// the notes on lines that did less than written and, when a line throws, that
// line and the message (the error is thrown on all the same).
PollResult execute_command_lines(const std::vector<std::string>& lines, CardCommands& card,
                                 CommandFileReport* report = nullptr);

// The same for a whole command file's text, a line at a time: what it holds
// in memory beyond the text is the words of one command and the report, whose
// lists are capped.
PollResult execute_command_text(std::string_view text, CardCommands& card,
                                CommandFileReport* report = nullptr);

// Runs one line (`line_number` counted from 1, for the report); true when it
// was "unload_api". What it holds beyond the line is the words a command
// reads: the words after them are counted, not built.
bool execute_command_line(std::string_view line, CardCommands& card,
                          CommandFileReport* report = nullptr, std::size_t line_number = 0);

// The keywords of the command table, as written in the table ("unload_api" is a
// whole-line test and not among them).
const std::vector<std::string>& command_keywords();

}  // namespace orx
