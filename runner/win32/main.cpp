// dunmora.exe: starts the till's main window, or with "--customer-display" the customer
// display's window, which covers the first non-primary monitor when there is one.

#include <windows.h>
#include <objbase.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "arguments.h"
#include "display_placement.h"
#include "dm/runner/runner_core.h"
#include "dunmora_engine.h"
#include "engine_window.h"

namespace {

// Started from a terminal, print there; started under a debugger without one, open a console
// of our own so that the output is still seen.
void AttachToConsole() {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!IsDebuggerPresent()) return;
  if (!AllocConsole()) return;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  DunmoraEngineResyncOutputStreams();
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  AttachToConsole();

  // The result is deliberately ignored: the plug-ins work without COM, only some dialogs need it.
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  dm::win32::EngineProject project;
  project.dataFolder = "data";

  const std::vector<std::string> arguments = dm::win32::GetCommandLineArguments();
  const dm::runner::Mode mode = dm::runner::modeFromArguments(arguments);
  // The application reads the display switch, port and token itself.
  project.entryArguments = arguments;

  const dm::runner::WindowSpec spec = dm::runner::windowSpecFor(mode);
  dm::win32::EngineWindow window(project);
  window.SetNoActivate(spec.noActivate);
  if (!window.Create(dm::win32::Utf16FromUtf8(spec.title), {spec.x, spec.y}, {spec.width, spec.height}))
    return EXIT_FAILURE;
  window.SetQuitOnClose(true);

  if (mode == dm::runner::Mode::CustomerDisplay) {
    // With one monitor the display stays a normal window, shown without activation.
    const dm::win32::MonitorPlacement placement = dm::win32::FindDisplayMonitor();
    if (placement.found) dm::win32::CoverMonitor(window.GetHandle(), placement.rect);
  }

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  CoUninitialize();
  return EXIT_SUCCESS;
}
