// The command table: each keyword with the kinds of its argument words and the
// card API call it makes. A new keyword is one entry here (and its row in
// docs/automation.md, which a test holds the table to); the runner takes the
// words, converts them and reports the call.
#include <algorithm>

#include "automation/interpreter.h"
#include "automation/line_runner.h"
#include "common/orx_error.h"

namespace orx {

namespace {

using K = WordKind;
using A = const CommandArgs&;

}  // namespace

// The table is built on the first call and the same object is returned afterwards. In an entry's
// lambda, a[1] is the first word after the keyword, so each index and the member read from it
// (integer or flag) must follow the entry's list of kinds; the compiler does not check this. An
// entry holds either a lambda that makes one card call, or a LineRunner method with nullptr in
// place of both the call name and the lambda.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"Open", {K::ListedCard}, 1, "Orx2500_Open", Reach::Unchecked,
       [](CardCommands& c, A a) { return c.Open(a[1].integer); }},
      {"Close", {K::ListedCard}, 1, "Orx2500_Close", Reach::Unchecked,
       [](CardCommands& c, A a) { return c.Close(a[1].integer); }},
      {"Initialize", {K::Card}, 1, "Orx2500_Initialize", Reach::Wakes,
       [](CardCommands& c, A a) { return c.Initialize(a[1].integer); }},
      // Always card 1: the words after the keyword are not read.
      {"PWR_DWN", {}, 0, "Orx2500_PWR_DWN", Reach::Reaches, [](CardCommands& c, A) { return c.PWR_DWN(1); },
       nullptr, "PWR_DWN acts on card 1; the words after it are ignored"},
      {"SetClkRate", {K::Card, K::Real}, 2, nullptr, Reach::Reaches, nullptr, &LineRunner::set_clk_rate},
      {"SelExtTrig", {K::Card, K::Flag}, 2, "Orx2500_SelExtTrig", Reach::Reaches,
       [](CardCommands& c, A a) { return c.SelExtTrig(a[1].integer, a[2].flag); }},
      {"Run", {K::Card, K::Flag}, 0, "Orx2500_Run", Reach::Reaches,
       [](CardCommands& c, A a) { return c.Run(a[1].integer, a[2].flag); }},
      {"Stop", {K::Card}, 0, "Orx2500_Stop", Reach::Reaches,
       [](CardCommands& c, A a) { return c.Stop(a[1].integer); }},
      {"SoftTrigger", {K::Card}, 1, "Orx2500_SoftTrigger", Reach::Reaches,
       [](CardCommands& c, A a) { return c.SoftTrigger(a[1].integer); }},
      {"Debug", {K::Card, K::Integer}, 2, "Orx2500_Debug", Reach::Reaches,
       [](CardCommands& c, A a) { return c.Debug(a[1].integer, a[2].integer); }},
      {"Place_MRK2", {K::Card, K::Integer}, 2, "Orx2500_Place_MRK2", Reach::Reaches,
       [](CardCommands& c, A a) {
         // The lower limit is tested before the card is called: -3 goes through, while -4 throws
         // and Place_MRK2 is not reached. No upper limit is tested here.
         if (a[2].integer < -3)
           throw RangeError(range_check_message() + ": marker position " + std::to_string(a[2].integer) +
                            " is below -3");
         return c.Place_MRK2(a[1].integer, a[2].integer);
       }},
      {"Ext10MHz", {K::Card, K::Integer}, 2, "Orx2500_Ext10MHz", Reach::Wakes,
       [](CardCommands& c, A a) { return c.Ext10MHz(a[1].integer, a[2].integer); }},
      {"Load", {K::WaveformFile}, 1, nullptr, Reach::Reaches, nullptr, &LineRunner::load},
      {"CreateSingleSegment",
       {K::Card, K::Integer, K::Integer, K::Integer, K::Integer, K::Integer, K::WaveformFile, K::Integer}, 8,
       nullptr, Reach::Reaches, nullptr, &LineRunner::create_single_segment},
      {"CreateSegments", {K::Card, K::Integer, K::Integer, K::Integer, K::Integer, K::ListFile, K::Flag}, 7,
       nullptr, Reach::Reaches, nullptr, &LineRunner::create_segments},
  };
  return table;
}

// The largest number of words an entry can use, keyword included. It is worked out from the table,
// so a longer entry raises it by itself.
std::size_t words_read_at_most() {
  static const std::size_t most = [] {
    std::size_t m = 0;
    // The 1 stands for the keyword, which the argument list leaves out. CreateSingleSegment has
    // the longest list, 8 kinds, so the result is 9.
    for (const CommandSpec& c : command_table()) m = std::max(m, 1 + c.arguments.size());
    return m;
  }();
  return most;
}

// Keywords in table order, copied once from the table on the first call. As both are fixed after
// that, callers may keep the reference.
const std::vector<std::string>& command_keywords() {
  static const std::vector<std::string> keywords = [] {
    std::vector<std::string> k;
    for (const CommandSpec& c : command_table()) k.emplace_back(c.keyword);
    return k;
  }();
  return keywords;
}

}  // namespace orx
