#pragma once
// What the clock group's Target field takes, and what the Make WFM group's
// frequency choice gives. People type rates the way they say them: besides
// plain numbers ("2.000e9", thousands separated by commas "2,000,000,000")
// the Target takes an SI prefix with or without "Hz": "1.5 GHz", "1.5G",
// "250M", "250 MHz", "500k". The prefix letters are k, M, G (either case: a
// clock in millihertz makes no sense, so "m" is mega too).
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace orx {

// The rate in Hz that `text` names. Throws ConvertError with a message that
// names the field, its range and an example: a comma that is no thousands
// separator ("2,5e9": the example given is "2.5e9"), or a text that is no rate.
double clock_target_hz(std::string_view text);

// The comma refusal's example: `text` with its one decimal comma written as
// a point ("2,5e9" -> "2.5e9"); empty when that would not be a rate either.
std::string decimal_point_example(std::string_view text);

// The output frequency of a test waveform of `num_samples` samples holding
// `cycles` whole cycles at `clock_hz`, as the Make WFM group shows it
// ("Output 62.5 MHz"); "Output -" without a clock or cycles.
QString output_frequency_text(double clock_hz, std::uint32_t num_samples, std::uint32_t cycles);

}  // namespace orx
