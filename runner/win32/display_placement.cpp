/*
 * Finds a monitor for the customer display and stretches a window over it. Windows calls
 * MonitorEnumProc once per monitor, and the result travels back through the MonitorPlacement whose
 * address is passed as LPARAM.
 */
#include "display_placement.h"

#include "dm/runner/runner_core.h"

namespace dm::win32 {

BOOL CALLBACK MonitorEnumProc(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* placement = reinterpret_cast<MonitorPlacement*>(data);
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is set first.
  info.cbSize = sizeof(info);
  dm::runner::MonitorInfo seen;
  seen.readable = GetMonitorInfoW(monitor, &info) != 0;
  seen.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  // The full monitor, not the work area: the display also covers that monitor's taskbar.
  seen.rect = {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
  // A list of one applies the shared selection rule to this monitor alone; TRUE below continues
  // the enumeration.
  const auto chosen = dm::runner::firstNonPrimaryMonitor({seen});
  if (!chosen) return TRUE;
  placement->rect = RECT{chosen->left, chosen->top, chosen->right, chosen->bottom};
  placement->found = true;
  return FALSE;
}

MonitorPlacement FindDisplayMonitor() {
  MonitorPlacement placement;
  // The return value is no guide, since stopping early also yields FALSE; `found` tells the
  // outcome.
  EnumDisplayMonitors(nullptr, nullptr, MonitorEnumProc, reinterpret_cast<LPARAM>(&placement));
  return placement;
}

void CoverMonitor(HWND window, const RECT& rect) {
  SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_CLIPCHILDREN);
  SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_NOACTIVATE);
  // SWP_FRAMECHANGED makes Windows apply the new styles to the frame.
  SetWindowPos(window, HWND_TOP, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_FRAMECHANGED | SWP_NOACTIVATE);
}

}  // namespace dm::win32
