/*
 * Asks for the cash counted into a branch's drawer and opens the drawer with it. Confirm and
 * Return both run one handler, which checks the text with openingAmount and starts openDrawer.
 * That coroutine sends the request and accepts the dialog only on success, and
 * showOpenDrawerDialog, suspended meanwhile, turns the dialog's result into its bool. The handler
 * and the request share an OpenState, so one request runs at a time.
 */
#include "ui/pos/open_drawer_dialog.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/sales_api.h"
#include "dm/clock.h"
#include "state/providers.h"
#include "ui/pos/pos_dialog.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace dm {

// Blank text is swapped for "0" before parsing, so "  " gives 0, while "-5" gives nothing.
std::optional<double> openingAmount(const QString& text) {
  const QString typed = text.trimmed().isEmpty() ? QStringLiteral("0") : text;
  const auto amount = parseAmount(typed);
  if (!amount || *amount < 0) return std::nullopt;
  return amount;
}

namespace {

// Held by shared_ptr, as both the handler and a running request use it and either may outlast the
// other.
struct OpenState {
  bool busy = false;
};

QCoro::Task<void> openDrawer(QPointer<QDialog> dialog, reactive::Container* c, QString tenantId, QString branchId,
                             double amount, std::shared_ptr<OpenState> state, QPushButton* confirm,
                             QPushButton* cancel) {
  // QCoro tasks start at once, so busy is set before the click handler that called this returns.
  state->busy = true;
  confirm->setEnabled(false);
  cancel->setEnabled(false);
  const SalesApi sales(c->read(apiProvider));
  // The inner coroutine reads its captures through this closure, so the local keeps them in the
  // frame until the request ends.
  std::function<QCoro::Task<void>()> action = [sales, tenantId, branchId, amount]() -> QCoro::Task<void> {
    co_await sales.openCash(tenantId, branchId, amount);
  };
  QWidget* owner = dialog;
  const bool ok = co_await runAction(owner, action);
  // confirm and cancel are children of the dialog: once it is gone, neither may be touched.
  if (!dialog) co_return;
  if (ok) {
    dialog->accept();
    co_return;
  }
  // After a failure the dialog stays open with the amount still typed, ready for another try.
  state->busy = false;
  confirm->setEnabled(true);
  cancel->setEnabled(true);
}

}  // namespace

QCoro::Task<bool> showOpenDrawerDialog(QWidget* context, reactive::Container& container, QString branchId,
                                       QString branchName, QString tenantId) {
  QDialog* dialog = tillDialog(context, "openDrawerDialog", 400);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSizeConstraint(QLayout::SetMinimumSize);
  col->setSpacing(10);
  col->addWidget(dialogHead(Icon::Till, Ink(Shade::Brand), Ink(Shade::BrandSoft),
                            t(QStringLiteral("drawer_title")),
                            branchName + QStringLiteral(" · ") + ltrRun(fmtDate(defaultClock().now().toLocalTime()))));
  col->addWidget(makeLabel(t(QStringLiteral("drawer_q")), "fieldLabel"));
  QLineEdit* field = ltrField({}, "amount", 24);
  field->setPlaceholderText(QStringLiteral("0.00"));
  col->addWidget(field);
  QLabel* error = makeLabel(t(QStringLiteral("required")), "fieldError");
  error->setObjectName(QStringLiteral("error"));
  error->hide();
  col->addWidget(error);
  auto* presets = new QHBoxLayout;
  for (int v : {0, 200, 500, 1000}) {
    QPushButton* b = makeButton(QString::number(v), "tonal");
    b->setObjectName(QStringLiteral("preset_%1").arg(v));
    // Return must stay with the field, so a preset neither becomes the dialog's default button nor
    // takes the focus.
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    QObject::connect(b, &QPushButton::clicked, field, [field, v] { field->setText(QString::number(v)); });
    presets->addWidget(b);
  }
  col->addLayout(presets);
  col->addWidget(new Notice(t(QStringLiteral("drawer_note")), Icon::Info, Ink(ink::secondary), Ink(ink::neutralSoft)));
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  QPushButton* confirm = makeButton(t(QStringLiteral("drawer_confirm")), "filled", Icon::Check);
  confirm->setObjectName(QStringLiteral("confirm"));
  for (QPushButton* b : {cancel, confirm}) b->setAutoDefault(false);
  actions->addWidget(cancel);
  actions->addWidget(confirm);
  col->addLayout(actions);

  auto state = std::make_shared<OpenState>();
  reactive::Container* c = &container;
  const auto open = [=] {
    // Disabled buttons do not stop Return in the field; this check does.
    if (state->busy) return;
    const auto amount = openingAmount(field->text());
    error->setVisible(!amount);
    if (!amount) return;
    openDrawer(QPointer<QDialog>(dialog), c, tenantId, branchId, *amount, state, confirm, cancel);
  };
  QObject::connect(confirm, &QPushButton::clicked, dialog, open);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, open);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  dialog->open();
  field->setFocus();
  // Set up before control goes back to the event loop, so no click can close the dialog ahead of
  // it.
  DialogFinished finished(dialog);
  const int result = co_await finished;
  co_return result == QDialog::Accepted;
}

}  // namespace dm
