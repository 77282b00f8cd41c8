// The Multi-Segment tab's plot at its largest: seven enabled segments of
// 1,048,576 samples each (the window's slots), planned as Download Segments
// plans them and summarised into the plot's columns, with the segment files
// already in the reader's cache (the plot reads a file again only when it
// changed). This runs at each change of the table.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "waveforms/sequence_preview.h"

namespace {

void BM_SequencePreviewSevenFullSegments(benchmark::State& state) {
  orx::GridModel table = orx::make_segment_table();
  std::map<std::string, std::vector<std::uint16_t>> files;
  for (int s = 1; s <= orx::SEGMENT_COUNT; ++s) {
    const std::string name = "seg" + std::to_string(s) + ".txt";
    std::vector<std::uint16_t>& w = files[name];
    w.resize(orx::MAX_SEGMENT_FILE_LINES);
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<std::uint16_t>((i * 2654435761u + s) >> 20);
    for (int r : {2 * s - 1, 2 * s}) table.set_cell(orx::ENABLE_COL, r, "x");
    table.set_cell(orx::FILE_COL, 2 * s - 1, name);
  }
  const orx::SegmentFileReader reader = [&](const std::string& path, std::vector<std::uint16_t>& out) {
    out = files.at(path);
    return true;
  };
  orx::SegmentStore store;
  for (auto _ : state) {
    const orx::SequencePreview p = orx::sequence_preview(table, "0", "2047", "2047", reader, store,
                                                         static_cast<std::size_t>(state.range(0)), {16, 0}, 0x0FFF);
    benchmark::DoNotOptimize(p.columns.data());
  }
  state.SetItemsProcessed(state.iterations() * orx::SEGMENT_COUNT * static_cast<std::int64_t>(orx::MAX_SEGMENT_FILE_LINES));
}
BENCHMARK(BM_SequencePreviewSevenFullSegments)->Arg(682)->Unit(benchmark::kMillisecond);

}  // namespace
