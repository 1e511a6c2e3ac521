/*
 * Collects extra amounts for the lines of an invoice and creates a debit note from them. The text
 * fields are the only store of the amounts: values() reads them afresh, and refresh() derives the
 * button's text and state after each change. confirm() starts run(), which makes the request
 * through runWrite() and keeps the resulting note before accepting. openDebitNoteDialog() picks
 * that note up, reloads the affected lists and shows it.
 */
#include "ui/invoices/debit_note.h"

#include "core/format.h"
#include "core/l10n.h"
#include "state/providers.h"
#include "ui/invoices/invoice_list_source.h"
#include "ui/invoices/note_reason_picker.h"
#include "ui/pos/pos.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/action_row.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace dm {

DebitNoteDialog::DebitNoteDialog(QWidget* context, Api api, StoreContext store, InvoiceDoc invoice)
    : GuardedDialog(context), api_(api), store_(std::move(store)), invoice_(std::move(invoice)), clientId_(uuidV4()) {
  setObjectName(QStringLiteral("debitNoteDialog"));
  setWindowTitle(t(QStringLiteral("dn_title")));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(22, 20, 22, 16);
  outer->setSpacing(12);
  outer->addWidget(
      dialogTitle(Icon::PostAdd, toneInk(Tone::Warning), t(QStringLiteral("dn_title")),
                  invoice_.invoiceNo + QStringLiteral(" · ") + shownDateTime(invoice_.issuedAt.toLocalTime())));
  QVBoxLayout* column = addScrollingColumn(outer);
  auto* hint = makeLabel(t(QStringLiteral("dn_hint")), "secondary");
  hint->setWordWrap(true);
  column->addWidget(hint);

  // Each invoice line gets its own amount field, kept in amounts_ with the line's id and in the
  // invoice's order.
  for (const InvoiceLine& line : invoice_.lines) {
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new DirectedLabel(l10n().pick(line.name, line.nameEn.value_or(QString())));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    texts->addWidget(name);
    texts->addWidget(makeLabel(ltrRun(fmtQty(line.quantity) + QStringLiteral(" × ") + n2(line.unitPrice) +
                                      QStringLiteral(" = ") + n2(line.lineTotal)),
                               "secondary"));
    row->addLayout(texts, 1);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("amount_") + line.id);
    field->setPlaceholderText(t(QStringLiteral("dn_extra")));
    field->setToolTip(t(QStringLiteral("dn_extra")));
    field->setLayoutDirection(Qt::LeftToRight);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setFixedWidth(130);
    connect(field, &QLineEdit::textChanged, this, [this, field](const QString& text) {
      // Only digits (Latin or Arabic-Indic), points, commas and the Arabic decimal separator stay.
      const QString kept = keepAmountChars(text);
      // setText() sends textChanged again, and that inner call finds nothing to remove and
      // refreshes, so this one can return. The cursor moves back by the number of characters
      // dropped: after typing a letter behind 12 it stands at 3, one character goes, and it ends
      // at 2. The lower bound of 0 covers a cursor that stood before the dropped characters.
      if (kept != text) {
        const int cursor = field->cursorPosition() - int(text.size() - kept.size());
        field->setText(kept);
        field->setCursorPosition(std::max(0, cursor));
        return;
      }
      refresh();
    });
    row->addWidget(field);
    row->addWidget(makeLabel(t(QStringLiteral("sar")), "secondary"));
    column->addLayout(row);
    amounts_.push_back({line.id, field});
  }

  reason_ = new NoteReasonPicker(QStringLiteral("debit_note"), QStringLiteral("price"));
  column->addWidget(reason_);
  connect(reason_, &NoteReasonPicker::reasonChosen, this, [this] { refresh(); });
  connect(reason_, &NoteReasonPicker::noteChanged, this, [this] { refresh(); });
  column->addWidget(makeLabel(t(QStringLiteral("dn_paid_by")), "fieldLabel"));
  methods_ =
      new MethodChips(debitMethods(store_, invoice_), method_, [](const QString& key) { return methodLabel(key); });
  methods_->setObjectName(QStringLiteral("debitMethods"));
  column->addWidget(methods_);
  // method_ has to be set before refresh(), which reads it to show or hide the reference field.
  connect(methods_, &MethodChips::chosenChanged, this, [this](const QString& key) {
    method_ = key;
    refresh();
  });
  referenceBox_ = new QWidget;
  auto* refColumn = new QVBoxLayout(referenceBox_);
  refColumn->setContentsMargins(0, 0, 0, 0);
  refColumn->addWidget(makeLabel(t(QStringLiteral("pay_reference")), "fieldLabel"));
  reference_ = new QLineEdit;
  reference_->setObjectName(QStringLiteral("reference"));
  reference_->setMaxLength(60);
  reference_->setLayoutDirection(Qt::LeftToRight);
  refColumn->addWidget(reference_);
  column->addWidget(referenceBox_);
  column->addWidget(new DocNotice(Icon::PostAdd, t(QStringLiteral("dn_note")), toneInk(Tone::Neutral)));
  column->addStretch(1);

  confirm_ = makeButton(QString(), "filled");
  confirm_->setObjectName(QStringLiteral("confirm"));
  confirm_->setIcon(makeIcon(Icon::PostAdd, Ink(Qt::white)));
  setAmber(confirm_);
  cancel_ = addActionRow(outer, confirm_);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
  // The start and end of a write both come through here, so the inputs lock and unlock without
  // run() touching them.
  connect(this, &GuardedDialog::busyChanged, this, [this] { refresh(); });
  resize(540, 740);
  // Sets the button's text and the first visibility of the reference field. It uses nearly all the
  // widgets above, so it has to come after they are created.
  refresh();
}

// Returns null for an id that is not a line of this invoice.
QLineEdit* DebitNoteDialog::amountField(const QString& lineId) const {
  for (const auto& [id, field] : amounts_)
    if (id == lineId) return field;
  return nullptr;
}

OrderedAmounts DebitNoteDialog::values() const {
  std::vector<std::pair<QString, QString>> texts;
  for (const auto& [id, field] : amounts_) texts.push_back({id, field->text()});
  return debitValues(texts);
}

// A note needs a total above zero, so lines may stay empty as long as another has an amount, and a
// reason that reasonOk() accepts together with its text.
bool DebitNoteDialog::ok() const { return total() > 0 && reasonOk(reason_->reason(), reason_->note()); }

void DebitNoteDialog::refresh() {
  for (const auto& entry : amounts_) entry.second->setEnabled(!busy());
  // Cash and credit take no reference; with any other method the field is shown. Hiding it does
  // not clear what was typed, so the text is there again when the user switches back.
  referenceBox_->setVisible(method_ != u"cash" && method_ != u"credit");
  methods_->setEnabled(!busy());
  reason_->setEnabledWhileIdle(!busy());
  cancel_->setEnabled(!busy());
  confirm_->setText(t(QStringLiteral("dn_confirm"), {{QStringLiteral("a"), n2(total())}}));
  confirm_->setEnabled(!busy() && ok());
}

// Checks again what the button's state already shows, so a direct call cannot start a second write
// or send an incomplete note. The task handle is dropped at the end, but a QCoro task has started
// by then and runs on without it.
void DebitNoteDialog::confirm() {
  if (busy() || !ok()) return;
  QCoro::Task<void> running = run();
  Q_UNUSED(running);
}

// Takes the amounts, reason and reference as they stand at the press, so the request does not
// depend on the widgets while it runs. The client id belongs to the dialog, not to the press, so a
// retry after a failure sends the same one.
QCoro::Task<void> DebitNoteDialog::run() {
  const SalesApi sales(api_);
  // runWrite() answers only with a bool, so the created note comes back through this shared slot,
  // which the action fills.
  auto made = std::make_shared<std::optional<InvoiceDoc>>();
  const OrderedAmounts amounts = values();
  const QString clientId = clientId_, invoiceId = invoice_.id, method = method_, reason = reason_->reason(),
                note = reason_->note(), reference = debitReference(method_, reference_->text());
  // Named values only around co_await: GCC 12 mishandles temporaries with destructors there.
  const std::function<QCoro::Task<void>()> action = [=]() -> QCoro::Task<void> {
    QCoro::Task<InvoiceDoc> call = sales.createDebitNote(amounts, clientId, invoiceId, method, reason, note, reference);
    *made = co_await std::move(call);
  };
  QCoro::Task<bool> running = runWrite(action);
  const bool ok = co_await std::move(running);
  // note_ has to be set before accept(), because the handler of accepted in openDebitNoteDialog()
  // reads it during that call.
  if (ok && *made) {
    note_ = *made;
    accept();
  }
}

QCoro::Task<void> openDebitNoteDialog(QWidget* context, reactive::Container& container, StoreContext store,
                                      InvoiceDoc invoice) {
  QPointer<QWidget> owner(context);
  auto* dialog = new DebitNoteDialog(context, container.read(apiProvider), std::move(store), std::move(invoice));
  auto note = std::make_shared<std::optional<InvoiceDoc>>();
  // Copies the note out while the dialog is certain to exist, so the dialog itself is not needed
  // after the wait. A cancelled dialog never sends accepted and leaves the slot empty.
  QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, note] { *note = dialog->note(); });
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
  if (!*note || !owner) co_return;
  // The new note makes these cached lists out of date, so they are invalidated before the note is
  // shown.
  container.invalidate(invoiceListProvider);
  container.invalidate(cashSummaryProvider);
  container.invalidate(customersProvider);
  InvoiceDialogOptions options;
  options.fresh = true;
  const InvoiceDoc shownNote = **note;
  QCoro::Task<std::optional<QString>> shown = showInvoiceDialog(owner, container, shownNote, options);
  co_await std::move(shown);
}

}  // namespace dm
