#pragma once
// The card models of the family, one row each, and the one lookup from a USB
// description to its model. Everything that differs between models lives in
// this table: the card library (memory layout, point limits, clock, bit
// remap, calibration shape), the front ends and the window read the row of a
// card's model and never test the description themselves. What the window
// shows for a model (texts, presets, the controls it offers) is the window's
// own row (panel/model_window_facts.h). Adding a model is adding a row here
// (card_model.cpp), the window's row, and teaching the simulator to read its
// description.
#include <cstdint>
#include <span>
#include <string_view>

#include "card/calibration_state.h"
#include "card/memory_format.h"

namespace orx {

// How a card's D/A clock comes about.
enum class ClockSource {
  Synthesizer,          // the synthesizer runs at the D/A rate
  HalfRateSynthesizer,  // the synthesizer runs at half the D/A rate
  Fixed,                // one fixed rate whatever is asked (fixed_clock_hz)
};

struct CardModel {
  std::string_view name;  // "Orx2500", "Orxel", "Orx4100", "Orx4200"
  // A description selects this model when its first DESCRIPTION_MODEL_CHARS
  // characters contain this text (case-sensitive); the rows are tried in table
  // order and the last row, with an empty mark, takes every other description.
  std::string_view description_mark;
  std::string_view example_description;  // a description of this model, for tests and documents
  int channels = 0;                      // output channels of the product
  // Boards that make one instrument: 2 for a pair whose cards 1 and 2 are its
  // channels 1 and 2 (the window's channel buttons then pick the board, and
  // power goes down and up on both).
  int boards = 1;

  MemoryLayout memory;
  std::uint32_t max_points = 0;  // the card's own ceiling of samples in one image

  double rated_min_hz = 0;  // the clock range the maker rates the model for
  double rated_max_hz = 0;
  ClockSource clock = ClockSource::Synthesizer;
  double fixed_clock_hz = 0;  // ClockSource::Fixed only
  // The rate every card gets at detection (the window's preset item 1), and
  // the one a card that was never set reports.
  double starting_clock_hz = 0;

  bool pair_swap = false;  // the pattern generator's bit remap of every sample
  // Bits of a sample that reach the outputs: a D/A code of 12 bits, or one
  // bit per output line of the pattern generator.
  int code_bits = 12;
  // Its outputs are digital lines, not an analog waveform.
  bool pattern_generator = false;
  CalShape calibration = CalShape::Rate2G5;
};

// Characters at the head of a description that name the board; the serial and
// memory fields after them must not be able to fake one.
inline constexpr std::size_t DESCRIPTION_MODEL_CHARS = 27;

// The table, in lookup order; the last row is the default.
std::span<const CardModel> card_models();

// The model a description names (the default, the Orx2500, when it names none).
const CardModel& card_model_for_description(std::string_view description);

// The Orx2500: the model of a description that names no other, and of a card
// number that was never opened.
const CardModel& default_card_model();

// The row called `name`, or nullptr.
const CardModel* card_model_named(std::string_view name);

}  // namespace orx
