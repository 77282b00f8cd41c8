// The command-file interpreter on simulated cards: the input is a command
// file's text, split into lines in memory by the reader a poll uses and run as
// a poll runs them. Whatever the text holds, the run ends normally or with one
// of the program's own errors (the ones the error boundary reports), and
// nothing crashes, leaks or hits undefined behaviour. The scratch folder holds
// waveform and list files for the commands to name (see interpreter.dict).
// Taking the file from the folder is the poll's own small part, left to the
// interpreter's tests, so that an input costs no file of its own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/interpreter.h"
#include "card/card_library.h"
#include "common/notice.h"
#include "common/orx_error.h"
#include "fuzz/fuzz_check.h"
#include "simulator/simulated_driver.h"
#include "waveforms/waveform_file.h"

namespace {

std::filesystem::path scratch;

void write(const char* name, const std::string& text) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

std::string ramp(int lines, int first) {
  std::string s;
  for (int i = 0; i < lines; ++i) s += std::to_string((first + i) % 4096) + "\n";
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/orx_fuzz_interpreter.XXXXXX";
  FUZZ_CHECK(::mkdtemp(dir) != nullptr);
  scratch = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  });
  std::filesystem::current_path(dir);
  write("w16.txt", ramp(16, 0));
  write("w64.txt", ramp(64, 1000));
  write("w3.txt", "1\n$FFFF\n-1\n");
  write("bad.txt", "12\nfoo\n");
  write("empty.txt", "");
  write("list.txt", "w16.txt 16 1 0\nw64.txt 32 2 1\n");
  write("list_bad.txt", "w16.txt 20 1 0\n");
  write("list_short.txt", "w16.txt 16\n");
  // Every Open of the simulated cards says they run on default calibration:
  // millions of lines on standard error would cost more than the commands and
  // fill the log. A notice is still checked: it says something, and a
  // first-use notice says what to do.
  orx::set_notice_sink([](const orx::Notice& n) {
    FUZZ_CHECK(!n.text.empty());
    FUZZ_CHECK(n.kind == orx::NoticeKind::General || !n.hint.empty());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A fresh bus each time: an Orx2500, an Orx4200 board and an Orxel.
  orx::sim::SimulatedDriver sim({"Orx2500_E_SN322_M8", "Orx2500_Z_Orx41X1_SN368_M16", "Orx2500_Orxel_SN12_M8"});
  orx::CardLibrary card(&sim);
  card.bus().sleep_ms = [](std::uint32_t) {};

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  {
    orx::LineStream reader(orx::TextInMemory{text}, orx::LINE_BUFFER_BYTES, orx::PlainPath::Best,
                           orx::LongLines::KeepWhole);
    for (std::string_view line; reader.next(line);) lines.emplace_back(line);
  }
  try {
    (void)orx::execute_command_lines(lines, card);
  } catch (const orx::OrxError&) {
    // Reported to the user; the poll ends.
  }
  return 0;
}
