// Who may return which invoice, the invoice dialog's caller actions, and the outbox chip's face.

#include "dm/test/async.h"
#include "offline/outbox.h"
#include "../widgets/theme_fixture.h"
#include "ui/pos/invoice_dialog.h"
#include "ui/pos/outbox_chip.h"

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QKeyEvent>
#include <QTest>

#include "dm/clock.h"

#include <memory>

namespace dm {
namespace {

// Tests three pieces that share no state: the rule for returning an invoice, the invoice dialog,
// and the face worked out for the outbox chip. The rule and the face are plain calls checked
// against expected values. The dialog tests start a coroutine that awaits showInvoiceDialog, find
// the dialog under a host widget by its object name, act on it, and read the outcome. Since that
// name is the same for every dialog, a closed one has to be deleted before the next is looked up.
StoreContext member(std::initializer_list<const char*> keys, std::optional<QString> branch = std::nullopt) {
  StoreContext s;
  for (const char* k : keys) s.permissions.insert(QString::fromLatin1(k), std::nullopt);
  s.branchId = std::move(branch);
  return s;
}

// Each row pairs a store with an invoice. The any-branch key reaches b2 from a store in b1, while
// the create key reaches only the store's own branch, or any branch when the store has none. A
// fully returned invoice and a credit note are refused even with the wider key.
TEST(CanReturnInvoice, KindStateAndBranch) {
  const QString b1 = QStringLiteral("b1"), b2 = QStringLiteral("b2");
  const struct {
    StoreContext store;
    QString branch;
    const char* kind;
    const char* state;
    bool allowed;
  } cases[] = {
      {member({"returns.any_branch"}, b1), b2, "invoice", "partial", true},
      {member({"returns.any_branch"}), b1, "invoice", "full", false},
      {member({"returns.any_branch"}), b1, "credit_note", "none", false},
      {member({"returns.create"}), b2, "invoice", "none", true},
      {member({"returns.create"}, b1), b1, "invoice", "none", true},
      {member({"returns.create"}, b1), b2, "invoice", "none", false},
      {member({"pos.sell"}), b1, "invoice", "none", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(canReturnInvoice(c.store, c.branch, QString::fromLatin1(c.kind), QString::fromLatin1(c.state)), c.allowed)
        << c.kind << " " << c.state;
}

using InvoiceDialogTest = test::ThemeTest;

TEST_F(InvoiceDialogTest, AGivenActionClosesTheDialogThenRuns) {
  reactive::Container c;
  InvoiceDoc doc;
  doc.kind = QStringLiteral("credit_note");
  doc.invoiceNo = QStringLiteral("CN-1");
  InvoiceDialogOptions options;
  options.fresh = true;
  bool returned = false;
  options.onReturn = [&] { returned = true; };
  QWidget host;
  host.show();
  bool done = false;
  // A coroutine lambda reaches its captures through the closure object, so the closure is a named
  // local that lives until the wait on done, not a temporary.
  auto run = [&]() -> QCoro::Task<void> {
    co_await showInvoiceDialog(&host, c, doc, options);
    done = true;
  };
  auto task = run();
  QDialog* dialog = nullptr;
  // The predicate assigns as it tests, so the wait ends with the pointer already set.
  ASSERT_TRUE(test::waitUntil([&] { return (dialog = host.findChild<QDialog*>(QStringLiteral("invoiceDialog"))); }));
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("title"))->text(), t(QStringLiteral("cn_ready")));
  // Only onReturn was given, so the exchange button must be missing.
  EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("act_exchange")));
  // The paper choice is a framed button like the others, whose menu offers the three papers.
  auto* paper = dialog->findChild<QPushButton*>(QStringLiteral("paper"));
  ASSERT_TRUE(paper);
  EXPECT_EQ(paper->property("role"), dialog->findChild<QPushButton*>(QStringLiteral("print"))->property("role"));
  auto* papers = paper->findChild<QMenu*>(QStringLiteral("paperMenu"));
  ASSERT_TRUE(papers);
  paper->click();
  EXPECT_TRUE(test::waitUntil([&] { return papers->isVisible(); }));
  EXPECT_EQ(papers->actions().size(), 3);
  papers->close();
  dialog->findChild<QPushButton*>(QStringLiteral("act_return"))->click();
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  // Read after done, when both the dialog and the action it was given are finished.
  EXPECT_TRUE(returned);
}

TEST(OutboxChipFaceTest, OfflineWaitingAndRefused) {
  OutboxState s;
  s.userId = QStringLiteral("u1");
  // The second argument tells whether the till is online. Online with nothing queued there is no
  // face at all, so the chip has nothing to show.
  EXPECT_FALSE(outboxChipFace(s, true));
  EXPECT_EQ(outboxChipFace(s, false)->text, t(QStringLiteral("offline_chip")));
  PendingSale mine;
  mine.userId = QStringLiteral("u1");
  PendingSale other;
  other.userId = QStringLiteral("u2");
  s.items = {other};
  EXPECT_EQ(outboxChipFace(s, true)->text, t(QStringLiteral("offline_chip")));  // another user's sales only
  s.items = {mine, mine, other};
  // Only sales of the state's own user are counted: two of the three here.
  EXPECT_EQ(outboxChipFace(s, true)->text, t(QStringLiteral("outbox_chip"), {{QStringLiteral("n"), 2}}));
  // One of the user's two sales is now refused and one still waits. The refused text wins and
  // counts only the refused, so n is 1.
  s.items[0].status = QStringLiteral("failed");
  const auto face = outboxChipFace(s, true);
  EXPECT_TRUE(face->red);
  EXPECT_EQ(face->text, t(QStringLiteral("outbox_failed_chip"), {{QStringLiteral("n"), 1}}));
}

}  // namespace
}  // namespace dm

namespace dm {
namespace {

// The dialog as the pay flow opens it, run to its answer.
struct OpenDialog {
  // Stays empty when the dialog ends without typed text, as when "new sale" is pressed.
  std::optional<QString> typed;
  // Needed beside typed, because an empty answer alone cannot tell an open dialog from a closed
  // one.
  bool done = false;
};

// The document, options and result pointer are taken by value, so the coroutine keeps its own
// copies while it waits. The host and the container are not copied and must outlive the dialog.
QCoro::Task<void> openIt(QWidget* host, reactive::Container& c, InvoiceDoc doc, InvoiceDialogOptions o,
                         std::shared_ptr<OpenDialog> out) {
  out->typed = co_await showInvoiceDialog(host, c, doc, o);
  out->done = true;
}

// Total and cash amount stay 57.5 whatever the change; a change of 0 leaves the payment's change
// field unset.
InvoiceDoc sale(double change = 0) {
  InvoiceDoc doc;
  doc.id = QStringLiteral("i1");
  doc.kind = QStringLiteral("invoice");
  doc.invoiceNo = QStringLiteral("INV-B1-000009");
  doc.total = 57.5;
  Payment cash;
  cash.method = QStringLiteral("cash");
  cash.amount = 57.5;
  if (change > 0) cash.change = change;
  doc.payments = {cash};
  return doc;
}

using NextSale = test::ThemeTest;

TEST_F(NextSale, KeysTypedOverTheReceiptGoBackToTheTill) {
  // Puts the dialog's 400 ms wait under the test's control, so the limit can be checked to the
  // millisecond.
  ScopedFakeClock fake;
  reactive::Container c;
  QWidget host;
  host.show();
  InvoiceDialogOptions o;
  o.fresh = o.nextSale = true;
  const struct {
    QString keys;
    bool enter;
    std::optional<QString> typed;
  } cases[] = {
      {QStringLiteral("6281034120015"), true, QStringLiteral("6281034120015\n")},
      {QStringLiteral("ab"), false, QStringLiteral("ab")},  // 400 ms after the last key
      {QStringLiteral("é"), false, std::nullopt},           // not taken: Enter then presses "new sale"
  };
  for (const auto& k : cases) {
    auto out = std::make_shared<OpenDialog>();
    auto task = openIt(&host, c, sale(42.5), o, out);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = host.findChild<QDialog*>(QStringLiteral("invoiceDialog"))); }));
    QWidget* focus = dialog->findChild<QPushButton*>(QStringLiteral("new_sale"));
    ASSERT_TRUE(focus);
    // The character travels in the event's text; the key code is the same for "6", "a" and "é".
    for (const QChar ch : k.keys) {
      // Any character, also those a US keyboard has no key for.
      QKeyEvent press(QEvent::KeyPress, ch.isLetterOrNumber() ? Qt::Key_A : Qt::Key_unknown, Qt::NoModifier,
                      QString(ch));
      QApplication::sendEvent(focus, &press);
    }
    // Enter is sent when the row asks for it, and also when nothing should be taken, where it must
    // reach the focused button. Otherwise the clock stops 1 ms short of the limit.
    if (k.enter || !k.typed)
      QTest::keyClick(focus, Qt::Key_Return);
    else
      fake.clock.advance(std::chrono::milliseconds(399));
    // Running the event loop at 399 ms gives a timer that is due too early the chance to show
    // itself; the last millisecond then closes the dialog.
    if (!k.enter && k.typed) {
      QApplication::processEvents();
      EXPECT_FALSE(out->done);
      fake.clock.advance(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(test::waitUntil([&] { return out->done; })) << k.keys.toStdString();
    EXPECT_EQ(out->typed, k.typed) << k.keys.toStdString();
    // Deletes the closed dialog now, or the next round could find it under the same name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(NextSale, ChangeOfflineAndReviewPanels) {
  reactive::Container c;
  QWidget host;
  host.show();
  InvoiceDialogOptions fresh;
  fresh.fresh = true;
  // Returns while the dialog is still open, or null when none appeared in time. The caller closes
  // it and flushes the deferred delete before opening another.
  const auto opened = [&](InvoiceDoc doc, InvoiceDialogOptions o) {
    auto out = std::make_shared<OpenDialog>();
    auto task = openIt(&host, c, std::move(doc), o, out);
    QDialog* dialog = nullptr;
    test::waitUntil([&] { return (dialog = host.findChild<QDialog*>(QStringLiteral("invoiceDialog"))); });
    return dialog;
  };
  QDialog* d = opened(sale(42.5), fresh);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->findChild<QWidget*>(QStringLiteral("changeBanner")));
  d->reject();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  d = opened(sale(), fresh);
  EXPECT_FALSE(d->findChild<QWidget*>(QStringLiteral("changeBanner")));  // paid exactly
  d->reject();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  InvoiceDoc offline = sale();
  offline.pendingSync = true;
  // A reason with no wording of its own must still be shown, as its bare code after the bullet.
  offline.review = QStringList{QStringLiteral("price"), QStringLiteral("unheard_of")};
  d = opened(offline, {});
  EXPECT_TRUE(d->findChild<QWidget*>(QStringLiteral("offlineNote")));
  ASSERT_TRUE(d->findChild<QWidget*>(QStringLiteral("reviewPanel")));
  QStringList lines;
  for (QLabel* l : d->findChild<QWidget*>(QStringLiteral("reviewPanel"))->findChildren<QLabel*>()) lines << l->text();
  EXPECT_TRUE(lines.contains(QStringLiteral("• unheard_of")));
  EXPECT_FALSE(d->findChild<QPushButton*>(QStringLiteral("reviewResolve")));  // no store: no permission
  // The options are defaults here, not fresh, so the title is that of viewing an invoice.
  EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("title"))->text(), t(QStringLiteral("invoice_view")));
  EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("close")));
  d->reject();
}

}  // namespace
}  // namespace dm
