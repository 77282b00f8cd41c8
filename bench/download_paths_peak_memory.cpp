// The peak memory of one large download along the program's other roads: a
// SCPI client's block (TRACe:DATA), its sequence (SEQuence:DOWNload), its
// readback (TRACe:DATA?), and the window's Make WFM and Load File. One road
// per run, on one card that takes every byte and keeps none, so that what a
// road adds to the peak is its own.
//
//   download_paths_peak_memory ROAD [description] [points]
//
//   scpi-trace     one message "TRAC1:DATA #<block>" framed as the server
//                  frames it (its block bytes held), then run
//   scpi-seq       the samples as eight SEQ:SEGM<k>:DATA messages, run; then
//                  "SEQ:DOWN 1"
//   scpi-readback  one TRAC1:DATA download, then one message of four
//                  "TRAC1:DATA?", every byte taken as a socket takes it
//   window-make    Make WFM (sine) of that memory size
//   window-load    Load File of a .npy file of that many samples
//   window-segments  Download Segments of the table's seven segments, each a
//                  .npy file of points / 7 samples (at most a segment file's
//                  1,048,576)
//
// It prints the resident size just before the measured step (the peak is
// set back to it there, so what came before does not count) and the peak
// after it, what the step's claim allows above "before", and a verdict; and what
// the sample pool and the SCPI server's block storage keep afterwards, and
// after the idle release.
#include <malloc.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/null_driver.h"
#include "card/card_library.h"
#include "card/memory_format.h"
#include "card/single_segment.h"
#include "common/sample_buffers.h"
#include "panel/board_detection.h"
#include "panel/main_form.h"
#include "panel/segment_grid.h"
#include "panel/segment_table_tab.h"
#include "panel/single_segment_group.h"
#include "scpi/qt_session_loop.h"
#include "scpi/session_runner.h"
#include "waveforms/segment_table.h"
#include "waveforms/test_waveforms.h"

namespace {

using orx::bench::peak_rss_kib;
using orx::bench::reset_peak_rss;

constexpr long kKiB = 1024;

std::string block_of(const std::vector<std::uint16_t>& samples) {
  const std::string length = std::to_string(samples.size() * 2);
  std::string b = "#" + std::to_string(length.size()) + length;
  const std::size_t at = b.size();
  b.resize(at + samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    b[at + 2 * i] = static_cast<char>(samples[i] & 0xFF);
    b[at + 2 * i + 1] = static_cast<char>(samples[i] >> 8);
  }
  return b;
}

std::vector<std::uint16_t> codes(std::size_t n, std::size_t from = 0) {
  std::vector<std::uint16_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>((from + i) * 7 & 0xFFF);
  return v;
}

// A SCPI server's loop and one client's runner, as a transport drives them:
// input fed in 1 MiB pieces (the block bytes land in the message), units run
// one at a time, the answers taken in 256 KiB pieces as a socket takes them.
struct ScpiClient {
  using Clock = orx::scpi::Clock;
  explicit ScpiClient(orx::CardCommands& cards) : loop(cards), runner(loop.shared(), 3600, Clock::now()) {}

  // The message arrives whole (its text released here); nothing of it runs yet.
  void arrive(std::string&& text) {
    text += '\n';
    for (std::size_t at = 0; at < text.size(); at += 1 << 20)
      runner.feed(std::string_view(text).substr(at, 1 << 20), Clock::now());
    std::string().swap(text);
  }
  // Runs what arrived; returns the bytes answered.
  std::uint64_t run() {
    std::uint64_t answered = 0;
    std::vector<char> piece(256 << 10);
    while (runner.messages_ended() < runner.messages_taken()) {
      runner.step(Clock::now());
      while (std::size_t n = runner.output().take(piece.data(), piece.size())) answered += n;
    }
    return answered;
  }
  std::uint64_t run(std::string text) {
    arrive(std::move(text));
    return run();
  }

  orx::scpi::SessionLoop loop;  // its block storage is counted and released with the sample pool
  orx::scpi::SessionRunner runner;
};

// A .npy file of little-endian 16-bit codes: read straight into the sample array.
void write_npy(const std::string& name, const std::vector<std::uint16_t>& v) {
  std::string header = "{'descr': '<u2', 'fortran_order': False, 'shape': (" + std::to_string(v.size()) + ",), }";
  header.append(64 - (10 + header.size() + 1) % 64, ' ');
  header += '\n';
  std::ofstream f(name, std::ios::binary);
  f.write("\x93NUMPY\x01\x00", 8);
  const char len[2] = {static_cast<char>(header.size() & 0xFF), static_cast<char>(header.size() >> 8)};
  f.write(len, 2);
  f << header;
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 2));
}

struct Measured {
  long before = 0, after = 0, allowed = 0;
  std::string claim;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string road = argc > 1 ? argv[1] : "";
  const std::string description = argc > 2 ? argv[2] : "Orx2500_E_SN322_M8";
  const std::uint32_t points = argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 8386560u;
  const bool window = road.rfind("window-", 0) == 0;
  if (road != "scpi-trace" && road != "scpi-seq" && road != "scpi-readback" && road != "window-make" &&
      road != "window-load" && road != "window-segments") {
    std::fprintf(stderr,
                 "usage: %s scpi-trace|scpi-seq|scpi-readback|window-make|window-load|window-segments [description] "
                 "[points]\n",
                 argv[0]);
    return 2;
  }
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);  // as the program does (panel/main.cpp): large arrays are mapped and unmapped
#endif
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);

  orx::bench::NullDriver driver(description);
  orx::CardLibrary cards(&driver);
  cards.bus().sleep_ms = [](std::uint32_t) {};  // the reset's wait means nothing here
  cards.SetDescription("Orx2500");
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("orx_paths_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);  // the window writes its default table file here

  std::unique_ptr<TMain_Form> form;
  if (window) {
    form = std::make_unique<TMain_Form>(orx::ProgramStart{"/usr/bin/orx2500_gui", 0}, cards);
    form->board_detection().detect_at_start();
  } else if (cards.Open(1) != orx::FT_OK || cards.Initialize(1) != orx::FT_OK) {
    std::fprintf(stderr, "cannot open and initialize card 1 (%s)\n", description.c_str());
    return 1;
  }
  const orx::CardModel& model = *cards.view(1).model;
  const long frame_kib =
      static_cast<long>((orx::bank_frame_bytes(orx::plane_word_count(points, model.memory)) + kKiB - 1) / kKiB);
  const long samples_kib = static_cast<long>((2 * std::uint64_t{points} + kKiB - 1) / kKiB);
  // "A little": 1 MiB over the claim for the code table, the allocator and the answers' piece.
  const long little = 1024;
  Measured m;
  std::uint64_t answered = 0;
  std::uint64_t expected = points;  // the samples the card's record holds afterwards
  ScpiClient client(cards);

  if (road == "scpi-trace") {
    client.arrive("TRAC1:DATA " + block_of(codes(points)));
    m.before = reset_peak_rss();
    client.run();
    m.after = peak_rss_kib();
    m.allowed = samples_kib + frame_kib + little;
    m.claim = "the block's bytes become samples once, one bank frame";
  } else if (road == "scpi-seq") {
    constexpr std::uint32_t kSegments = 8;
    const std::uint32_t unit = model.memory.address_unit;
    const std::uint32_t each = points / kSegments / unit * unit;
    for (std::uint32_t k = 0; k < kSegments; ++k)
      client.run("SEQ:SEGM" + std::to_string(k + 1) + ":DATA " +
                 block_of(codes(k + 1 < kSegments ? each : points - each * (kSegments - 1), std::size_t{k} * each)));
    m.before = reset_peak_rss();
    client.run("SEQ:DOWN 1");
    m.after = peak_rss_kib();
    m.allowed = frame_kib + little;
    m.claim = "one bank frame: the card's record keeps the session's segments";
  } else if (road == "scpi-readback") {
    client.run("TRAC1:DATA " + block_of(codes(points)));
    m.before = reset_peak_rss();
    answered = client.run("TRAC1:DATA?;TRAC1:DATA?;TRAC1:DATA?;TRAC1:DATA?");
    m.after = peak_rss_kib();
    m.allowed = little;
    m.claim = "nothing: the answers are read from the card's record";
  } else if (road == "window-make") {
    auto* size = form->findChild<QComboBox*>("Memomry_Size_ComboBox");
    int item = -1;
    for (int i = 0; i < size->count(); ++i)
      if (orx::Strip_Commas(size->itemText(i).toStdString()) == std::to_string(points)) item = i;
    if (item < 0) {
      std::fprintf(stderr, "Make WFM has no memory size of %u samples\n", points);
      return 2;
    }
    size->setCurrentIndex(item);
    m.before = reset_peak_rss();
    form->findChild<QPushButton*>("Make_WFM_BitBtn")->click();
    m.after = peak_rss_kib();
    m.allowed = samples_kib + frame_kib + little;
    m.claim = "the samples computed, one bank frame";
  } else if (road == "window-load") {
    write_npy("wave.npy", codes(points));
    const QString path = QString::fromStdString((folder / "wave.npy").string());
    form->single_segment().choose_waveform_file = [path] { return path; };
    m.before = reset_peak_rss();
    form->findChild<QPushButton*>("Load_WFM_File_BitBtn")->click();
    m.after = peak_rss_kib();
    m.allowed = samples_kib + frame_kib + little;
    m.claim = "the samples read, one bank frame";
  } else {
    // The table's seven segments, each a .npy file of up to a segment file's most samples.
    const std::uint32_t unit = model.memory.address_unit;
    const std::uint32_t each =
        std::min<std::uint32_t>(points / orx::SEGMENT_COUNT, orx::MAX_SEGMENT_FILE_LINES) / unit * unit;
    expected = std::uint64_t{each} * orx::SEGMENT_COUNT;
    auto& grid = form->segment_table().segment_grid();
    const auto set = [&grid](int col, int row, const std::string& text) {
      grid.setData(grid.index(grid.view_row(row), col), QString::fromStdString(text), Qt::EditRole);
    };
    for (int k = 1; k <= orx::SEGMENT_COUNT; ++k) {
      const std::string name = (folder / ("seg" + std::to_string(k) + ".npy")).string();
      write_npy(name, codes(each, std::size_t{each} * (k - 1)));
      const int r = 2 * k - 1;
      set(orx::ENABLE_COL, r, "x");
      set(orx::ENABLE_COL, r + 1, "x");
      set(orx::FILE_COL, r, name);
      set(orx::LOOPS_COL, r, "1");
    }
    const long read_kib = static_cast<long>((2 * expected + kKiB - 1) / kKiB);
    m.before = reset_peak_rss();
    form->findChild<QPushButton*>("Download_SEGS_BitBtn")->click();
    m.after = peak_rss_kib();
    const auto frame = orx::bank_frame_bytes(orx::plane_word_count(static_cast<std::uint32_t>(expected), model.memory));
    m.allowed = read_kib + static_cast<long>((frame + kKiB - 1) / kKiB) + little;
    m.claim = "the segments read into the window's store, one bank frame";
  }

  const orx::ChannelImage& image = cards.card(1).record.channel_images[0];
  const std::uint64_t held = image.total_samples();
  const std::size_t kept = orx::SampleBuffers::shared().kept_bytes();
  orx::SampleBuffers::shared().release();  // what IdleRelease does after 2 s without a keep
  const std::size_t kept_idle = orx::SampleBuffers::shared().kept_bytes();
  form.reset();
  std::filesystem::current_path(folder.parent_path());
  std::filesystem::remove_all(folder);

  const long added = m.after - m.before;
  std::printf("road: %s\ncard: %s\npoints: %llu\n", road.c_str(), description.c_str(),
              static_cast<unsigned long long>(expected));
  std::printf("samples the card's record holds: %llu\n", static_cast<unsigned long long>(held));
  std::printf("bytes sent: %llu\n", static_cast<unsigned long long>(driver.bytes_written()));
  if (road == "scpi-readback") std::printf("bytes answered: %llu\n", static_cast<unsigned long long>(answered));
  std::printf("samples KiB: %ld\nbank frame KiB: %ld\n", samples_kib, frame_kib);
  std::printf("peak RSS before (KiB): %ld\npeak RSS after (KiB): %ld\nadded (KiB): %ld\n", m.before, m.after, added);
  std::printf("claim: %s, and 1 MiB\nclaim (KiB): %ld\n", m.claim.c_str(), m.allowed);
  std::printf("kept by the pool and the block storage afterwards (KiB): %zu\nkept bound (KiB): %zu\n", kept / kKiB,
              orx::SampleBuffers::kMaxKeptBytes / kKiB);
  std::printf("kept after the idle release (bytes): %zu\n", kept_idle);
  const bool ok = held == expected && added <= m.allowed && kept <= orx::SampleBuffers::kMaxKeptBytes &&
                  kept_idle < kKiB;  // an empty string's own room, no allocation
  std::printf("verdict: %s\n", ok ? "within" : "OVER");
  return held == expected ? 0 : 1;
}
