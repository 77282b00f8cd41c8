#include "card/card_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "card/card_query.h"
#include "card/card_library.h"
#include "common/orx_error.h"
#include "tests/support/card_fixture.h"

namespace orx {
namespace {

TEST(CardModels, EveryRowIsSelectedByItsOwnExampleAndNamesAreUnique) {
  std::set<std::string_view> names;
  for (const CardModel& m : card_models()) {
    EXPECT_TRUE(names.insert(m.name).second) << m.name;
    EXPECT_EQ(&card_model_for_description(m.example_description), &m) << m.example_description;
    EXPECT_EQ(card_model_named(m.name), &m);
    // The example's mark lies in the head that counts.
    EXPECT_NE(std::string_view(m.example_description).substr(0, DESCRIPTION_MODEL_CHARS).find(m.description_mark),
              std::string_view::npos);
  }
  EXPECT_EQ(card_model_named("Orx9999"), nullptr);
  EXPECT_TRUE(card_models().back().description_mark.empty());
  EXPECT_EQ(&default_card_model(), &card_models().back());
  EXPECT_EQ(default_card_model().name, "Orx2500");
}

struct Selection {
  const char* description;
  const char* model;
};

class ModelSelection : public ::testing::TestWithParam<Selection> {};

TEST_P(ModelSelection, OneLookupFromDescriptionToModel) {
  EXPECT_EQ(card_model_for_description(GetParam().description).name, GetParam().model) << GetParam().description;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelSelection,
    ::testing::Values(Selection{"", "Orx2500"}, Selection{"USB Serial Converter", "Orx2500"},
                      Selection{"Orx2500_B2_SN00102", "Orx2500"},
                      Selection{"Orx2500_Z_Orx41X1_SN368_M16", "Orx4200"},
                      Selection{"Orx2500_Z_Orx41C_SN374_M16", "Orx4100"},
                      Selection{"Orx2500_Z_Orxel_SN0901_M8", "Orxel"},
                      // The pair board is named first, whatever else the head holds.
                      Selection{"Orx2500_Orxel_Orx41X_SN1", "Orx4200"},
                      Selection{"Orx2500_Orxel_Orx41_SN1", "Orx4100"},
                      Selection{"Orx2500_Z_ORXEL_SN0936_M8", "Orx2500"}));

// What each model stands for, as the card family's documentation gives it.
struct Facts {
  const char* name;
  int channels;
  std::uint32_t address_unit, samples_per_word, planes, max_points;
  ClockSource clock;
  bool pair_swap;
  CalShape calibration;
  double starting_clock_hz;
};

class ModelFacts : public ::testing::TestWithParam<Facts> {};

TEST_P(ModelFacts, TheRowHoldsTheModelsFacts) {
  const Facts& f = GetParam();
  const CardModel& m = test::model_named(f.name);
  EXPECT_EQ(m.channels, f.channels);
  EXPECT_EQ(m.memory.address_unit, f.address_unit);
  EXPECT_EQ(m.memory.samples_per_word, f.samples_per_word);
  EXPECT_EQ(m.memory.planes, f.planes);
  EXPECT_EQ(m.max_points, f.max_points);
  EXPECT_EQ(m.clock, f.clock);
  EXPECT_EQ(m.pair_swap, f.pair_swap);
  EXPECT_EQ(m.calibration, f.calibration);
  EXPECT_EQ(m.starting_clock_hz, f.starting_clock_hz);
  // One address unit is four plane words, whatever the layout.
  EXPECT_EQ(m.memory.address_unit, 4 * m.memory.samples_per_word);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelFacts,
    ::testing::Values(
        Facts{"Orx2500", 2, 16, 4, 3, 8388608, ClockSource::Synthesizer, false, CalShape::Rate2G5, 2.0e9},
        Facts{"Orxel", 11, 16, 4, 3, 8388608, ClockSource::HalfRateSynthesizer, true, CalShape::Rate2G5, 2.0e9},
        Facts{"Orx4100", 1, 32, 8, 6, 16777216, ClockSource::Synthesizer, false, CalShape::Rate4G, 3.0e9},
        Facts{"Orx4200", 2, 32, 8, 6, 16777216, ClockSource::Fixed, false, CalShape::Rate4G, 3.0e9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CardModels, TheOrx4200IsAPairOfBoardsAtAFixedClock) {
  const CardModel& m = test::model_named("Orx4200");
  EXPECT_EQ(m.boards, 2);
  EXPECT_EQ(m.fixed_clock_hz, 4.0e9);
  for (const CardModel& other : card_models()) {
    if (&other != &m) {
      EXPECT_EQ(other.boards, 1) << other.name;
    }
  }
}

// The code bits a client scales onto are the bits that reach the outputs: the
// D/A code's slices in card memory, or the pattern generator's lines that
// survive its bit remap.
TEST(CardModels, CodeBitsAreTheBitsThatReachTheOutputs) {
  for (const CardModel& m : card_models()) {
    SCOPED_TRACE(std::string(m.name));
    EXPECT_EQ(m.pattern_generator, m.pair_swap);
    if (m.pair_swap) {
      EXPECT_EQ(Pair_Swap(0xFFFF), (1u << m.code_bits) - 1);
    } else {
      std::set<std::uint32_t> slices;
      for (const PlaneBank& b : m.memory.channel_1) slices.insert(b.shift);
      EXPECT_EQ(m.code_bits, 4 * static_cast<int>(slices.size()));
    }
  }
}

class NeverOpened : public test::CardFixture {};

TEST_F(NeverOpened, ACardNumberNeverOpenedIsAnOrx2500WithZeroShadows) {
  for (std::int32_t card = 1; card <= MAX_CARDS; ++card) {
    const CardView v = lib().view(card);
    EXPECT_EQ(v.model, &default_card_model()) << card;
    EXPECT_EQ(v.shadows, ShadowRegisters{}) << card;
    EXPECT_EQ(v.pll_shadow, (std::array<std::uint32_t, 6>{})) << card;
    EXPECT_EQ(v.description, "");
    EXPECT_FALSE(v.open);
    EXPECT_EQ(v.clock_hz, 0.0);
  }
  EXPECT_THROW(lib().view(0), RangeError);
  EXPECT_THROW(lib().view(11), RangeError);
}

}  // namespace
}  // namespace orx
