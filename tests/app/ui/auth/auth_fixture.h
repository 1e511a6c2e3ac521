#pragma once

// The whole application against the development backend, with helpers that drive the signed-out
// pages the way a person does: find a widget on the page shown now, type, press.

#include "app_fixture.h"

#include "core/l10n.h"
#include "core/theme.h"
#include "dm/test/paths.h"
#include "ui/widgets/snack.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace dm::test {

struct AuthFixture : AppFixture {
  static void SetUpTestSuite() {
    static bool fontsLoaded = false;
    if (!fontsLoaded) {
      loadAppFonts(qEnvironmentVariable("DUNMORA_FONTS"));
      fontsLoaded = true;
    }
  }
  void TearDown() override {
    AppFixture::TearDown();
    applyLanguage(QStringLiteral("ar"));
  }

  QWidget* page(reactive::Container& c) { return c.read(routerProvider)->currentPage(); }

  template <class T = QWidget>
  T* on(reactive::Container& c, const char* name) {
    QWidget* p = page(c);
    return p ? p->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  }

  // Waits until the page of `where` is built and shows `name`.
  template <class T = QWidget>
  T* await(reactive::Container& c, const char* name, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    T* found = nullptr;
    waitUntil(
        [&] {
          found = on<T>(c, name);
          return found && found->isVisible();
        },
        deadline);
    if (!found) ADD_FAILURE() << "no visible " << name << " on " << location(c).toStdString();
    return found;
  }

  void type(reactive::Container& c, const char* field, const QString& text) {
    auto* e = on<QLineEdit>(c, field);
    ASSERT_NE(e, nullptr) << field;
    e->clear();
    e->setFocus();
    QTest::keyClicks(e, text);
  }

  void press(reactive::Container& c, const char* button) {
    auto* b = on<QPushButton>(c, button);
    ASSERT_NE(b, nullptr) << button;
    ASSERT_TRUE(b->isEnabled()) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }

  // The message at the bottom of the window now (empty when none shows).
  QString snack() {
    SnackHost* host = SnackHost::of(root.get(), false);
    return host && host->showing() ? host->text() : QString();
  }
  bool snackShows(const char* key, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const QString want = t(QString::fromLatin1(key));
    const bool ok = waitUntil([&] { return snack() == want; }, deadline);
    if (!ok) ADD_FAILURE() << "snack shows \"" << snack().toStdString() << "\", expected " << key;
    return ok;
  }

  // The requests to one auth endpoint ("signup", "token", "verify", ...).
  std::vector<Json> authCalls(const std::string& endpoint) {
    std::vector<Json> out;
    for (const auto& r : server->requestLog())
      if (r.value("path", "") == "/auth/v1/" + endpoint) out.push_back(r);
    return out;
  }
  // The e-mails sent to one address, of one type ("signup", "recovery").
  std::vector<Json> mailTo(const std::string& to, const std::string& type) {
    std::vector<Json> out;
    for (const auto& m : server->mail())
      if (m.value("to", "") == to && m.value("type", "") == type) out.push_back(m);
    return out;
  }

  // A picture of the window for a person to look at (only when DUNMORA_TEST_ARTIFACTS is set).
  void shot(const QString& name) {
    const QString dir = artifactsDir();
    if (!dir.isEmpty()) root->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
  }

  // Starts the application with a configuration of the test's own (another session storage).
  reactive::Container& startWith(const AppConfig& config) {
    root.reset();
    LocalStore::close();
    root.reset(appMain({}, config));
    EXPECT_TRUE(waitUntil([&] { return containerOf(root.get()) != nullptr; }));
    reactive::Container& c = *containerOf(root.get());
    root->resize(1280, 720);
    root->show();
    return c;
  }

  reactive::Container& startOn(const char* where) {
    auto& c = startApp();
    EXPECT_TRUE(landsOn(c, "/sign-in"));
    if (QString::fromLatin1(where) != QLatin1String("/sign-in")) {
      c.read(routerProvider)->go(QString::fromLatin1(where));
      EXPECT_TRUE(landsOn(c, QString::fromLatin1(where)));
    }
    return c;
  }
};

}  // namespace dm::test
