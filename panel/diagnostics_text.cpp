#include "panel/diagnostics_text.h"

#include <array>
#include <cstdio>

#include "common/orx_error.h"
#include "waveforms/line_conversion.h"

namespace orx {

std::string hex8(std::uint32_t value) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", value);
  return buf;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::uint32_t typed_register_value(std::string_view typed) {
  // Plain hex digits worth 0x80000000..0xFFFFFFFF fit 32 bits but not the
  // signed result: that is the range error, not a conversion error.
  bool all_hex = !typed.empty();
  std::uint64_t v = 0;
  for (char c : typed) {
    const int d = hex_digit(c);
    if (d < 0) {
      all_hex = false;
      break;
    }
    v = v * 16 + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFull) break;  // too long: the conversion below refuses it
  }
  if (all_hex && v >= 0x80000000ull && v <= 0xFFFFFFFFull) throw RangeError(range_check_message());
  const std::int32_t value = convert_integer_word("$" + std::string(typed));
  if (value < 0) throw RangeError(range_check_message());
  return static_cast<std::uint32_t>(value);
}

std::vector<std::string> register_readout_lines(const ShadowRegisters& shadows) {
  struct Line {
    const char* name;
    std::uint32_t value;
  };
  const std::array<Line, 8> lines{{{"Cmd_Reg", shadows.low[0]},
                                   {"Num_Blocks_Reg", shadows.low[1]},
                                   {"End_Addr_Reg", shadows.low[2]},
                                   {"Ctrl_Reg", shadows.low[3]},
                                   {"Last_QDR_CNT", shadows.low[4]},
                                   {"kSEG_CODE_L", shadows.low[5]},
                                   {"kSEG_CODE_U", shadows.low[6]},
                                   {"Error_Reg", shadows.error_reg}}};
  std::vector<std::string> out;
  for (const Line& l : lines) {
    std::string name = l.name;
    name.resize(15, ' ');
    out.push_back(name + "= $" + hex8(l.value));
  }
  return out;
}

std::optional<std::string> cal_band_target_text(long n) {
  char buf[16];
  if (n >= 1 && n <= 9) {
    std::snprintf(buf, sizeof buf, "%ld.000e8", n);
    return buf;
  }
  if (n >= 10 && n <= 44) {
    std::snprintf(buf, sizeof buf, "%ld.%ld00e9", n / 10, n % 10);
    return buf;
  }
  if (n == 0 || n == 45) return std::nullopt;
  return std::string("4.000e9");
}

}  // namespace orx
