/*
 * Keeps one compile-time table that ties each card model's name to the texts, presets and control
 * settings the window uses for it. Callers either walk all rows as a span or look one up by name,
 * and both ways hand out views of the same constant storage. The 2.5 GS/s rows come from one
 * helper that varies only the model text; the 4 GS/s rows are written out in full.
 */
#include "panel/model_window_facts.h"

#include <array>
#include <stdexcept>
#include <string>

#include "card/card_model.h"

namespace orx {

namespace {

// The rows hold only a span over this array, so it must live as long as they do.
constexpr std::string_view PRESETS_4G[] = {"4.000e9", "3.000e9"};

// What the window shows for the 2.5 GS/s models: all but the model text alike.
constexpr ModelWindowFacts window_2g5(std::string_view model_text) {
  return {.model_text = model_text,
          .clock_caption = " 1) Set D/A Clock Rate  (25 Mhz to 2.5 GHz) ",
          .clock_caption_blue = false,
          .board_list_name = "Orx2500",
          .extra_presets = {},
          .channel2_single_segment = true,
          .channel2_multi_segment = std::nullopt,
          .power_down_min_serial = 179,
          .starting_clock_text = {},
          .fixed_clock_text = {}};
}

constexpr std::array<ModelWindowRow, 4> ROWS = {{
    {"Orx4200",
     {.model_text = "Orx4200, 2-CH, 4.0 GS/sec, 12-bit Arbitrary Waveform Generator (64-bit)",
      .clock_caption = " 1) ==> MASTER CLOCK FIXED AT 4.0 GHZ;  Automatically SELECTS BRD #2 as CH2.",
      .clock_caption_blue = true,
      .board_list_name = "Orx4100",
      .extra_presets = PRESETS_4G,
      .channel2_single_segment = true,
      .channel2_multi_segment = true,
      .power_down_min_serial = 232,
      .starting_clock_text = "3.000e9",
      .fixed_clock_text = "4.000e9"}},
    {"Orx4100",
     {.model_text = "Orx4100, 1-CH, 4.0 GS/sec, 12-bit Arbitrary Waveform Generator (64-bit)",
      .clock_caption = " 1) Set D/A Clock Rate  (25 Mhz to 4.0 GHz) ",
      .clock_caption_blue = false,
      .board_list_name = "Orx4100",
      .extra_presets = PRESETS_4G,
      .channel2_single_segment = false,
      .channel2_multi_segment = false,
      .power_down_min_serial = 232,
      .starting_clock_text = "3.000e9",
      .fixed_clock_text = {}}},
    {"Orxel", window_2g5("Orxel, 2.5 GS/sec, 11-Channel, Digital Pattern Generator (64-bit)")},
    {"Orx2500", window_2g5("Orx2500, 2-CH, 2.5 GS/sec, 12-bit Arbitrary Waveform Generator (64-bit)")},
}};

}  // namespace

std::span<const ModelWindowRow> model_window_rows() { return ROWS; }

// The reference points into ROWS, so it stays valid for the whole run.
const ModelWindowFacts& window_facts(const CardModel& model) {
  // Names are compared whole: "Orx4100" fails on the first row and returns the second row's facts.
  for (const ModelWindowRow& row : ROWS)
    if (row.model == model.name) return row.facts;
  throw std::logic_error("the window has no facts for the card model " + std::string(model.name));
}

}  // namespace orx
