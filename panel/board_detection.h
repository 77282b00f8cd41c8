#pragma once
// Pure pieces of board detection and the card commands of the USB_Diag tab.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "usb/ftdi_driver.h"

namespace orx {

// The lines the card detail command adds for `card` (the "=" is the 14th
// character of the name lines; no DeviceType line unless the type is 8).
QStringList card_detail_lines(int card, const FT_Device_Info_Node& detail);

// The maker's support address shown by the calibration-missing label: the
// environment's ORX_SUPPORT_EMAIL, else the setting "support_email" of
// QSettings("Velmar", "orx2500"), else a default.
inline constexpr const char* DEFAULT_SUPPORT_EMAIL = "support@velmar.example";
QString support_email();
QString calibration_missing_text(const QString& email);
// The same notice's words for a card whose factory values are not known yet.
QString calibration_placeholder_text(const QString& description, const QString& email);

}  // namespace orx
