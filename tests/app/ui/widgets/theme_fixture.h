#pragma once

// Every widget test starts from the same process state: fonts loaded, the built-in palette,
// Arabic, no fake clock left behind; and puts it back afterwards.

#include <gtest/gtest.h>

#include <QApplication>

#include "core/brand_palette.h"
#include "core/l10n.h"
#include "core/theme.h"
#include "ui/widgets/window_rules.h"

namespace dm::test {

class ThemeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static bool fontsLoaded = false;
    if (!fontsLoaded) {
      loadAppFonts(qEnvironmentVariable("DUNMORA_FONTS"));
      fontsLoaded = true;
    }
  }
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    setPalette(BrandPalette::builtIn());
    applyLanguage(QStringLiteral("ar"));
    buildTheme();
    installWindowRules();
  }
};

}  // namespace dm::test
