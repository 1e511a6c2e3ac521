/*
 * Shows a cash drawer's figures and, where allowed, closes the drawer with the cash counted. An
 * outcome shared by the button handlers, the closing coroutine and the waiting summary records
 * what happened, since the dialog can end while the server is still answering. A close that
 * succeeds stores the difference and accepts the dialog; one that fails shows a message and leaves
 * it open. After the dialog ends, the summary waits for a running close and refreshes the cached
 * figures if one was sent. It then runs the expense callback if that was chosen, or reports the
 * difference and opens the Z report.
 */
#include "ui/pos/drawer_summary_dialog.h"

#include "core/failure.h"
#include "core/format.h"
#include "core/l10n.h"
#include "state/providers.h"
#include "ui/pos/pos_dialog.h"
#include "ui/reports/reports.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {

namespace {

// Held by shared pointer, so it stays valid after the dialog is gone. If a close went through and
// the expense button was pressed as well, the difference decides and the expense is dropped.
struct Outcome {
  std::optional<double> difference;  // set when the drawer was closed
  bool expense = false;
  bool sent = false;  // a close went to the server
  // The close on its way: whatever ends the dialog meanwhile (Escape, the close button), the
  // summary waits for its answer, so a close that went through always shows its report.
  std::optional<QCoro::Task<void>> closing;
};

// Arguments are taken by value because the coroutine outlives the click handler that starts it.
// The two guarded pointers turn null when their widgets are deleted, so they are tested after the
// await; the container is a plain pointer and must outlive the call.
QCoro::Task<void> closeDrawer(QPointer<QDialog> dialog, QPointer<QWidget> till, reactive::Container* c,
                              QString sessionId, double counted, std::shared_ptr<Outcome> outcome) {
  // Set before the request, so a failed close also leads to a refresh: the server may have closed
  // the drawer even though its answer was lost.
  outcome->sent = true;
  const SalesApi sales(c->read(apiProvider));
  std::exception_ptr failure;
  // Nothing thrown by the request leaves the coroutine. The waiting summary sees it end normally
  // and knows a failure by the missing difference.
  try {
    const Json answer = co_await sales.closeCash(sessionId, counted);
    outcome->difference = field::d(field::at(answer, "difference"));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Said where the cashier looks: on the summary while it is open, else on the till.
    QWidget* where = dialog ? static_cast<QWidget*>(dialog) : till.data();
    if (where) showSnack(where, friendlyError(l10n(), failure), true);
    co_return;
  }
  // Ends the summary's wait. If the dialog has already ended, the stored difference alone carries
  // the result.
  if (dialog) dialog->accept();
}

}  // namespace

QCoro::Task<void> showDrawerSummaryDialog(QWidget* context, reactive::Container& container, QString branchName,
                                          bool canClose, BranchKey key, std::function<void()> onExpense,
                                          CashSummary summary, std::function<void(const QString&)> say) {
  const QPointer<QWidget> till(context);
  QDialog* dialog = tillDialog(context, "drawerSummary", 400);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSizeConstraint(QLayout::SetMinimumSize);
  col->setSpacing(10);
  QString subtitle;
  if (summary.openedAt)
    subtitle = t(QStringLiteral("drawer_opened_by"),
                 {{QStringLiteral("t"), shownTime(summary.openedAt->toLocalTime())},
                  {QStringLiteral("by"), summary.openedBy.value_or(QString())}});
  col->addWidget(dialogHead(Icon::Till, Ink(Shade::Brand), Ink(Shade::BrandSoft),
                            t(QStringLiteral("drawer")) + QStringLiteral(" · ") + branchName, subtitle));

  auto* rows = new QGridLayout;
  rows->setHorizontalSpacing(8);
  rows->setVerticalSpacing(8);
  int r = 0;
  // Each call fills the next grid row, and the key serves as both the translation key and the
  // object name of the amount. The references it captures are good only within this function's
  // setup.
  const auto row = [&](const char* key, const QString& sign, double amount, bool bold = false) {
    QLabel* label = bold ? strongLabel(t(QString::fromLatin1(key)), 15) : makeLabel(t(QString::fromLatin1(key)));
    rows->addWidget(label, r, 0);
    QLabel* s = makeLabel(sign, "secondary");
    s->setLayoutDirection(Qt::LeftToRight);
    rows->addWidget(s, r, 1, Qt::AlignTrailing);
    auto* money = new Money(amount, bold ? std::optional<QFont>(textFont(19, 800)) : std::nullopt);
    money->setObjectName(QString::fromLatin1(key));
    rows->addWidget(money, r, 2, Qt::AlignTrailing);
    ++r;
  };
  const QString minus = QString(QChar(0x2212)) + u' ';
  row("drawer_opening", {}, summary.openingAmount);
  row("drawer_cin", QStringLiteral("+ "), summary.cashIn);
  row("drawer_cout", minus, summary.cashOut);
  if (summary.expenses > 0) row("drawer_expenses", minus, summary.expenses);
  auto* divider = new QFrame;
  setRole(divider, "divider");
  divider->setFixedHeight(1);
  rows->addWidget(divider, r++, 0, 1, 3);
  row("drawer_exp", {}, summary.expected, true);
  rows->setColumnStretch(0, 1);
  col->addLayout(rows);

  QLineEdit* counted = nullptr;
  if (canClose) {
    col->addWidget(makeLabel(t(QStringLiteral("drawer_counted")), "fieldLabel"));
    // Filled in with the expected cash to two decimals, 150.5 as 150.50, so a drawer that tallies
    // can be closed without typing.
    counted = ltrField(QString::number(summary.expected, 'f', 2), "counted", 18);
    col->addWidget(counted);
  }

  auto* actions = new QHBoxLayout;
  auto outcome = std::make_shared<Outcome>();
  if (onExpense) {
    QPushButton* expense = makeButton(t(QStringLiteral("exp_new")), "outlined", Icon::Receipt);
    expense->setObjectName(QStringLiteral("expense"));
    expense->setAutoDefault(false);
    QObject::connect(expense, &QPushButton::clicked, dialog, [=] {
      // Only noted here; the callback runs once the dialog has ended and no close went through.
      outcome->expense = true;
      dialog->reject();
    });
    actions->addWidget(expense);
  }
  actions->addStretch(1);
  if (canClose) {
    QPushButton* close = makeButton(t(QStringLiteral("drawer_close")), "danger");
    close->setObjectName(QStringLiteral("closeDrawer"));
    close->setAutoDefault(false);
    reactive::Container* c = &container;
    const std::optional<QString> sessionId = summary.sessionId;
    QObject::connect(close, &QPushButton::clicked, dialog, [=] {
      const auto amount = parseAmount(counted->text());
      if (!amount || !sessionId) return;  // the server judges the amount; an unreadable one does nothing
      if (outcome->closing && !outcome->closing->isReady()) return;  // one close at a time
      // A finished task is replaced, so a failed close can be tried again from the same dialog.
      outcome->closing.emplace(closeDrawer(QPointer<QDialog>(dialog), till, c, *sessionId, *amount, outcome));
    });
    actions->addWidget(close);
  }
  QPushButton* done = makeButton(t(QStringLiteral("close")), "outlined");
  done->setObjectName(QStringLiteral("close"));
  done->setAutoDefault(false);
  QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::reject);
  actions->addWidget(done);
  col->addLayout(actions);

  dialog->open();
  if (counted) counted->setFocus();
  DialogFinished finished(dialog);
  co_await finished;
  if (outcome->closing) {
    // The task's coroutine holds the outcome that stores the task; moving it out breaks that
    // circle. A task that is already finished needs no wait, as its result is in the outcome.
    QCoro::Task<void> running = std::move(*outcome->closing);
    outcome->closing.reset();
    if (!running.isReady()) co_await std::move(running);
  }
  // Closed or not, the server's word on the drawer is read again.
  if (outcome->sent) container.invalidate(cashSummaryProvider(key));
  if (!outcome->difference) {
    if (outcome->expense && onExpense) onExpense();
    co_return;
  }
  if (!till) co_return;
  say(t(QStringLiteral("drawer_closed_ok"), {{QStringLiteral("d"), n2(*outcome->difference)}}));
  // The session id is set here: a difference comes only from a close, and the click handler starts
  // none without an id.
  co_await showZReport(till, container, *summary.sessionId);
}

}  // namespace dm
