/*
 * Lets the cashier send an invoice by WhatsApp, either from the store's linked number or by
 * opening a chat link with the text filled in. build() picks the mode from the watched store
 * context and link state, and refresh() redraws the widgets from the fields, so other methods
 * change fields and then call it. A store send goes from Preparing to Sending, and then a
 * DeliveryWatch moves it to Done, Unconfirmed or Failed. The dialog deletes itself on closing, so
 * coroutines that resume after a wait check a QPointer before touching it.
 */
#include "ui/sales/whatsapp_share_dialog.h"

#include "core/failure.h"
#include "core/format.h"
#include "core/l10n.h"
#include "dm/reactive/consumer.h"
#include "print/printing.h"
#include "state/providers.h"
#include "ui/whatsapp/wa_parts.h"
#include "ui/whatsapp/wa_rules.h"
#include "ui/whatsapp/wa_state.h"
#include "ui/widgets/area_colours.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

// The container is kept by reference and has to outlive the dialog. The caller's top-level window
// becomes the parent, so the dialog belongs to the whole window rather than to one widget in it.
WhatsAppShareDialog::WhatsAppShareDialog(QWidget* context, r::Container& container, InvoiceDoc doc)
    : QDialog(context ? context->window() : nullptr), container_(container), doc_(std::move(doc)) {
  setObjectName(QStringLiteral("waShareDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedWidth(440);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 20, 22, 16);
  column->setSpacing(10);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(10);
  titleRow->addWidget(new IconBadge(Icon::Chat, Ink(kWaGreen), Ink(0xFFE3F3E9u), 36));
  title_ = makeLabel(QString(), "titleLarge");
  title_->setWordWrap(true);
  titleRow->addWidget(title_, 1);
  column->addLayout(titleRow);

  phoneLabel_ = makeLabel(QString(), "secondary");
  column->addWidget(phoneLabel_);
  phone_ = new QLineEdit(doc_.customerPhone.value_or(QString()));
  phone_->setObjectName(QStringLiteral("waSharePhone"));
  phone_->setPlaceholderText(QStringLiteral("05xxxxxxxx"));
  // A phone number reads left to right even when the rest of the dialog is mirrored for Arabic.
  phone_->setLayoutDirection(Qt::LeftToRight);
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  // This filters characters only: Latin and Arabic-Indic digits, plus signs and spaces. Whether
  // they form a usable number is decided by validate(), so a half-typed number raises no error.
  phone_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9\u0660-\u0669+ ]*")), phone_));
  phone_->addAction(makeIcon(Icon::Phone, Ink(ink::muted)), QLineEdit::LeadingPosition);
  column->addWidget(phone_);
  phoneError_ = makeLabel(QString(), nullptr);
  phoneError_->setObjectName(QStringLiteral("waSharePhoneError"));
  phoneError_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(ink::error))));
  phoneError_->hide();
  column->addWidget(phoneError_);

  // What goes to the customer is Arabic, so it reads right to left in either language.
  preview_ = new QPlainTextEdit;
  preview_->setObjectName(QStringLiteral("waSharePreview"));
  preview_->setReadOnly(true);
  preview_->setLayoutDirection(Qt::RightToLeft);
  preview_->setMaximumHeight(180);
  preview_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 10px; }")
          .arg(cssColor(QColor::fromRgba(kWaSand)), cssColor(QColor::fromRgba(ink::line))));
  column->addWidget(preview_);

  note_ = makeLabel(QString(), "secondary");
  note_->setObjectName(QStringLiteral("waShareNote"));
  note_->setWordWrap(true);
  column->addWidget(note_);
  hint_ = makeLabel(QString(), "muted");
  hint_->setObjectName(QStringLiteral("waLinkHint"));
  hint_->setWordWrap(true);
  column->addWidget(hint_);

  phaseLine_ = new QWidget;
  phaseLine_->setObjectName(QStringLiteral("waSharePhase"));
  auto* phaseRow = new QHBoxLayout(phaseLine_);
  phaseRow->setContentsMargins(0, 0, 0, 0);
  phaseRow->setSpacing(8);
  phaseRow->addWidget(new Spinner(18));
  phaseText_ = makeLabel(QString(), "secondary");
  phaseText_->setWordWrap(true);
  phaseRow->addWidget(phaseText_, 1);
  column->addWidget(phaseLine_);
  // A fixed holder for the outcome notice. refresh() replaces the notice inside it, which keeps
  // its place between the progress line and the buttons.
  outcomeBox_ = new QWidget;
  auto* outcomeColumn = new QVBoxLayout(outcomeBox_);
  outcomeColumn->setContentsMargins(0, 0, 0, 0);
  column->addWidget(outcomeBox_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  openApp_ = makeButton(QString(), "text");
  openApp_->setObjectName(QStringLiteral("waOpenApp"));
  pdf_ = makeButton(QString(), "outlined");
  pdf_->setObjectName(QStringLiteral("waPdf"));
  pdf_->setIcon(makeIcon(Icon::Pdf, Ink(ink::text)));
  buttons->addWidget(openApp_);
  buttons->addWidget(pdf_);
  buttons->addStretch(1);
  done_ = makeGreenButton(QString());
  done_->setObjectName(QStringLiteral("waDone"));
  send_ = makeGreenButton(QString(), Icon::Send);
  send_->setObjectName(QStringLiteral("waSendStore"));
  open_ = makeGreenButton(QString(), Icon::Send);
  open_->setObjectName(QStringLiteral("waOpen"));
  // Buttons in a QDialog are auto-default, so Enter in the phone field would also click one of
  // them. Switching that off leaves Enter to the returnPressed connection below.
  for (QPushButton* b : {openApp_, pdf_, done_, send_, open_}) b->setAutoDefault(false);
  buttons->addWidget(done_);
  buttons->addWidget(send_);
  buttons->addWidget(open_);
  column->addLayout(buttons);

  // Both buttons do the same thing. openApp_ is the second choice in store mode, open_ the main
  // action in link mode, and refresh() shows one of the two.
  connect(openApp_, &QPushButton::clicked, this, [this] { fireAndForget(sendText()); });
  connect(open_, &QPushButton::clicked, this, [this] { fireAndForget(sendText()); });
  connect(send_, &QPushButton::clicked, this, [this] { fireAndForget(sendFromStore()); });
  connect(pdf_, &QPushButton::clicked, this, [this] { fireAndForget(sharePdf()); });
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  // Enter follows the mode in force when it is pressed. In store mode it can arrive while the send
  // button is hidden, so it does not depend on that button.
  connect(phone_, &QLineEdit::returnPressed, this,
          [this] { fireAndForget(storeMode_ ? sendFromStore() : sendText()); });
  // The complaint disappears at the first edit; the number is judged again at the next attempt.
  connect(phone_, &QLineEdit::textChanged, this, [this] { phoneError_->hide(); });
  connect(&Language::instance(), &Language::changed, this, [this] { refresh(); });

  // The mode follows the store context and the link state as other screens load them; the dialog
  // does not refresh the link state itself.
  auto* consumer = new r::Consumer(container_, this, [this](r::WidgetRef& ref) { build(ref); });
  // The first build() ends in refresh(), which touches nearly all the widgets, so this must stay
  // after their creation.
  consumer->rebuild();
  if (phone_->text().isEmpty()) phone_->setFocus();
}

WhatsAppShareDialog::~WhatsAppShareDialog() = default;

void WhatsAppShareDialog::build(r::WidgetRef& ref) {
  const auto context = ref.watch(storeContextProvider);
  // Two levels of absence are told apart here: a null pointer means no value, and an empty
  // optional inside means a loaded context without a store. Both, like an error, leave store_
  // empty.
  const std::optional<StoreContext>* value = context.hasError() ? nullptr : context.valueOrNull();
  store_ = value && *value ? std::optional<StoreContext>(**value) : std::nullopt;
  // Cleared before each lookup, so a status read for an earlier store or before an error cannot
  // keep store mode on.
  status_.reset();
  if (store_) {
    // The link state belongs to a tenant, so it is watched only once the store is known.
    const auto status = ref.watch(waStatusProvider(store_->tenantId));
    if (const WaStatus* s = status.hasError() ? nullptr : status.valueOrNull()) status_ = *s;
  }
  // Store mode needs a store, a readable status, an open link and a document that is not waiting
  // to be synced. If one is missing, the dialog offers the chat link instead.
  storeMode_ = store_ && status_ && status_->isOpen() && !doc_.pendingSync;
  refresh();
}

void WhatsAppShareDialog::refresh() {
  // Idle and Failed belong to neither group: the phone field and the send button are then
  // available for a first try or a retry.
  const bool working = phase_ == Phase::Preparing || phase_ == Phase::Sending;
  const bool finished = phase_ == Phase::Done || phase_ == Phase::Unconfirmed;
  title_->setText(t(QStringLiteral("wa_title")));
  phoneLabel_->setText(t(QStringLiteral("wa_phone")));
  // Only the text is renewed here. Whether the error shows is left to validate() and to edits of
  // the number, so a language change neither raises nor hides it.
  phoneError_->setText(t(QStringLiteral("wa_phone_bad")));
  phone_->setEnabled(!working);
  // The preview shows what would go out: the short caption that accompanies the picture, or the
  // full message carried by the link.
  const QString text = storeMode_ ? invoiceCaption(doc_) : invoiceMessage(doc_);
  // Setting the same text again would reset the cursor and scroll position, so an unchanged
  // preview is left alone.
  if (preview_->toPlainText() != text) preview_->setPlainText(text);
  // status_ can be dereferenced because build() sets storeMode_ only when a status is present.
  note_->setText(storeMode_ ? t(QStringLiteral("wa_store_note"), {{QStringLiteral("phone"), showPhone(status_->phone)}})
                            : t(QStringLiteral("wa_pdf_note_desktop")));
  hint_->setText(t(QStringLiteral("wa_link_hint")));
  // The hint about linking appears only where linking would help: the status is known, linking is
  // allowed and the link is not open. A document waiting for sync is excluded, since an open link
  // would not give it store mode either.
  hint_->setVisible(!storeMode_ && status_ && status_->canLink && !status_->isOpen() && !doc_.pendingSync);

  phaseLine_->setVisible(working);
  phaseText_->setText(
      t(phase_ == Phase::Sending ? QStringLiteral("wa_sending_invoice") : QStringLiteral("wa_preparing_invoice")));
  // The outcome's notice, made anew in its tone.
  if (outcome_) {
    // deleteLater() waits for the event loop, so without hiding it first the old notice could
    // still show beside the new one.
    outcome_->hide();
    outcome_->deleteLater();
    outcome_ = nullptr;
  }
  const auto sentTo = [this] { return QVariant(showPhone(waPhone(phone_->text()))); };
  // Phases without an outcome match no branch and leave outcome_ null. A failure without its own
  // message uses the general send error.
  if (phase_ == Phase::Done)
    outcome_ =
        new WaNotice(Icon::CheckCircle, t(QStringLiteral("wa_invoice_sent"), {{QStringLiteral("phone"), sentTo()}}),
                     toneInk(Tone::Good));
  else if (phase_ == Phase::Unconfirmed)
    outcome_ =
        new WaNotice(Icon::Warning, t(QStringLiteral("wa_invoice_unconfirmed"), {{QStringLiteral("phone"), sentTo()}}),
                     toneInk(Tone::Warning));
  else if (phase_ == Phase::Failed)
    outcome_ = new WaNotice(Icon::Error, error_.value_or(t(QStringLiteral("wa_err_send"))), toneInk(Tone::Bad));
  if (outcome_) {
    outcome_->setObjectName(QStringLiteral("waShareOutcome"));
    outcomeBox_->layout()->addWidget(outcome_);
  }

  openApp_->setText(t(QStringLiteral("wa_open_app")));
  openApp_->setVisible(storeMode_);
  openApp_->setEnabled(!working);
  done_->setText(t(QStringLiteral("wa_done")));
  // In store mode exactly one of done_ and send_ shows. After Done or Unconfirmed it is done_;
  // after Failed send_ stays, with its label changed to retry.
  done_->setVisible(storeMode_ && finished);
  send_->setText(t(phase_ == Phase::Failed ? QStringLiteral("wa_retry_send") : QStringLiteral("wa_send_store")));
  send_->setVisible(storeMode_ && !finished);
  send_->setEnabled(!working);
  pdf_->setText(t(QStringLiteral("wa_pdf")));
  pdf_->setVisible(!storeMode_);
  setBusy(pdf_, sharing_);
  open_->setText(t(QStringLiteral("wa_open")));
  open_->setVisible(!storeMode_);
  // Rows have appeared or gone and texts may wrap differently, so the dialog's size is worked out
  // again.
  adjustSize();
}

bool WhatsAppShareDialog::validate() {
  // Both sending paths pass through here first, which is why they can use the result of waPhone()
  // without testing it again.
  const bool ok = waPhone(phone_->text()).has_value();
  phoneError_->setVisible(!ok);
  if (!ok) phone_->setFocus();
  return ok;
}

void WhatsAppShareDialog::setPhase(Phase phase, std::optional<QString> error) {
  // Phase and error change together before the redraw, because refresh() reads both to build the
  // failure notice.
  phase_ = phase;
  error_ = std::move(error);
  refresh();
}

QCoro::Task<void> WhatsAppShareDialog::sendFromStore() {
  // The phase test refuses a second send while one is under way, whichever control asked for it.
  if (!storeMode_ || !store_ || phase_ == Phase::Preparing || phase_ == Phase::Sending) co_return;
  if (!validate()) co_return;
  QPointer<WhatsAppShareDialog> self(this);
  // Number and tenant are copied before the first wait, since build() may replace or clear store_
  // while the coroutine is suspended. The watch then gets the same tenant as the send.
  const QString phone = *waPhone(phone_->text());
  const QString tenant = store_->tenantId;
  // After a failed attempt an earlier watch may still exist; stopping it keeps a late outcome from
  // overwriting the new send's phase.
  if (watch_) watch_->stop();
  // Preparing lasts through the PDF, the picture and both send calls. Sending starts once both
  // identifiers are back and covers the wait for delivery states.
  setPhase(Phase::Preparing);
  std::vector<long long> ids;
  try {
    QCoro::Task<std::vector<long long>> sending = sendInvoiceFromStore(container_, tenant, doc_, phone);
    ids = co_await std::move(sending);
  } catch (...) {
    const auto error = std::current_exception();
    // The dialog may have been closed during the wait, in which case the failure has nowhere to be
    // shown.
    if (self) setPhase(Phase::Failed, friendlyError(l10n(), error));
    co_return;
  }
  if (!self) co_return;
  setPhase(Phase::Sending);
  // A new send's watch replaces the earlier one; closing the dialog ends it, while the messages
  // already handed over still go out.
  watch_ = std::make_unique<DeliveryWatch>(WaApi(container_.read(apiProvider)), tenant, ids);
  // Capturing this is enough here: the dialog owns the watch, so the callback is destroyed along
  // with it.
  watch_->onOutcome = [this](DeliveryWatch::Outcome outcome, std::optional<QString> error) {
    switch (outcome) {
      case DeliveryWatch::Outcome::Done:
        setPhase(Phase::Done);
        break;
      case DeliveryWatch::Outcome::Unconfirmed:
        setPhase(Phase::Unconfirmed);
        break;
      case DeliveryWatch::Outcome::Failed:
        setPhase(Phase::Failed, waErrorText(error));
        break;
    }
  };
  watch_->start();
}

QCoro::Task<void> WhatsAppShareDialog::sendText() {
  if (!validate()) co_return;
  // The link gets the full message rather than the caption, because no picture or PDF travels with
  // it to supply the details.
  const QUrl link = chatLink(waPhone(phone_->text()), invoiceMessage(doc_));
  // The dialog closes only if the link was opened. Otherwise it stays with the number intact, so
  // the cashier can try again or share the PDF.
  if (openExternalLink(link)) {
    accept();
  } else {
    showSnack(this, t(QStringLiteral("wa_failed")), true);
  }
}

QCoro::Task<void> WhatsAppShareDialog::sharePdf() {
  if (sharing_) co_return;
  QPointer<WhatsAppShareDialog> self(this);
  // The flag both shows the button as busy and turns away a second share until this one ends.
  sharing_ = true;
  refresh();
  // The action captures the container's address and a copy of the document instead of this, so the
  // sharing itself does not read the dialog's fields.
  r::Container* c = &container_;
  const InvoiceDoc doc = doc_;
  std::function<QCoro::Task<void>()> action = [c, doc]() -> QCoro::Task<void> { co_await shareInvoicePdf(*c, doc); };
  const std::optional<QString> quiet;
  co_await runAction(this, std::move(action), quiet);
  // If the dialog was closed while sharing, there is no flag left to clear and nothing to redraw.
  if (!self) co_return;
  sharing_ = false;
  refresh();
}

QCoro::Task<void> showWhatsAppShare(QWidget* context, r::Container& container, InvoiceDoc document) {
  auto* dialog = new WhatsAppShareDialog(context, container, std::move(document));
  // open() returns at once, unlike exec(), so the event loop keeps running and the coroutine waits
  // for the closing below. The dialog is not deleted here because it deletes itself on close.
  dialog->open();
  DialogFinished finished(dialog);
  co_await finished;
}

}  // namespace dm
