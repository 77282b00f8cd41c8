/*
 * Drives a card library over a fake driver that records calls, and checks what opening, closing,
 * resetting and initializing leave in the return status, the per-card record and the frames sent.
 * A test attaches device descriptions, sets the description filter, opens a card and then clears
 * the recorded calls, so that later counts cover just the step under test. Initialization builds
 * on the reset, and its synthesizer words use the same 100-frame pattern that the single-word test
 * looks at bit by bit. The tables near the end cover the serial number text, which needs no open
 * card.
 */
#include "card/card_open.h"

#include <gtest/gtest.h>

#include "card/card_library.h"
#include "card/clock_synth.h"
#include "card/register_frame.h"
#include "card/registers.h"
#include "card/usb_link.h"
#include "common/orx_error.h"
#include "tests/card/card_frames.h"
#include "tests/support/card_fixture.h"

namespace orx {
namespace {

using test::Call;
using test::Frame;

class CardOpen : public test::CardFixture {
 protected:
  // Leaves card 1 open but not initialized, with the call log empty. A failed assertion in here
  // returns from this helper and not from the calling test, which would then run on with a closed
  // card.
  void open_card(const std::string& description) {
    attach({description});
    lib().SetDescription("Orx2500");
    ASSERT_EQ(lib().Open(1), 0u);
    fake.clear_calls();
  }
};

struct ModelCase {
  const char* description;
  const char* model;
};

class ModelFromDescription : public CardOpen, public ::testing::WithParamInterface<ModelCase> {};

// Opens the second device so that card 1 can serve as a control. The last check compares
// addresses, so it relies on default_card_model() returning the same object at every call.
TEST_P(ModelFromDescription, OpenSetsTheCardsModel) {
  const ModelCase& c = GetParam();
  attach({"Orx2500_A", c.description});
  // Start from another model so the open must write it.
  test::set_card_model(card(2), std::string_view(c.model) == "Orx4200" ? "Orxel" : "Orx4200");
  lib().SetDescription("Orx2500");
  ASSERT_EQ(lib().Open(2), 0u);
  EXPECT_EQ(lib().card(2).record.model->name, c.model) << c.description;
  EXPECT_EQ(lib().card(2).record.description, c.description);
  EXPECT_EQ(card_model_for_description(c.description).name, c.model);
  EXPECT_EQ(lib().card(1).record.model, &default_card_model());  // card 1 was not opened
}

// The expected models fit a search limited to the first 27 characters. In the two abcdefghijklmn
// cases the prefix takes 8 characters and the letters 14, so "Orx41" fills 23 to 27; a following
// "X" is number 28 and no longer turns the result into Orx4200. In the last case "Orxel" starts at
// 31 and is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelFromDescription,
    ::testing::Values(ModelCase{"Orx2500_Z_Orx41X2_SN369_M16", "Orx4200"},
                      ModelCase{"Orx2500_E_SN322_M8", "Orx2500"},
                      ModelCase{"Orx2500_Z_Orx41B_SN0243_M16", "Orx4100"},
                      ModelCase{"Orx2500_Z_Orx41_A_SN231_M16", "Orx4100"},
                      ModelCase{"Orx2500_Z_Orxel_SN0936_M8", "Orxel"},
                      ModelCase{"Orx2500_Z_orx41X_orxel", "Orx2500"},  // case-sensitive
                      // "Orx41" ending exactly at character 27 counts, one further does not.
                      ModelCase{"Orx2500_abcdefghijklmnOrx41", "Orx4100"},
                      ModelCase{"Orx2500_abcdefghijklmnOrx41X_Orxel", "Orx4100"},
                      ModelCase{"Orx2500_abcdefghijklmnopqrstuvOrxel", "Orx2500"}));

TEST_F(CardOpen, EachCardKeepsTheModelOfItsOwnOpen) {
  attach({"Orx2500_Z_Orx41X2_SN369_M16", "Orx2500_Z_Orxel_SN0936_M8"});
  lib().SetDescription("Orx2500");
  ASSERT_EQ(lib().Open(1), 0u);
  EXPECT_EQ(lib().card(1).record.model->name, "Orx4200");
  ASSERT_EQ(lib().Open(2), 0u);
  EXPECT_EQ(lib().card(2).record.model->name, "Orxel");
  EXPECT_EQ(lib().card(1).record.model->name, "Orx4200");  // not the card opened last
}

TEST_F(CardOpen, FailedOpenReturnsItsStatusAndKeepsTheModel) {
  attach({"Orx2500_Z_Orxel_SN0936_M8"});
  // Orx4100 is neither the default nor what the description would give, so a model that was kept
  // can be told from one that was rewritten.
  test::set_card_model(card(1), "Orx4100");
  lib().SetDescription("Orx2500");
  fake.fail_every(Call::Open, FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(lib().Open(1), FT_DEVICE_NOT_OPENED);
  // Answers the card number status although the fake fails every driver open, which shows that the
  // number is compared with the attached devices before an open is tried.
  EXPECT_EQ(lib().Open(2), ST_CARD_NUMBER);
  EXPECT_EQ(lib().card(1).record.model->name, "Orx4100");
  EXPECT_EQ(lib().card(2).record.model, &default_card_model());
}

// The status of Open covers the link alone. The description is read afterwards, and when that
// fails the handle stays valid, the description is empty and the model keeps its earlier value, so
// callers can't take a zero status as proof that the model is current.
TEST_F(CardOpen, UnreadableDetailAfterOpenStillAnswersZeroAndKeepsTheModel) {
  attach({"Orx2500_Z_Orxel_SN0936_M8"});
  test::set_card_model(card(1), "Orx4100");
  lib().SetDescription("Orx2500");
  // USB_Open takes three driver calls (list, detail, open); the fourth starts the detail read.
  fake.fail_call_number(fake.driver_call_count() + 4, FT_IO_ERROR);
  EXPECT_EQ(lib().Open(1), 0u);
  EXPECT_NE(lib().card(1).slot.Handle, 0u);
  EXPECT_EQ(lib().card(1).record.model->name, "Orx4100");
  EXPECT_EQ(lib().card(1).record.description, "");
}

// Closing gives up the handle and nothing else in the record. The shadow value is planted by hand
// because opening alone writes no synthesizer word that could be checked.
TEST_F(CardOpen, CloseFreesTheSlotAndKeepsModelAndShadows) {
  open_card("Orx2500_Z_Orx41B_SN0243_M16");
  lib().card(1).record.PLL_Shadow[2] = 0x42;
  EXPECT_EQ(lib().Close(1), 0u);
  EXPECT_EQ(lib().card(1).slot.Handle, 0u);
  EXPECT_EQ(lib().card(1).record.model->name, "Orx4100");
  EXPECT_EQ(lib().card(1).record.PLL_Shadow[2], 0x42u);
  EXPECT_EQ(lib().Close(2), ST_CARD_NUMBER);
}

// The log holds sleeps as well as driver calls. The first six entries belong to the link reset,
// which ends with a 50 ms wait and a mode call; the seventh is the extra 100 ms wait of Reset_FPGA
// itself.
TEST_F(CardOpen, ResetWaitsAFurther100msAfterTheLinkReset) {
  open_card("Orx2500_E_SN322_M8");
  EXPECT_EQ(lib().Reset_FPGA(1), 0u);
  const auto& c = fake.calls();
  ASSERT_EQ(c.size(), 7u);
  EXPECT_EQ(c[4].call, Call::Sleep);
  EXPECT_EQ(c[4].ms, 50u);
  EXPECT_EQ(c[5].call, Call::SetBitMode);
  EXPECT_EQ(c[6].call, Call::Sleep);
  EXPECT_EQ(c[6].ms, 100u);
}

// The link reset gives up before its first driver call, yet the 100 ms wait does not depend on its
// result, so it is the single entry in the log.
TEST_F(CardOpen, ResetOfACardNotOpenStillWaitsThenAnswers200) {
  attach({"Orx2500_E_SN322_M8"});
  EXPECT_EQ(lib().Reset_FPGA(1), ST_NOT_OPEN);
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].call, Call::Sleep);
  EXPECT_EQ(fake.calls()[0].ms, 100u);
}

// The two words that depend on the reference choice; their low three bits, 2 and 1, are the
// synthesizer registers they address.
struct InitCase {
  bool external;
  std::uint32_t r2;
  std::uint32_t r1;
};

class Initialization : public CardOpen, public ::testing::WithParamInterface<InitCase> {};

// 608 frames are 8 register writes plus 6 words of 100 frames each. The words go out from register
// 5 down to register 0.
TEST_P(Initialization, SendsTheStartRegistersThenSixSynthesizerWordsIn608Frames) {
  open_card("Orx2500_E_SN322_M8");
  lib().card(1).record.Ext10MHz_Selected = GetParam().external;
  lib().card(1).record.ShadowRegs[3] = 0xFFFFFFFF;  // whatever was there before
  // Changes the filter after the open, to show that Initialize puts "Orx2500" back by itself.
  lib().SetDescription("Something else");
  ASSERT_EQ(lib().Initialize(1), 0u);
  EXPECT_EQ(lib().bus().DescriptionFilter, "Orx2500");

  const std::vector<Frame> frames = test::frames_of(fake);
  ASSERT_EQ(frames.size(), 608u);
  const std::vector<Frame> registers(frames.begin(), frames.begin() + 8);
  EXPECT_EQ(registers, (std::vector<Frame>{{0, 0}, {1, 0}, {2, 0}, {3, 0x0C000100}, {4, 0}, {5, 0}, {6, 0}, {7, 3}}));
  for (std::size_t i = 8; i < frames.size(); ++i) ASSERT_EQ(frames[i].reg, 3) << i;

  const std::vector<Frame> synth(frames.begin() + 8, frames.end());
  const auto writes = test::synth_writes(synth, 0x0C000100);
  EXPECT_EQ(test::words_of(writes), (std::vector<std::uint32_t>{0x00400005, 0x619161DC, 0xE9000013,
                                                                GetParam().r2, GetParam().r1, 0x00C80000}));
  // Word w occupies frames 100w to 100w + 99, so word 2 runs from 200 to 299. Any gap or stray
  // frame between words would shift these positions.
  for (std::size_t w = 0; w < writes.size(); ++w) {
    EXPECT_EQ(writes[w].bits, 32);
    EXPECT_EQ(writes[w].first, 100 * w);
    EXPECT_EQ(writes[w].latch, 100 * w + 99);
  }
  // The reset comes first: both waits before the first frame.
  std::vector<std::uint32_t> sleeps;
  for (const auto& c : fake.calls()) {
    if (c.call == Call::Write) break;
    if (c.call == Call::Sleep) sleeps.push_back(c.ms);
  }
  EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{50, 100}));

  // Indexed by register number, hence the reverse of the sending order. Register 4 holds divider
  // exponent 1 in bits 20 to 22 and register 0 holds 400 from bit 15 up, which gives 400 x 10 MHz
  // / 2 = 2 GHz as the start output.
  const std::array<std::uint32_t, 6> shadow{0x00C80000, GetParam().r1, GetParam().r2, 0xE9000013, 0x619161DC, 0x00400005};
  EXPECT_EQ(lib().card(1).record.PLL_Shadow, shadow);
  EXPECT_EQ(lib().card(1).record.ShadowRegs[3], 0x0C000100u);  // load enable high, clock and data low
  EXPECT_EQ(lib().card(1).record.ShadowRegs[7], 3u);
  EXPECT_EQ(lib().card(1).record.ShadowRegs.error_reg, 0u);
}

INSTANTIATE_TEST_SUITE_P(References, Initialization,
                         ::testing::Values(InitCase{false, 0x00015E42, 0x80000141},
                                           InitCase{true, 0x00004E42, 0x80000001}));

// Shows the order inside Initialize: the synthesizer shadows are zeroed first, then the reset
// runs, and its failure ends the call before a register shadow or frame is touched.
TEST_F(CardOpen, InitializingACardNotOpenAnswers200AndOnlyClearsTheSynthesizerShadows) {
  attach({"Orx2500_E_SN322_M8"});
  lib().card(1).record.PLL_Shadow = {1, 2, 3, 4, 5, 6};
  lib().card(1).record.ShadowRegs[3] = 0x1234;
  lib().card(1).record.ShadowRegs[7] = 9;
  EXPECT_EQ(lib().Initialize(1), ST_NOT_OPEN);
  EXPECT_EQ(lib().card(1).record.PLL_Shadow, (std::array<std::uint32_t, 6>{}));
  EXPECT_EQ(lib().card(1).record.ShadowRegs[3], 0x1234u);
  EXPECT_EQ(lib().card(1).record.ShadowRegs[7], 9u);
  EXPECT_TRUE(fake.writes().empty());
}

// A failed reset stops initialization, while failed register writes are not reported: with every
// write failing, all 608 are still attempted and the answer is 0.
TEST_F(CardOpen, InitializationReportsOnlyTheReset) {
  open_card("Orx2500_E_SN322_M8");
  // The reset's last mode call is the fifth driver call of the reset.
  fake.fail_call_number(fake.driver_call_count() + 5, FT_IO_ERROR);
  EXPECT_EQ(lib().Initialize(1), FT_IO_ERROR);
  EXPECT_TRUE(fake.writes().empty());

  fake.clear_calls();
  fake.fail_every(Call::Write, FT_IO_ERROR);
  EXPECT_EQ(lib().Initialize(1), 0u);
  EXPECT_EQ(fake.writes().size(), 608u);
}

// Numbers 0 and 11 raise, unlike a card that is merely not open, which gets a status. The check
// has to come before the shadows are zeroed, and the surviving 6 proves that it does.
TEST_F(CardOpen, InitializationWithAnImpossibleCardNumberRaisesBeforeTouchingState) {
  lib().card(1).record.PLL_Shadow = {1, 2, 3, 4, 5, 6};
  EXPECT_THROW(lib().Initialize(0), RangeError);
  EXPECT_THROW(lib().Initialize(11), RangeError);
  EXPECT_EQ(lib().card(1).record.PLL_Shadow[5], 6u);
  EXPECT_TRUE(fake.calls().empty());
}

// The low three bits choose the shadow: 0xB ends in binary 011, so the word lands in entry 3.
// Three lead-in frames and one closing frame leave 96, or three for each of the 32 bits.
TEST_F(CardOpen, WritePllShiftsOneWordIn100FramesAndKeepsItsShadow) {
  open_card("Orx2500_E_SN322_M8");
  // Gives the control register a known value, since every serial frame carries the register's
  // other bits along unchanged.
  ASSERT_EQ(lib().Write_Reg(1, Ctrl_Reg, 0x0C000100), 0u);
  fake.clear_calls();
  EXPECT_EQ(lib().Write_PLL(1, 0xA5C3F00B), 0u);
  const auto frames = test::frames_of(fake);
  ASSERT_EQ(frames.size(), 100u);
  const auto writes = test::synth_writes(frames, 0x0C000100);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].word, 0xA5C3F00Bu);
  EXPECT_EQ(writes[0].bits, 32);
  EXPECT_EQ(lib().card(1).record.PLL_Shadow[3], 0xA5C3F00Bu);
  // Load enable high, clock low, load enable low ... load enable high.
  EXPECT_EQ(frames[0].value, 0x0C000100u);
  EXPECT_EQ(frames[1].value & 0x110u, 0x100u);
  EXPECT_EQ(frames[2].value & 0x100u, 0u);
  EXPECT_EQ(frames[99].value & 0x100u, 0x100u);
  // Nothing but the three serial lines moves.
  for (const Frame& f : frames) EXPECT_EQ(f.value & ~0x130u, 0x0C000000u);
}

// The words end in 6 and 7, but there are only six shadows, 0 to 5. They are refused before the
// first frame and before a shadow is stored.
TEST_F(CardOpen, WritePllRefusesWordsForRegistersSixAndSeven) {
  open_card("Orx2500_E_SN322_M8");
  for (std::uint32_t word : {0x00000006u, 0xFFFFFFFFu}) {
    EXPECT_THROW(lib().Write_PLL(1, word), RangeError);
  }
  EXPECT_TRUE(fake.writes().empty());
  EXPECT_EQ(lib().card(1).record.PLL_Shadow, (std::array<std::uint32_t, 6>{}));
}

struct SerialCase {
  const char* description;
  std::int32_t serial;
};

class SerialFromDescription : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialFromDescription, Converts) {
  EXPECT_EQ(SerialNumber_From_Description(GetParam().description), GetParam().serial)
      << GetParam().description;
}

// The text up to and including "SN" is dropped, then the tail from "_M". "xSN+17" leaves "+17",
// and a description without a tail, such as the one with SN00102, is fine too. An entirely empty
// description gives 0 instead of an error.
INSTANTIATE_TEST_SUITE_P(Cases, SerialFromDescription,
                         ::testing::Values(SerialCase{"Orx2500_Z_Orx41B_SN0243_M16", 243},
                                           SerialCase{"Orx2500_E_SN00216_M8", 216},
                                           SerialCase{"Orx2500_B2_SN00102", 102},
                                           SerialCase{"Orx2500_E_SN000_M8", 0},
                                           SerialCase{"Orx2500_E_SN0000_M8", 0},  // "00" left, still a number
                                           SerialCase{"Orx2500_E_SN322_M8", 322},
                                           SerialCase{"Orx2500_E_SN0070_M8", 70},
                                           SerialCase{"Orx2500_E_SN322_M8_X", 322},  // five characters go
                                           SerialCase{"Orx2500_E_SN-5_M8", -5},
                                           SerialCase{"xSN+17", 17},
                                           SerialCase{"", 0}));

// Pairs a description with the text that remains after trimming, which is what the error message
// must quote. Here an empty remainder is an error, unlike an empty description.
class SerialInvalid : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(SerialInvalid, RaisesTheInvalidIntegerError) {
  try {
    SerialNumber_From_Description(GetParam().first);
    // Reached only when nothing was thrown. An exception of another type isn't caught here and
    // fails the test through the framework.
    FAIL() << GetParam().first;
  } catch (const ConvertError& e) {
    EXPECT_EQ(std::string(e.what()), invalid_integer_message(GetParam().second));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialInvalid,
    ::testing::Values(std::pair{"Orx2500", "rx2500"},  // no "SN": only the first character goes
                      std::pair{"Orx2500_E_SN32A_M8", "32A"}, std::pair{"Orx2500_E_SN_M8", ""},
                      std::pair{"SN 12", " 12"},
                      std::pair{"SN+-5", "+-5"}, std::pair{"SN99999999999", "99999999999"}));

// Works on the attached device without opening it. A number with no device behind it gets a
// reserved value and no exception, so callers have to compare against it before using the result
// as a serial.
TEST_F(CardOpen, GetSerialNumberReadsTheAttachedCardsDescription) {
  attach({"Orx2500_Z_Orx41B_SN0243_M16"});
  lib().SetDescription("Orx2500");
  EXPECT_EQ(lib().GetSerialNumber(1), 243u);
  EXPECT_EQ(lib().GetSerialNumber(2), SERIAL_NOT_AVAILABLE);
  attach({});
  lib().SetDescription("Orx2500");
  EXPECT_EQ(lib().GetSerialNumber(1), 999999u);
}

// The conversion itself accepts a minus sign and yields -7; the range error comes from
// GetSerialNumber, whose result is unsigned. Text that is no number passes its conversion error
// through.
TEST_F(CardOpen, GetSerialNumberRaisesForANegativeOrInvalidNumber) {
  attach({"Orx2500_E_SN-7_M8", "Orx2500_E_SNx_M8"});
  lib().SetDescription("Orx2500");
  EXPECT_THROW(lib().GetSerialNumber(1), RangeError);
  EXPECT_THROW(lib().GetSerialNumber(2), ConvertError);
}

}  // namespace
}  // namespace orx
