// The Qt engine behind the C interface of dunmora_engine.h.
//
// It owns the one QApplication of the process, loads the application library from the
// project's data folder, runs the application's entry with the entry arguments and hosts the
// root widget the entry hands back inside its view. "Frames" are Qt paints: the next-frame
// callback fires once the view has actually been rendered, which also happens while the host
// window is still hidden (we render into an offscreen image then), so the host can show its
// window with a finished picture.
//
// On Windows the view the runner hosts is a plain child window of the engine's own (see
// ViewContainer below) with Qt's window inside it, so the runner can re-parent, size and focus it
// with Win32 calls while Qt keeps a proper child window of its own.

#include "dunmora_engine.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibrary>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#if defined(_WIN32)
#include <windows.h>
#include <shellscalingapi.h>
#endif

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct DunmoraProject_ {
  std::string dataFolder;
  std::string assets;
  std::string icuData;
  std::string appLibrary;
  std::string entryPoint;
  std::vector<std::string> args;
};

struct DunmoraPluginRegistrar_ {
  std::string name;
};

struct DunmoraView_ {
  QPointer<QWidget> widget;
#if defined(_WIN32)
  HWND container = nullptr;  // what the runner hosts; Qt's window is its only child
  ~DunmoraView_() {
    if (container) DestroyWindow(container);
  }
#endif
};

struct DunmoraEngine_ {
  std::map<std::string, std::unique_ptr<DunmoraPluginRegistrar_>> registrars;
  std::vector<std::pair<DunmoraVoidCallback, void*>> nextFrame;
  QString fontsFolder;
  std::unique_ptr<QLibrary> appLibrary;
  DunmoraView_* view = nullptr;
  bool framePending = false;

  void scheduleFrame();
  void renderFrame();
};

struct DunmoraViewController_ {
  std::unique_ptr<DunmoraEngine_> engine;
  std::unique_ptr<DunmoraView_> view;
};

namespace {

// QApplication keeps references to argc/argv for its whole life. It gets the program name and
// the entry arguments, so plug-ins see the arguments the process was started with.
int g_argc = 0;
std::vector<std::string> g_args;
std::vector<char*> g_argv;
QApplication* g_app = nullptr;

std::map<std::string, void*>& services() {
  static std::map<std::string, void*> s;
  return s;
}

QString executableFolder() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
#if defined(_WIN32)
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
  return QFileInfo(QString::fromWCharArray(path, int(n))).absolutePath();
#else
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
#endif
}

#if defined(_WIN32)
// The window the runner hosts. Created message-only (no parent to show it yet); the runner
// makes it its child with SetParent, sizes it and gives it the focus, and it hands all three on
// to Qt's window inside.
constexpr wchar_t kViewClass[] = L"DunmoraEngineView";

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* view = reinterpret_cast<DunmoraView_*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  QWidget* content = view ? view->widget.data() : nullptr;
  switch (message) {
    case WM_SIZE:
      if (content) MoveWindow(reinterpret_cast<HWND>(content->winId()), 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      return 0;
    case WM_SETFOCUS:
      if (content) SetFocus(reinterpret_cast<HWND>(content->winId()));
      return 0;
    case WM_ERASEBKGND:
      return 1;  // Qt paints the whole area
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

HWND createContainer(DunmoraView_* view, int width, int height) {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = viewProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kViewClass;
    return RegisterClassW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  HWND container = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height,
                                   HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (container) SetWindowLongPtrW(container, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  return container;
}
#endif

QString resolve(const std::string& path) {
  const QString p = QString::fromStdString(path);
  return QDir::isAbsolutePath(p) ? p : QDir(executableFolder()).absoluteFilePath(p);
}

void ensureApplication(const std::vector<std::string>& entryArgs) {
  if (QApplication::instance()) return;
  g_args.clear();
  g_args.emplace_back("dunmora");
  g_args.insert(g_args.end(), entryArgs.begin(), entryArgs.end());
  g_argv.clear();
  for (auto& a : g_args) g_argv.push_back(a.data());
  g_argv.push_back(nullptr);
  g_argc = int(g_args.size());
  g_app = new QApplication(g_argc, g_argv.data());
  QApplication::setApplicationName(QStringLiteral("dunmora"));
  QApplication::setOrganizationName(QStringLiteral("Dunmora"));
}

void loadFonts(const QString& folder) {
  const QDir dir(folder);
  for (const QString& f : dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files))
    QFontDatabase::addApplicationFont(dir.absoluteFilePath(f));
}

// Watches the hosted view for paints so that a frame drawn by Qt itself (a visible window)
// also completes the next-frame callbacks. A child of the view, so it goes with the view.
class FrameWatcher : public QObject {
public:
  FrameWatcher(DunmoraEngine_* engine, QObject* view) : QObject(view), engine_(engine) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && !engine_->nextFrame.empty()) QTimer::singleShot(0, o, [this] { fire(); });
    return false;
  }
  void fire() {
    auto callbacks = std::move(engine_->nextFrame);
    engine_->nextFrame.clear();
    for (auto& [cb, data] : callbacks) cb(data);
  }

private:
  DunmoraEngine_* engine_;
};

}  // namespace

void DunmoraEngine_::scheduleFrame() {
  if (framePending || !view || !view->widget) return;
  framePending = true;
  QTimer::singleShot(0, view->widget.data(), [this] { renderFrame(); });
}

void DunmoraEngine_::renderFrame() {
  framePending = false;
  if (!view || !view->widget) return;
  QWidget* w = view->widget;
  if (w->isVisible()) {
    w->repaint();
  } else {
    // Hidden host window: lay out and paint into an image so the first frame exists.
    w->ensurePolished();
    if (w->layout()) w->layout()->activate();
    (void)w->grab();
  }
  auto callbacks = std::move(nextFrame);
  nextFrame.clear();
  for (auto& [cb, data] : callbacks) cb(data);
}

extern "C" {

DunmoraProjectRef DunmoraProjectCreate(const char* data_folder) {
  auto* p = new DunmoraProject_;
  p->dataFolder = data_folder ? data_folder : "data";
  p->assets = p->dataFolder + "/assets";
  p->icuData = p->dataFolder + "/icudtl.dat";
#if defined(_WIN32)
  p->appLibrary = p->dataFolder + "/app.dll";
#else
  p->appLibrary = p->dataFolder + "/app.so";
#endif
  return p;
}

void DunmoraProjectSetEntryArguments(DunmoraProjectRef project, int argc, const char* const* argv) {
  if (!project) return;
  project->args.clear();
  for (int i = 0; i < argc; ++i) project->args.emplace_back(argv[i] ? argv[i] : "");
}

void DunmoraProjectSetEntryPoint(DunmoraProjectRef project, const char* name) {
  if (project) project->entryPoint = name ? name : "";
}

const char* DunmoraProjectGetAssetsPath(DunmoraProjectRef project) { return project ? project->assets.c_str() : ""; }
const char* DunmoraProjectGetIcuDataPath(DunmoraProjectRef project) { return project ? project->icuData.c_str() : ""; }
const char* DunmoraProjectGetAppLibraryPath(DunmoraProjectRef project) {
  return project ? project->appLibrary.c_str() : "";
}
void DunmoraProjectDestroy(DunmoraProjectRef project) { delete project; }

DunmoraViewControllerRef DunmoraViewControllerCreate(int width, int height, DunmoraProjectRef project) {
  if (!project) return nullptr;
  ensureApplication(project->args);
  auto* vc = new DunmoraViewController_;

  const QString libPath = resolve(project->appLibrary);
  auto lib = std::make_unique<QLibrary>(libPath);
  // The application library stays loaded for the rest of the process, also after its controller
  // is destroyed: objects it made (deferred deletes, queued calls, statics) may still be reached
  // until Qt shuts down. QLibrary's destructor never unloads; the hint keeps anyone else's
  // unload() of the same file from doing so either.
  lib->setLoadHints(lib->loadHints() | QLibrary::PreventUnloadHint);
  if (!lib->load()) {
    std::fprintf(stderr, "dunmora: cannot load %s: %s\n", qPrintable(libPath), qPrintable(lib->errorString()));
    return vc;  // no engine, no view
  }
  const std::string entryName = project->entryPoint.empty() ? DUNMORA_APP_DEFAULT_ENTRY : project->entryPoint;
  auto entry = reinterpret_cast<DunmoraAppEntry>(lib->resolve(entryName.c_str()));
  if (!entry) {
    std::fprintf(stderr, "dunmora: %s has no entry %s\n", qPrintable(libPath), entryName.c_str());
    return vc;
  }

  auto engine = std::make_unique<DunmoraEngine_>();
  engine->fontsFolder = QDir(resolve(project->assets)).absoluteFilePath(QStringLiteral("fonts"));
  loadFonts(engine->fontsFolder);

  std::vector<const char*> argv;
  for (const auto& a : project->args) argv.push_back(a.c_str());
  auto* root = static_cast<QWidget*>(entry(int(argv.size()), argv.data()));
  if (!root) {
    std::fprintf(stderr, "dunmora: the application did not start\n");
    return vc;
  }

  auto view = std::make_unique<DunmoraView_>();
  auto* host = new QWidget;
  host->setObjectName(QStringLiteral("DunmoraView"));
  host->resize(width, height);
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(root);
  view->widget = host;
  host->installEventFilter(new FrameWatcher(engine.get(), host));
#if defined(_WIN32)
  view->container = createContainer(view.get(), width, height);
  if (!view->container) {
    std::fprintf(stderr, "dunmora: cannot create the view window\n");
    delete host;
    return vc;
  }
  // Qt's window is made a child of the container from the start (the property Qt reads for
  // widgets embedded in a native window), then fills it.
  host->setProperty("_q_embedded_native_parent_handle", QVariant::fromValue(WId(view->container)));
  host->setAttribute(Qt::WA_NativeWindow);
  MoveWindow(reinterpret_cast<HWND>(host->winId()), 0, 0, width, height, FALSE);
  host->show();
#endif

  engine->appLibrary = std::move(lib);
  engine->view = view.get();
  vc->engine = std::move(engine);
  vc->view = std::move(view);
  return vc;
}

void DunmoraViewControllerDestroy(DunmoraViewControllerRef controller) {
  if (!controller) return;
  if (controller->view && controller->view->widget) delete controller->view->widget.data();
  // Deleting the QLibrary handle leaves the application library loaded (see the load hint).
  delete controller;
}

DunmoraEngineRef DunmoraViewControllerGetEngine(DunmoraViewControllerRef controller) {
  return controller ? controller->engine.get() : nullptr;
}

DunmoraViewRef DunmoraViewControllerGetView(DunmoraViewControllerRef controller) {
  return controller ? controller->view.get() : nullptr;
}

void DunmoraViewControllerForceRedraw(DunmoraViewControllerRef controller) {
  if (controller && controller->engine) controller->engine->scheduleFrame();
}

bool DunmoraViewControllerHandleTopLevelWindowProc(DunmoraViewControllerRef, DunmoraNativeWindow, uint32_t,
                                                   uintptr_t, intptr_t, intptr_t*) {
  // Qt receives its window-system events itself; nothing is handled on behalf of the host.
  return false;
}

DunmoraNativeWindow DunmoraViewGetNativeWindow(DunmoraViewRef view) {
#if defined(_WIN32)
  return view ? view->container : nullptr;
#else
  return view ? static_cast<QWidget*>(view->widget.data()) : nullptr;
#endif
}

DunmoraPluginRegistrarRef DunmoraEngineGetPluginRegistrar(DunmoraEngineRef engine, const char* plugin_name) {
  if (!engine || !plugin_name) return nullptr;
  auto& slot = engine->registrars[plugin_name];
  if (!slot) slot = std::make_unique<DunmoraPluginRegistrar_>(DunmoraPluginRegistrar_{plugin_name});
  return slot.get();
}

void DunmoraEngineSetNextFrameCallback(DunmoraEngineRef engine, DunmoraVoidCallback callback, void* user_data) {
  if (engine && callback) engine->nextFrame.emplace_back(callback, user_data);
}

void DunmoraEngineReloadSystemFonts(DunmoraEngineRef engine) {
  if (engine) loadFonts(engine->fontsFolder);
}

const char* DunmoraPluginRegistrarGetName(DunmoraPluginRegistrarRef registrar) {
  return registrar ? registrar->name.c_str() : "";
}

void DunmoraPluginRegistrarPublish(DunmoraPluginRegistrarRef registrar, const char* service_name, void* service) {
  if (registrar && service_name) services()[service_name] = service;
}

void* DunmoraServiceLookup(const char* service_name) {
  if (!service_name) return nullptr;
  const auto it = services().find(service_name);
  return it == services().end() ? nullptr : it->second;
}

uint32_t DunmoraGetDpiForMonitor(DunmoraNativeMonitor monitor) {
#if defined(_WIN32)
  // Asked before the engine starts (the runner sizes its window first): the system's own answer.
  UINT x = 96, y = 96;
  if (!monitor || FAILED(GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y))) return 96u;
  return y;
#endif
  auto* screen = static_cast<QScreen*>(monitor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? uint32_t(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio())) : 96u;
}

void DunmoraEngineResyncOutputStreams(void) {
  std::ios::sync_with_stdio(true);
  std::cout.clear();
  std::cerr.clear();
}

}  // extern "C"
