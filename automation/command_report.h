#pragma once
// What running one command file did, line by line: every card API call with
// its status, the lines that did nothing or less than written (and why), and
// the line that ended the file with an error. The interpreter fills it in; the
// reply file is written from it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orx {

struct CardCall {
  std::size_t line = 0;  // counted from 1
  std::string call;      // the card API name, "Orx2500_SetClkRate"
  std::int32_t card = 0;
  std::uint32_t status = 0;
  std::optional<double> actual_hz;  // SetClkRate: the rate it produced (0: refused)
};

struct LineNote {
  std::size_t line = 0;
  std::string message;
  // The line did nothing at all (a client may treat it as a failure); false
  // when it did less than written. Said apart from the message, whose words
  // include names the user chose.
  bool did_nothing = false;
};

struct LineError {
  std::size_t line = 0;  // 0: the file itself could not be read
  std::string text;      // the line as written
  std::string message;   // as on standard error, without the program's prefix
};

// What one reply lists at most; the rest is counted. With messages cut to
// MAX_MESSAGE_CHARS, a reply stays well under 1 MiB whatever the file.
inline constexpr std::size_t MAX_LISTED_CALLS = 2000;
inline constexpr std::size_t MAX_LISTED_NOTES = 200;
inline constexpr std::size_t MAX_MESSAGE_CHARS = 300;

struct CommandFileReport {
  std::size_t lines = 0;     // lines of the file
  std::size_t executed = 0;  // lines carried out; a line that raised the error is not counted
  std::vector<CardCall> calls;
  std::vector<LineNote> notes;
  std::size_t calls_unlisted = 0;  // calls made beyond MAX_LISTED_CALLS
  std::size_t notes_unlisted = 0;  // notes beyond MAX_LISTED_NOTES
  std::optional<LineError> error;

  void add_call(CardCall call);
  void add_note(LineNote note);
};

// `text` cut to MAX_MESSAGE_CHARS, saying so, for a reply.
std::string capped_message(const std::string& text);

// A few words on a status code of the card API, for messages ("card not open").
std::string status_meaning(std::uint32_t status);

}  // namespace orx
