// The customer-display card against the development backend: what it offers, when there is
// anything to save, saving and the fresh card after the store context reloads, a failed save,
// the stored values it must not rewrite, and the preview of unsaved settings; pictured in both
// languages (only when DUNMORA_TEST_ARTIFACTS is set).

#include "app_fixture.h"
#include "core/l10n.h"
#include "core/theme.h"
#include "data/management_api.h"
#include "display/customer_display_view.h"
#include "dm/test/paths.h"
#include "ui/settings/customer_display_card.h"
#include "ui/settings/customer_display_preview.h"
#include "ui/widgets/snack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace dm {
namespace {

// The tenant id a save from the card is expected to carry as p_tenant. The manager test also
// passes it straight to the API.
const QString kTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");

// A test signs in first, then shows the card: show() dereferences c, which stays null until
// signInAs() has started the app. The host owns the card through Qt's parent link, so card is a
// plain pointer that is valid only as long as the current host.
struct CardTest : test::AppFixture {
  reactive::Container* c = nullptr;
  std::unique_ptr<QWidget> host;
  CustomerDisplayCard* card = nullptr;

  void SetUp() override {
    AppFixture::SetUp();
    // A function-local static, so the fonts are loaded once per process even though SetUp runs
    // before every test.
    static const bool fonts = loadAppFonts(qEnvironmentVariable("DUNMORA_FONTS")) > 0;
    (void)fonts;
    applyLanguage(QStringLiteral("ar"));
  }
  void TearDown() override {
    // The host takes the card with it, so the widgets are gone before the base fixture tears down
    // the app they were built on.
    host.reset();
    AppFixture::TearDown();
    // The picture test ends in English; this puts Arabic back for whatever runs next in the same
    // process.
    applyLanguage(QStringLiteral("ar"));
  }
  StoreContext signInAs(const char* email, const char* password) {
    c = &startApp();
    signIn(*c, email, password);
    EXPECT_TRUE(landsOn(*c, "/home"));
    return context();
  }
  // Runs the provider's future to its end, so a context that is reloading is waited for. A missing
  // context is recorded as a failure and an empty one returned, which lets the test go on to its
  // other checks.
  StoreContext context() {
    const auto ctx = test::run(c->future(storeContextProvider));
    EXPECT_TRUE(ctx.has_value());
    return ctx.value_or(StoreContext{});
  }
  // The card as the settings page places it, in a window of its own.
  CustomerDisplayCard& show(const StoreContext& ctx) {
    // Assigning a new host destroys the previous one and its card. Widgets found in the old card
    // must not be used after a second show().
    host = std::make_unique<QWidget>();
    // Read from the current language at every call, so a card shown after applyLanguage() is laid
    // out in that language's direction.
    host->setLayoutDirection(Language::instance().direction());
    host->resize(560, 900);
    card = new CustomerDisplayCard(*c, ctx, host.get());
    card->setGeometry(0, 0, 560, 900);
    host->show();
    return *card;
  }
  template <typename T = QWidget>
  T* find(const char* name) const {
    // Searches by object name and type among the card's descendants. A missing widget is a test
    // failure here, so checks that expect absence call findChild() directly instead.
    auto* w = card->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void click(const char* name) { find<QAbstractButton>(name)->click(); }
  // Later matches overwrite earlier ones, so this is the body of the most recent save, or a null
  // Json when none was sent.
  Json lastSaved() const {
    Json found;
    for (const Json& r : server->requestLog())
      if (r.value("path", "") == "/rest/v1/rpc/set_customer_display") found = r["body"];
    return found;
  }
  // Returns once the save has ended, whether it succeeded or failed; the caller checks which.
  // saving() is tested right after the click, before events are processed again, so the card has
  // to mark itself as saving at once.
  void saveAndWait() {
    ASSERT_TRUE(find<QPushButton>("save")->isEnabled());
    click("save");
    EXPECT_TRUE(card->saving());
    ASSERT_TRUE(test::waitUntil([&] { return !card->saving(); }));
  }
};

}  // namespace

TEST_F(CardTest, OffersWhatTheStoreUsesAndSavesOnlyRealChanges) {
  const StoreContext ctx = signInAs("owner@demo.dunmora.test", "Demo-Owner-2026");
  ASSERT_TRUE(ctx.hasCustomerDisplay);
  EXPECT_EQ(ctx.customerDisplay.thanksSeconds, 8);  // the seeded settings
  EXPECT_TRUE(ctx.customerDisplay.showQr);
  show(ctx);
  EXPECT_TRUE(find("options")->isVisible());
  EXPECT_NE(card->findChild<QAbstractButton*>("showVat"), nullptr);
  EXPECT_EQ(find<QSlider>("thanksSeconds")->value(), 8);
  EXPECT_EQ(find<QLabel>("seconds")->text(), t("cd_thanks_seconds", {{"n", 8}}));
  EXPECT_EQ(find<QLineEdit>("welcome")->text(), ctx.customerDisplay.welcome);
  EXPECT_EQ(find<QLineEdit>("thanks")->placeholderText(), t("cd_thanks_default"));
  EXPECT_EQ(find<QLineEdit>("footer")->maxLength(), 200);
  EXPECT_FALSE(find<QPushButton>("save")->isEnabled());
  EXPECT_TRUE(find<QPushButton>("preview")->isEnabled());

  // On and off again, spaces only around nothing: nothing to save.
  click("showQr");
  // Dirty means different from the stored settings, not merely touched: the second click restores
  // the stored value and clears it.
  EXPECT_TRUE(card->dirty());
  click("showQr");
  EXPECT_FALSE(card->dirty());
  find<QLineEdit>("thanks")->setText(QStringLiteral("   "));
  EXPECT_FALSE(find<QPushButton>("save")->isEnabled());
  // Blanks after an existing text do not count either, so the comparison is made on trimmed text.
  find<QLineEdit>("footer")->setText(ctx.customerDisplay.footer + QStringLiteral("  "));
  EXPECT_FALSE(card->dirty());

  // Turning the display off hides the options; saving keeps every other stored value.
  click("enabled");
  EXPECT_FALSE(find("options")->isVisible());
  EXPECT_TRUE(find("hint")->isVisible());
  // From here the log can hold only the coming save, so lastSaved() cannot pick up an older
  // request.
  server->clearLog();
  saveAndWait();
  const Json body = lastSaved();
  EXPECT_EQ(body.size(), 2u);
  EXPECT_EQ(body["p_tenant"], str(kTenant));
  // The whole settings object is sent, not just the changed key. Building the expectation from the
  // loaded context with one key altered makes the test fail if the card drops or rewrites any
  // other value.
  Json expected = ctx.customerDisplay.toJson();
  expected["enabled"] = false;
  EXPECT_EQ(body["p_settings"], expected);
  EXPECT_EQ(SnackHost::of(card)->text(), t("saved"));

  // The store context reloads with the new settings; the settings page builds a fresh card.
  const StoreContext after = context();
  EXPECT_FALSE(after.customerDisplay.enabled);
  EXPECT_EQ(after.customerDisplay.welcome, ctx.customerDisplay.welcome);
  show(after);
  EXPECT_FALSE(card->dirty());
  EXPECT_FALSE(find("options")->isVisible());
}

TEST_F(CardTest, AFailedSaveKeepsTheEditsAndStoredTimesAboveThirtyStay) {
  StoreContext ctx = signInAs("owner@demo.dunmora.test", "Demo-Owner-2026");
  // Only this local copy is changed. The server still holds its own value until the save below
  // writes 45, which is what makes the last context() check meaningful.
  ctx.customerDisplay.thanksSeconds = 45;  // stored by an earlier version of the card
  show(ctx);
  // The slider stops at its maximum of 30 while the label still says 45. Placing the slider must
  // not count as an edit, or a save of other fields would write 30 over the stored 45.
  EXPECT_EQ(find<QSlider>("thanksSeconds")->value(), 30);
  EXPECT_EQ(find<QLabel>("seconds")->text(), t("cd_thanks_seconds", {{"n", 45}}));
  find<QLineEdit>("welcome")->setText(QStringLiteral("  مرحبًا  "));
  click("themeLight");

  // Makes the next call of this procedure answer with an error.
  server->script(Json{{"procedure", "set_customer_display"},
                      {"error", {{"status", 500}, {"code", "XX000"}, {"message", "boom"}}}});
  saveAndWait();
  EXPECT_TRUE(SnackHost::of(card)->isError());
  EXPECT_TRUE(card->dirty());
  // The field keeps the blanks as typed; trimming applies to what is sent, not to what the user
  // sees.
  EXPECT_EQ(find<QLineEdit>("welcome")->text(), QStringLiteral("  مرحبًا  "));
  EXPECT_EQ(card->current().theme, "light");
  EXPECT_TRUE(find<QLineEdit>("welcome")->isEnabled());

  // The scripted error was used up by the first attempt, so the same edits now go through without
  // being entered again.
  saveAndWait();
  const Json settings = lastSaved()["p_settings"];
  EXPECT_EQ(settings["welcome"], "مرحبًا");  // sent trimmed
  EXPECT_EQ(settings["thanks_seconds"], 45);
  EXPECT_EQ(settings["theme"], "light");
  EXPECT_EQ(context().customerDisplay.thanksSeconds, 45);

  // Moving the slider sets the time.
  show(context());
  // A move to a value within the slider's range replaces the stored 45, which until then had been
  // passed through unchanged.
  find<QSlider>("thanksSeconds")->setValue(12);
  EXPECT_EQ(card->current().thanksSeconds, 12);
}

TEST_F(CardTest, AStoreWithoutVatIsNotOfferedTheVatRows) {
  StoreContext ctx = signInAs("owner@demo.dunmora.test", "Demo-Owner-2026");
  // Changed in the copy handed to the card, which decides from it whether to build the VAT switch.
  ctx.vatRegistered = false;
  ctx.customerDisplay.showVat = false;
  show(ctx);
  EXPECT_EQ(card->findChild<QAbstractButton*>("showVat"), nullptr);
  // An unrelated edit, needed because Save is disabled while nothing has changed. It shows that
  // show_vat is still sent although the card has no switch for it.
  click("showCashier");
  saveAndWait();
  EXPECT_EQ(lastSaved()["p_settings"]["show_vat"], false);  // kept as stored
  EXPECT_EQ(lastSaved()["p_settings"]["show_cashier"], true);
}

TEST_F(CardTest, OnlyThoseWhoManageSettingsMaySave) {
  signInAs("manager@demo.dunmora.test", "Demo-Manager-2026");
  const ManagementApi api(c->read(apiProvider));
  try {
    // Calls the API directly, without a card, so the refusal has to come from the backend and not
    // from a disabled button. 42501 is PostgreSQL's code for insufficient privilege.
    test::run(api.setCustomerDisplay(kTenant, DisplaySettings{}));
    ADD_FAILURE() << "a manager saved the display settings";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("42501"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(context().customerDisplay.showCashier);
}

TEST_F(CardTest, ThePreviewShowsTheSettingsAsEdited) {
  const StoreContext ctx = signInAs("owner@demo.dunmora.test", "Demo-Owner-2026");
  show(ctx);
  click("themeLight");
  click("showChange");
  click("preview");
  CustomerDisplayPreview* preview = nullptr;
  // The preview is a window of its own, not a descendant of the card, so it is looked up among the
  // application's top-level widgets by object name. That name is also what justifies the
  // static_cast.
  ASSERT_TRUE(test::waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* p = qobject_cast<QDialog*>(w); p && p->objectName() == u"customerDisplayPreview" && p->isVisible())
        preview = static_cast<CustomerDisplayPreview*>(p);
    return preview != nullptr;
  }));
  EXPECT_EQ(preview->phase(), DisplayPhase::cart);
  CustomerDisplayView* view = preview->view();
  EXPECT_EQ(view->frame()->phase, DisplayPhase::cart);
  EXPECT_EQ(view->palette().background.rgba(), 0xFFF6F2E8u);  // light before anything was saved
  EXPECT_EQ(view->frame()->store, ctx.name);
  EXPECT_TRUE(view->frame()->logo && view->frame()->logo->endsWith(QStringLiteral("/logo-demo.png")));
  EXPECT_FALSE(view->picture());
  EXPECT_EQ(view->logicalSize(), QSizeF(1280, 720));
  // The widths listed at the end of this test fit the window's width less 64, held between 280 and
  // 1000. For the 560 wide host that gives 560 - 64 = 496, and a 16:9 height of 496 * 9 / 16 =
  // 279.
  const int width = detail::previewWidth(host->window()->width());
  EXPECT_EQ(view->size(), QSize(width, width * 9 / 16));

  preview->findChild<QPushButton*>(QStringLiteral("previewDone"))->click();
  EXPECT_EQ(view->frame()->paid, 600);
  EXPECT_EQ(view->frame()->change, 75);
  // The frame still carries the amounts, 600 paid and 75 back; the switch turned off above decides
  // only whether they are shown.
  EXPECT_FALSE(display::showsPaidAndChange(*view->frame()));  // change is switched off
  EXPECT_TRUE(display::showsQr(*view->frame()));
  preview->findChild<QToolButton*>(QStringLiteral("close"))->click();
  EXPECT_TRUE(test::waitUntil([&] { return !preview->isVisible(); }));

  const std::pair<int, int> widths[] = {{200, 280}, {600, 536}, {1064, 1000}, {3000, 1000}};
  for (const auto& [window, box] : widths) EXPECT_EQ(detail::previewWidth(window), box) << window;
}

TEST_F(CardTest, PicturedInBothLanguages) {
  const QString dir = test::artifactsDir();
  if (dir.isEmpty()) GTEST_SKIP() << "DUNMORA_TEST_ARTIFACTS not set";
  const StoreContext ctx = signInAs("owner@demo.dunmora.test", "Demo-Owner-2026");
  for (const QString& lang : {QStringLiteral("ar"), QStringLiteral("en")}) {
    applyLanguage(lang);
    show(ctx);
    // The height follows the card's own size hint, which can differ between languages, so the
    // picture holds the whole card.
    host->resize(560, card->sizeHint().height() + 8);
    card->setGeometry(0, 0, 560, card->sizeHint().height());
    ASSERT_TRUE(host->grab().save(QDir(dir).filePath(QStringLiteral("cd_card_%1.png").arg(lang))));
    // Wide enough for the preview to reach its largest width: 1100 - 64 is 1036, which is capped
    // at 1000.
    host->resize(1100, 800);
    for (const auto& [chip, name] : {std::pair{"previewSale", "sale"}, std::pair{"previewDone", "done"}}) {
      auto* preview = new CustomerDisplayPreview(card->current(), ctx.name, std::nullopt, host.get());
      preview->findChild<QPushButton*>(QString::fromLatin1(chip))->click();
      preview->show();
      // The condition never holds, so this simply runs the event loop for 300 ms to let the
      // preview settle before it is grabbed. The result is ignored on purpose.
      test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
      ASSERT_TRUE(preview->grab().save(
          QDir(dir).filePath(QStringLiteral("cd_preview_%1_%2.png").arg(QLatin1String(name), lang))));
      delete preview;
    }
  }
}

}  // namespace dm
