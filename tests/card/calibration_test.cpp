#include "card/calibration.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "card/card_library.h"
#include "common/orx_error.h"
#include "tests/support/card_fixture.h"

namespace orx {
namespace {

constexpr std::uint64_t MHz = 1000000;

std::vector<std::uint8_t> offsets_of(const std::vector<Cal_Entry>& entries) {
  std::vector<std::uint8_t> out;
  for (const Cal_Entry& e : entries) out.push_back(e.Offsets);
  return out;
}

const CalTable& table_of(CalShape shape, std::string_view key) {
  const CalTable* t = builtin_calibration().find(shape, key);
  EXPECT_NE(t, nullptr) << key;
  static const CalTable none;
  return t ? *t : none;
}

TEST(BuiltinCalibration, KeysAndTablesPerShape) {
  const CalibrationSet& set = builtin_calibration();
  EXPECT_EQ(set.key_count(CalShape::Rate4G), 101u);
  EXPECT_EQ(set.key_count(CalShape::Rate2G5), 108u);
  std::size_t tables4 = 0, tables25 = 0, awaiting = 0;
  std::set<std::string> keys;
  for (const CalTable& t : set.tables()) {
    (t.shape == CalShape::Rate4G ? tables4 : tables25)++;
    awaiting += t.awaiting_factory_values;
    keys.insert(t.keys.begin(), t.keys.end());
  }
  EXPECT_EQ(tables4, 56u);
  EXPECT_EQ(tables25, 38u);
  EXPECT_EQ(keys.size(), 209u);
  EXPECT_EQ(awaiting, 94u - 3u);  // all but the three known tables
}

TEST(BuiltinCalibration, EveryTableHasItsShapesBandsAndTwoBitValues) {
  for (const CalTable& t : builtin_calibration().tables()) {
    const auto bands = cal_shape_bands(t.shape);
    ASSERT_EQ(t.entries.size(), bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(t.entries[i].Freq, bands[i].Freq);
      EXPECT_LE(t.entries[i].Offsets >> 4, 3);
      EXPECT_LE(t.entries[i].Offsets & 0xF, 3);
    }
  }
  EXPECT_EQ(cal_shape_bands(CalShape::Rate4G).front().Freq, 4300 * MHz);
  EXPECT_EQ(cal_shape_bands(CalShape::Rate4G)[42].Freq, 100 * MHz);
  EXPECT_EQ(cal_shape_bands(CalShape::Rate4G).back().Freq, 25 * MHz);
  EXPECT_EQ(cal_shape_bands(CalShape::Rate2G5).front().Freq, 2800 * MHz);
  EXPECT_EQ(cal_shape_bands(CalShape::Rate2G5).back().Freq, 1700 * MHz);
}

TEST(BuiltinCalibration, TheThreeKnownTables) {
  const CalTable& d4 = table_of(CalShape::Rate4G, "Orx2500_Z_Orx41_A_SN231_M16");
  EXPECT_EQ(offsets_of(d4.entries),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x33, 0x33, 0x22, 0x11, 0x11, 0x00, 0x00, 0x33, 0x33,
                                       0x22, 0x22, 0x22, 0x11, 0x11, 0x00, 0x33, 0x33, 0x22, 0x22, 0x11,
                                       0x11, 0x00, 0x00, 0x33, 0x33, 0x22, 0x22, 0x11, 0x11, 0x00, 0x00,
                                       0x33, 0x33, 0x22, 0x22, 0x11, 0x11, 0x00, 0x00, 0x33, 0x33, 0x22}));
  EXPECT_FALSE(d4.awaiting_factory_values);
  EXPECT_EQ(d4.keys.size(), 9u);

  const CalTable& d25 = table_of(CalShape::Rate2G5, "Orx2500_E_SN253_M8");
  EXPECT_EQ(offsets_of(d25.entries),
            (std::vector<std::uint8_t>{0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33}));
  EXPECT_FALSE(d25.awaiting_factory_values);
  EXPECT_EQ(d25.keys.size(), 24u);
  EXPECT_EQ(&table_of(CalShape::Rate2G5, "Orx2500_E_SN00224_M2"), &d25);

  const CalTable& d156 = table_of(CalShape::Rate2G5, "Orx2500_D_SN00156_M8");
  EXPECT_EQ(offsets_of(d156.entries),
            (std::vector<std::uint8_t>{0x32, 0x21, 0x10, 0x03, 0x32, 0x21, 0x10, 0x03, 0x32, 0x21, 0x10, 0x03}));
  EXPECT_FALSE(d156.awaiting_factory_values);
  EXPECT_EQ(d156.keys, std::vector<std::string>{"Orx2500_D_SN00156_M8"});
}

TEST(BuiltinCalibration, GroupsFollowTheFactoryList) {
  const CalTable& a = table_of(CalShape::Rate4G, "Orx2500_Z_Orx41B_SN0269_M4");
  EXPECT_EQ(a.keys, (std::vector<std::string>{"Orx2500_Z_Orx41B_SN0269_M4", "Orx2500_Z_Orx41B_SN0268_M8"}));
  EXPECT_TRUE(a.awaiting_factory_values);
  EXPECT_EQ(offsets_of(a.entries), offsets_of(table_of(CalShape::Rate4G, CAL_DEFAULT_KEY_4G).entries));
  const CalTable& e = table_of(CalShape::Rate2G5, "Orx2500_E_SN322_M8");
  EXPECT_EQ(e.keys.size(), 20u);
  EXPECT_EQ(e.keys.back(), "Orx2500_E_SN258_M8");
  EXPECT_EQ(table_of(CalShape::Rate2G5, "Orx2500_B2_SN00102").keys.size(), 1u);
  EXPECT_EQ(table_of(CalShape::Rate2G5, "Orx2500_Z_Orxel_SN0935_M8").keys.front(), "Orx2500_Z_Orxel_SN0936_M8");
}

struct LookupCase {
  const char* description;
  bool orx41;
  long double freq;
  std::uint8_t offsets;
  bool missing;
};

class CalLookups : public test::CardFixture, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(CalLookups, BuiltInTablesAnswer) {
  const LookupCase& c = GetParam();
  test::set_card_model(card(1), c.orx41 ? "Orx4100" : "Orx2500");
  EXPECT_EQ(lib().Lookup_Cal_Offsets(1, c.description, c.freq), c.offsets) << c.description << " " << double(c.freq);
  EXPECT_EQ(lib().card(1).record.Calibration.Calibration_Missing, c.missing);
  const CalLookup pure = lookup_cal(builtin_calibration(), nullptr, c.orx41 ? CalShape::Rate4G : CalShape::Rate2G5,
                                    c.description, c.freq);
  EXPECT_EQ(pure.offsets, c.offsets);
  EXPECT_EQ(pure.missing, c.missing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalLookups,
    ::testing::Values(
        LookupCase{"Orx2500_E_SN253_M8", false, 2.5e9, 0x33, false},
        LookupCase{"Orx2500_E_SN253_M8", false, 2.55e9, 0x33, false},
        LookupCase{"Orx2500_E_SN253_M8", false, 2.6e9, 0x00, false},
        LookupCase{"Orx2500_E_SN253_M8", false, 3.0e9, 0x22, false},
        LookupCase{"Orx2500_E_SN253_M8", false, 1.55e9, 0x11, false},  // generated 1500 MHz band
        LookupCase{"Orx2500_E_SN253_M8", false, 100e6, 0x33, false},   // lowest generated band
        LookupCase{"Orx2500_E_SN253_M8", false, 60e6, 0x00, false},
        LookupCase{"Orx2500_D_SN00156_M8", false, 2.7e9, 0x21, false},
        LookupCase{"Orx2500_D_SN00156_M8", false, 1.2e9, 0x32, false},
        LookupCase{"Orx2500_Z_Orx41_A_SN231_M16", true, 30e6, 0x22, false},
        LookupCase{"Orx2500_Z_Orx41_A_SN231_M16", true, 4.0e9, 0x33, false},
        LookupCase{"Orx2500_Z_Orx41_A_SN231_M16", true, 24.9e6, 0x00, false},
        LookupCase{"Orx2500_Z_Orx41_A_SN231_M16", true, 5e9, 0x00, false},
        LookupCase{"Orx2500_e_SN253_M8", false, 2.5e9, 0x33, true},  // one letter in the other case
        LookupCase{"Orx2500_D_SN00156_M8 ", false, 2.7e9, 0x11, true},
        LookupCase{"Orx2500_Z_Orx41_A_SN231_M16", false, 2.7e9, 0x11, true},  // the other shape's key
        LookupCase{"Orx2500_D_SN00156_M8", true, 2.7e9, 0x00, true},
        LookupCase{"Orx2500_E_SN253_M8", false, std::numeric_limits<long double>::quiet_NaN(), 0x00, false}));

class CalState : public test::CardFixture {};

TEST_F(CalState, LookupKeepsTheChosenTableAndTheMissingFlagStays) {
  test::set_card_model(card(1), "Orx4100");
  const CardCalibration& cal = lib().card(1).record.Calibration;
  lib().Lookup_Cal_Offsets(1, "Orx2500_Z_Orx41_A_SN231_M16", 1e9);
  EXPECT_EQ(cal.Current_Cal_4G[2], (Cal_Entry{4100 * MHz, 0x33}));
  EXPECT_EQ(cal.Current_Cal_2G5[0].Freq, 0u);
  test::set_card_model(card(1), "Orx2500");
  lib().Lookup_Cal_Offsets(1, "Unknown card", 1e9);
  EXPECT_TRUE(cal.Calibration_Missing);
  EXPECT_EQ(cal.Current_Cal_2G5[0], (Cal_Entry{2800 * MHz, 0x22}));
  lib().Lookup_Cal_Offsets(1, "Orx2500_D_SN00156_M8", 1e9);
  EXPECT_TRUE(cal.Calibration_Missing);  // never cleared
  EXPECT_EQ(cal.Current_Cal_2G5[0], (Cal_Entry{2800 * MHz, 0x32}));
}

TEST_F(CalState, EachCardKeepsItsOwnLookupAndMissingFlag) {
  test::set_card_model(card(1), "Orx4100");
  lib().Lookup_Cal_Offsets(1, "Orx2500_Z_Orx41_A_SN231_M16", 1e9);
  lib().Lookup_Cal_Offsets(2, "Unknown card", 1e9);  // card 2: the Orx2500 of a card never opened
  EXPECT_FALSE(lib().card(1).record.Calibration.Calibration_Missing);
  EXPECT_TRUE(lib().card(2).record.Calibration.Calibration_Missing);
  EXPECT_EQ(lib().card(1).record.Calibration.Current_Cal_4G[2], (Cal_Entry{4100 * MHz, 0x33}));
  EXPECT_EQ(lib().card(1).record.Calibration.Current_Cal_2G5[0].Freq, 0u);
  EXPECT_EQ(lib().card(2).record.Calibration.Current_Cal_2G5[0], (Cal_Entry{2800 * MHz, 0x22}));
  EXPECT_EQ(lib().card(2).record.Calibration.Current_Cal_4G[2].Freq, 0u);
}

TEST_F(CalState, EditableTableAnswersFirstAndFallsThroughBelowItsLastEntry) {
  CalibrationState& edit = lib().bus().Calibration;
  const CardCalibration& cal = lib().card(1).record.Calibration;
  edit.Edit_Cal_Active = true;
  for (std::size_t i = 0; i < 12; ++i) edit.Edit_Cal_Table[i] = {(2800 - 100 * i) * MHz, 0x01};
  edit.Edit_Cal_Table[5].Freq = 0;  // empty entries are skipped
  EXPECT_EQ(lib().Lookup_Cal_Offsets(1, "Orx2500_D_SN00156_M8", 2.3e9), 0x01);
  EXPECT_EQ(cal.Current_Cal_2G5[0].Freq, 0u);  // the built-in table was not consulted
  EXPECT_EQ(lib().Lookup_Cal_Offsets(1, "Orx2500_D_SN00156_M8", 1.0e9), 0x10);  // 1000 MHz repeats 1800 MHz
  EXPECT_EQ(cal.Current_Cal_2G5[1], (Cal_Entry{2700 * MHz, 0x21}));
  EXPECT_EQ(lib().Lookup_Cal_Offsets(1, "nobody", 1.1e9), 0x11);
  EXPECT_TRUE(cal.Calibration_Missing);
  // The editable table answers first for every card.
  EXPECT_EQ(lib().Lookup_Cal_Offsets(2, "Orx2500_D_SN00156_M8", 2.3e9), 0x01);
}

TEST(CalSearchList, TwoAndAHalfGigTablesGrowTo28Entries) {
  const CalTable& t = table_of(CalShape::Rate2G5, "Orx2500_D_SN00156_M8");
  const CalSearchList list = build_cal_search_list(CalShape::Rate2G5, t.entries);
  for (std::size_t j = 0; j < 16; ++j) {
    EXPECT_EQ(list[12 + j].Freq, (1600 - 100 * j) * MHz);
    EXPECT_EQ(list[12 + j].Offsets, t.entries[8 + j % 4].Offsets);
  }
  EXPECT_EQ(list[28], Cal_Entry{});
  const CalSearchList list4 =
      build_cal_search_list(CalShape::Rate4G, table_of(CalShape::Rate4G, CAL_DEFAULT_KEY_4G).entries);
  EXPECT_EQ(list4[43], (Cal_Entry{25 * MHz, 0x22}));
  EXPECT_EQ(list4[44], Cal_Entry{});
}

TEST(CalFile, SavedLayoutForATwoAndAHalfGigCard) {
  const CalTable& t = table_of(CalShape::Rate2G5, "Orx2500_E_SN253_M8");
  const std::string text = format_cal_file("Orx2500_E_SN253_M8", t.entries);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
  EXPECT_EQ(text.rfind("   Orx2500_E_SN253_M8\n      (\n         (Freq: 2800000000; Offsets: $22),\n", 0), 0u);
  EXPECT_NE(text.find("         (Freq: 1700000000; Offsets: $33)\n      );\n"), std::string::npos);
  // A saved file is a valid calibration text and reads back the same.
  const CalibrationSet back = CalibrationSet::parse(text);
  ASSERT_EQ(back.tables().size(), 1u);
  EXPECT_EQ(back.tables()[0].entries, t.entries);
  EXPECT_EQ(back.tables()[0].keys, std::vector<std::string>{"Orx2500_E_SN253_M8"});
}

TEST(CalFile, FourGigFileHas47LinesAndEndsWithoutAComma) {
  const std::string text =
      format_cal_file("Orx2500_Z_Orx41_A_SN231_M16", table_of(CalShape::Rate4G, CAL_DEFAULT_KEY_4G).entries);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 47);
  EXPECT_NE(text.find("(Freq: 25000000; Offsets: $22)\n      );\n"), std::string::npos);
  EXPECT_EQ(CalibrationSet::parse(text).key_count(CalShape::Rate4G), 1u);
}

std::string twelve(const std::string& tweak_last = "") {
  std::string s = "      (\n";
  for (int i = 0; i < 12; ++i)
    s += "         (Freq: " + std::to_string((2800 - 100 * i) * MHz) + "; Offsets: $12)" + (i < 11 ? ",\n" : tweak_last + "\n");
  return s + "      );\n";
}

class CalParseErrors : public ::testing::TestWithParam<std::string> {};

TEST_P(CalParseErrors, AreFileErrors) { EXPECT_THROW(CalibrationSet::parse(GetParam()), FileError); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CalParseErrors,
    ::testing::Values(twelve(),                                  // no description
                      "   A\n" + twelve(","),                    // comma after the last entry
                      "   A\n" + twelve() + "   A\n" + twelve(),  // key twice
                      "   A\n      (\n         (Freq: 2800000000; Offsets: $12)\n      );\n",  // one entry
                      "   A\n      (\n",                         // unfinished
                      "   A\n" + std::string(twelve()).replace(twelve().find("$12"), 3, "$42"),
                      "   A\n" + std::string(twelve()).replace(twelve().find("$12"), 3, "$1G"),
                      "   A\n" + std::string(twelve()).replace(twelve().find("2700000000"), 10, "2750000000"),
                      "   A\n" + std::string(twelve()).replace(twelve().find("Freq:"), 5, "Frq:")));

TEST(CalParse, CommentsBlankLinesAndTheAwaitingMarker) {
  const CalibrationSet s = CalibrationSet::parse("# note\n\n# awaiting factory values\n   A\n   B\n" + twelve() + "\n   C\n" + twelve());
  ASSERT_EQ(s.tables().size(), 2u);
  EXPECT_TRUE(s.tables()[0].awaiting_factory_values);
  EXPECT_FALSE(s.tables()[1].awaiting_factory_values);
  EXPECT_EQ(s.tables()[0].keys, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(s.find(CalShape::Rate2G5, "B"), &s.tables()[0]);
  EXPECT_EQ(s.find(CalShape::Rate4G, "B"), nullptr);
  EXPECT_EQ(s.default_table(CalShape::Rate2G5), nullptr);
  // Without defaults the lookup answers 0 for an unknown card.
  const CalLookup r = lookup_cal(s, nullptr, CalShape::Rate2G5, "Z", 2.5e9);
  EXPECT_EQ(r.offsets, 0);
  EXPECT_TRUE(r.missing);
}

}  // namespace
}  // namespace orx
