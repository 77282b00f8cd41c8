#pragma once
// One poll of the working directory as the automation server makes it: take
// "orx_cmd.txt", run it, and answer it with the reply file. Qt-free; the
// window's CMD_TimerTimer calls it and reports what it returns.
//
// A command file that cannot be deleted stays where it is. It runs once and
// is answered once (its reply says it was left in place); later polls pass it
// over until its contents change. A file that cannot be read is answered and
// reported once for as long as it stays and keeps failing the same way.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "card/card_commands.h"
#include "automation/card_host_view.h"
#include "automation/interpreter.h"

namespace orx {

struct PollOutcome {
  PollResult result = PollResult::NoFile;  // Unload: the program is to close
  std::vector<std::string> errors;         // to report, in order (the poll's, the reply's)
};

class CommandServer {
 public:
  // `views` (may be null: no cards reported) answers the reply's "cards".
  CommandServer(CardCommands& card, CardViewSource* views);

  // Never throws: every error is in the outcome.
  PollOutcome poll();

  // Command files taken since the start (the reply's "file").
  std::uint64_t files_taken() const { return files_; }

  // Deletes the command file; false when it is still there. A seam for tests.
  std::function<bool(const char* path)> remove_file;

 private:
  CardCommands& card_;
  CardViewSource* views_;
  std::uint64_t files_ = 0;
  std::optional<std::string> left_bytes_;  // the file left in place after its run
  std::string unreadable_message_;         // the failure of a file that stays unreadable
};

}  // namespace orx
