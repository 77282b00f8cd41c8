#include "panel/program_start.h"

#include <cstdlib>
#include <memory>

#include "card/card_bus.h"
#include "card/usb_link.h"
#include "panel/driver_factory.h"

namespace orx {

namespace {
bool set_and_not_empty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}
// Cards of the family the real bus lists (descriptions before their first
// underscore "Orx2500", any letter case).
int family_cards_on(FtdiDriver& driver) {
  std::uint32_t count = 0;
  if (driver.create_device_info_list(count) != FT_OK) return 0;
  int cards = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    FT_Device_Info_Node node{};
    if (driver.get_device_info_detail(i, node) != FT_OK) continue;
    if (description_matches(device_text(node.Description, sizeof node.Description), "orx2500"))
      ++cards;
  }
  return cards;
}

}  // namespace

std::string install_usb_backend(CardBus& bus, bool window_mode) {
  if (window_mode && !std::getenv("ORX_SIMULATE")) {
    std::unique_ptr<FtdiDriver> probe = make_hardware_driver();
    const bool cards = probe && family_cards_on(*probe) > 0;
    probe.reset();  // the real backend is made again below, traced if asked
    if (!cards) {
      bus.install_driver(make_driver_from_environment(std::string(FALLBACK_SIMULATED_CARD)));
      return std::string("no Orx card on the USB bus; using one simulated card (") +
             FALLBACK_SIMULATED_CARD + ")";
    }
  }
  bus.install_driver(make_driver_from_environment());
  return {};
}

bool simulated_cards_requested() { return std::getenv("ORX_SIMULATE") != nullptr; }

namespace {
constexpr const char* WHAT_TO_DO =
    "start it in a desktop session (or over ssh -X), or start the automation server, which needs no "
    "display: orx2500_gui api";
}  // namespace

std::string missing_display_text(bool api_mode) {
  if (api_mode || set_and_not_empty("DISPLAY") || set_and_not_empty("WAYLAND_DISPLAY") ||
      std::getenv("QT_QPA_PLATFORM"))
    return {};
  return std::string("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); ") + WHAT_TO_DO;
}

std::string unusable_display_text() {
  const char* display = std::getenv("DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string where = platform && *platform ? std::string("the platform \"") + platform + "\""
                      : display && *display ? std::string("the display \"") + display + "\""
                                            : std::string("this display");
  return "the window cannot open on " + where + " (Qt could start none of its platform plugins); " + WHAT_TO_DO;
}

bool choose_headless_platform(bool api_mode) {
  if (!api_mode) return false;
  if (set_and_not_empty("DISPLAY") || set_and_not_empty("WAYLAND_DISPLAY") ||
      std::getenv("QT_QPA_PLATFORM"))
    return false;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return true;
}

}  // namespace orx
