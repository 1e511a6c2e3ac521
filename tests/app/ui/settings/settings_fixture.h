#pragma once

// The application against the development backend, signed in, on a page of the settings and staff
// screens; the request log, the screens' language and their pictures.

#include "../shell/shell_fixture.h"

#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>

// Texts in failure messages as text, not as arrays of UTF-16 units.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace dm::test {

inline const QString kDemoTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");

struct Account {
  const char* email;
  const char* password;
};
inline constexpr Account kOwner{"owner@demo.dunmora.test", "Demo-Owner-2026"};
inline constexpr Account kManager{"manager@demo.dunmora.test", "Demo-Manager-2026"};
inline constexpr Account kCashier{"cashier@demo.dunmora.test", "Demo-Cashier-2026"};
inline constexpr Account kSupervisor{"supervisor@demo.dunmora.test", "Demo-Supervisor-2026"};

struct SettingsFixture : ShellFixture {
  reactive::Container* app = nullptr;

  reactive::Container& as(const Account& a, int width = 1280) {
    app = &signedIn(QString::fromLatin1(a.email), QString::fromLatin1(a.password), width);
    return *app;
  }
  void go(const QString& location) {
    app->read(routerProvider)->go(location);
    QApplication::processEvents();
  }
  void language(const char* code) {
    app->read(localeProvider.notifier()).setState(QString::fromLatin1(code));
    QApplication::processEvents();
  }
  // Waits for a widget of the page by its object name.
  template <class W = QWidget>
  W* wait(const QString& name, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    W* found = nullptr;
    waitUntil([&] { return (found = find<W>(name)) && found->isVisible(); }, deadline);
    if (!found) ADD_FAILURE() << "no visible " << name.toStdString();
    return found;
  }
  // The requests that reached the backend, by method and path.
  std::vector<Json> requests(const std::string& method, const std::string& path) {
    std::vector<Json> out;
    for (const Json& r : server->requestLog())
      if (r.value("method", "") == method && r.value("path", "") == path) out.push_back(r);
    return out;
  }
  // Whether `page` shows the no-access element (it has no meta-object of its own to find it by).
  static bool noAccessShown(QWidget* page) {
    for (QWidget* w : page->findChildren<QWidget*>())
      if (dynamic_cast<NoAccess*>(w) && w->isVisible()) return true;
    return false;
  }
  // The message at the bottom of the window, once it shows.
  QString snack() {
    SnackHost* host = nullptr;
    waitUntil([&] { return (host = SnackHost::of(root.get(), false)) && host->showing(); });
    return host && host->showing() ? host->text() : QString();
  }
  // The whole scrolling content of the page on screen, not only the part the window shows.
  void grabPage(const QString& name) {
    const QString dir = artifactsDir();
    if (dir.isEmpty()) return;
    QApplication::processEvents();
    for (PageBody* body : root->findChildren<PageBody*>())
      if (body->isVisible() && body->widget()) {
        body->widget()->grab().save(QDir(dir).filePath(name));
        return;
      }
    grab(name);
  }
  void dismissSnack() {
    if (SnackHost* host = SnackHost::of(root.get(), false)) host->dismiss();
  }
};

}  // namespace dm::test
