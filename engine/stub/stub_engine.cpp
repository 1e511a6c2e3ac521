// Stand-in engine DLL for the Windows runner's tests under wine. It implements the engine's C
// interface without Qt and writes one line per call (and the facts of the runner's window at
// the moments that matter) to the file named by DUNMORA_STUB_LOG.
//
// Environment:
//   DUNMORA_STUB_LOG       log file (appended; UTF-8 lines)
//   DUNMORA_STUB_FAIL      "start": no controller at all; "engine": no engine; "view": no view
//   DUNMORA_STUB_FRAME_MS  delay of the first frame after a redraw request (default 150; "never")
//   DUNMORA_STUB_CLOSE_MS  after the first frame, close the top-level window after this many ms

#include <windows.h>
#include <shellscalingapi.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dunmora_engine.h"

namespace {

// An unset or empty variable, and a value that does not fit in 1023 characters, all come back as
// an empty string, so callers cannot tell these cases apart.
std::string Env(const char* name) {
  char buffer[1024];
  const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
  if (length == 0 || length >= sizeof(buffer)) return {};
  return std::string(buffer, length);
}

// The file is opened and closed for each line, so lines already written survive if the process
// ends abruptly. Text beyond 2047 bytes is cut off, and without a log path the call does nothing.
void Log(const char* format, ...) {
  const std::string path = Env("DUNMORA_STUB_LOG");
  if (path.empty()) return;
  char line[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // Binary append keeps the line ending a bare newline; text mode would write a carriage return
  // before it.
  if (FILE* file = std::fopen(path.c_str(), "ab")) {
    std::fprintf(file, "%s\n", line);
    std::fclose(file);
  }
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call measures and the second converts. The explicit length keeps a terminator out of
  // the count, and the early return above is needed because the API rejects a length of zero.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length, nullptr, nullptr);
  return out;
}

std::string ExecutableFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  // Keeps the trailing separator, so callers can append a name directly: C:\app\runner.exe gives
  // C:\app\. With no separator, npos + 1 wraps to 0 and the result is empty.
  folder.resize(folder.find_last_of(L"\\/") + 1);
  return Utf8(folder);
}

int VisibleTopLevelWindowsOfProcess() {
  int count = 0;
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(window)) ++*reinterpret_cast<int*>(data);
        // TRUE keeps the enumeration going; FALSE would stop the count at this window.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

// Both timers run on the same view window, so their ids must differ: SetTimer with an id already
// in use replaces that timer.
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT_PTR kCloseTimer = 2;
constexpr const wchar_t kViewClass[] = L"DunmoraStubView";

}  // namespace

struct DunmoraProject_ {
  std::string dataFolder;
  std::string assetsPath;
  std::string icuDataPath;
  std::string appLibraryPath;
  std::string entryPoint;
  std::vector<std::string> arguments;
};

struct DunmoraPluginRegistrar_ {
  std::string name;
};

struct DunmoraView_ {
  HWND window = nullptr;
  HWND initialParent = nullptr;
};

// The view pointer is borrowed from the controller and stays null when no view was made. The
// registrars are owned here and live as long as the engine.
struct DunmoraEngine_ {
  const DunmoraView_* view = nullptr;
  DunmoraVoidCallback nextFrame = nullptr;
  void* nextFrameData = nullptr;
  std::map<std::string, std::unique_ptr<DunmoraPluginRegistrar_>> registrars;
};

struct DunmoraViewController_ {
  std::unique_ptr<DunmoraEngine_> engine;
  std::unique_ptr<DunmoraView_> view;
  // True from an accepted redraw request until its frame is drawn; further requests in that time
  // are dropped.
  bool frameScheduled = false;
  bool framed = false;
};

namespace {

// Building the map on first use makes it ready whenever a plug-in publishes. It stores bare
// pointers and never frees them, so a published object must outlive its lookups.
std::map<std::string, void*>& Services() {
  static std::map<std::string, void*> services;
  return services;
}

// The view counts as attached once its parent differs from the one recorded at creation. A null
// view or window gives false.
bool Attached(const DunmoraView_* view) {
  return view && view->window && GetParent(view->window) != view->initialParent;
}

HWND RootOf(const DunmoraView_* view) { return Attached(view) ? GetAncestor(view->window, GA_ROOT) : nullptr; }

// Needs a controller with a view. Before the host adopts the view there is no root window to
// measure, so a short line with attached=0 is written instead.
void LogWindowFacts(const char* event, DunmoraViewController_* controller) {
  HWND view = controller->view->window;
  HWND root = RootOf(controller->view.get());
  if (!root) {
    Log("%s attached=0", event);
    return;
  }
  RECT frame{};
  GetWindowRect(root, &frame);
  RECT client{};
  GetClientRect(root, &client);
  RECT viewFrame{};
  GetClientRect(view, &viewFrame);
  wchar_t title[256] = {};
  GetWindowTextW(root, title, 256);
  // Window coordinates are turned into a size by subtraction: left=10 and right=1290 log w=1280.
  // Client rectangles start at 0,0, so their right and bottom already are the size.
  Log("%s attached=1 visible=%d x=%ld y=%ld w=%ld h=%ld client=%ldx%ld view=%ldx%ld style=0x%08lx exstyle=0x%08lx "
      "foreground=%d active=%d view_focused=%d title=%s",
      event, IsWindowVisible(root) ? 1 : 0, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
      client.right, client.bottom, viewFrame.right, viewFrame.bottom,
      static_cast<unsigned long>(GetWindowLongPtrW(root, GWL_STYLE)),
      static_cast<unsigned long>(GetWindowLongPtrW(root, GWL_EXSTYLE)), GetForegroundWindow() == root ? 1 : 0,
      GetActiveWindow() == root ? 1 : 0, GetFocus() == view ? 1 : 0, Utf8(title).c_str());
}

void DrawFrame(DunmoraViewController_* controller) {
  // Cleared before the callback runs, so a redraw requested from inside it can schedule another
  // frame.
  controller->frameScheduled = false;
  LogWindowFacts("frame", controller);
  DunmoraEngine_& engine = *controller->engine;
  if (engine.nextFrame) {
    auto callback = engine.nextFrame;
    // The callback fires once per registration. Clearing it before the call, not after, preserves
    // a new one that the callback may register.
    engine.nextFrame = nullptr;
    callback(engine.nextFrameData);
    LogWindowFacts("after_first_frame_callback", controller);
  }
  // The close timer is armed by the first frame alone; later frames leave it as it is. A value of
  // 2000 closes the window two seconds after that frame.
  if (!controller->framed) {
    controller->framed = true;
    const std::string closeMs = Env("DUNMORA_STUB_CLOSE_MS");
    if (!closeMs.empty()) SetTimer(controller->view->window, kCloseTimer, UINT(std::stoul(closeMs)), nullptr);
  }
}

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null while the window is being created and again during its destruction, so each use of the
  // controller below is guarded.
  auto* controller = reinterpret_cast<DunmoraViewController_*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_TIMER:
      if (!controller) break;
      // Windows timers repeat until killed; this makes both of them fire once.
      KillTimer(window, wparam);
      if (wparam == kFrameTimer) {
        DrawFrame(controller);
      } else if (wparam == kCloseTimer) {
        Log("closing");
        // Posted, not sent, so this handler returns before the top-level window processes the
        // close, which may destroy this view.
        PostMessageW(GetAncestor(window, GA_ROOT), WM_CLOSE, 0, 0);
      }
      return 0;
    case WM_SIZE:
      if (controller) Log("view_size w=%d h=%d attached=%d", LOWORD(lparam), HIWORD(lparam), Attached(controller->view.get()));
      return 0;
    case WM_SETFOCUS:
      Log("view_focus");
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

extern "C" {

DunmoraProjectRef DunmoraProjectCreate(const char* data_folder) {
  auto* project = new DunmoraProject_;
  project->dataFolder = data_folder ? data_folder : "";
  const std::string base = ExecutableFolder() + project->dataFolder + "\\";
  project->assetsPath = base + "assets";
  project->icuDataPath = base + "icudtl.dat";
  project->appLibraryPath = base + "app.dll";
  Log("project_create data=%s", project->dataFolder.c_str());
  return project;
}

// Copies the strings and replaces earlier arguments, so the caller's array need not outlive the
// call. An argc of 0 leaves the list empty.
void DunmoraProjectSetEntryArguments(DunmoraProjectRef project, int argc, const char* const* argv) {
  project->arguments.assign(argv, argv + argc);
}

void DunmoraProjectSetEntryPoint(DunmoraProjectRef project, const char* name) {
  project->entryPoint = name ? name : "";
}

// This pointer and those of the next two getters point into the project's own strings and end with
// DunmoraProjectDestroy.
const char* DunmoraProjectGetAssetsPath(DunmoraProjectRef project) { return project->assetsPath.c_str(); }
const char* DunmoraProjectGetIcuDataPath(DunmoraProjectRef project) { return project->icuDataPath.c_str(); }
const char* DunmoraProjectGetAppLibraryPath(DunmoraProjectRef project) { return project->appLibraryPath.c_str(); }
void DunmoraProjectDestroy(DunmoraProjectRef project) { delete project; }

DunmoraViewControllerRef DunmoraViewControllerCreate(int width, int height, DunmoraProjectRef project) {
  const std::string fail = Env("DUNMORA_STUB_FAIL");
  Log("controller_create w=%d h=%d data=%s entry=%s args=%zu fail=%s", width, height, project->dataFolder.c_str(),
      project->entryPoint.c_str(), project->arguments.size(), fail.c_str());
  for (std::size_t i = 0; i < project->arguments.size(); ++i) Log("arg %zu %s", i, project->arguments[i].c_str());
  if (fail == "start") return nullptr;

  auto* controller = new DunmoraViewController_;
  // The two partial failures differ: "engine" still builds a working view but leaves the engine
  // null, while "view" keeps the engine and returns before any window exists.
  if (fail != "engine") controller->engine = std::make_unique<DunmoraEngine_>();
  if (fail == "view") return controller;

  // A window class can be registered once per process under a given name and module, so later
  // controllers reuse the first registration.
  static bool registered = false;
  if (!registered) {
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = ViewProc;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    viewClass.lpszClassName = kViewClass;
    RegisterClassW(&viewClass);
    registered = true;
  }
  controller->view = std::make_unique<DunmoraView_>();
  // Made as a child of the message-only window until the host adopts it.
  controller->view->window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                             HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Recorded before the host can reparent the window, as Attached() compares against this handle.
  controller->view->initialParent = GetParent(controller->view->window);
  SetWindowLongPtrW(controller->view->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller));
  if (controller->engine) controller->engine->view = controller->view.get();
  return controller;
}

void DunmoraViewControllerDestroy(DunmoraViewControllerRef controller) {
  Log("controller_destroy visible_windows=%d", VisibleTopLevelWindowsOfProcess());
  if (controller->view && controller->view->window) {
    // Detaches the controller first, so messages sent during DestroyWindow reach ViewProc with a
    // null pointer and do not touch it.
    SetWindowLongPtrW(controller->view->window, GWLP_USERDATA, 0);
    DestroyWindow(controller->view->window);
  }
  delete controller;
}

DunmoraEngineRef DunmoraViewControllerGetEngine(DunmoraViewControllerRef controller) {
  return controller->engine.get();
}

DunmoraViewRef DunmoraViewControllerGetView(DunmoraViewControllerRef controller) { return controller->view.get(); }

// Logs each request, even one that is then dropped. Otherwise a timer stands in for rendering:
// unset waits 150 ms, "40" waits 40 ms, and "never" produces no frame.
void DunmoraViewControllerForceRedraw(DunmoraViewControllerRef controller) {
  Log("force_redraw");
  const std::string delay = Env("DUNMORA_STUB_FRAME_MS");
  if (delay == "never" || controller->frameScheduled || !controller->view) return;
  controller->frameScheduled = true;
  SetTimer(controller->view->window, kFrameTimer, delay.empty() ? 150u : UINT(std::stoul(delay)), nullptr);
}

// Returns false for each message and leaves the result pointer unwritten; a font change is merely
// logged.
bool DunmoraViewControllerHandleTopLevelWindowProc(DunmoraViewControllerRef, DunmoraNativeWindow, uint32_t message,
                                                   uintptr_t, intptr_t, intptr_t*) {
  if (message == WM_FONTCHANGE) Log("offered_fontchange");
  return false;
}

DunmoraNativeWindow DunmoraViewGetNativeWindow(DunmoraViewRef view) { return view->window; }

DunmoraPluginRegistrarRef DunmoraEngineGetPluginRegistrar(DunmoraEngineRef engine, const char* plugin_name) {
  Log("registrar %s attached=%d", plugin_name, Attached(engine->view) ? 1 : 0);
  // One registrar per plug-in name: asking again returns the same pointer, which stays valid as
  // more names are added because the map holds it through a unique_ptr.
  auto& slot = engine->registrars[plugin_name];
  if (!slot) slot = std::make_unique<DunmoraPluginRegistrar_>(DunmoraPluginRegistrar_{plugin_name});
  return slot.get();
}

// Holds a single callback, so a new one replaces one still waiting. It runs from DrawFrame, so it
// needs a redraw request to fire; user_data must stay valid until then.
void DunmoraEngineSetNextFrameCallback(DunmoraEngineRef engine, DunmoraVoidCallback callback, void* user_data) {
  HWND root = RootOf(engine->view);
  Log("next_frame_requested attached=%d visible=%d", root ? 1 : 0, root && IsWindowVisible(root) ? 1 : 0);
  engine->nextFrame = callback;
  engine->nextFrameData = user_data;
}

void DunmoraEngineReloadSystemFonts(DunmoraEngineRef) { Log("reload_fonts"); }

const char* DunmoraPluginRegistrarGetName(DunmoraPluginRegistrarRef registrar) { return registrar->name.c_str(); }

void DunmoraPluginRegistrarPublish(DunmoraPluginRegistrarRef registrar, const char* service_name, void* service) {
  Log("publish %s %s", registrar->name.c_str(), service_name);
  // Publishing under a name already taken replaces the earlier pointer.
  Services()[service_name] = service;
}

// A name that was never published gives null.
void* DunmoraServiceLookup(const char* service_name) {
  const auto found = Services().find(service_name);
  return found == Services().end() ? nullptr : found->second;
}

uint32_t DunmoraGetDpiForMonitor(DunmoraNativeMonitor monitor) {
  UINT dpiX = 96;
  UINT dpiY = 96;
  // On failure the value is put back to 96, the DPI of 100% scaling, so the caller gets a usable
  // number.
  if (FAILED(GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) dpiX = 96;
  Log("dpi %u", dpiX);
  return dpiX;
}

void DunmoraEngineResyncOutputStreams(void) { Log("resync_output_streams"); }

}  // extern "C"
