#include "panel/program_start.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "card/card_bus.h"
#include "card/usb_link.h"
#include "common/user_docs.h"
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

bool executable_name_passes(const std::string& file_name) {
  return file_name.find("orx2500") != std::string::npos;
}

std::string name_test_failure_text(const std::string& file_name, bool api_mode) {
  return "no card is detected because the program's name \"" + file_name + "\" does not contain \"orx2500\"" +
         (api_mode ? "; no command file is served either" : "") +
         " (run it under a name with \"orx2500\" in it, such as orx2500_gui)";
}

std::string running_executable_name() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.filename().string();
}

std::string help_or_version_text(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--version") return std::string("orx2500_gui ") + ORX_PROGRAM_VERSION + "\n";
    if (a == "--help")
      return "Usage: orx2500_gui                 the instrument panel (window mode)\n"
             "       orx2500_gui ARGUMENT...      the command-file automation server (API mode) in the\n"
             "                                    current folder; any argument starts it, for example \"api\"\n"
             "       orx2500_gui --scpi[=ADDRESS:PORT] ...  API mode with the SCPI server as well\n"
             "       orx2500_gui --help | --version\n"
             "\n"
             "The executable's name must contain \"orx2500\" for any card to be detected.\n"
             "Environment: ORX_SIMULATE (simulated cards), ORX_SIM_DUMP, ORX_USB_TRACE, ORX_SCPI.\n"
             "Command files, the spool and the reply: " +
             user_doc("automation.md") + "; everything else: man orx2500_gui.\n";
  }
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
