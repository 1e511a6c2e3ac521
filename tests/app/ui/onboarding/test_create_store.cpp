#include "app_fixture.h"

#include "core/l10n.h"
#include "core/theme.h"
#include "dm/test/paths.h"
#include "ui/onboarding/activity_picker.h"
#include "ui/onboarding/create_store_page.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <nlohmann/json.hpp>

#include <optional>

using namespace dm;

namespace {

// Signs the store-less demo user in and works the store-creation page through its widgets.
class CreateStoreTest : public test::AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    loadAppFonts(qEnvironmentVariable("DUNMORA_FONTS"));
  }
  void TearDown() override {
    AppFixture::TearDown();
    fake.reset();  // after the page and its timers are gone
  }

  // The page, once the activities are on it (or, without them, once it shows).
  CreateStorePage* openPage(bool withActivities = true) {
    auto& c = startApp();
    container = &c;
    EXPECT_TRUE(landsOn(c, "/sign-in"));
    signIn(c, "nostore@demo.dunmora.test", "Demo-Nostore-2026");
    if (!landsOn(c, "/onboarding")) return nullptr;
    CreateStorePage* page = nullptr;
    EXPECT_TRUE(test::waitUntil([&] {
      page = root->findChild<CreateStorePage*>();
      return page && page->isVisible() && (!withActivities || page->picker()->isVisible());
    }));
    return page;
  }

  template <class W = QWidget>
  W* find(const QString& name) {
    W* w = root->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  QLineEdit* field(const QString& name) { return find<QLineEdit>(name); }
  void fill(const QString& name, const QString& text) { field(name)->setText(text); }
  void click(const QString& name) {
    QWidget* w = find(name);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << name.toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  detail::IsicSearch* search() { return find<detail::IsicSearch>("isic_search_box"); }

  // The requests made to one path so far.
  std::vector<Json> calls(const std::string& path) {
    std::vector<Json> out;
    for (const Json& e : server->requestLog())
      if (e["path"] == path) out.push_back(e);
    return out;
  }
  std::vector<Json> createCalls() { return calls("/rest/v1/rpc/create_tenant"); }

  // The message under a field, or nothing when none shows.
  std::optional<QString> errorOf(const QString& name) {
    auto* label = find<QLabel>(name + "_error");
    if (!label || label->isHidden()) return std::nullopt;
    return label->text();
  }

  reactive::Container* container = nullptr;
  std::optional<ScopedFakeClock> fake;
};

QString repeat(const QString& s, int n) {
  QString out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(CreateStoreRules, VatNumberAndFieldChecks) {
  struct Case {
    bool registered;
    std::optional<QString> number;
    std::optional<QString> expected;
  };
  const std::vector<Case> vat = {
      {true, QString("300000000000003"), std::nullopt},
      {true, QString(" 310122393500003 "), std::nullopt},  // trimmed first
      {true, QString("300000000000004"), QString("s_vat_bad")},
      {true, QString("30000000000003"), QString("s_vat_bad")},   // 14 digits
      {true, QString("3000000 0000003"), QString("s_vat_bad")},  // a blank inside
      {true, QString("٣٠٠٠٠٠٠٠٠٠٠٠٠٠٣"), QString("s_vat_bad")},  // Arabic-Indic digits are not taken
      {true, QString("   "), QString("s_vat_needed")},
      {true, std::nullopt, QString("s_vat_needed")},
      {false, QString("12"), std::nullopt},
      {false, std::nullopt, std::nullopt},
  };
  for (const auto& c : vat)
    EXPECT_EQ(vatNumberProblem(c.registered, c.number), c.expected) << c.number.value_or("<none>").toStdString();

  EXPECT_EQ(ownerNameProblem(" a "), QString("required"));
  EXPECT_EQ(ownerNameProblem("سا"), std::nullopt);
  EXPECT_EQ(storeAddressProblem(true, " ab "), QString("s_addr_needed"));
  EXPECT_EQ(storeAddressProblem(true, "abc"), std::nullopt);
  EXPECT_EQ(storeAddressProblem(false, ""), std::nullopt);

  // The main activity is never also sent as another one; the order of choosing is kept.
  EXPECT_EQ(secondaryToSend({"fashion", "grocery", "auto"}, QString("grocery")), QStringList({"fashion", "auto"}));
  EXPECT_EQ(secondaryToSend({}, std::nullopt), QStringList());
}

TEST(CreateStoreRules, ActivityIcons) {
  EXPECT_EQ(activityIcon("grocery"), Icon::Cart);
  EXPECT_EQ(activityIcon("contracting"), Icon::Engineer);
  EXPECT_EQ(activityIcon("wholesale"), Icon::Truck);
  EXPECT_EQ(activityIcon("other"), Icon::Store);
  EXPECT_EQ(activityIcon(""), Icon::Store);
}

TEST_F(CreateStoreTest, SendsExactlyTheFormAndLandsInTheNewStore) {
  struct Case {
    const char* name;
    std::function<void()> fillForm;
    const char* expected;  // the body of "create_tenant"
  };
  const std::vector<Case> cases = {
      {"VAT-registered, with a code from the search and other activities",
       [&] {
         fill("store_name", "  متجر الاختبار ");
         fill("owner_name", " سارة ");
         fill("branch_name", " الرياض · النرجس ");
         fill("vat_number", "300000000000003");
         fill("address", "حي النرجس، الرياض ");
         QTest::keyClicks(field("isic_search"), "477211");
         ASSERT_TRUE(test::waitUntil([&] { return root->findChild<QWidget*>("isic_477211") != nullptr; }));
         click("isic_477211");
         click("activity_more");
         click("activity2_grocery");
         click("activity2_fashion");
         click("activity2_grocery");  // and off again
         click("activity2_electronics");
       },
       R"({"p_name":"متجر الاختبار","p_owner_name":"سارة","p_branch_name":"الرياض · النرجس",
           "p_vat_registered":true,"p_vat_number":"300000000000003","p_address":"حي النرجس، الرياض",
           "p_activity":"pharmacy_beauty","p_secondary":["fashion","electronics"],"p_isic":"477211"})"},
      {"without VAT: no number whatever was typed, no code, no other activities",
       [&] {
         fill("store_name", "بقالة الحي");
         fill("owner_name", "Omar");
         fill("vat_number", "123");
         click("vat_registered");
         click("activity_grocery");
       },
       R"({"p_name":"بقالة الحي","p_owner_name":"Omar","p_branch_name":"","p_vat_registered":false,
           "p_vat_number":null,"p_address":"","p_activity":"grocery","p_secondary":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->reset();
    secrets = std::make_shared<backend::MemorySessionStorage>();
    CreateStorePage* page = openPage();
    ASSERT_NE(page, nullptr);
    c.fillForm();
    click("create_store");
    if (!landsOn(*container, "/home")) {
      for (const char* f : {"store_name", "owner_name", "vat_number", "address"})
        ADD_FAILURE() << f << ": " << errorOf(f).value_or("-").toStdString();
      ADD_FAILURE() << server->requestLog().dump();
      return;
    }

    const auto sent = createCalls();
    ASSERT_EQ(sent.size(), 1u);
    // Compared as plain JSON objects: what is sent matters, not the order of the members.
    EXPECT_EQ(nlohmann::json::parse(sent[0]["body"].dump()), nlohmann::json::parse(c.expected));
    const AppSession session = test::run(container->future(sessionProvider));
    ASSERT_EQ(session.tenants.size(), 1u);
    EXPECT_EQ(session.tenantId, session.tenants[0].tenantId);
  }
}

TEST_F(CreateStoreTest, InvalidFieldsOrAMissingActivityBlockTheSave) {
  CreateStorePage* page = openPage();
  ASSERT_NE(page, nullptr);
  const QString long121 = repeat("a", 121);
  // 100 Arabic letters and 20 three-byte symbols: 120 characters, 260 bytes.
  const QString wide = repeat("م", 100) + repeat("€", 20);
  struct Case {
    const char* name;
    QString storeName, owner, vat, address;
    bool vatOn;
    bool pickActivity;
    std::map<QString, QString> errors;  // field -> message shown; the other fields show none
    bool activityMissing;
  };
  // The cases without an activity come first: once chosen, an activity cannot be unchosen.
  const std::vector<Case> cases = {
      {"every field valid but no activity", "متجر", "سارة", "300000000000003", "الرياض", true, false, {}, true},
      {"everything empty",
       "", "", "", "", true, false,
       {{"store_name", t("required")}, {"owner_name", t("required")}, {"vat_number", t("s_vat_needed")},
        {"address", t("s_addr_needed")}},
       true},
      {"one-letter name", "م", "سارة", "300000000000003", "الرياض", true, true, {{"store_name", t("required")}}, false},
      {"name over 120 characters", long121, "سارة", "300000000000003", "الرياض", true, true,
       {{"store_name", t("store_name_long")}}, false},
      {"name over the QR's bytes", wide, "سارة", "300000000000003", "الرياض", true, true,
       {{"store_name", t("store_name_bytes", {{"n", 260}})}}, false},
      {"one-letter owner", "متجر", " س ", "300000000000003", "الرياض", true, true, {{"owner_name", t("required")}},
       false},
      {"VAT number ending in 4", "متجر", "سارة", "300000000000004", "الرياض", true, true,
       {{"vat_number", t("s_vat_bad")}}, false},
      {"VAT number of 14 digits", "متجر", "سارة", "30000000000003", "الرياض", true, true,
       {{"vat_number", t("s_vat_bad")}}, false},
      {"two-letter address while registered", "متجر", "سارة", "300000000000003", "حي", true, true,
       {{"address", t("s_addr_needed")}}, false},
      {"without VAT neither number nor address is checked", "م", "سارة", "12", "", false, true,
       {{"store_name", t("required")}}, false},
  };
  const QStringList fields = {"store_name", "owner_name", "vat_number", "address"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fill("store_name", c.storeName);
    fill("owner_name", c.owner);
    fill("vat_number", c.vat);
    fill("address", c.address);
    auto* vatSwitch = find<QAbstractButton>("vat_registered");
    if (vatSwitch->isChecked() != c.vatOn) click("vat_registered");
    if (c.pickActivity && !page->choice().selected) click("activity_fashion");
    ASSERT_FALSE(!c.pickActivity && page->choice().selected) << "case order";
    // Enter in the address field submits like the button.
    QTest::keyClick(field("address"), Qt::Key_Return);
    for (const QString& f : fields) {
      const auto it = c.errors.find(f);
      EXPECT_EQ(errorOf(f), it == c.errors.end() ? std::nullopt : std::optional<QString>(it->second))
          << f.toStdString();
    }
    EXPECT_EQ(find("activity_error")->isVisible(), c.activityMissing);
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(createCalls().empty());
    if (std::string(c.name) == "everything empty") {
      // The VAT field hides with the switch and keeps its text.
      fill("vat_number", "3001");
      click("vat_registered");
      EXPECT_FALSE(field("vat_number")->isVisible());
      click("vat_registered");
      EXPECT_TRUE(field("vat_number")->isVisible());
      EXPECT_EQ(field("vat_number")->text(), "3001");
      EXPECT_EQ(field("vat_number")->maxLength(), 15);
      // Empty, the number field puts its cursor where the Arabic lines start.
      field("vat_number")->clear();
      field("vat_number")->setFocus();
      EXPECT_GT(field("vat_number")->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(),
                field("vat_number")->width() / 2);
    }
  }
  // Choosing an activity takes the red line away.
  click("activity_grocery");
  EXPECT_FALSE(find("activity_error")->isVisible());
  EXPECT_EQ(location(*container), "/onboarding");
}

TEST_F(CreateStoreTest, TheFirstProblemIsScrolledIntoViewAndFocused) {
  struct Case {
    const char* name;
    const char* empty;        // the one field left empty (none: the activity is missing)
    bool scrolledDown;        // where the user stood when pressing the button
    const char* expected;     // what comes into view with the focus
  };
  const Case cases[] = {
      {"owner name above the view", "owner_name", true, "owner_name"},
      {"address below the view", "address", false, "address"},
      {"activity above the view", nullptr, true, "activity_picker"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    secrets = std::make_shared<backend::MemorySessionStorage>();
    CreateStorePage* page = openPage();
    ASSERT_NE(page, nullptr);
    root->resize(700, 560);
    for (const char* f : {"store_name", "owner_name", "address"})
      if (!k.empty || std::string(f) != k.empty) fill(f, "متجر الحي");
    fill("vat_number", "300000000000003");
    if (k.empty) click("activity_grocery");
    auto* scroll = page->findChild<QScrollArea*>();
    QApplication::processEvents();
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);  // the form is taller than the window
    scroll->verticalScrollBar()->setValue(k.scrolledDown ? scroll->verticalScrollBar()->maximum() : 0);
    page->submit();

    QWidget* target = find(k.expected);
    ASSERT_NE(target, nullptr);
    if (k.empty) target = target->parentWidget();  // the field's box: label, field and message
    const QRect shown(target->mapTo(scroll->viewport(), QPoint(0, 0)), target->size());
    EXPECT_GE(shown.top(), 0);
    EXPECT_LE(k.empty ? shown.bottom() : shown.top() + 40, scroll->viewport()->height());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus == target || target->isAncestorOf(focus)) << focus->objectName().toStdString();
    EXPECT_TRUE(createCalls().empty());
  }
}

TEST_F(CreateStoreTest, TheVatSwitchJudgesTheAddressAgainOnceProblemsShow) {
  CreateStorePage* page = openPage();
  ASSERT_NE(page, nullptr);
  // Before any attempt the switch shows no message.
  click("vat_registered");
  click("vat_registered");
  EXPECT_EQ(errorOf("address"), std::nullopt);
  page->submit();
  EXPECT_EQ(errorOf("address"), t("s_addr_needed"));
  EXPECT_EQ(errorOf("vat_number"), t("s_vat_needed"));
  // A store without VAT needs no address: its message goes with the switch, and comes back.
  click("vat_registered");
  EXPECT_EQ(errorOf("address"), std::nullopt);
  click("vat_registered");
  EXPECT_EQ(errorOf("address"), t("s_addr_needed"));
  // Judged on what is typed now.
  fill("address", "حي النرجس");
  click("vat_registered");
  click("vat_registered");
  EXPECT_EQ(errorOf("address"), std::nullopt);
}

TEST_F(CreateStoreTest, AFailedCreationKeepsTheFormAndOnlyOneCreationRunsAtATime) {
  CreateStorePage* page = openPage();
  ASSERT_NE(page, nullptr);
  fill("store_name", "متجر الاختبار");
  fill("owner_name", "سارة");
  fill("address", "حي النرجس، الرياض");
  click("activity_grocery");

  // The server's reason is said: a VAT number another store has, a second store of this owner.
  const struct {
    const char* vat;
    std::optional<Json> script;
    const char* message;
  } refusals[] = {{"310123456700003", std::nullopt, "err_vat_taken"},
                  {"300000000000003",
                   Json{{"procedure", "create_tenant"},
                        {"error", {{"status", 400}, {"code", "P0001"}, {"message", "tenant_already_exists"}}}},
                   "err_tenant_exists"}};
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.message);
    field("vat_number")->clear();
    fill("vat_number", r.vat);
    if (r.script) server->script(*r.script);
    click("create_store");
    SnackHost* snack = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
      snack = SnackHost::of(page, false);
      return snack && snack->showing();
    }));
    EXPECT_EQ(snack->text(), t(r.message));
    EXPECT_TRUE(snack->isError());
    snack->dismiss();
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(find("create_store")->isEnabled());
    EXPECT_EQ(field("store_name")->text(), "متجر الاختبار");
    EXPECT_EQ(page->choice().selected, QString("grocery"));
    EXPECT_EQ(location(*container), "/onboarding");
  }

  // Again, on a slow server: while it runs neither the button nor Enter starts another.
  server->script({{"procedure", "create_tenant"}, {"delay_ms", 800}});
  click("create_store");
  EXPECT_TRUE(page->busy());
  auto* button = find<QPushButton>("create_store");
  EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(button->text().isEmpty());
  EXPECT_TRUE(find("create_store_spinner")->isVisible());
  QTest::keyClick(field("address"), Qt::Key_Return);
  page->submit();
  ASSERT_TRUE(landsOn(*container, "/home"));
  EXPECT_EQ(createCalls().size(), 3u);  // the two refused and one more
}

TEST_F(CreateStoreTest, WithoutTheActivityListTheActivityIsOptional) {
  server->script({{"procedure", "rest:business_activities"},
                  {"error", {{"status", 500}, {"code", "XX000"}, {"message", "boom"}}},
                  {"times", 5}});
  CreateStorePage* page = openPage(false);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return !calls("/rest/v1/business_activities").empty(); }));
  QTest::qWait(100);
  // No picker, no error on screen, and the store is created without an activity.
  EXPECT_FALSE(page->picker()->isVisible());
  fill("store_name", "متجر");
  fill("owner_name", "سارة");
  click("vat_registered");
  click("create_store");
  EXPECT_FALSE(page->choice().showError);
  ASSERT_TRUE(landsOn(*container, "/home"));
  EXPECT_EQ(createCalls().size(), 1u);
}

TEST_F(CreateStoreTest, SignOutLeavesAtOnce) {
  ASSERT_NE(openPage(), nullptr);
  click("sign_out");
  EXPECT_TRUE(landsOn(*container, "/sign-in"));
  EXPECT_TRUE(createCalls().empty());
}

TEST_F(CreateStoreTest, ActivityChoiceRules) {
  CreateStorePage* page = openPage();
  ASSERT_NE(page, nullptr);
  const auto& choice = page->choice();

  click("activity_grocery");
  EXPECT_EQ(choice.selected, QString("grocery"));
  // The starter line shows for an activity that comes with starter items.
  EXPECT_TRUE(find<QLabel>("activity_description")->text().contains(t("onb_activity_starter")));
  click("activity_more");
  EXPECT_FALSE(find("activity_more")->isVisible());
  // The other-activities chips never offer the main activity or "other".
  EXPECT_FALSE(find("activity2_grocery")->isVisible());
  EXPECT_EQ(root->findChild<QWidget*>("activity2_other"), nullptr);
  click("activity2_fashion");
  click("activity2_auto");
  EXPECT_EQ(choice.secondary, QStringList({"fashion", "auto"}));
  // Making one of them the main activity takes it out of the others.
  click("activity_fashion");
  EXPECT_EQ(choice.selected, QString("fashion"));
  EXPECT_EQ(choice.secondary, QStringList({"auto"}));
  EXPECT_FALSE(find("activity2_fashion")->isVisible());
  EXPECT_TRUE(find("activity2_grocery")->isVisible());

  // A code from the search also chooses its activity.
  QTest::keyClicks(field("isic_search"), "477211");
  ASSERT_TRUE(test::waitUntil([&] { return root->findChild<QWidget*>("isic_477211") != nullptr; }));
  click("isic_477211");
  ASSERT_TRUE(choice.isic);
  EXPECT_EQ(choice.isic->code, "477211");
  EXPECT_EQ(choice.selected, QString("pharmacy_beauty"));
  EXPECT_TRUE(find("isic_chosen")->isVisible());
  EXPECT_FALSE(field("isic_search")->isVisible());
  EXPECT_TRUE(field("isic_search")->text().isEmpty());
  EXPECT_TRUE(find<ElidedLabel>("isic_chosen_text")->fullText().startsWith(ltrRun("477211") + " · "));
  // The chip of the code's own activity keeps the code; another activity drops it.
  click("activity_pharmacy_beauty");
  EXPECT_TRUE(choice.isic);
  click("activity_electronics");
  EXPECT_FALSE(choice.isic);
  EXPECT_TRUE(field("isic_search")->isVisible());
  // The chosen code's chip can be deleted.
  QTest::keyClicks(field("isic_search"), "4742");
  ASSERT_TRUE(test::waitUntil([&] { return root->findChild<QWidget*>("isic_474211") != nullptr; }));
  click("isic_474211");
  EXPECT_EQ(choice.selected, QString("electronics"));
  click("isic_chosen_delete");
  EXPECT_FALSE(choice.isic);
  EXPECT_EQ(choice.selected, QString("electronics"));
}

TEST_F(CreateStoreTest, CodeSearchWaitsForAPauseAndIgnoresOlderAnswers) {
  ASSERT_NE(openPage(), nullptr);
  fake.emplace();
  auto& clock = fake->clock;
  auto* s = search();
  ASSERT_NE(s, nullptr);
  const auto searches = [&] { return calls("/rest/v1/isic_activities"); };
  const auto codes = [&] {
    QStringList out;
    for (const auto& row : s->rows()) out << row.code;
    return out;
  };

  // Typing quickly makes one search, 300 ms after the last key.
  QTest::keyClicks(field("isic_search"), "477");
  clock.advance(std::chrono::milliseconds(299));
  QTest::keyClicks(field("isic_search"), "2");
  clock.advance(std::chrono::milliseconds(299));
  QTest::qWait(50);
  EXPECT_TRUE(searches().empty());
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(test::waitUntil([&] { return s->answers() == 1; }));
  ASSERT_EQ(searches().size(), 1u);
  EXPECT_TRUE(QString::fromStdString(searches()[0]["query"].get<std::string>()).contains("4772"));
  EXPECT_EQ(codes(), QStringList({"477213", "477212", "477211"}));

  // The answer to "47" comes back after the answer to "4742": it is dropped.
  server->script({{"procedure", "rest:isic_activities"}, {"delay_ms", 1000}});
  field("isic_search")->setText("47");
  clock.advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(test::waitUntil([&] { return searches().size() == 2; }));
  field("isic_search")->setText("4742");
  clock.advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(test::waitUntil([&] { return s->answers() == 3; }, std::chrono::seconds(5)));
  EXPECT_EQ(searches().size(), 3u);
  EXPECT_EQ(codes(), QStringList({"474212", "474211"}));
  EXPECT_NE(root->findChild<QWidget*>("isic_474211"), nullptr);
  EXPECT_EQ(root->findChild<QWidget*>("isic_471111"), nullptr);

  // Nothing found: the line that says so; a single character asks nothing and says nothing.
  field("isic_search")->setText("zzzz");
  clock.advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(test::waitUntil([&] { return s->answers() == 4; }));
  EXPECT_TRUE(find("isic_none")->isVisible());
  field("isic_search")->setText("z");
  clock.advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(test::waitUntil([&] { return s->answers() == 5; }));
  EXPECT_EQ(searches().size(), 4u);
  EXPECT_FALSE(find("isic_none")->isVisible());
  EXPECT_FALSE(find("isic_results")->isVisible());
}

TEST_F(CreateStoreTest, ArabicPageRightToLeftWithScreenshots) {
  CreateStorePage* page = openPage();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(Language::instance().code(), "ar");
  click("activity_grocery");
  fill("store_name", "أسواق الياسمين");
  for (const int width : {1280, 600}) {
    root->resize(width, 1400);
    QApplication::processEvents();
    QTest::qWait(50);
    auto* card = find("create_store_card");
    EXPECT_LE(card->width(), CreateStorePage::kCardWidth);
    // Centred, and read from the right: the badge and the fields start at the card's right edge.
    const QPoint cardAt = card->mapTo(root.get(), QPoint(0, 0));
    EXPECT_NEAR(cardAt.x() + card->width() / 2, width / 2, 12);
    auto* badge = card->findChild<IconBadge*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_GT(badge->geometry().left(), card->width() / 2);
    EXPECT_EQ(find<QLabel>("onb_title")->text(), t("onb_title"));
    const QString dir = test::artifactsDir();
    if (!dir.isEmpty()) {
      const QString name = width == 1280 ? "onboarding-create-store-ar.png" : "onboarding-create-store-ar-600.png";
      EXPECT_TRUE(root->grab().save(QDir(dir).filePath(name)));
    }
  }
  // Results of the code search and the messages of a refused form, for a person to look at.
  QTest::keyClicks(field("isic_search"), "4772");
  ASSERT_TRUE(test::waitUntil([&] { return root->findChild<QWidget*>("isic_477211") != nullptr; }));
  fill("store_name", "");
  click("create_store");
  QApplication::processEvents();
  if (const QString dir = test::artifactsDir(); !dir.isEmpty()) {
    EXPECT_TRUE(root->grab().save(QDir(dir).filePath("onboarding-create-store-ar-600-search.png")));
  }

  // The language switch turns texts and direction at once.
  container->read(localeProvider.notifier()).setState("en");
  ASSERT_TRUE(test::waitUntil([&] { return Language::instance().code() == "en"; }));
  QApplication::processEvents();
  EXPECT_EQ(find<QLabel>("onb_title")->text(), "Set up your store");
  EXPECT_EQ(find<QPushButton>("activity_grocery")->text(), "Grocery and supermarket");
  EXPECT_EQ(errorOf("store_name"), QString("Required"));
  auto* card = find("create_store_card");
  EXPECT_LT(card->findChild<IconBadge*>()->geometry().right(), card->width() / 2);
  if (const QString dir = test::artifactsDir(); !dir.isEmpty()) {
    QTest::qWait(50);  // the relaid-out rows settle before the picture is taken
    EXPECT_TRUE(root->grab().save(QDir(dir).filePath("onboarding-create-store-en-600.png")));
  }
  container->read(localeProvider.notifier()).setState("ar");
  ASSERT_TRUE(test::waitUntil([&] { return Language::instance().code() == "ar"; }));
}
