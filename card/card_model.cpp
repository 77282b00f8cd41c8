#include "card/card_model.h"

#include <array>

namespace orx {

namespace {

// Most specific mark first: every Orx4200 board's description also holds "Orx41".
constexpr std::array<CardModel, 4> MODELS = {{
    {.name = "Orx4200",
     .description_mark = "Orx41X",
     .example_description = "Orx2500_Z_Orx41X2_SN369_M16",
     .channels = 2,
     .boards = 2,  // one channel each
     .memory = MEMORY_4G,
     .max_points = 16777216,
     .rated_min_hz = 4.0e9,
     .rated_max_hz = 4.0e9,
     .clock = ClockSource::Fixed,
     .fixed_clock_hz = 4.0e9,
     .starting_clock_hz = 3.0e9,
     .pair_swap = false,
     .code_bits = 12,
     .pattern_generator = false,
     .calibration = CalShape::Rate4G},
    {.name = "Orx4100",
     .description_mark = "Orx41",
     .example_description = "Orx2500_Z_Orx41B_SN0243_M16",
     .channels = 1,
     .boards = 1,
     .memory = MEMORY_4G,
     .max_points = 16777216,
     .rated_min_hz = 25.0e6,
     .rated_max_hz = 4.0e9,
     .clock = ClockSource::Synthesizer,
     .fixed_clock_hz = 0,
     .starting_clock_hz = 3.0e9,
     .pair_swap = false,
     .code_bits = 12,
     .pattern_generator = false,
     .calibration = CalShape::Rate4G},
    {.name = "Orxel",
     .description_mark = "Orxel",
     .example_description = "Orx2500_Z_Orxel_SN0936_M8",
     .channels = 11,
     .boards = 1,
     .memory = MEMORY_2G5,
     .max_points = 8388608,
     .rated_min_hz = 25.0e6,
     .rated_max_hz = 2.5e9,
     .clock = ClockSource::HalfRateSynthesizer,
     .fixed_clock_hz = 0,
     .starting_clock_hz = 2.0e9,
     .pair_swap = true,
     .code_bits = 11,
     .pattern_generator = true,
     .calibration = CalShape::Rate2G5},
    {.name = "Orx2500",
     .description_mark = {},
     .example_description = "Orx2500_E_SN253_M8",
     .channels = 2,
     .boards = 1,
     .memory = MEMORY_2G5,
     .max_points = 8388608,
     .rated_min_hz = 25.0e6,
     .rated_max_hz = 2.5e9,
     .clock = ClockSource::Synthesizer,
     .fixed_clock_hz = 0,
     .starting_clock_hz = 2.0e9,
     .pair_swap = false,
     .code_bits = 12,
     .pattern_generator = false,
     .calibration = CalShape::Rate2G5},
}};

static_assert(MODELS.back().description_mark.empty(), "the last row is the default");

}  // namespace

std::span<const CardModel> card_models() { return MODELS; }

const CardModel& default_card_model() { return MODELS.back(); }

const CardModel& card_model_for_description(std::string_view description) {
  const std::string_view head = description.substr(0, DESCRIPTION_MODEL_CHARS);
  for (const CardModel& m : MODELS)
    if (m.description_mark.empty() || head.find(m.description_mark) != std::string_view::npos) return m;
  return default_card_model();
}

const CardModel* card_model_named(std::string_view name) {
  for (const CardModel& m : MODELS)
    if (m.name == name) return &m;
  return nullptr;
}

}  // namespace orx
