#include "waveforms/segment_table_file.h"
#include "waveforms/line_conversion.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "common/atomic_file.h"
#include "common/orx_error.h"
#include "waveforms/number_text.h"

namespace orx {
namespace {

constexpr int GRID_FILE_VERSION = 3;

std::string flag(bool on) { return on ? "True" : "False"; }

// ---- writing -------------------------------------------------------------------

// Stores values under key paths, creating each element the first time a key
// needs it so that elements come out in the order of first use.
class KeyWriter {
 public:
  explicit KeyWriter(pugi::xml_node root) : root_(root) {}

  void set(std::string_view key, std::string_view value) {
    const auto slash = key.rfind('/');
    pugi::xml_node node = element(key.substr(0, slash));
    name_.assign(key.substr(slash + 1));
    pugi::xml_attribute attr = node.attribute(name_.c_str());
    if (!attr) attr = node.append_attribute(name_.c_str());
    attr.set_value(value.data(), value.size());
  }
  void set(std::string_view key, int value) { set(key, std::to_string(value)); }

 private:
  // Looked up by view: a table has a few hundred keys and each lookup would
  // otherwise make a string.
  struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  pugi::xml_node element(std::string_view path) {
    if (path.empty()) return root_;
    if (auto it = elements_.find(path); it != elements_.end()) return it->second;
    const auto slash = path.rfind('/');
    pugi::xml_node parent = slash == std::string_view::npos ? root_ : element(path.substr(0, slash));
    name_.assign(slash == std::string_view::npos ? path : path.substr(slash + 1));
    pugi::xml_node node = parent.append_child(name_.c_str());
    elements_.emplace(std::string(path), node);
    return node;
  }

  pugi::xml_node root_;
  std::unordered_map<std::string, pugi::xml_node, ViewHash, std::equal_to<>> elements_;
  std::string name_;  // the last name of a key, NUL-terminated for the XML library
};

void write_font(KeyWriter& w, const std::string& base, const GridFont& f) {
  w.set(base + "/name/value", f.name);
  w.set(base + "/size/value", f.size);
  w.set(base + "/color/value", f.color);
  w.set(base + "/style/value", f.style);
}

void write_column(KeyWriter& w, const std::string& base, int index, const GridColumn& c) {
  w.set(base + "/index/value", index);
  if (c.width) w.set(base + "/width/value", *c.width);
  if (c.alignment) w.set(base + "/alignment/value", *c.alignment);
  if (c.layout) w.set(base + "/layout/value", *c.layout);
  w.set(base + "/buttonstyle/value", c.button_style);
  if (c.color) w.set(base + "/color/value", *c.color);
  if (c.value_checked) w.set(base + "/valuechecked/value", *c.value_checked);
  if (c.value_unchecked) w.set(base + "/valueunchecked/value", *c.value_unchecked);
  if (c.pick_list) w.set(base + "/picklist/value", *c.pick_list);
  if (c.size_priority) w.set(base + "/sizepriority/value", *c.size_priority);
  if (c.font) write_font(w, base + "/font", *c.font);
  w.set(base + "/title/caption/value", c.title);
  if (c.title_font) write_font(w, base + "/title/font", *c.title_font);
  if (c.title_alignment) w.set(base + "/title/alignment/value", *c.title_alignment);
  if (c.title_color) w.set(base + "/title/color/value", *c.title_color);
  if (c.title_layout) w.set(base + "/title/layout/value", *c.title_layout);
}

// ---- reading -------------------------------------------------------------------

// Looks keys up below a node: each name but the last is the first child
// element of that name, the last an attribute.
class KeyReader {
 public:
  explicit KeyReader(pugi::xml_node base) : base_(base) {}

  pugi::xml_node element(std::string_view path) const {
    pugi::xml_node node = base_;
    while (!path.empty() && node) {
      const auto slash = path.find('/');
      const std::string name(path.substr(0, slash));
      node = node.child(name.c_str());
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return node;
  }

  std::optional<std::string> text(std::string_view key) const {
    const auto slash = key.rfind('/');
    const pugi::xml_node node =
        slash == std::string_view::npos ? base_ : element(key.substr(0, slash));
    if (!node) return std::nullopt;
    const std::string name(slash == std::string_view::npos ? key : key.substr(slash + 1));
    const pugi::xml_attribute attr = node.attribute(name.c_str());
    if (!attr) return std::nullopt;
    return std::string(attr.value());
  }

  // nullopt when the key is missing or does not hold an integer.
  std::optional<int> integer(std::string_view key) const {
    const auto t = text(key);
    if (!t) return std::nullopt;
    try {
      return convert_integer_word(*t);
    } catch (const ConvertError&) {
      return std::nullopt;
    }
  }
  int integer(std::string_view key, int missing) const { return integer(key).value_or(missing); }

  bool flag(std::string_view key) const {
    const auto t = text(key);
    return t && t->size() == 4 && std::equal(t->begin(), t->end(), "true", [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  }

 private:
  pugi::xml_node base_;
};

[[noreturn]] void damaged(const std::string& reason) {
  throw FileError("Not a valid grid file (" + reason + ")");
}

// Children named <prefix><K> with K from 1 to `count`, each K taken once (the
// first element of that name, as a key lookup would find it), highest K first.
std::vector<std::pair<long, pugi::xml_node>> numbered_entries(pugi::xml_node parent,
                                                              std::string_view prefix, long count) {
  std::map<long, pugi::xml_node, std::greater<>> found;
  if (!parent || count < 1) return {};
  for (pugi::xml_node child : parent.children()) {
    const std::string_view name = child.name();
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    const std::string_view digits = name.substr(prefix.size());
    if (digits[0] == '0' || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const long k = std::stol(std::string(digits));
    if (k <= count) found.emplace(k, child);
  }
  return {found.begin(), found.end()};
}

std::optional<GridFont> read_font(const KeyReader& r, std::string_view base) {
  if (!r.element(base)) return std::nullopt;
  const std::string b(base);
  GridFont f;
  f.name = r.text(b + "/name/value").value_or("");
  f.size = r.integer(b + "/size/value", 0);
  f.color = r.text(b + "/color/value").value_or("");
  f.style = r.integer(b + "/style/value", 0);
  return f;
}

GridColumn read_column(pugi::xml_node node) {
  GridColumn c;
  if (!node) return c;
  const KeyReader r(node);
  if (r.text("width/value")) c.width = r.integer("width/value", 64);
  c.alignment = r.integer("alignment/value");
  c.layout = r.integer("layout/value");
  c.button_style = r.integer("buttonstyle/value", 0);
  c.color = r.text("color/value");
  c.value_checked = r.text("valuechecked/value");
  c.value_unchecked = r.text("valueunchecked/value");
  c.pick_list = r.text("picklist/value");
  c.size_priority = r.integer("sizepriority/value");
  c.font = read_font(r, "font");
  c.title = r.text("title/caption/value").value_or("");
  c.title_font = read_font(r, "title/font");
  c.title_alignment = r.integer("title/alignment/value");
  c.title_color = r.text("title/color/value");
  c.title_layout = r.integer("title/layout/value");
  return c;
}

void check_size(long cols, long rows) {
  if (cols < 0 || cols > MAX_GRID_COLS) damaged("column count " + std::to_string(cols));
  if (rows < 0 || rows > MAX_GRID_ROWS) damaged("row count " + std::to_string(rows));
  if (cols * rows > MAX_GRID_CELLS) damaged("table too large");
}

void load_design(const KeyReader& r, GridModel& t) {
  t.row_heights.clear();
  const int rows = r.integer("grid/design/rowcount", 5);
  const pugi::xml_node columns_node = r.element("grid/design/columns");
  if (r.flag("grid/design/columns/columnsenabled")) {
    const int n = r.integer("grid/design/columns/columncount", 0);
    check_size(n, rows);
    std::vector<GridColumn> columns;
    columns.reserve(n);
    for (int i = 0; i < n; ++i) {
      const std::string name = "column" + std::to_string(i);
      columns.push_back(read_column(columns_node.child(name.c_str())));
    }
    t.set_row_count(0);  // emptied
    t.set_columns(std::move(columns));
  } else {
    const int n = r.integer("grid/design/columncount", 5);
    check_size(n, rows);
    t.set_row_count(0);
    t.set_plain_columns(0);
    t.set_plain_columns(n);
    const int entries = r.integer("grid/design/columns/columncount", 0);
    for (const auto& [k, node] : numbered_entries(columns_node, "column", entries)) {
      const KeyReader e(node);
      const auto index = e.integer("index");
      if (!index || *index < 0 || *index >= n || !e.text("width")) continue;
      t.set_col_width(*index, e.integer("width", 64));
    }
  }
  t.set_row_count(rows);
  t.fixed_cols = std::clamp(r.integer("grid/design/fixedcols", 1), 0, t.col_count());
  t.fixed_rows = std::clamp(r.integer("grid/design/fixedrows", 1), 0, t.row_count());
  t.is_default_row_height = r.integer("grid/design/isdefaultrowheight", 0) != 0;
  if (t.is_default_row_height) {
    t.default_row_height = r.integer("grid/design/defaultrowheight", t.default_row_height);
  }
  t.is_default_col_width = r.integer("grid/design/isdefaultcolwidth", 0) != 0;
  if (t.is_default_col_width) {
    t.default_col_width = r.integer("grid/design/defaultcolwidth", t.default_col_width);
  }
  t.color = r.text("grid/design/color").value_or("clWindow");
  const int row_entries = r.integer("grid/design/rows/rowcount", 0);
  for (const auto& [k, node] : numbered_entries(r.element("grid/design/rows"), "row", row_entries)) {
    const KeyReader e(node);
    const auto index = e.integer("index");
    const auto height = e.integer("height");
    // Lower entries are applied last, as a key-by-key reader would leave them.
    if (index && height && *index >= 0 && *index < t.row_count()) t.row_heights[*index] = *height;
  }
  for (std::size_t i = 0; i < GRID_OPTION_NAMES.size(); ++i) {
    const std::string key = "grid/design/options/" + std::string(GRID_OPTION_NAMES[i]) + "/value";
    t.options.bits.set(i, r.flag(key));
  }
  t.position = GridPosition{t.fixed_cols, t.fixed_rows, t.fixed_cols, t.fixed_rows,
                            GridRect{t.fixed_cols, t.fixed_rows, t.fixed_cols, t.fixed_rows}};
}

void load_position(const KeyReader& r, GridModel& t) {
  const auto left = r.integer("grid/position/topleftcol");
  const auto top = r.integer("grid/position/topleftrow");
  if (left && top && t.contains(*left, *top)) {
    t.position.top_left_col = *left;
    t.position.top_left_row = *top;
  }
  const auto col = r.integer("grid/position/col");
  const auto row = r.integer("grid/position/row");
  if (col && row && t.contains(*col, *row) && *col >= t.fixed_cols && *row >= t.fixed_rows) {
    t.position.col = *col;
    t.position.row = *row;
  }
  if (t.options.has(GridOption::RangeSelect)) {
    const auto sl = r.integer("grid/position/selection/left");
    const auto st = r.integer("grid/position/selection/top");
    const auto sr = r.integer("grid/position/selection/right");
    const auto sb = r.integer("grid/position/selection/bottom");
    if (sl && st && sr && sb && t.contains(*sl, *st) && t.contains(*sr, *sb)) {
      t.position.selection = GridRect{*sl, *st, *sr, *sb};
    }
  }
}

void load_content(const KeyReader& r, GridModel& t) {
  const int count = r.integer("grid/content/cells/cellcount", 0);
  for (const auto& [k, node] : numbered_entries(r.element("grid/content/cells"), "cell", count)) {
    const KeyReader e(node);
    const auto col = e.integer("column");
    const auto row = e.integer("row");
    if (col && row && t.contains(*col, *row)) t.set_cell(*col, *row, e.text("text").value_or(""));
  }
}

}  // namespace

std::string segment_table_file_text(const GridModel& t) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  KeyWriter w(doc.append_child("CONFIG"));

  w.set("grid/version", GRID_FILE_VERSION);
  w.set("grid/saveoptions/create", flag(true));
  w.set("grid/design/columncount", t.col_count());
  w.set("grid/design/rowcount", t.row_count());
  w.set("grid/design/fixedcols", t.fixed_cols);
  w.set("grid/design/fixedrows", t.fixed_rows);
  w.set("grid/design/defaultcolwidth", t.default_col_width);
  w.set("grid/design/isdefaultcolwidth", t.is_default_col_width ? 1 : 0);
  w.set("grid/design/defaultrowheight", t.default_row_height);
  w.set("grid/design/isdefaultrowheight", t.is_default_row_height ? 1 : 0);
  w.set("grid/design/color", t.color);
  w.set("grid/design/columns/columnsenabled", flag(t.columns_enabled()));
  if (t.columns_enabled()) {
    w.set("grid/design/columns/columncount", t.col_count());
    for (int i = 0; i < t.col_count(); ++i) {
      write_column(w, "grid/design/columns/column" + std::to_string(i), i, t.columns()[i]);
    }
  } else {
    int entries = 0;
    for (int c = 0; c < t.col_count(); ++c) entries += t.col_width(c).has_value();
    w.set("grid/design/columns/columncount", entries);
    int k = 0;
    for (int c = 0; c < t.col_count(); ++c) {
      if (!t.col_width(c)) continue;
      const std::string base = "grid/design/columns/column" + std::to_string(++k);
      w.set(base + "/index", c);
      w.set(base + "/width", *t.col_width(c));
    }
  }
  if (!t.row_heights.empty()) {
    w.set("grid/design/rows/rowcount", static_cast<int>(t.row_heights.size()));
    int k = 0;
    for (const auto& [row, height] : t.row_heights) {
      const std::string base = "grid/design/rows/row" + std::to_string(++k);
      w.set(base + "/index", row);
      w.set(base + "/height", height);
    }
  }
  for (std::size_t i = 0; i < GRID_OPTION_NAMES.size(); ++i) {
    w.set("grid/design/options/" + std::string(GRID_OPTION_NAMES[i]) + "/value",
          flag(t.options.bits.test(i)));
  }

  w.set("grid/saveoptions/position", flag(true));
  w.set("grid/position/topleftcol", t.position.top_left_col);
  w.set("grid/position/topleftrow", t.position.top_left_row);
  w.set("grid/position/col", t.position.col);
  w.set("grid/position/row", t.position.row);
  if (t.options.has(GridOption::RangeSelect)) {
    w.set("grid/position/selection/left", t.position.selection.left);
    w.set("grid/position/selection/top", t.position.selection.top);
    w.set("grid/position/selection/right", t.position.selection.right);
    w.set("grid/position/selection/bottom", t.position.selection.bottom);
  }

  w.set("grid/saveoptions/content", flag(true));
  int cells = 0;
  for (int c = 0; c < t.col_count(); ++c) {
    for (int r = 0; r < t.row_count(); ++r) cells += !t.cell(c, r).empty();
  }
  if (cells > 0) {
    w.set("grid/content/cells/cellcount", cells);
    int k = 0;
    for (int c = 0; c < t.col_count(); ++c) {
      for (int r = 0; r < t.row_count(); ++r) {
        if (t.cell(c, r).empty()) continue;
        const std::string base = "grid/content/cells/cell" + std::to_string(++k);
        w.set(base + "/column", c);
        w.set(base + "/row", r);
        w.set(base + "/text", t.cell(c, r));
      }
    }
  }

  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

void load_segment_table_text(GridModel& table, std::string_view xml) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    damaged(std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));
  }
  const pugi::xml_node root = doc.document_element();
  if (!root) damaged("no root element");
  const KeyReader r(root);
  if (!r.text("grid/version")) damaged("no grid/version");

  // Worked on a copy so that a refused file leaves the table as it was.
  GridModel t = table;
  if (r.flag("grid/saveoptions/create")) load_design(r, t);
  if (r.flag("grid/saveoptions/position")) load_position(r, t);
  if (r.flag("grid/saveoptions/content")) load_content(r, t);
  table = std::move(t);
}

void save_segment_table(const GridModel& table, const std::string& path) {
  write_file_atomically(path, segment_table_file_text(table));
}

void load_segment_table(GridModel& table, const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw FileError("Unable to open file \"" + path + "\": " + std::strerror(EISDIR));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw FileError("Unable to open file \"" + path + "\": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw FileError("Unable to read file \"" + path + "\"");
  load_segment_table_text(table, text.str());
}

}  // namespace orx
