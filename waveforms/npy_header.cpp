#include "waveforms/npy_header.h"

#include <bit>
#include <optional>

namespace orx {

namespace {

constexpr std::uint64_t DIMENSION_MAX = std::uint64_t{1} << 62;
// Elements of one array at most: far beyond any reader's limit, and a byte
// count of 8-byte elements still fits 64 bits.
constexpr std::uint64_t COUNT_MAX = std::uint64_t{1} << 56;

const char* const SAMPLE_TYPES = "waveform samples are integers of 1, 2, 4 or 8 bytes";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the dictionary a token at a time.
class DictReader {
 public:
  explicit DictReader(std::string_view text) : s_(text) {}

  NpyHeader read() {
    NpyHeader h;
    bool have_descr = false, have_order = false, have_shape = false;
    if (!eat('{')) return fail(h, "its header is no dictionary");
    while (!eat('}')) {
      const std::size_t key_at = i_;
      const auto key = quoted();
      if (!key) return fail(h, "its header has no quoted key at byte " + std::to_string(key_at));
      if (!eat(':')) return fail(h, "its header has no ':' after '" + *key + "'");
      blanks();
      if (*key == "descr") {
        if (next_is('[')) return fail(h, std::string("its data type is a structured one (a list of fields); ") + SAMPLE_TYPES);
        const auto d = quoted();
        if (!d) return fail(h, "its header's 'descr' is not a quoted type");
        h.descr = *d;
        have_descr = true;
      } else if (*key == "fortran_order") {
        const auto f = truth();
        if (!f) return fail(h, "its header's 'fortran_order' is neither True nor False");
        h.fortran_order = *f;
        have_order = true;
      } else if (*key == "shape") {
        auto s = tuple();
        if (!s) return fail(h, "its header's 'shape' is not a tuple of whole numbers");
        h.shape = std::move(*s);
        have_shape = true;
      } else {
        return fail(h, "its header has the key '" + *key + "' besides 'descr', 'fortran_order' and 'shape'");
      }
      if (!eat(',')) {
        if (!eat('}')) return fail(h, "its header has no ',' or '}' at byte " + std::to_string(i_));
        break;
      }
    }
    blanks();
    if (i_ != s_.size()) return fail(h, "its header has text after the dictionary at byte " + std::to_string(i_));
    if (!have_descr) return fail(h, "its header has no 'descr'");
    if (!have_order) return fail(h, "its header has no 'fortran_order'");
    if (!have_shape) return fail(h, "its header has no 'shape'");
    return h;
  }

 private:
  static NpyHeader& fail(NpyHeader& h, std::string why) {
    h.problem = std::move(why);
    return h;
  }

  void blanks() {
    while (i_ < s_.size() && is_blank(s_[i_])) ++i_;
  }
  bool next_is(char c) {
    blanks();
    return i_ < s_.size() && s_[i_] == c;
  }
  bool eat(char c) {
    if (!next_is(c)) return false;
    ++i_;
    return true;
  }

  // 'text' or "text"; a backslash (an escape) is not read.
  std::optional<std::string> quoted() {
    blanks();
    if (i_ >= s_.size() || (s_[i_] != '\'' && s_[i_] != '"')) return std::nullopt;
    const char q = s_[i_];
    const std::size_t close = s_.find(q, i_ + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view inside = s_.substr(i_ + 1, close - i_ - 1);
    if (inside.find('\\') != std::string_view::npos) return std::nullopt;
    i_ = close + 1;
    return std::string(inside);
  }

  std::optional<bool> truth() {
    for (const auto& [word, value] : {std::pair{std::string_view("True"), true},
                                      std::pair{std::string_view("False"), false}}) {
      if (s_.substr(i_, word.size()) == word) {
        i_ += word.size();
        return value;
      }
    }
    return std::nullopt;
  }

  // A whole number; Python 2's numpy wrote a long with an "L" after it.
  std::optional<std::uint64_t> whole_number() {
    blanks();
    if (i_ >= s_.size() || !is_digit(s_[i_])) return std::nullopt;
    std::uint64_t v = 0;
    while (i_ < s_.size() && is_digit(s_[i_])) {
      const auto d = static_cast<unsigned>(s_[i_++] - '0');
      if (v > (DIMENSION_MAX - d) / 10) return std::nullopt;
      v = v * 10 + d;
    }
    if (i_ < s_.size() && (s_[i_] == 'L' || s_[i_] == 'l')) ++i_;
    return v;
  }

  // (), (n,), (n, m) or (n, m,): a parenthesised single number is no tuple.
  std::optional<std::vector<std::uint64_t>> tuple() {
    if (!eat('(')) return std::nullopt;
    std::vector<std::uint64_t> dims;
    if (eat(')')) return dims;
    for (;;) {
      const auto d = whole_number();
      if (!d) return std::nullopt;
      dims.push_back(*d);
      if (eat(')')) return dims.size() > 1 ? std::optional(dims) : std::nullopt;
      if (!eat(',')) return std::nullopt;
      if (eat(')')) return dims;
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Why a type that is no integer type is refused, by numpy's kind letter.
const char* kind_name(char kind) {
  switch (kind) {
    case 'f': return "a floating-point type";
    case 'c': return "a complex type";
    case 'S':
    case 'a':
    case 'U': return "a string type";
    case 'O': return "an object type (reading it would mean unpickling)";
    case 'b':
    case '?': return "a boolean type";
    case 'V': return "a raw or structured type";
    case 'M':
    case 'm': return "a date or time type";
    default: return nullptr;
  }
}

}  // namespace

NpyHeader parse_npy_header(std::string_view text) { return DictReader(text).read(); }

std::string npy_shape_text(const std::vector<std::uint64_t>& shape) {
  std::string t = "(";
  for (std::size_t i = 0; i < shape.size(); ++i) t += (i ? ", " : "") + std::to_string(shape[i]);
  return t + (shape.size() == 1 ? ",)" : ")");
}

NpyLayout npy_layout(const NpyHeader& header) {
  NpyLayout l;
  if (!header.problem.empty()) {
    l.problem = header.problem;
    return l;
  }
  const std::string_view d = header.descr;
  const std::string named = "its data type '" + header.descr + "'";
  std::size_t i = 0;
  char order = '=';
  if (i < d.size() && (d[i] == '<' || d[i] == '>' || d[i] == '|' || d[i] == '=')) order = d[i++];
  const char kind = i < d.size() ? d[i++] : '\0';
  if (kind != 'i' && kind != 'u') {
    const char* what = kind_name(kind);
    l.problem = named + (what ? " is " + std::string(what) : std::string(" is not understood")) +
                "; " + SAMPLE_TYPES;
    return l;
  }
  // The size in plain decimal: "2", "16"; no sign, no leading zero.
  unsigned size = 0;
  const std::size_t digits_at = i;
  while (i < d.size() && is_digit(d[i]) && i - digits_at < 3) size = size * 10 + static_cast<unsigned>(d[i++] - '0');
  if (i == digits_at || i != d.size() || d[digits_at] == '0') {
    l.problem = named + " is not understood; " + SAMPLE_TYPES;
    return l;
  }
  if (size != 1 && size != 2 && size != 4 && size != 8) {
    l.problem = named + " has " + std::to_string(size) + "-byte integers; " + SAMPLE_TYPES;
    return l;
  }

  const std::vector<std::uint64_t>& s = header.shape;
  std::uint64_t count = 0;
  if (s.size() == 1) {
    count = s[0];
  } else if (s.size() == 2 && (s[0] == 1 || s[1] == 1)) {
    count = s[0] == 1 ? s[1] : s[0];
  } else {
    l.problem = "its array has shape " + npy_shape_text(s) +
                "; a waveform is one-dimensional, or two-dimensional with one row or one column";
    return l;
  }
  if (count > COUNT_MAX) {
    l.problem = "its array has shape " + npy_shape_text(s) + ", more samples than any card takes";
    return l;
  }
  l.count = static_cast<std::size_t>(count);
  l.item_bytes = size;
  l.is_signed = kind == 'i';
  const bool little_host = std::endian::native == std::endian::little;
  l.swap = size > 1 && ((order == '<' && !little_host) || (order == '>' && little_host));
  return l;
}

}  // namespace orx
