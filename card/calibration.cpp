#include "card/calibration.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

#include "card/card_model.h"
#include "common/notice.h"
#include "common/orx_error.h"

namespace orx {

namespace {

constexpr char BUILTIN_TEXT[] =
#include "calibration_data.inc"
    ;

constexpr std::string_view AWAITING_MARKER = "# awaiting factory values";
constexpr std::uint64_t MHZ = 1000000;

template <std::size_t N>
constexpr std::array<Cal_Entry, N> make_bands(std::uint64_t top_mhz, std::uint64_t tail_mhz) {
  std::array<Cal_Entry, N> bands{};
  for (std::size_t i = 0; i < N; ++i) bands[i].Freq = (top_mhz - 100 * i) * MHZ;
  if (tail_mhz) bands[N - 1].Freq = tail_mhz * MHZ;
  return bands;
}

// 4300 MHz down to 100 MHz, then 25 MHz; and 2800 MHz down to 1700 MHz.
constexpr auto BANDS_4G = make_bands<CAL_4G_ENTRIES>(4300, 25);
constexpr auto BANDS_2G5 = make_bands<CAL_2G5_ENTRIES>(2800, 0);

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

[[noreturn]] void fail(std::size_t line, const std::string& what) {
  throw FileError("calibration data, line " + std::to_string(line) + ": " + what);
}

bool eat(std::string_view& s, std::string_view prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "(Freq: 2800000000; Offsets: $22)" with or without the trailing comma.
Cal_Entry parse_entry(std::string_view s, bool& comma, std::size_t line) {
  Cal_Entry e;
  if (!eat(s, "(Freq: ")) fail(line, "expected \"(Freq: \"");
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), e.Freq);
  if (ec != std::errc() || end == s.data()) fail(line, "bad frequency");
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  if (!eat(s, "; Offsets: $") || s.size() < 3) fail(line, "expected \"; Offsets: $\"");
  const int hi = hex_digit(s[0]), lo = hex_digit(s[1]);
  if (hi < 0 || lo < 0) fail(line, "bad offsets");
  e.Offsets = static_cast<std::uint8_t>(hi * 16 + lo);
  s.remove_prefix(2);
  if (s == ")") comma = false;
  else if (s == "),") comma = true;
  else fail(line, "expected \")\" or \"),\"");
  return e;
}

void check_table(CalTable& t, std::size_t line) {
  if (t.entries.size() == CAL_4G_ENTRIES) t.shape = CalShape::Rate4G;
  else if (t.entries.size() == CAL_2G5_ENTRIES) t.shape = CalShape::Rate2G5;
  else fail(line, "a table has 44 or 12 entries, not " + std::to_string(t.entries.size()));
  const auto bands = cal_shape_bands(t.shape);
  for (std::size_t i = 0; i < t.entries.size(); ++i) {
    if (t.entries[i].Freq != bands[i].Freq) fail(line, "band " + std::to_string(i) + " has the wrong frequency");
    // Each nibble is a 2-bit window adjust value.
    if ((t.entries[i].Offsets >> 4) > 3 || (t.entries[i].Offsets & 0x0F) > 3)
      fail(line, "band " + std::to_string(i) + " has an offset above 3");
  }
}

}  // namespace

std::span<const Cal_Entry> cal_shape_bands(CalShape shape) {
  switch (shape) {
    case CalShape::Rate4G: return BANDS_4G;
    case CalShape::Rate2G5: return BANDS_2G5;
  }
  return {};
}

CalibrationSet CalibrationSet::parse(std::string_view text) {
  enum class At { Between, Keys, Entries };
  CalibrationSet set;
  CalTable table;
  At at = At::Between;
  bool awaiting = false;
  bool last_had_comma = false;
  std::size_t line_no = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view raw = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++line_no;
    const std::string_view line = trim(raw);
    if (at != At::Entries && (line.empty() || raw.front() == '#')) {
      if (trim(raw) == AWAITING_MARKER) {
        if (at != At::Between) fail(line_no, "marker inside a block");
        awaiting = true;
      }
      continue;
    }
    switch (at) {
      case At::Between:
      case At::Keys:
        if (line == "(") {
          if (at == At::Between) fail(line_no, "a table without a description");
          at = At::Entries;
          last_had_comma = true;
        } else {
          table.keys.emplace_back(line);
          at = At::Keys;
        }
        break;
      case At::Entries:
        if (line == ");") {
          if (last_had_comma) fail(line_no, "the last entry ends with a comma");
          check_table(table, line_no);
          table.awaiting_factory_values = awaiting;
          for (const std::string& key : table.keys)
            if (!set.index_.emplace(key, set.tables_.size()).second) fail(line_no, "key " + key + " given twice");
          set.tables_.push_back(std::move(table));
          table = CalTable{};
          awaiting = false;
          at = At::Between;
        } else {
          if (!last_had_comma) fail(line_no, "entries must be separated by commas");
          table.entries.push_back(parse_entry(line, last_had_comma, line_no));
        }
        break;
    }
  }
  if (at != At::Between) fail(line_no, "the text ends inside a table");
  return set;
}

const CalTable* CalibrationSet::find(CalShape shape, std::string_view description) const {
  const auto it = index_.find(std::string(description));
  if (it == index_.end()) return nullptr;
  const CalTable& t = tables_[it->second];
  return t.shape == shape ? &t : nullptr;  // the other family's rows are never searched
}

const CalTable* CalibrationSet::default_table(CalShape shape) const {
  switch (shape) {
    case CalShape::Rate4G: return find(shape, CAL_DEFAULT_KEY_4G);
    case CalShape::Rate2G5: return find(shape, CAL_DEFAULT_KEY_2G5);
  }
  return nullptr;
}

std::size_t CalibrationSet::key_count(CalShape shape) const {
  std::size_t n = 0;
  for (const CalTable& t : tables_)
    if (t.shape == shape) n += t.keys.size();
  return n;
}

std::string_view builtin_calibration_text() { return {BUILTIN_TEXT, sizeof BUILTIN_TEXT - 1}; }

const CalibrationSet& builtin_calibration() {
  static const CalibrationSet set = [] {
    CalibrationSet s = CalibrationSet::parse(builtin_calibration_text());
    if (!s.default_table(CalShape::Rate4G) || !s.default_table(CalShape::Rate2G5))
      throw std::logic_error("built-in calibration lacks a default table");
    return s;
  }();
  return set;
}

CalSearchList build_cal_search_list(CalShape shape, std::span<const Cal_Entry> table) {
  CalSearchList list{};
  const std::size_t n = std::min(table.size(), list.size());
  std::copy_n(table.begin(), n, list.begin());
  switch (shape) {
    case CalShape::Rate4G: break;
    case CalShape::Rate2G5:
      if (n != CAL_2G5_ENTRIES) break;
      // Below 1700 MHz the pattern of the lowest four bands repeats every 400 MHz.
      for (std::size_t j = 0; j < CAL_2G5_EXTENDED - CAL_2G5_ENTRIES; ++j) {
        list[12 + j].Freq = list[11].Freq - (j + 1) * 100 * MHZ;
        list[12 + j].Offsets = list[8 + j % 4].Offsets;
      }
      break;
  }
  return list;
}

std::optional<std::uint8_t> first_band_offsets(std::span<const Cal_Entry> list, long double freq) {
  for (const Cal_Entry& e : list) {
    if (e.Freq == 0) continue;
    // long double holds every 64-bit Freq exactly.
    if (static_cast<long double>(e.Freq) <= freq) return e.Offsets;
  }
  return std::nullopt;
}

CalLookup lookup_cal(const CalibrationSet& set, const CalSearchList* edit_table, CalShape shape,
                     std::string_view description, long double freq) {
  CalLookup r;
  if (edit_table) {
    if (const auto v = first_band_offsets(*edit_table, freq)) {
      r.offsets = *v;
      return r;
    }
  }
  r.table = set.find(shape, description);
  if (!r.table) {
    r.table = set.default_table(shape);
    r.missing = true;
    if (!r.table) return r;  // a set without defaults answers 0
  }
  r.offsets = first_band_offsets(build_cal_search_list(shape, r.table->entries), freq).value_or(0);
  return r;
}

std::uint8_t Lookup_Cal_Offsets(Card& card, const std::string& description, long double freq) {
  CardRecord& rec = card.record;
  const CalibrationState& edit = card.bus().Calibration;
  CardCalibration& cal = rec.Calibration;
  const CalLookup r = lookup_cal(builtin_calibration(), edit.Edit_Cal_Active ? &edit.Edit_Cal_Table : nullptr,
                                 rec.model->calibration, description, freq);
  if (r.missing) cal.Calibration_Missing = true;
  if (r.table) {
    switch (r.table->shape) {
      case CalShape::Rate4G:
        std::copy_n(r.table->entries.begin(), CAL_4G_ENTRIES, cal.Current_Cal_4G.begin());
        break;
      case CalShape::Rate2G5:
        std::copy_n(r.table->entries.begin(), CAL_2G5_ENTRIES, cal.Current_Cal_2G5.begin());
        break;
    }
  }
  return r.offsets;
}

CalibrationKind calibration_kind_of(std::string_view description) {
  const CalTable* t =
      builtin_calibration().find(card_model_for_description(description).calibration, description);
  if (!t) return CalibrationKind::Missing;
  return t->awaiting_factory_values ? CalibrationKind::Placeholder : CalibrationKind::Factory;
}

std::string_view calibration_kind_text(CalibrationKind kind) {
  switch (kind) {
    case CalibrationKind::Factory: return "factory";
    case CalibrationKind::Placeholder: return "placeholder";
    case CalibrationKind::Missing: break;
  }
  return "missing";
}

std::string placeholder_calibration_notice(std::string_view description) {
  return "card " + std::string(description) +
         ": its factory window-adjust values are not known; a default calibration table is used";
}

void announce_placeholder_calibration(CardBus& bus, const std::string& description) {
  if (calibration_kind_of(description) != CalibrationKind::Placeholder) return;
  // Once per card and run: detection opens a card more than once.
  if (!bus.noticed_descriptions.insert(description).second) return;
  send_notice(Notice{NoticeKind::PlaceholderCalibration, placeholder_calibration_notice(description),
                     description + " runs on default calibration: ask Velmar for its factory values."});
}

void open_calibration_editor(Card& card) {
  const CardRecord& rec = card.record;
  CalibrationState& edit = card.bus().Calibration;
  edit.Edit_Cal_Active = true;
  switch (rec.model->calibration) {
    case CalShape::Rate4G:
      std::copy(rec.Calibration.Current_Cal_4G.begin(), rec.Calibration.Current_Cal_4G.end(),
                edit.Edit_Cal_Table.begin());
      break;
    case CalShape::Rate2G5:
      // Like the lookup: the 12 bands, then the 16 generated below 1700 MHz,
      // each with the value of the band 400 MHz above it. The bounds are fixed,
      // so a card never looked up gets them too, with empty values.
      std::copy(rec.Calibration.Current_Cal_2G5.begin(), rec.Calibration.Current_Cal_2G5.end(),
                edit.Edit_Cal_Table.begin());
      for (std::size_t j = 0; j < CAL_2G5_EXTENDED - CAL_2G5_ENTRIES; ++j) {
        Cal_Entry& e = edit.Edit_Cal_Table[CAL_2G5_ENTRIES + j];
        e.Freq = 1700 * MHZ - (j + 1) * 100 * MHZ;
        e.Offsets = edit.Edit_Cal_Table[8 + j % 4].Offsets;
      }
      break;
  }
}

void set_edit_cal_offsets(CalibrationState& edit, std::uint64_t freq_hz, std::uint8_t offsets) {
  for (Cal_Entry& e : edit.Edit_Cal_Table) {
    if (e.Freq == 0) continue;  // empty entry
    if (e.Freq <= freq_hz) {
      e.Offsets = offsets;
      return;
    }
  }
}

std::span<const Cal_Entry> edit_cal_entries_to_save(Card& card) {
  const CalShape shape = card.record.model->calibration;
  return std::span<const Cal_Entry>(card.bus().Calibration.Edit_Cal_Table).first(cal_shape_entries(shape));
}

std::string format_cal_file(std::string_view description, std::span<const Cal_Entry> entries) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.append("   ").append(description).append("\n");
  out.append("      (\n");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out.append("         (Freq: ").append(std::to_string(entries[i].Freq)).append("; Offsets: $");
    out.push_back(HEX[entries[i].Offsets >> 4]);
    out.push_back(HEX[entries[i].Offsets & 0x0F]);
    out.append(i + 1 < entries.size() ? "),\n" : ")\n");
  }
  out.append("      );\n");
  return out;
}

}  // namespace orx
