/*
 * Shows an invoice or note as a receipt and offers what can be done with it, such as printing,
 * sharing, resolving a review or repeating it. A state object owned by the dialog holds the
 * running action, the typed keys and the result, and the guarded buttons consult it so that two of
 * their tracked actions do not overlap. In next-sale mode an application-wide key filter collects
 * typed characters and ends the dialog with them. Actions supplied by the caller are only noted on
 * a click and run after the dialog has finished. The coroutine then returns the collected text, or
 * none.
 */
#include "ui/pos/invoice_dialog.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/review_api.h"
#include "print/printing.h"
#include "state/providers.h"
#include "ui/customers/recurring.h"
#include "ui/invoices/invoices.h"
#include "ui/pos/pos_dialog.h"
#include "ui/sales/print_settings_dialog.h"
#include "ui/sales/sales_widgets.h"
#include "ui/sales/whatsapp_share.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/snack.h"

#include "dm/clock.h"
#include "dm/reactive/consumer.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

namespace dm {

// The document is judged first, then the member, then the branch. A partly returned invoice still
// passes, and the any-branch permission alone is enough. With only "returns.create", a context
// bound to one branch is refused an invoice of another, while a context without a branch is not
// restricted.
bool canReturnInvoice(const StoreContext& store, const QString& invoiceBranchId, const QString& kind,
                      const QString& returnState) {
  if (kind != u"invoice" || returnState == u"full") return false;
  if (store.can(QStringLiteral("returns.any_branch"))) return true;
  if (!store.can(QStringLiteral("returns.create"))) return false;
  return !store.branchId || *store.branchId == invoiceBranchId;
}

// Accepts one digit, ASCII letter, asterisk or hyphen. A key press without text, such as Shift
// alone, does not match, nor do space and control characters.
bool capturedKey(const QString& text) {
  static const QRegularExpression key(QStringLiteral("^[0-9A-Za-z*\\-]$"));
  return key.match(text).hasMatch();
}

// A payment without change counts as 0. Rounding comes after the sum, so noise from adding
// fractions is removed once: 2.5 and 0.25 give 2.75.
double changeSum(const InvoiceDoc& doc) {
  double sum = 0;
  for (const Payment& p : doc.payments) sum += p.change.value_or(0);
  return round2(sum);
}

// A lookup that gives back its own key is taken as having no translation; the raw flag is then
// shown, so it still appears in the review panel.
QString reviewFlagText(const QString& flag) {
  const QString key = QStringLiteral("flag_") + flag;
  const QString text = t(key);
  return text == key ? flag : text;
}

namespace {

QString titleKey(const InvoiceDoc& doc, bool fresh) {
  if (doc.isCreditNote()) return fresh ? QStringLiteral("cn_ready") : QStringLiteral("st_cn");
  if (doc.isDebitNote()) return fresh ? QStringLiteral("dn_ready") : QStringLiteral("st_dn");
  return fresh ? QStringLiteral("inv_ready") : QStringLiteral("invoice_view");
}

// The receipt with the store logo as the print path keeps it (none while it loads).
class ReceiptHolder : public reactive::ConsumerWidget {
public:
  // The receipt is drawn at once without a logo, so the dialog has its content before the logo
  // arrives.
  ReceiptHolder(reactive::Container& c, InvoiceDoc doc) : ConsumerWidget(c), doc_(std::move(doc)) {
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    setReceipt(std::nullopt);
  }

protected:
  // Watching the provider brings a new build when the logo changes. The comparison with the bytes
  // last shown avoids replacing the receipt for nothing, as on a first build while the logo is
  // still loading.
  void build(reactive::WidgetRef& ref) override {
    const auto logo = ref.watch(printLogoProvider);
    std::optional<QByteArray> bytes;
    if (const auto* value = logo.valueOrNull()) bytes = *value;
    if (bytes != shown_) setReceipt(bytes);
  }

private:
  // The logo is handed over at construction, so a new logo means a new view. The old one is
  // deleted from the event loop, not in the middle of the current call.
  void setReceipt(const std::optional<QByteArray>& logo) {
    shown_ = logo;
    if (receipt_) receipt_->deleteLater();
    receipt_ = new ReceiptView(doc_, logo);
    col_->addWidget(receipt_, 0, Qt::AlignHCenter);
  }
  InvoiceDoc doc_;
  QVBoxLayout* col_;
  QPointer<ReceiptView> receipt_;
  std::optional<QByteArray> shown_;
};

// Everything the open dialog keeps while actions run: the running action, the typed keys of
// next-sale mode and the result, given once.
struct DialogState : QObject {
  QPointer<QDialog> dialog;
  // Empty while idle, otherwise the key of the running action. The click handlers and the key
  // filter test it.
  QString running;
  QString buffer;
  std::unique_ptr<TimerHandle> timer;
  bool returned = false;
  std::optional<QString> result;
  std::vector<std::pair<QPushButton*, Icon>> guarded;  // enabled only while nothing runs
  std::function<void()> chosen;  // a caller's action, run after the dialog closed

  // An empty key means idle. Texts are rebuilt from the "label" property, not from what the button
  // shows, so the mark cannot pile up: "PDF" becomes "PDF …" and then "PDF" again.
  void setRunning(const QString& key) {
    running = key;
    for (auto& [b, icon] : guarded) {
      b->setEnabled(key.isEmpty());
      // The running action's button turns its icon into a progress mark.
      b->setText(b->property("label").toString() +
                 (b->property("key").toString() == key && !key.isEmpty() ? QStringLiteral(" …") : QString()));
    }
  }
  // Both the timer and the Enter key can end up here, so the flag is set before anything else and
  // a second call does nothing. The result must be stored before accepting, which ends the dialog
  // and lets the waiting coroutine go on.
  void finish(const QString& text) {
    if (returned || !dialog) return;
    returned = true;
    timer.reset();
    result = text;
    dialog->accept();
  }
};

// Takes the keys typed while a receipt of a finished sale is open, so a scanner or the cashier
// can start the next sale over it.
class KeyCapture : public QObject {
public:
  // Installed on the application because key events go to whichever child has the focus. As a
  // child of the dialog, the filter is removed and deleted with it.
  KeyCapture(QDialog* dialog, DialogState* state) : QObject(dialog), dialog_(dialog), state_(state) {
    qApp->installEventFilter(this);
  }
  ~KeyCapture() override { qApp->removeEventFilter(this); }

protected:
  // Returning false lets the event continue to its widget. Keys pass through while an action runs
  // and once a result is given.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || state_->returned || !state_->running.isEmpty()) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // Qt's ancestor test stops at window borders, so a text field in a dialog opened over this one
    // keeps its keys.
    if (!w || (w != dialog_ && !dialog_->isAncestorOf(w))) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // With nothing collected, Enter passes on to the focused widget. Otherwise the added newline
    // tells the caller how the input ended: "123" and Enter give "123\n", while "123" and a pause
    // give "123".
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !state_->buffer.isEmpty()) {
      state_->finish(state_->buffer + u'\n');
      return true;
    }
    if (capturedKey(key->text())) {
      state_->buffer += key->text();
      QPointer<DialogState> s(state_);
      // Every captured key puts a new 400 ms timer in place of the last, so the text is handed
      // over after a pause. The guarded pointer covers a timer that fires after the state is
      // deleted.
      state_->timer = defaultClock().start(std::chrono::milliseconds(400), [s] {
        if (s) s->finish(s->buffer);
      });
      return true;
    }
    return false;
  }

private:
  QDialog* dialog_;
  DialogState* state_;
};

// The key is set before the first wait, so a second click finds the state busy. The action is kept
// in this coroutine while it runs, because a lambda coroutine reads its captures from the lambda
// object. The state is tested again afterwards, since the dialog that owns it may have been
// deleted meanwhile.
QCoro::Task<void> runGuarded(QPointer<DialogState> state, QString key, std::function<QCoro::Task<void>()> action) {
  if (!state || !state->running.isEmpty()) co_return;
  state->setRunning(key);
  QWidget* owner = state->dialog;
  co_await runAction(owner, action);
  if (state) state->setRunning({});
}

// Does nothing without a store context or for a document marked as pending sync. Nothing here
// waits for the outcome, so printing or sharing is not held up by the log entry.
void logAction(reactive::Container* c, const std::optional<StoreContext>& store, const InvoiceDoc& doc,
               const char* action) {
  if (!store || doc.pendingSync) return;
  const ReviewApi review(c->read(apiProvider));
  const Json details = {{"invoice_no", str(doc.invoiceNo)}};
  review.logActivity(store->tenantId, QString::fromLatin1(action), details, doc.id);
}

// Asks for an optional note in a second dialog, sends it and closes the invoice dialog when the
// server has accepted it. The invoice dialog may go away during either wait, so its guarded
// pointer is tested after both.
QCoro::Task<void> resolve(QPointer<QDialog> dialog, reactive::Container* c, QString invoiceId) {
  QDialog* ask = tillDialog(dialog, "resolveDialog", 380);
  auto* col = new QVBoxLayout(ask);
  col->setContentsMargins(22, 20, 22, 18);
  col->addWidget(strongLabel(t(QStringLiteral("review_resolve_title")), 17, 800));
  col->addWidget(makeLabel(t(QStringLiteral("review_note")), "fieldLabel"));
  auto* note = new QLineEdit;
  note->setObjectName(QStringLiteral("note"));
  note->setPlaceholderText(t(QStringLiteral("review_note_hint")));
  note->setMaxLength(300);
  col->addWidget(note);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* cancel = makeButton(t(QStringLiteral("cancel")), "outlined");
  cancel->setObjectName(QStringLiteral("cancel"));
  QPushButton* ok = makeButton(t(QStringLiteral("review_resolve")), "filled");
  ok->setObjectName(QStringLiteral("resolve"));
  actions->addWidget(cancel);
  actions->addWidget(ok);
  col->addLayout(actions);
  QObject::connect(cancel, &QPushButton::clicked, ask, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, ask, &QDialog::accept);
  auto typed = std::make_shared<QString>();
  // The note is copied out as the dialog finishes, because the field may be gone by the time the
  // coroutine resumes.
  QObject::connect(ask, &QDialog::finished, ask, [note, typed] { *typed = note->text().trimmed(); });
  ask->open();
  note->setFocus();
  DialogFinished finished(ask);
  const int answer = co_await finished;
  if (answer != QDialog::Accepted || !dialog) co_return;
  // A note of nothing but spaces was trimmed to empty and is sent as none.
  const std::optional<QString> sent = typed->isEmpty() ? std::nullopt : std::optional<QString>(*typed);
  const ReviewApi review(c->read(apiProvider));
  // The captures live in this function object, not in the coroutine it starts, so it stays a named
  // local until the await below is over.
  std::function<QCoro::Task<void>()> action = [review, invoiceId, sent]() -> QCoro::Task<void> {
    co_await review.resolveReview(invoiceId, sent);
  };
  const std::optional<QString> success = t(QStringLiteral("review_resolved"));
  QWidget* owner = dialog;
  const bool done = co_await runAction(owner, action, success);
  // After a failure the invoice stays open and the cached data is left alone, so the member can
  // try again.
  if (!done || !dialog) co_return;
  // The list and the summary may still show the review as open, so both are marked to be read
  // again.
  c->invalidate(invoiceListProvider);
  c->invalidate(reviewSummaryProvider);
  dialog->reject();
}

}  // namespace

// The document and options are held by value while the coroutine waits, and the handlers copy what
// they need. The container is passed on by pointer and must outlive the dialog and its actions.
QCoro::Task<std::optional<QString>> showInvoiceDialog(QWidget* context, reactive::Container& container, InvoiceDoc doc,
                                                      InvoiceDialogOptions options) {
  reactive::Container* c = &container;
  const auto storeValue = container.read(storeContextProvider);
  std::optional<StoreContext> store;
  if (const auto* s = storeValue.valueOrNull()) store = *s;
  // Without a loaded store context this answers false for every permission, which leaves out the
  // review and WhatsApp buttons but not printing or PDF.
  const auto can = [&store](const char* key) { return store && store->can(QString::fromLatin1(key)); };

  QDialog* dialog = tillDialog(context, "invoiceDialog");
  dialog->setWindowTitle(t(titleKey(doc, options.fresh)));
  dialog->setMaximumSize(440, 820);
  auto* state = new DialogState;
  // The dialog owns the state, so the guarded pointers to it in the handlers turn null when the
  // dialog is deleted.
  state->setParent(dialog);
  state->dialog = dialog;
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(20, 18, 20, 16);
  col->setSpacing(10);

  // Title row: what the document is, its number and total, print settings and close.
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  QWidget* badge = nullptr;
  // Freshness is tested first, so a credit or debit note just issued also gets the check mark
  // instead of its own badge.
  if (options.fresh)
    badge = new IconBadge(Icon::CheckCircle, Ink(0xFF15803D), Ink(0xFFDCFCE7), 42);
  else if (doc.isCreditNote())
    badge = new SalesBadge(Icon::Undo, Ink(0xFFC0392B), Ink(0xFFFBE4E0), 42);
  else if (doc.isDebitNote())
    badge = new SalesBadge(Icon::PostAdd, Ink(0xFFB45309), Ink(0xFFFEF3C7), 42);
  else
    badge = new IconBadge(Icon::Receipt, Ink(0xFF7A4E8C), Ink(0xFFF1E8F4), 42);
  badge->setObjectName(QStringLiteral("badge"));
  head->addWidget(badge, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  QLabel* title = strongLabel(t(titleKey(doc, options.fresh)), 18, 800);
  title->setObjectName(QStringLiteral("title"));
  titles->addWidget(title);
  auto* sub = new QHBoxLayout;
  sub->setSpacing(6);
  QLabel* number = makeLabel(ltrRun(doc.invoiceNo), "secondary");
  number->setObjectName(QStringLiteral("invoiceNo"));
  number->setMaximumWidth(200);
  sub->addWidget(number);
  sub->addWidget(makeLabel(QStringLiteral("·"), "secondary"));
  auto* total = new Money(doc.total);
  total->setObjectName(QStringLiteral("total"));
  sub->addWidget(total);
  sub->addStretch(1);
  titles->addLayout(sub);
  head->addLayout(titles, 1);
  auto* settings = new QToolButton;
  settings->setObjectName(QStringLiteral("printSettings"));
  settings->setIcon(makeIcon(Icon::Settings, Ink(ink::secondary)));
  settings->setToolTip(t(QStringLiteral("print_settings")));
  settings->setAutoRaise(true);
  head->addWidget(settings, 0, Qt::AlignTop);
  head->addWidget(dialogCloseButton(dialog, "closeX"), 0, Qt::AlignTop);
  col->addLayout(head);

  // Body: change, offline notice, review, receipt.
  auto* body = new QWidget;
  auto* bodyCol = new QVBoxLayout(body);
  bodyCol->setContentsMargins(0, 0, 0, 0);
  bodyCol->setSpacing(10);
  const double change = changeSum(doc);
  // Half a hundredth separates zero from the smallest change without an exact comparison: 0.01
  // shows the banner, 0 does not. A document opened again later shows none, whatever change it
  // records.
  if (options.fresh && change >= 0.005) {
    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("changeBanner"));
    banner->setStyleSheet(QStringLiteral("QFrame#changeBanner { background: #DCFCE7; border-radius: 12px; }"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(14, 10, 14, 10);
    row->addWidget(strongLabel(t(QStringLiteral("change")), 16));
    row->addStretch(1);
    auto* money = new Money(change, textFont(26, 800));
    money->setObjectName(QStringLiteral("changeAmount"));
    row->addWidget(money);
    bodyCol->addWidget(banner);
  }
  if (doc.pendingSync) {
    Notice* offline = Notice::warn(t(QStringLiteral("offline_doc_note")));
    offline->setObjectName(QStringLiteral("offlineNote"));
    bodyCol->addWidget(offline);
  }
  if (!doc.review.isEmpty()) {
    // Decides between the two blocks further down: a closed review can show its note, an open one
    // can offer the resolve button.
    const bool open = doc.reviewOpen();
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("reviewPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#reviewPanel { background: %1; border-radius: 12px; }")
                             .arg(open ? QStringLiteral("#FEF3C7") : QStringLiteral("#EFEAE0")));
    auto* pc = new QVBoxLayout(panel);
    pc->setContentsMargins(14, 10, 14, 10);
    pc->addWidget(strongLabel(t(open ? QStringLiteral("review_open_title") : QStringLiteral("review_done_title")), 14));
    for (const QString& flag : doc.review) {
      QLabel* line = makeLabel(QStringLiteral("• ") + reviewFlagText(flag));
      line->setWordWrap(true);
      pc->addWidget(line);
    }
    if (!open && doc.reviewNote) {
      QLabel* note = makeLabel(*doc.reviewNote, "secondary");
      note->setObjectName(QStringLiteral("reviewNote"));
      note->setWordWrap(true);
      pc->addWidget(note);
    }
    if (open && can("invoices.review")) {
      QPushButton* resolveButton = makeButton(t(QStringLiteral("review_resolve")), "outlined");
      resolveButton->setObjectName(QStringLiteral("reviewResolve"));
      resolveButton->setAutoDefault(false);
      QObject::connect(resolveButton, &QPushButton::clicked, dialog,
                       [dialog, c, id = doc.id] { resolve(QPointer<QDialog>(dialog), c, id); });
      pc->addWidget(resolveButton, 0, Qt::AlignTrailing);
    }
    bodyCol->addWidget(panel);
  }
  bodyCol->addWidget(new ReceiptHolder(container, doc));
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("receiptScroll"));
  // The body follows the width of the scroll area, and a long receipt scrolls while the title row
  // and the actions stay in view.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(body);
  scroll->setMinimumWidth(370);
  col->addWidget(scroll, 1);

  // Actions.
  auto* actionsBox = new QWidget;
  auto* actions = new FlowLayout(actionsBox, 8, 8);
  const QPointer<DialogState> st(state);
  // Registers the button with the state, which disables it while an action runs. The two
  // properties are what setRunning reads; without "label" the button would lose its text at the
  // first action.
  const auto guardedButton = [&](const QString& text, const char* key, std::optional<Icon> icon,
                                 const char* role = "outlined") {
    QPushButton* b = makeButton(text, role, icon);
    b->setObjectName(QString::fromLatin1(key));
    b->setProperty("label", text);
    b->setProperty("key", QString::fromLatin1(key));
    b->setAutoDefault(false);
    state->guarded.push_back({b, icon.value_or(Icon::Check)});
    actions->addWidget(b);
    return b;
  };
  const bool fresh = options.fresh;
  QPushButton* print = guardedButton(t(QStringLiteral("print")), "print", std::nullopt);
  print->setIcon(makeIcon(Icon::Printer, Ink(ink::text)));
  QObject::connect(print, &QPushButton::clicked, dialog, [=] {
    // Tested here as well as in runGuarded, because the log entry comes first: otherwise a refused
    // print would be logged as a reprint. Printing a fresh document is not logged.
    if (!st || !st->running.isEmpty()) return;
    if (!fresh) logAction(c, store, doc, "invoice.reprint");
    runGuarded(st, QStringLiteral("print"), [c, doc]() -> QCoro::Task<void> { co_await printInvoice(*c, doc); });
  });
  // A framed button like its neighbours, whose menu offers the papers; the icon kit's chevron
  // says so in place of the style's corner arrow.
  QPushButton* paper = guardedButton(t(QStringLiteral("paper")), "paper", Icon::ChevronDown);
  paper->setToolTip(t(QStringLiteral("paper")));
  auto* menu = new QMenu(paper);
  menu->setObjectName(QStringLiteral("paperMenu"));
  const QString receipt = t(QStringLiteral("print_receipt")) + QStringLiteral(" · ");
  const std::vector<std::pair<QString, PaperSize>> papers = {
      {receipt + t(QStringLiteral("paper_roll80")), PaperSize::roll80},
      {receipt + t(QStringLiteral("paper_roll58")), PaperSize::roll58},
      {t(QStringLiteral("print_a4")), PaperSize::a4}};
  for (const auto& entry : papers) {
    const PaperSize size = entry.second;
    QAction* a = menu->addAction(entry.first);
    a->setObjectName(QStringLiteral("paper_") + paperName(size));
    QObject::connect(a, &QAction::triggered, dialog, [=] {
      if (!st || !st->running.isEmpty()) return;
      if (!fresh) logAction(c, store, doc, "invoice.reprint");
      // Runs under the key "print", so the progress mark appears on the print button and not on
      // the paper button.
      runGuarded(st, QStringLiteral("print"),
                 [c, doc, size]() -> QCoro::Task<void> { co_await printInvoice(*c, doc, size); });
    });
  }
  // Opened from the button's reading-side edge, under it or, without room there, over it. (A
  // button's own menu would keep room for the style's arrow and push the label against the frame.)
  QObject::connect(paper, &QPushButton::clicked, menu, [paper, menu] {
    const QSize size = menu->sizeHint();
    // In a right-to-left layout the right edges meet: a button 90 wide and a menu 150 wide give x
    // = -60.
    const int x = paper->isRightToLeft() ? paper->width() - size.width() : 0;
    QPoint at = paper->mapToGlobal(QPoint(x, paper->height()));
    // With the usable screen ending at 1040, a menu 100 high that would start at 1000 reaches
    // 1100, so it is placed its own height above the button's top edge.
    if (const QScreen* screen = paper->screen(); screen && at.y() + size.height() > screen->availableGeometry().bottom())
      at = paper->mapToGlobal(QPoint(x, -size.height()));
    menu->popup(at);
  });
  QPushButton* pdf = guardedButton(QStringLiteral("PDF"), "pdf", std::nullopt);
  QObject::connect(pdf, &QPushButton::clicked, dialog, [=] {
    if (!st || !st->running.isEmpty()) return;
    // Logged for fresh documents too, unlike printing.
    logAction(c, store, doc, "invoice.share_pdf");
    runGuarded(st, QStringLiteral("pdf"), [c, doc]() -> QCoro::Task<void> { co_await shareInvoicePdf(*c, doc); });
  });
  if (can("invoices.share_whatsapp")) {
    QPushButton* wa = guardedButton(t(QStringLiteral("wa_btn")), "wa_btn", std::nullopt);
    QObject::connect(wa, &QPushButton::clicked, dialog, [=] {
      if (!st || !st->running.isEmpty()) return;
      logAction(c, store, doc, "invoice.share_whatsapp");
      // Opened without setRunning, so the buttons of this dialog stay enabled behind it.
      showWhatsAppShare(st->dialog, *c, doc);  // opens over the dialog, which stays
    });
  }
  // An action the caller left out gets no button. A click stores the action and rejects the
  // dialog, and the coroutine runs it after its wait. These buttons are not in the guarded list,
  // so a running print does not disable them.
  const auto callerAction = [&](const std::function<void()>& action, const char* key) {
    if (!action) return;
    QPushButton* b = makeButton(t(QString::fromLatin1(key)), "outlined");
    b->setObjectName(QString::fromLatin1(key));
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, dialog, [dialog, st, action] {
      if (st) st->chosen = action;
      dialog->reject();
    });
    actions->addWidget(b);
  };
  callerAction(options.onReturn, "act_return");
  callerAction(options.onDebitNote, "act_debit_note");
  callerAction(options.onExchange, "act_exchange");
  if (canRepeat(store, doc)) {
    QPushButton* repeat = guardedButton(t(QStringLiteral("rc_repeat")), "rc_repeat", std::nullopt);
    QObject::connect(repeat, &QPushButton::clicked, dialog, [=] {
      // The store is tested again because it is passed on by dereferencing it.
      if (!st || !st->running.isEmpty() || !store) return;
      showRepeatDialog(st->dialog, *c, *store, doc);
    });
  }
  // A fresh credit or debit note gets the plain close button. The choice changes only the text,
  // icon and object name; in both cases the button rejects the dialog.
  const bool newSale = options.fresh && !doc.isNote();
  QPushButton* closeButton = makeButton(t(newSale ? QStringLiteral("new_sale") : QStringLiteral("close")), "filled",
                                        newSale ? Icon::Add : Icon::Check);
  closeButton->setObjectName(newSale ? QStringLiteral("new_sale") : QStringLiteral("close"));
  actions->addWidget(closeButton);
  col->addWidget(actionsBox);

  QObject::connect(closeButton, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(settings, &QToolButton::clicked, dialog, [dialog, c] { showPrintSettingsDialog(dialog, *c); });
  // Needs no handle here, as the dialog owns the filter. Without next-sale mode no key is
  // intercepted.
  if (options.nextSale) new KeyCapture(dialog, state);

  dialog->resize(440, 760);
  dialog->open();
  // Gives the keyboard to the closing button, so a finished sale can be left without the mouse.
  if (options.fresh) closeButton->setFocus();
  DialogFinished finished(dialog);
  co_await finished;
  // The dialog is gone (deleted on close); what it kept was copied out before.
  std::optional<QString> typed;
  std::function<void()> chosen;
  if (st) {
    typed = st->result;
    chosen = st->chosen;
  }
  // Run only now, so that whatever the action opens does not appear over the receipt.
  if (chosen) chosen();
  // In next-sale mode, none tells the caller that the dialog ended without captured text, as after
  // a click on the close button.
  co_return options.nextSale ? typed : std::nullopt;
}

}  // namespace dm
