#pragma once

// The application against the development backend, signed in and at the till, with helpers to
// find the till's widgets and dialogs, type into them as a scanner does and read the backend.

#include "../shell/shell_fixture.h"
#include "offline/local_store.h"
#include "ui/pos/cart.h"
#include "ui/pos/cart_panel.h"
#include "ui/pos/pay_flow.h"
#include "ui/pos/pos_controller.h"
#include "ui/pos/pos_page.h"
#include "ui/widgets/snack.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace dm::test {

inline const QString kDemoTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");
inline const QString kB1 = QStringLiteral("b0000001-0000-4000-8000-000000000001");
inline const QString kB2 = QStringLiteral("b0000001-0000-4000-8000-000000000002");
inline const char kWaterBarcode[] = "6281034120015";  // 1.25, 240 in B1
inline const char kJuiceBarcode[] = "6281007032108";  // 7.50, 36 in B1
inline const char kWaterId[] = "70000001-0000-4000-8000-000000000001";

struct Account {
  QString email, password;
};
inline const Account kCashier{QStringLiteral("cashier@demo.dunmora.test"), QStringLiteral("Demo-Cashier-2026")};
inline const Account kManager{QStringLiteral("manager@demo.dunmora.test"), QStringLiteral("Demo-Manager-2026")};
inline const Account kOwner{QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026")};

struct PosFixture : ShellFixture {
  // Signed in and at the till, its products on screen.
  reactive::Container& atTill(const Account& who, int width = 1280) {
    reactive::Container& c = signedIn(who.email, who.password, width);
    c.read(routerProvider)->go(QStringLiteral("/pos"));
    EXPECT_TRUE(waitUntil([&] { return screen() && screen()->controller()->products(); })) << "no till";
    return c;
  }

  PosScreen* screen() {
    auto* page = find<PosPage>(QStringLiteral("posPage"));
    return page ? page->screen() : nullptr;
  }
  PosController& till() { return *screen()->controller(); }
  Cart& cart() { return till().cart(); }
  QLineEdit* search() { return screen()->searchField(); }

  // A dialog of the window by name, once it is open.
  template <class W = QDialog>
  W* dialog(const QString& name, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    W* found = nullptr;
    waitUntil(
        [&] {
          for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == name && top->isVisible()) found = qobject_cast<W*>(top);
          if (!found && root)
            for (W* d : root->findChildren<W*>(name))
              if (d->isVisible()) found = d;
          return found != nullptr;
        },
        deadline);
    EXPECT_TRUE(found) << "no dialog " << name.toStdString();
    return found;
  }
  bool closed(const QString& name) {
    return waitUntil([&] {
      for (QDialog* d : root->findChildren<QDialog*>(name))
        if (d->isVisible()) return false;
      return true;
    });
  }
  template <class W = QPushButton>
  W* in(QWidget* parent, const QString& name) {
    W* w = parent ? parent->findChild<W*>(name) : nullptr;
    EXPECT_TRUE(w) << "no " << name.toStdString();
    return w;
  }

  // What a scanner does: the keys, then Enter, into the widget with the focus.
  void scan(const QString& text) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = search();
    QTest::keyClicks(target, text);
    QTest::keyClick(target, Qt::Key_Return);
  }
  void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
  }

  SnackHost* snack() { return SnackHost::of(root.get(), false); }
  QString message() {
    SnackHost* h = snack();
    return h && h->showing() ? h->text() : QString();
  }
  bool says(const QString& text) {
    const bool ok = waitUntil([&] { return message() == text; });
    if (!ok) ADD_FAILURE() << "message: " << message().toStdString() << ", expected " << text.toStdString();
    return ok;
  }

  double stock(const char* productId, const QString& branch) {
    for (const Json& s : server->rows("branch_stock"))
      if (s["product_id"] == productId && s["branch_id"] == branch.toStdString()) return s["quantity"].get<double>();
    return -1;
  }
  int requests(const std::string& procedure) {
    int n = 0;
    for (const Json& r : server->requestLog())
      n += r.value("path", "").find("/rpc/" + procedure) != std::string::npos;
    return n;
  }
  std::vector<Json> bodies(const std::string& procedure) {
    std::vector<Json> out;
    for (const Json& r : server->requestLog())
      if (r.value("path", "").find("/rpc/" + procedure) != std::string::npos) out.push_back(r.value("body", Json()));
    return out;
  }
  void grabWidget(QWidget* w, const QString& name) {
    const QString dir = artifactsDir();
    if (dir.isEmpty() || !w) return;
    QApplication::processEvents();
    w->grab().save(QDir(dir).filePath(name));
  }
};

}  // namespace dm::test
