#pragma once
// Reading the files of the command protocol (the command file, the spool's
// requests) without trusting what was planted under their names: no symbolic
// link is followed, nothing but a regular file is opened for its content, no
// open can block (a FIFO with no writer), and a file larger than a command
// file may be is refused before it is read. A file that a writer still holds
// open for writing is reported busy rather than taken half-written.
#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace orx {

// The most bytes a command file may have. Large enough for any real script (a
// hundred thousand downloads), small enough that its run fits in memory.
inline constexpr std::size_t MAX_COMMAND_FILE_BYTES = 128u << 20;

enum class ProtocolFileState {
  Absent,      // no entry under the name
  Ready,       // a regular file, read whole: `bytes`
  Busy,        // a regular file another process holds open for writing
  Refused,     // not a regular file, or too large: `message` says which
  Unreadable,  // a regular file that could not be opened or read: `message`
};

struct ProtocolFile {
  ProtocolFileState state = ProtocolFileState::Absent;
  std::string bytes;
  std::string message;
  // The file's identity and last change when it was looked at (Ready, Busy):
  // a poll with no notification behind it takes a file only once these stop
  // changing, where no writer can be seen.
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  // Whether "no writer holds it open" could be established (a read lease);
  // false on file systems and ownerships where it cannot be asked.
  bool writers_known = false;
};

// Looks at `path` and, when it is a regular file nobody is writing, reads it.
// `dir_fd` is the folder the path is relative to (AT_FDCWD: the working
// directory). Never throws for the file's sake; messages name the file as
// `shown_as` (the path when empty).
ProtocolFile read_protocol_file(int dir_fd, const std::string& path,
                                std::size_t limit = MAX_COMMAND_FILE_BYTES, const std::string& shown_as = "");

// What kind of entry a non-regular file is, for messages: "a symbolic link",
// "a FIFO", "a directory", "a device", "a socket".
const char* entry_kind_text(mode_t mode);

// Removes a refused entry (a link itself, never its target; an empty
// directory); true when it is gone.
bool remove_refused_entry(int dir_fd, const std::string& path);

}  // namespace orx
