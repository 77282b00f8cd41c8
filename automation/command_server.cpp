#include "automation/command_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "automation/command_reply.h"
#include "automation/command_words.h"
#include "common/orx_error.h"

namespace orx {

namespace {

bool remove_if_there(const char* path) {
  // The entry itself: a link planted under the name goes, its target stays.
  return ::unlink(path) == 0 || errno == ENOENT;
}

class Stopwatch {
 public:
  Stopwatch() : wall_(std::chrono::system_clock::now()), start_(std::chrono::steady_clock::now()) {}
  void finish(CommandReply& r) const {
    r.started = wall_;
    r.finished = std::chrono::system_clock::now();
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point start_;
};

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string crc_hex(std::uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", crc);
  return text;
}

// The reply beside a command file says this very file ran and was left in
// place: a server that stopped after running it must not run it again.
bool answered_as_left_in_place(const std::string& bytes) {
  const ProtocolFile reply = read_protocol_file(AT_FDCWD, REPLY_FILE_NAME, 4u << 20);
  if (reply.state != ProtocolFileState::Ready) return false;
  return reply.bytes.find("\"crc32\": \"" + crc_hex(crc32_of(bytes)) + "\"") != std::string::npos &&
         reply.bytes.find("\"left_in_place\": true") != std::string::npos;
}

std::string spool_path(const std::string& name) { return std::string(SPOOL_FOLDER) + "/" + name; }

std::string stem_of_request(const std::string& name) {
  return name.substr(0, name.size() - std::strlen(SPOOL_REQUEST_SUFFIX));
}

// Hands each entry name of the folder open as `dir_fd` to `each`, in place
// (no copy: a folder of leftovers costs none), "." and ".." left out.
void for_each_entry(int dir_fd, const std::function<void(const char*)>& each) {
  const int fd = ::dup(dir_fd);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) each(e->d_name);
  }
  ::closedir(dir);
}

// The entries of a folder open as `dir_fd`, "." and ".." left out.
std::vector<std::string> entries_of(int dir_fd) {
  std::vector<std::string> names;
  for_each_entry(dir_fd, [&](const char* name) { names.emplace_back(name); });
  return names;
}

bool request_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// The reserve in `folder` (the working directory; spool replies are renamed
// from it too, on the same file system): allocated now, so a full disk later still leaves
// room for a short reply. False when it cannot be made.
bool make_reserve(const std::string& folder) {
  const std::string path = folder + "/" + REPLY_RESERVE_NAME;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  (st.st_blocks * 512 >= static_cast<off_t>(MAX_SHORT_REPLY_BYTES) ||
                   ::posix_fallocate(fd, 0, MAX_SHORT_REPLY_BYTES) == 0);
  ::close(fd);
  return ok;
}

// The short reply written into the reserve's blocks, which needs no new
// space, and renamed into place.
bool write_through_reserve(const std::string& text, const std::string& path) {
  const std::string reserve = std::string("./") + REPLY_RESERVE_NAME;
  const int fd = ::open(reserve.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
            ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(reserve.c_str(), path.c_str()) == 0;
  make_reserve(".");  // for the next time, if there is room again
  return ok;
}

// A temporary of common/atomic_file: ".NAME.tmpPID_N".
std::optional<long> temporary_owner(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  const auto tmp = name.rfind(".tmp");
  const auto under = name.rfind('_');
  if (tmp == std::string::npos || tmp == 0 || under == std::string::npos || under < tmp + 5 ||
      under + 1 == name.size())
    return std::nullopt;
  for (std::size_t i = tmp + 4; i < name.size(); ++i)
    if (i != under && !(name[i] >= '0' && name[i] <= '9')) return std::nullopt;
  return std::stol(name.substr(tmp + 4, under - tmp - 4));
}

bool process_gone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

std::optional<RequestLine> request_line_of(std::string_view bytes) {
  std::size_t end = bytes.size();
  if (end > 0 && bytes[end - 1] == '\n') --end;
  if (end > 0 && bytes[end - 1] == '\r') --end;
  const std::size_t keyword = std::strlen(REQUEST_LINE_KEYWORD);
  const std::size_t cut = bytes.find_last_of("\r\n", end == 0 ? 0 : end - 1);
  const std::size_t start = cut == std::string_view::npos || cut >= end ? 0 : cut + 1;
  const std::string_view line = bytes.substr(start, end - start);
  if (line.size() < keyword + 2 || line.substr(0, keyword) != REQUEST_LINE_KEYWORD || line[keyword] != ' ')
    return std::nullopt;
  const std::string_view name = line.substr(keyword + 1);
  if (name.size() > 128 || !std::all_of(name.begin(), name.end(), request_name_char)) return std::nullopt;
  return RequestLine{std::string(name), start};
}

std::string folder_write_problem() {
  const std::string probe = ".orx_write_test." + std::to_string(::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) {
      ::unlink(probe.c_str());
      return "";
    }
    return std::string("the working directory cannot be written (") + std::strerror(errno) +
           "): a command file could be neither taken nor answered there; no command file is served";
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return "";
}

CommandServer::CommandServer(CardCommands& card, CardViewSource* views)
    : remove_file(remove_if_there), card_(card), views_(views) {
  cwd_fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (cwd_fd_ >= 0 && ::fstat(cwd_fd_, &st) == 0) {
    cwd_device_ = st.st_dev;
    cwd_inode_ = st.st_ino;
  }
  std::error_code ec;
  cwd_path_ = std::filesystem::current_path(ec).string();
}

CommandServer::~CommandServer() {
  if (reserve_made_ && cwd_fd_ >= 0) ::unlinkat(cwd_fd_, REPLY_RESERVE_NAME, 0);
  if (spool_fd_ >= 0) ::close(spool_fd_);
  if (cwd_fd_ >= 0) ::close(cwd_fd_);
}

std::string CommandServer::folder_gone() const {
  struct stat st {};
  if (cwd_fd_ < 0 || ::fstat(cwd_fd_, &st) != 0) return "";
  if (st.st_nlink == 0)
    return "the working directory \"" + cwd_path_ + "\" was removed; the server closes the cards and ends";
  // A path the server may not look along (a folder above it closed to its
  // user) says nothing either way.
  struct stat now {};
  const int rc = cwd_path_.empty() ? -1 : ::stat(cwd_path_.c_str(), &now);
  const bool gone = rc != 0 ? errno == ENOENT || errno == ENOTDIR
                            : now.st_dev != cwd_device_ || now.st_ino != cwd_inode_;
  if (gone)
    return "the working directory \"" + cwd_path_ +
           "\" is no longer the folder this server was started in (moved, or replaced); the server closes the "
           "cards and ends";
  return "";
}

void CommandServer::remove_own_leftovers() {
  const auto sweep = [](int dir_fd, bool spool) {
    for (const std::string& name : entries_of(dir_fd)) {
      const std::optional<long> owner = temporary_owner(name);
      const bool claimed = spool && name[0] == '.' && ends_with(name, ".taken");
      if (!claimed && !(owner && process_gone(*owner))) continue;
      struct stat st {};
      if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        ::unlinkat(dir_fd, name.c_str(), 0);
    }
  };
  if (cwd_fd_ >= 0) sweep(cwd_fd_, false);
  if (spool_fd_ >= 0) sweep(spool_fd_, true);
  reserve_made_ = make_reserve(".");
}

void CommandServer::add_start_notes(CommandReply& reply) {
  for (std::string& m : start_notes_) reply.report.notes.insert(reply.report.notes.begin(), LineNote{0, m, false});
  start_notes_.clear();
}

void CommandServer::write_reply_or_say(const CommandReply& reply, const std::string& path, PollOutcome& out) {
  std::string why;
  try {
    write_reply(reply, path);
    return;
  } catch (const std::exception& e) {
    why = e.what();
  }
  const bool cut_short = write_through_reserve(short_reply_json(reply, why), path);
  out.errors.push_back(why + (cut_short ? "; a short reply says how the run ended" : "; no reply could be written"));
}

std::string CommandServer::open_spool() {
  if (spool_fd_ >= 0) ::close(spool_fd_);
  spool_fd_ = -1;
  if (::mkdir(SPOOL_FOLDER, 0777) != 0 && errno != EEXIST) {
    return std::string("the spool folder \"") + SPOOL_FOLDER + "\" cannot be made (" + std::strerror(errno) +
           "); only \"" + COMMAND_FILE_NAME + "\" is served";
  }
  struct stat st {};
  const bool link = ::lstat(SPOOL_FOLDER, &st) == 0 && S_ISLNK(st.st_mode);
  const int fd = link ? -1 : ::open(SPOOL_FOLDER, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int err = link ? ELOOP : errno;
    if (fd >= 0) ::close(fd);
    const std::string why = err == ELOOP     ? "it is a symbolic link, which the server does not follow"
                            : err == ENOTDIR ? "it is not a folder"
                                             : std::strerror(err);
    return std::string("the spool folder \"") + SPOOL_FOLDER + "\" is not served (" + why + "); only \"" +
           COMMAND_FILE_NAME + "\" is";
  }
  spool_fd_ = fd;
  spool_device_ = st.st_dev;
  spool_inode_ = st.st_ino;
  return "";
}

bool CommandServer::spool_intact() {
  struct stat st {};
  return ::lstat(SPOOL_FOLDER, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == spool_device_ &&
         st.st_ino == spool_inode_;
}

PollOutcome CommandServer::poll(PollCause cause) {
  PollOutcome out;
  if (std::string why = folder_gone(); !why.empty()) {
    out.errors.push_back(std::move(why));
    out.result = PollResult::Unload;
    return out;
  }
  try {
    poll_command_file(cause, out);
    if (out.result != PollResult::Unload && spool_fd_ >= 0) poll_spool(cause, out);
  } catch (const std::exception& e) {
    out.errors.push_back(e.what());  // out of memory listing the folder, and the like
  }
  first_poll_ = false;
  return out;
}

bool CommandServer::complete(const std::string& key, const ProtocolFile& f, PollCause cause) {
  // A notification (close after writing, a move in) or a lease that no writer
  // holds says the file is whole.
  if (cause == PollCause::Arrival || f.writers_known) {
    last_look_.erase(key);
    return true;
  }
  const Stamp now{f.device, f.inode, f.size,
                  static_cast<long long>(f.modified.tv_sec) * 1'000'000'000LL + f.modified.tv_nsec};
  const auto it = last_look_.find(key);
  if (it != last_look_.end() && it->second == now) {
    last_look_.erase(it);
    return true;
  }
  last_look_[key] = now;
  return false;
}

void CommandServer::poll_command_file(PollCause cause, PollOutcome& out) {
  ProtocolFile f = read_protocol_file(AT_FDCWD, COMMAND_FILE_NAME);
  switch (f.state) {
    case ProtocolFileState::Absent:
      left_bytes_.reset();
      unreadable_message_.clear();
      last_look_.erase(COMMAND_FILE_NAME);
      return;
    case ProtocolFileState::Busy:
      return;  // its writer's close will be noticed
    case ProtocolFileState::Refused:
    case ProtocolFileState::Unreadable: {
      if (f.message == unreadable_message_) return;  // the same file, failing as before
      left_bytes_.reset();
      // What is refused is removed (a link itself, never its target), so the
      // next client's file can take its place.
      const bool left = f.state == ProtocolFileState::Unreadable ||
                        !remove_refused_entry(AT_FDCWD, COMMAND_FILE_NAME);
      unreadable_message_ = left ? f.message : std::string();
      answer_failure(f.message, left, REPLY_FILE_NAME, out);
      return;
    }
    case ProtocolFileState::Ready:
      break;
  }
  unreadable_message_.clear();
  // A file that could not be deleted has run already: it runs again only
  // when what it says changes.
  if (left_bytes_ && *left_bytes_ == f.bytes) return;
  if (!complete(COMMAND_FILE_NAME, f, cause)) return;
  if (first_poll_ && answered_as_left_in_place(f.bytes)) {
    left_bytes_ = std::move(f.bytes);
    return;
  }
  // Deleted before anything runs: its disappearance tells the client "taken".
  const bool left = !remove_file(COMMAND_FILE_NAME);
  if (left) {
    left_bytes_ = f.bytes;
    // Claimed before it runs: a reply beside it that says it is taken, which
    // a later server reads. One that can be neither deleted nor claimed
    // never runs, so no restart can run it twice.
    CommandReply claim;
    claim.server = static_cast<long>(::getpid());
    claim.file = files_ + 1;
    claim.crc32 = crc32_of(f.bytes);
    if (const auto id = request_line_of(f.bytes)) claim.request = id->name;
    claim.result = ReplyResult::Running;
    claim.left_in_place = true;
    claim.started = claim.finished = std::chrono::system_clock::now();
    try {
      write_reply(claim, REPLY_FILE_NAME);
    } catch (const std::exception& e) {
      out.errors.push_back(std::string("cannot take \"") + COMMAND_FILE_NAME +
                           "\": it can be neither deleted nor claimed (" + e.what() + "); nothing run");
      return;
    }
  } else {
    left_bytes_.reset();
  }
  run_and_answer(f.bytes, left, REPLY_FILE_NAME, out);
}

void CommandServer::poll_spool(PollCause cause, PollOutcome& out) {
  if (!spool_intact()) {
    // Removed, or swapped for something else: served again only when it is a
    // folder of its own once more.
    announced_.clear();
    listing_due_ = true;
    const std::string why = open_spool();
    if (!why.empty()) {
      out.errors.push_back(why);
      return;
    }
  }
  const auto now = std::chrono::steady_clock::now();
  // Where arrivals are announced, the folder is listed only at the start,
  // after lost notifications, and now and then for what no notification
  // announced (its requests at least LISTING_MIN_AGE old): listing a folder
  // full of leftovers for every request would cost more than running it.
  if (!announcing_ || listing_due_ || (cause == PollCause::Safety && now - last_listing_ >= LISTING_INTERVAL)) {
    const bool only_old = announcing_ && !listing_due_;
    listing_due_ = false;
    last_listing_ = now;
    if (!take_listed(cause, only_old, out)) return;
  }
  while (!announced_.empty()) {
    const std::string name = std::move(announced_.front());
    announced_.pop_front();
    if (take_spool_request(name, cause, out) == Taken::Unload) return;
  }
  remove_stale_spool_files();
}

namespace {

long long nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

bool is_request_name(const char* name) {
  const std::size_t n = std::strlen(name);
  const std::size_t suffix = std::strlen(SPOOL_REQUEST_SUFFIX);
  return name[0] != '.' && n > suffix && std::strcmp(name + n - suffix, SPOOL_REQUEST_SUFFIX) == 0;
}

}  // namespace

std::vector<CommandServer::Listed> CommandServer::list_requests() const {
  ++listings_;
  std::vector<Listed> requests;
  for_each_entry(spool_fd_, [&](const char* name) {
    if (!is_request_name(name)) return;
    struct stat st {};
    if (::fstatat(spool_fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0) requests.push_back({nanoseconds(st.st_ctim), name});
  });
  // In the order they arrived (a rename sets the change time); within one
  // clock tick by name, so one client's files, numbered in order, keep it.
  std::sort(requests.begin(), requests.end(), [](const Listed& a, const Listed& b) {
    return a.changed_ns != b.changed_ns ? a.changed_ns < b.changed_ns : a.name < b.name;
  });
  return requests;
}

bool CommandServer::take_listed(PollCause cause, bool only_old, PollOutcome& out) {
  // A listing may miss a name renamed in while it is read, yet show one
  // renamed in after it. So a request is taken from a listing only when it
  // is known to have been there before the listing began (seen by the
  // listing before, or changed before the clock tick the listing began in),
  // and only as far as every request before it in the order is: one that
  // arrived earlier is then in the listing too, and goes first.
  for (int round = 0; round < 4; ++round) {
    timespec tick{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &tick);
    const long long began = nanoseconds(tick);
    const long long old_enough = began - std::chrono::nanoseconds(LISTING_MIN_AGE).count();
    const std::vector<Listed> listed = list_requests();
    std::set<std::string> present;
    for (const Listed& r : listed) present.insert(r.name);
    std::erase_if(refused_kept_, [&](const std::string& n) { return !present.count(n); });
    std::erase_if(last_look_, [&](const auto& kv) { return kv.first != COMMAND_FILE_NAME && !present.count(kv.first); });
    std::size_t proven = 0;
    while (proven < listed.size() && (seen_listed_.count(listed[proven].name) || listed[proven].changed_ns < began) &&
           (!only_old || listed[proven].changed_ns < old_enough))
      ++proven;
    seen_listed_ = std::move(present);
    for (std::size_t i = 0; i < proven; ++i)
      if (take_spool_request(listed[i].name, cause, out) == Taken::Unload) return false;
    if (proven == listed.size() || only_old) return true;
    if (proven > 0) continue;  // what arrived meanwhile: listed again
  }
  return true;  // the rest at the next poll, by then seen once
}

CommandServer::Taken CommandServer::take_spool_request(const std::string& name, PollCause cause, PollOutcome& out) {
  if (refused_kept_.count(name)) return Taken::Passed;
  ProtocolFile f = read_protocol_file(spool_fd_, name, MAX_COMMAND_FILE_BYTES, spool_path(name));
  const std::string reply_path = spool_path(stem_of_request(name) + SPOOL_REPLY_SUFFIX);
  if (f.state == ProtocolFileState::Absent || f.state == ProtocolFileState::Busy) return Taken::Passed;
  if (f.state != ProtocolFileState::Ready) {
    const bool removed = remove_refused_entry(spool_fd_, name);
    if (!removed) refused_kept_.insert(name);
    answer_failure(f.message, !removed, reply_path, out);
    return Taken::Answered;
  }
  if (!complete(name, f, cause)) return Taken::Passed;
  if (before_claim) before_claim(name);
  // Claimed by a rename: of the server and a client taking its file back,
  // whoever renames or removes it first has it.
  const std::string claimed = "." + stem_of_request(name) + ".taken";
  if (::renameat(spool_fd_, name.c_str(), spool_fd_, claimed.c_str()) != 0) {
    if (errno == ENOENT) return Taken::Passed;  // taken back by its client
    refused_kept_.insert(name);
    answer_failure("cannot take \"" + spool_path(name) + "\": " + std::strerror(errno) + "; nothing run", true,
                   reply_path, out);
    return Taken::Answered;
  }
  // The claimed file must be the one read; one swapped in between is read anew.
  struct stat st {};
  if (::fstatat(spool_fd_, claimed.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_ino != f.inode ||
      st.st_size != f.size || st.st_mtim.tv_sec != f.modified.tv_sec || st.st_mtim.tv_nsec != f.modified.tv_nsec) {
    f = read_protocol_file(spool_fd_, claimed, MAX_COMMAND_FILE_BYTES, spool_path(name));
  }
  // The claim stays until the reply is in place: a client that finds neither
  // its request, nor the claim, nor a reply knows that the server which took
  // it ended before answering (the next one removes killed runs' claims).
  if (f.state != ProtocolFileState::Ready) {
    answer_failure(f.message.empty() ? "\"" + spool_path(name) + "\" vanished while it was taken" : f.message, false,
                   reply_path, out);
  } else {
    run_and_answer(f.bytes, false, reply_path, out);
  }
  ::unlinkat(spool_fd_, claimed.c_str(), 0);
  return out.result == PollResult::Unload ? Taken::Unload : Taken::Answered;
}

void CommandServer::remove_stale_spool_files() {
  const auto now = std::chrono::steady_clock::now();
  if (last_cleanup_ != std::chrono::steady_clock::time_point{} &&
      now - last_cleanup_ < std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(60), spool_keep))
    return;
  last_cleanup_ = now;
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  const long long cutoff_s = std::chrono::duration_cast<std::chrono::seconds>(wall - spool_keep).count();
  for (const std::string& name : entries_of(spool_fd_)) {
    if (!(name[0] == '.' || ends_with(name, SPOOL_REPLY_SUFFIX)) || name == REPLY_RESERVE_NAME) continue;
    struct stat st {};
    if (::fstatat(spool_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
    if (st.st_mtim.tv_sec >= cutoff_s) continue;
    ::unlinkat(spool_fd_, name.c_str(), 0);
  }
}

void CommandServer::answer_failure(const std::string& message, bool left_in_place, const std::string& reply_path,
                                   PollOutcome& out) {
  const Stopwatch clock;
  CommandReply reply;
  reply.result = ReplyResult::Error;
  reply.left_in_place = left_in_place;
  reply.report.error = LineError{0, "", message};
  out.errors.push_back(message);
  reply.file = ++files_;
  reply.crc32 = crc32_of("");
  reply.server = static_cast<long>(::getpid());
  add_start_notes(reply);
  try {
    if (views_) reply.cards = views_->cards();
  } catch (const std::exception& w) {
    out.errors.push_back(w.what());
  }
  clock.finish(reply);
  write_reply_or_say(reply, reply_path, out);
}

void CommandServer::run_and_answer(const std::string& bytes, bool left_in_place, const std::string& reply_path,
                                   PollOutcome& out) {
  const Stopwatch clock;
  CommandReply reply;
  reply.server = static_cast<long>(::getpid());
  reply.file = ++files_;
  reply.crc32 = crc32_of(bytes);
  reply.left_in_place = left_in_place;
  // The request's own last line names it and is not run.
  const std::optional<RequestLine> id = request_line_of(bytes);
  std::string_view runs = bytes;
  if (id) {
    reply.request = id->name;
    runs = runs.substr(0, id->run_bytes);
  }
  PollResult result = PollResult::Executed;
  try {
    result = execute_command_text(runs, card_, &reply.report);
  } catch (const std::exception& e) {
    out.errors.push_back(e.what());
    reply.result = ReplyResult::Error;
    // An error that no line claimed (running out of memory).
    if (!reply.report.error) reply.report.error = LineError{0, "", e.what()};
  }
  if (id) {
    // Counted as a line that does nothing: reached when the file ran to its end.
    ++reply.report.lines;
    if (result == PollResult::Executed && !reply.report.error) ++reply.report.executed;
  }
  if (result == PollResult::Unload) reply.result = ReplyResult::Unload;
  if (out.result != PollResult::Unload) out.result = result;
  add_start_notes(reply);
  try {
    if (views_) reply.cards = views_->cards();
  } catch (const std::exception& e) {
    out.errors.push_back(e.what());
  }
  clock.finish(reply);
  write_reply_or_say(reply, reply_path, out);
}

}  // namespace orx
