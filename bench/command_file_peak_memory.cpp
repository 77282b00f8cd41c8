// One command file of many short lines through the automation server, for
// its peak memory and its reply's size (bench/run_bench.sh and README).
//
//   command_file_peak_memory [megabytes] [line]
//   command_file_peak_memory [megabytes] [line] one-line
//
// Writes a file of `megabytes` MB (default 100) made of the line (default "x",
// an unknown keyword: a note each, none of which reaches a card) in a scratch
// folder, has the server take and run it, and prints the peak resident size
// before and after, the time and the reply's size. With "one-line" the file is
// one line instead: the line (say "Stop") and then the word " 1" again and
// again up to the size, the words a command does not read.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "automation/command_reply.h"
#include "automation/command_server.h"
#include "card/card_library.h"

namespace {

long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 100.0;
  const std::string line = std::string(argc > 2 ? argv[2] : "x") + "\n";
  const bool one_line = argc > 3 && std::string(argv[3]) == "one-line";
  char scratch[] = "/tmp/orx_cmd_bench_XXXXXX";
  if (!::mkdtemp(scratch)) return 1;
  std::filesystem::current_path(scratch);
  {
    std::ofstream f(orx::COMMAND_FILE_NAME, std::ios::binary);
    std::string block;
    const std::string repeated = one_line ? " 1" : line;
    while (block.size() < (1u << 20)) block += repeated;
    const auto target = static_cast<std::uintmax_t>(megabytes * 1e6);
    std::uintmax_t written = 0;
    if (one_line) {
      f << line.substr(0, line.size() - 1);
      written = line.size() - 1;
    }
    for (; written < target; written += block.size()) f << block;
    if (one_line) f << "\n";
  }
  const std::uintmax_t file_bytes = std::filesystem::file_size(orx::COMMAND_FILE_NAME);
  orx::CardLibrary cards;
  orx::CommandServer server(cards, nullptr);
  const long before = peak_kib();
  const auto start = std::chrono::steady_clock::now();
  const orx::PollOutcome out = server.poll();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long after = peak_kib();
  const std::uintmax_t reply_bytes = std::filesystem::file_size(orx::REPLY_FILE_NAME);
  if (one_line)
    std::printf("file %.1f MB (one line: \"%s\" and %ju words \" 1\"), %s\n", file_bytes / 1e6, argv[2],
                (file_bytes - line.size()) / 2, out.errors.empty() ? "ran" : out.errors[0].c_str());
  else
    std::printf("file %.1f MB (%ju lines of \"%s\"), %s\n", file_bytes / 1e6, file_bytes / line.size(),
                argc > 2 ? argv[2] : "x", out.errors.empty() ? "ran" : out.errors[0].c_str());
  std::printf("peak resident: %.1f MiB before, %.1f MiB after (%.2f x the file)\n", before / 1024.0,
              after / 1024.0, (after - before) * 1024.0 / static_cast<double>(file_bytes));
  std::printf("run and reply: %.2f s; reply %ju bytes\n", seconds, reply_bytes);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(scratch);
  return 0;
}
