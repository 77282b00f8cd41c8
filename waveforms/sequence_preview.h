#pragma once
// The Multi-Segment tab's plot as data: the sequence its table defines, as the
// card plays it once through. The begin pad, each enabled segment's samples in
// table order and the end pad, each piece with its loop count and trigger wait,
// and the whole summarised into plot columns as the single-segment plot does
// (decimate_min_max). The table is read through plan_segment_download, the
// download's own reading, so the plot shows what Download Segments would send.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "waveforms/min_max_columns.h"
#include "waveforms/segment_table.h"

namespace orx {

enum class PieceKind { BeginPad, Segment, EndPad };

struct SequencePiece {
  PieceKind kind = PieceKind::Segment;
  int table_segment = 0;           // 1 to 7 for a segment, 0 for a pad
  std::uint64_t first_sample = 0;  // counted from the start of the begin pad
  std::uint32_t samples = 0;       // 0: an enabled segment whose file does not exist
  std::uint32_t loops = 1;         // 0: the segment repeats until stopped
  bool waits_for_trigger = false;  // the sequencer waits for a trigger before this piece
  std::uint16_t pad_value = 0;     // pads only, as shown (masked)
  // Its share of SequencePreview::columns: [first_column, first_column + columns).
  std::size_t first_column = 0;
  std::size_t columns = 0;
};

// What the card takes: pads of three address units each (units 0 to 2 before
// the first segment, three after the last), and the most samples a sequence may hold.
struct SequenceLimits {
  std::uint32_t address_unit = 16;
  std::uint64_t max_total = 0;  // 0: not checked
};

struct SequencePreview {
  std::vector<SequencePiece> pieces;  // begin pad, segments in table order, end pad
  std::vector<ColumnRange> columns;   // the plot columns, piece after piece
  std::uint64_t total_samples = 0;    // the segments' samples (pads not counted)
  bool loop_forever = false;          // the whole sequence repeats
  // Why Download Segments would stop or the card refuse the sequence; empty when neither.
  std::string problem;
};

// The preview of a planned download. Every piece with samples gets at least
// one column when `columns` allows; the rest are shared by sample count, and
// no piece gets more columns than it has samples. Samples and pad values are
// ANDed with `mask` (the card plays 12 bits: 0x0FFF).
SequencePreview sequence_preview(const SegmentDownload& plan, std::size_t columns,
                                 const SequenceLimits& limits, std::uint16_t mask = 0xFFFF);

// The preview of the table as Download Segments would read it. A table the
// download would stop on (a loop count or pad that is not an integer, a bad
// waveform line) gives no pieces and that error's message as the problem.
SequencePreview sequence_preview(const GridModel& table, std::string_view loop_count_item,
                                 std::string_view beg_val_text, std::string_view end_val_text,
                                 const SegmentFileReader& read_file, SegmentStore& store,
                                 std::size_t columns, const SequenceLimits& limits,
                                 std::uint16_t mask = 0xFFFF);

// The segment files as Download Segments reads them (read_segment_waveform,
// at most MAX_SEGMENT_FILE_LINES lines): false, with `samples` empty, when no
// file of that name exists.
bool read_segment_file(const std::string& path, std::vector<std::uint16_t>& samples);

// read_segment_file that reads a file again only when its size or time of
// change differ from the last read, so a plot that follows every edit of the
// table does not read seven files at each click.
class SegmentFileCache {
 public:
  bool read(const std::string& path, std::vector<std::uint16_t>& samples);
  std::size_t file_reads() const { return file_reads_; }

 private:
  struct Entry {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type changed;
    std::vector<std::uint16_t> samples;
  };
  std::map<std::string, Entry> entries_;
  std::size_t file_reads_ = 0;
};

}  // namespace orx
