/*
 * Takes a customer's payment in a dialog and hands the resulting balance to the caller that awaits
 * it. openPaymentDialog shows the dialog and waits until it finishes. A press of the save button
 * goes to save(), which checks the amount and the branch, and on to run(), which sends the payment
 * and accepts the dialog only on success. The branch comes from the member's own store context or,
 * failing that, from the branch list that build() watches.
 */
#include "ui/customers/payment_dialog.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/management_api.h"
#include "state/providers.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/action_row.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"
#include "ui/widgets/combo_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {

// QString::number ignores the locale, so the text has a dot and Latin digits in each language. A
// negative balance gives a text such as "-20.00", which save() refuses.
QString paymentStartText(double balance) { return QString::number(round2(balance), 'f', 2); }

std::vector<BranchInfo> activeBranches(const std::vector<BranchInfo>& branches) {
  std::vector<BranchInfo> out;
  for (const BranchInfo& b : branches)
    if (b.isActive) out.push_back(b);
  return out;
}

QStringList paymentMethods(const StoreContext& store) {
  QStringList out;
  for (const char* m : {"cash", "mada", "credit_card", "applepay", "stcpay", "transfer"})
    if (store.offers(QString::fromLatin1(m))) out << QString::fromLatin1(m);
  return out;
}

PaymentDialog::PaymentDialog(QWidget* context, reactive::Container& container, StoreContext store, Customer customer)
    : GuardedDialog(context),
      container_(&container),
      store_(std::move(store)),
      customer_(std::move(customer)),
      clientId_(uuidV4()) {
  setObjectName(QStringLiteral("paymentDialog"));
  const QString title = t(QStringLiteral("record_payment")) + QStringLiteral(" · ") + customer_.name;
  setWindowTitle(title);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 20, 22, 16);
  column->setSpacing(12);
  auto* heading = makeLabel(title, "titleLarge");
  heading->setObjectName(QStringLiteral("title"));
  heading->setWordWrap(true);
  column->addWidget(heading);
  column->addWidget(makeLabel(t(QStringLiteral("payment_amount")), "fieldLabel"));
  auto* amountRow = new QHBoxLayout;
  amount_ = new QLineEdit(paymentStartText(customer_.balance));
  amount_->setObjectName(QStringLiteral("amount"));
  // Digits run left to right also in a right-to-left interface; the row below is fixed the same
  // way, so the currency stays to the right of the amount.
  amount_->setLayoutDirection(Qt::LeftToRight);
  amount_->setAlignment(Qt::AlignCenter);
  amount_->setFont(textFont(24, 700));
  amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  amountRow->setDirection(QBoxLayout::LeftToRight);
  amountRow->addWidget(amount_, 1);
  amountRow->addWidget(makeLabel(t(QStringLiteral("sar")), "secondary"));
  column->addLayout(amountRow);
  const QStringList methods = paymentMethods(store_);
  methods_ = new MethodChips(methods, QStringLiteral("cash"), [](const QString& key) { return methodLabel(key); });
  methods_->setObjectName(QStringLiteral("methods"));
  column->addWidget(methods_);
  // Stays hidden until build() finds two or more active branches.
  branchRow_ = new QWidget;
  auto* branchColumn = new QVBoxLayout(branchRow_);
  branchColumn->setContentsMargins(0, 0, 0, 0);
  branchColumn->addWidget(makeLabel(t(QStringLiteral("branch")), "fieldLabel"));
  branchBox_ = new ComboBox;
  branchBox_->setObjectName(QStringLiteral("branch"));
  branchColumn->addWidget(branchBox_);
  branchRow_->hide();
  column->addWidget(branchRow_);
  // activated fires for the user's choice only, not for the setCurrentIndex in build(), so
  // refilling the box does not count as a choice.
  connect(branchBox_, &QComboBox::activated, this,
          [this](int i) { chosenBranch_ = branchBox_->itemData(i).toString(); });
  column->addWidget(makeLabel(t(QStringLiteral("payment_note")), "fieldLabel"));
  note_ = new QLineEdit;
  note_->setObjectName(QStringLiteral("note"));
  column->addWidget(note_);
  save_ = makeButton(t(QStringLiteral("record_payment")), "filled");
  save_->setObjectName(QStringLiteral("record_payment"));
  cancel_ = addActionRow(column, save_);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  connect(this, &GuardedDialog::busyChanged, this, [this](bool busy) {
    cancel_->setEnabled(!busy);
    save_->setEnabled(!busy);
  });
  setFixedWidth(400);
  // Comes after the branch widgets are made, because build() fills them as soon as the list is
  // there.
  consumer_ = new reactive::Consumer(container, this, [this](reactive::WidgetRef& ref) { build(ref); });
  consumer_->rebuild();
}

void PaymentDialog::build(reactive::WidgetRef& ref) {
  // A member with a branch of their own books the payment there; no choice is shown.
  if (store_.branchId) return;
  const auto list = ref.watch(branchesProvider(store_.tenantId));
  const auto* branches = list.valueOrNull();
  // With no list yet and no earlier choice, chosenBranch_ stays empty and save() does nothing.
  if (!branches) return;
  const std::vector<BranchInfo> active = activeBranches(*branches);
  if (active.empty()) return;
  // The first active branch is the starting choice. For a store with a single branch it is also
  // the final one, as the row is not shown.
  if (!chosenBranch_) chosenBranch_ = active.front().id;
  branchBox_->clear();
  for (const BranchInfo& b : active) branchBox_->addItem(l10n().pick(b.name, b.nameEn.value_or(QString())), b.id);
  branchBox_->setCurrentIndex(std::max(0, branchBox_->findData(*chosenBranch_)));
  branchRow_->setVisible(active.size() >= 2);
}

// The member's own branch wins over the box. None means that no own branch is set and no active
// one has been loaded.
std::optional<QString> PaymentDialog::branch() const { return store_.branchId ? store_.branchId : chosenBranch_; }

// Checks the form and starts run() without waiting for it. The test !(amount > 0) refuses NaN as
// well as 0 and -5, which amount <= 0 would not; an amount above the balance passes.
void PaymentDialog::save() {
  // save() is public, so the disabled button alone does not keep out a second call.
  if (busy()) return;
  const std::optional<double> amount = parseAmount(amount_->text());
  const std::optional<QString> at = branch();
  // Not a number, nothing to pay or no branch yet: the press does nothing.
  if (!amount || !(*amount > 0) || !at) return;
  // A QCoro task starts at once and runs on after its Task object is destroyed, so leaving this
  // scope does not cancel the payment.
  QCoro::Task<void> running = run(*amount, *at);
  Q_UNUSED(running);
}

QCoro::Task<void> PaymentDialog::run(double amount, QString branchId) {
  const ManagementApi api(container_->read(apiProvider));
  auto balance = std::make_shared<double>(0);
  // Copied before the first wait, so the call sends the form as it stood at the press.
  const QString clientId = clientId_, customerId = customer_.id, method = methods_->chosen(), note = note_->text();
  // A lambda coroutine reads its captures from the lambda object, so action is a named local that
  // stays alive across the wait below.
  const std::function<QCoro::Task<void>()> action = [=]() -> QCoro::Task<void> {
    QCoro::Task<double> call = api.recordPayment(amount, branchId, clientId, customerId, method, note);
    *balance = co_await std::move(call);
  };
  QCoro::Task<bool> running = runWrite(action);
  const bool ok = co_await std::move(running);
  if (ok) {
    // Must be set before accept(), whose accepted signal makes openPaymentDialog read it at once.
    // After a failure the dialog stays open for another press.
    balance_ = *balance;
    accept();
  }
}

QCoro::Task<std::optional<double>> openPaymentDialog(QWidget* context, reactive::Container& container,
                                                     StoreContext store, Customer customer) {
  auto* dialog = new PaymentDialog(context, container, std::move(store), std::move(customer));
  // Filled while the dialog still exists, so nothing is read from it after the wait; a cancelled
  // dialog leaves it empty.
  auto result = std::make_shared<std::optional<double>>();
  QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, result] { *result = dialog->balance(); });
  dialog->open();
  dialog->amountField()->setFocus();
  dialog->amountField()->selectAll();
  DialogFinished finished(dialog);
  co_await finished;
  co_return std::optional<double>(*result);
}

}  // namespace dm
