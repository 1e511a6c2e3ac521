#pragma once

// The store application against the development backend, signed in and on "/inventory", with
// the helpers the inventory screen tests share: finding widgets and dialogs by name, typing at a
// scanner's speed, reading the backend's stock, the request log and the message shown, and
// pictures for a person to look at.

#include "app_fixture.h"
#include "core/l10n.h"
#include "core/theme.h"
#include "dm/test/paths.h"
#include "dm/url_launcher.h"
#include "dunmora_engine.h"
#include "ui/inventory/inventory_page.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace dm::test {

inline const QString kDemoTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");
inline const QString kB1 = QStringLiteral("b0000001-0000-4000-8000-000000000001");
inline const QString kB2 = QStringLiteral("b0000001-0000-4000-8000-000000000002");
inline const QString kJuice = QStringLiteral("70000001-0000-4000-8000-000000000002");
inline const QString kJuiceBarcode = QStringLiteral("6281007032108");
inline const QString kWater = QStringLiteral("70000001-0000-4000-8000-000000000001");
inline const QString kWaterBarcode = QStringLiteral("6281034120015");

// Records the links handed to the URL-opening service instead of opening them; `opens` says
// whether the system "managed" to open them.
// One for the process (services live as long as it); each test starts it afresh.
struct RecordingOpener {
  QList<QUrl> opened;
  bool opens = true;
  DesktopUrlLauncher launcher{[this](const QUrl& url) {
    opened << url;
    return opens;
  }};
  static RecordingOpener& fresh() {
    static RecordingOpener one;
    static int tag = 0;
    DunmoraPluginRegistrarPublish(reinterpret_cast<DunmoraPluginRegistrarRef>(&tag), kUrlLauncherService, &one.launcher);
    one.opened.clear();
    one.opens = true;
    return one;
  }
};

struct InventoryScreens : AppFixture {
  reactive::Container* c = nullptr;
  // The page on screen now (the shell may make it again, as when the store context arrives).
  QPointer<InventoryPage> page;

  void SetUp() override {
    AppFixture::SetUp();
    static const bool fonts = loadAppFonts(qEnvironmentVariable("DUNMORA_FONTS")) > 0;
    (void)fonts;
    applyLanguage(QStringLiteral("ar"));
  }
  void TearDown() override {
    page = nullptr;
    AppFixture::TearDown();
    applyLanguage(QStringLiteral("ar"));
  }

  // Signs in and goes to the inventory page; the page is shown once the store context is there.
  InventoryPage* openPage(const char* email = "owner@demo.dunmora.test", const char* password = "Demo-Owner-2026") {
    c = &startApp();
    signIn(*c, QString::fromLatin1(email), QString::fromLatin1(password));
    EXPECT_TRUE(landsOn(*c, "/home"));
    c->read(routerProvider)->go(QStringLiteral("/inventory"));
    EXPECT_TRUE(landsOn(*c, "/inventory"));
    EXPECT_TRUE(waitUntil([&] {
      page = visible<InventoryPage>(QStringLiteral("inventoryPage"));
      return page && (!page->tabKeys().isEmpty() || visible<NoAccess>(QString(), page));
    }));
    // Settled: the shell keeps this page from now on.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    page = visible<InventoryPage>(QStringLiteral("inventoryPage"));
    return page;
  }
  StoreContext store() {
    const auto ctx = run(c->future(storeContextProvider));
    return ctx.value_or(StoreContext{});
  }

  // Widgets by name and type; the screens' own classes carry no meta-object of their own, so
  // their type is told by dynamic_cast, never by findChildren<T*>.
  template <typename T = QWidget>
  T* visible(const QString& name, QObject* in = nullptr) {
    for (QWidget* w : (in ? in : root.get())->findChildren<QWidget*>(name))
      if (auto* typed = dynamic_cast<T*>(w); typed && w->isVisible()) return typed;
    return nullptr;
  }
  template <typename T = QWidget>
  T* waitFor(const QString& name, QObject* in = nullptr, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    T* found = nullptr;
    const bool ok = waitUntil([&] { return (found = visible<T>(name, in)) != nullptr; }, deadline);
    EXPECT_TRUE(ok) << "no visible " << name.toStdString();
    return found;
  }
  template <typename T = QWidget>
  T* find(const QString& name, QObject* in) {
    T* w = nullptr;
    for (QWidget* c : in->findChildren<QWidget*>(name))
      if ((w = dynamic_cast<T*>(c))) break;
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  bool gone(const QString& name) {
    return waitUntil([&] {
      for (QWidget* w : root->findChildren<QWidget*>(name))
        if (w->isVisible()) return false;
      return true;
    });
  }
  void click(const QString& name, QObject* in) {
    auto* b = find<QAbstractButton>(name, in);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isEnabled()) << name.toStdString() << " is disabled";
    b->click();
  }
  // A scanner: the code typed key by key, then Enter.
  void scan(QLineEdit* field, const QString& code) {
    field->setFocus();
    QTest::keyClicks(field, code);
    QTest::keyClick(field, Qt::Key_Return);
  }
  QString snack() {
    SnackHost* host = SnackHost::of(root.get(), false);
    return host && host->showing() ? host->text() : QString();
  }
  bool snackSays(const QString& text) {
    const bool ok = waitUntil([&] { return snack() == text; });
    EXPECT_TRUE(ok) << "message: " << snack().toStdString() << "\nexpected: " << text.toStdString();
    return ok;
  }
  double stock(const QString& branch, const QString& product) {
    for (const Json& r : server->rows("branch_stock"))
      if (r["branch_id"] == str(branch) && r["product_id"] == str(product)) return r["quantity"].get<double>();
    return 0;
  }
  void setStock(const QString& branch, const QString& product, double quantity) {
    server->withState([&](devbackend::State& s) {
      for (Json* row : s.where("branch_stock", "product_id", str(product)))
        if ((*row)["branch_id"] == str(branch)) (*row)["quantity"] = quantity;
    });
  }
  std::vector<Json> bodies(const std::string& procedure) {
    std::vector<Json> out;
    for (const Json& r : server->requestLog())
      if (r.value("path", "") == "/rest/v1/rpc/" + procedure) out.push_back(r["body"]);
    return out;
  }
  void selectTab(const QString& key) {
    const int i = int(page->tabKeys().indexOf(key));
    ASSERT_GE(i, 0) << key.toStdString();
    page->tabButton(i)->click();
  }
  // A picture for a person to look at, when DUNMORA_TEST_ARTIFACTS is set.
  void picture(QWidget* w, const QString& name) {
    const QString dir = artifactsDir();
    if (dir.isEmpty() || !w) return;
    QApplication::processEvents();
    w->grab().save(QDir(dir).filePath(QStringLiteral("inv_%1_%2.png").arg(name, Language::instance().code())));
  }
};

}  // namespace dm::test
