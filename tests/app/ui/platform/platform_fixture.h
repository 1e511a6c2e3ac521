#pragma once

// The application against the development backend with a platform operator signed in through
// the second factor (codes from oathtool), and helpers for the console's screens: scripted
// answers of the admin procedures, the requests they made, pictures for a person to look at.

#include "../auth/auth_fixture.h"

#include "core/brand_palette.h"
#include "ui/platform/platform_mfa_page.h"

#include <QApplication>

#include <QProcess>
#include <QTemporaryDir>

namespace dm::test {

inline const QString kOperatorEmail = QStringLiteral("operator@platform.dunmora.test");
inline const QString kOperatorPassword = QStringLiteral("Demo-Operator-2026");
inline const QString kOperatorSecret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

// The current code of a base32 secret, from the independent oathtool.
inline QString totpCode(const QString& secret) {
  QProcess p;
  p.start(QStringLiteral("oathtool"), {QStringLiteral("--totp"), QStringLiteral("-b"), secret});
  p.waitForFinished(5000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// What zbarimg reads from a picture: the text of the first code found.
inline QString scanQr(const QImage& picture) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("qr.png"));
  picture.save(file);
  QProcess p;
  p.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct PlatformFixture : AuthFixture {
  void TearDown() override {
    AuthFixture::TearDown();
    setPalette(BrandPalette::builtIn());
  }

  template <class T>
  T* current(reactive::Container& c) {
    T* found = nullptr;
    waitUntil([&] { return (found = dynamic_cast<T*>(page(c))) != nullptr; });
    if (!found) ADD_FAILURE() << "not the expected page at " << location(c).toStdString();
    return found;
  }

  // Types the operator's code on the second-factor page and waits for the console.
  void passSecondFactor(reactive::Container& c, const QString& secret) {
    auto* mfa = current<PlatformMfaPage>(c);
    ASSERT_NE(mfa, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !mfa->loading(); }));
    const QString code = totpCode(secret);
    ASSERT_EQ(code.size(), 6) << "oathtool gave no code";
    mfa->codeField()->setText(code);
    QTest::keyClick(mfa->codeField(), Qt::Key_Return);
    ASSERT_TRUE(landsOn(c, QStringLiteral("/platform")));
  }

  // The seeded operator (verified authenticator) on the console, in a window `width` wide.
  reactive::Container& console(int width = 1280) {
    auto& c = startApp();
    root->resize(width, 860);
    signIn(c, kOperatorEmail, kOperatorPassword);
    EXPECT_TRUE(landsOn(c, QStringLiteral("/platform-mfa")));
    passSecondFactor(c, kOperatorSecret);
    return c;
  }

  void go(reactive::Container& c, const QString& where) {
    c.read(routerProvider)->go(where);
    landsOn(c, where);
  }

  // The next `times` calls of a procedure answer `reply`.
  void answer(const std::string& procedure, const Json& reply, int times = 20) {
    server->script({{"procedure", procedure}, {"reply", reply}, {"times", times}});
  }

  // The logged calls of one procedure, in order.
  std::vector<Json> calls(const std::string& procedure) {
    std::vector<Json> out;
    for (const Json& r : server->requestLog())
      if (r.value("path", "") == "/rest/v1/rpc/" + procedure) out.push_back(r);
    return out;
  }

  // The language switch as the application's own button makes it.
  void language(reactive::Container& c, const char* code) {
    c.read(localeProvider.notifier()).setState(QString::fromLatin1(code));
    QApplication::processEvents();
    QApplication::processEvents();
  }

  void picture(const QString& name) {
    if (SnackHost* host = SnackHost::of(root.get(), false)) host->dismiss();
    QApplication::processEvents();
    QApplication::processEvents();
    shot(name);
  }
};

}  // namespace dm::test
