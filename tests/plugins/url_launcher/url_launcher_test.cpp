#include "dm/url_launcher.h"

#include <gtest/gtest.h>

#include <QList>

#ifdef HAVE_PLUGIN
#  include "dunmora_plugins.h"
#endif

namespace {

struct Case {
  const char* url;
  bool opens;
};

}  // namespace

TEST(UrlLauncher, OpensOnlyWebMailPhoneAndChatLinks) {
  const Case cases[] = {
      {"https://example.com/terms", true},
      {"http://example.com", true},
      {"HTTPS://Example.com/Privacy", true},
      {"https://wa.example/966501234567?text=%D9%85%D8%B1%D8%AD%D8%A8%D8%A7", true},
      {"https://wa.example/?text=hello%20there", true},
      {"mailto:owner@example.com?subject=Hi", true},
      {"tel:+966501234567", true},
      // Credentials in front of the host hide the site really opened.
      {"https://bank.example@evil.example/", false},
      {"https://user:secret@example.com/", false},
      {"https:///no-host", false},
      {"https:", false},
      {"mailto:", false},
      {"tel:", false},
      {"file:///etc/passwd", false},
      {"file:///C:/Windows/System32/cmd.exe", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"dunmora://auth?code=1", false},
      {"ftp://example.com/file", false},
      {"smb://server/share", false},
      {"whatsapp://send?phone=1", false},
      {"/relative/path", false},
      {"example.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    QList<QUrl> opened;
    dm::DesktopUrlLauncher launcher([&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    const QUrl url(QString::fromUtf8(c.url));
    EXPECT_EQ(dm::isOpenableUrl(url), c.opens) << c.url;
    EXPECT_EQ(launcher.openUrl(url), c.opens) << c.url;
    // A refused link never reaches the system's handler.
    EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.url;
    if (c.opens && !opened.isEmpty()) {
      EXPECT_EQ(opened.first(), url);
    }
  }
}

TEST(UrlLauncher, ReportsTheSystemFailingToOpen) {
  dm::DesktopUrlLauncher launcher([](const QUrl&) { return false; });
  EXPECT_FALSE(launcher.openUrl(QUrl("https://example.com")));
}

#ifdef HAVE_PLUGIN
TEST(UrlLauncherPlugin, PublishesTheLauncher) {
  // The engine's registrar is only a name tag to Publish; any non-null handle serves here.
  int tag = 0;
  UrlLauncherPluginRegister(reinterpret_cast<DunmoraPluginRegistrarRef>(&tag));
  auto* launcher = static_cast<dm::UrlLauncher*>(DunmoraServiceLookup(dm::kUrlLauncherService));
  ASSERT_NE(launcher, nullptr);
  // The published launcher keeps the same gate (a refused link is not handed to the system).
  EXPECT_FALSE(launcher->openUrl(QUrl("file:///etc/passwd")));
}
#endif
