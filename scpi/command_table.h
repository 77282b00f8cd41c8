#pragma once
// The command table: headers written as SCPI documents them
// ("[SOURce]:FREQuency:RASTer?", "TRACe#:DATA", "*IDN?") and the handler of
// each. Upper case marks the short form; a node in brackets may be left out;
// '#' marks a node that takes a numeric suffix (1 when none is written). A
// header matches a node by its short or its long form, in any letter case.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/message_parser.h"

namespace orx::scpi {

class Call;

// Whether a command may run while another connection holds the cards' lock.
enum class Access {
  Reads,  // reads state, or touches only the connection's own settings
  Acts,   // acts on a card
};

struct PatternNode {
  std::string long_form;   // upper case
  std::string short_form;  // upper case
  bool optional = false;
  bool suffix = false;
};

struct CommandEntry {
  std::string pattern;  // as registered, for documents and tests
  bool common = false;
  bool query = false;
  Access access = Access::Reads;
  std::vector<PatternNode> nodes;
  std::function<void(Call&)> handler;
};

struct CommandMatch {
  const CommandEntry* entry = nullptr;
  // One per suffix node of the pattern, in order (1 where none was written).
  std::vector<std::uint32_t> suffixes;
  // The path the next unit of the message continues from.
  std::vector<HeaderNode> path;
};

class CommandTable {
 public:
  // Throws std::logic_error on a malformed pattern.
  void add(std::string_view pattern, Access access, std::function<void(Call&)> handler);

  // The entry for `header`; a header not beginning with ':' is first tried
  // after `path` (the previous unit's nodes but its last), then from the root.
  std::optional<CommandMatch> find(const Header& header, const std::vector<HeaderNode>& path) const;

  const std::vector<CommandEntry>& entries() const { return entries_; }

 private:
  std::vector<CommandEntry> entries_;
};

}  // namespace orx::scpi
