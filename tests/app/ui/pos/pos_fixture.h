#pragma once

// The application against the development backend, signed in and at the till, with helpers to
// find the till's widgets and dialogs, type into them as a scanner does and read the backend.

#include "../shell/shell_fixture.h"
#include "core/local_store.h"
#include "sale/cart.h"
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

// The till's own accounts and fixture, apart from other areas' test constants of the same names.
namespace dm::test::till {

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
// Tied to B2, which does not track its drawer.
inline const Account kCashier2{QStringLiteral("cashier2@demo.dunmora.test"), QStringLiteral("Demo-Cashier2-2026")};

// What the pay flow handed to the steps outside the till.
struct Recorded {
  int markedOnline = 0;
  std::vector<OfflineSale> offline;
  std::vector<InvoiceDoc> printed, receipts;
  int reminders = 0;
  std::optional<Json> answer = Json::parse(R"([])");  // the payment maps; none: cancelled
  QString typed;                                      // what the cashier types over the receipt
  bool leavesNoActiveWindow = false;  // the receipt closes as without a window manager
};

struct PosFixture : ShellFixture {
  std::shared_ptr<Recorded> rec = std::make_shared<Recorded>();

  // The pay flow's outside steps replaced by recording ones.
  void hook(reactive::Container& c) {
    auto hooks = std::make_shared<PayHooks>();
    const auto r = rec;
    hooks->askPayment = [r](QWidget*, PayRequest request) -> QCoro::Task<std::optional<Json>> {
      if (!r->answer) co_return std::nullopt;
      if (r->answer->empty())
        co_return Json::array({Json{{"method", "cash"}, {"amount", request.total}, {"received", request.total}}});
      co_return r->answer;
    };
    hooks->markOnline = [r] { ++r->markedOnline; };
    hooks->sellOffline = [r](OfflineSale sale) -> QCoro::Task<InvoiceDoc> {
      r->offline.push_back(sale);
      InvoiceDoc doc;
      doc.id = sale.clientId;
      doc.kind = QStringLiteral("invoice");
      doc.invoiceNo = QStringLiteral("INV-B2-T2-000003");
      doc.pendingSync = true;
      co_return doc;
    };
    hooks->print = [r](InvoiceDoc doc) -> QCoro::Task<void> {
      r->printed.push_back(doc);
      co_return;
    };
    hooks->showReceipt = [r](QWidget*, InvoiceDoc doc) -> QCoro::Task<std::optional<QString>> {
      r->receipts.push_back(doc);
      if (r->leavesNoActiveWindow) {
        // A window of its own that takes the activation and goes, leaving none active.
        auto receipt = std::make_unique<QWidget>();
        receipt->show();
        QCoreApplication::processEvents();
        receipt.reset();
        QCoreApplication::processEvents();
      }
      co_return r->typed;
    };
    hooks->askAutoRemind = [r](QWidget*, StoreContext, Customer) -> QCoro::Task<void> {
      ++r->reminders;
      co_return;
    };
    c.read(payHooksProvider.notifier()).setState(hooks);
  }

  // Signed in with the recording pay steps, at the till of `branch` when given.
  reactive::Container& ready(const Account& who, std::optional<QString> branch = std::nullopt) {
    reactive::Container& c = signedIn(who.email, who.password);
    if (branch) c.read(posBranchProvider.notifier()).setState(branch);
    hook(c);
    c.read(routerProvider)->go(QStringLiteral("/pos"));
    EXPECT_TRUE(waitUntil([&] { return screen() && screen()->controller()->products(); }));
    return c;
  }

  void addWater(int n = 1) {
    search()->setText(QString::number(n) + QStringLiteral("*") + QString::fromLatin1(kWaterBarcode));
    till().onSearchSubmit();
    ASSERT_FALSE(cart().isEmpty());
  }

  // Signed in and at the till, its products on screen.
  reactive::Container& atTill(const Account& who, int width = 1280) {
    reactive::Container& c = signedIn(who.email, who.password, width);
    c.read(routerProvider)->go(QStringLiteral("/pos"));
    EXPECT_TRUE(waitUntil([&] { return screen() && screen()->controller()->products(); })) << "no till";
    return c;
  }

  PosScreen* screen() {
    // A page the router let go is deleted on the next turn of the loop, which waiting does not reach.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
  // Typed key by key where a key exists for each character; other scripts are put in at once.
  void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    bool ascii = true;
    for (const QChar c : text) ascii = ascii && c.unicode() < 128;
    if (ascii)
      QTest::keyClicks(field, text);
    else
      field->setText(text);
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
  // Calls of a procedure, or of a table as "rest:<table>" (writes only).
  int requests(const std::string& procedure) {
    int n = 0;
    const bool table = procedure.rfind("rest:", 0) == 0;
    for (const Json& r : server->requestLog())
      n += table ? r.value("path", "") == "/rest/v1/" + procedure.substr(5) && r.value("method", "") != "GET"
                 : r.value("path", "").find("/rpc/" + procedure) != std::string::npos;
    return n;
  }
  std::vector<Json> bodies(const std::string& procedure) {
    std::vector<Json> out;
    for (const Json& r : server->requestLog())
      if (r.value("path", "").find("/rpc/" + procedure) != std::string::npos) out.push_back(r.value("body", Json()));
    return out;
  }
  // The language of the whole application, as its language button switches it.
  void language(const QString& code) {
    containerOf(root.get())->read(localeProvider.notifier()).setState(code);
    settle();
  }
  // Lets widgets made by a rebuild show themselves (they do so on a later turn of the loop).
  void settle() {
    waitUntil([] { return false; }, std::chrono::milliseconds(120));
  }
  void shot(const QString& name) {
    if (artifactsDir().isEmpty()) return;
    settle();
    grab(name);
  }
  void grabWidget(QWidget* w, const QString& name) {
    const QString dir = artifactsDir();
    if (dir.isEmpty() || !w) return;
    settle();
    w->grab().save(QDir(dir).filePath(name));
  }
};

}  // namespace dm::test::till
