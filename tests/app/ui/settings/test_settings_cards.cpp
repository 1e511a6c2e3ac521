// The settings page's cards against the development backend: the logo's upload, replacement and
// removal, the business activity and module switches, the clock, the payment methods and the
// store colours, each with the exact write it makes and its failure keeping the old value.

#include "settings_fixture.h"

#include "ui/settings/activity_card.h"
#include "ui/settings/brand_colors_card.h"
#include "ui/settings/terms_card.h"
#include "ui/settings/logo_card.h"
#include "ui/settings/settings_form.h"
#include "ui/settings/settings_page.h"
#include "ui/settings/switch_cards.h"
#include "ui/widgets/file_saving.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace dm {
namespace {

using test::waitUntil;

// Adds a scripted file picker and a temporary folder to the settings fixture. Checks read either
// the backend's own state (logoPath, object) or the app's reloaded view of it (context,
// contextHolds); the two can differ until a reload has finished.
struct SettingsCardsTest : test::SettingsFixture {
  FakeFileSelector picker;
  QTemporaryDir files;

  void TearDown() override {
    // The app holds a pointer to the picker member, so it is taken out before this object and the
    // picker are destroyed.
    setFileSelector(nullptr);
    SettingsFixture::TearDown();
  }
  // Looked up afresh at every call. Tests go through page() again after a reload instead of
  // relying on a card pointer taken before it.
  SettingsPage* page() { return find<SettingsPage>(QStringLiteral("SettingsPage")); }
  void open(const test::Account& who = test::kOwner) {
    as(who);
    setFileSelector(&picker);  // after the start, which installs the platform's own
    go(QStringLiteral("/settings"));
    // Opening is finished when both the logo card and the branches card exist; before that the
    // accessors tests use may still give null.
    ASSERT_TRUE(waitUntil([&] { return page() && page()->logoCard() && page()->branchesCard(); }));
  }
  // Reads what the app holds at this moment without waiting. While nothing is loaded it gives a
  // default StoreContext, so after a write call contextHolds() first.
  StoreContext context() {
    const auto ctx = app->read(storeContextProvider);
    return ctx.valueOrNull() && *ctx.valueOrNull() ? **ctx.valueOrNull() : StoreContext();
  }
  // Waits until the reloaded store context says `holds`.
  bool contextHolds(const std::function<bool(const StoreContext&)>& holds) {
    // A context that is still loading is not examined, even if it has a value on hand, so `holds`
    // is judged on a finished load.
    return waitUntil([&] {
      const auto ctx = app->read(storeContextProvider);
      return !ctx.isLoading() && ctx.valueOrNull() && *ctx.valueOrNull() && holds(**ctx.valueOrNull());
    });
  }
  // Writes the bytes into the temporary folder and returns the path. The file is closed when f
  // goes out of scope, so the contents are complete for the caller. A name used twice overwrites
  // the earlier file.
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = files.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
  }
  // Read from the first row of the backend's tenants table, so it shows what was really stored,
  // whatever the app displays. A null column becomes an empty string.
  QString logoPath() {
    const Json v = server->rows("tenants")[0].value("logo_path", Json());
    return v.is_string() ? qstr(v.get<std::string>()) : QString();
  }
  // Copies the stored bytes out while the backend's state is held. An object that does not exist
  // gives an empty array, which is how the tests recognise a removed logo.
  QByteArray object(const QString& path) {
    QByteArray out;
    server->withState([&](devbackend::State& s) {
      auto& objects = s.buckets["store-logos"];
      if (const auto it = objects.find(str(path)); it != objects.end())
        out = QByteArray::fromStdString(it->second.bytes);
    });
    return out;
  }
  // A picture's size as an independent reader, Pillow, measures it.
  QString pillowSize(const QByteArray& bytes) {
    const QString path = file(QStringLiteral("measured"), bytes);
    // The system interpreter is tried first, then the one on the PATH. Failing to start, running
    // over 20 seconds or exiting with an error, as when Pillow is not installed, moves on to the
    // next. Only when both fail is the test marked as failed.
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
      QProcess p;
      p.start(
          python,
          {QStringLiteral("-c"),
           QStringLiteral("import sys; from PIL import Image; print('%dx%d' % Image.open(sys.argv[1]).size)"), path});
      if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    ADD_FAILURE() << "no python3 with Pillow (python3-pil) to measure the picture";
    return {};
  }
  int storageRequests() {
    int n = 0;
    // rfind with position 0 can match only at the start, so this adds one for every path beginning
    // with /storage/.
    for (const Json& r : server->requestLog()) n += r.value("path", "").rfind("/storage/", 0) == 0;
    return n;
  }
};

// Encodes a single-colour picture in memory, giving the upload tests a real file of exactly known
// pixel size.
QByteArray image(QSize size, const char* format) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(QColor(0x0F, 0x76, 0x6E));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, format);
  return bytes;
}

TEST_F(SettingsCardsTest, TheLogoIsUploadedReplacedAndRemoved) {
  open();
  auto* card = page()->logoCard();
  // The seeded logo has to be loaded before the test begins, so that a later Shown state is
  // compared against a settled start.
  ASSERT_TRUE(waitUntil([&] { return card->preview()->state() == detail::LogoPreview::State::Shown; }));
  EXPECT_EQ(card->uploadButton()->text(), t(QStringLiteral("logo_change")));
  const QString seeded = logoPath();

  // Closing the picker changes nothing.
  picker.setAnswer(std::nullopt);
  test::run(card->pick());
  EXPECT_FALSE(card->busy());
  EXPECT_EQ(logoPath(), seeded);

  // A large picture is fitted within 800 by 800 before it goes; the old logo is removed.
  picker.setAnswer(file(QStringLiteral("big.png"), image({1600, 1200}, "PNG")));
  test::run(card->pick());
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("logo_saved")).toStdString());
  const QString uploaded = logoPath();
  EXPECT_NE(uploaded, seeded);
  EXPECT_TRUE(object(seeded).isEmpty());
  // 1600 by 1200 is halved to 800 by 600: the longer side meets the limit and the 4:3 shape is
  // kept. The stored bytes are measured, not the picture the app holds.
  EXPECT_EQ(pillowSize(object(uploaded)), "800x600");
  // The preview is checked after the reloaded context names the new path; earlier, Shown could
  // still refer to the old logo.
  ASSERT_TRUE(contextHolds([&](const StoreContext& c) { return c.logoPath == uploaded; }));
  EXPECT_TRUE(waitUntil([&] { return card->preview()->state() == detail::LogoPreview::State::Shown; }));

  // Removing asks first: Cancel keeps the logo; Remove takes it away and the card offers an
  // upload again.
  dismissSnack();
  // Waits for the question to open and presses the named button. remove() is called without being
  // awaited, since it cannot finish until this answer is given.
  const auto answer = [&](const char* button) {
    QDialog* question = wait<QDialog>(QStringLiteral("removeLogo"));
    ASSERT_TRUE(question);
    question->findChild<QPushButton*>(QString::fromLatin1(button))->click();
  };
  card->remove();
  answer("no");
  // There is no event to wait for when nothing should happen, so an unwanted removal is given 100
  // ms to show itself.
  QTest::qWait(100);
  EXPECT_EQ(logoPath(), uploaded);
  EXPECT_FALSE(card->busy());
  card->remove();
  answer("yes");
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("logo_removed")).toStdString());
  EXPECT_TRUE(object(uploaded).isEmpty());
  ASSERT_TRUE(contextHolds([](const StoreContext& c) { return !c.logoPath; }));
  EXPECT_TRUE(waitUntil([&] { return card->uploadButton()->text() == t(QStringLiteral("logo_upload")); }));
  EXPECT_FALSE(card->removeButton()->isVisible());
  EXPECT_EQ(card->preview()->state(), detail::LogoPreview::State::None);
}

TEST_F(SettingsCardsTest, RefusedPicturesSendNothingAndARefusedRowKeepsTheOldLogo) {
  open();
  auto* card = page()->logoCard();
  const QString seeded = logoPath();
  struct Case {
    QByteArray bytes;
    const char* message;
  };
  // The GIF is 6 + 614400 bytes, which is over the size limit too, yet the type message is
  // expected: the type is judged before the size. The second begins with JPEG's leading bytes and
  // is 3 + 524286 = 524289 bytes long, one more than 512 KiB.
  const Case cases[] = {{QByteArray("GIF89a") + QByteArray(600 * 1024, 'g'), "err_logo_type"},
                        {QByteArray("\xFF\xD8\xFF", 3) + QByteArray(524286, 'j'), "err_logo_size"}};
  for (const Case& c : cases) {
    // Clears the previous case's message, which could otherwise be read as the answer to this one.
    dismissSnack();
    server->clearLog();
    picker.setAnswer(file(QStringLiteral("picked"), c.bytes));
    test::run(card->pick());
    EXPECT_EQ(snack().toStdString(), t(QString::fromLatin1(c.message)).toStdString());
    EXPECT_EQ(storageRequests(), 0);
    EXPECT_FALSE(card->busy());
  }
  // The store row is not updated: the old logo is still the store's and still loads.
  dismissSnack();
  // Only the update of the store row is refused. The picture itself is acceptable, so this reaches
  // the stage where a new logo has been chosen but the store must go on pointing at the old one.
  server->script(
      Json{{"procedure", "rest:tenants"}, {"error", {{"status", 403}, {"code", "42501"}, {"message", "denied"}}}});
  picker.setAnswer(file(QStringLiteral("ok.png"), image({64, 64}, "PNG")));
  test::run(card->pick());
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("err_forbidden")).toStdString());
  EXPECT_EQ(logoPath(), seeded);
  // The old object is still in storage, so it cannot have been deleted ahead of the row update
  // that failed.
  EXPECT_FALSE(object(seeded).isEmpty());
  EXPECT_EQ(card->preview()->state(), detail::LogoPreview::State::Shown);
}

TEST_F(SettingsCardsTest, ModulesClockAndPaymentsMoveOnlyOnceSaved) {
  open();
  server->clearLog();
  auto* activity = page()->activityCard();
  ASSERT_TRUE(activity);
  // {"variants": true} set by hand; the switches show the store as seeded, and quotes turn over.
  EXPECT_TRUE(activity->moduleRow(QStringLiteral("variants"))->toggle()->isChecked());
  // Taken from the context rather than written as a constant, so the rest of the test only relies
  // on the value turning over.
  const bool quotes = context().uses(QStringLiteral("quotes"));
  EXPECT_EQ(activity->moduleRow(QStringLiteral("quotes"))->toggle()->isChecked(), quotes);
  activity->moduleRow(QStringLiteral("quotes"))->toggle()->click();
  EXPECT_EQ(activity->moduleRow(QStringLiteral("quotes"))->toggle()->isChecked(), quotes);  // not before the reload
  ASSERT_TRUE(contextHolds([&](const StoreContext& c) { return c.uses(QStringLiteral("quotes")) != quotes; }));
  // The card is fetched again on each poll, because the reload may have replaced the one the click
  // was made on.
  EXPECT_TRUE(waitUntil([&] {
    return page()->activityCard()->moduleRow(QStringLiteral("quotes"))->toggle()->isChecked() != quotes;
  }));
  // back() is the latest such request. The whole body is compared, so an extra or missing argument
  // fails as well.
  EXPECT_EQ(requests("POST", "/rest/v1/rpc/set_tenant_module").back()["body"],
            (Json{{"p_tenant", "d0000001-0000-4000-8000-000000000001"}, {"p_module", "quotes"}, {"p_on", !quotes}}));

  auto* clock = page()->clockCard();
  EXPECT_EQ(clock->selector()->selected(), 0);  // "clock_24h" false: 12 hours
  EXPECT_EQ(clock->example()->text(),
            t(QStringLiteral("clock_example"), {{QStringLiteral("t"), QStringLiteral("6:30 م")}}));
  // Segment 1 is the 24-hour choice; the same example time then reads 18:30 instead of 6:30.
  clock->selector()->segment(1)->click();
  ASSERT_TRUE(contextHolds([](const StoreContext& c) { return c.clock24h; }));
  EXPECT_TRUE(waitUntil([&] { return page()->clockCard()->example()->text().contains(QStringLiteral("18:30")); }));
  // The body holds the one changed column, so the write cannot disturb other settings of the
  // store.
  EXPECT_EQ(requests("PATCH", "/rest/v1/tenants").back()["body"], Json::parse(R"({"clock_24h":true})"));

  auto* payments = page()->paymentsCard();
  // Cash is shown as on but cannot be switched off.
  EXPECT_FALSE(payments->row(QStringLiteral("cash"))->toggle()->isEnabled());
  EXPECT_TRUE(payments->row(QStringLiteral("cash"))->toggle()->isChecked());
  EXPECT_FALSE(payments->row(QStringLiteral("tabby"))->toggle()->isChecked());
  EXPECT_TRUE(payments->row(QStringLiteral("split"))->subtitle().isEmpty());  // Mada missing counts as on
  EXPECT_EQ(payments->row(QStringLiteral("credit"))->subtitle(), t(QStringLiteral("pay_methods_credit_hint")));
  payments->row(QStringLiteral("mada"))->toggle()->click();
  ASSERT_TRUE(contextHolds([](const StoreContext& c) { return !c.offers(QStringLiteral("mada")); }));
  // Split payment depends on Mada: once Mada is off, its row gains a hint explaining this.
  EXPECT_TRUE(waitUntil([&] {
    return page()->paymentsCard()->row(QStringLiteral("split"))->subtitle() ==
           t(QStringLiteral("pay_methods_split_hint"));
  }));
  EXPECT_EQ(requests("POST", "/rest/v1/rpc/set_payment_method").back()["body"],
            Json::parse(R"({"p_tenant":"d0000001-0000-4000-8000-000000000001","p_method":"mada","p_on":false})"));

  // A write that fails keeps the old value and says why.
  dismissSnack();
  // The refusal is scripted for the next call. Because switches follow the store context and not
  // the click, credit stays on without anything having to be rolled back.
  server->script(
      Json{{"procedure", "set_payment_method"}, {"error", {{"status", 400}, {"code", "P0001"}, {"message", "boom"}}}});
  page()->paymentsCard()->row(QStringLiteral("credit"))->toggle()->click();
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("err_generic")).toStdString());
  EXPECT_TRUE(page()->paymentsCard()->row(QStringLiteral("credit"))->toggle()->isChecked());
  EXPECT_TRUE(context().offers(QStringLiteral("credit")));
}

TEST_F(SettingsCardsTest, ColoursSaveTheChosenPairOrNothingForTheBuiltInOne) {
  open();
  auto* card = page()->brandCard();
  // The demo store's own pair (#0F766E / #F59E0B) is no preset; nothing to save yet.
  EXPECT_FALSE(card->saveButton()->isEnabled());
  EXPECT_TRUE(card->resetButton()->isVisible());
  struct Case {
    std::function<void()> choose;
    Json sent;
  };
  // The order matters, as every case starts from the colours the one before it saved. The reset
  // sends null for both columns, not the built-in colours' values, and must therefore follow a
  // saved pair to have something to change.
  const Case cases[] = {
      {[&] { card->presetTile(QStringLiteral("navy"))->click(); },
       Json{{"brand_color", "#1E3A5F"}, {"accent_color", "#D4A24C"}}},
      {[&] { card->resetButton()->click(); }, Json{{"brand_color", nullptr}, {"accent_color", nullptr}}},
      {[&] {
         QTest::keyClicks(card->brandField(), QString());
         card->brandField()->setText(QString());
         // Typed in lower case and without the hash; it is sent as #4C1D95.
         QTest::keyClicks(card->brandField(), QStringLiteral("4c1d95"));
         card->accentField()->selectAll();
         QTest::keyClicks(card->accentField(), QStringLiteral("#E0A44A"));
       },
       Json{{"brand_color", "#4C1D95"}, {"accent_color", "#E0A44A"}}},
  };
  for (const Case& c : cases) {
    c.choose();
    ASSERT_TRUE(card->saveButton()->isEnabled());
    // Empties the log, so front() below is this case's own write.
    server->clearLog();
    card->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !requests("PATCH", "/rest/v1/tenants").empty(); }));
    EXPECT_EQ(requests("PATCH", "/rest/v1/tenants").front()["body"], c.sent);
    // Saved: the reloaded context matches the edit and Save turns itself off.
    EXPECT_TRUE(waitUntil([&] { return !card->busy() && !card->saveButton()->isEnabled(); }));
    // The invoice terms' numbers on the same page take the new brand colour at once.
    auto* badge = page()->termsCard()->findChild<QLabel*>(QStringLiteral("term_badge_0"));
    ASSERT_TRUE(badge);
    // Samples a point 4 pixels in from the left edge at mid height, where the badge's background
    // is expected rather than its number, and compares it with the theme's current brand shade.
    EXPECT_EQ(badge->grab().toImage().pixelColor(4, badge->height() / 2), shadeColor(Shade::Brand));
  }
  // A brand too light: the accent is not judged, the preview keeps the saved pair, no save.
  card->brandField()->selectAll();
  QTest::keyClicks(card->brandField(), QStringLiteral("#F2A65A"));
  EXPECT_EQ(card->brandError().toStdString(), t(QStringLiteral("brand_too_light")).toStdString());
  EXPECT_TRUE(card->accentError().isEmpty());
  EXPECT_FALSE(card->saveButton()->isEnabled());
  // 4C1D95 is the brand saved by the last case above. The preview stays on it although the field
  // now holds another colour.
  EXPECT_EQ(card->preview()->shownPalette().brand, 0xFF4C1D95);
  // Half a colour is not taken: the last good one stays.
  card->brandField()->selectAll();
  // Typing passes through #0D3 and stops at five digits, and neither may be taken. The value kept
  // is F2A65A, the last complete entry, even though it was refused as too light.
  QTest::keyClicks(card->brandField(), QStringLiteral("#0D3A2"));
  EXPECT_EQ(card->brand(), 0xFFF2A65A);
}

TEST_F(SettingsCardsTest, TheActivityIsPreviewedAndAppliedWithItsStarterItems) {
  open();
  auto* card = page()->activityCard();
  server->clearLog();
  card->changeActivity();  // the dialog stays open; its answer is not awaited here
  auto* dialog = wait<detail::ChangeActivityDialog>(QStringLiteral("changeActivity"));
  ASSERT_TRUE(dialog);
  // The activities arrive after the dialog has opened, and there are no buttons to press until
  // then.
  ASSERT_TRUE(waitUntil([&] { return !dialog->picker()->activities().empty(); }));
  // Presses the picker's button by its object name. An unknown key presses nothing, which the
  // checks after each call would reveal.
  auto pickPrimary = [&](const QString& key) {
    for (QPushButton* b : dialog->picker()->findChildren<QPushButton*>())
      if (b->objectName() == QStringLiteral("activity_") + key) b->click();
  };
  pickPrimary(QStringLiteral("food_service"));
  EXPECT_EQ(dialog->choice().selected, QStringLiteral("food_service"));
  test::run(dialog->preview());
  ASSERT_TRUE(dialog->previewValue());
  const Json previewed = requests("POST", "/rest/v1/rpc/preview_activity_change").back()["body"];
  EXPECT_EQ(previewed["p_primary"], "food_service");
  EXPECT_EQ(previewed["p_isic"], nullptr);  // the code of another group was cleared
  // The checks on the seed box need a group that comes with starter items.
  ASSERT_GT(dialog->previewValue()->starterItems, 0);
  ASSERT_TRUE(dialog->seedBox());
  EXPECT_TRUE(dialog->seedBox()->isChecked());
  // Unticked, then the selection changes: the preview goes, and the box stays unticked after a new one.
  dialog->seedBox()->setChecked(false);
  pickPrimary(QStringLiteral("grocery"));
  EXPECT_FALSE(dialog->previewValue());
  // A changed selection makes the old preview invalid, so the dialog's button goes back to asking
  // for a new one before anything can be applied.
  EXPECT_EQ(dialog->actionButton()->text(), t(QStringLiteral("activity_preview_btn")));
  pickPrimary(QStringLiteral("food_service"));
  test::run(dialog->preview());
  // The box is fetched again after the new preview instead of keeping a pointer to the earlier
  // one; the unticked choice has to survive between the two.
  ASSERT_TRUE(dialog->seedBox());
  EXPECT_FALSE(dialog->seedBox()->isChecked());
  dialog->seedBox()->setChecked(true);
  // QPointer turns null when the dialog is destroyed, so the wait below can tell that it is really
  // gone without touching freed memory.
  QPointer<detail::ChangeActivityDialog> open(dialog);
  test::run(dialog->apply());
  const Json applied = requests("POST", "/rest/v1/rpc/apply_activity_change").back()["body"];
  EXPECT_EQ(applied["p_seed"], true);
  EXPECT_EQ(applied["p_secondary"], Json::array());
  // Only the first eight characters are compared, leaving the rest of the message free to differ
  // from the bare translation.
  EXPECT_TRUE(snack().startsWith(t(QStringLiteral("activity_changed")).left(8)));
  EXPECT_TRUE(waitUntil([&] { return !open; }));
  ASSERT_TRUE(contextHolds([](const StoreContext& c) { return c.primaryActivity == QStringLiteral("food_service"); }));
}

}  // namespace
}  // namespace dm
