// Who may return which invoice, the invoice dialog's caller actions, and the outbox chip's face.

#include "dm/test/async.h"
#include "offline/outbox.h"
#include "../widgets/theme_fixture.h"
#include "ui/pos/invoice_dialog.h"
#include "ui/pos/outbox_chip.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace dm {
namespace {

StoreContext member(std::initializer_list<const char*> keys, std::optional<QString> branch = std::nullopt) {
  StoreContext s;
  for (const char* k : keys) s.permissions.insert(QString::fromLatin1(k), std::nullopt);
  s.branchId = std::move(branch);
  return s;
}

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
  auto run = [&]() -> QCoro::Task<void> {
    co_await showInvoiceDialog(&host, c, doc, options);
    done = true;
  };
  auto task = run();
  QDialog* dialog = nullptr;
  ASSERT_TRUE(test::waitUntil([&] { return (dialog = host.findChild<QDialog*>(QStringLiteral("invoiceDialog"))); }));
  EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("title"))->text(), t(QStringLiteral("cn_ready")));
  EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("act_exchange")));
  dialog->findChild<QPushButton*>(QStringLiteral("act_return"))->click();
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_TRUE(returned);
}

TEST(OutboxChipFaceTest, OfflineWaitingAndRefused) {
  OutboxState s;
  s.userId = QStringLiteral("u1");
  EXPECT_FALSE(outboxChipFace(s, true));
  EXPECT_EQ(outboxChipFace(s, false)->text, t(QStringLiteral("offline_chip")));
  PendingSale mine;
  mine.userId = QStringLiteral("u1");
  PendingSale other;
  other.userId = QStringLiteral("u2");
  s.items = {other};
  EXPECT_EQ(outboxChipFace(s, true)->text, t(QStringLiteral("offline_chip")));  // another user's sales only
  s.items = {mine, mine, other};
  EXPECT_EQ(outboxChipFace(s, true)->text, t(QStringLiteral("outbox_chip"), {{QStringLiteral("n"), 2}}));
  s.items[0].status = QStringLiteral("failed");
  const auto face = outboxChipFace(s, true);
  EXPECT_TRUE(face->red);
  EXPECT_EQ(face->text, t(QStringLiteral("outbox_failed_chip"), {{QStringLiteral("n"), 1}}));
}

}  // namespace
}  // namespace dm
