#include "scpi/message_parser.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orx::scpi {

namespace {

bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// What may follow a parameter or a header before the next separator.
bool ends_item(char c) { return is_space(c) || c == ',' || c == ';'; }

// A printable rendering of a character for an error detail.
std::string shown(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
  static const char* hex = "0123456789ABCDEF";
  return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
}

}  // namespace

bool MessageParser::fail(int code, std::string detail) {
  error_ = Error{code, std::move(detail)};
  pos_ = in_.size();
  return false;
}

void MessageParser::skip_space() {
  while (!at_end() && is_space(in_[pos_])) ++pos_;
}

bool MessageParser::next(ProgramUnit& unit) {
  if (error_) return false;
  unit = ProgramUnit{};
  skip_space();
  if (!first_) {
    if (at_end()) return false;
    // Only a ';' separates units; parse_param left us on it or at the end.
    if (in_[pos_] != ';') return fail(INVALID_SEPARATOR, "expected ';' before " + shown(in_[pos_]));
    ++pos_;
    skip_space();
    // A ';' before the end (or before a newline) closes the message, as many clients send it.
    if (at_end()) return false;
  }
  first_ = false;
  if (at_end()) return false;
  if (!parse_header(unit.header)) return false;

  // Parameters follow the header after white space.
  const std::size_t after_header = pos_;
  skip_space();
  if (at_end() || in_[pos_] == ';') return true;
  if (pos_ == after_header) return fail(HEADER_SEPARATOR_ERROR, "unexpected " + shown(in_[pos_]) + " after the header");
  while (true) {
    Param p;
    if (!parse_param(p)) return false;
    unit.params.push_back(std::move(p));
    skip_space();
    if (at_end() || in_[pos_] == ';') return true;
    if (in_[pos_] != ',') return fail(INVALID_SEPARATOR, "unexpected " + shown(in_[pos_]) + " after a parameter");
    ++pos_;
    skip_space();
    if (at_end() || in_[pos_] == ';' || in_[pos_] == ',')
      return fail(MISSING_PARAMETER, "nothing after ','");
  }
}

bool MessageParser::parse_node(HeaderNode& node) {
  const std::size_t start = pos_;
  if (at_end() || !is_alpha(in_[pos_]))
    return fail(at_end() ? SYNTAX_ERROR : INVALID_CHARACTER,
                at_end() ? "header ends in ':'" : "a header node cannot begin with " + shown(in_[pos_]));
  while (!at_end() && (is_alpha(in_[pos_]) || is_digit(in_[pos_]) || in_[pos_] == '_')) ++pos_;
  std::string_view word = in_.substr(start, pos_ - start);
  std::size_t name_end = word.size();
  while (name_end > 0 && is_digit(word[name_end - 1])) --name_end;
  node.name = std::string(word.substr(0, name_end));
  if (node.name.size() > MNEMONIC_MAX)
    return fail(PROGRAM_MNEMONIC_TOO_LONG, "'" + node.name.substr(0, MNEMONIC_MAX) + "...'");
  if (name_end < word.size()) {
    std::uint32_t value = 0;
    const auto digits = word.substr(name_end);
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (r.ec != std::errc() || digits.size() > 9)
      return fail(HEADER_SUFFIX_OUT_OF_RANGE, "suffix of '" + node.name + "'");
    node.suffix = value;
  }
  return true;
}

bool MessageParser::parse_header(Header& header) {
  if (in_[pos_] == '*') {
    header.common = true;
    ++pos_;
    HeaderNode node;
    if (!parse_node(node)) return false;
    header.nodes.push_back(std::move(node));
  } else {
    if (in_[pos_] == ':') {
      header.absolute = true;
      ++pos_;
    }
    while (true) {
      HeaderNode node;
      if (!parse_node(node)) return false;
      header.nodes.push_back(std::move(node));
      if (at_end() || in_[pos_] != ':') break;
      ++pos_;
    }
  }
  if (!at_end() && in_[pos_] == '?') {
    header.query = true;
    ++pos_;
  }
  if (!at_end() && !ends_item(in_[pos_])) {
    // A parameter written against its header ("FREQ:RAST\"2\"") lacks the separator.
    const char c = in_[pos_];
    if (c == '"' || c == '\'' || c == '#' || c == '+' || c == '-' || c == '.' || (header.query && is_digit(c)))
      return fail(HEADER_SEPARATOR_ERROR, "no space between the header and " + shown(c));
    return fail(INVALID_CHARACTER, shown(c) + " in the header");
  }
  return true;
}

bool MessageParser::parse_param(Param& param) {
  const char c = in_[pos_];
  if (c == '"' || c == '\'') return parse_string(param);
  if (c == '#') return parse_block(param);
  if (is_digit(c) || c == '+' || c == '-' || c == '.') return parse_number(param);
  if (is_alpha(c)) {
    const std::size_t start = pos_;
    while (!at_end() && (is_alpha(in_[pos_]) || is_digit(in_[pos_]) || in_[pos_] == '_')) ++pos_;
    if (!at_end() && !ends_item(in_[pos_]))
      return fail(INVALID_CHARACTER_DATA, shown(in_[pos_]) + " in a word");
    if (pos_ - start > MNEMONIC_MAX) return fail(CHARACTER_DATA_TOO_LONG, "a word longer than 12 characters");
    param.kind = ParamKind::Characters;
    param.text = std::string(in_.substr(start, pos_ - start));
    return true;
  }
  return fail(INVALID_CHARACTER, shown(c) + " where a parameter begins");
}

bool MessageParser::parse_number(Param& param) {
  const std::size_t start = pos_;
  if (in_[pos_] == '+' || in_[pos_] == '-') ++pos_;
  std::size_t digits = 0;
  while (!at_end() && is_digit(in_[pos_])) ++pos_, ++digits;
  if (!at_end() && in_[pos_] == '.') {
    ++pos_;
    while (!at_end() && is_digit(in_[pos_])) ++pos_, ++digits;
  }
  if (digits == 0) return fail(INVALID_CHARACTER_IN_NUMBER, "a number without digits");
  // An exponent: 'E' then an optional sign and digits, white space allowed
  // before and after the 'E' (IEEE 488.2 7.7.2.2). An 'E' not followed by them
  // begins the unit (none of ours starts with E, so that is refused there).
  std::size_t e = pos_;
  while (e < in_.size() && is_space(in_[e])) ++e;
  if (e < in_.size() && (in_[e] == 'e' || in_[e] == 'E')) {
    std::size_t p = e + 1;
    while (p < in_.size() && is_space(in_[p])) ++p;
    if (p < in_.size() && (in_[p] == '+' || in_[p] == '-')) ++p;
    if (p < in_.size() && is_digit(in_[p])) {
      while (p < in_.size() && is_digit(in_[p])) ++p;
      pos_ = p;
    }
  }
  std::string text;
  for (std::size_t k = start; k < pos_; ++k)
    if (!is_space(in_[k])) text += in_[k];
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value))
    return fail(INVALID_CHARACTER_IN_NUMBER, "'" + text + "'");
  param.kind = ParamKind::Number;
  param.number = value;
  // A unit may follow, after white space or not.
  std::size_t p = pos_;
  while (p < in_.size() && is_space(in_[p])) ++p;
  if (p < in_.size() && is_alpha(in_[p])) {
    const std::size_t u = p;
    while (p < in_.size() && (is_alpha(in_[p]) || in_[p] == '/')) ++p;
    if (p - u > MNEMONIC_MAX) return fail(INVALID_SUFFIX, "a unit longer than 12 characters");
    for (std::size_t k = u; k < p; ++k) param.unit += static_cast<char>(std::toupper(static_cast<unsigned char>(in_[k])));
    pos_ = p;
  }
  if (!at_end() && !ends_item(in_[pos_]))
    return fail(INVALID_CHARACTER_IN_NUMBER, shown(in_[pos_]) + " in a number");
  return true;
}

bool MessageParser::parse_string(Param& param) {
  const char quote = in_[pos_++];
  std::string value;
  while (true) {
    if (at_end()) return fail(INVALID_STRING_DATA, "a string without its closing quote");
    const char c = in_[pos_++];
    if (c == quote) {
      if (!at_end() && in_[pos_] == quote) {
        value += quote;
        ++pos_;
        continue;
      }
      break;
    }
    value += c;
  }
  if (!at_end() && !ends_item(in_[pos_])) return fail(INVALID_STRING_DATA, shown(in_[pos_]) + " after a string");
  param.kind = ParamKind::String;
  param.text = std::move(value);
  return true;
}

bool MessageParser::parse_block(Param& param) {
  ++pos_;  // '#'
  if (at_end() || !is_digit(in_[pos_]))
    return fail(DATA_TYPE_ERROR, "only decimal numbers and definite-length blocks #<n><length> are taken");
  const int n = in_[pos_++] - '0';
  if (n == 0) return fail(INVALID_BLOCK_DATA, "indefinite-length blocks (#0) are not taken");
  if (in_.size() - pos_ < static_cast<std::size_t>(n)) return fail(INVALID_BLOCK_DATA, "the block's length is cut short");
  std::uint64_t length = 0;
  for (int k = 0; k < n; ++k) {
    const char c = in_[pos_++];
    if (!is_digit(c)) return fail(INVALID_BLOCK_DATA, shown(c) + " in the block's length");
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (in_.size() - pos_ < length) return fail(INVALID_BLOCK_DATA, "the block ends before its length");
  param.kind = ParamKind::Block;
  param.block = in_.substr(pos_, static_cast<std::size_t>(length));
  pos_ += static_cast<std::size_t>(length);
  if (!at_end() && !ends_item(in_[pos_])) return fail(INVALID_BLOCK_DATA, shown(in_[pos_]) + " after the block");
  return true;
}

}  // namespace orx::scpi
