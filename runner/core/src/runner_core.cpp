/*
 * Holds no state: each function maps its arguments to a plain value, so hosts may call them in any
 * order and act on the results themselves.
 */
#include "dm/runner/runner_core.h"

#include <algorithm>

namespace dm::runner {

Mode modeFromArguments(const std::vector<std::string>& args) {
  const bool display = std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == kCustomerDisplaySwitch; });
  return display ? Mode::CustomerDisplay : Mode::Main;
}

WindowSpec windowSpecFor(Mode mode) {
  if (mode == Mode::CustomerDisplay)
    return {60, 60, 1024, 640, "\xd8\xb4\xd8\xa7\xd8\xb4\xd8\xa9 \xd8\xa7\xd9\x84\xd8\xb9\xd9\x85\xd9\x8a\xd9\x84", true};  // "شاشة العميل"
  return {10, 10, 1280, 720, "dunmora", false};
}

// Width and height are scaled apart from the origin and then added to it. At 120 DPI the scale is
// 1.25, so {10, 10, 1280, 720} gives {12, 12, 1612, 912}; 12.5 loses its fraction.
Rect scaleForDpi(const WindowSpec& spec, unsigned dpi) {
  const double scale = double(dpi) / 96.0;
  const int x = int(spec.x * scale);
  const int y = int(spec.y * scale);
  return {x, y, x + int(spec.width * scale), y + int(spec.height * scale)};
}

std::optional<Rect> firstNonPrimaryMonitor(const std::vector<MonitorInfo>& monitors) {
  for (const auto& m : monitors)
    if (m.readable && !m.primary) return m.rect;
  return std::nullopt;
}

}  // namespace dm::runner
