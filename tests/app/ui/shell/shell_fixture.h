#pragma once

// The application against the development backend, signed in, with the shell on screen; puts
// the process-wide palette and language back afterwards.

#include "app_fixture.h"
#include "core/brand_palette.h"
#include "core/l10n.h"
#include "core/theme.h"
#include "dm/test/paths.h"
#include "ui/shell/app_shell.h"

#include <QApplication>
#include <QDir>

namespace dm::test {

struct ShellFixture : AppFixture {
  static void SetUpTestSuite() {
    static bool fontsLoaded = false;
    if (!fontsLoaded) {
      loadAppFonts(qEnvironmentVariable("DUNMORA_FONTS"));
      fontsLoaded = true;
    }
  }
  void TearDown() override {
    AppFixture::TearDown();
    setPalette(BrandPalette::builtIn());
    applyLanguage(QStringLiteral("ar"));
  }

  AppShell* shell(reactive::Container& c) { return dynamic_cast<AppShell*>(c.read(routerProvider)->shellWidget()); }

  // Starts the application, signs in and waits for the home page of the first store with its
  // destinations.
  reactive::Container& signedIn(const QString& email, const QString& password, int width = 1280) {
    reactive::Container& c = startApp();
    root->resize(width, 760);
    signIn(c, email, password);
    landsOn(c, QStringLiteral("/home"));
    EXPECT_TRUE(waitUntil([&] { return shell(c) && shell(c)->buildCount() > 0 && !shell(c)->items().empty(); }));
    return c;
  }

  QStringList routes(AppShell* s) {
    QStringList out;
    for (const NavItem& i : s->items()) out << i.route;
    return out;
  }

  template <class W = QWidget>
  W* find(const QString& name) {
    return root ? root->findChild<W*>(name) : nullptr;
  }

  // Resizes the window and waits for the shell to take the layout of that width.
  void resizeTo(reactive::Container& c, int width, AppShell::Mode mode) {
    root->resize(width, 760);
    EXPECT_TRUE(waitUntil([&] { return shell(c)->mode() == mode; })) << width;
    QApplication::processEvents();
  }

  void grab(const QString& name) {
    const QString dir = artifactsDir();
    if (dir.isEmpty()) return;
    QApplication::processEvents();
    root->grab().save(QDir(dir).filePath(name));
  }
};

}  // namespace dm::test
