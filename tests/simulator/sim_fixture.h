#pragma once
// Simulator tests drive the simulated card through the real card library:
// a card library of the test's own on a SimulatedDriver, sleeps skipped.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card/card_library.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/usb_link.h"
#include "simulator/simulated_driver.h"
#include "tests/support/card_fixture.h"

namespace orx::test {

class SimFixture : public ::testing::Test {
 public:
  CardLibrary& lib() { return *library_; }

 protected:
  void SetUp() override { attach({"Orx2500_E_SN322_M8"}); }

  void attach(std::vector<std::string> descriptions) {
    library_.reset();
    sim = std::make_unique<sim::SimulatedDriver>(std::move(descriptions));
    library_ = library_on(*sim, [](std::uint32_t) {});
    library_->SetDescription("Orx2500");
  }

  // Open and reset card `n`, leaving it in synchronous FIFO mode.
  void open_and_reset(std::int32_t n = 1) {
    ASSERT_EQ(lib().USB_Open(n), 0u);
    ASSERT_EQ(lib().USB_ResetFPGA(n), 0u);
  }

  const sim::SimulatedCard& card(std::size_t index = 0) const { return sim->card(index); }

  // Raw bytes as one write to card `n`.
  std::uint32_t send(const std::vector<std::uint8_t>& bytes, std::int32_t n = 1) {
    return lib().USB_WriteBlock(n, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }

  // One synthesizer word through the three Ctrl_Reg lines, the way the card
  // library shifts it: LE high, CLK low, LE low, 32 bits MSB first, LE high.
  void write_pll(std::uint32_t word, std::int32_t n = 1) {
    Card& c = lib().card(n);
    set_ctrl_bits(c, ctrl::SYNTH_LE);
    clear_ctrl_bits(c, ctrl::SYNTH_CLK);
    clear_ctrl_bits(c, ctrl::SYNTH_LE);
    for (int bit = 31; bit >= 0; --bit) {
      if ((word >> bit) & 1)
        set_ctrl_bits(c, ctrl::SYNTH_DATA);
      else
        clear_ctrl_bits(c, ctrl::SYNTH_DATA);
      set_ctrl_bits(c, ctrl::SYNTH_CLK);
      clear_ctrl_bits(c, ctrl::SYNTH_CLK);
    }
    set_ctrl_bits(c, ctrl::SYNTH_LE);
  }

  // The start sequence: four strobes with the level high, three low, run.
  void run_start(std::int32_t n = 1) {
    Card& c = lib().card(n);
    set_ctrl_bits(c, ctrl::START_LEVEL);
    for (int i = 0; i < 4; ++i) {
      set_ctrl_bits(c, ctrl::START_STROBE);
      clear_ctrl_bits(c, ctrl::START_STROBE);
    }
    clear_ctrl_bits(c, ctrl::START_LEVEL);
    for (int i = 0; i < 3; ++i) {
      set_ctrl_bits(c, ctrl::START_STROBE);
      clear_ctrl_bits(c, ctrl::START_STROBE);
    }
    set_ctrl_bits(c, ctrl::RUN);
  }

  void soft_trigger(std::int32_t n = 1) {
    Card& c = lib().card(n);
    const std::uint32_t saved = ctrl_shadow(c);
    Orx2500_Write_Reg(c, Ctrl_Reg, saved | ctrl::INT_TRIG);
    clear_ctrl_bits(c, ctrl::SOFT_TRIG);
    set_ctrl_bits(c, ctrl::SOFT_TRIG);
    clear_ctrl_bits(c, ctrl::SOFT_TRIG);
    Orx2500_Write_Reg(c, Ctrl_Reg, saved);
  }

  // A segment-code block: the length register, then header 10 and the codes.
  std::uint32_t send_segment_codes(const std::vector<std::uint64_t>& codes, std::int32_t n = 1) {
    lib().Write_Reg(n, End_Addr_Reg, static_cast<std::uint32_t>(2 * codes.size()));
    std::vector<std::uint8_t> frame(4 + 8 * codes.size());
    write_frame_header(SEG_CODE_BLOCK, frame.data());
    for (std::size_t i = 0; i < codes.size(); ++i) {
      put_u32_le(static_cast<std::uint32_t>(codes[i]), &frame[4 + 8 * i]);
      put_u32_le(static_cast<std::uint32_t>(codes[i] >> 32), &frame[8 + 8 * i]);
    }
    return send(frame, n);
  }

  // A bank block as the card library sends it: length, bank select through
  // Ctrl_Reg bits 25-27, header 11, words, two trailing bytes, bits 26/27 set.
  std::uint32_t send_bank(const std::vector<std::uint16_t>& words, std::uint32_t bank,
                          std::int32_t n = 1) {
    Card& c = lib().card(n);
    Orx2500_Write_Reg(c, End_Addr_Reg, static_cast<std::uint32_t>(words.size()));
    if (bank & 1)
      set_ctrl_bits(c, ctrl::MEM_WRITE);
    else
      clear_ctrl_bits(c, ctrl::MEM_WRITE);
    Orx2500_Write_Reg(c, Ctrl_Reg, (ctrl_shadow(c) & ~ctrl::MEM_FIELD) | ((bank >> 1) << ctrl::MEM_FIELD_SHIFT));
    std::vector<std::uint8_t> frame(6 + 2 * words.size(), 0);
    write_frame_header(BANK_BLOCK, frame.data());
    for (std::size_t i = 0; i < words.size(); ++i) {
      frame[4 + 2 * i] = static_cast<std::uint8_t>(words[i]);
      frame[5 + 2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    const std::uint32_t st = send(frame, n);
    set_ctrl_bits(c, ctrl::MEM_FIELD);
    return st;
  }

  std::unique_ptr<sim::SimulatedDriver> sim;

 private:
  std::unique_ptr<CardLibrary> library_;
};

}  // namespace orx::test
