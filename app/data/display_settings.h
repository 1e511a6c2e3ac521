#pragma once

// The store's choices for the customer display. Store data: it arrives in the store context
// and is copied into every frame the till sends.

#include "dm/json.h"

#include <QString>

#include <optional>

namespace dm {

struct DisplaySettings {
  bool enabled = true, showLogo = true, showPhotos = true, showVat = true, showChange = true;
  bool showQr = false, showCashier = false;
  QString welcome, thanks, footer;
  int thanksSeconds = 6;                   // 3..60 after reading
  QString theme = QStringLiteral("dark");  // "light" or "dark"

  // Never fails: anything that is not an object reads as the defaults.
  static DisplaySettings fromJson(const Json& value);
  // All twelve keys in their fixed order, the texts trimmed.
  Json toJson() const;

  bool operator==(const DisplaySettings& o) const { return toJson() == o.toJson(); }
};

}  // namespace dm
