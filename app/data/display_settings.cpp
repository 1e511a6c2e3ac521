/*
 * Turns the customer display's settings into Json and back, forgiving when reading and tidy when
 * writing. Each key is read by itself: a missing key, or one of the wrong type, falls back to its
 * default without disturbing the rest. Writing trims the texts, and since equality compares the
 * written form, outer blanks do not make two settings differ.
 */
#include "data/display_settings.h"

#include <algorithm>
#include <cmath>

namespace dm {
namespace {
bool flag(const Json& j, const char* key, bool fallback) {
  const auto it = j.find(key);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
}
QString text(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? qstr(it->get<std::string>()) : QString();
}
}  // namespace

DisplaySettings DisplaySettings::fromJson(const Json& value) {
  const Json j = value.is_object() ? value : Json::object();
  DisplaySettings s;
  s.enabled = flag(j, "enabled", true);
  s.showLogo = flag(j, "show_logo", true);
  s.showPhotos = flag(j, "show_photos", true);
  s.showVat = flag(j, "show_vat", true);
  s.showChange = flag(j, "show_change", true);
  s.showQr = flag(j, "show_qr", false);
  s.showCashier = flag(j, "show_cashier", false);
  s.welcome = text(j, "welcome");
  s.thanks = text(j, "thanks");
  s.footer = text(j, "footer");
  // Clamping comes before the cast to int, so a huge number cannot overflow it: 2.5 rounds to 3,
  // and 1e12 becomes 60. Without a number the struct's own 6 stays.
  if (const auto it = j.find("thanks_seconds"); it != j.end() && it->is_number()) {
    const double v = std::round(it->get<double>());  // halves away from zero
    s.thanksSeconds = int(std::clamp(v, 3.0, 60.0));
  }
  // The match is exact: "Light" gives dark.
  const auto theme = j.find("theme");
  s.theme = theme != j.end() && theme->is_string() && theme->get<std::string>() == "light" ? QStringLiteral("light")
                                                                                           : QStringLiteral("dark");
  return s;
}

Json DisplaySettings::toJson() const {
  return Json{{"enabled", enabled},
              {"show_logo", showLogo},
              {"show_photos", showPhotos},
              {"show_vat", showVat},
              {"show_change", showChange},
              {"show_qr", showQr},
              {"show_cashier", showCashier},
              {"welcome", str(welcome.trimmed())},
              {"thanks", str(thanks.trimmed())},
              {"footer", str(footer.trimmed())},
              {"thanks_seconds", thanksSeconds},
              {"theme", str(theme)}};
}

}  // namespace dm
