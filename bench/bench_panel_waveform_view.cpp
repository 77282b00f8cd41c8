// The waveform view's redraw of an 8,386,560-sample channel (the largest Make
// WFM memory that fits an Orx2500) on both channels: building the min/max
// summaries once per download, then each redraw at full view, zoomed to a
// thousandth, and zoomed in to steps, against the plain decimation that reads
// every sample of the view (what a redraw cost before the summaries).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <memory>
#include <span>
#include <vector>

#include "panel/waveform_preview.h"
#include "waveforms/min_max_columns.h"
#include "waveforms/min_max_pyramid.h"

namespace {

constexpr std::size_t kSamples = 8386560;

std::shared_ptr<const std::vector<std::uint16_t>> memory(unsigned salt) {
  auto s = std::make_shared<std::vector<std::uint16_t>>(kSamples);
  for (std::size_t i = 0; i < s->size(); ++i) (*s)[i] = static_cast<std::uint16_t>(((i + salt) * 2654435761u) >> 20);
  return s;
}

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication a(argc, argv);
  return a;
}

void BM_BuildSummaries(benchmark::State& state) {
  const auto s = memory(0);
  for (auto _ : state) {
    orx::MinMaxPyramid p(s, 0x0FFF);
    benchmark::DoNotOptimize(&p);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSamples));
}
BENCHMARK(BM_BuildSummaries)->Unit(benchmark::kMillisecond);

// The view's columns: 1/zoom of the samples into 728 pixel columns.
void BM_ColumnsFromSummaries(benchmark::State& state) {
  const orx::MinMaxPyramid p(memory(0), 0x0FFF);
  const std::size_t span = kSamples / static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(p.columns(12345, 12345 + span, 728).data());
}
BENCHMARK(BM_ColumnsFromSummaries)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ColumnsPlainBaseline(benchmark::State& state) {
  const auto s = memory(0);
  const std::size_t span = kSamples / static_cast<std::size_t>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(orx::decimate_min_max(std::span(s->data() + 12345, span), 728, 0x0FFF).data());
}
BENCHMARK(BM_ColumnsPlainBaseline)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A whole paint of the view (both channels, grid, labels, readout) into an
// image of the window's size; zoom 1 (all), 1000, and 1,000,000 (steps).
void BM_RedrawBothChannels(benchmark::State& state) {
  app();
  orx::WaveformPreview view;
  view.resize(378, 272);
  view.set_clock_hz(2.0e9);
  view.show_traces("Board #1  CH1: a  CH2: b  at 2 GS/s", {orx::ViewTrace{memory(0), {}}, orx::ViewTrace{memory(7), {}}});
  const double zoom = static_cast<double>(state.range(0));
  view.zoom_at(view.plot_area().center().x(), zoom);
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    view.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
  state.counters["steps"] = view.drawing_steps() ? 1 : 0;
}
BENCHMARK(BM_RedrawBothChannels)->Arg(1)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
