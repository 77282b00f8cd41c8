#pragma once
// Whole-file replacement that never leaves a half-written file behind: the
// table and calibration files are rewritten in place by the user, and a full
// disk or a crash in the middle must not cost them the previous version.
#include <string>
#include <string_view>

namespace orx {

// Replaces the file at `path` with `content`: writes a temporary file in the
// same folder, flushes it to disk, and renames it over `path`. An existing
// file keeps its permission bits; a symbolic link is followed, so the file it
// names is replaced. Any failure throws FileError and leaves the old file
// (if any) exactly as it was, with no temporary file left over.
//
// With `durable` false the data and the rename are not flushed to disk: the
// file still appears whole or not at all to every reader, but a power cut
// may lose it. For files that only live while the program runs (a reply to
// a client), where the flush would cost more than the rest of the work.
//
// With `follow_link` false a symbolic link at `path` is replaced by the new
// file, never written through: for files in a folder others can write into,
// where a planted link must not redirect the write.
void write_file_atomically(const std::string& path, std::string_view content, bool durable = true,
                           bool follow_link = true);

// The flush the durable write calls (fsync(2)); a seam, so a test can see
// that the data is flushed before the rename.
extern int (*atomic_file_fsync)(int fd);

}  // namespace orx
