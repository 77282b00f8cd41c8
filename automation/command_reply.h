#pragma once
// The reply to a command file: one JSON object written into the working
// directory after every command file the program takes, aside and renamed
// into place, so a reader never sees half a file. docs/automation.md
// describes every field.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "automation/card_host_view.h"
#include "automation/command_report.h"

namespace orx {

inline constexpr const char* REPLY_FILE_NAME = "orx_cmd_reply.json";

// Running: the claim of a command file that cannot be deleted, written before
// its first line runs, so that no later server runs it again.
enum class ReplyResult { Ok, Error, Unload, Running };

struct CommandReply {
  long server = 0;           // the process id
  std::uint64_t file = 0;    // command files taken since the program started, from 1
  std::uint32_t crc32 = 0;   // of the command file's bytes as taken
  std::string request;       // the file's own name for itself (its "#orx_request" line); "" if none
  ReplyResult result = ReplyResult::Ok;
  bool left_in_place = false;  // the file could not be deleted and is still there
  CommandFileReport report;
  std::vector<HostCardView> cards;
  std::chrono::system_clock::time_point started, finished;
  double ms = 0;  // elapsed, on a monotonic clock
};

// The reply as JSON text, one line per entry of its lists, ending in a line end.
std::string reply_json(const CommandReply& reply);

// Writes the reply to `path` (REPLY_FILE_NAME in the working directory
// unless given), replacing whatever entry is there: a link planted under the
// name is replaced, never written through. FileError when it cannot.
void write_reply(const CommandReply& reply, const std::string& path = REPLY_FILE_NAME);

// What a reply says when its full text could not be written (a full disk):
// who it answers and how the run ended, with `why` the full one failed.
// Bounded whatever the file (MAX_SHORT_REPLY_BYTES).
std::string short_reply_json(const CommandReply& reply, const std::string& why);
inline constexpr std::size_t MAX_SHORT_REPLY_BYTES = 4096;

// zlib's CRC-32 of `bytes`.
std::uint32_t crc32_of(std::string_view bytes);

// UTC, ISO 8601 with milliseconds: "2026-12-15T09:30:01.123Z".
std::string utc_timestamp(std::chrono::system_clock::time_point t);

}  // namespace orx
