// E-invoicing alert lines and the home banner that shows them.

#include "data/zatca_api.h"
#include "dm/test/async.h"
#include "../widgets/theme_fixture.h"
#include "ui/settings/zatca_ops.h"
#include "ui/widgets/attention_panel.h"

#include <QTest>

namespace dm {
namespace {

namespace r = reactive;
using ZatcaBanner = test::ThemeTest;

// Checks how alert counts become text lines and when the home banner puts them on screen. The
// helper builds a store with or without the permission and the environment, and the banner test
// replaces the alerts provider with a lambda that returns a local answer. Changing that answer and
// invalidating the provider drives one banner from amber to red to hidden.
StoreContext store(bool manage, bool env) {
  StoreContext s;
  s.tenantId = QStringLiteral("t1");
  if (manage) s.permissions.insert(QStringLiteral("zatca.manage"), std::nullopt);
  if (env) s.zatcaEnv = QStringLiteral("simulation");
  return s;
}

TEST(ZatcaAlertLines, CountsAboveZeroInTheirOrder) {
  applyLanguage(QStringLiteral("en"));
  EXPECT_TRUE(zatcaAlertLines(std::nullopt).empty());
  // The result runs expired, problems, incident, although the input lists problems first. Zero,
  // null and the string "3" give no line.
  const auto lines = zatcaAlertLines(Json::parse(
      R"({"problems": 1, "open_incident": true, "expired": 2.7, "due_soon": 0, "overdue": null, "expiring": "3"})"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].error);  // expired
  EXPECT_TRUE(lines[0].text.contains(u'2'));
  EXPECT_FALSE(lines[1].error);  // problems
  EXPECT_FALSE(lines[2].error);  // the open incident
  EXPECT_EQ(lines[2].text, t(QStringLiteral("za_open_incident")));
  EXPECT_TRUE(zatcaAlertLines(Json::parse(R"({"open_incident": "true"})")).empty());
  applyLanguage(QStringLiteral("ar"));
}

TEST_F(ZatcaBanner, ShownOnlyWithPermissionEnvironmentAndLines) {
  int calls = 0;
  Json answer = Json::parse(R"({"due_soon": 2})");
  // The lambda captures the answer by reference, so a later assignment is served on the next run
  // after an invalidate.
  r::Container c({zatcaAlertsProvider.overrideWith([&](r::Ref&, const QString&) -> QCoro::Task<std::optional<Json>> {
    ++calls;
    co_return Json(answer);
  })});
  // Either store lacks one condition, and the zero call count below proves the alerts weren't even
  // requested.
  for (const auto& s : {store(false, true), store(true, false)}) {
    ZatcaHomeBanner hidden(c, s, [] {});
    hidden.show();
    QApplication::processEvents();
    EXPECT_FALSE(hidden.panel());
  }
  EXPECT_EQ(calls, 0);

  bool tapped = false;
  ZatcaHomeBanner banner(c, store(true, true), [&] { tapped = true; });
  banner.show();
  ASSERT_TRUE(test::waitUntil([&] { return banner.panel() != nullptr; }));
  EXPECT_EQ(banner.panel()->tone().background.color(), QColor(0xFE, 0xF3, 0xC7));  // amber without errors
  EXPECT_EQ(banner.panel()->lines().size(), 1);
  QTest::mouseClick(banner.panel(), Qt::LeftButton);
  EXPECT_TRUE(tapped);

  answer = Json::parse(R"({"overdue": 1})");
  c.invalidate(zatcaAlertsProvider);
  // The panel may be missing while the new answer loads, so it is tested before its tone is read.
  ASSERT_TRUE(test::waitUntil(
      [&] { return banner.panel() && banner.panel()->tone().background.color() == QColor(0xFB, 0xE4, 0xE0); }));
  answer = Json::array();  // not a map: no lines, no banner
  c.invalidate(zatcaAlertsProvider);
  ASSERT_TRUE(test::waitUntil([&] { return banner.panel() == nullptr; }));
}

}  // namespace
}  // namespace dm
