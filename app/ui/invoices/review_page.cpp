/*
 * Shows the invoices flagged for review and the state of each till in two cards. build() admits
 * the member, makes the content if there is none and passes the two watched provider values to the
 * cards' AsyncBody widgets, whose callbacks fill the models and switch between the tiles and the
 * empty notice. New data comes by invalidating those providers, after which build() passes on what
 * they give. Tapping a flagged invoice opens it, and closing it reads both providers again.
 */
#include "ui/invoices/review_page.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/sales_api.h"
#include "state/providers.h"
#include "ui/invoices/dialog_parts.h"
#include "ui/invoices/invoice_rules.h"
#include "ui/pos/pos.h"
#include "ui/widgets/async_body.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {

namespace r = reactive;

// A code without a text is shown as it is. t() handing back the key counts as no text found, so an
// unknown code "abc" shows as "abc" and not as "flag_abc".
QString flagText(const QString& code) {
  const QString key = QStringLiteral("flag_") + code;
  const QString text = t(key);
  return text == key ? code : text;
}

// The numbers are written in the form of the till's invoice numbers and joined with the Arabic
// comma, whatever the language.
QString missingNumbers(const TillStatus& till) {
  QStringList numbers;
  for (long long n : till.missing) numbers << tillInvoiceNumber(till.branchCode, till.code, n);
  return numbers.join(QStringLiteral("، "));
}

Tile FlaggedModel::tileAt(int row) const {
  // This local name hides the namespace alias r inside the method.
  const InvoiceRow& r = rows_.at(std::size_t(row));
  const ToneInk warn = toneInk(Tone::Warning);
  Tile tile;
  tile.icon = Icon::WifiOff;
  tile.badgeColor = warn.color;
  tile.badgeBackground = warn.background;
  tile.title = r.invoiceNo;
  tile.titleLtr = true;
  tile.lines.push_back({shownDateTime(r.issuedAt.toLocalTime()) + QStringLiteral(" · ") + r.cashierName +
                        QStringLiteral(" · ") + branchShort(r.branchName)});
  // One line for each flag, so a tile grows with the number of its flags.
  for (const QString& code : r.review) tile.lines.push_back({QStringLiteral("• ") + flagText(code), Ink(ink::text)});
  tile.amount = r.total;
  return tile;
}

// The whole list is replaced, so the views are told of a reset and not of single rows; the change
// has to lie between the two calls.
void TillModel::setTills(std::vector<TillStatus> tills) {
  beginResetModel();
  tills_ = std::move(tills);
  endResetModel();
}

// A till with the missing numbers 7 and 9 gets the hourglass, the warning colours and a last line
// naming both; one with none missing gets the check mark, the good colours and
// "review_all_arrived".
Tile TillModel::tileAt(int row) const {
  const TillStatus& till = tills_.at(std::size_t(row));
  const bool missing = !till.missing.empty();
  const ToneInk tone = toneInk(missing ? Tone::Warning : Tone::Good);
  Tile tile;
  tile.icon = missing ? Icon::Hourglass : Icon::Check;
  tile.badgeColor = tone.color;
  tile.badgeBackground = tone.background;
  tile.title = till.code + QStringLiteral(" · ") + till.branchName;
  // The last number is always there, while the time last seen and the label are added only when
  // the till has them.
  QStringList parts{t(QStringLiteral("review_last_no"), {{QStringLiteral("n"), QString::number(till.lastNumber)}})};
  if (till.lastSeenAt)
    parts << t(QStringLiteral("review_last_seen"),
               {{QStringLiteral("t"), shownDateTime(till.lastSeenAt->toLocalTime())}});
  if (till.label && !till.label->isEmpty()) parts << *till.label;
  tile.lines.push_back({parts.join(QStringLiteral(" · "))});
  if (missing)
    tile.lines.push_back(
        {t(QStringLiteral("review_missing"), {{QStringLiteral("n"), missingNumbers(till)}}), tone.color});
  else
    tile.lines.push_back({t(QStringLiteral("review_all_arrived")), tone.color});
  return tile;
}

ReviewPage::ReviewPage(r::Container& container, QWidget* parent) : StorePage(container, parent) {
  setObjectName(QStringLiteral("reviewPage"));
  connect(&Language::instance(), &Language::changed, this, [this] {
    // Rebuilt in the new language; the providers keep their values.
    if (!body_) return;
    // The old content leaves the stack before it is deleted, and body_ must be null before
    // rebuildNow(), because build() makes new content only then.
    stack_->removeWidget(body_);
    body_->deleteLater();
    body_ = nullptr;
    rebuildNow();
  });
}

// None until the store is known. build() watches the list under this key, and refresh() and the
// card's own reload invalidate it, so they have to share it to reach the same list.
std::optional<InvoiceListKey> ReviewPage::key() const {
  if (!store_) return std::nullopt;
  return InvoiceListKey{std::nullopt, QStringLiteral("review"), QString(), store_->tenantId};
}

// Both are read again because a closed review changes the list and the counts. ReviewBadge watches
// the same summary, so its notice follows too.
void ReviewPage::refresh() {
  if (!store_) return;
  container().invalidate(invoiceListProvider(*key()));
  container().invalidate(reviewSummaryProvider(store_->tenantId));
}

void ReviewPage::makeContent() {
  body_ = new PageBody(900);
  auto* header = new PageHeader(t(QStringLiteral("nav_review")), t(QStringLiteral("review_sub")));
  auto* refresh = new QToolButton;
  refresh->setObjectName(QStringLiteral("refresh"));
  refresh->setIcon(makeIcon(Icon::Refresh, Ink(ink::text)));
  refresh->setIconSize(QSize(22, 22));
  refresh->setToolTip(t(QStringLiteral("retry")));
  refresh->setAutoRaise(true);
  // The button's local variable hides the method of the same name, hence the explicit this.
  connect(refresh, &QToolButton::clicked, this, [this] { this->refresh(); });
  header->addAction(refresh);
  body_->addWidget(header);
  body_->addSpacing(18);

  const ToneInk warn = toneInk(Tone::Warning);
  auto* flaggedCard = new SectionCard(t(QStringLiteral("review_flagged")));
  flaggedCard->setObjectName(QStringLiteral("flaggedSection"));
  flaggedCard->setTrailing(new IconBadge(Icon::Flag, warn.color, warn.background, 40));
  flagged_ = new FlaggedModel(this);
  const ToneInk good = toneInk(Tone::Good);
  none_ = new Notice(t(QStringLiteral("review_none")), Icon::CheckCircle, good.color, good.background);
  none_->setObjectName(QStringLiteral("reviewNone"));
  flaggedRows_ = new TileRows(flagged_, none_);
  flaggedList_ = flaggedRows_->list();
  // Tiles differ in height with their flags, so the list can't take one row's height for all.
  flaggedList_->setUniformRows(false);
  flaggedList_->setObjectName(QStringLiteral("flaggedList"));
  // Nobody awaits the task here. open() takes the row by value, so the list may be filled anew
  // while the invoice is open.
  connect(flaggedList_, &TileList::tapped, this, [this](int row) { detached(open(flagged_->at(row))); });
  flaggedBody_ = new AsyncBody<std::vector<InvoiceRow>>(
      [this](const std::vector<InvoiceRow>& rows) {
        // The same widget is handed back for every value, so new data updates the list in place
        // and doesn't build another.
        flagged_->setRows(rows);
        flaggedRows_->showTiles(!rows.empty());
        return flaggedRows_;
      },
      [this] {
        // Reads only this card's data again, unlike refresh(), which covers both cards.
        if (const auto k = key()) container().invalidate(invoiceListProvider(*k));
      });
  flaggedCard->body()->addWidget(flaggedBody_);
  body_->addWidget(flaggedCard);
  body_->addSpacing(16);

  auto* tillsCard = new SectionCard(t(QStringLiteral("review_tills")));
  tillsCard->setObjectName(QStringLiteral("tillsSection"));
  tillsCard->setSubtitle(t(QStringLiteral("review_tills_sub")));
  tillsCard->setTrailing(new IconBadge(Icon::Till, Ink(Shade::Brand), Ink(Shade::BrandSoft), 40));
  tills_ = new TillModel(this);
  noTills_ = makeLabel(t(QStringLiteral("review_no_tills")), "secondary");
  noTills_->setObjectName(QStringLiteral("noTills"));
  tillsRows_ = new TileRows(tills_, noTills_);
  tillList_ = tillsRows_->list();
  tillList_->setObjectName(QStringLiteral("tillList"));
  // No tap is connected for the tills, so the pointer shouldn't suggest one.
  tillList_->view()->viewport()->setCursor(Qt::ArrowCursor);
  tillsBody_ = new AsyncBody<ReviewSummary>(
      [this](const ReviewSummary& s) {
        tills_->setTills(s.devices);
        tillsRows_->showTiles(!s.devices.empty());
        return tillsRows_;
      },
      [this] {
        if (store_) container().invalidate(reviewSummaryProvider(store_->tenantId));
      });
  tillsCard->body()->addWidget(tillsBody_);
  body_->addWidget(tillsCard);
  stack_->addWidget(body_);
}

// The code after admit() uses *key() and store_ without a check, so it may run only when admit()
// has returned true and the store is set.
void ReviewPage::build(r::WidgetRef& ref) {
  if (!admit(ref, [](const StoreContext& s) { return s.can(QStringLiteral("invoices.review")); })) return;
  if (!body_) makeContent();
  stack_->setCurrentWidget(body_);
  flaggedBody_->setValue(ref.watch(invoiceListProvider(*key())));
  tillsBody_->setValue(ref.watch(reviewSummaryProvider(store_->tenantId)));
}

// The page can be closed during either wait, so self is checked before the page is used again.
// Without a document nothing is shown and nothing is read again.
QCoro::Task<void> ReviewPage::open(InvoiceRow row) {
  QPointer<ReviewPage> self(this);
  r::Container* c = &container();
  QCoro::Task<std::optional<InvoiceDoc>> reading = readInvoice(this, *c, row.id);
  const std::optional<InvoiceDoc> doc = co_await std::move(reading);
  if (!self || !doc) co_return;
  const InvoiceDoc document = *doc;
  const InvoiceDialogOptions none;
  QCoro::Task<std::optional<QString>> shown = showInvoiceDialog(this, *c, document, none);
  // The dialog's result isn't used: the lists are read again however it was closed.
  co_await std::move(shown);
  // A review closed meanwhile leaves the list and the counts.
  if (self) refresh();
}

}  // namespace dm
