/*
 * Lets the user find an invoice by typing or scanning its number, or pick one from the recent
 * list. Text reaches query_ after a pause in typing or at once on Enter; query_ shapes the key of
 * the invoice list, and build shows that list's state as one of four stacked pages. An Enter that
 * comes before the answer is remembered in enterPending_ and settled by a later build. findInvoice
 * wraps the finder in a dialog and returns the row picked.
 */
#include "ui/invoices/invoice_finder.h"

#include "core/failure.h"
#include "core/l10n.h"
#include "dm/clock.h"
#include "ui/invoices/dialog_parts.h"
#include "ui/invoices/invoice_rules.h"
#include "ui/widgets/area_colours.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <memory>

namespace dm {

// Credit notes stand out by the undo icon and the bad tone; all other rows share the purple
// receipt. A row without a customer name shows the walk-in label.
Tile FinderModel::tileAt(int row) const {
  const InvoiceRow& r = rows_.at(std::size_t(row));
  Tile tile;
  if (r.isCreditNote()) {
    tile.icon = Icon::Undo;
    tile.badgeColor = toneInk(Tone::Bad).color;
    tile.badgeBackground = toneInk(Tone::Bad).background;
  } else {
    tile.icon = Icon::Receipt;
    tile.badgeColor = Ink(kPurple);
    tile.badgeBackground = Ink(kPurpleSoft);
  }
  tile.badgeSize = 34;
  tile.title = r.invoiceNo;
  tile.titleLtr = true;
  tile.lines.push_back({finderTime(r.issuedAt, defaultClock().now()) + QStringLiteral(" · ") +
                        r.customerName.value_or(t(QStringLiteral("walk_in")))});
  tile.amount = r.total;
  tile.amountWidth = 90;
  return tile;
}

InvoiceFinder::InvoiceFinder(reactive::Container& container, StoreContext store, std::optional<QString> branch,
                             bool returnsMode, QWidget* parent)
    : ConsumerWidget(container, parent),
      store_(std::move(store)),
      branch_(std::move(branch)),
      returnsMode_(returnsMode) {
  setObjectName(QStringLiteral("invoiceFinder"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("finderSearch"));
  search_->setPlaceholderText(t(QStringLiteral("ret_find_ph")));
  search_->setLayoutDirection(Qt::LeftToRight);
  search_->addAction(makeIcon(Icon::Search, Ink(ink::muted)), QLineEdit::LeadingPosition);
  column->addWidget(search_);
  caption_ = makeLabel(QString(), "secondary");
  caption_->setObjectName(QStringLiteral("finderCaption"));
  column->addWidget(caption_);
  auto* body = new QWidget;
  stack_ = new QStackedLayout(body);
  spinner_ = new QWidget;
  auto* spin = new QVBoxLayout(spinner_);
  spin->addWidget(new Spinner(32), 0, Qt::AlignCenter);
  error_ = makeLabel(QString(), "secondary");
  error_->setObjectName(QStringLiteral("finderError"));
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  none_ = makeLabel(t(QStringLiteral("ret_none")), "secondary");
  none_->setObjectName(QStringLiteral("finderNone"));
  none_->setAlignment(Qt::AlignCenter);
  model_ = new FinderModel(this);
  list_ = new TileList(model_);
  list_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // The first page added to a stacked layout is the current one, so the spinner shows until build
  // chooses another.
  stack_->addWidget(spinner_);
  stack_->addWidget(error_);
  stack_->addWidget(none_);
  stack_->addWidget(list_);
  column->addWidget(body, 1);
  connect(search_, &QLineEdit::textChanged, this, [this] {
    // One search per pause in the typing, not one per key. An Enter given for the text before
    // this key no longer stands.
    enterPending_ = false;
    pause_ = defaultClock().start(kTypingPause, [this] { applyQuery(); });
  });
  connect(search_, &QLineEdit::returnPressed, this, [this] { enter(); });
  // The row number refers to the filtered rows last given to the model, not to the full list from
  // the provider.
  connect(list_, &TileList::tapped, this, [this](int row) { emit picked(model_->at(row)); });
}

// build and keptRows both take their key from here, so they look at the same list. The branch is
// worked out from the query as well, so it can change with the text.
InvoiceListKey InvoiceFinder::key() const {
  return InvoiceListKey{finderBranch(query_, branch_, store_), QStringLiteral("all"), query_, store_.tenantId};
}

// No value means there is no usable answer, because the list is loading or failed; an empty vector
// means the answer came and nothing passed the filter. enter and build rely on that difference.
std::optional<std::vector<InvoiceRow>> InvoiceFinder::keptRows() {
  // Read for the current text itself: a list still showing from an earlier text never counts.
  const auto list = container().read(invoiceListProvider(key()));
  const std::vector<InvoiceRow>* rows = list.hasError() ? nullptr : list.valueOrNull();
  if (!rows) return std::nullopt;
  return finderRows(*rows, store_, returnsMode_);
}

void InvoiceFinder::applyQuery() {
  // Dropping the timer first matters when Enter comes before the pause is over: the search then
  // does not run again for the same text.
  pause_.reset();
  const QString typed = search_->text().trimmed();
  // Spaces at the ends do not count: with query_ at "120", typing "120 " starts no new search.
  if (typed == query_) return;
  query_ = typed;
  rebuildNow();
}

void InvoiceFinder::enter() {
  // Enter ends the typing: the search runs now for the whole text, and when its answer is still
  // on its way (a scanner types the number and Enter at once), that answer decides.
  applyQuery();
  const auto rows = keptRows();
  if (!rows) {
    // With nothing typed there is no search to wait for: Enter on the recent list picks nothing.
    enterPending_ = !query_.isEmpty();
    return;
  }
  // When the answer is already here, its first row is picked; an answer without rows picks
  // nothing.
  if (!rows->empty()) emit picked(rows->front());
}

void InvoiceFinder::build(reactive::WidgetRef& ref) {
  caption_->setText(t(query_.isEmpty() ? QStringLiteral("ret_recent") : QStringLiteral("ret_found")));
  // Watching ties this widget to the list of the current key, so its answer or failure brings
  // another build.
  const auto list = ref.watch(invoiceListProvider(key()));
  list.when(
      [this](const std::vector<InvoiceRow>& rows) {
        std::vector<InvoiceRow> kept = finderRows(rows, store_, returnsMode_);
        // Read before the move below, which leaves kept without dependable contents.
        const bool empty = kept.empty();
        model_->setRows(std::move(kept));
        stack_->setCurrentWidget(empty ? static_cast<QWidget*>(none_) : list_);
      },
      [this](std::exception_ptr e) {
        error_->setText(friendlyError(l10n(), e));
        stack_->setCurrentWidget(error_);
      },
      [this] { stack_->setCurrentWidget(spinner_); });
  // Example: a scanner sends "1207" and Enter. enter() finds the list still loading and sets the
  // flag; the build that follows the answer picks the first row. Further typing clears the flag
  // before that, and a build that still finds the list loading leaves it set.
  if (enterPending_) {
    // Only the answer for the text Enter was pressed on: a failed search ends the wait.
    if (list.hasError()) enterPending_ = false;
    else if (const auto rows = keptRows()) {
      // Cleared before the signal, so one Enter gives one pick even if a listener causes another
      // build.
      enterPending_ = false;
      if (!rows->empty()) emit picked(rows->front());
    }
  }
}

// Completes when the dialog closes: with the picked row, or with no value after Close or Escape.
// The container is held by reference and must outlive the dialog.
QCoro::Task<std::optional<InvoiceRow>> findInvoice(QWidget* context, reactive::Container& container,
                                                   std::optional<QString> branch, StoreContext store,
                                                   bool returnsMode) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(returnsMode ? QStringLiteral("returnFinder") : QStringLiteral("lookupFinder"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const QString title = t(returnsMode ? QStringLiteral("ret_btn") : QStringLiteral("last_invoices"));
  dialog->setWindowTitle(title);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(22, 20, 22, 16);
  column->setSpacing(12);
  const ToneInk tone = returnsMode ? toneInk(Tone::Bad) : ToneInk{Ink(kPurple), Ink(kPurpleSoft)};
  auto* heading = returnsMode ? dialogTitle(Icon::Undo, tone, title) : new QWidget;
  if (!returnsMode) {
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* badge = new IconBadge(Icon::Receipt, tone.color, tone.background, 40);
    row->addWidget(badge);
    auto* label = makeLabel(title, "titleLarge");
    label->setObjectName(QStringLiteral("title"));
    row->addWidget(label, 1);
  }
  column->addWidget(heading);
  auto* finder = new InvoiceFinder(container, std::move(store), std::move(branch), returnsMode);
  column->addWidget(finder, 1);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* close = makeButton(t(QStringLiteral("close")), "outlined");
  close->setObjectName(QStringLiteral("close"));
  // Enter in the search field also reaches the dialog, which would press an auto-default button;
  // Close would then dismiss the finder in the middle of a search.
  close->setAutoDefault(false);
  actions->addWidget(close);
  column->addLayout(actions);
  // Shared between the slot and this coroutine, so the answer does not depend on the dialog, which
  // deletes itself on closing.
  auto answer = std::make_shared<std::optional<InvoiceRow>>();
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  // The row is stored before accept(), since closing the dialog is what lets the coroutine go on
  // and read it.
  QObject::connect(finder, &InvoiceFinder::picked, dialog, [dialog, answer](const InvoiceRow& row) {
    *answer = row;
    dialog->accept();
  });
  dialog->resize(460, 460);
  dialog->open();
  finder->ensureBuilt();
  // With the focus here from the start, a scanner's input goes straight into the search.
  finder->search()->setFocus();
  DialogFinished finished(dialog);
  co_await finished;
  co_return std::optional<InvoiceRow>(*answer);
}

}  // namespace dm
