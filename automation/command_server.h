#pragma once
// One poll of the working directory as the automation server makes it: take
// "orx_cmd.txt" and the requests waiting in the spool, run each, and answer
// each with its reply file. Qt-free; the window's CMD_TimerTimer calls it and
// reports what it returns.
//
// The single file serves one client at a time: its reply has one name, which
// the next file's reply replaces. The spool serves any number: a client drops
// "orx_spool/<name>.cmd" (written aside and renamed in) and reads
// "orx_spool/<name>.reply.json", which it then removes. Each request is taken
// exactly once: the server claims it by renaming it, and a client that takes
// its file back first (removing it) has it never run.
//
// Nothing under the protocol's names is trusted: links are not followed,
// FIFOs, devices and folders are refused with a reply that says so and
// removed, and a file above the size limit is refused unread.
//
// A file still open for writing is not taken; a poll that no notification
// asked for takes a file, where writers cannot be seen, only once it has
// stopped changing since the poll before.
//
// A command file that cannot be deleted stays where it is. It runs once and
// is answered once (its reply says it was left in place); later polls, and a
// later server that finds that reply beside it, pass it over until its
// contents change. A file that cannot be read is answered and reported once
// for as long as it stays and keeps failing the same way.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "automation/card_host_view.h"
#include "automation/command_reply.h"
#include "automation/interpreter.h"
#include "automation/protocol_file.h"
#include "card/card_commands.h"

namespace orx {

inline constexpr const char* SPOOL_FOLDER = "orx_spool";
inline constexpr const char* SPOOL_REQUEST_SUFFIX = ".cmd";
inline constexpr const char* SPOOL_REPLY_SUFFIX = ".reply.json";
// How long a spool reply nobody collected, or a client's unfinished file
// (a name starting with a dot), stays before the server removes it.
inline constexpr std::chrono::seconds SPOOL_KEEP{600};

// A request may end with the line "#orx_request NAME" (NAME: 1 to 128
// letters, digits, '-', '_', '.'): a line the interpreter would pass over as
// an unknown keyword, which the server does not run but answers as the
// reply's "request". Two clients that send the same lines are told apart by it.
inline constexpr const char* REQUEST_LINE_KEYWORD = "#orx_request";
struct RequestLine {
  std::string name;
  std::size_t run_bytes = 0;  // the bytes before the line: what runs
};
std::optional<RequestLine> request_line_of(std::string_view bytes);

// A file the server keeps allocated in its working directory while it runs,
// so that a reply can still say how a run ended when the disk is full.
inline constexpr const char* REPLY_RESERVE_NAME = ".orx_reply_reserve";

// "" when the server can make files in the working directory; otherwise why
// not. A folder it cannot write is refused at start: it could neither take a
// command file (delete or claim it) nor answer it, and would run it again
// after every restart.
std::string folder_write_problem();

// With arrivals announced: how often the spool is listed all the same, and
// how old what that listing takes must be (anything younger was announced).
inline constexpr std::chrono::seconds LISTING_INTERVAL{10};
inline constexpr std::chrono::seconds LISTING_MIN_AGE{2};

struct PollOutcome {
  PollResult result = PollResult::NoFile;  // Unload: the program is to close
  std::vector<std::string> errors;         // to report, in order (the poll's, the reply's)
};

// Why a poll runs: a notification that a file arrived (or the start), or the
// safety timer, which sees files no notification announced.
enum class PollCause { Arrival, Safety };

class CommandServer {
 public:
  // `views` (may be null: no cards reported) answers the reply's "cards".
  CommandServer(CardCommands& card, CardViewSource* views);
  ~CommandServer();
  CommandServer(const CommandServer&) = delete;
  CommandServer& operator=(const CommandServer&) = delete;

  // Opens the spool folder, creating it when missing. "" when the spool is
  // served; otherwise why not (a link or a file under its name), and only the
  // single command file is served.
  std::string open_spool();
  bool spool_open() const { return spool_fd_ >= 0; }

  // Never throws: every error is in the outcome. A working directory that
  // was removed or replaced ends the server: the outcome is Unload, with why.
  PollOutcome poll(PollCause cause = PollCause::Arrival);

  // A note for the first reply (an error of start-up detection), line 0.
  void add_start_note(std::string message) { start_notes_.push_back(std::move(message)); }

  // Removes what a server killed in this folder left of its own: its
  // temporaries (".NAME.tmpPID_N" of a process that is gone), its claimed
  // spool requests (".NAME.taken"). Nothing of any other name. Call while
  // holding the folder's lock.
  void remove_own_leftovers();

  // The spool's arrivals as file notifications name them, in the order they
  // came: with `set_announcing(true)` the spool is taken in that order and
  // listed only now and then (LISTING_INTERVAL). `need_listing` after lost
  // notifications.
  void announce(std::string name) { announced_.push_back(std::move(name)); }
  void set_announcing(bool on) { announcing_ = on; }
  void need_listing() { listing_due_ = true; }
  // How often the spool folder was listed since the start (for tests).
  std::size_t listings() const { return listings_; }

  // Command files taken since the start (the reply's "file").
  std::uint64_t files_taken() const { return files_; }

  // Deletes the command file; false when it is still there. A seam for tests.
  std::function<bool(const char* path)> remove_file;
  // How long uncollected spool replies stay; a seam for tests.
  std::chrono::seconds spool_keep = SPOOL_KEEP;
  // Runs between a spool request's read and its claim; a seam for tests.
  std::function<void(const std::string& name)> before_claim;

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  // Whether a file read whole may be taken now (see the header's comment).
  bool complete(const std::string& key, const ProtocolFile& f, PollCause cause);
  void poll_command_file(PollCause cause, PollOutcome& out);
  void poll_spool(PollCause cause, PollOutcome& out);
  struct Listed {
    long long changed_ns;
    std::string name;
  };
  // The spool's requests as listed now, in arrival order.
  std::vector<Listed> list_requests() const;
  // Takes the requests of listings (see the .cpp); false when one unloaded.
  // `only_old`: those at least LISTING_MIN_AGE old.
  bool take_listed(PollCause cause, bool only_old, PollOutcome& out);
  enum class Taken { Passed, Answered, Unload };
  // One spool request: read, claimed, run and answered; Passed when it is not
  // there (taken back), still being written, or not yet complete.
  Taken take_spool_request(const std::string& name, PollCause cause, PollOutcome& out);
  // Runs `bytes` and writes the reply to `reply_path`.
  void run_and_answer(const std::string& bytes, bool left_in_place, const std::string& reply_path,
                      PollOutcome& out);
  // Answers a file that was refused or could not be read, with `message`.
  void answer_failure(const std::string& message, bool left_in_place, const std::string& reply_path,
                      PollOutcome& out);
  void remove_stale_spool_files();
  // Writes the reply; when the full one cannot be written, the short one
  // through the folder's reserve, saying so in `out`.
  void write_reply_or_say(const CommandReply& reply, const std::string& path, PollOutcome& out);
  // Why the working directory is no longer the one served; "" while it is.
  std::string folder_gone() const;
  // Adds the start notes to a reply (once).
  void add_start_notes(CommandReply& reply);
  // True while the spool folder is still the one opened (not swapped for a link).
  bool spool_intact();

  CardCommands& card_;
  CardViewSource* views_;
  std::uint64_t files_ = 0;
  bool first_poll_ = true;
  std::optional<std::string> left_bytes_;  // the file left in place after its run
  std::string unreadable_message_;         // the failure of a file that stays unreadable
  std::map<std::string, Stamp> last_look_;  // files seen by the last safety poll, not yet taken
  std::set<std::string> refused_kept_;     // spool entries refused, answered, and not removable
  std::deque<std::string> announced_;
  bool announcing_ = false;
  bool listing_due_ = true;
  std::chrono::steady_clock::time_point last_listing_{};
  std::set<std::string> seen_listed_;  // the requests of the last listing
  mutable std::size_t listings_ = 0;
  std::vector<std::string> start_notes_;
  bool reserve_made_ = false;
  int cwd_fd_ = -1;        // the working directory as it was at the start
  std::string cwd_path_;
  dev_t cwd_device_ = 0;
  ino_t cwd_inode_ = 0;
  int spool_fd_ = -1;
  dev_t spool_device_ = 0;
  ino_t spool_inode_ = 0;
  std::chrono::steady_clock::time_point last_cleanup_{};
};

}  // namespace orx
