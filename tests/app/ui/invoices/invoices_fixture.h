#pragma once

// The application against the development backend, signed in and on a page of invoices or
// customers, with helpers that drive it as a person does: find a widget of the page or of a
// dialog by name, press, type, wait; read what was sent; take pictures of pages and dialogs.

#include "../shell/shell_fixture.h"

#include "ui/widgets/snack.h"

#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

namespace dm::test {

inline const QString kDemoTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");
inline const QString kBranch1 = QStringLiteral("b0000001-0000-4000-8000-000000000001");
inline const QString kBranch2 = QStringLiteral("b0000001-0000-4000-8000-000000000002");

struct Account {
  const char* email;
  const char* password;
};
inline constexpr Account kOwner{"owner@demo.dunmora.test", "Demo-Owner-2026"};
inline constexpr Account kManager{"manager@demo.dunmora.test", "Demo-Manager-2026"};
inline constexpr Account kCashier{"cashier@demo.dunmora.test", "Demo-Cashier-2026"};

struct InvoicesFixture : ShellFixture {
  // Signed in as `who`, on `route`.
  reactive::Container& at(const Account& who, const QString& route, int width = 1280) {
    reactive::Container& c = signedIn(QString::fromLatin1(who.email), QString::fromLatin1(who.password), width);
    c.read(routerProvider)->go(route);
    landsOn(c, route);
    return c;
  }

  // A visible widget of the window or of one of its dialogs, waited for.
  template <class T = QWidget>
  T* await(const QString& name, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    T* found = nullptr;
    waitUntil(
        [&] {
          found = nullptr;
          for (T* w : root->findChildren<T*>(name))
            if (w->isVisible()) found = w;
          return found != nullptr;
        },
        deadline);
    if (!found) ADD_FAILURE() << "no visible " << name.toStdString();
    return found;
  }
  template <class T = QWidget>
  T* within(QWidget* parent, const QString& name) {
    T* w = parent ? parent->findChild<T*>(name) : nullptr;
    if (!w) ADD_FAILURE() << "no " << name.toStdString();
    return w;
  }
  QDialog* dialog(const QString& name) { return await<QDialog>(name); }
  bool gone(const QString& name) {
    return waitUntil([&] {
      for (QWidget* w : root->findChildren<QWidget*>(name))
        if (w->isVisible()) return false;
      return true;
    });
  }

  void press(QWidget* parent, const QString& name) {
    auto* b = within<QPushButton>(parent, name);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(waitUntil([&] { return b->isEnabled(); })) << name.toStdString() << " stays disabled";
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void type(QLineEdit* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, text);
  }
  // Taps the row of a list view.
  void tapRow(QListView* view, int row) {
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() > row; }));
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
  }

  // The bodies of the calls to a procedure, oldest first.
  std::vector<Json> rpc(const std::string& procedure) {
    std::vector<Json> out;
    for (const Json& r : server->requestLog())
      if (r.value("path", "") == "/rest/v1/rpc/" + procedure) out.push_back(r.value("body", Json()));
    return out;
  }
  std::size_t rows(const std::string& table, const std::function<bool(const Json&)>& keep) {
    std::size_t n = 0;
    for (const Json& r : server->rows(table)) n += keep(r);
    return n;
  }
  Json row(const std::string& table, const std::string& id) {
    for (const Json& r : server->rows(table))
      if (r.value("id", "") == id) return r;
    return nullptr;
  }

  QString snack() {
    SnackHost* host = SnackHost::of(root.get(), false);
    return host && host->showing() ? host->text() : QString();
  }
  bool snackShows(const QString& text) {
    const bool ok = waitUntil([&] { return snack() == text; });
    if (!ok)
      ADD_FAILURE() << "snack shows \"" << snack().toStdString() << "\", expected \"" << text.toStdString() << "\"";
    return ok;
  }

  // A picture of a widget (a page, a dialog) for a person to look at.
  void shot(QWidget* w, const QString& name) {
    const QString dir = artifactsDir();
    if (dir.isEmpty() || !w) return;
    QApplication::processEvents();
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
  }
  void inEnglish() {
    applyLanguage(QStringLiteral("en"));
    QApplication::processEvents();
  }
};

}  // namespace dm::test
