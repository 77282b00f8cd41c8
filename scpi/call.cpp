#include "scpi/call.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "common/c_number.h"
#include "scpi/scpi_error.h"
#include "scpi/scpi_text.h"

namespace orx::scpi {

namespace {

double unit_factor(const std::string& unit, Unit kind) {
  if (unit.empty()) return 1;
  if (kind == Unit::Hertz) {
    if (unit == "HZ") return 1;
    if (unit == "KHZ") return 1e3;
    // SCPI reads MHZ as megahertz (MAHZ spells it out); millihertz has no use here.
    if (unit == "MHZ" || unit == "MAHZ") return 1e6;
    if (unit == "GHZ") return 1e9;
  }
  throw CommandFailure(INVALID_SUFFIX, "'" + unit + "'");
}

}  // namespace

bool word_matches(std::string_view word, std::string_view pattern) {
  std::string short_form;
  for (char c : pattern)
    if (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c))) short_form += c;
  const std::string w = upper_ascii(word);
  return w == short_form || w == upper_ascii(pattern);
}

std::string reply_number(double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
    return c_number(value, NumberStyle::Fixed, 0);
  for (int precision = 6; precision <= 17; ++precision) {
    std::string text = c_number(value, NumberStyle::General, precision);
    if (std::strtod(text.c_str(), nullptr) == value) return text;
  }
  return c_number(value, NumberStyle::General, 17);
}

void Call::expect(std::size_t min, std::size_t max) const {
  if (count() < min) throw CommandFailure(MISSING_PARAMETER, {});
  if (count() > max) throw CommandFailure(PARAMETER_NOT_ALLOWED, {});
}

const Param& Call::param(std::size_t i) const {
  if (i >= count()) throw CommandFailure(MISSING_PARAMETER, {});
  return unit_.params[i];
}

bool Call::is_limit_word(std::size_t i) const {
  if (i >= count() || param(i).kind != ParamKind::Characters) return false;
  const std::string& w = param(i).text;
  return word_matches(w, "MINimum") || word_matches(w, "MAXimum") || word_matches(w, "DEFault");
}

double Call::number(std::size_t i, const NumberRule& rule) const {
  const Param& p = param(i);
  double value = 0;
  if (p.kind == ParamKind::Characters) {
    if (word_matches(p.text, "MINimum")) return rule.min;
    if (word_matches(p.text, "MAXimum")) return rule.max;
    if (word_matches(p.text, "DEFault")) return rule.def;
    throw CommandFailure(INVALID_CHARACTER_DATA, "'" + p.text + "' is not a number, MIN, MAX or DEF");
  }
  if (p.kind != ParamKind::Number) throw CommandFailure(DATA_TYPE_ERROR, "a number is expected");
  value = p.number * unit_factor(p.unit, rule.unit);
  if (rule.rounded) value = std::round(value);
  if (rule.whole && value != std::floor(value))
    throw CommandFailure(ILLEGAL_PARAMETER_VALUE, reply_number(value) + " is not a whole number");
  if (!(value >= rule.min && value <= rule.max))
    throw CommandFailure(DATA_OUT_OF_RANGE,
                         reply_number(value) + " outside " + reply_number(rule.min) + " to " + reply_number(rule.max));
  return value;
}

void Call::reply_limit_or(const NumberRule& rule, const std::string& current) {
  expect(0, 1);
  if (count() == 0) {
    reply(current);
    return;
  }
  if (!is_limit_word(0)) throw CommandFailure(ILLEGAL_PARAMETER_VALUE, "MIN, MAX or DEF expected");
  reply(reply_number(number(0, rule)));
}

bool Call::boolean(std::size_t i) const {
  const Param& p = param(i);
  if (p.kind == ParamKind::Number && p.unit.empty()) {
    // 488.2 rounds a boolean's number; anything but 0 is on.
    return std::fabs(p.number) >= 0.5;
  }
  if (p.kind == ParamKind::Characters) {
    if (word_matches(p.text, "ON")) return true;
    if (word_matches(p.text, "OFF")) return false;
  }
  throw CommandFailure(ILLEGAL_PARAMETER_VALUE, "ON, OFF, 1 or 0 expected");
}

std::size_t Call::choice(std::size_t i, std::initializer_list<std::string_view> choices) const {
  const Param& p = param(i);
  if (p.kind == ParamKind::Characters) {
    std::size_t k = 0;
    for (std::string_view c : choices) {
      if (word_matches(p.text, c)) return k;
      ++k;
    }
  }
  std::string names;
  for (std::string_view c : choices) names += (names.empty() ? "" : "|") + std::string(c);
  throw CommandFailure(ILLEGAL_PARAMETER_VALUE, names + " expected");
}

std::string_view Call::block(std::size_t i) const {
  const Param& p = param(i);
  if (p.kind != ParamKind::Block) throw CommandFailure(DATA_TYPE_ERROR, "a block #<n><length><bytes> is expected");
  return p.block;
}

}  // namespace orx::scpi
