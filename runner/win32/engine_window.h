#pragma once

// The runner's window in both modes: a Win32Window that starts the UI engine when it is
// created, registers the platform plug-ins, hosts the engine's view and becomes visible only
// once the engine has drawn its first frame, so that no empty window flashes up.

#include <memory>
#include <string>
#include <vector>

#include "dunmora_engine.h"
#include "win32_window.h"

namespace dm::win32 {

// What the engine is started with: the "data" folder (relative to the executable), the
// application's entry point (empty: the engine's default) and its entry arguments (UTF-8).
struct EngineProject {
  std::string dataFolder;
  std::string entryPoint;
  std::vector<std::string> entryArguments;
};

// Registers the five platform plug-ins with `engine`, in the order the application expects.
void RegisterPlugins(DunmoraEngineRef engine);

class EngineWindow : public Win32Window {
 public:
  explicit EngineWindow(const EngineProject& project);
  ~EngineWindow() override;

 protected:
  LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
  bool OnCreate() override;
  void OnDestroy() override;

 private:
  struct ProjectDeleter {
    void operator()(DunmoraProjectRef project) const { DunmoraProjectDestroy(project); }
  };
  struct ControllerDeleter {
    void operator()(DunmoraViewControllerRef controller) const { DunmoraViewControllerDestroy(controller); }
  };
  using ProjectHandle = std::unique_ptr<DunmoraProject_, ProjectDeleter>;
  using ControllerHandle = std::unique_ptr<DunmoraViewController_, ControllerDeleter>;

  DunmoraEngineRef RunningEngine() const;

  EngineProject project_;
  // Declared after the project handle so that the controller (which may still refer to the
  // project) goes first.
  ProjectHandle engineProject_;
  ControllerHandle viewController_;
};

}  // namespace dm::win32
