#pragma once

#include "dm/runner/runner_core.h"
#include "dunmora_engine.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace dm::runner {

struct ScreenInfo;

// The host's top-level window: starts the engine for the project, registers the plug-ins,
// puts the engine's view in as its only child and shows itself at the engine's first frame.
class HostWindow {
public:
  using RegisterFn = void (*)(DunmoraPluginRegistrarRef);

  HostWindow(DunmoraProjectRef project, WindowSpec spec);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // False when the engine did not start or has no view; nothing is shown then.
  bool create();
  // Display mode on a second screen: frameless over the whole of `rect`.
  void coverScreen(const Rect& rect);
  QWidget* window() const { return window_; }

  // The plug-in registration functions, in the order they are registered.
  static std::vector<std::pair<const char*, RegisterFn>> plugins();

private:
  static void onFirstFrame(void* self);

  DunmoraProjectRef project_;
  WindowSpec spec_;
  DunmoraViewControllerRef controller_ = nullptr;
  QPointer<QWidget> window_;
};

// The screens as MonitorInfo in Qt's order, the primary one marked.
std::vector<MonitorInfo> currentMonitors();

// Runs the host: decides the mode from the arguments (after the program path), makes the
// window and runs the event loop. Gives the process exit code.
int runHost(const std::vector<std::string>& args, const QString& dataFolder);

}  // namespace dm::runner
