// Switching store against the development backend: the session keeps a choice made while it
// reloads, and the shell changes store all at once or, when the new store cannot be opened,
// stays on the store in force and says why.

#include "shell_fixture.h"

#include "core/failure.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

namespace dm {
namespace {

using test::waitUntil;

struct StoreSwitchTest : test::ShellFixture {
  // The multi-store member on the home page of the first store, and the other store.
  reactive::Container& signedInTwoStores(int width = 1280) {
    reactive::Container& c = signedIn(QStringLiteral("multi@demo.dunmora.test"), QStringLiteral("Demo-Multi-2026"), width);
    const AppSession s = c.read(sessionProvider).value();
    EXPECT_EQ(s.tenants.size(), 2u);
    first = *s.tenantId;
    second = s.tenants.front().tenantId == first ? s.tenants.back().tenantId : s.tenants.front().tenantId;
    EXPECT_TRUE(waitUntil([&] { return contextOf(c) == first; }));
    return c;
  }
  static QString contextOf(reactive::Container& c) {
    const auto ctx = c.read(storeContextProvider);
    return ctx.valueOrNull() && *ctx.valueOrNull() && !ctx.isLoading() ? (*ctx.valueOrNull())->tenantId : QString();
  }
  static std::string chosen(reactive::Container& c) {
    return c.read(sessionProvider).value().tenantId.value_or(QString()).toStdString();
  }

  QString first, second;
};

TEST_F(StoreSwitchTest, AStoreChosenWhileTheSessionReloadsStaysChosen) {
  auto& c = signedInTwoStores();
  int delivered = 0;
  auto sub = c.listen(sessionProvider, [&](const reactive::AsyncValue<AppSession>& v) {
    if (!v.isLoading()) ++delivered;
  });
  server->script(Json{{"procedure", "my_tenants"}, {"delay_ms", 400}});
  c.invalidate(sessionProvider);
  ASSERT_TRUE(c.read(sessionProvider).isLoading());
  c.read(sessionProvider.notifier()).selectTenant(second);
  EXPECT_EQ(chosen(c), second.toStdString());
  // The choice, then the rebuild's answer: the rebuild keeps the store chosen while it waited.
  ASSERT_TRUE(waitUntil([&] { return delivered >= 2; }));
  EXPECT_EQ(chosen(c), second.toStdString());
  EXPECT_TRUE(waitUntil([&] { return contextOf(c) == second; }));
}

}  // namespace
}  // namespace dm
