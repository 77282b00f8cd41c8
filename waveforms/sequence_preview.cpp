#include "waveforms/sequence_preview.h"

#include <algorithm>
#include <span>
#include <system_error>

#include "common/orx_error.h"
#include "waveforms/waveform_file.h"

namespace orx {

namespace {

constexpr std::uint32_t PAD_UNITS = 3;
constexpr std::uint32_t PAD_MAX = 65535;

// Columns per piece: one for each piece with samples while the budget lasts,
// the rest by sample count (largest remainders first), never more than a
// piece's samples.
std::vector<std::size_t> share_columns(const std::vector<std::uint64_t>& samples, std::size_t budget) {
  const std::size_t n = samples.size();
  std::vector<std::size_t> cols(n, 0);
  std::size_t nonempty = 0;
  std::uint64_t total = 0;
  for (std::uint64_t s : samples) {
    nonempty += s > 0;
    total += s;
  }
  if (total == 0 || budget == 0) return cols;
  const bool floor_one = budget >= nonempty;
  std::size_t left = budget;
  if (floor_one) {
    for (std::size_t i = 0; i < n; ++i) cols[i] = samples[i] > 0;
    left -= nonempty;
  }
  std::vector<std::pair<std::uint64_t, std::size_t>> remainders;
  std::size_t given = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto share = static_cast<unsigned __int128>(left) * samples[i];
    cols[i] += static_cast<std::size_t>(share / total);
    given += static_cast<std::size_t>(share / total);
    remainders.emplace_back(static_cast<std::uint64_t>(share % total), i);
  }
  std::sort(remainders.begin(), remainders.end(),
            [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
  for (std::size_t k = 0; k < remainders.size() && given < left; ++k, ++given) ++cols[remainders[k].second];
  for (std::size_t i = 0; i < n; ++i) cols[i] = static_cast<std::size_t>(std::min<std::uint64_t>(cols[i], samples[i]));
  return cols;
}

std::string with_problem(std::string so_far, const std::string& more) {
  return so_far.empty() ? more : so_far + "; " + more;
}

}  // namespace

SequencePreview sequence_preview(const SegmentDownload& plan, std::size_t columns,
                                 const SequenceLimits& limits, std::uint16_t mask) {
  SequencePreview out;
  out.loop_forever = plan.loop_forever;
  const std::uint32_t pad_samples = PAD_UNITS * std::max<std::uint32_t>(limits.address_unit, 1);

  SequencePiece begin_pad;
  begin_pad.kind = PieceKind::BeginPad;
  begin_pad.samples = pad_samples;
  begin_pad.pad_value = static_cast<std::uint16_t>(plan.pad_beg & mask);
  out.pieces.push_back(begin_pad);
  std::uint64_t at = pad_samples;
  for (const PlannedSegment& s : plan.segments) {
    SequencePiece p;
    p.table_segment = s.table_segment;
    p.first_sample = at;
    p.samples = s.data ? s.num_points : 0;
    p.loops = s.num_loops;
    p.waits_for_trigger = s.trig_enable == 1;
    out.pieces.push_back(p);
    at += p.samples;
    out.total_samples += p.samples;
    if (p.samples == 0)
      out.problem = with_problem(out.problem, "segment " + std::to_string(s.table_segment) +
                                                  " has no samples (its file does not exist)");
  }
  SequencePiece end_pad = begin_pad;
  end_pad.kind = PieceKind::EndPad;
  end_pad.first_sample = at;
  end_pad.pad_value = static_cast<std::uint16_t>(plan.pad_end & mask);
  out.pieces.push_back(end_pad);

  if (plan.pad_beg > PAD_MAX) out.problem = with_problem(out.problem, "BegVal is not 0 to 65535");
  if (plan.pad_end > PAD_MAX) out.problem = with_problem(out.problem, "EndVal is not 0 to 65535");
  if (limits.max_total && out.total_samples > limits.max_total)
    out.problem = with_problem(out.problem, std::to_string(out.total_samples) + " samples in all; the card takes " +
                                                std::to_string(limits.max_total));

  std::vector<std::uint64_t> counts;
  for (const SequencePiece& p : out.pieces) counts.push_back(p.samples);
  const std::vector<std::size_t> shares = share_columns(counts, columns);
  std::size_t segment = 0;
  for (std::size_t i = 0; i < out.pieces.size(); ++i) {
    SequencePiece& p = out.pieces[i];
    p.first_column = out.columns.size();
    if (p.kind == PieceKind::Segment) {
      const PlannedSegment& s = plan.segments[segment++];
      if (p.samples)
        for (const ColumnRange& r : decimate_min_max(std::span(s.data, s.num_points), shares[i], mask))
          out.columns.push_back(r);
    } else {
      out.columns.insert(out.columns.end(), shares[i], ColumnRange{p.pad_value, p.pad_value, p.pad_value, p.pad_value});
    }
    p.columns = out.columns.size() - p.first_column;
  }
  return out;
}

SequencePreview sequence_preview(const GridModel& table, std::string_view loop_count_item,
                                 std::string_view beg_val_text, std::string_view end_val_text,
                                 const SegmentFileReader& read_file, SegmentStore& store,
                                 std::size_t columns, const SequenceLimits& limits, std::uint16_t mask) {
  try {
    const SegmentDownload plan =
        plan_segment_download(table, loop_count_item, beg_val_text, end_val_text, read_file, store);
    return sequence_preview(plan, columns, limits, mask);
  } catch (const OrxError& e) {
    SequencePreview out;
    out.problem = e.what();
    return out;
  }
}

bool read_segment_file(const std::string& path, std::vector<std::uint16_t>& samples) {
  std::error_code ec;
  samples.clear();
  if (path.empty() || !std::filesystem::exists(path, ec)) return false;
  samples.resize(MAX_SEGMENT_FILE_LINES);
  const std::size_t n = read_segment_waveform(path, samples);
  samples.resize(n);
  return true;
}

bool SegmentFileCache::read(const std::string& path, std::vector<std::uint16_t>& samples) {
  std::error_code ec;
  const auto size = path.empty() ? std::uintmax_t(0) : std::filesystem::file_size(path, ec);
  const auto changed = ec ? std::filesystem::file_time_type() : std::filesystem::last_write_time(path, ec);
  if (path.empty() || ec) {
    entries_.erase(path);
    return read_segment_file(path, samples);  // no such file (or not readable): its own answer
  }
  auto it = entries_.find(path);
  if (it == entries_.end() || it->second.size != size || it->second.changed != changed) {
    Entry e{size, changed, {}};
    ++file_reads_;
    // A file that throws is not kept: the next read tries again.
    if (!read_segment_file(path, e.samples)) {
      entries_.erase(path);
      samples.clear();
      return false;
    }
    it = entries_.insert_or_assign(path, std::move(e)).first;
  }
  samples.assign(it->second.samples.begin(), it->second.samples.end());
  return true;
}

}  // namespace orx
