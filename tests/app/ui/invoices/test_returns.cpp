// Returns, exchange credit and debit notes end to end against the development backend: the
// finder (a scanner's keys and Enter), the return dialog and what it sends, stock and lists after
// a note, a lost answer repeated, exchange credit taken to the till, and a debit note on credit.

#include "invoices_fixture.h"

#include "data/sales_api.h"
#include "ui/invoices/debit_note.h"
#include "ui/invoices/invoice_finder.h"
#include "ui/invoices/invoice_list_model.h"
#include "ui/invoices/invoices_page.h"
#include "ui/invoices/return_dialog.h"
#include "ui/invoices/tile_list.h"

#include <QLabel>
#include <QRegularExpression>

namespace dm {
namespace {

using test::InvoicesFixture;
using test::kCashier;
using test::kManager;
using test::kOwner;

const std::string kCashInvoice = "1a000010-0000-4000-8000-000000000001";  // INV-B1-000101
const std::string kWater = "70000001-0000-4000-8000-000000000001";
// The line of kCashInvoice that sells kWater. Returning one piece of it refunds 1.25 and puts one
// piece back in stock.
const std::string kWaterLine = "1b000010-0000-4000-8000-000000000011";

struct Returns : InvoicesFixture {
  // Waits for rows as well as for the page, because the tests go on to open documents from the
  // list.
  InvoicesPage* page(reactive::Container& c) {
    InvoicesPage* p = nullptr;
    test::waitUntil([&] {
      p = dynamic_cast<InvoicesPage*>(c.read(routerProvider)->currentPage());
      return p && p->model() && p->model()->rowCount() > 0;
    });
    return p;
  }
  // Gives -1 when the product has no stock row in the branch, so a missing row can't be mistaken
  // for a stock of zero.
  double stock(const std::string& product, const QString& branch) {
    for (const Json& s : server->rows("branch_stock"))
      if (s["product_id"] == product && s["branch_id"] == str(branch)) return s["quantity"].get<double>();
    return -1;
  }
  // Opens a document of the list by its number and waits for the invoice dialog.
  QDialog* openRow(InvoicesPage* p, const QString& number) {
    // The list may still be loading, so the rows are searched again on each try until the number
    // turns up. The row is then clicked in the view as a person would do it, not opened through
    // the model.
    int row = -1;
    test::waitUntil([&] {
      for (int i = 0; i < p->model()->rowCount(); ++i)
        if (p->model()->at(i).invoiceNo == number) row = i;
      return row >= 0;
    });
    tapRow(p->list()->view(), row);
    return dialog(QStringLiteral("invoiceDialog"));
  }
  // Counts the documents that point back to the invoice. Rows without such a link read as null and
  // match no id.
  int notesOf(const std::string& invoice) {
    return int(rows("invoices", [&](const Json& r) { return r.value("original_invoice_id", Json()) == invoice; }));
  }
};

TEST_F(Returns, TheCashierReturnsOnePieceAndARepeatedConfirmMakesOneNote) {
  auto& c = at(kCashier, QStringLiteral("/invoices"));
  InvoicesPage* p = page(c);
  ASSERT_NE(p, nullptr);
  // Taken before the return so that the check at the end measures the change and does not depend
  // on the starting stock.
  const double before = stock(kWater, test::kBranch1);
  press(p, QStringLiteral("ret_btn"));
  QDialog* finder = dialog(QStringLiteral("returnFinder"));
  ASSERT_NE(finder, nullptr);
  auto* f = within<InvoiceFinder>(finder, QStringLiteral("invoiceFinder"));
  // The finder has no kept rows while a search is under way; a value here means the first answer
  // has arrived.
  ASSERT_TRUE(test::waitUntil([&] { return f->keptRows().has_value(); }));
  shot(finder, QStringLiteral("return_finder"));

  // A scanner types the number and Enter at once: one search for the whole number, whose answer
  // the Enter waits for, never a row of an earlier text.
  const std::size_t searchesBefore = rpc("list_invoices").size();
  type(f->search(), QStringLiteral("INV-B1-000101"));
  QTest::keyClick(f->search(), Qt::Key_Return);
  // The rows loaded on opening are dropped as soon as the text changes. If they stayed, Enter
  // could open a row that has nothing to do with the scanned number.
  EXPECT_FALSE(f->keptRows().has_value());

  // Nothing is clicked here: the return dialog opens by itself once the answer to the scanned
  // number arrives.
  auto* d = dynamic_cast<ReturnDialog*>(dialog(QStringLiteral("returnDialog")));
  ASSERT_NE(d, nullptr);
  const std::vector<Json> searches = rpc("list_invoices");
  // Thirteen characters were typed, but only one request went out.
  ASSERT_EQ(searches.size(), searchesBefore + 1);
  EXPECT_EQ(searches.back()["p_search"], "INV-B1-000101");
  EXPECT_EQ(searches.back()["p_branch"], nullptr);  // a search covers every branch
  // The refund method is already chosen from how the invoice was paid, but confirming stays off
  // until at least one piece is picked.
  EXPECT_EQ(d->method(), QStringLiteral("cash"));
  EXPECT_FALSE(d->confirmButton()->isEnabled());
  press(d, QStringLiteral("plus_") + qstr(kWaterLine));
  EXPECT_EQ(d->confirmButton()->text(), t("ret_confirm", {{"a", QStringLiteral("1.25")}}));
  shot(d, QStringLiteral("return_dialog"));

  // The first answer is lost after the note was made; the second confirm gets the same note.
  server->dropReplyAfterRunning("create_return");
  press(d, QStringLiteral("confirm"));
  // Waits for the message and for the end of the call, because a second confirm is possible only
  // once the dialog is no longer busy. The dialog stays open with its quantities, so the retry
  // sends the same return.
  ASSERT_TRUE(test::waitUntil([&] { return !snack().isEmpty() && !d->busy(); }));
  EXPECT_TRUE(d->isVisible());
  // Counted before the second confirm, so that the later check sees a reload caused by the note
  // and not one from the search.
  const std::size_t listsBefore = rpc("list_invoices").size();
  press(d, QStringLiteral("confirm"));
  QDialog* shown = dialog(QStringLiteral("invoiceDialog"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(within<QLabel>(shown, QStringLiteral("title"))->text(), t("cn_ready"));

  const std::vector<Json> calls = rpc("create_return");
  ASSERT_EQ(calls.size(), 2u);
  // The dialog keeps one client id across its attempts. This is how the backend knows the second
  // call as the same return and answers with the first note; a new id on each press would make two
  // notes.
  EXPECT_EQ(calls[0]["p_client_id"], calls[1]["p_client_id"]);
  // The pattern accepts a random UUID, version 4: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
          .match(qstr(calls[0]["p_client_id"].get<std::string>()))
          .hasMatch());
  EXPECT_EQ(calls[1]["p_invoice"], kCashInvoice);
  EXPECT_EQ(calls[1]["p_lines"],
            Json::parse(R"([{"line_id": "1b000010-0000-4000-8000-000000000011", "quantity": 1.0}])"));
  EXPECT_EQ(calls[1]["p_method"], "cash");
  EXPECT_EQ(calls[1]["p_reason"], "returned");
  // A note left empty is sent as null, not as an empty text.
  EXPECT_TRUE(calls[1]["p_reason_note"].is_null());
  // Two calls were made, yet there is one note and the stock rises by one piece, not by two.
  EXPECT_EQ(notesOf(kCashInvoice), 1);
  EXPECT_EQ(stock(kWater, test::kBranch1), before + 1);
  EXPECT_EQ(row("invoices", kCashInvoice)["return_state"], "partial");
  // The page's list was read again after the note.
  EXPECT_TRUE(test::waitUntil([&] { return rpc("list_invoices").size() > listsBefore; }));
  press(shown, QStringLiteral("close"));
  EXPECT_TRUE(gone(QStringLiteral("invoiceDialog")));
  EXPECT_EQ(location(c), QStringLiteral("/invoices"));
}

TEST_F(Returns, AnExchangeReturnLandsAtTheTillWithItsCreditAndASpentNoteIsRefused) {
  auto& c = at(kManager, QStringLiteral("/invoices"));
  InvoicesPage* p = page(c);
  ASSERT_NE(p, nullptr);
  // A note whose credit a later sale spent.
  QDialog* spent = openRow(p, QStringLiteral("CN-B2-000001"));
  ASSERT_NE(spent, nullptr);
  // A credit note can't be returned again, so the action is absent. findChild is called directly
  // because within would record a failure for a missing widget.
  EXPECT_EQ(spent->findChild<QPushButton*>(QStringLiteral("act_return")), nullptr);
  // The action is still offered on this note. The refusal comes after the press, as a message, and
  // the user stays on the list instead of being taken to the till.
  press(spent, QStringLiteral("act_exchange"));
  EXPECT_TRUE(snackShows(t("err_exchange_exceeds")));
  EXPECT_EQ(location(c), QStringLiteral("/invoices"));

  QDialog* invoice = openRow(p, QStringLiteral("INV-B1-000101"));
  ASSERT_NE(invoice, nullptr);
  press(invoice, QStringLiteral("act_return"));
  auto* d = dynamic_cast<ReturnDialog*>(dialog(QStringLiteral("returnDialog")));
  ASSERT_NE(d, nullptr);
  // Takes all that is left on each line, which comes to 20.00 for this invoice. The same amount
  // must later reach the till as credit.
  press(d, QStringLiteral("ret_all"));
  press(d, QStringLiteral("chip_exchange"));
  EXPECT_TRUE(d->findChild<QWidget*>(QStringLiteral("exchangeNote"))->isVisible());
  EXPECT_EQ(d->confirmButton()->text(), t("ret_confirm", {{"a", QStringLiteral("20.00")}}));
  shot(d, QStringLiteral("return_dialog_exchange"));
  press(d, QStringLiteral("confirm"));
  QDialog* note = dialog(QStringLiteral("invoiceDialog"));
  ASSERT_NE(note, nullptr);
  // Closing the new note is the step that leads to the till; until then the note stays on screen.
  press(note, QStringLiteral("close"));
  ASSERT_TRUE(landsOn(c, QStringLiteral("/pos")));
  const auto credit = c.read(exchangeCreditProvider);
  // Asserted and not just expected, because the next lines read the credit through the optional.
  ASSERT_TRUE(credit.has_value());
  EXPECT_DOUBLE_EQ(credit->amount, 20.0);
  EXPECT_TRUE(credit->number.startsWith(QStringLiteral("CN-B1-")));
  EXPECT_EQ(rpc("create_return").back()["p_method"], "exchange");
  EXPECT_EQ(row("invoices", kCashInvoice)["return_state"], "full");
}

TEST_F(Returns, ADebitNoteOnCreditRaisesTheBalance) {
  auto& c = at(kOwner, QStringLiteral("/invoices"));
  InvoicesPage* p = page(c);
  ASSERT_NE(p, nullptr);
  // Reads the customer from the backend's table on each call, so the values before and after the
  // note can be compared.
  const auto balance = [&] {
    return row("customers", "c5000001-0000-4000-8000-000000000002")["balance"].get<double>();
  };
  const double before = balance();
  QDialog* invoice = openRow(p, QStringLiteral("INV-B1-000102"));
  ASSERT_NE(invoice, nullptr);
  press(invoice, QStringLiteral("act_debit_note"));
  auto* d = dynamic_cast<DebitNoteDialog*>(dialog(QStringLiteral("debitNoteDialog")));
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->confirmButton()->isEnabled());
  // Twelve and a half in Arabic-Indic digits with the Arabic decimal separator, letters dropped.
  // (Typed through the input method: the key simulator knows only ASCII.)
  d->amountField(QStringLiteral("1b000010-0000-4000-8000-000000000021"))->insert(QStringLiteral("x١٢٫٥٠"));
  // The field keeps the digits as they were typed, without the letter; only the amount on the
  // button is converted, to 12.50.
  EXPECT_EQ(d->amountField(QStringLiteral("1b000010-0000-4000-8000-000000000021"))->text(), QStringLiteral("١٢٫٥٠"));
  EXPECT_EQ(d->confirmButton()->text(), t("dn_confirm", {{"a", QStringLiteral("12.50")}}));
  press(d, QStringLiteral("chip_mada"));
  EXPECT_TRUE(d->referenceField()->isVisible());
  // The reference is typed while mada is chosen and left there when the method changes to credit.
  // The field is then hidden, and the call below must send null in spite of the text still typed.
  type(d->referenceField(), QStringLiteral(" T-77 "));
  shot(d, QStringLiteral("debit_note_dialog"));
  press(d, QStringLiteral("chip_credit"));
  EXPECT_FALSE(d->referenceField()->isVisible());
  press(d, QStringLiteral("confirm"));
  QDialog* note = dialog(QStringLiteral("invoiceDialog"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(within<QLabel>(note, QStringLiteral("title"))->text(), t("dn_ready"));
  const Json call = rpc("create_debit_note").back();
  // Only the line with an amount is sent, and as the number 12.5, whatever digits it was typed in.
  EXPECT_EQ(call["p_lines"], Json::parse(R"([{"line_id": "1b000010-0000-4000-8000-000000000021", "amount": 12.5}])"));
  EXPECT_EQ(call["p_method"], "credit");
  EXPECT_TRUE(call["p_reference"].is_null());
  // The test never picks a reason, so this is the one the dialog starts with.
  EXPECT_EQ(call["p_reason"], "price");
  EXPECT_DOUBLE_EQ(balance(), before + 12.5);
  press(note, QStringLiteral("close"));
}

TEST_F(Returns, ABusyDialogCannotBeDismissed) {
  auto& c = at(kOwner, QStringLiteral("/invoices"));
  InvoicesPage* p = page(c);
  ASSERT_NE(p, nullptr);
  QDialog* invoice = openRow(p, QStringLiteral("INV-B1-000102"));
  ASSERT_NE(invoice, nullptr);
  press(invoice, QStringLiteral("act_debit_note"));
  auto* d = dynamic_cast<DebitNoteDialog*>(dialog(QStringLiteral("debitNoteDialog")));
  ASSERT_NE(d, nullptr);
  type(d->amountField(QStringLiteral("1b000010-0000-4000-8000-000000000021")), QStringLiteral("5"));
  // The delay has to be set before confirming: it keeps the answer away long enough for the dialog
  // to be found busy and for the attempts to close it.
  server->delayReply("create_debit_note", 400);
  press(d, QStringLiteral("confirm"));
  ASSERT_TRUE(d->busy());
  // Three ways out are tried: the Escape key, closing the window and a direct reject. Events are
  // processed before the check so that a pending close would take effect and be noticed.
  QTest::keyClick(d, Qt::Key_Escape);
  d->close();
  d->reject();
  QApplication::processEvents();
  EXPECT_TRUE(d->isVisible());
  // The note, once made, is shown.
  QDialog* note = dialog(QStringLiteral("invoiceDialog"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(within<QLabel>(note, QStringLiteral("title"))->text(), t("dn_ready"));
  // The attempts to leave neither cancelled the note nor sent it a second time.
  EXPECT_EQ(rpc("create_debit_note").size(), 1u);
}

}  // namespace
}  // namespace dm

namespace dm {
namespace {

// The dialogs of this area in English, opened as a person opens them.
TEST_F(Returns, DialogsInEnglish) {
  auto& c = at(kOwner, QStringLiteral("/invoices"));
  // The language is switched once the page is open and before any dialog is made. Titles and
  // buttons can then be compared with English literals.
  inEnglish();
  InvoicesPage* p = page(c);
  ASSERT_NE(p, nullptr);
  press(p, QStringLiteral("ret_btn"));
  QDialog* finder = dialog(QStringLiteral("returnFinder"));
  ASSERT_NE(finder, nullptr);
  auto* f = within<InvoiceFinder>(finder, QStringLiteral("invoiceFinder"));
  ASSERT_TRUE(test::waitUntil([&] { return f->keptRows().has_value(); }));
  shot(finder, QStringLiteral("return_finder_en"));
  // The finder is closed first, so the row below can be clicked in the page.
  press(finder, QStringLiteral("close"));

  QDialog* invoice = openRow(p, QStringLiteral("INV-B1-000102"));
  ASSERT_NE(invoice, nullptr);
  press(invoice, QStringLiteral("act_return"));
  auto* ret = dynamic_cast<ReturnDialog*>(dialog(QStringLiteral("returnDialog")));
  ASSERT_NE(ret, nullptr);
  EXPECT_EQ(within<QLabel>(ret, QStringLiteral("title"))->text(), QStringLiteral("Return items"));
  EXPECT_EQ(ret->method(), QStringLiteral("balance"));  // a credit sale to a customer goes back to the balance
  press(ret, QStringLiteral("ret_all"));
  shot(ret, QStringLiteral("return_dialog_en"));
  press(ret, QStringLiteral("cancel"));
  // Waits until the dialog has really gone before the same invoice is opened again from the list.
  EXPECT_TRUE(gone(QStringLiteral("returnDialog")));

  invoice = openRow(p, QStringLiteral("INV-B1-000102"));
  ASSERT_NE(invoice, nullptr);
  press(invoice, QStringLiteral("act_debit_note"));
  auto* debit = dynamic_cast<DebitNoteDialog*>(dialog(QStringLiteral("debitNoteDialog")));
  ASSERT_NE(debit, nullptr);
  // The comma groups thousands: the typed 1,250.5 is read as 1250.5 and shown on the button with
  // two decimals.
  type(debit->amountField(QStringLiteral("1b000010-0000-4000-8000-000000000022")), QStringLiteral("1,250.5"));
  EXPECT_EQ(debit->confirmButton()->text(), QStringLiteral("Issue the note (1,250.50)"));
  shot(debit, QStringLiteral("debit_note_dialog_en"));
  press(debit, QStringLiteral("cancel"));
  // The dialog was filled in and cancelled, so no debit note may have been sent at any point in
  // this test.
  EXPECT_TRUE(rpc("create_debit_note").empty());
}

}  // namespace
}  // namespace dm
