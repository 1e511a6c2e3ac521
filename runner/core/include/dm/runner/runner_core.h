#pragma once

// What the program decides before it opens a window: which mode it runs in, where its window
// goes and how large it is, and which monitor the customer display covers. Pure functions, so
// that the Win32 runner and the Linux host behave alike and are tested without a screen.

#include <optional>
#include <string>
#include <vector>

namespace dm::runner {

enum class Mode { Main, CustomerDisplay };

// The switch that the till passes when it starts the customer display.
inline constexpr const char* kCustomerDisplaySwitch = "--customer-display";

// Display mode when some argument equals the switch exactly (no other letter case, nothing
// appended). The arguments are those after the program path.
Mode modeFromArguments(const std::vector<std::string>& args);

// Geometry in logical pixels, before DPI scaling.
struct WindowSpec {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::string title;  // UTF-8
  bool noActivate = false;
};

WindowSpec windowSpecFor(Mode mode);

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// The window rectangle in physical pixels for a monitor DPI: each value scaled by dpi/96 and
// truncated toward zero.
Rect scaleForDpi(const WindowSpec& spec, unsigned dpi);

// One monitor as the system enumerates it. `readable` false stands for a monitor whose
// information could not be read: it is skipped.
struct MonitorInfo {
  Rect rect;  // the full monitor rectangle, not the work area
  bool primary = false;
  bool readable = true;
};

// The first readable non-primary monitor in enumeration order, or nothing with one monitor.
std::optional<Rect> firstNonPrimaryMonitor(const std::vector<MonitorInfo>& monitors);

// The registration names and order of the five platform plug-ins.
inline constexpr const char* kPluginNames[5] = {"DeepLinksPlugin", "FileSelectorPlugin", "SecureStoragePlugin",
                                                 "PrintingPlugin", "UrlLauncherPlugin"};

}  // namespace dm::runner
