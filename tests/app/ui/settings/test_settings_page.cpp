// The settings page against the development backend: which cards stand where and for whom, the
// business details' checks and save, the terms, branches and logo.

#include "settings_fixture.h"

#include "ui/settings/settings_page.h"

namespace dm {
namespace {

using test::waitUntil;

struct SettingsPageTest : test::SettingsFixture {};

TEST_F(SettingsPageTest, Screenshots) {
  as(test::kOwner, 1100);
  go(QStringLiteral("/settings"));
  ASSERT_TRUE(wait(QStringLiteral("businessCard")));
  ASSERT_TRUE(wait(QStringLiteral("branch_B1")));
  QTest::qWait(300);
  grab(QStringLiteral("settings_ar_1100.png"));
  grabPage(QStringLiteral("settings_ar_1100_page.png"));
  language("en");
  QTest::qWait(300);
  grab(QStringLiteral("settings_en_1100.png"));
  root->resize(900, 760);
  QTest::qWait(300);
  grab(QStringLiteral("settings_en_900.png"));
  grabPage(QStringLiteral("settings_en_900_page.png"));
  language("ar");
  QTest::qWait(300);
  grab(QStringLiteral("settings_ar_900.png"));
}

}  // namespace
}  // namespace dm
