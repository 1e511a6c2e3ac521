// The customers page, the customer form and the customer sheet: who is listed and what is owed,
// the form's rules and what it writes, and a payment whose answer is lost recorded once.

#include "../invoices/invoices_fixture.h"

#include "ui/customers/customer_form.h"
#include "ui/customers/customer_rules.h"
#include "ui/customers/customer_sheet.h"
#include "ui/customers/customers_page.h"
#include "ui/customers/payment_dialog.h"
#include "ui/customers/recurring.h"
#include "ui/invoices/tile_list.h"
#include "ui/onboarding/national_address_fields.h"
#include "ui/widgets/common.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace dm {
namespace {

using test::InvoicesFixture;
using test::kOwner;

// Checks the customer rules as plain function calls, then drives the page, form, sheet and payment
// dialog through real clicks and typing against the fixture's server. The rule tests build
// customers and drafts in memory and need no window. The window tests open the customers route
// first, act on widgets found by name, then compare what the screen shows with the rows and calls
// the server holds. Because loads and replies arrive later, they poll with waitUntil before
// reading a model. The sheet tests share one helper, whose starting count of three statement rows
// is what makes a later count of four mean one new entry.
const std::string kNoura = "c5000001-0000-4000-8000-000000000002";

// Noura's sheet, opened from the customers page, with her statement of three rows loaded.
struct CustomerSheets : InvoicesFixture {
  // Expects the customers route to be open already, and returns null at whichever step fails, so a
  // caller must assert on the result before using it.
  CustomerSheet* nouraSheet(reactive::Container& c) {
    CustomersPage* page = nullptr;
    // The current page may not be the customers page yet, so the cast is repeated on each poll and
    // the row count is read only once page and model exist.
    if (!test::waitUntil([&] {
          page = dynamic_cast<CustomersPage*>(c.read(routerProvider)->currentPage());
          return page && page->model() && page->model()->rowCount() >= 5;
        }))
      return nullptr;
    // The row is found by id, so the helper keeps working if the list's order changes; -1 means
    // she is not listed.
    int noura = -1;
    for (int i = 0; i < page->model()->rowCount(); ++i)
      if (page->model()->at(i).id == qstr(kNoura)) noura = i;
    if (noura < 0) return nullptr;
    tapRow(within<TileList>(page, QStringLiteral("customerList"))->view(), noura);
    auto* sheet = await<CustomerSheet>(QStringLiteral("customerSheet"));
    // The sheet opens before its statement has loaded. Returning earlier would let a test compare
    // against a half-filled list.
    if (!sheet || !test::waitUntil([&] { return sheet->statement()->rowCount() == 3; })) return nullptr;
    return sheet;
  }
};

// The name doubles as the id, so names must differ within a list where ids matter. An empty phone
// leaves the field unset instead of storing an empty string.
Customer customer(const char* name, const char* phone, double balance) {
  Customer c;
  c.id = QString::fromLatin1(name);
  c.name = QString::fromUtf8(name);
  if (*phone) c.phone = QString::fromLatin1(phone);
  c.balance = balance;
  return c;
}

TEST(CustomerRules, SearchOwingFilterAndTotalOwed) {
  // Each customer differs in what the searches look at: Sara owes, sami has no phone and a
  // negative balance, Omar owes nothing, and Huda owes but her number has no "05".
  const std::vector<Customer> all{customer("Sara", "0551234567", 10.5), customer("sami", "", -5),
                                  customer("Omar", "0505", 0), customer("Huda", "0661", 2)};
  // 10.5 + 2 = 12.5: sami's -5 is not set against what others owe, which would give 7.5.
  EXPECT_DOUBLE_EQ(totalOwed(all), 12.5);
  // The result holds indexes into the list. "05" is found in the phones of Sara (0) and Omar (2).
  EXPECT_EQ(matchingCustomers(all, QStringLiteral("05"), false), (std::vector<int>{0, 2}));
  // Text and filter both have to match: Omar's phone fits, but his balance is 0.
  EXPECT_EQ(matchingCustomers(all, QStringLiteral("05"), true), (std::vector<int>{0}));
  EXPECT_EQ(matchingCustomers(all, QStringLiteral("Sa"), false), (std::vector<int>{0}));  // case-sensitive
  // A search of spaces counts as no search, so the four customers come back.
  EXPECT_EQ(matchingCustomers(all, QStringLiteral("   "), false).size(), 4u);
  EXPECT_EQ(matchingCustomers(all, QString(), true), (std::vector<int>{0, 3}));
  // The payment starts as the whole balance, two decimals, no grouping.
  EXPECT_EQ(paymentStartText(1234.5), QStringLiteral("1234.50"));
}

// Tens of thousands of customers are matched in slices on several threads, in the list's order.
TEST(CustomerRules, ABigCustomerListMatchesInOrder) {
  // Balances cycle through 0, 1 and 2, so the owing filter has something to remove. Customer 77
  // has phone 0500000077 and owes 2, so it matches either way; customer 177 owes 0 and drops out
  // when the filter is on.
  std::vector<Customer> all;
  for (int i = 0; i < 20000; ++i)
    all.push_back(customer(QStringLiteral("C%1").arg(i).toLatin1().constData(),
                           QStringLiteral("05%1").arg(i, 8, 10, QLatin1Char('0')).toLatin1().constData(), i % 3));
  for (const bool owing : {false, true}) {
    // The expected list comes from asking about one customer at a time, in order. Comparing whole
    // vectors catches a lost, repeated or misplaced index at a slice's edge.
    std::vector<int> expected;
    for (int i = 0; i < int(all.size()); ++i)
      if (customerMatches(all[size_t(i)], QStringLiteral("77"), owing)) expected.push_back(i);
    EXPECT_EQ(matchingCustomers(all, QStringLiteral("77"), owing), expected);
  }
}

TEST(CustomerRules, TheFormsRulesAndWhatItWrites) {
  struct Case {
    // Applied to a fresh valid draft, so the problems that follow come from this change alone.
    std::function<void(CustomerDraft&)> change;
    // The complete expected list, as pairs of field and message key; an extra problem fails the
    // case as much as a missing one.
    std::vector<FieldProblem> problems;
  };
  // A name is enough for a valid draft, which the first case proves by changing nothing. The
  // default country counts as Saudi, so the other ID goes unchecked until a case changes the
  // country.
  const auto base = [] {
    CustomerDraft d;
    d.name = QStringLiteral("Ali");
    return d;
  };
  // The spaces around " A " do not make a one-letter name long enough. A phone may be blank, but
  // once typed it must be plausible: too few digits or a letter is refused, while a leading plus
  // and spaces are accepted.
  for (const Case& c : std::vector<Case>{
           {[](CustomerDraft&) {}, {}},
           {[](CustomerDraft& d) { d.name = QStringLiteral(" A "); }, {{"name", "required"}}},
           {[](CustomerDraft& d) { d.phone = QStringLiteral("05123"); }, {{"phone", "required"}}},
           {[](CustomerDraft& d) { d.phone = QStringLiteral("05x1234567"); }, {{"phone", "required"}}},
           {[](CustomerDraft& d) { d.phone = QStringLiteral("+966 55 123 4567"); }, {}},
           {[](CustomerDraft& d) { d.vatNumber = QStringLiteral("310000000000002"); }, {{"vat_number", "s_vat_bad"}}},
           {[](CustomerDraft& d) { d.crNumber = QStringLiteral("101065432"); }, {{"cr_number", "s_cr_bad"}}},
           {[](CustomerDraft& d) { d.nationalId = QStringLiteral("1000000009"); }, {{"national_id", "nid_bad"}}},
           {[](CustomerDraft& d) { d.nationalId = QStringLiteral("3000000004"); }, {}},  // any first digit
           {[](CustomerDraft& d) { d.country = QString(); }, {{"country", "cust_country_bad"}}},
           {[](CustomerDraft& d) { d.country = QStringLiteral("sa"); }, {}},
           {[](CustomerDraft& d) {
              // The country has to change as well, since the same "AB-1" passes in the last case,
              // where the field is hidden.
              d.country = QStringLiteral("AE");
              d.otherId = QStringLiteral("AB-1");
            },
            {{"other_id", "cust_other_id_bad"}}},
           {[](CustomerDraft& d) { d.otherId = QStringLiteral("AB-1"); }, {}},  // hidden while Saudi
       }) {
    CustomerDraft d = base();
    c.change(d);
    EXPECT_EQ(customerProblems(d), c.problems) << d.phone.toStdString() << d.country.toStdString();
  }
  // Spaces and letter case are ignored, so a Saudi customer typed as " sa " does not get the
  // foreign buyer's fields.
  EXPECT_FALSE(isForeignCountry(QStringLiteral(" sa ")));

  // The authority's form of a foreign buyer's tax number is a warning, never a refusal.
  const struct {
    const char* country;
    const char* scheme;
    const char* id;
    bool warned;
  } warnings[] = {
      {"AE", "TIN", "100200300", true},    // nine digits
      {"AE", "TIN", "GB123456789", true},  // a foreign tax number
      {"AE", "TIN", " 3001234567 ", false},
      {"AE", "TIN", "", false},
      {"AE", "TIN", "AB-1", false},        // refused by the form's own rule instead
      {"AE", "OTH", "GB123456789", false},
      {"SA", "TIN", "100200300", false},   // hidden while Saudi
  };
  // The warning needs a foreign country, the TIN scheme and an ID that breaks the expected form. "
  // 3001234567 " passes because the spaces are trimmed first; a blank ID has nothing to warn
  // about.
  for (const auto& w : warnings) {
    CustomerDraft d = base();
    d.country = QString::fromLatin1(w.country);
    d.otherScheme = QString::fromLatin1(w.scheme);
    d.otherId = QString::fromLatin1(w.id);
    EXPECT_EQ(otherIdWarning(d), w.warned ? std::optional<QString>(QStringLiteral("cust_tin_warn")) : std::nullopt)
        << w.country << " " << w.scheme << " " << w.id;
    // A draft that is warned about must have no problems, or the form would refuse to save it.
    if (w.warned) {
      EXPECT_TRUE(customerProblems(d).empty());
    }
  }
  // A missing country counts as foreign here, although the form's rules also report it as a bad
  // country.
  EXPECT_TRUE(isForeignCountry(QString()));

  // A customer moved back to SA keeps the other ID and its scheme; a blank other ID writes null
  // for both; the country goes trimmed and upper-cased.
  CustomerDraft d = base();
  d.country = QStringLiteral(" sa");
  d.otherScheme = QStringLiteral("PAS");
  d.otherId = QStringLiteral("X1");
  // Follows the same two steps as a save: the draft becomes an input, and the input becomes the
  // row's columns.
  Json row = customerColumns(customerInputOf(d));
  EXPECT_EQ(row["country"], "SA");
  EXPECT_EQ(row["other_id_scheme"], "PAS");
  EXPECT_EQ(row["other_id"], "X1");
  // The scheme is still "PAS" on the draft, yet it is written as null, so a row never names a
  // scheme without an ID.
  d.otherId = QStringLiteral("  ");
  row = customerColumns(customerInputOf(d));
  EXPECT_TRUE(row["other_id_scheme"].is_null());
  EXPECT_TRUE(row["other_id"].is_null());
  // A phone nobody typed is written as null, not as an empty string.
  EXPECT_TRUE(row["phone"].is_null());
}

TEST_F(InvoicesFixture, CustomersAreListedWithWhatTheyOweAndAddedWithTheForm) {
  auto& c = at(kOwner, QStringLiteral("/customers"));
  CustomersPage* page = nullptr;
  ASSERT_TRUE(test::waitUntil([&] {
    page = dynamic_cast<CustomersPage*>(c.read(routerProvider)->currentPage());
    return page && page->model() && page->model()->rowCount() >= 5;
  }));
  // Noura owes 120.50, Fahad 225.00.
  EXPECT_TRUE(page->owedPill()->isVisible());
  // 120.50 + 225.00 = 345.50.
  EXPECT_EQ(page->owedPill()->text(), t("total_owed") + QStringLiteral(": 345.50"));
  // The search leaves three customers, and the owing filter then cuts those to the two with a
  // balance. The filters work together, so the second count depends on the first still being in
  // force.
  type(page->searchField(), QStringLiteral("05"));
  ASSERT_TRUE(test::waitUntil([&] { return page->model()->rowCount() == 3; }));
  QTest::mouseClick(page->owingChip(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return page->model()->rowCount() == 2; }));
  // Fahad, who owes 225.00, comes before Noura in the filtered list.
  EXPECT_EQ(page->model()->tileAt(0).pills.front().text, t("balance_due", {{"a", QStringLiteral("225.00")}}));
  QTest::mouseClick(page->owingChip(), Qt::LeftButton);
  page->searchField()->clear();
  ASSERT_TRUE(test::waitUntil([&] { return page->model()->rowCount() >= 5; }));
  shot(root.get(), QStringLiteral("customers_page"));

  press(page, QStringLiteral("new_customer"));
  auto* form = dynamic_cast<CustomerForm*>(dialog(QStringLiteral("customerForm")));
  ASSERT_NE(form, nullptr);
  // A new customer starts out Saudi, so the address is folded away and the other ID's scheme is
  // hidden.
  EXPECT_FALSE(form->addressOpen());
  EXPECT_FALSE(form->schemeBox()->isVisible());
  // Saving with no name is refused under the field and leaves the form open, so the test can go on
  // filling in the same form.
  press(form, QStringLiteral("save"));
  EXPECT_EQ(form->problemOf(QStringLiteral("name")), t("required"));
  type(form->field(QStringLiteral("name")), QStringLiteral("Gulf Star Trading"));
  // The country comes filled in, so it is cleared before typing; otherwise "ae" would be added to
  // what is there.
  form->field(QStringLiteral("country"))->clear();
  type(form->field(QStringLiteral("country")), QStringLiteral("ae"));
  EXPECT_TRUE(form->foreign());
  EXPECT_TRUE(form->schemeBox()->isVisible());
  form->schemeBox()->setCurrentIndex(3);  // TIN
  type(form->field(QStringLiteral("other_id")), QStringLiteral("100200300"));
  // Not the authority's form of a tax number: the form warns but still saves.
  EXPECT_EQ(form->otherIdWarningText(), t("cust_tin_warn"));
  // The ID stays the same while the scheme changes, which shows that the warning follows the
  // scheme as well as the text.
  form->schemeBox()->setCurrentIndex(0);  // OTH has no form
  EXPECT_EQ(form->otherIdWarningText(), QString());
  form->schemeBox()->setCurrentIndex(3);
  EXPECT_EQ(form->otherIdWarningText(), t("cust_tin_warn"));
  QTest::mouseClick(form->addressToggle(), Qt::LeftButton);
  ASSERT_TRUE(form->address()->isVisible());
  // Abroad, the street and the city are needed.
  press(form, QStringLiteral("save"));
  EXPECT_EQ(form->address()->shownProblems().value(QStringLiteral("street")), QStringLiteral("required"));
  type(form->address()->field(QStringLiteral("street")), QStringLiteral("Sheikh Zayed Road"));
  type(form->address()->field(QStringLiteral("city")), QStringLiteral("Dubai"));
  shot(form, QStringLiteral("customer_form_top"));
  form->findChild<QScrollArea*>()->ensureWidgetVisible(form->address()->field(QStringLiteral("city")));
  shot(form, QStringLiteral("customer_form_foreign"));
  press(form, QStringLiteral("save"));
  EXPECT_TRUE(snackShows(t("customer_saved")));
  // Gives a null value when no such row exists, which the is_object check below turns into a clear
  // failure before any column is read.
  const Json saved = [&] {
    for (const Json& r : server->rows("customers"))
      if (r["name"] == "Gulf Star Trading") return r;
    return Json();
  }();
  ASSERT_TRUE(saved.is_object());
  // Typed as "ae" and stored in upper case.
  EXPECT_EQ(saved["country"], "AE");
  EXPECT_EQ(saved["other_id_scheme"], "TIN");
  EXPECT_EQ(saved["street"], "Sheikh Zayed Road");
  EXPECT_TRUE(saved["phone"].is_null());
  // Nothing here reloads the page: saving the form has to bring the new customer into its list.
  ASSERT_TRUE(test::waitUntil([&] {
    for (const Customer& k : page->model()->customers())
      if (k.name == u"Gulf Star Trading") return true;
    return false;
  }));

  inEnglish();
  QApplication::processEvents();
  shot(root.get(), QStringLiteral("customers_page_en"));
}

TEST_F(CustomerSheets, IssuingARecurringInvoiceOnTheSheetRefreshesItsStatement) {
  auto& c = at(kOwner, QStringLiteral("/customers"));
  CustomerSheet* sheet = nouraSheet(c);
  ASSERT_NE(sheet, nullptr);
  auto* tile = within<RecurringTile>(sheet, QStringLiteral("recurringTile_1e000010-0000-4000-8000-000000000001"));
  ASSERT_NE(tile, nullptr);
  // The sheet already shows three rows, so the fourth expected below can come only from this
  // invoice.
  QTest::mouseClick(tile->issueButton(), Qt::LeftButton);
  EXPECT_TRUE(snackShows(t("rc_issued", {{"n", QStringLiteral("INV-B1-R000001")}})));
  // The new invoice is on the statement the sheet shows, beside the customer's new balance.
  EXPECT_TRUE(test::waitUntil([&] { return sheet->statement()->rowCount() == 4; }));
}

TEST_F(CustomerSheets, APaymentWhoseAnswerIsLostIsRecordedOnce) {
  auto& c = at(kOwner, QStringLiteral("/customers"));
  CustomerSheet* sheet = nouraSheet(c);
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->whatsAppButton()->isVisible());
  EXPECT_TRUE(sheet->editButton()->isVisible());
  const Tile payment = sheet->statement()->tileAt(0);
  EXPECT_EQ(payment.title, t("mv_payment"));
  ASSERT_TRUE(payment.underAmount.has_value());
  EXPECT_EQ(payment.underAmount->text, QStringLiteral("−50.00"));
  shot(sheet->window(), QStringLiteral("customer_sheet"));

  // The payment goes through three states: sent and recorded with its reply lost, sent again from
  // the same open dialog, then confirmed. The dialog must stay open between the two presses,
  // because that is what keeps the payment's client id.
  press(sheet, QStringLiteral("record_payment"));
  auto* pay = dynamic_cast<PaymentDialog*>(dialog(QStringLiteral("paymentDialog")));
  ASSERT_NE(pay, nullptr);
  EXPECT_EQ(pay->amountField()->text(), QStringLiteral("120.50"));
  // The owner has no branch of her own, and two are active: she chooses, starting on the first.
  ASSERT_TRUE(test::waitUntil([&] { return pay->branchBox()->isVisible(); }));
  EXPECT_EQ(pay->branch(), test::kBranch1);
  // The field starts with the whole balance, so it is selected first and the typed 20 replaces it.
  pay->amountField()->selectAll();
  type(pay->amountField(), QStringLiteral("20"));
  shot(pay, QStringLiteral("payment_dialog"));
  // The server carries out the payment and then drops the reply. The money is recorded, but the
  // dialog sees a failure.
  server->dropReplyAfterRunning("record_customer_payment");
  press(pay, QStringLiteral("record_payment"));
  // A message alone is not enough: the dialog must also be idle again, or the second press could
  // fall within the first attempt.
  ASSERT_TRUE(test::waitUntil([&] { return !snack().isEmpty() && !pay->busy(); }));
  EXPECT_TRUE(pay->isVisible());
  press(pay, QStringLiteral("record_payment"));
  // 120.50 - 20 = 100.50. A payment taken twice would leave 80.50.
  EXPECT_TRUE(snackShows(t("payment_done", {{"a", QStringLiteral("100.50")}})));
  const std::vector<Json> calls = rpc("record_customer_payment");
  // Both presses reached the server, so the single record is not the result of a press being
  // swallowed on the way.
  ASSERT_EQ(calls.size(), 2u);
  // The repeated id marks the second call as the same payment. A fresh id per press would make it
  // a new one.
  EXPECT_EQ(calls[0]["p_client_id"], calls[1]["p_client_id"]);
  EXPECT_EQ(calls[1]["p_branch"], str(test::kBranch1));
  EXPECT_EQ(calls[1]["p_method"], "cash");
  EXPECT_EQ(rows("customer_payments", [](const Json& r) { return r["customer_id"] == kNoura; }),
            2u);  // the seeded one and this
  EXPECT_DOUBLE_EQ(row("customers", kNoura)["balance"].get<double>(), 100.5);
  // The open sheet shows the new balance and the payment in its statement.
  EXPECT_TRUE(test::waitUntil([&] { return sheet->customer() && sheet->customer()->balance == 100.5; }));
  EXPECT_TRUE(test::waitUntil([&] { return sheet->statement()->rowCount() == 4; }));
}

}  // namespace
}  // namespace dm

namespace dm {
namespace {

TEST_F(CustomerSheets, CustomerDialogsInEnglish) {
  auto& c = at(kOwner, QStringLiteral("/customers"));
  // Switched before the sheet is opened, so the sheet and its dialogs are built in English.
  inEnglish();
  CustomerSheet* sheet = nouraSheet(c);
  ASSERT_NE(sheet, nullptr);
  auto* recurring = within<CustomerRecurringList>(sheet, QStringLiteral("customerRecurring"));
  ASSERT_TRUE(test::waitUntil([&] { return recurring->tileCount() == 2; }));
  shot(sheet->window(), QStringLiteral("customer_sheet_en"));
  press(sheet, QStringLiteral("record_payment"));
  auto* pay = dynamic_cast<PaymentDialog*>(dialog(QStringLiteral("paymentDialog")));
  ASSERT_NE(pay, nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return pay->branchBox()->isVisible(); }));
  shot(pay, QStringLiteral("payment_dialog_en"));
  press(pay, QStringLiteral("cancel"));
  QTest::mouseClick(sheet->editButton(), Qt::LeftButton);
  auto* form = dynamic_cast<CustomerForm*>(dialog(QStringLiteral("customerForm")));
  ASSERT_NE(form, nullptr);
  // The form opens with the stored name, which stays in Arabic whatever the interface language.
  EXPECT_EQ(form->field(QStringLiteral("name"))->text(), QStringLiteral("نورة الحربي"));
  shot(form, QStringLiteral("customer_form_en"));
  // A foreign buyer's wrong ID: its message wraps under the field, inside the dialog's width.
  form->field(QStringLiteral("country"))->clear();
  type(form->field(QStringLiteral("country")), QStringLiteral("ae"));
  // The spaces and the hyphen make this ID invalid for a foreign buyer, which brings up the long
  // message whose layout is checked next.
  type(form->field(QStringLiteral("other_id")), QStringLiteral("TIN 100-200"));
  press(form, QStringLiteral("save"));
  EXPECT_EQ(form->problemOf(QStringLiteral("other_id")), t("cust_other_id_bad"));
  // The new message changes the layout, so pending events run before any width is read.
  QApplication::processEvents();
  auto* scroll = form->findChild<QScrollArea*>();
  // A maximum of 0 means there is nothing to scroll sideways. The width check after it compares
  // the content with the visible area directly.
  EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
  EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
  scroll->ensureWidgetVisible(form->field(QStringLiteral("other_id")));
  shot(form, QStringLiteral("customer_form_bad_id_en"));
  // Leaves without saving, so the changed country and the bad ID are dropped with the form.
  press(form, QStringLiteral("cancel"));
  EXPECT_TRUE(gone(QStringLiteral("customerForm")));
}

}  // namespace
}  // namespace dm
