#include "panel/model_window_facts.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "card/card_model.h"
#include "tests/support/card_fixture.h"

namespace orx {
namespace {

// The window's table and the card library's stay one to one: a model added
// to the library without its window row fails here, not in front of a user.
TEST(ModelWindowFacts, EveryCardModelHasExactlyOneWindowRow) {
  std::set<std::string_view> models;
  for (const CardModel& m : card_models()) {
    models.insert(m.name);
    EXPECT_NO_THROW(window_facts(m)) << m.name;
  }
  std::set<std::string_view> rows;
  for (const ModelWindowRow& row : model_window_rows()) {
    EXPECT_TRUE(rows.insert(row.model).second) << "two rows for " << row.model;
    EXPECT_TRUE(models.count(row.model)) << "a row for no card model: " << row.model;
  }
  EXPECT_EQ(rows, models);
}

TEST(ModelWindowFacts, AModelWithoutARowIsRefusedByName) {
  CardModel unknown = default_card_model();
  unknown.name = "Orx9999";
  try {
    window_facts(unknown);
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("Orx9999"), std::string::npos) << e.what();
  }
}

// What each model's window shows, as the card family's documentation gives it.
struct Texts {
  const char* name;
  const char* model_text;
  const char* board_list_name;
  std::int32_t power_down_min_serial;
};

class WindowTexts : public ::testing::TestWithParam<Texts> {};

TEST_P(WindowTexts, TheRowHoldsTheWindowsTexts) {
  const Texts& t = GetParam();
  const ModelWindowFacts& w = window_facts(test::model_named(t.name));
  EXPECT_EQ(w.model_text, t.model_text);
  EXPECT_EQ(w.board_list_name, t.board_list_name);
  EXPECT_EQ(w.power_down_min_serial, t.power_down_min_serial);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowTexts,
    ::testing::Values(
        Texts{"Orx2500", "Orx2500, 2-CH, 2.5 GS/sec, 12-bit Arbitrary Waveform Generator (64-bit)", "Orx2500", 179},
        Texts{"Orxel", "Orxel, 2.5 GS/sec, 11-Channel, Digital Pattern Generator (64-bit)", "Orx2500", 179},
        Texts{"Orx4100", "Orx4100, 1-CH, 4.0 GS/sec, 12-bit Arbitrary Waveform Generator (64-bit)", "Orx4100", 232},
        Texts{"Orx4200", "Orx4200, 2-CH, 4.0 GS/sec, 12-bit Arbitrary Waveform Generator (64-bit)", "Orx4100", 232}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelWindowFacts, TheOrx4200ShowsItsFixedClock) {
  const ModelWindowFacts& w = window_facts(test::model_named("Orx4200"));
  EXPECT_EQ(w.fixed_clock_text, "4.000e9");
  EXPECT_TRUE(w.clock_caption_blue);
  EXPECT_EQ(w.clock_caption, " 1) ==> MASTER CLOCK FIXED AT 4.0 GHZ;  Automatically SELECTS BRD #2 as CH2.");
}

}  // namespace
}  // namespace orx
