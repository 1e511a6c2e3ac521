#pragma once

// Where the customer display goes: over the first non-primary monitor, as a borderless
// pop-up that never takes activation.

#include <windows.h>

namespace dm::win32 {

struct MonitorPlacement {
  bool found = false;
  RECT rect{};
};

// EnumDisplayMonitors callback: records the first non-primary monitor's full rectangle into
// the MonitorPlacement that `data` points to and stops there.
BOOL CALLBACK MonitorEnumProc(HMONITOR monitor, HDC, LPRECT, LPARAM data);

// The placement over all monitors of the desktop.
MonitorPlacement FindDisplayMonitor();

// Turns `window` into a borderless pop-up that covers `rect`, never activated.
void CoverMonitor(HWND window, const RECT& rect);

}  // namespace dm::win32
