#pragma once
// What the program does before and around the window: the platform choice for
// machines without a display, and the USB backend.
#include <string>

namespace orx {

class CardBus;

// API mode must also run where no display exists (a service, a lab PC without
// a desktop, CI): with no DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM
// it selects Qt's offscreen platform. True when it did. Call before the
// QApplication is made.
bool choose_headless_platform(bool api_mode);

// The window needs a display. In window mode with no DISPLAY, no
// WAYLAND_DISPLAY and no QT_QPA_PLATFORM: what to do instead (a display, or
// API mode), to say before ending; "" otherwise.
std::string missing_display_text(bool api_mode);
// The same for a display that is named but could not be opened (Qt could
// start none of its platform plugins).
std::string unusable_display_text();

// The description of the card that stands in when no real one is attached: an
// Orx2500 whose factory calibration is known, so a first look raises no
// calibration notice.
inline constexpr const char* FALLBACK_SIMULATED_CARD = "Orx2500_E_SN253_M8";

// Installs in `bus` the USB backend the environment asks for (ORX_SIMULATE,
// ORX_SIM_DUMP, ORX_USB_TRACE). In window mode, without ORX_SIMULATE, when the real bus has
// no card of the family, one simulated Orx2500 stands in so the window can be
// tried on any desk; the returned text says so (empty otherwise). The
// automation server never falls back: a client must not drive a simulated card
// believing it real, so there it sees the real bus, cards or none. Throws
// FileError when the trace file cannot be opened.
std::string install_usb_backend(CardBus& bus, bool window_mode);

// Whether the environment asks for simulated cards (ORX_SIMULATE set, even empty).
bool simulated_cards_requested();

// The name test of both modes: the executable's file name (no folders) must
// contain the lower-case word "orx2500".
bool executable_name_passes(const std::string& file_name);
// What the program says when the name test fails: that no card is detected,
// and in API mode that nothing is served, because of the name.
std::string name_test_failure_text(const std::string& file_name, bool api_mode);

// The file name (no folders) of the running executable, as the window's
// caption shows its path (links resolved).
std::string running_executable_name();

// "--help" and "--version" are the only arguments that do not start API mode:
// the text to print for them (usage, or the version), or "" for any other
// command line.
std::string help_or_version_text(int argc, const char* const* argv);

}  // namespace orx
