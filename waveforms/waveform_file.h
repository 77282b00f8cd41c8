#pragma once
// The waveform readers of the three front ends. A waveform file is a text
// file, one integer per line (lines ending in LF, CR or CR LF; a last line
// without an ending counts; a final line end adds no empty line), or a .npy
// file (npy_file.h), told apart by its first bytes whatever its name. The
// readers share the line conversion and differ in their limits and in how a
// value is stored; a .npy file meets the same limits, its samples counted as
// the lines are. All of them stream the file: a file beyond a reader's limit
// is refused without reading it all into memory. Each file is opened once and
// read from that one descriptor (opened_file.h).
//
// Errors: a line that does not convert throws ConvertError
// ("\"<line>\" is an invalid integer"), a value the reader range-checks throws
// RangeError ("Range check error"; from a .npy file with the sample's index),
// a file that cannot be opened or read, or a .npy file that is no waveform,
// throws FileError.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "waveforms/line_stream.h"
#include "waveforms/npy_file.h"

namespace orx {

inline constexpr std::size_t LOAD_FILE_MIN_LINES = 16;
inline constexpr std::size_t LOAD_FILE_MAX_LINES = 8388608;
inline constexpr std::size_t LOAD_FILE_LINE_MULTIPLE = 16;
inline constexpr std::size_t SEGMENT_FILE_MAX_LINES = 1048576;
inline constexpr std::size_t COMMAND_SAMPLES_MAX = 8388608;

// The Load File button: 16 to 8,388,608 lines and a multiple of 16, each value
// 0 to 65535. Another line count gives nullopt (refused without a message),
// whatever the lines hold; otherwise the first bad line throws.
std::optional<std::vector<std::uint16_t>> read_load_file_waveform(
    const std::filesystem::path& file);
std::optional<std::vector<std::uint16_t>> read_load_file_waveform(LineStream& lines);
std::optional<std::vector<std::uint16_t>> read_load_file_waveform(NpyFile& npy);

// The segment table's Download Segments: at most `slot.size()` lines (the
// window's slots hold 1,048,576), each value 0 to 65535, stored from slot[0].
// A line beyond the slot throws RangeError. Returns the number of lines.
std::size_t read_segment_waveform(const std::filesystem::path& file,
                                  std::span<std::uint16_t> slot);
std::size_t read_segment_waveform(LineStream& lines, std::span<std::uint16_t> slot);
std::size_t read_segment_waveform(NpyFile& npy, std::span<std::uint16_t> slot);
// The same with a fresh array of at most SEGMENT_FILE_MAX_LINES samples.
std::vector<std::uint16_t> read_segment_waveform(const std::filesystem::path& file);
std::vector<std::uint16_t> read_segment_waveform(LineStream& lines);
std::vector<std::uint16_t> read_segment_waveform(NpyFile& npy);

// The command interpreter: stores the low 16 bits of each line's value from
// store[0]; reads at most `max_lines` lines (those after are not read, nor
// checked). A line that would land beyond the store throws RangeError, so a
// store of the remaining room enforces the 8,388,608 samples of one command.
// Returns the number of lines stored; the caller decides about too few.
std::size_t read_command_waveform(const std::filesystem::path& file,
                                  std::span<std::uint16_t> store,
                                  std::size_t max_lines = SIZE_MAX);
std::size_t read_command_waveform(LineStream& lines, std::span<std::uint16_t> store,
                                  std::size_t max_lines = SIZE_MAX);
// From a .npy file the samples beyond the store are refused before any is read.
std::size_t read_command_waveform(NpyFile& npy, std::span<std::uint16_t> store,
                                  std::size_t max_lines = SIZE_MAX);

// The samples a waveform file holds: a .npy file's count, a text file's lines.
std::size_t count_waveform_samples(const std::filesystem::path& file);
std::size_t count_waveform_samples(LineStream& lines);
std::size_t count_waveform_samples(NpyFile& npy);

}  // namespace orx
