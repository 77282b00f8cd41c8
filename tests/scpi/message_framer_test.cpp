// The framer cuts messages at newlines outside blocks, whatever size the
// pieces arrive in, and refuses what is over its limits without holding it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scpi/message_framer.h"
#include "scpi/scpi_error.h"

namespace orx::scpi {
namespace {

// A refused message is expected as an empty text with its error code, an accepted one as its text
// with error 0. `partial_after` says whether an unfinished message remains once all input is fed.
struct FrameCase {
  const char* name;
  std::string input;
  std::vector<FramedMessage> expected;
  bool partial_after = false;
};

// Feeds `input` in steps of `piece` bytes, which must not be 0 or the loop would never advance;
// substr shortens the last step. The text limit is fixed at 32 bytes, and messages from all steps
// gather in one vector.
std::vector<FramedMessage> frame(const std::string& input, std::size_t piece, std::uint64_t block_max = 16,
                                 bool* partial = nullptr) {
  MessageFramer framer(32, [block_max] { return block_max; });
  std::vector<FramedMessage> out;
  for (std::size_t i = 0; i < input.size(); i += piece) framer.feed(std::string_view(input).substr(i, piece), out);
  if (partial) *partial = framer.partial();
  return out;
}

TEST(MessageFramer, CutsMessagesWhateverThePieces) {
  using namespace std::string_literals;
  // In "#13" the 1 says that one length digit follows and the 3 is the length, so "T #13a\nb\n"
  // has the data a, newline, b, and only the second newline ends it. Block limits add up over a
  // message: 9 + 9 = 18 is over 16. Block data does not count as text: "T #13" and 27 letters make
  // exactly 32.
  const std::vector<FrameCase> cases = {
      {"one line", "*IDN?\n", {{"*IDN?", 0}}},
      {"carriage return dropped", "*IDN?\r\n", {{"*IDN?", 0}}},
      {"two lines", "A\nB\n", {{"A", 0}, {"B", 0}}},
      {"empty line", "\n", {{"", 0}}},
      {"newline inside a block is data", "T #13a\nb\n", {{"T #13a\nb", 0}}},
      {"carriage return ending a block is data", "T #12a\r\n", {{"T #12a\r", 0}}},
      {"zero bytes in a block", "T #10;X\n", {{"T #10;X", 0}}},
      {"hash in a string is text", "S \"#9\"\nX\n", {{"S \"#9\"", 0}, {"X", 0}}},
      {"hash without digit", "S #H1F\n", {{"S #H1F", 0}}},
      {"block bigger than the limit", "T #217" + std::string(17, 'x') + "\nX\n", {{"", TOO_MUCH_DATA}, {"X", 0}}},
      {"blocks together bigger than the limit", "T #19xxxxxxxxx,#19yyyyyyyyy\n", {{"", TOO_MUCH_DATA}}},
      {"line over the text limit", std::string(40, 'a') + "\nX\n", {{"", INPUT_BUFFER_OVERRUN}, {"X", 0}}},
      // The terminator's CR is not text: a line of exactly the limit ends in CR LF.
      {"line of the limit with CR LF", std::string(32, 'a') + "\r\n", {{std::string(32, 'a'), 0}}},
      {"line of the limit and a CR that is text", std::string(32, 'a') + "\rb\n", {{"", INPUT_BUFFER_OVERRUN}}},
      {"line over the limit by one", std::string(33, 'a') + "\r\n", {{"", INPUT_BUFFER_OVERRUN}}},
      {"line at the text limit", std::string(32, 'a') + "\n", {{std::string(32, 'a'), 0}}},
      {"line one byte over the text limit", std::string(33, 'a') + "\nX\n", {{"", INPUT_BUFFER_OVERRUN}, {"X", 0}}},
      {"text at the limit beside a block", "T #13xyz" + std::string(27, 'a') + "\n", {{"T #13xyz" + std::string(27, 'a'), 0}}},
      {"text one over the limit beside a block", "T #13xyz" + std::string(28, 'a') + "\n", {{"", INPUT_BUFFER_OVERRUN}}},
      {"unfinished block is held", "T #15ab", {}, true},
      {"unfinished line is held", "*IDN", {}, true},
      {"newline in a block header ends the message", "T #2\nX\n", {{"T #2", 0}, {"X", 0}}},
      {"binary bytes", "T #14\0\n\xff\r\n"s, {{"T #14\0\n\xff\r"s, 0}}},
  };
  for (const FrameCase& c : cases) {
    // One byte at a time splits every header and CR LF pair, three bytes cut at shifting places,
    // and size + 1 delivers the whole input at once.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.input.size() + 1}) {
      bool partial = false;
      const auto got = frame(c.input, piece, 16, &partial);
      // Stops here on a wrong count, since the loop below indexes both vectors.
      ASSERT_EQ(got.size(), c.expected.size()) << c.name << " piece " << piece;
      for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].text, c.expected[k].text) << c.name << " piece " << piece;
        EXPECT_EQ(got[k].error, c.expected[k].error) << c.name << " piece " << piece;
      }
      EXPECT_EQ(partial, c.partial_after) << c.name;
    }
  }
}

TEST(MessageFramer, SkipsAnOversizedBlockWithoutHoldingIt) {
  MessageFramer framer(32, [] { return std::uint64_t{100}; });
  std::vector<FramedMessage> out;
  // Nine length digits follow the 9, giving 100000 bytes against a limit of 100.
  framer.feed("TRAC:DATA #9000100000", out);
  const std::string chunk(10000, 'z');
  // Ten chunks of 10000 bytes fill the announced length exactly, so the newline fed afterwards
  // ends the refused message and *IDN? is framed as a new one.
  for (int i = 0; i < 10; ++i) {
    framer.feed(chunk, out);
    EXPECT_EQ(framer.held_bytes(), 0u);
  }
  framer.feed("\n*IDN?\n", out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].error, TOO_MUCH_DATA);
  EXPECT_EQ(out[1].text, "*IDN?");
}

// A large block lands in the storage of the last one given back, and every
// message framed from it holds exactly its own bytes whatever came before.
TEST(MessageFramer, ReusesTheStorageOfARecycledBlock) {
  // Declared before the framer, which is given its address, so that it is destroyed after it.
  std::string spare;
  const std::uint64_t limit = 8 << 20;
  MessageFramer framer(64, [limit] { return limit; }, &spare);
  std::vector<FramedMessage> out;
  // Builds a message whose header matches its data: 3 << 20 bytes give "#73145728", seven digits
  // and then the length.
  auto message = [](char fill, std::size_t bytes) {
    const std::string length = std::to_string(bytes);
    return "TRAC1:DATA #" + std::to_string(length.size()) + length + std::string(bytes, fill) + "\n";
  };
  // Appends to the shared `out`, which is why it is cleared between the stages below.
  auto feed = [&](const std::string& input, std::size_t piece) {
    for (std::size_t i = 0; i < input.size(); i += piece) framer.feed(std::string_view(input).substr(i, piece), out);
  };

  const std::string first = message('a', 3 << 20);
  feed(first, 65536);
  ASSERT_EQ(out.size(), 1u);
  // The framer drops the terminating newline, so it is put back for the comparison.
  EXPECT_EQ(out[0].text + "\n", first);
  // Noted before the text is moved away, to recognise the same storage when the second block
  // arrives.
  const char* storage = out[0].text.data();
  framer.recycle(std::move(out[0].text));
  out.clear();
  ASSERT_GE(spare.capacity(), std::size_t{3} << 20);

  // Text and small blocks leave the spare alone.
  feed("*IDN?\nT #13xyz\n", 7);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "*IDN?");
  EXPECT_EQ(out[1].text, "T #13xyz");
  EXPECT_GE(spare.capacity(), std::size_t{3} << 20);
  out.clear();

  // A shorter block takes it, and holds none of the earlier bytes.
  const std::string second = message('b', (2 << 20) + 1);
  // 2097153 bytes fit in the 3 MiB kept from the first block, so the storage need not grow and
  // move.
  feed(second, 100000);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].text + "\n", second);
  EXPECT_EQ(out[0].text.data(), storage);
  // The storage now belongs to the message in `out`, so the spare no longer has a large capacity.
  EXPECT_LT(spare.capacity(), std::size_t{1} << 20);

  // Small storage is not kept.
  framer.recycle(std::string(1000, 'x'));
  EXPECT_LT(spare.capacity(), std::size_t{1} << 20);
}

}  // namespace
}  // namespace orx::scpi
