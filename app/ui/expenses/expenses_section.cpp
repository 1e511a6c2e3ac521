/*
 * Shows one period's expenses in a card, with a button for a new expense and a cancel button on
 * posted rows for managers. build() watches the list provider for the section's key and passes its
 * value to the async body, which calls rowsFor() to turn the rows into widgets. Clicks start the
 * coroutines addExpense() and cancel(); on success both invalidate the list and the period's
 * expense figures, so the screen changes through the providers and not by editing rows. Both
 * coroutines take the container and key before their first wait and use no member after it.
 */
#include "ui/expenses/expenses_section.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/expense_api.h"
#include "data/json_read.h"
#include "state/providers.h"
#include "ui/expenses/expense_dialog.h"
#include "ui/widgets/icons.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {
namespace r = reactive;

namespace {

constexpr QRgb kAmber = 0xFFB45309;
constexpr QRgb kAmberSoft = 0xFFFDF0DC;

using field::textOf;

}  // namespace

// The branch filter comes before the cap, so other branches' rows don't use up places: of 80 rows
// with 60 from the chosen branch, the first 50 of those 60 are returned. Without a branch the
// first 50 of all rows are.
std::vector<Json> shownExpenses(const std::vector<Json>& rows, const std::optional<QString>& branchId) {
  std::vector<Json> out;
  for (const Json& row : rows) {
    if (branchId && textOf(row, "branch_id") != *branchId) continue;
    out.push_back(row);
    if (int(out.size()) == kExpenseRowsShown) break;
  }
  return out;
}

// Gives nothing when all three are absent; the constructor then leaves the button out and
// addExpense() returns at once.
std::optional<QString> newExpenseBranch(const PeriodKey& key, const StoreContext& store,
                                        const std::optional<QString>& fallback) {
  if (key.branchId) return key.branchId;
  if (store.branchId) return store.branchId;
  return fallback;
}

ExpensesSection::ExpensesSection(r::Container& container, StoreContext store, PeriodKey key,
                                 std::optional<QString> fallbackBranch, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)), key_(std::move(key)), fallback_(std::move(fallbackBranch)) {
  setObjectName(QStringLiteral("expensesSection"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  card_ = new SectionCard(t(QStringLiteral("exp_title")), this);
  card_->setIcon(Icon::Receipt, Ink(kAmber), Ink(kAmberSoft));
  col->addWidget(card_);
  // Worked out from the members because the constructor's parameters have already been moved from.
  const std::optional<QString> branch = newExpenseBranch(key_, store_, fallback_);
  if (canRecordExpense(store_) && branch) {
    new_ = makeButton(t(QStringLiteral("exp_new")), "outlined", Icon::Add);
    new_->setObjectName(QStringLiteral("newExpense"));
    // Dropping the task does not stop the coroutine: it runs on after the click handler returns.
    connect(new_, &QPushButton::clicked, this, [this] { QCoro::Task<void> running = addExpense(); });
    card_->setTrailing(new_);
  }
  // A failed list says so and offers a retry: an empty list would read as a period without
  // expenses.
  auto* body = new AsyncBody<std::vector<Json>>([this](const std::vector<Json>& rows) { return rowsFor(rows); },
                                                [this] { ref().invalidate(expenseListProvider(key_)); });
  body->setObjectName(QStringLiteral("expenseList"));
  body_ = body;
  card_->setChild(body);
}

void ExpensesSection::build(r::WidgetRef& ref) {
  // The cast relies on the constructor having stored exactly this AsyncBody type in body_; a
  // change of row type has to be made in both places.
  static_cast<AsyncBody<std::vector<Json>>*>(body_)->setValue(ref.watch(expenseListProvider(key_)));
}

QWidget* ExpensesSection::rowsFor(const std::vector<Json>& rows) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  const std::vector<Json> shown = shownExpenses(rows, key_.branchId);
  // Tested after the branch filter, so a period with expenses only in other branches shows the
  // "none" text too.
  if (shown.empty()) {
    QLabel* none = makeLabel(t(QStringLiteral("exp_none")), "secondary", box);
    none->setObjectName(QStringLiteral("expNone"));
    col->addWidget(none);
    return box;
  }
  const bool manager = store_.can(QStringLiteral("expenses.manage"));
  for (const Json& e : shown) {
    auto* row = new QWidget(box);
    row->setObjectName(QStringLiteral("expenseRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    const QString category = textOf(e, "category");
    line->addWidget(new IconView(expenseIcon(category), Ink(ink::muted), 22, row), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    // A cancelled expense stays in the list with its name struck through.
    const bool cancelled = textOf(e, "status") == QLatin1String("cancelled");
    QLabel* name = makeLabel(t(QStringLiteral("exp_cat_") + category), nullptr, row);
    name->setObjectName(QStringLiteral("expenseName"));
    QFont f = name->font();
    f.setWeight(QFont::DemiBold);
    f.setStrikeOut(cancelled);
    name->setFont(f);
    text->addWidget(name);
    // The number and date go in as left-to-right runs and the free text below as isolated pieces,
    // so that mixed Arabic and Latin text keeps its order around the dots. A paid_from other than
    // "drawer" is shown as paid from the bank.
    QStringList parts{ltrRun(textOf(e, "expense_no")), ltrRun(textOf(e, "expense_date")),
                      t(textOf(e, "paid_from") == QLatin1String("drawer") ? QStringLiteral("exp_from_drawer")
                                                                         : QStringLiteral("exp_from_bank"))};
    // Empty fields are skipped so that no separator stands without text beside it.
    for (const char* key : {"supplier_name", "note"})
      if (!textOf(e, key).isEmpty()) parts << isolated(textOf(e, key));
    parts << isolated(textOf(e, "created_by"));
    QLabel* details = makeLabel(parts.join(QStringLiteral(" · ")), "muted", row);
    details->setObjectName(QStringLiteral("expenseDetails"));
    details->setWordWrap(true);
    text->addWidget(details);
    line->addLayout(text, 1);
    line->addWidget(new Money(detail::n(field::at(e, "amount")), textFont(13, 600), false, row), 0, Qt::AlignVCenter);
    if (manager && textOf(e, "status") == QLatin1String("posted")) {
      auto* cancel = new QToolButton(row);
      cancel->setObjectName(QStringLiteral("cancelExpense"));
      cancel->setAutoRaise(true);
      cancel->setIcon(makeIcon(Icon::Close, Ink(ink::error)));
      cancel->setIconSize(QSize(18, 18));
      cancel->setToolTip(t(QStringLiteral("exp_cancel")));
      // Copied for the click handler, since the row it comes from belongs to a list that ends with
      // this method.
      const QString id = textOf(e, "id");
      connect(cancel, &QToolButton::clicked, this, [this, id] { QCoro::Task<void> running = this->cancel(id); });
      line->addWidget(cancel, 0, Qt::AlignVCenter);
    }
    col->addWidget(row);
  }
  return box;
}

// Works out the branch again at the press, by the same rule that decided whether the button
// exists. A dialog closed without saving leaves the providers as they are.
QCoro::Task<void> ExpensesSection::addExpense() {
  const std::optional<QString> branch = newExpenseBranch(key_, store_, fallback_);
  if (!branch) co_return;
  QPointer<ExpensesSection> self(this);
  r::Container& c = container();
  const PeriodKey key = key_;
  const bool saved = co_await showExpenseDialog(this, c, *branch, store_);
  if (!saved) co_return;
  c.invalidate(expenseListProvider(key));
  c.invalidate(periodExpensesProvider(key));
}

// The id is taken by value because the coroutine still needs it after the caller's click handler
// has returned.
QCoro::Task<void> ExpensesSection::cancel(QString expenseId) {
  r::Container& c = container();
  const PeriodKey key = key_;
  const ExpenseApi api(c.read(apiProvider));
  std::function<QCoro::Task<void>()> call = [api, expenseId]() -> QCoro::Task<void> {
    co_await api.cancelExpense(expenseId);
  };
  const bool ok = co_await runAction(this, std::move(call), t(QStringLiteral("exp_cancelled")));
  if (!ok) co_return;
  // Both are needed: the first brings the row back as cancelled, the second renews the period's
  // expense figures, which come from a provider of their own.
  c.invalidate(expenseListProvider(key));
  c.invalidate(periodExpensesProvider(key));
}

}  // namespace dm
