// The splash page when the session cannot be loaded: the whole reason, whatever its length.

#include "shell_fixture.h"

#include "ui/shell/splash_page.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace dm {
namespace {

using test::waitUntil;

struct SplashTest : test::ShellFixture {};

TEST_F(SplashTest, ALongReasonShowsAllItsLinesAboveTheRetryButton) {
  {
    auto& c = startApp();
    signIn(c, QStringLiteral("owner@demo.dunmora.test"), QStringLiteral("Demo-Owner-2026"));
    landsOn(c, QStringLiteral("/home"));
  }
  // The next start finds the kept sign-in and a store list that fails with a long explanation.
  server->script(Json{{"procedure", "my_tenants"},
                      {"error", Json{{"status", 500}, {"code", "P0001"}, {"message", "clock_skew"}}}});
  startApp();
  SplashPage* splash = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    splash = find<SplashPage>(QStringLiteral("SplashPage"));
    return splash && splash->failed();
  }));
  QLabel* error = splash->errorLabel();
  EXPECT_EQ(error->text(), t(QStringLiteral("err_clock_skew")));
  for (const int width : {900, 360}) {
    SCOPED_TRACE(width);
    root->resize(width, 600);
    QApplication::processEvents();
    QTest::qWait(20);
    EXPECT_LE(error->width(), 420);
    EXPECT_GE(error->height(), error->heightForWidth(error->width()));
    EXPECT_GE(error->height(), 2 * error->fontMetrics().lineSpacing()) << "the reason takes more than one line";
    const QRect text(error->mapTo(root.get(), QPoint()), error->size());
    const QRect retry(splash->retryButton()->mapTo(root.get(), QPoint()), splash->retryButton()->size());
    EXPECT_LE(text.bottom(), retry.top());
    grab(QStringLiteral("splash-long-reason-%1-ar.png").arg(width));
  }
}

}  // namespace
}  // namespace dm
