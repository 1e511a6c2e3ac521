/*
 * Shows one purchase record and lets the member cancel it or send goods back, with purchaseView
 * deciding from the record what is offered. The dialog keeps the record in shown_, and rebuild()
 * redraws the content and the buttons from it, first in the constructor and again when a return
 * replaces the record. cancelPurchase() and returnGoods() wait on other dialogs, so each holds a
 * QPointer to notice that this one has gone. showPurchaseDetails opens the dialog and folds its
 * two flags and its result code into one optional answer.
 */
#include "ui/inventory/purchase_details.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/inventory_api.h"
#include "state/providers.h"
#include "ui/inventory/confirm_dialog.h"
#include "ui/widgets/icons.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/list_reload.h"
#include "ui/inventory/supplier_return_dialog.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dm {

// A line with 5 bought and 2 returned has 3 left, so the purchase is returnable. With a total of
// 115 and a returned_total of 23, net is 92 and mayCancel is false. returnable looks at quantities
// alone, so whoever offers a return must also test mayAct; mayCancel already includes it.
PurchaseView purchaseView(const Json& p, const StoreContext& store) {
  PurchaseView v;
  v.standing = textOf(p, "status") == u"posted";
  v.mayAct = v.standing && worksIn(store, textOf(p, "branch_id"));
  for (const Json& l : field::list(field::at(p, "lines")))
    if (num0(field::at(l, "quantity")) - num0(field::at(l, "returned")) > 0) v.returnable = true;
  v.mayCancel = v.mayAct && num0(field::at(p, "returned_total")) == 0;
  v.net = num0(field::at(p, "total")) - num0(field::at(p, "returned_total"));
  return v;
}

namespace {

QFrame* divider() {
  auto* d = new QFrame;
  setRole(d, "divider");
  return d;
}

// A label and an amount at its end.
QWidget* totalRow(const QString& labelKey, double value, bool strong, const char* name) {
  // Made without a parent; the layout it is added to takes ownership through its own widget.
  auto* w = new QWidget;
  w->setObjectName(QString::fromLatin1(name));
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 2, 0, 2);
  QLabel* label = makeLabel(t(labelKey));
  label->setFont(textFont(14.5, strong ? 800 : 500));
  row->addWidget(label, 1);
  auto* money = new Money(value, textFont(strong ? 16 : 14.5, strong ? 800 : 600));
  money->setObjectName(QStringLiteral("amount"));
  row->addWidget(money);
  return w;
}

}  // namespace

PurchaseDetailsDialog::PurchaseDetailsDialog(reactive::Container& container, StoreContext store, Json purchase,
                                             QWidget* parent)
    : QDialog(parent), container_(container), store_(std::move(store)), shown_(std::move(purchase)) {
  setObjectName(QStringLiteral("purchaseDetails"));
  // Closing destroys the dialog, so a caller has to take what it needs while finished is emitted,
  // and a coroutine must check its QPointer after each wait.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 18, 20, 14);
  col->setSpacing(10);
  auto* scroll = new QScrollArea;
  // The page follows the width of the viewport, so long labels wrap inside it; the horizontal bar
  // is off and could not reveal anything wider.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFixedWidth(540);
  scroll->setMinimumHeight(420);
  page_ = new QWidget;
  content_ = new QVBoxLayout(page_);
  content_->setContentsMargins(0, 0, 12, 0);
  content_->setSpacing(8);
  scroll->setWidget(page_);
  col->addWidget(scroll, 1);
  // Kept outside the scroll area, so the buttons stay in view however long the purchase is.
  actions_ = new QHBoxLayout;
  actions_->setSpacing(8);
  col->addLayout(actions_);
  // Must come last: it fills content_ and actions_, which have to exist by then.
  rebuild();
}

// Empties both layouts and fills them again from shown_. A return can change the line pills, the
// returns section, the net and the buttons offered, so everything is drawn anew rather than
// patched. Widgets added here must not hold state that should outlive a return.
void PurchaseDetailsDialog::rebuild() {
  // takeAt hands the item over to the caller, and deleting a layout item does not delete its
  // widget. The widget would stay a visible child of the page, so both are disposed of.
  while (QLayoutItem* item = content_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();  // gone from the screen now, not when the event loop deletes it
      w->deleteLater();
    }
    delete item;
  }
  while (QLayoutItem* item = actions_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();  // gone from the screen now, not when the event loop deletes it
      w->deleteLater();
    }
    delete item;
  }
  const Json& p = shown_;
  const PurchaseView view = purchaseView(p, store_);
  setWindowTitle(textOf(p, "purchase_no"));

  // The two characters are the Unicode left-to-right isolate and its closing mark; they keep the
  // parts of the purchase number in order within right-to-left text.
  QLabel* title = makeLabel(QChar(0x2066) + textOf(p, "purchase_no") + QChar(0x2069), "titleLarge");
  title->setObjectName(QStringLiteral("title"));
  content_->addWidget(title);
  const Json& supplier = field::at(p, "supplier_name");
  QLabel* who = nameLabel(supplier.is_null() ? t(QStringLiteral("pu_no_supplier")) : textOf(supplier));
  who->setObjectName(QStringLiteral("supplier"));
  who->setFont(textFont(15, 700));
  content_->addWidget(who);
  if (!field::at(p, "supplier_vat").is_null())
    content_->addWidget(makeLabel(t(QStringLiteral("vat_number")) + QStringLiteral(": ") + textOf(p, "supplier_vat"), "secondary"));
  const Json& invoiceNo = field::at(p, "supplier_invoice_no");
  QLabel* invoice = makeLabel(t(QStringLiteral("pu_invoice_no")) + QStringLiteral(": ") +
                                  (invoiceNo.is_null() ? QStringLiteral("—") : textOf(invoiceNo)) + QStringLiteral(" · ") +
                                  textOf(p, "invoice_date") + QStringLiteral(" · ") + branchLabel(p, QStringLiteral("branch")),
                              "secondary");
  invoice->setObjectName(QStringLiteral("invoice"));
  invoice->setWordWrap(true);
  content_->addWidget(invoice);
  const Json& by = field::at(p, "created_by");
  QLabel* recorded = makeLabel(t(QStringLiteral("pu_by")) + QStringLiteral(": ") + (by.is_null() ? QStringLiteral("—") : isolated(textOf(by))) +
                                   QStringLiteral(" · ") + isolated(whenLabel(field::at(p, "created_at"))),
                               "muted");
  recorded->setObjectName(QStringLiteral("recorded"));
  content_->addWidget(recorded);
  // Any status other than "posted" is shown as a cancellation, with who and when; the reason is
  // added when the record has one.
  if (!view.standing) {
    QString text = t(QStringLiteral("pu_was_cancelled"),
                     {{QStringLiteral("n"), isolated(textOf(p, "cancelled_by"))}, {QStringLiteral("d"), isolated(whenLabel(field::at(p, "cancelled_at")))}});
    if (!field::at(p, "cancel_reason").is_null()) text += QStringLiteral(" · ") + textOf(p, "cancel_reason");
    auto* notice = Notice::warn(text);
    notice->setObjectName(QStringLiteral("cancelledNotice"));
    content_->addWidget(notice);
  }
  content_->addWidget(divider());
  for (const Json& l : field::list(field::at(p, "lines"))) {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("line"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel* name = nameLabel(itemName(l));
    name->setFont(textFont(14.5, 600));
    text->addWidget(name);
    QString detail = fmtQty(num0(field::at(l, "quantity"))) + QStringLiteral(" × ") + n2(num0(field::at(l, "unit_cost")));
    if (num0(field::at(l, "vat_rate")) > 0) detail += QStringLiteral(" · ") + t(QStringLiteral("vat15"));
    QLabel* d = makeLabel(detail, "caption");
    d->setObjectName(QStringLiteral("detail"));
    text->addWidget(d);
    row->addLayout(text, 1);
    const double returned = num0(field::at(l, "returned"));
    if (returned > 0) {
      auto* pill = Pill::warn(t(QStringLiteral("prt_returned_n"), {{QStringLiteral("n"), fmtQty(returned)}}));
      pill->setObjectName(QStringLiteral("returned"));
      row->addWidget(pill);
    }
    // The caption gives the unit cost as recorded, while this amount includes VAT: a subtotal of
    // 20 with VAT of 3 shows 23.
    auto* money = new Money(num0(field::at(l, "subtotal")) + num0(field::at(l, "vat")), textFont(14.5, 600));
    money->setObjectName(QStringLiteral("lineAmount"));
    row->addWidget(money);
    content_->addWidget(line);
  }
  content_->addWidget(divider());
  content_->addWidget(totalRow(QStringLiteral("pu_subtotal"), num0(field::at(p, "subtotal")), false, "subtotal"));
  content_->addWidget(totalRow(QStringLiteral("pu_vat"), num0(field::at(p, "vat_total")), false, "vat"));
  content_->addWidget(totalRow(QStringLiteral("total"), num0(field::at(p, "total")), true, "total"));
  // Without returns the total above is already the net, so the section and its net row are left
  // out.
  const std::vector<Json> returns = field::list(field::at(p, "returns"));
  if (!returns.empty()) {
    content_->addWidget(divider());
    QLabel* heading = makeLabel(t(QStringLiteral("prt_title")));
    heading->setFont(textFont(15, 700));
    content_->addWidget(heading);
    for (const Json& r : returns) {
      auto* w = new QWidget;
      w->setObjectName(QStringLiteral("return"));
      auto* row = new QHBoxLayout(w);
      row->setContentsMargins(0, 2, 0, 2);
      // The reason code is the end of a translation key: a code "x" looks up "prt_reason_x". A new
      // code therefore needs a text of its own.
      QString text = textOf(r, "return_no") + QStringLiteral(" · ") + textOf(r, "return_date") + QStringLiteral(" · ") +
                     t(QStringLiteral("prt_reason_") + textOf(r, "reason"));
      if (const QString note = textOf(r, "note"); !note.isEmpty()) text += QStringLiteral(" · ") + note;
      QLabel* label = makeLabel(text, "secondary");
      label->setWordWrap(true);
      row->addWidget(label, 1);
      auto* money = new Money(num0(field::at(r, "total")), textFont(14.5, 600), true);
      money->setColor(Ink(ink::error));
      row->addWidget(money);
      content_->addWidget(w);
    }
    content_->addWidget(totalRow(QStringLiteral("prt_net"), view.net, true, "net"));
  }
  if (const QString note = textOf(p, "note"); !note.isEmpty()) {
    QLabel* n = makeLabel(note, "secondary");
    n->setObjectName(QStringLiteral("note"));
    n->setWordWrap(true);
    content_->addWidget(n);
  }
  // Takes up the spare height, so a short purchase stays at the top instead of spreading out.
  content_->addStretch(1);

  if (view.mayCancel) {
    auto* cancel = makeButton(t(QStringLiteral("pu_cancel")), "text");
    cancel->setObjectName(QStringLiteral("cancelPurchase"));
    cancel->setIcon(makeIcon(Icon::Undo, Ink(ink::error)));
    cancel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(ink::error))));
    // The task is not awaited here. A QCoro task starts running when called and carries on after
    // the click handler has returned.
    connect(cancel, &QPushButton::clicked, this, [this] { cancelPurchase(); });
    actions_->addWidget(cancel);
  }
  // Parts the buttons: cancelling stands at the start of the row, away from returning and closing
  // at its end.
  actions_->addStretch(1);
  // returnable stays true on a cancelled purchase with pieces left, so mayAct is what keeps the
  // button off there.
  if (view.mayAct && view.returnable) {
    auto* ret = makeButton(t(QStringLiteral("prt_btn")), "outlined");
    ret->setObjectName(QStringLiteral("returnGoods"));
    connect(ret, &QPushButton::clicked, this, [this] { returnGoods(); });
    actions_->addWidget(ret);
  }
  auto* close = makeButton(t(QStringLiteral("close")), "filled");
  close->setObjectName(QStringLiteral("close"));
  // accept() gives the Accepted result that showPurchaseDetails tells apart from a dismissal with
  // Escape.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  actions_->addWidget(close);
  // Push buttons in a QDialog are auto-default, so Enter could press one unasked. Done at the end
  // of each rebuild because the buttons are new each time.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
}

// Asks for confirmation and a reason, sends the cancellation, has the changed lists read again,
// then closes the dialog.
QCoro::Task<void> PurchaseDetailsDialog::cancelPurchase() {
  QPointer<PurchaseDetailsDialog> self(this);
  ConfirmSpec spec;
  spec.title = t(QStringLiteral("pu_cancel_q"));
  spec.body = t(QStringLiteral("pu_cancel_body"));
  spec.backKey = QStringLiteral("back");
  spec.confirmKey = QStringLiteral("pu_cancel");
  spec.reasonLabel = t(QStringLiteral("pu_cancel_reason"));
  auto asked = confirmAction(this, spec);
  const std::optional<QString> reason = co_await std::move(asked);
  // No value means the member backed out. An empty text is still a confirmation, only without a
  // reason.
  if (!self || !reason) co_return;
  const Api api = container_.read(apiProvider);
  const QString id = textOf(shown_, "id");
  // An empty reason is passed on as none, not as an empty string.
  const std::optional<QString> why = reason->isEmpty() ? std::nullopt : reason;
  // Captures copies, so the request does not reach into the dialog. A coroutine lambda reads its
  // captures from the closure and not from its own frame, so the function object must live until
  // the task is done, which is why it is moved into runAction.
  std::function<QCoro::Task<void>()> cancel = [api, id, why]() -> QCoro::Task<void> {
    const InventoryApi inventory(api);
    co_await inventory.cancelPurchase(id, why);
  };
  reactive::Container* c = &container_;
  const QString tenant = store_.tenantId;
  const bool ok = co_await runAction(this, std::move(cancel), t(QStringLiteral("pu_cancelled")));
  // Changed::Purchases reloads the stock as well, narrowed to the products on this purchase's
  // lines.
  if (ok) reloadChanged(*c, tenant, {Changed::Purchases}, productIdsOf(shown_));
  // After a failure the dialog stays open with the purchase as it was, so the member can try
  // again.
  if (!self || !ok) co_return;
  // Set before accept(), because the flag is copied while accept() emits finished.
  cancelled_ = true;
  accept();
}

// Runs the supplier return dialog on the shown purchase and, if it yields an updated record, shows
// that in place of the old one. The dialog stays open, so several returns can be made in one
// opening.
QCoro::Task<void> PurchaseDetailsDialog::returnGoods() {
  QPointer<PurchaseDetailsDialog> self(this);
  auto dialog = showSupplierReturn(this, container_, store_.tenantId, shown_);
  const std::optional<Json> after = co_await std::move(dialog);
  if (!self || !after) co_return;
  shown_ = *after;
  // Not reset later: one return is enough for the caller to be told of a change, even if a second
  // one is abandoned.
  changed_ = true;
  rebuild();
  const std::vector<Json> returns = field::list(field::at(shown_, "returns"));
  // The last entry is taken as the return just recorded; an empty list gives a null value instead
  // of reading past its end.
  const Json last = returns.empty() ? Json() : returns.back();
  const double vat = num0(field::at(last, "vat_total"));
  // A return with a vat_total of 3 is announced with "prt_done", one with 0 with "prt_done_novat".
  showSnack(this, t(vat > 0 ? QStringLiteral("prt_done") : QStringLiteral("prt_done_novat"),
                    {{QStringLiteral("n"), textOf(last, "return_no")}}));
}

QCoro::Task<std::optional<bool>> showPurchaseDetails(QWidget* context, reactive::Container& container,
                                                     StoreContext store, Json purchase) {
  auto* dialog = new PurchaseDetailsDialog(container, std::move(store), std::move(purchase),
                                           context ? context->window() : nullptr);
  // What the dialog learned, read after it is gone.
  auto changed = std::make_shared<bool>(false), cancelled = std::make_shared<bool>(false);
  // The lambda shares ownership of both flags, so they outlive the dialog, which deletes itself on
  // closing. It is connected before open(), so no closing can be missed.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, changed, cancelled] {
    *changed = dialog->changed();
    *cancelled = dialog->cancelled();
  });
  dialog->open();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  // The flags go before the result code. Cancelling closes with accept(), which alone would read
  // as false, and Escape after a return would read as nothing.
  if (*cancelled) co_return true;
  // A return changed stock and the purchase: whoever shows them reloads, however this closes.
  if (*changed) co_return true;
  if (result == QDialog::Accepted) co_return false;
  co_return std::nullopt;
}

}  // namespace dm
