#pragma once
// The Make WFM button's computation: the four test-waveform shapes at a
// fraction of the D/A clock, and the transfer-rate line it reports. The
// window reads its controls, calls make_test_waveform, downloads the samples
// and shows transfer_rate_message; nothing here touches a widget or a card.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orx {

// Item order of the Type radio group.
enum class WaveformType { Sine = 0, Square = 1, Triangle = 2, Saw = 3 };

// Items of the Target Frequency radio group: CLK/2 ... CLK/64.
inline constexpr int FREQUENCY_ITEMS = 6;

// Type for a radio-group item index 0..3; anything else is a RangeError.
WaveformType waveform_type_from_index(int item);

// Removes every comma: "1,024" -> "1024".
std::string Strip_Commas(std::string_view text);

// D = 2^(item + 1) for the Target Frequency item 0..5; anything else is a RangeError.
std::uint32_t frequency_divisor(int item);

// F from the Freq_Div text. A text that does not convert, and a factor of
// zero or below (which would give no cycle or a negative period), throw
// ConvertError with freq_div_unusable_message.
double freq_div_factor(std::string_view text);
// What is wrong with a Freq_Div text that is not a usable divisor.
std::string freq_div_unusable_message(std::string_view text);

// C: whole cycles in memory, Ceil(M / D), or Ceil(M / (D x F)) when a factor
// is given. M and D at least 1, F above 0.
std::uint32_t cycles_in_memory(std::uint32_t num_samples, std::uint32_t divisor);
std::uint32_t cycles_in_memory(std::uint32_t num_samples, std::uint32_t divisor, double freq_div);

// The samples of one shape, M of them, with period P (samples per cycle, not
// necessarily whole), the codes of the formulas in long double. Computed in
// double where that is sure to give the same code, in long double elsewhere,
// and in slices on the machine's cores for large memories: 16,775,168 sine
// samples take a fraction of a second, not seconds (bench_test_waveforms).
std::vector<std::uint16_t> synthesize_waveform(WaveformType type, std::uint32_t num_samples,
                                               double period);
// The same, every sample by the long-double formula on one thread: the
// reference the quick computation is held to.
std::vector<std::uint16_t> synthesize_waveform_by_formula(WaveformType type, std::uint32_t num_samples,
                                                          double period);

// What the window reads from its controls for one Make WFM click.
struct TestWaveformRequest {
  int frequency_item = 4;              // Freq_WFM_RadioGroup item index (4 = CLK/32)
  int type_item = 0;                   // Type_WFM_RadioGroup item index (0 = Sine)
  std::string memory_size = "128";     // selected Memomry_Size_ComboBox item, commas allowed
  std::string freq_div_text = "1.05";  // Freq_Div_Edit text, read only when checked
  bool freq_div_checked = false;       // Freq_Div_CheckBox
};

struct TestWaveform {
  std::uint32_t num_samples = 0;  // M
  std::uint32_t divisor = 0;      // D
  std::uint32_t cycles = 0;       // C
  double period = 0;              // P = M / C
  std::vector<std::uint16_t> samples;
};

// Steps 4 to 8 of the button: D, M, F, C, P and the samples. Throws, before any
// sample is computed, ConvertError for a memory size that does not convert or,
// with Freq_Div checked, a Freq_Div text that is no factor above 0, and
// RangeError for a radio item out of range or a memory size below 1. An
// unchecked Freq_Div is not read: what its box holds then does not matter.
TestWaveform make_test_waveform(const TestWaveformRequest& request);

// The status line after a download of `num_samples` samples that took
// `elapsed_ms` milliseconds, e.g.
// "Transfer Rate (MSPS) = 130.941 ( 131072 Samples in 1 mSec )"; for 0 ms
// "Transfer Rate (MSPS) = n/a (time less than 1 msec)". Shared with Load File.
std::string transfer_rate_message(std::uint64_t num_samples, std::uint64_t elapsed_ms);

}  // namespace orx
