#pragma once
// Files the readers take opened once: the kind of a waveform file is told from
// the opened file's own first bytes and every byte is read from that one
// descriptor, so a file replaced by another while it is read (a rename over
// it) is read whole as it was when opened, never part old and part new.
#include <filesystem>
#include <memory>
#include <optional>

#include "waveforms/line_stream.h"
#include "waveforms/npy_file.h"

namespace orx {

// Opens a file to read it: a regular file only (a FIFO or a device could
// block or act when read; a directory has no content). Returns the
// descriptor, or -1 when there is no such file (a missing entry or folder on
// the way, a dangling link). FileError ("Unable to open file ...", with the
// reason) when it exists and cannot be opened, or is no regular file.
int open_regular_file(const std::filesystem::path& file);

// A waveform file, text or .npy, opened once.
class WaveformSource {
 public:
  // FileError when it cannot be opened or its header (.npy) is bad.
  explicit WaveformSource(const std::filesystem::path& file);
  // nullopt when there is no such file; errors as above.
  static std::optional<WaveformSource> open_if_present(const std::filesystem::path& file);

  bool is_npy() const { return npy_ != nullptr; }
  // Calls `read` with the file's LineStream or NpyFile.
  template <class Read>
  auto read(Read&& read) {
    if (npy_) return read(*npy_);
    return read(*lines_);
  }

 private:
  WaveformSource(int fd, const std::filesystem::path& file);
  std::unique_ptr<LineStream> lines_;
  std::unique_ptr<NpyFile> npy_;
};

}  // namespace orx
