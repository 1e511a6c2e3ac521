// The till's display controller on a fake clock, with a host that records what it would send:
// the return to idle after a sale, the picture cache, everything again for a late display, the
// colours of the palette in force and the device's choice to open the display by itself.

#include "core/brand_palette.h"
#include "display/customer_display.h"
#include "dm/clock.h"
#include "dm/test/async.h"
#include "core/local_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <functional>
#include <utility>

using namespace dm;

namespace {

class RecordingHost : public DisplayHost {
public:
  std::vector<Json> sent;
  int opens = 0, closes = 0;
  bool canOpen = true;

  void greet() {
    setConnected(true);
    if (onHello) onHello();
  }
  QCoro::Task<bool> open() override {
    ++opens;
    co_return canOpen;
  }
  void send(const Json& message) override {
    if (connected()) sent.push_back(message);
  }
  // While `holding`, frames wait in the socket: what waits for them runs at `flush`.
  bool holding = false;
  std::vector<std::function<void()>> unsent;
  void afterSent(std::function<void()> then) override {
    if (holding)
      unsent.push_back(std::move(then));
    else
      then();
  }
  void flush() {
    auto due = std::exchange(unsent, {});
    for (auto& then : due) then();
  }
  QCoro::Task<void> close() override {
    ++closes;
    if (connected()) sent.push_back(Json{{"type", "close"}});
    setConnected(false);
    co_return;
  }
  QStringList kinds() const {
    QStringList out;
    for (const Json& m : sent) {
      const std::string type = m["type"];
      out << qstr(type == "frame"   ? "frame:" + m["frame"]["phase"].get<std::string>()
                  : type == "photo" ? "photo:" + m["path"].get<std::string>()
                                    : type);
    }
    return out;
  }
};

struct Controller : ::testing::Test {
  ScopedFakeClock fake;
  RecordingHost* host = nullptr;
  std::unique_ptr<CustomerDisplay> display;

  void SetUp() override {
    auto h = std::make_unique<RecordingHost>();
    host = h.get();
    display = std::make_unique<CustomerDisplay>(std::move(h));
  }
  static DisplayFrame frame(DisplayPhase phase, int thanks = 6) {
    DisplaySettings s;
    s.thanksSeconds = thanks;
    s.theme = QStringLiteral("light");
    return DisplayFrame::sample(s, QStringLiteral("https://x/logo.png"), phase, QStringLiteral("S"));
  }
  void after(int ms) { fake.clock.advance(std::chrono::milliseconds(ms)); }
};

}  // namespace

TEST_F(Controller, ThanksReturnToIdleAfterTheStoresSecondsUnlessAnotherFrameCame) {
  host->greet();
  display->show(frame(DisplayPhase::done));
  after(5999);
  EXPECT_EQ(display->current()->phase, DisplayPhase::done);
  after(1);
  const DisplayFrame& idle = *display->current();
  EXPECT_EQ(idle.phase, DisplayPhase::idle);
  EXPECT_EQ(idle.store, "S");
  EXPECT_EQ(idle.logo, "https://x/logo.png");
  EXPECT_EQ(idle.settings.theme, "light");
  EXPECT_FALSE(idle.cashier);
  EXPECT_TRUE(idle.lines.empty());
  EXPECT_EQ(idle.total + idle.subtotal + idle.vat + idle.rounding + idle.discount, 0);
  EXPECT_TRUE(idle.vatRegistered);
  EXPECT_FALSE(idle.paid || idle.change || idle.qr || idle.invoiceNo || idle.last || idle.photo);
  EXPECT_EQ(host->kinds(), (QStringList{"frame:done", "frame:idle"}));

  // A new sale 2 s into the thanks: no idle frame comes.
  host->sent.clear();
  display->show(frame(DisplayPhase::done));
  after(2000);
  display->show(frame(DisplayPhase::cart));
  after(60000);
  EXPECT_EQ(host->kinds(), (QStringList{"frame:done", "frame:cart"}));

  // Two sales a second apart: the idle frame follows the second by its own seconds.
  host->sent.clear();
  display->show(frame(DisplayPhase::done, 8));
  after(1000);
  display->show(frame(DisplayPhase::done, 8));
  after(7999);
  EXPECT_EQ(display->current()->phase, DisplayPhase::done);
  after(1);
  EXPECT_EQ(display->current()->phase, DisplayPhase::idle);
  EXPECT_EQ(fake.clock.pendingTimers(), 0);
}

TEST_F(Controller, TheThanksSecondsCountFromWhenTheDoneFrameHasLeft) {
  host->greet();
  host->holding = true;
  display->show(frame(DisplayPhase::done));
  after(300);  // the receipt opening holds the loop, and the frame with it
  host->flush();
  after(5999);
  EXPECT_EQ(display->current()->phase, DisplayPhase::done);
  after(1);
  EXPECT_EQ(display->current()->phase, DisplayPhase::idle);

  // A frame that follows before the done frame has left leaves no thanks timer behind.
  display->show(frame(DisplayPhase::done));
  display->show(frame(DisplayPhase::cart));
  host->flush();
  EXPECT_EQ(fake.clock.pendingTimers(), 0);
}

TEST_F(Controller, ALateDisplayGetsThePicturesOldestFirstThenOnlyTheLatestFrame) {
  display->photo(QStringLiteral("p1"), "1");
  display->photo(QStringLiteral("p2"), "2");
  display->photo(QStringLiteral("p3"), "3");
  display->show(frame(DisplayPhase::cart));
  display->show(frame(DisplayPhase::paying));
  EXPECT_TRUE(host->sent.empty());  // nobody to send to yet
  host->greet();
  EXPECT_EQ(host->kinds(), (QStringList{"photo:p1", "photo:p2", "photo:p3", "frame:paying"}));
  EXPECT_EQ(host->sent[0]["data"], QByteArray("1").toBase64().toStdString());
  // Every greeting sends everything again.
  host->sent.clear();
  host->greet();
  EXPECT_EQ(host->sent.size(), 4u);
}

TEST_F(Controller, KeepsTheSixLatestPicturesAndSendsEachOnce) {
  host->greet();
  for (int i = 1; i <= 7; ++i) display->photo(QStringLiteral("p%1").arg(i), QByteArray::number(i));
  EXPECT_FALSE(display->hasPhoto(QStringLiteral("p1")));
  for (int i = 2; i <= 7; ++i) EXPECT_TRUE(display->hasPhoto(QStringLiteral("p%1").arg(i))) << i;
  EXPECT_EQ(host->sent.size(), 7u);
  display->photo(QStringLiteral("p4"), "4");  // known: not sent again
  EXPECT_EQ(host->sent.size(), 7u);
  display->photo(QStringLiteral("p1"), "1");  // evicted: sent again, and the oldest goes
  EXPECT_EQ(host->sent.size(), 8u);
  EXPECT_FALSE(display->hasPhoto(QStringLiteral("p2")));
  host->sent.clear();
  host->greet();
  EXPECT_EQ(host->kinds(), (QStringList{"photo:p3", "photo:p4", "photo:p5", "photo:p6", "photo:p7", "photo:p1"}));
}

TEST_F(Controller, FramesCarryThePaletteInForceWhenTheyAreSent) {
  host->greet();
  display->show(frame(DisplayPhase::cart));
  AppColors::setPalette(BrandPalette::of(0xFF1E40AF, 0xFFF59E0B));
  display->show(frame(DisplayPhase::paying));
  AppColors::setPalette(BrandPalette::builtIn());
  EXPECT_EQ(host->sent[0]["colors"], Json({{"brand", "#0D3A2D"}, {"accent", "#C98B4A"}}));
  EXPECT_EQ(host->sent[1]["colors"], Json({{"brand", "#1E40AF"}, {"accent", "#F59E0B"}}));
  EXPECT_EQ(host->sent[1]["frame"], frame(DisplayPhase::paying).toJson());
  EXPECT_EQ(CustomerDisplay::frameMessage(DisplayFrame{})["type"], "frame");
}

TEST_F(Controller, TheDeviceRemembersWhetherTheDisplayOpensByItself) {
  QTemporaryDir dir;
  test::run(LocalStore::init(dir.filePath(QStringLiteral("preferences.sqlite"))));
  const QString key = QString::fromLatin1(kDisplayAutoKey);
  EXPECT_FALSE(display->autoOpen());  // missing means no

  host->canOpen = false;
  EXPECT_FALSE(test::run(display->open()));
  EXPECT_FALSE(display->autoOpen());
  host->canOpen = true;
  EXPECT_TRUE(test::run(display->open()));
  EXPECT_EQ(LocalStore::getJson(key), Json(true));
  EXPECT_TRUE(display->autoOpen());

  // Closing while nothing is connected stores false and sends nothing.
  test::run(display->close());
  EXPECT_EQ(LocalStore::getJson(key), Json(false));
  EXPECT_FALSE(display->autoOpen());
  EXPECT_TRUE(host->sent.empty());

  // Open while connected still remembers.
  host->greet();
  EXPECT_TRUE(test::run(display->open()));
  EXPECT_EQ(LocalStore::getJson(key), Json(true));
  test::run(display->close());
  EXPECT_EQ(host->kinds(), QStringList{"close"});
  EXPECT_FALSE(display->connected());

  // Only the JSON true counts.
  test::run(LocalStore::putJson(key, Json("true")));
  EXPECT_FALSE(display->autoOpen());
  LocalStore::close();
  EXPECT_FALSE(display->autoOpen());  // no store: not set
}

TEST_F(Controller, TheEndOfASessionClosesTheDisplayAndForgetsItsStore) {
  QTemporaryDir dir;
  test::run(LocalStore::init(dir.filePath(QStringLiteral("preferences.sqlite"))));
  host->greet();
  EXPECT_TRUE(test::run(display->open()));
  display->photo(QStringLiteral("p1"), "1");
  display->show(frame(DisplayPhase::done));
  display->endSession();
  EXPECT_EQ(host->kinds(), (QStringList{"photo:p1", "frame:done", "close"}));
  EXPECT_FALSE(display->connected());
  EXPECT_FALSE(display->current());
  EXPECT_FALSE(display->hasPhoto(QStringLiteral("p1")));
  EXPECT_EQ(fake.clock.pendingTimers(), 0);
  // The next member's till opens it by itself as before.
  EXPECT_TRUE(display->autoOpen());
  // A display that greets later gets nothing of the last store.
  host->sent.clear();
  host->greet();
  EXPECT_TRUE(host->sent.empty());
  LocalStore::close();
  // The display's own write of "open" goes on once the store has committed it.
  QCoreApplication::processEvents();
}
