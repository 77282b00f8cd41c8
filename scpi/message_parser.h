#pragma once
// The IEEE 488.2 program-message parser: one message (as the framer delivers
// it) into its program units, each a header and its parameters. It checks form
// only; which headers exist and what their parameters mean is the command
// table's. Blocks are not copied: a parameter's block is a view into the
// message, which must outlive the units.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/scpi_error.h"

namespace orx::scpi {

// Longest mnemonic, as SCPI allows (12 characters).
inline constexpr std::size_t MNEMONIC_MAX = 12;

struct HeaderNode {
  std::string name;                     // as written, without its numeric suffix
  std::optional<std::uint32_t> suffix;  // "TRACe2" -> 2
};

struct Header {
  bool common = false;    // "*IDN?"
  bool absolute = false;  // begins with ':'
  bool query = false;     // ends with '?'
  std::vector<HeaderNode> nodes;
};

enum class ParamKind { Number, Characters, String, Block };

struct Param {
  ParamKind kind = ParamKind::Number;
  double number = 0;       // Number
  std::string unit;        // Number: the suffix after it ("MHZ"), upper case; may be empty
  std::string text;        // Characters: the word as written; String: its contents, quotes undone
  std::string_view block;  // Block: its bytes
};

struct ProgramUnit {
  Header header;
  std::vector<Param> params;
};

class MessageParser {
 public:
  explicit MessageParser(std::string_view message) : in_(message) {}

  // The next unit into `unit`; false at the end of the message or at the
  // first error, after which error() says what it was and nothing more is read.
  bool next(ProgramUnit& unit);
  const std::optional<Error>& error() const { return error_; }

 private:
  bool fail(int code, std::string detail);
  void skip_space();
  bool at_end() const { return pos_ >= in_.size(); }
  bool parse_header(Header& header);
  bool parse_node(HeaderNode& node);
  bool parse_param(Param& param);
  bool parse_number(Param& param);
  bool parse_string(Param& param);
  bool parse_block(Param& param);

  std::string_view in_;
  std::size_t pos_ = 0;
  bool first_ = true;
  std::optional<Error> error_;
};

}  // namespace orx::scpi
