#pragma once
// Numbers as text in the notation the program's texts, files and replies use
// (decimal point, no digit grouping), whatever locale the process runs in.
// The window's toolkit sets the C library's locale from the environment at
// start, after which printf's %f, %e and %g write "2,5" under a German locale;
// these do not read the locale at all.
#include <string>

namespace orx {

enum class NumberStyle {
  Fixed,       // printf's %.<precision>f
  Scientific,  // printf's %.<precision>e
  General,     // printf's %.<precision>g
};

// What printf("%.*f" / "%.*e" / "%.*g", precision, value) writes in the "C"
// locale: "2.500000000e+09", "164.439", "2.5". Not finite: "inf", "-inf", "nan".
std::string c_number(double value, NumberStyle style, int precision);

}  // namespace orx
