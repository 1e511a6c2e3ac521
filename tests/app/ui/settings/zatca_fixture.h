#pragma once

// The e-invoicing console against the development backend: the simulation store's owner signed
// in, the protected store in memory, the authority's stand-in, and helpers to find the console's
// pieces, answer its dialogs and take its pictures.

#include "../shell/shell_fixture.h"

#include "api_standin.h"
#include "dm/devbackend/dev_ca.h"
#include "dm/secure_storage.h"
#include "happy_authority.h"
#include "offline/device_registration.h"
#include "offline/device_unit.h"
#include "data/zatca_api.h"
#include "ui/settings/zatca_page.h"
#include "ui/widgets/file_saving.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace dm::test {

inline const QString kSimStore = QStringLiteral("d0000051-0000-4000-8000-000000000001");
inline const QString kSimS1 = QStringLiteral("b0000051-0000-4000-8000-000000000001");

// A save dialog that answers from the test.
class SaveDialogStandIn : public FileSelector {
public:
  std::optional<QString> answer;
  int asked = 0;
  QString lastName;
  QCoro::Task<std::optional<QString>> saveFileName(QString name, QStringList) override {
    ++asked;
    lastName = name;
    std::optional<QString> copy = answer;
    co_return copy;
  }
  QCoro::Task<std::optional<QString>> openFileName(QStringList) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> openImage() override { co_return std::nullopt; }
};

struct ZatcaFixture : ShellFixture {
  SaveDialogStandIn saveDialog;
  MemorySecureStorage keys;
  devbackend::DevCa ca;
  std::unique_ptr<einv::test::HappyAuthority> happy;
  std::unique_ptr<einv::test::AuthorityStandIn> authority;

  void SetUp() override {
    ShellFixture::SetUp();
    SecureKeyVault::use(&keys);
    happy = std::make_unique<einv::test::HappyAuthority>(ca);
    authority = std::make_unique<einv::test::AuthorityStandIn>();
    authority->onRequest([this](const einv::test::RecordedRequest& r, int i) { return happy->answer(r, i); });
    einv::FatooraClient::Options o;
    o.gatewayUrl = authority->gatewayUrl();
    o.extraCaCertificates = einv::test::testTls().ca();
    setAuthorityClientOptions(o);
  }
  // The application's start puts the platform's file dialogs in place: ours go in after it.
  void useSaveDialog() { setFileSelector(&saveDialog); }
  void TearDown() override {
    ShellFixture::TearDown();
    setFileSelector(nullptr);
    setAuthorityClientOptions(std::nullopt);
    SecureKeyVault::use(nullptr);
  }

  // The console of the simulation store, its content loaded.
  ZatcaPage* console(reactive::Container& c, int width = 1280) {
    c.read(routerProvider)->go(QStringLiteral("/zatca"));
    ZatcaPage* page = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (page = find<ZatcaPage>(QStringLiteral("ZatcaPage"))) && content(); }, std::chrono::seconds(15)));
    root->resize(width, 900);
    QApplication::processEvents();
    return page;
  }
  QWidget* content() { return find<QWidget>(QStringLiteral("zatcaContent")); }
  // Reads the overview again and waits until the page shows what `shown` looks for.
  bool refreshUntil(ZatcaPage* page, const std::function<bool()>& shown) {
    page->refresh();
    return waitUntil(shown, std::chrono::seconds(15));
  }
  template <class W = QWidget>
  W* inContent(const QString& name) {
    QWidget* c = content();
    return c ? c->findChild<W*>(name) : nullptr;
  }
  QDialog* dialog(const QString& name) {
    QDialog* d = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) d = qobject_cast<QDialog*>(w);
      return d != nullptr;
    })) << name.toStdString();
    QApplication::processEvents();
    return d;
  }
  void shoot(QWidget* w, const QString& name) {
    const QString dir = artifactsDir();
    if (dir.isEmpty() || !w) return;
    waitUntil([] { return false; }, std::chrono::milliseconds(250));  // queued shows and layouts settle
    w->grab().save(QDir(dir).filePath(name + QStringLiteral("-") + Language::instance().code() + QStringLiteral(".png")));
  }
  // Types text the way a keyboard does, any script (QTest types ASCII only).
  static void type(QWidget* w, const QString& text) {
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(w, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(w, &release);
    }
  }
  void stopWorker() {
    server->withState([](devbackend::State& s) {
      for (Json& r : s.table("zatca_worker")) r["running"] = false;
    });
  }
  // The worker's last sign of life, `seconds` ago by the backend's clock (the home screen's reads
  // may have refreshed it before the worker stopped).
  void workerLastSeen(std::int64_t seconds) {
    server->withState([seconds](devbackend::State& s) {
      for (Json& r : s.table("zatca_worker")) r["seen_at"] = devbackend::State::isoAt(s.nowMs() - seconds * 1000);
    });
  }
};

}  // namespace dm::test
