/*
 * Runs the program on Qt from argument parsing to exit code. runHost creates the project, builds a
 * HostWindow on it, places the window and enters the event loop; the window stays hidden until the
 * engine's first-frame callback shows it. The project handle is borrowed by HostWindow, so runHost
 * destroys it only after the window and its controller are gone.
 */
#include "host_window.h"

#include "dunmora_plugins.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace dm::runner {

HostWindow::HostWindow(DunmoraProjectRef project, WindowSpec spec) : project_(project), spec_(std::move(spec)) {}

// The controller goes first, while its view widget still exists. That widget is a child of
// window_, so deleting window_ first would delete it underneath the controller. After a failed
// create either member may be null, which both steps accept.
HostWindow::~HostWindow() {
  if (controller_) DunmoraViewControllerDestroy(controller_);
  delete window_.data();
}

std::vector<std::pair<const char*, HostWindow::RegisterFn>> HostWindow::plugins() {
  return {{kPluginNames[0], &DeepLinksPluginRegister},
          {kPluginNames[1], &FileSelectorPluginRegister},
          {kPluginNames[2], &SecureStoragePluginRegister},
          {kPluginNames[3], &PrintingPluginRegister},
          {kPluginNames[4], &UrlLauncherPluginRegister}};
}

// On failure the controller stays in controller_ and the destructor releases it.
bool HostWindow::create() {
  // Qt scales logical pixels itself, so the engine gets the logical size.
  controller_ = DunmoraViewControllerCreate(spec_.width, spec_.height, project_);
  if (!controller_) return false;
  DunmoraEngineRef engine = DunmoraViewControllerGetEngine(controller_);
  DunmoraViewRef view = DunmoraViewControllerGetView(controller_);
  if (!engine || !view) return false;

  for (const auto& [name, fn] : plugins()) fn(DunmoraEngineGetPluginRegistrar(engine, name));

  auto* content = static_cast<QWidget*>(DunmoraViewGetNativeWindow(view));
  window_ = new QWidget;
  window_->setWindowTitle(QString::fromUtf8(spec_.title.c_str()));
  if (spec_.noActivate) window_->setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QVBoxLayout(window_);
  layout->setContentsMargins(0, 0, 0, 0);
  // Adding the widget to the layout also makes window_ its parent, so window_ would delete it.
  layout->addWidget(content);
  window_->resize(spec_.width, spec_.height);
  window_->move(spec_.x, spec_.y);

  // The engine keeps a raw pointer to this object, so it must not move before the first frame. The
  // callback is set before the redraw that is meant to trigger it.
  DunmoraEngineSetNextFrameCallback(engine, &HostWindow::onFirstFrame, this);
  DunmoraViewControllerForceRedraw(controller_);
  return true;
}

// Changing window flags hides a widget that is already visible, so this belongs before the first
// show; runHost calls it before entering the event loop.
void HostWindow::coverScreen(const Rect& rect) {
  if (!window_) return;
  window_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  window_->setAttribute(Qt::WA_ShowWithoutActivating);
  window_->setGeometry(rect.left, rect.top, rect.width(), rect.height());
}

void HostWindow::onFirstFrame(void* self) {
  auto* host = static_cast<HostWindow*>(self);
  if (host->window_) host->window_->show();
}

std::vector<MonitorInfo> currentMonitors() {
  std::vector<MonitorInfo> out;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* s : QGuiApplication::screens()) {
    // QRect::right() is left + width - 1, while Rect has exclusive edges, hence the sums: a 1920
    // wide screen at 0 gets right = 1920.
    const QRect g = s->geometry();
    out.push_back({{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}, s == primary, true});
  }
  return out;
}

int runHost(const std::vector<std::string>& args, const QString& dataFolder) {
  const Mode mode = modeFromArguments(args);
  DunmoraProjectRef project = DunmoraProjectCreate(dataFolder.toUtf8().constData());
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  DunmoraProjectSetEntryArguments(project, int(argv.size()), argv.data());

  // Stays 1 when the window cannot be created.
  int code = 1;
  {
    // The inner scope ends the window's life before the project is destroyed below.
    HostWindow window(project, windowSpecFor(mode));
    if (window.create()) {
      if (mode == Mode::CustomerDisplay)
        if (const auto rect = firstNonPrimaryMonitor(currentMonitors())) window.coverScreen(*rect);
      code = QApplication::exec() == 0 ? 0 : 1;
    }
  }
  DunmoraProjectDestroy(project);
  return code;
}

}  // namespace dm::runner
