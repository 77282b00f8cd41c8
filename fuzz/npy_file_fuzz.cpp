// .npy waveform files: the binary reader under every reader's limits, against
// a plain reference reading of the same bytes written apart from it (its own
// tokenizer for the header, its own byte-by-byte element decoding). The file
// is read from memory, so an input costs no system call.
//
// Input: byte 0 picks the slot size (its low six bits) and, with its top bit,
// a header made here from byte 2 around the rest of the input as data (so the
// element decoding gets most of the inputs); byte 1 the command reader's
// sample limit; the rest is the file (or the data).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/orx_error.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_errors.h"
#include "waveforms/npy_file.h"
#include "waveforms/waveform_file.h"

namespace {

constexpr const char* NAME = "fuzz.npy";

// ---- the reference reading --------------------------------------------------------

struct Token {
  enum Kind { Punct, String, Name, Number, Bad } kind;
  std::string text;
  std::uint64_t number = 0;
};

std::vector<Token> tokens_of(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (std::string_view("{}():,[").find(c) != std::string_view::npos) {
      out.push_back({Token::Punct, std::string(1, c)});
      ++i;
    } else if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != c) ++j;
      const std::string inner(s.substr(i + 1, j - i - 1));
      if (j == s.size() || inner.find('\\') != std::string::npos) return {{Token::Bad, ""}};
      out.push_back({Token::String, inner});
      i = j + 1;
    } else if (c >= '0' && c <= '9') {
      Token t{Token::Number, ""};
      bool huge = false;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (t.number > (std::uint64_t{1} << 62) / 10) huge = true;
        else t.number = t.number * 10 + static_cast<unsigned>(s[i] - '0');
        if (t.number > (std::uint64_t{1} << 62)) huge = true;
        ++i;
      }
      if (i < s.size() && (s[i] == 'L' || s[i] == 'l')) ++i;
      if (huge) return {{Token::Bad, ""}};
      out.push_back(t);
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      std::size_t j = i;
      while (j < s.size() && ((s[j] >= 'A' && s[j] <= 'Z') || (s[j] >= 'a' && s[j] <= 'z'))) ++j;
      out.push_back({Token::Name, std::string(s.substr(i, j - i))});
      i = j;
    } else {
      return {{Token::Bad, ""}};
    }
  }
  return out;
}

struct RefFile {
  bool refused = true;  // a FileError
  std::size_t count = 0;
  unsigned item = 0;
  bool is_signed = false;
  bool big_endian = false;
  std::string_view data;
};

bool punct(const std::vector<Token>& t, std::size_t i, char c) {
  return i < t.size() && t[i].kind == Token::Punct && t[i].text[0] == c;
}

RefFile reference_file(std::string_view f) {
  RefFile r;
  if (f.size() < 10 || f.substr(0, 6) != std::string_view("\x93NUMPY", 6)) return r;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(f[i])); };
  if (byte(6) < 1 || byte(6) > 3 || byte(7) != 0) return r;
  std::uint64_t length = byte(8) + 256 * byte(9);
  std::size_t start = 10;
  if (byte(6) > 1) {
    if (f.size() < 12) return r;
    length += 65536 * byte(10) + 16777216 * byte(11);
    start = 12;
  }
  if (length > 65536 || f.size() - start < length) return r;
  const std::vector<Token> t = tokens_of(f.substr(start, length));
  // { key : value , ... }
  std::optional<std::string> descr;
  std::optional<bool> fortran;
  std::optional<std::vector<std::uint64_t>> shape;
  std::size_t i = 0;
  if (!punct(t, i++, '{')) return r;
  while (!punct(t, i, '}')) {
    if (i >= t.size() || t[i].kind != Token::String || !punct(t, i + 1, ':')) return r;
    const std::string key = t[i].text;
    i += 2;
    if (i >= t.size()) return r;
    if (key == "descr") {
      if (t[i].kind != Token::String) return r;
      descr = t[i++].text;
    } else if (key == "fortran_order") {
      if (t[i].kind != Token::Name || (t[i].text != "True" && t[i].text != "False")) return r;
      fortran = t[i++].text == "True";
    } else if (key == "shape") {
      if (!punct(t, i++, '(')) return r;
      std::vector<std::uint64_t> dims;
      bool comma = false;
      while (!punct(t, i, ')')) {
        if (i >= t.size() || t[i].kind != Token::Number) return r;
        dims.push_back(t[i++].number);
        comma = punct(t, i, ',');
        if (comma) ++i;
        else if (!punct(t, i, ')')) return r;
      }
      ++i;
      if (dims.size() == 1 && !comma) return r;  // (n) is no tuple
      shape = dims;
    } else {
      return r;
    }
    if (punct(t, i, ',')) ++i;
    else if (!punct(t, i, '}')) return r;
  }
  if (i + 1 != t.size() || !descr || !fortran || !shape) return r;

  // '<u2': an order mark (or none), i or u, the size
  std::string d = *descr;
  char order = '=';
  if (!d.empty() && std::string_view("<>|=").find(d[0]) != std::string_view::npos) {
    order = d[0];
    d.erase(0, 1);
  }
  if (d != "i1" && d != "i2" && d != "i4" && d != "i8" && d != "u1" && d != "u2" && d != "u4" && d != "u8") return r;
  const auto& s = *shape;
  std::uint64_t count;
  if (s.size() == 1) count = s[0];
  else if (s.size() == 2 && s[0] == 1) count = s[1];
  else if (s.size() == 2 && s[1] == 1) count = s[0];
  else return r;
  if (count > (std::uint64_t{1} << 56)) return r;
  r.item = static_cast<unsigned>(d[1] - '0');
  r.is_signed = d[0] == 'i';
  r.big_endian = order == '>';
  r.data = f.substr(start + length);
  if (r.data.size() / r.item < count) return r;
  r.count = static_cast<std::size_t>(count);
  r.refused = false;
  return r;
}

// Element k as a number: magnitude and sign, assembled byte by byte.
struct Value {
  bool negative;
  std::uint64_t magnitude;
};
Value element(const RefFile& r, std::size_t k) {
  std::uint64_t u = 0;
  for (unsigned b = 0; b < r.item; ++b) {
    const unsigned from = r.big_endian ? b : r.item - 1 - b;  // most significant first
    u = (u << 8) | static_cast<unsigned char>(r.data[k * r.item + from]);
  }
  const unsigned bits = 8 * r.item;
  if (r.is_signed && (u >> (bits - 1)) & 1) {
    const std::uint64_t mod = bits == 64 ? 0 : (std::uint64_t{1} << bits);
    return {true, mod - u};  // two's complement magnitude (mod 2^64 for 8 bytes)
  }
  return {false, u};
}

// ---- outcomes ---------------------------------------------------------------------

struct Outcome {
  std::vector<std::uint16_t> samples;
  bool silent = false;            // Load File's refusal without a message
  int error = 0;                  // 1 ConvertError, 2 RangeError, 3 FileError
  std::optional<std::size_t> at;  // the sample a value error names
  bool operator==(const Outcome&) const = default;
};

Outcome failed(int kind, std::optional<std::size_t> at = std::nullopt) {
  Outcome o;
  o.error = kind;
  o.at = at;
  return o;
}

// The samples [0, n) the way a reader stores them.
Outcome reference_values(const RefFile& r, std::size_t n, bool low_bits) {
  Outcome o;
  for (std::size_t k = 0; k < n; ++k) {
    const Value v = element(r, k);
    if (low_bits) {
      if (v.negative ? v.magnitude > 0x80000000ULL : v.magnitude > 0x7FFFFFFFULL) return failed(1, k);
      o.samples.push_back(static_cast<std::uint16_t>(v.negative ? 0x10000 - (v.magnitude & 0xFFFF) : v.magnitude));
    } else {
      if (v.negative || v.magnitude > 0xFFFF) return failed(2, k);
      o.samples.push_back(static_cast<std::uint16_t>(v.magnitude));
    }
  }
  return o;
}

// Which sample a message names: "sample 17 (counted from 0)".
std::optional<std::size_t> named_sample(const std::string& message) {
  const std::size_t at = message.find("sample ");
  if (at == std::string::npos || message.find(" (counted from 0)", at) == std::string::npos) return std::nullopt;
  return std::stoull(message.substr(at + 7));
}

template <class F>
Outcome run(F&& f) {
  Outcome o;
  if (const auto e = fuzz_error_of([&] { f(o); })) {
    if (e->kind == 3) {
      FUZZ_CHECK(e->message.starts_with("\"fuzz.npy\" is not a waveform .npy file: "));
      o = failed(3);
    } else {
      o = failed(e->kind, named_sample(e->message));
    }
  }
  return o;
}

// A header made from one byte: a type (some refused) and a shape form, the
// count taken from the data's length and moved by up to 2 either way.
std::string made_file(std::uint8_t how, std::string_view data) {
  static const char* const types[] = {"<u2", ">u2", "<i2", ">i2", "|u1", "|i1", "<u4", ">i4",
                                      "<i8", ">u8", "=i4", "<f8", "<i3", "|b1", "u2", "<U2"};
  const std::string descr = types[how & 15];
  const unsigned item = descr.find('1') != std::string::npos ? 1
                        : descr.find('2') != std::string::npos ? 2
                        : descr.find('4') != std::string::npos ? 4 : 8;
  const long long count = std::max(0LL, static_cast<long long>(data.size() / item) + ((how >> 4) & 3) - 2);
  const std::string n = std::to_string(count);
  const std::string shape = (how & 0x40) ? "(1, " + n + ")" : (how & 0x80) ? "(" + n + ", 2)" : "(" + n + ",)";
  std::string dict = "{'descr': '" + descr + "', 'fortran_order': " + ((how & 0x20) ? "True" : "False") +
                     ", 'shape': " + shape + ", }";
  while ((10 + dict.size() + 1) % 64) dict += ' ';
  dict += '\n';
  std::string f = "\x93NUMPY\x01";
  f += '\0';
  f += static_cast<char>(dict.size() & 0xFF);
  f += static_cast<char>(dict.size() >> 8);
  return f + dict + std::string(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t slot_size = data[0] % 64;
  const std::size_t max_lines = data[1] % 70;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::string file = (data[0] & 0x80) ? made_file(data[2], rest) : std::string(rest);
  const orx::NpyInMemory bytes{file};
  const RefFile ref = reference_file(file);

  // Load File: the count decides first, then the first value out of range.
  {
    const Outcome got = run([&](Outcome& o) {
      orx::NpyFile npy(bytes, NAME);
      const auto r = orx::read_load_file_waveform(npy);
      if (r) o.samples = *r;
      else o.silent = true;
    });
    Outcome want;
    if (ref.refused) want = failed(3);
    else if (ref.count < 16 || ref.count > 8388608 || ref.count % 16) want.silent = true;
    else want = reference_values(ref, ref.count, false);
    FUZZ_CHECK(got == want);
  }

  // Download Segments into a slot: nothing lands when the file or its count is refused.
  {
    std::vector<std::uint16_t> slot(slot_size, 0xABCD);
    const Outcome got = run([&](Outcome& o) {
      orx::NpyFile npy(bytes, NAME);
      const std::size_t n = orx::read_segment_waveform(npy, slot);
      o.samples.assign(slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(n));
    });
    Outcome want;
    if (ref.refused) want = failed(3);
    else if (ref.count > slot_size) want = failed(2);
    else want = reference_values(ref, ref.count, false);
    FUZZ_CHECK(got == want);
    // A refused file or count leaves the slot as it was; samples land only where they belong.
    const bool value_error = got.error != 0 && got.at.has_value();
    const std::size_t written = got.error ? 0 : got.samples.size();
    if (!value_error)
      FUZZ_CHECK(std::all_of(slot.begin() + static_cast<std::ptrdiff_t>(written), slot.end(),
                             [](std::uint16_t s) { return s == 0xABCD; }));
  }

  // The interpreter's reader: at most max_lines samples, their low 16 bits.
  {
    std::vector<std::uint16_t> store(slot_size);
    const Outcome got = run([&](Outcome& o) {
      orx::NpyFile npy(bytes, NAME);
      const std::size_t n = orx::read_command_waveform(npy, store, max_lines);
      o.samples.assign(store.begin(), store.begin() + static_cast<std::ptrdiff_t>(n));
    });
    Outcome want;
    const std::size_t n = std::min(ref.count, max_lines);
    if (ref.refused) want = failed(3);
    else if (n > slot_size) want = failed(2);
    else want = reference_values(ref, n, true);
    FUZZ_CHECK(got == want);
  }
  return 0;
}
