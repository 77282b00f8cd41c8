#include "scpi/command_table.h"
#include "scpi/scpi_text.h"

#include <cctype>
#include <stdexcept>

namespace orx::scpi {

namespace {

PatternNode pattern_node(std::string_view text) {
  PatternNode node;
  if (!text.empty() && text.front() == '[') {
    if (text.back() != ']') throw std::logic_error("unclosed '[' in a command pattern");
    node.optional = true;
    text = text.substr(1, text.size() - 2);
  }
  if (!text.empty() && text.back() == '#') {
    node.suffix = true;
    text.remove_suffix(1);
  }
  if (text.empty()) throw std::logic_error("empty node in a command pattern");
  for (char c : text) {
    if (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)))
      node.short_form += c;
  }
  node.long_form = upper_ascii(text);
  return node;
}

bool same_node(const PatternNode& p, const HeaderNode& h) {
  const std::string name = upper_ascii(h.name);
  if (name != p.short_form && name != p.long_form) return false;
  return p.suffix || !h.suffix;
}

bool match_from(const std::vector<PatternNode>& pattern, std::size_t i, const std::vector<HeaderNode>& header,
                std::size_t j, std::vector<std::uint32_t>& suffixes, std::vector<std::size_t>& matched) {
  if (i == pattern.size()) return j == header.size();
  const PatternNode& p = pattern[i];
  if (j < header.size() && same_node(p, header[j])) {
    const std::size_t s = suffixes.size(), m = matched.size();
    if (p.suffix) suffixes.push_back(header[j].suffix.value_or(1));
    matched.push_back(j);
    if (match_from(pattern, i + 1, header, j + 1, suffixes, matched)) return true;
    suffixes.resize(s);
    matched.resize(m);
  }
  if (p.optional) {
    const std::size_t s = suffixes.size();
    if (p.suffix) suffixes.push_back(1);
    if (match_from(pattern, i + 1, header, j, suffixes, matched)) return true;
    suffixes.resize(s);
  }
  return false;
}

}  // namespace

void CommandTable::add(std::string_view pattern, Access access, std::function<void(Call&)> handler) {
  CommandEntry e;
  e.pattern = std::string(pattern);
  e.access = access;
  e.handler = std::move(handler);
  std::string_view rest = pattern;
  if (!rest.empty() && rest.back() == '?') {
    e.query = true;
    rest.remove_suffix(1);
  }
  if (!rest.empty() && rest.front() == '*') {
    e.common = true;
    rest.remove_prefix(1);
  }
  // Nodes end at ':' and before '['; "[:NEXT]" is the optional node NEXT.
  std::string node;
  auto flush = [&] {
    if (!node.empty()) e.nodes.push_back(pattern_node(node));
    node.clear();
  };
  bool bracket = false;
  for (char c : rest) {
    if (c == '[') {
      if (bracket) throw std::logic_error("nested '[' in a command pattern");
      flush();
      bracket = true;
      node += c;
    } else if (c == ']') {
      node += c;
      bracket = false;
      flush();
    } else if (c == ':') {
      if (!bracket) flush();
    } else {
      node += c;
    }
  }
  if (bracket) throw std::logic_error("unclosed '[' in a command pattern");
  flush();
  if (e.nodes.empty()) throw std::logic_error("empty command pattern");
  entries_.push_back(std::move(e));
}

std::optional<CommandMatch> CommandTable::find(const Header& header, const std::vector<HeaderNode>& path) const {
  auto try_nodes = [&](const std::vector<HeaderNode>& nodes) -> std::optional<CommandMatch> {
    for (const CommandEntry& e : entries_) {
      if (e.common != header.common || e.query != header.query) continue;
      std::vector<std::uint32_t> suffixes;
      std::vector<std::size_t> matched;
      if (!match_from(e.nodes, 0, nodes, 0, suffixes, matched)) continue;
      CommandMatch m{&e, std::move(suffixes), {}};
      if (!header.common) m.path.assign(nodes.begin(), nodes.end() - 1);
      return m;
    }
    return std::nullopt;
  };
  if (!header.common && !header.absolute && !path.empty()) {
    std::vector<HeaderNode> joined = path;
    joined.insert(joined.end(), header.nodes.begin(), header.nodes.end());
    if (auto m = try_nodes(joined)) return m;
  }
  return try_nodes(header.nodes);
}

}  // namespace orx::scpi
