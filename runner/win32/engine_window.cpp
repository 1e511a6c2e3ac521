/*
 * Ties the engine's life to a Win32 window. Once the base class has made the window, OnCreate
 * builds the project, then the controller on top of it, registers the plug-ins, embeds the view
 * and asks for a first frame, whose callback shows the window. From then on top-level messages go
 * to the engine before the base class. Teardown runs in reverse, controller before project.
 */
#include "engine_window.h"

#include "dm/runner/runner_core.h"
#include "dunmora_plugins.h"

namespace dm::win32 {

void RegisterPlugins(DunmoraEngineRef engine) {
  using RegisterFn = void (*)(DunmoraPluginRegistrarRef);
  // Same order as dm::runner::kPluginNames.
  static constexpr RegisterFn kRegisterFunctions[] = {
      &DeepLinksPluginRegister, &FileSelectorPluginRegister, &SecureStoragePluginRegister,
      &PrintingPluginRegister,  &UrlLauncherPluginRegister,
  };
  // Guards the number of entries only; a swapped pair would still compile and register under the
  // wrong names.
  static_assert(std::size(kRegisterFunctions) == std::size(dm::runner::kPluginNames));
  for (std::size_t i = 0; i < std::size(kRegisterFunctions); ++i)
    kRegisterFunctions[i](DunmoraEngineGetPluginRegistrar(engine, dm::runner::kPluginNames[i]));
}

EngineWindow::EngineWindow(const EngineProject& project) : project_(project) {}

EngineWindow::~EngineWindow() {
  // The base destructor cannot reach this class's OnDestroy any more: stop the engine here.
  viewController_.reset();
  engineProject_.reset();
}

DunmoraEngineRef EngineWindow::RunningEngine() const {
  return viewController_ ? DunmoraViewControllerGetEngine(viewController_.get()) : nullptr;
}

// A false result becomes the result of Create. Whatever was built by then stays in the handles
// until OnDestroy or the destructor releases it.
bool EngineWindow::OnCreate() {
  if (!Win32Window::OnCreate()) return false;

  const RECT frame = GetClientArea();
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;

  // The next line replaces the project, so a controller built on the old one has to go first.
  viewController_.reset();
  engineProject_.reset(DunmoraProjectCreate(project_.dataFolder.c_str()));
  if (!engineProject_) return false;
  std::vector<const char*> argv;
  argv.reserve(project_.entryArguments.size());
  for (const auto& argument : project_.entryArguments) argv.push_back(argument.c_str());
  DunmoraProjectSetEntryArguments(engineProject_.get(), int(argv.size()), argv.data());
  DunmoraProjectSetEntryPoint(engineProject_.get(), project_.entryPoint.c_str());

  viewController_.reset(DunmoraViewControllerCreate(width, height, engineProject_.get()));
  if (!viewController_) return false;
  DunmoraEngineRef engine = DunmoraViewControllerGetEngine(viewController_.get());
  DunmoraViewRef view = DunmoraViewControllerGetView(viewController_.get());
  if (!engine || !view) return false;

  RegisterPlugins(engine);
  SetChildContent(static_cast<HWND>(DunmoraViewGetNativeWindow(view)));

  // Shown with its first drawn picture, so that no empty frame flashes up.
  DunmoraEngineSetNextFrameCallback(
      engine, [](void* self) { static_cast<EngineWindow*>(self)->Show(); }, this);
  // A first frame must come even when the application has nothing new to draw.
  DunmoraViewControllerForceRedraw(viewController_.get());
  return true;
}

// Can run more than once for one window, from Destroy and again from WM_DESTROY; resetting an
// empty handle does nothing. The project is kept until the next OnCreate or the destructor.
void EngineWindow::OnDestroy() {
  viewController_.reset();
  Win32Window::OnDestroy();
}

LRESULT EngineWindow::MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  // reset() empties the handle before it destroys the controller, so messages sent during that
  // destruction skip the engine and go to the base class.
  if (viewController_) {
    intptr_t result = 0;
    if (DunmoraViewControllerHandleTopLevelWindowProc(viewController_.get(), window, message, wparam, lparam,
                                                      &result))
      return result;
  }
  // Not returned from here: the base class still gets the message after the fonts are reloaded.
  if (message == WM_FONTCHANGE) {
    if (DunmoraEngineRef engine = RunningEngine()) DunmoraEngineReloadSystemFonts(engine);
  }
  return Win32Window::MessageHandler(window, message, wparam, lparam);
}

}  // namespace dm::win32
