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
void write_file_atomically(const std::string& path, std::string_view content);

}  // namespace orx
