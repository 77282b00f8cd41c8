// The command-file interpreter on simulated cards: the input is written as
// "orx_cmd.txt" and one poll takes it. Whatever the file holds, the poll ends
// normally or with one of the program's own errors (the ones the error
// boundary reports), the file is gone afterwards, and nothing crashes, leaks
// or hits undefined behaviour. The scratch folder holds waveform and list
// files for the commands to name (see interpreter.dict).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "automation/card_library_commands.h"
#include "automation/interpreter.h"
#include "card/card_state.h"
#include "common/orx_error.h"
#include "fuzz/fuzz_check.h"
#include "simulator/simulated_driver.h"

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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A fresh bus each time: an Orx2500, an Orx4200 board and an Orxel.
  orx::sim::SimulatedDriver sim({"Orx2500_E_SN322_M8", "Orx2500_Z_Orx41X1_SN368_M16", "Orx2500_Orxel_SN12_M8"});
  orx::reset_card_state(&sim);
  orx::card_state().sleep_ms = [](std::uint32_t) {};

  write(orx::COMMAND_FILE_NAME, std::string(reinterpret_cast<const char*>(data), size));
  orx::CardLibraryCommands card;
  bool left = true;
  try {
    (void)orx::poll_command_file(card, &left);
  } catch (const orx::OrxError&) {
    // Reported to the user; the poll ends.
  }
  FUZZ_CHECK(!left);
  FUZZ_CHECK(!std::filesystem::exists(orx::COMMAND_FILE_NAME));
  orx::reset_card_state(nullptr);
  return 0;
}
