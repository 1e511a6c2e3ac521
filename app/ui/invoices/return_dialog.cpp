/*
 * Lets the user put together a return for one invoice and sends it. The controls change
 * quantities_, method_ or the reason picker and then call refresh(), which works out the enabled
 * states, the highlighted lines and the total on the confirm button from that state. confirm()
 * starts run(), which sends the state through runWrite(). On success run() stores the credit note
 * before it accepts the dialog, so that a handler of accepted can read it.
 */
#include "ui/invoices/return_dialog.h"

#include "core/format.h"
#include "core/l10n.h"
#include "ui/invoices/note_reason_picker.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/action_row.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

namespace {
QString lineName(const InvoiceLine& l) { return l10n().pick(l.name, l.nameEn.value_or(QString())); }
}  // namespace

// method_ is worked out from the member invoice_, because the parameter has been moved from by
// then. This relies on invoice_ being declared before method_ in the class.
ReturnDialog::ReturnDialog(QWidget* context, Api api, StoreContext store, InvoiceDoc invoice)
    : GuardedDialog(context),
      api_(api),
      store_(std::move(store)),
      invoice_(std::move(invoice)),
      clientId_(uuidV4()),
      method_(defaultRefundMethod(invoice_)) {
  setObjectName(QStringLiteral("returnDialog"));
  setWindowTitle(t(QStringLiteral("ret_btn")));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(22, 20, 22, 16);
  outer->setSpacing(12);
  outer->addWidget(
      dialogTitle(Icon::Undo, toneInk(Tone::Bad), t(QStringLiteral("ret_btn")),
                  invoice_.invoiceNo + QStringLiteral(" · ") + shownDateTime(invoice_.issuedAt.toLocalTime())));

  // The hint, the lines, the refund method and the reason go into this column; the title and the
  // action row are added to outer and so don't scroll with them.
  QVBoxLayout* column = addScrollingColumn(outer);
  auto* hintRow = new QHBoxLayout;
  auto* hint = makeLabel(t(QStringLiteral("ret_pick_hint")), "secondary");
  hint->setWordWrap(true);
  hintRow->addWidget(hint, 1);
  all_ = makeButton(t(QStringLiteral("ret_all")), "text");
  all_->setObjectName(QStringLiteral("ret_all"));
  all_->setAutoDefault(false);
  hintRow->addWidget(all_);
  column->addLayout(hintRow);

  // The rows are made once, since invoice_ doesn't change while the dialog is open; refresh() only
  // updates them.
  for (const InvoiceLine& line : returnableLines(invoice_)) {
    LineBox lb;
    lb.line = line;
    lb.box = new QFrame;
    // refresh() builds its style sheet selector from this name. Without the name the border would
    // also reach the labels inside the box, because a QLabel is a QFrame too.
    lb.box->setObjectName(QStringLiteral("line_") + line.id);
    auto* row = new QHBoxLayout(lb.box);
    row->setContentsMargins(12, 8, 12, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new DirectedLabel(lineName(line));
    // A product name that contains tags is shown as typed and not read as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    auto* avail =
        makeLabel(inDirection(n2(line.unitPrice) + QStringLiteral(" · ") +
                                  t(QStringLiteral("ret_avail"), {{QStringLiteral("n"), fmtQty(returnable(line))},
                                                                  {QStringLiteral("m"), fmtQty(line.quantity)}}),
                              Language::instance().direction()),
                  "secondary");
    texts->addWidget(avail);
    row->addLayout(texts, 1);
    lb.minus = makeButton(QString(), "outlined", Icon::Remove);
    lb.minus->setObjectName(QStringLiteral("minus_") + line.id);
    lb.minus->setToolTip(QStringLiteral("−1"));
    lb.plus = makeButton(QString(), "outlined", Icon::Add);
    lb.plus->setObjectName(QStringLiteral("plus_") + line.id);
    lb.plus->setToolTip(QStringLiteral("+1"));
    for (QPushButton* b : {lb.minus, lb.plus}) {
      b->setFixedSize(40, 40);
      b->setIconSize(QSize(18, 18));
      b->setStyleSheet(QStringLiteral("QPushButton { padding: 0; }"));
      b->setAutoDefault(false);
    }
    lb.quantity = makeLabel(QStringLiteral("0"), "title");
    lb.quantity->setObjectName(QStringLiteral("qty_") + line.id);
    // Keeps the plus and minus buttons in place while short quantities change.
    lb.quantity->setMinimumWidth(44);
    lb.quantity->setAlignment(Qt::AlignCenter);
    row->addWidget(lb.minus);
    row->addWidget(lb.quantity);
    row->addWidget(lb.plus);
    // The handlers run after the loop has ended, so they hold their own copy of the line and not
    // the loop's reference.
    const InvoiceLine copy = line;
    connect(lb.minus, &QPushButton::clicked, this, [this, copy] {
      quantities_.minus(copy);
      refresh();
    });
    connect(lb.plus, &QPushButton::clicked, this, [this, copy] {
      quantities_.plus(copy);
      refresh();
    });
    column->addWidget(lb.box);
    lines_.push_back(lb);
  }

  column->addWidget(makeLabel(t(QStringLiteral("refund_by")), "fieldLabel"));
  // The exchange has a text key of its own; another method's key gets the prefix, so "cash" would
  // look up "m_cash".
  methods_ = new MethodChips(refundMethods(store_, invoice_), method_, [](const QString& key) {
    return t(key == u"exchange" ? QStringLiteral("ret_exchange") : QStringLiteral("m_") + key);
  });
  methods_->setObjectName(QStringLiteral("refundMethods"));
  column->addWidget(methods_);
  connect(methods_, &MethodChips::chosenChanged, this, [this](const QString& key) {
    method_ = key;
    refresh();
  });
  // A reason is set from the start, so the user has to touch the chips only when another one
  // applies.
  reason_ = new NoteReasonPicker(QStringLiteral("credit_note"), QStringLiteral("returned"));
  column->addWidget(reason_);
  connect(reason_, &NoteReasonPicker::reasonChosen, this, [this] { refresh(); });
  // The note counts as well: canConfirm() checks it together with the reason, so typing can enable
  // or disable the confirm button.
  connect(reason_, &NoteReasonPicker::noteChanged, this, [this] { refresh(); });
  exchangeNote_ = new DocNotice(Icon::Repeat, t(QStringLiteral("ret_exchange_note")), toneInk(Tone::Brand));
  exchangeNote_->setObjectName(QStringLiteral("exchangeNote"));
  column->addWidget(exchangeNote_);
  column->addWidget(new DocNotice(Icon::Packages, t(QStringLiteral("ret_stock_note")), toneInk(Tone::Neutral)));
  column->addStretch(1);

  confirm_ = makeButton(QString(), "danger", std::nullopt);
  confirm_->setObjectName(QStringLiteral("confirm"));
  confirm_->setIcon(makeIcon(Icon::Undo, Ink(Qt::white)));
  cancel_ = addActionRow(outer, confirm_);
  connect(all_, &QPushButton::clicked, this, [this] {
    quantities_.all(invoice_);
    refresh();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
  // Locks the controls when a write starts and frees them when it ends, which lets the user try
  // again after a failure.
  connect(this, &GuardedDialog::busyChanged, this, [this] { refresh(); });
  resize(560, 680);
  // Gives the confirm button its first label and the line boxes their first border; neither is set
  // above.
  refresh();
}

// Serves both as the button's enabled state and as the check in confirm(), so the two can't
// disagree.
bool ReturnDialog::canConfirm() const { return !busy() && total() > 0 && reasonOk(reason_->reason(), reason_->note()); }

// With 3 pieces returnable, a line at 0 has only plus enabled, at 1 or 2 both buttons, and at 3
// only minus. While a write runs both are off, so the quantities on screen stay the ones that were
// sent.
void ReturnDialog::refresh() {
  for (LineBox& lb : lines_) {
    const double q = quantities_.of(lb.line.id);
    lb.quantity->setText(fmtQty(q));
    lb.minus->setEnabled(!busy() && q > 0);
    lb.plus->setEnabled(!busy() && q < returnable(lb.line));
    // A chosen line stands out: pink with a red border.
    lb.box->setStyleSheet(
        q > 0 ? QStringLiteral("QFrame#%1 { background: #FDECEA; border: 1px solid #C0392B; border-radius: 12px; }")
                    .arg(lb.box->objectName())
              : QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 12px; }")
                    .arg(lb.box->objectName(), cssColor(QColor::fromRgba(ink::line))));
  }
  exchangeNote_->setVisible(method_ == u"exchange");
  all_->setEnabled(!busy());
  methods_->setEnabled(!busy());
  reason_->setEnabledWhileIdle(!busy());
  cancel_->setEnabled(!busy());
  confirm_->setText(t(QStringLiteral("ret_confirm"), {{QStringLiteral("a"), n2(total())}}));
  confirm_->setEnabled(canConfirm());
}

// Public, so it checks canConfirm() itself and doesn't count on the button being disabled.
// Dropping the task doesn't stop it: a QCoro task starts at once and runs on without its handle.
void ReturnDialog::confirm() {
  if (!canConfirm()) return;
  QCoro::Task<void> running = run();
  Q_UNUSED(running);
}

QCoro::Task<void> ReturnDialog::run() {
  const SalesApi sales(api_);
  // The action below writes its result through this shared pointer, so the value has a home
  // however long the action is kept.
  auto made = std::make_shared<std::optional<InvoiceDoc>>();
  // Copies taken before the first wait: the call sends the state as it was at the confirm, and the
  // action doesn't need the dialog's members.
  const QString clientId = clientId_, invoiceId = invoice_.id, method = method_, reason = reason_->reason(),
                note = reason_->note();
  const OrderedAmounts lines = quantities_.entries();
  // Named values only around co_await: GCC 12 mishandles temporaries with destructors there.
  const std::function<QCoro::Task<void>()> action = [=]() -> QCoro::Task<void> {
    QCoro::Task<InvoiceDoc> call = sales.createReturn(clientId, invoiceId, method, lines, reason, note);
    *made = co_await std::move(call);
  };
  QCoro::Task<bool> running = runWrite(action);
  const bool ok = co_await std::move(running);
  // After a failure the dialog stays open with its quantities and the same clientId_, ready for
  // another confirm.
  if (ok && *made) {
    // Has to come before accept(), because openReturnDialog() reads note() while accepted is being
    // emitted.
    note_ = *made;
    accept();
  }
}

}  // namespace dm
