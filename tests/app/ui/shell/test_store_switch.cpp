// Switching store against the development backend: the session keeps a choice made while it
// reloads, and the shell changes store all at once or, when the new store cannot be opened,
// stays on the store in force and says why.

#include "shell_fixture.h"

#include "core/failure.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QAbstractItemView>
#include <QApplication>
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

  reactive::Container& c() { return *containerOf(root.get()); }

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

TEST_F(StoreSwitchTest, TheChooserHasItsArrowAndListsEveryStoreWhole) {
  signedInTwoStores();
  for (const char* lang : {"ar", "en"}) {
    SCOPED_TRACE(lang);
    c().read(localeProvider.notifier()).setState(QString::fromLatin1(lang));
    QComboBox* chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      chooser = find<QComboBox>(QStringLiteral("storeChooser"));
      return chooser && chooser->isVisible() &&
             chooser->layoutDirection() == (QLatin1String(lang) == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    }));
    // The arrow: ink at the end of the line, in the drop-down's room.
    const QImage shot = chooser->grab().toImage();
    const bool rtl = chooser->layoutDirection() == Qt::RightToLeft;
    const QRect arrowRoom(rtl ? 8 : chooser->width() - 28, chooser->height() / 2 - 6, 20, 12);
    int ink = 0;
    for (int y = arrowRoom.top(); y <= arrowRoom.bottom(); ++y)
      for (int x = arrowRoom.left(); x <= arrowRoom.right(); ++x)
        if (qGray(shot.pixel(x, y)) < 160) ++ink;
    EXPECT_GT(ink, 6);

    chooser->showPopup();
    QAbstractItemView* list = chooser->view();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    QApplication::processEvents();
    // Each store on a whole row, inside the list.
    for (int row = 0; row < chooser->count(); ++row)
      EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(chooser->model()->index(row, 0)))) << row;
    chooser->hidePopup();
  }
}

TEST_F(StoreSwitchTest, AStoreThatCannotBeOpenedLeavesTheStoreInForceAndSaysWhy) {
  auto& c = signedInTwoStores();
  c.read(routerProvider)->go(QStringLiteral("/invoices"));
  landsOn(c, QStringLiteral("/invoices"));
  const QRgb brand = AppColors::brand();
  const QString storeName = find<QLabel>(QStringLiteral("storeName"))->toolTip();
  // The server is out of reach and the other store was never opened on this device.
  server->script(Json{{"procedure", "my_context"}, {"delay_ms", 300}, {"drop", true}});
  auto* chooser = find<QComboBox>(QStringLiteral("storeChooser"));
  chooser->activated(chooser->findData(second));

  // At work: the chooser shows the store asked for, shut, beside a spinner; nothing else moved.
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("storeSwitchBusy")) != nullptr; }));
  chooser = find<QComboBox>(QStringLiteral("storeChooser"));
  EXPECT_EQ(chooser->currentData().toString(), second);
  EXPECT_FALSE(chooser->isEnabled());
  EXPECT_EQ(chosen(c), first.toStdString());
  grab(QStringLiteral("shell-store-switching-1280-ar.png"));

  // Failed: back on the store in force, with the reason in red.
  ASSERT_TRUE(waitUntil([&] { return !shell(c)->switching(); }));
  EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("storeSwitchBusy")) == nullptr; }));
  chooser = find<QComboBox>(QStringLiteral("storeChooser"));
  EXPECT_EQ(chooser->currentData().toString(), first);
  EXPECT_TRUE(chooser->isEnabled());
  auto* snack = SnackHost::of(root.get(), false);
  ASSERT_TRUE(snack && snack->showing());
  EXPECT_TRUE(snack->isError());
  EXPECT_EQ(snack->text(), L10n(true).t(QStringLiteral("err_offline")));
  EXPECT_EQ(chosen(c), first.toStdString());
  EXPECT_EQ(contextOf(c), first);
  EXPECT_EQ(AppColors::brand(), brand);
  EXPECT_EQ(find<QLabel>(QStringLiteral("storeName"))->toolTip(), storeName);
  EXPECT_EQ(location(c), QStringLiteral("/invoices"));
  grab(QStringLiteral("shell-store-switch-failed-1280-ar.png"));
}

TEST_F(StoreSwitchTest, TheAccountMenuSwitchShowsItWorksThenChangesStoreAllAtOnce) {
  auto& c = signedInTwoStores(1000);
  const QRgb brand = AppColors::brand();
  server->script(Json{{"procedure", "my_context"}, {"delay_ms", 300}});
  auto menuAction = [&](const QString& value) -> QAction* {
    auto* button = find<QToolButton>(QStringLiteral("accountMenu"));
    for (QAction* a : button->menu()->actions())
      if (a->data().toString() == value) return a;
    return nullptr;
  };
  ASSERT_TRUE(menuAction(QStringLiteral("t:") + second));
  menuAction(QStringLiteral("t:") + second)->trigger();

  ASSERT_TRUE(waitUntil([&] { return shell(c)->switching(); }));
  ASSERT_TRUE(waitUntil([&] {
    auto* busy = find(QStringLiteral("accountBusy"));
    return busy && busy->isVisible();
  }));
  // The store asked for is marked, and no store can be chosen meanwhile.
  EXPECT_TRUE(menuAction(QStringLiteral("t:") + second)->isChecked());
  EXPECT_FALSE(menuAction(QStringLiteral("t:") + first)->isEnabled());
  EXPECT_EQ(chosen(c), first.toStdString());
  EXPECT_EQ(AppColors::brand(), brand);

  ASSERT_TRUE(waitUntil([&] { return !shell(c)->switching(); }));
  // Chosen and its context there by the time the switch ends; its colours follow at once.
  EXPECT_EQ(chosen(c), second.toStdString());
  EXPECT_EQ(contextOf(c), second);
  EXPECT_TRUE(waitUntil([&] { return AppColors::brand() != brand; }));
  EXPECT_TRUE(landsOn(c, QStringLiteral("/home")));
  EXPECT_TRUE(waitUntil([&] { return !find(QStringLiteral("accountBusy"))->isVisible(); }));
  // One request for the new store's context: the switch's.
  int contexts = 0;
  for (const Json& e : server->requestLog())
    if (e.value("path", "") == "/rest/v1/rpc/my_context" &&
        e["body"].value("p_tenant", "") == second.toStdString())
      ++contexts;
  EXPECT_EQ(contexts, 1);
}

}  // namespace
}  // namespace dm
