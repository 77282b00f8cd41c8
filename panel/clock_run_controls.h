#pragma once
// Pure pieces of the clock, trigger and run controls.
#include <string>

namespace orx {

// The clock handler sends rates from 25 MHz to 5 GHz, limits included, for every model.
inline constexpr double PANEL_CLOCK_MIN_HZ = 25000000.0;
inline constexpr double PANEL_CLOCK_MAX_HZ = 5000000000.0;
bool panel_clock_rate_accepted(double hz);

// The actual rate as the clock group shows it: ten significant digits in
// scientific notation, exponent with its sign and without leading zeros
// (2.0e9 -> "2.000000000E+9").
std::string actual_rate_text(double hz);

}  // namespace orx
