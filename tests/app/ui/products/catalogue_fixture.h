#pragma once

// The catalogue's screens against the development backend: a member signed in on "/products",
// finders for the page's dialogs and their controls, a file selector that answers with files the
// test names, and pictures of every dialog in both languages when DUNMORA_TEST_ARTIFACTS is set.

#include "../shell/shell_fixture.h"

#include "data/management_api.h"
#include "ui/products/catalogue_form.h"
#include "ui/products/product_table_model.h"
#include "ui/products/products_page.h"
#include "ui/widgets/file_saving.h"
#include "ui/widgets/snack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QTest>

#include <deque>

namespace dm::test {

inline const QString kDemo = QStringLiteral("d0000001-0000-4000-8000-000000000001");
inline const QString kB1 = QStringLiteral("b0000001-0000-4000-8000-000000000001");
inline const QString kB2 = QStringLiteral("b0000001-0000-4000-8000-000000000002");
inline const QString kCoffee = QStringLiteral("70000001-0000-4000-8000-000000000003");
inline const QString kWater = QStringLiteral("70000001-0000-4000-8000-000000000001");

// Answers the file dialogs with the paths queued by the test; none (cancelled) when the queue is empty.
class ScriptedFiles : public FileSelector {
public:
  std::deque<std::optional<QString>> open, save;
  QCoro::Task<std::optional<QString>> saveFileName(QString, QStringList) override { co_return next(save); }
  QCoro::Task<std::optional<QString>> openFileName(QStringList) override { co_return next(open); }
  QCoro::Task<std::optional<QString>> openImage() override { co_return next(open); }

private:
  static std::optional<QString> next(std::deque<std::optional<QString>>& q) {
    if (q.empty()) return std::nullopt;
    auto v = q.front();
    q.pop_front();
    return v;
  }
};

struct CatalogueFixture : ShellFixture {
  ScriptedFiles files;

  void SetUp() override {
    ShellFixture::SetUp();
    setFileSelector(&files);
  }
  void TearDown() override {
    setFileSelector(nullptr);
    ShellFixture::TearDown();
  }

  reactive::Container& c() { return *containerOf(root.get()); }

  // Signed in and on "/products" with the list loaded (or the page's access decided).
  ProductsPage* openProducts(const QString& email, const QString& password, const QString& location = "/products",
                             int width = 1280) {
    reactive::Container& container = signedIn(email, password, width);
    // The application installs the platform's selector when it starts; the test's goes over it.
    setFileSelector(&files);
    container.read(routerProvider)->go(location);
    ProductsPage* page = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      page = find<ProductsPage>(QStringLiteral("productsPage"));
      return page && page->isVisible() && page->buildCount() > 0;
    }));
    return page;
  }
  ProductsPage* openOwnerProducts(const QString& location = "/products") {
    ProductsPage* page = openProducts(QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"), location);
    EXPECT_TRUE(waitUntil([&] { return page->model()->rowCount() > 0; }));
    return page;
  }

  // The visible dialog of that name (waits for it).
  template <class D = QDialog>
  D* dialog(const QString& name, std::chrono::milliseconds within = std::chrono::seconds(10)) {
    D* found = nullptr;
    waitUntil(
        [&] {
          for (D* d : root->findChildren<D*>(name))
            if (d->isVisible()) found = d;
          return found != nullptr;
        },
        within);
    EXPECT_NE(found, nullptr) << "no dialog " << name.toStdString();
    return found;
  }
  bool gone(const QString& name) {
    return waitUntil([&] {
      for (QDialog* d : root->findChildren<QDialog*>(name))
        if (d->isVisible()) return false;
      return true;
    });
  }

  template <class W = QWidget>
  static W* in(QWidget* parent, const QString& name) {
    // Widgets a screen replaced are deleted later; they must not be found instead of the new ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    W* w = parent ? parent->findChild<W*>(name) : nullptr;
    EXPECT_NE(w, nullptr) << "no " << name.toStdString();
    return w;
  }
  static void click(QWidget* parent, const QString& name) {
    auto* b = in<QAbstractButton>(parent, name);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isEnabled()) << name.toStdString() << " is disabled";
    b->click();
  }
  static void type(QWidget* parent, const QString& name, const QString& text) {
    auto* e = in<QLineEdit>(parent, name);
    ASSERT_NE(e, nullptr);
    e->setFocus();
    e->selectAll();
    // As typed or pasted (QTest's key clicks know no Arabic).
    if (text.isEmpty()) e->del();
    else e->insert(text);
  }
  static void enter(QWidget* parent, const QString& name) {
    auto* e = in<QLineEdit>(parent, name);
    ASSERT_NE(e, nullptr);
    QTest::keyClick(e, Qt::Key_Return);
  }

  QString snack() {
    SnackHost* host = SnackHost::of(root.get(), false);
    return host && host->showing() ? host->text() : QString();
  }

  // The rows' names as the model gives them.
  static QStringList names(ProductsPage* page) {
    QStringList out;
    for (int i = 0; i < page->model()->rowCount(); ++i)
      out << page->model()->data(page->model()->index(i), ProductTableModel::NameRole).toString();
    return out;
  }

  void switchLanguage(const QString& code) {
    c().read(localeProvider.notifier()).setState(code);
    waitUntil([&] { return Language::instance().code() == code; });
    QApplication::processEvents();
  }

  // A catalogue dialog is pictured whole: for the picture its content may be as tall as it wants.
  static void grabWidget(QWidget* w, const QString& name) {
    const QString dir = artifactsDir();
    if (dir.isEmpty() || !w) return;
    auto* dialog = dynamic_cast<CatalogueDialog*>(w);
    if (dialog) {
      dialog->setHeightShare(4);
      for (QWidget* area : w->findChildren<QScrollArea*>()) area->updateGeometry();
      QApplication::processEvents();
      w->adjustSize();
    }
    QApplication::processEvents();
    w->grab().save(QDir(dir).filePath(name));
    if (dialog) {
      dialog->setHeightShare(0.85);
      for (QWidget* area : w->findChildren<QScrollArea*>()) area->updateGeometry();
      w->adjustSize();
    }
  }

  // Rows of a table as the server has them now.
  std::vector<Json> rowsOf(const std::string& table, const std::string& column, const Json& value) {
    std::vector<Json> out;
    for (const Json& r : server->rows(table))
      if (r.value(column, Json()) == value) out.push_back(r);
    return out;
  }
  int requests(const std::string& path, const std::string& method = {}) {
    int n = 0;
    for (const Json& r : server->requestLog())
      n += r.value("path", "") == path && (method.empty() || r.value("method", "") == method);
    return n;
  }
};

}  // namespace dm::test
