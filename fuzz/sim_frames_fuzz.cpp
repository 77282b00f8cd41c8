// The simulated card's frame decoder, fed through the driver after the card
// is opened and reset as the card library does it. Random bytes, bit-mode
// changes and well-formed frames are interleaved; a well-formed frame must
// land whatever garbage came before it, and the card's memories never grow
// beyond their capacity.
//
// Input: byte 0 picks the board; then operations, each a kind byte and its
// arguments, until the input runs out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "card/register_frame.h"
#include "card/registers.h"
#include "fuzz/fuzz_check.h"
#include "simulator/sim_dump.h"
#include "simulator/simulated_driver.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  bool empty() const { return pos_ >= n_; }
  std::uint8_t byte() { return pos_ < n_ ? d_[pos_++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{byte()} << (8 * i);
    return v;
  }
  std::vector<std::uint8_t> bytes(std::size_t want) {
    const std::size_t k = std::min(want, n_ - std::min(pos_, n_));
    std::vector<std::uint8_t> out(d_ + pos_, d_ + pos_ + k);
    pos_ += k;
    return out;
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

constexpr const char* BOARDS[] = {"Orx2500_E_SN322_M8", "Orx2500_Z_Orx41X1_SN368_M16", "Orx2500_Orxel_SN12_M8",
                                  "USB Serial Converter"};

bool looks_like_header(std::uint32_t v) { return (v & 0x00FFFFFF) == 0 && (v >> 24) >= 1 && (v >> 24) <= 11; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const char* board = BOARDS[in.byte() % (sizeof BOARDS / sizeof BOARDS[0])];
  orx::sim::SimulatedDriver drv({board});
  orx::FtHandle h = 0;
  FUZZ_CHECK(drv.open(0, h) == orx::FT_OK);
  // The card library's reset: a CBUS2 pulse with CBUS3 high, then FIFO mode.
  for (const orx::BitModeStep& step : orx::CARD_CHIP.reset_pulse()) drv.set_bit_mode(h, step.mask, step.mode);
  drv.set_bit_mode(h, orx::CARD_CHIP.fifo_mask, orx::FT_BITMODE_SYNC_FIFO);
  const orx::sim::SimulatedCard& card = drv.card(0);

  auto send = [&](const std::vector<std::uint8_t>& bytes) {
    std::uint32_t written = 0;
    FUZZ_CHECK(drv.write(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written) == orx::FT_OK);
    FUZZ_CHECK(written == bytes.size());
  };
  // Whether the FPGA is listening: a powered card in synchronous FIFO mode.
  auto listening = [&] { return card.kind().is_card && card.powered() && card.bit_mode() == orx::FT_BITMODE_SYNC_FIFO; };

  int ops = 0;
  while (!in.empty() && ops++ < 64) {
    switch (in.byte() % 5) {
      case 0: {  // raw bytes in one write
        const std::size_t n = in.byte() | (std::size_t{in.byte()} << 8);
        send(in.bytes(n));
        break;
      }
      case 1: {  // a bit-mode change
        const std::uint8_t mask = in.byte();
        const std::uint8_t pick = in.byte();
        const std::uint8_t mode = pick % 3 == 0 ? orx::FT_BITMODE_CBUS_BITBANG
                                : pick % 3 == 1 ? orx::FT_BITMODE_SYNC_FIFO
                                                : pick;
        drv.set_bit_mode(h, mask, mode);
        break;
      }
      case 2: {  // one well-formed register frame
        const std::uint8_t reg = in.byte() % 10;
        const std::uint32_t value = in.u32();
        std::array<std::uint8_t, 8> frame{};
        const std::size_t n = orx::encode_register_frame(reg, value, frame);
        const bool was_listening = listening();
        const std::uint32_t before = card.regs()[reg];
        send(std::vector<std::uint8_t>(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n)));
        if (!was_listening) {
          FUZZ_CHECK(card.regs()[reg] == before);
        } else if (reg != 0 || !looks_like_header(value)) {
          FUZZ_CHECK(card.regs()[reg] == value);
        }
        break;
      }
      case 3: {  // a segment-code block of whole codes
        const std::uint32_t codes = 1 + in.byte() % 8;
        std::vector<std::uint8_t> frame(8);
        orx::write_frame_header(2, frame.data());
        orx::put_u32_le(codes * 2, frame.data() + 4);
        frame.resize(12);
        orx::write_frame_header(orx::SEG_CODE_BLOCK, frame.data() + 8);
        const std::vector<std::uint8_t> body = in.bytes(codes * 8);
        if (body.size() < codes * 8) break;
        frame.insert(frame.end(), body.begin(), body.end());
        const bool was_listening = listening();
        send(frame);
        if (was_listening) {
          FUZZ_CHECK(card.raw_segment_codes().size() == codes);
          FUZZ_CHECK(std::memcmp(card.raw_segment_codes().data(), body.data(), body.size()) == 0);
        }
        break;
      }
      case 4: {  // a bank block into the bank that Ctrl_Reg selects
        const std::uint32_t words = 1 + in.byte() % 32;
        const std::vector<std::uint8_t> body = in.bytes(words * 2 + 2);
        if (body.size() < words * 2 + 2) break;
        std::vector<std::uint8_t> frame(12);
        orx::write_frame_header(2, frame.data());
        orx::put_u32_le(words, frame.data() + 4);
        orx::write_frame_header(orx::BANK_BLOCK, frame.data() + 8);
        frame.insert(frame.end(), body.begin(), body.end());
        const std::uint32_t bank = (card.regs()[3] >> 25) & 0x7;
        const bool was_listening = listening();
        send(frame);
        if (was_listening && bank < orx::sim::BANK_COUNT) {
          const auto& b = card.banks()[bank];
          FUZZ_CHECK(b.size() == words);
          for (std::uint32_t i = 0; i < words; ++i)
            FUZZ_CHECK(b[i] == (body[2 * i] | (body[2 * i + 1] << 8)));
        }
        break;
      }
    }
    FUZZ_CHECK(card.raw_segment_codes().size() <= 2048);
    for (const auto& bank : card.banks()) FUZZ_CHECK(bank.size() <= (1u << 23));
  }

  // What the dump shows must be computable from any state the bytes left.
  const auto images = card.channel_images();
  FUZZ_CHECK(images.size() == (card.kind().four_gs ? 1u : 2u));
  (void)orx::sim::card_dump_json(card, 0, drv.is_open(0));
  (void)card.output_hz();
  return 0;
}
