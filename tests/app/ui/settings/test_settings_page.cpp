// The settings page against the development backend: which cards stand where and for whom, the
// business details' checks and save, the invoice terms, the branches and their dialog, and the
// pictures of the page in both languages and at both widths.

#include "settings_fixture.h"

#include "ui/onboarding/create_store_page.h"
#include "ui/onboarding/national_address_fields.h"
#include "ui/settings/branches_card.h"
#include "ui/settings/business_card.h"
#include "ui/settings/logo_card.h"
#include "ui/settings/settings_form.h"
#include "ui/settings/settings_page.h"
#include "ui/settings/terms_card.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

namespace dm {
namespace {

using test::waitUntil;

struct SettingsPageTest : test::SettingsFixture {
  SettingsPage* page() { return find<SettingsPage>(QStringLiteral("SettingsPage")); }
  detail::BusinessCard* business() {
    detail::BusinessCard* card = nullptr;
    waitUntil([&] { return page() && (card = page()->businessCard()) && card->isVisible(); });
    return card;
  }
  // Opens the settings as `who` and waits for the details and the branches.
  void open(const test::Account& who, const QString& location = QStringLiteral("/settings"), int width = 1280) {
    as(who, width);
    go(location);
    ASSERT_TRUE(business());
    ASSERT_TRUE(wait(QStringLiteral("branch_B1")));
  }
  QLineEdit* edit(const QString& key) { return business()->field(key)->edit(); }
  QString error(const QString& key) { return business()->field(key)->errorText(); }
};

TEST_F(SettingsPageTest, BusinessDetailsAreCheckedThenSavedAndReachEveryScreen) {
  open(test::kOwner);
  auto* card = business();
  struct Case {
    QString key, text, expected;  // the field's message after a save, empty when it passes
  };
  const QString arabic120(120, QChar(0x0628));
  const Case cases[] = {
      {QStringLiteral("name"), QStringLiteral(" ن "), t(QStringLiteral("required"))},
      {QStringLiteral("name"), QString(130, u'a'), t(QStringLiteral("store_name_long"))},
      {QStringLiteral("name"), QString(90, QChar(0x20AC)),
       t(QStringLiteral("store_name_bytes"), {{QStringLiteral("n"), 270}})},
      {QStringLiteral("vat_number"), QStringLiteral("310123456700004"), t(QStringLiteral("s_vat_bad"))},
      {QStringLiteral("vat_number"), QString(), t(QStringLiteral("s_vat_needed"))},
      {QStringLiteral("cr_number"), QStringLiteral("123"), t(QStringLiteral("s_cr_bad"))},
      {QStringLiteral("address"), QStringLiteral("  "), t(QStringLiteral("s_addr_needed"))},
  };
  server->clearLog();
  for (const Case& c : cases) {
    const QString before = edit(c.key)->text();
    edit(c.key)->setText(c.text);
    card->save();
    EXPECT_EQ(error(c.key).toStdString(), c.expected.toStdString()) << c.key.toStdString() << " " << c.text.size();
    edit(c.key)->setText(before);
  }
  // An Arabic name of 120 letters (240 bytes) passes.
  edit(QStringLiteral("name"))->setText(arabic120);
  EXPECT_TRUE(card->field(QStringLiteral("name"))->validate());
  EXPECT_TRUE(requests("PATCH", "/rest/v1/tenants").empty());
  // The line under a typed VAT number tells at once.
  edit(QStringLiteral("vat_number"))->setText(QStringLiteral("310123456700004"));
  auto* verdict = card->findChild<QLabel*>(QStringLiteral("vatVerdict"));
  EXPECT_TRUE(verdict->isVisible());
  EXPECT_TRUE(verdict->text().endsWith(t(QStringLiteral("s_vat_bad"))));

  // Off: the VAT number hides, the address may be empty, and the typed number is still sent.
  edit(QStringLiteral("vat_number"))->setText(QStringLiteral("310123456700003"));
  card->setRegistered(false);
  EXPECT_FALSE(card->field(QStringLiteral("vat_number"))->isVisible());
  edit(QStringLiteral("address"))->setText(QString());
  edit(QStringLiteral("name"))->setText(QStringLiteral("  أسواق النخلة الجديدة "));
  const int sessions = int(requests("POST", "/rest/v1/rpc/my_tenants").size());
  card->save();
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("settings_saved")).toStdString());
  const auto saved = requests("PATCH", "/rest/v1/tenants");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["body"]["vat_number"], "310123456700003");
  EXPECT_EQ(saved[0]["body"]["vat_registered"], false);
  EXPECT_TRUE(saved[0]["body"]["address"].is_null());
  // The store context and the session are read again: the new name reaches the shell.
  EXPECT_TRUE(waitUntil([&] {
    const auto ctx = app->read(storeContextProvider);
    return ctx.valueOrNull() && *ctx.valueOrNull() &&
           (*ctx.valueOrNull())->name == QStringLiteral("أسواق النخلة الجديدة");
  }));
  EXPECT_TRUE(waitUntil([&] { return int(requests("POST", "/rest/v1/rpc/my_tenants").size()) > sessions; }));
}

TEST_F(SettingsPageTest, FromTheSetupChecklistTheFieldHasTheFocusAndASaveGoesHome) {
  open(test::kOwner, QStringLiteral("/settings?focus=phone&from=setup"));
  // The window's keyboard focus (offscreen, no window is ever the active one).
  EXPECT_TRUE(waitUntil([&] { return root->focusWidget() == edit(QStringLiteral("phone")); }));
  // A failed save stays where it is, with what was typed.
  server->script(Json{
      {"procedure", "rest:tenants"},
      {"error",
       {{"status", 400}, {"code", "23514"}, {"message", "violates check constraint \"tenants_vat_number_check\""}}}});
  edit(QStringLiteral("phone"))->setText(QStringLiteral("0550000000"));
  business()->save();
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("err_vat_bad")).toStdString());
  EXPECT_FALSE(business()->saving());
  EXPECT_EQ(location(*app), "/settings?focus=phone&from=setup");
  EXPECT_EQ(edit(QStringLiteral("phone"))->text(), "0550000000");
  dismissSnack();
  business()->save();
  EXPECT_TRUE(landsOn(*app, QStringLiteral("/home")));
}

TEST_F(SettingsPageTest, ABranchManagerSeesTheDetailsReadOnlyAndManagesBranches) {
  open(test::kSupervisor);
  auto* card = business();
  for (const char* key : {"name", "vat_number", "address", "phone", "invoice_footer"})
    EXPECT_FALSE(card->field(QString::fromLatin1(key))->edit()->isEnabled()) << key;
  EXPECT_FALSE(card->findChild<ToggleSwitch*>(QStringLiteral("vatSwitch"))->isEnabled());
  EXPECT_FALSE(card->nationalAddress()->editable());
  EXPECT_EQ(card->saveButton(), nullptr);
  EXPECT_EQ(page()->termsCard()->addButton(), nullptr);
  EXPECT_FALSE(page()->termsCard()->term(0)->isEnabled());
  EXPECT_EQ(page()->logoCard()->uploadButton(), nullptr);
  EXPECT_EQ(page()->activityCard(), nullptr);
  EXPECT_EQ(page()->clockCard(), nullptr);
  EXPECT_EQ(page()->brandCard(), nullptr);
  EXPECT_EQ(page()->paymentsCard(), nullptr);
  EXPECT_EQ(page()->displayCard(), nullptr);
  EXPECT_EQ(page()->zatcaCard(), nullptr);
  EXPECT_TRUE(wait(QStringLiteral("newBranch")));
  // Saving from the keyboard does nothing for them either.
  server->clearLog();
  QTest::keyClick(card->field(QStringLiteral("name"))->edit(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_TRUE(requests("PATCH", "/rest/v1/tenants").empty());
}

TEST_F(SettingsPageTest, MembersWithoutEitherPermissionSeeNoAccess) {
  as(test::kCashier);
  go(QStringLiteral("/settings"));
  EXPECT_TRUE(waitUntil([&] { return page() && noAccessShown(page()); }));
  EXPECT_EQ(page()->businessCard(), nullptr);
}

TEST_F(SettingsPageTest, TermsAreEditedLocallyAndSavedWhole) {
  open(test::kOwner);
  auto* terms = page()->termsCard();
  ASSERT_EQ(terms->count(), 2);
  // Beside their fields on a wide window, under them on a narrow one.
  EXPECT_FALSE(terms->narrow());
  root->resize(600, 760);
  EXPECT_TRUE(waitUntil([&] {
    const int below = terms->term(0)->mapTo(terms, QPoint()).y() + terms->term(0)->height();
    return terms->narrow() &&
           terms->findChild<QPushButton*>(QStringLiteral("term_remove_0"))->mapTo(terms, QPoint()).y() >= below;
  }));
  root->resize(1280, 760);
  EXPECT_TRUE(waitUntil([&] { return !terms->narrow(); }));
  // Up to 20: then the add button stops and says why; removing one lets it add again.
  while (terms->count() < 19) terms->add();
  terms->term(18)->setPlainText(QStringLiteral("x"));
  EXPECT_TRUE(terms->addButton()->isEnabled());
  terms->add();
  EXPECT_FALSE(terms->addButton()->isEnabled());
  EXPECT_TRUE(terms->findChild<QLabel*>(QStringLiteral("terms_max"))->isVisible());
  terms->remove(19);
  EXPECT_TRUE(terms->addButton()->isEnabled());
  // An empty term is refused where it stands.
  server->clearLog();
  terms->save();
  EXPECT_EQ(terms->termError(2), t(QStringLiteral("required")));
  EXPECT_TRUE(requests("PATCH", "/rest/v1/tenants").empty());
  while (terms->count() > 2) terms->remove(2);
  // Moving the last one up; the first cannot go up, the last cannot go down.
  const QString first = terms->term(0)->toPlainText(), second = terms->term(1)->toPlainText();
  terms->move(1, -1);
  EXPECT_EQ(terms->texts(), (QStringList{second, first}));
  EXPECT_FALSE(terms->findChild<QPushButton*>(QStringLiteral("term_remove_0"))->isHidden());
  terms->add();
  terms->term(2)->setPlainText(QStringLiteral("  شرط ثالث  "));
  terms->save();
  EXPECT_EQ(snack().toStdString(), t(QStringLiteral("terms_saved")).toStdString());
  ASSERT_TRUE(waitUntil([&] { return !requests("PATCH", "/rest/v1/tenants").empty(); }));
  EXPECT_EQ(requests("PATCH", "/rest/v1/tenants").back()["body"]["invoice_terms"],
            Json::array({str(second), str(first), "شرط ثالث"}));
  // The reload brings other texts: the card is made anew from the stored ones.
  ASSERT_TRUE(waitUntil([&] { return page()->termsCard() != terms && page()->termsCard(); }));
  terms = page()->termsCard();
  EXPECT_EQ(terms->texts().last(), "شرط ثالث");
  // Removing all of them clears the stored terms.
  while (terms->count() > 0) terms->remove(0);
  dismissSnack();
  terms->save();
  ASSERT_TRUE(waitUntil([&] { return requests("PATCH", "/rest/v1/tenants").size() == 2; }));
  EXPECT_TRUE(requests("PATCH", "/rest/v1/tenants").back()["body"]["invoice_terms"].is_null());
  ASSERT_TRUE(waitUntil([&] { return page()->termsCard() != terms && page()->termsCard(); }));
  EXPECT_TRUE(wait(QStringLiteral("terms_empty")));
  // The store context the save reloads has come back before the window goes.
  EXPECT_TRUE(waitUntil([&] { return !app->read(storeContextProvider).isLoading(); }));
}

TEST_F(SettingsPageTest, BranchesAreAddedAndEditedAndTheBackendDecidesAboutCodes) {
  open(test::kOwner);
  auto* card = page()->branchesCard();
  card->edit(std::nullopt);
  auto* dialog = wait<detail::BranchDialog>(QStringLiteral("branchDialog"));
  ASSERT_TRUE(dialog);
  QLineEdit* code = dialog->field(QStringLiteral("code"))->edit();
  code->setFocus();
  QTest::keyClicks(code, QStringLiteral("b-3 x"));
  EXPECT_EQ(code->text(), "B3X");
  EXPECT_EQ(dialog->example()->text(),
            t(QStringLiteral("invoice_no_example"), {{QStringLiteral("c"), QStringLiteral("B3X")}}));
  dialog->save();  // no name yet
  EXPECT_EQ(dialog->field(QStringLiteral("name"))->errorText(), t(QStringLiteral("required")));
  dialog->field(QStringLiteral("name"))->edit()->setText(QStringLiteral("فرع الملقا"));
  EXPECT_TRUE(dialog->activeSwitch()->isChecked());
  auto storeWide = app->watch(branchesProvider(test::kDemoTenant));
  dialog->save();
  ASSERT_TRUE(wait(QStringLiteral("branch_B3X")));
  const Json inserted = requests("POST", "/rest/v1/branches").back()["body"];
  EXPECT_EQ(inserted["code"], "B3X");
  EXPECT_EQ(inserted["is_active"], true);
  // The store-wide branch list follows.
  EXPECT_TRUE(waitUntil([&] {
    const auto list = storeWide.read();
    return list.valueOrNull() && list.valueOrNull()->size() == 3;
  }));

  // A code another branch has, and the code of a branch that has issued invoices.
  struct Case {
    QString branch, code, message;
  };
  const Case cases[] = {{QStringLiteral("B3X"), QStringLiteral("B2"), t(QStringLiteral("err_code_taken"))},
                        {QStringLiteral("B1"), QStringLiteral("B7"), t(QStringLiteral("err_branch_code_locked"))}};
  for (const Case& c : cases) {
    dismissSnack();
    wait<TappableRow>(QStringLiteral("branch_") + c.branch)->onTap();
    auto* edit = wait<detail::BranchDialog>(QStringLiteral("branchDialog"));
    ASSERT_TRUE(edit);
    edit->field(QStringLiteral("code"))->edit()->setText(c.code);
    edit->save();
    EXPECT_EQ(snack().toStdString(), c.message.toStdString());
    EXPECT_TRUE(edit->isVisible());  // stays open with what was typed
    EXPECT_EQ(edit->field(QStringLiteral("code"))->edit()->text(), c.code);
    edit->reject();
    QApplication::processEvents();
  }
  // Cancelling reloads nothing.
  server->clearLog();
  card->edit(std::nullopt);
  wait<detail::BranchDialog>(QStringLiteral("branchDialog"))->reject();
  QTest::qWait(100);
  EXPECT_TRUE(requests("GET", "/rest/v1/branches").empty());
}

TEST_F(SettingsPageTest, ABranchWithoutAnOpenFlagShowsOffYetOpensSwitchedOn) {
  server->withState([](devbackend::State& s) {
    (*s.findById("branches", "b0000001-0000-4000-8000-000000000002"))["is_active"] = nullptr;
  });
  open(test::kOwner);
  auto* row = wait<TappableRow>(QStringLiteral("branch_B2"));
  EXPECT_TRUE(row->findChild<Pill*>(QStringLiteral("inactive")));
  EXPECT_FALSE(wait<TappableRow>(QStringLiteral("branch_B1"))->findChild<Pill*>(QStringLiteral("inactive")));
  row->onTap();
  auto* dialog = wait<detail::BranchDialog>(QStringLiteral("branchDialog"));
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->activeSwitch()->isChecked());
  EXPECT_FALSE(dialog->nationalSection()->isVisible());  // neither a street nor a CR of its own
  dialog->reject();
}

TEST_F(SettingsPageTest, Screenshots) {
  open(test::kOwner, QStringLiteral("/settings"), 1100);
  QTest::qWait(300);
  EXPECT_TRUE(page()->twoColumns());
  grab(QStringLiteral("settings_ar_1100.png"));
  grabPage(QStringLiteral("settings_ar_1100_page.png"));
  language("en");
  QTest::qWait(300);
  grab(QStringLiteral("settings_en_1100.png"));
  root->resize(900, 760);
  QTest::qWait(300);
  EXPECT_FALSE(page()->twoColumns());
  grab(QStringLiteral("settings_en_900.png"));
  grabPage(QStringLiteral("settings_en_900_page.png"));
  language("ar");
  QTest::qWait(300);
  grab(QStringLiteral("settings_ar_900.png"));
  // The new-branch dialog with its own CR and national address open, in both languages.
  root->resize(1366, 768);
  for (const char* code : {"ar", "en"}) {
    language(code);
    page()->branchesCard()->edit(std::nullopt);
    auto* dialog = wait<detail::BranchDialog>(QStringLiteral("branchDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->field(QStringLiteral("name"))->findChild<QLabel*>()->text(), t(QStringLiteral("br_name")));
    dialog->findChild<QPushButton*>(QStringLiteral("nationalToggle"))->click();
    QTest::qWait(200);
    auto* scroll = dialog->findChild<QScrollArea*>();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTest::qWait(100);
    if (!test::artifactsDir().isEmpty())
      dialog->grab().save(QDir(test::artifactsDir()).filePath(QStringLiteral("branch_dialog_%1.png").arg(QLatin1String(code))));
    dialog->reject();
    QApplication::processEvents();
  }
}

}  // namespace
}  // namespace dm
