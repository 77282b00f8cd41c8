#pragma once
// What the window shows and does for each card model: its texts, its extra
// clock presets and the controls it offers. The model's own facts (memory,
// rates, clock, calibration) are the card library's (card/card_model.h); these
// are the window's alone, one row per model name, and a test holds the two
// tables together. The window configures itself for the model of card 1.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orx {

struct CardModel;

struct ModelWindowFacts {
  std::string_view model_text;           // Orx2500_Label
  std::string_view clock_caption;        // Set_D2A_Clock_GroupBox title
  bool clock_caption_blue = false;       // the caption drawn in blue
  std::string_view board_list_name;      // board list items "<name> # 1".."<name> # 10"
  // Preset rates put in front of the form's list (once), highest first.
  std::span<const std::string_view> extra_presets;
  // CH_2_RadioButton and CH_2_RadioButton1 (the single-segment channel-2 buttons).
  bool channel2_single_segment = true;
  // CH2_RadioButton of the Multi-Segment tab: enabled or disabled; nullopt leaves it.
  std::optional<bool> channel2_multi_segment;
  std::int32_t power_down_min_serial = 0;  // PWR_DWN_BitBtn usable from this maker's serial on
  // Text for the clock target and actual edits after detection; empty leaves them.
  std::string_view starting_clock_text;
  // A model with a fixed clock: the text that preset, target and actual show.
  std::string_view fixed_clock_text;
};

struct ModelWindowRow {
  std::string_view model;  // CardModel::name
  ModelWindowFacts facts;
};

// The window's rows, one per card model.
std::span<const ModelWindowRow> model_window_rows();

// The window's facts for `model`. A model without a row is a build that
// forgot one: std::logic_error naming it, never another model's texts.
const ModelWindowFacts& window_facts(const CardModel& model);

}  // namespace orx
