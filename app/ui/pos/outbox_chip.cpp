/*
 * Shows the state of the outbox as a chip and, when the chip is pressed, as a dialog listing the
 * queued sales. Both watch outboxProvider, so a send or a retry started in the dialog comes back
 * as a state change that rebuilds the two of them. The chip's text and colour are worked out by
 * outboxChipFace apart from any widget, and no face means a hidden chip. Changes of language, and
 * for the chip of the connection, do not pass through the provider and ask for a rebuild by
 * signal.
 */
#include "ui/pos/outbox_chip.h"

#include "core/failure.h"
#include "core/format.h"
#include "core/l10n.h"
#include "core/local_store.h"
#include "offline/outbox.h"
#include "ui/pos/invoice_dialog.h"
#include "ui/widgets/till_archive_button.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/bidi.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dm {

namespace {

// Read as 0xAARRGGBB: the strong shade is for text and icons, the soft one for the chip's
// background.
constexpr QRgb kRed = 0xFFC0392B, kRedSoft = 0xFFFBE4E0, kAmber = 0xFFB45309, kAmberSoft = 0xFFFEF3C7;

}  // namespace

namespace {

// The first match wins, so the worst news is shown: with 2 failed and 3 pending sales the chip
// tells of the 2 failed, in red, whether online or not.
std::optional<OutboxChipFace> queueFace(const OutboxState& state, bool online) {
  if (online && state.items.empty()) return std::nullopt;
  if (const int failed = state.failed(); failed > 0)
    return OutboxChipFace{t(QStringLiteral("outbox_failed_chip"), {{QStringLiteral("n"), failed}}), true};
  if (const int pending = state.pending(); pending >= 1)
    return OutboxChipFace{t(QStringLiteral("outbox_chip"), {{QStringLiteral("n"), pending}}), false};
  return OutboxChipFace{t(QStringLiteral("offline_chip")), false};
}

}  // namespace

std::optional<OutboxChipFace> outboxChipFace(const OutboxState& state, bool online) {
  std::optional<OutboxChipFace> face = queueFace(state, online);
  // Sales files and archive files are counted together: 2 of the one and 1 of the other are told
  // as 3.
  const int unreadable = int(state.unreadableSales.size()) + state.unreadableArchive;
  if (unreadable == 0) return face;
  // Files that cannot be read stay until someone sees to them: the chip says so in red.
  const QString told = t(QStringLiteral("outbox_unreadable_chip"), {{QStringLiteral("n"), unreadable}});
  // The count is added behind the queue's text and turns an amber face red. With no queue face, as
  // when online with an empty outbox, it stands alone, so the chip still appears.
  return OutboxChipFace{face ? face->text + QStringLiteral(" · ") + told : told, true};
}

// ---- The chip ---------------------------------------------------------------------------------

OutboxChip::OutboxChip(reactive::Container& container, QWidget* parent) : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("outboxChip"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  button_ = new QPushButton;
  button_->setObjectName(QStringLiteral("chip"));
  button_->setCursor(Qt::PointingHandCursor);
  button_->setFlat(true);
  // The icon and text sit in a layout inside the button, and a QPushButton leaves such a layout
  // out of its own size hint; build() therefore sets the size by hand.
  auto* inside = new QHBoxLayout(button_);
  inside->setContentsMargins(10, 4, 12, 4);
  inside->setSpacing(6);
  leading_ = new QStackedWidget;
  leading_->setFixedSize(16, 16);
  // Presses on the icon, and on the label below, go through to the button.
  leading_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The order of the pages matters: build() and spinning() take page 0 for the icon and page 1 for
  // the spinner.
  leading_->addWidget(new IconView(Icon::Upload, Ink(kAmber), 16));
  leading_->addWidget(new Spinner(14, nullptr, Ink(kAmber)));
  label_ = new QLabel;
  label_->setObjectName(QStringLiteral("text"));
  label_->setTextFormat(Qt::PlainText);
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  inside->addWidget(leading_);
  inside->addWidget(label_);
  row->addWidget(button_);
  connect(button_, &QPushButton::clicked, this, [this] { openOutboxDialog(this, this->container()); });
  // build() reads the connection and the language directly, not through ref, so each needs its own
  // signal to bring about a rebuild.
  connect(&LocalStore::online(), &OnlineState::changed, this, [this] { rebuildNow(); });
  connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
}

bool OutboxChip::spinning() const { return leading_->currentIndex() == 1; }

void OutboxChip::build(reactive::WidgetRef& ref) {
  const OutboxState& state = ref.watch(outboxProvider);
  const bool online = LocalStore::online().value();
  const auto face = outboxChipFace(state, online);
  setVisible(face.has_value());
  // A hidden chip keeps its old contents; the build that shows it again sets them all anew.
  if (!face) return;
  const QColor color = QColor::fromRgba(face->red ? kRed : kAmber);
  const QColor soft = QColor::fromRgba(face->red ? kRedSoft : kAmberSoft);
  offline_ = !online;
  // The cast holds because page 0 is the IconView from the constructor and is never replaced,
  // unlike page 1.
  auto* icon = static_cast<IconView*>(leading_->widget(0));
  icon->setIcon(online ? Icon::Upload : Icon::WifiOff);
  icon->setInk(Ink(color));
  // A removed page stays the stack's child: delete it, or every build leaves one behind.
  QWidget* oldSpinner = leading_->widget(1);
  leading_->removeWidget(oldSpinner);
  delete oldSpinner;
  // With the old spinner gone only page 0 is left, so the new one lands on page 1 again.
  leading_->addWidget(new Spinner(14, nullptr, Ink(color)));
  leading_->setCurrentIndex(state.syncing ? 1 : 0);
  label_->setText(face->text);
  label_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; background: transparent;").arg(cssColor(color)));
  button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 16px; }").arg(cssColor(soft)));
  // Must come after the text is set, as the size follows from it. The height is at least 32, which
  // makes the 16 px corner radius a full half circle.
  button_->setFixedSize(button_->layout()->sizeHint().expandedTo(QSize(0, 32)));
}

// ---- The dialog -------------------------------------------------------------------------------

namespace {

// The body of the dialog; it rebuilds with the outbox state.
class OutboxBody : public reactive::ConsumerWidget {
public:
  // Creates the lasting widgets once, mostly without text. build() fills in the texts, so a change
  // of language needs no more than a rebuild.
  OutboxBody(reactive::Container& c, QDialog* dialog) : ConsumerWidget(c), dialog_(dialog) {
    setObjectName(QStringLiteral("outboxBody"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    sub_ = makeLabel(QString(), "secondary");
    sub_->setWordWrap(true);
    col->addWidget(sub_);
    for (QLabel** label : {&unreadableSales_, &unreadableArchive_}) {
      *label = makeLabel(QString(), "body");
      (*label)->setWordWrap(true);
      // The folder is there to be copied into a file manager.
      (*label)->setTextInteractionFlags(Qt::TextSelectableByMouse);
      (*label)->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(kRed))));
      col->addWidget(*label);
    }
    unreadableSales_->setObjectName(QStringLiteral("outbox_unreadable"));
    unreadableArchive_->setObjectName(QStringLiteral("ta_unreadable"));
    list_ = new QScrollArea;
    list_->setObjectName(QStringLiteral("list"));
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMaximumHeight(360);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    col->addWidget(list_);
    empty_ = makeLabel(QString(), "secondary");
    empty_->setObjectName(QStringLiteral("outbox_empty"));
    empty_->setAlignment(Qt::AlignCenter);
    col->addWidget(empty_);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(new TillArchiveButton(c));
    actions->addStretch(1);
    close_ = makeButton(QString(), "outlined");
    close_->setObjectName(QStringLiteral("close"));
    connect(close_, &QPushButton::clicked, dialog, &QDialog::accept);
    actions->addWidget(close_);
    send_ = makeButton(QString(), "filled", Icon::Upload);
    send_->setObjectName(QStringLiteral("outbox_send_now"));
    // Lies inside the send button at its left edge, and lets presses through to it.
    sending_ = new Spinner(16, nullptr, Ink(Qt::white));
    sending_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* sendRow = new QHBoxLayout(send_);
    sendRow->setContentsMargins(12, 0, 0, 0);
    sendRow->addWidget(sending_);
    sendRow->addStretch(1);
    connect(send_, &QPushButton::clicked, this, [this] {
      auto& outbox = container().read(outboxProvider.notifier());
      // The task is passed as a parameter so that it lives in the coroutine's frame until the pass
      // ends; a capture would die with this temporary lambda at the end of the statement. Nobody
      // awaits the result, so a failure is logged here.
      [](QCoro::Task<void> pass) -> QCoro::Task<void> {
        try {
          co_await std::move(pass);
        } catch (const std::exception& e) {
          qWarning("dunmora: sending the outbox failed: %s", e.what());
        }
      }(outbox.sync());
    });
    actions->addWidget(send_);
    col->addLayout(actions);
    connect(&Language::instance(), &Language::changed, this, [this] { rebuildNow(); });
  }

protected:
  void build(reactive::WidgetRef& ref) override {
    const OutboxState& state = ref.watch(outboxProvider);
    sub_->setText(t(QStringLiteral("outbox_sub")));
    // Files the outbox could not read: how many, and the folder where they wait untouched.
    const auto tell = [](QLabel* label, int n, const char* key, const QString& folder) {
      // At zero the label is only hidden and keeps its old text.
      label->setVisible(n > 0);
      if (n > 0) label->setText(t(QString::fromLatin1(key), {{QStringLiteral("n"), n}}) + u'\n' + ltrRun(folder));
    };
    tell(unreadableSales_, int(state.unreadableSales.size()), "outbox_unreadable", state.salesFolder);
    tell(unreadableArchive_, state.unreadableArchive, "ta_unreadable", state.archiveFolder);
    empty_->setText(t(QStringLiteral("outbox_empty")));
    close_->setText(t(QStringLiteral("close")));
    empty_->setVisible(state.items.empty());
    list_->setVisible(!state.items.empty());
    // The rows are built anew on each state change rather than matched with the old ones.
    auto* rows = new QWidget;
    auto* col = new QVBoxLayout(rows);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (size_t i = 0; i < state.items.size(); ++i) {
      if (i > 0) {
        auto* divider = new QFrame;
        setRole(divider, "divider");
        divider->setFixedHeight(1);
        col->addWidget(divider);
      }
      col->addWidget(row(state.items[i]));
    }
    col->addStretch(1);
    // QScrollArea deletes the widget it held before, so the old rows go together with their
    // buttons and connections.
    list_->setWidget(rows);
    // As tall as its rows, up to 360; beyond that it scrolls.
    rows->setFixedWidth(460 - list_->verticalScrollBar()->sizeHint().width());
    // Rows 250 high give a list of 250, rows 900 high one of 360. The 460 used for their width is
    // the body's width from openOutboxDialog, less the scroll bar, so the two have to change
    // together.
    list_->setFixedHeight(std::min(rows->sizeHint().height(), 360));
    // Sending is offered only for the signed-in user's own pending sales.
    send_->setVisible(state.pending() > 0);
    // Keeps a second pass from being started here while one is running.
    send_->setEnabled(!state.syncing);
    sending_->setVisible(state.syncing);
    send_->setText(t(state.syncing ? QStringLiteral("outbox_sending") : QStringLiteral("outbox_send_now")));
    // The icon makes way for the spinner during a pass and comes back after it.
    send_->setIcon(state.syncing ? QIcon() : makeIcon(Icon::Upload, Ink(Qt::white)));
  }

private:
  // Builds one sale's line. It has no parent yet: the layout in build() adopts it. Any status
  // other than "failed" is shown as pending.
  QWidget* row(const PendingSale& sale) {
    const bool failed = sale.status == u"failed";
    const QColor color = QColor::fromRgba(failed ? kRed : kAmber);
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("sale_") + sale.clientId);
    auto* line = new QHBoxLayout(w);
    line->setContentsMargins(4, 10, 4, 10);
    line->setSpacing(10);
    line->addWidget(new IconView(failed ? Icon::Error : Icon::Upload, Ink(color), 22), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* title = makeLabel(ltrRun(sale.invoiceNo()), "title");
    title->setObjectName(QStringLiteral("invoiceNo"));
    text->addWidget(title);
    QString sub = shownDateTime(sale.createdAt) + QStringLiteral(" · ") +
                  t(failed ? QStringLiteral("outbox_failed") : QStringLiteral("outbox_pending"));
    // A failed sale without a stored error ends at the status line.
    if (failed && sale.error) {
      // The refusal in the user's words, through the same table as every other failure.
      sub += u'\n' + l10n().t(failureKey(*sale.error));
    }
    auto* subtitle = makeLabel(sub, "caption");
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(failed ? QStringLiteral("color: %1;").arg(cssColor(color)) : QString());
    text->addWidget(subtitle);
    line->addLayout(text, 1);
    auto* total = new Money(sale.total(), textFont(15, 700));
    total->setObjectName(QStringLiteral("total"));
    line->addWidget(total, 0, Qt::AlignVCenter);
    auto* print = new QPushButton;
    print->setObjectName(QStringLiteral("print"));
    print->setIcon(makeIcon(Icon::Receipt));
    print->setToolTip(t(QStringLiteral("print")));
    print->setFlat(true);
    // Copied, because sale refers into the outbox state, which may have changed by the time the
    // button is pressed. The id for the retry is copied for the same reason.
    const Json doc = sale.doc;
    connect(print, &QPushButton::clicked, this, [this, doc] {
      // The document comes from a file on the disk: one that does not read says so instead of
      // taking the till down.
      try {
        // fromJson runs before the call itself, so what it throws reaches the catch below. Default
        // options leave out the return, exchange and debit note buttons, and the task's result is
        // not needed.
        showInvoiceDialog(dialog_, container(), InvoiceDoc::fromJson(doc));
      } catch (...) {
        showSnack(dialog_, friendlyError(l10n(), std::current_exception()), true);
      }
    });
    line->addWidget(print);
    if (failed) {
      auto* retry = new QPushButton;
      retry->setObjectName(QStringLiteral("retry"));
      retry->setIcon(makeIcon(Icon::Refresh));
      retry->setToolTip(t(QStringLiteral("outbox_retry")));
      retry->setFlat(true);
      const QString id = sale.clientId;
      connect(retry, &QPushButton::clicked, this, [this, id] {
        // As with sending, the parameter keeps the task alive and the catch logs a failure. The
        // row itself changes only when the outbox state does.
        [](QCoro::Task<void> again) -> QCoro::Task<void> {
          try {
            co_await std::move(again);
          } catch (const std::exception& e) {
            qWarning("dunmora: retrying an offline sale failed: %s", e.what());
          }
        }(container().read(outboxProvider.notifier()).retry(id));
      });
      line->addWidget(retry);
    }
    return w;
  }

  // Not owned: the body is a child of this dialog and goes with it.
  QDialog* dialog_;
  QLabel* sub_;
  QLabel* unreadableSales_;
  QLabel* unreadableArchive_;
  QScrollArea* list_;
  QLabel* empty_;
  QPushButton* close_;
  QPushButton* send_;
  Spinner* sending_;
};

}  // namespace

// Returns as soon as the dialog is shown, without waiting for it to close. The dialog deletes
// itself on closing, so the pointer is good only until then and the caller must not delete it
// afterwards.
QDialog* openOutboxDialog(QWidget* context, reactive::Container& container) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("outboxDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("outbox_title")));
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(22, 20, 22, 18);
  col->setSpacing(12);
  auto* title = makeLabel(t(QStringLiteral("outbox_title")), "titleLarge");
  title->setObjectName(QStringLiteral("title"));
  col->addWidget(title);
  auto* body = new OutboxBody(container, dialog);
  // The list's rows are sized for this same width in OutboxBody::build().
  body->setFixedWidth(460);
  col->addWidget(body);
  dialog->open();
  return dialog;
}

}  // namespace dm
