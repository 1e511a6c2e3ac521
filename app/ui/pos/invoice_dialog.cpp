#include "ui/pos/invoice_dialog.h"

#include "core/l10n.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dm {

bool canReturnInvoice(const StoreContext& store, const QString& invoiceBranchId, const QString& kind,
                      const QString& returnState) {
  if (kind != u"invoice" || returnState == u"full") return false;
  if (store.can(QStringLiteral("returns.any_branch"))) return true;
  if (!store.can(QStringLiteral("returns.create"))) return false;
  return !store.branchId || *store.branchId == invoiceBranchId;
}

namespace {

QString titleKey(const InvoiceDoc& doc, bool fresh) {
  if (doc.isCreditNote()) return fresh ? QStringLiteral("cn_ready") : QStringLiteral("st_cn");
  if (doc.isDebitNote()) return fresh ? QStringLiteral("dn_ready") : QStringLiteral("st_dn");
  return fresh ? QStringLiteral("inv_ready") : QStringLiteral("invoice_view");
}

}  // namespace

// The document as its receipt, the actions the caller gave and a close button. Printing,
// sharing, the review box and next-sale typing join it with the rest of the dialog.
QCoro::Task<std::optional<QString>> showInvoiceDialog(QWidget* context, reactive::Container&, InvoiceDoc doc,
                                                      InvoiceDialogOptions options) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("invoiceDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(titleKey(doc, options.fresh)));
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(10);
  auto* title = makeLabel(t(titleKey(doc, options.fresh)), "titleLarge");
  title->setObjectName(QStringLiteral("title"));
  col->addWidget(title);
  auto* line = new QHBoxLayout;
  auto* number = makeLabel(doc.invoiceNo, "secondary");
  number->setObjectName(QStringLiteral("invoiceNo"));
  number->setLayoutDirection(Qt::LeftToRight);
  line->addWidget(number);
  line->addWidget(makeLabel(QStringLiteral("·"), "secondary"));
  auto* total = new Money(doc.total);
  total->setObjectName(QStringLiteral("total"));
  line->addWidget(total);
  line->addStretch(1);
  col->addLayout(line);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(new ReceiptView(doc));
  col->addWidget(scroll, 1);

  std::function<void()> chosen;
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  const auto addAction = [&](const std::function<void()>& action, const char* key) {
    if (!action) return;
    auto* button = makeButton(t(QString::fromLatin1(key)), "outlined");
    button->setObjectName(QString::fromLatin1(key));
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, action, &chosen] {
      chosen = action;
      dialog->accept();
    });
    actions->addWidget(button);
  };
  addAction(options.onReturn, "act_return");
  addAction(options.onExchange, "act_exchange");
  addAction(options.onDebitNote, "act_debit_note");
  auto* close = makeButton(t(QStringLiteral("close")), "filled");
  close->setObjectName(QStringLiteral("close"));
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  actions->addWidget(close);
  col->addLayout(actions);

  dialog->resize(420, 640);
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
  if (chosen) chosen();
  co_return std::nullopt;
}

}  // namespace dm
