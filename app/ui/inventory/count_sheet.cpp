/*
 * Shows a stock count as a scrolling list that is edited by scanning, stepping, typing and
 * removing. Every edit goes to the CountSession, whose onChange calls refresh(), and refresh()
 * brings the model, labels and post button in line with the session; no widget keeps a quantity of
 * its own. The delegate draws each row and also tells the view which part was tapped. Posting and
 * leaving first wait for a running save and then save the rest, and after a wait the coroutines
 * check that the screen still exists before touching it.
 */
#include "ui/inventory/count_sheet.h"

#include "core/failure.h"
#include "core/format.h"
#include "core/l10n.h"
#include "data/inventory_api.h"
#include "state/providers.h"
#include "ui/inventory/confirm_dialog.h"
#include "ui/inventory/full_page.h"
#include "ui/widgets/icons.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/item_scan_field.h"
#include "ui/inventory/qty_stepper.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/common.h"
#include "ui/widgets/snack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {

// ---- model ----------------------------------------------------------------------------------

CountLinesModel::CountLinesModel(std::shared_ptr<CountSession> session, QObject* parent)
    : QAbstractListModel(parent), session_(std::move(session)) {
  // The session has the last set product at the end, the list shows it on top, so the rows are the
  // order reversed.
  rows_.assign(session_->order().rbegin(), session_->order().rend());
}

int CountLinesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant CountLinesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const QString& id = rows_[std::size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole: {
      // The label comes from the product list when it knows the product; otherwise the name kept
      // by the session stands in.
      const Product* p = products_ ? products_->byId(id) : nullptr;
      return p ? productLabel(*p) : session_->name(id);
    }
    case CountedRole: return session_->counted(id);
    case SystemRole: return systemOf(id);
    case DiffRole: return session_->counted(id) - systemOf(id);
    case IdRole: return id;
    default: return {};
  }
}

void CountLinesModel::setProducts(std::shared_ptr<const ProductList> products) {
  if (products == products_) return;
  products_ = std::move(products);
  // Labels, stock and differences all come from the product list, so every row has to be redrawn.
  if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

double CountLinesModel::systemOf(const QString& id) const {
  // Without a product list, or for a product not in it, the stock counts as 0 and the whole
  // counted quantity shows as a surplus.
  const Product* p = products_ ? products_->byId(id) : nullptr;
  return p ? p->quantity : 0.0;
}

// Compares the rows with the session's order and reports the smallest change that explains the
// difference: none, one insert on top, one move to the top or one removal. Anything else falls
// through to a reset. The view can thus keep its scroll position during normal edits, each of
// which makes just one such change.
void CountLinesModel::sync() {
  const auto& order = session_->order();
  const std::size_t n = order.size();
  // Reads the session's order from its end: with A, B, C in the order, at(0) is C.
  const auto at = [&](std::size_t row) -> const QString& { return order[n - 1 - row]; };
  // Example: rows C, B, A and a new order A, C, B. sameFrom(1, 0, 2) matches C and B from row 0
  // on, steps over the old A at index 2 and ends at 3, the row count, so it holds.
  const auto sameFrom = [&](std::size_t newStart, std::size_t oldStart, std::size_t skipOld) {
    // rows_ (skipping index skipOld) from oldStart equals the new order from newStart.
    std::size_t j = oldStart;
    for (std::size_t i = newStart; i < n; ++i, ++j) {
      if (j == skipOld) ++j;
      if (j >= rows_.size() || rows_[j] != at(i)) return false;
    }
    // When the skipped row is the last one, the loop ends right before it, and it must still be
    // stepped over for the length check to hold.
    if (j == skipOld) ++j;
    return j == rows_.size();
  };
  // The largest size_t is never reached as a row index, so nothing is skipped.
  constexpr std::size_t kNone = std::size_t(-1);
  // The order also stays the same when the top product is set again or only the save state
  // changed; the quantities may differ, so the rows are redrawn.
  if (n == rows_.size() && sameFrom(0, 0, kNone)) {
    if (n) emit dataChanged(index(0), index(int(n) - 1));
    return;
  }
  if (n == rows_.size() + 1 && sameFrom(1, 0, kNone)) {  // a new product on top
    beginInsertRows({}, 0, 0);
    // The rows may change only between the begin and end calls, or the view and the model disagree
    // on the row count.
    rows_.insert(rows_.begin(), at(0));
    endInsertRows();
    return;
  }
  if (n == rows_.size() && n > 0) {  // a product set again moves to the top
    const auto it = std::find(rows_.begin(), rows_.end(), at(0));
    const std::size_t from = it == rows_.end() ? kNone : std::size_t(it - rows_.begin());
    if (from != kNone && sameFrom(1, 0, from)) {
      // beginMoveRows refuses to move a row onto its own place, so a move is announced only from
      // further down.
      if (from > 0) {
        beginMoveRows({}, int(from), int(from), {}, 0);
        rows_.erase(rows_.begin() + std::ptrdiff_t(from));
        // at(0) refers to the session's order, not to rows_, so the erase above leaves it valid.
        rows_.insert(rows_.begin(), at(0));
        endMoveRows();
      }
      // The moved product has a new quantity as well as a new place.
      emit dataChanged(index(0), index(0));
      return;
    }
  }
  // Each old row is tried as the missing one. Removing the last product works too: with no new
  // rows, skipping row 0 already reaches the end.
  if (n + 1 == rows_.size()) {  // a product removed
    for (std::size_t r = 0; r < rows_.size(); ++r)
      if (sameFrom(0, 0, r)) {
        beginRemoveRows({}, int(r), int(r));
        rows_.erase(rows_.begin() + std::ptrdiff_t(r));
        endRemoveRows();
        return;
      }
  }
  beginResetModel();
  rows_.assign(order.rbegin(), order.rend());
  endResetModel();
}

// ---- delegate -------------------------------------------------------------------------------

namespace {
// Every row has this height, whatever its text; the view's uniform item sizes depend on that.
constexpr int kRowHeight = 66;
constexpr int kButton = 34;
constexpr int kQtyWidth = 52;
constexpr int kRemove = 36;
}  // namespace

QSize CountLineDelegate::sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const { return {o.rect.width(), kRowHeight}; }

// The parts are laid out from the right edge for left-to-right and mirrored at the end for
// right-to-left. In a row 400 wide starting at 0, end is 389, remove starts at 354, plus at 310,
// the quantity at 258 and minus at 224. Mirrored, remove starts at 10.
QRect CountLineDelegate::partRect(Part part, const QRect& row, Qt::LayoutDirection dir) {
  const int end = row.right() - 10;
  const int cy = row.center().y();
  QRect logical;
  // QRect's right edge is left plus width minus 1, hence the 1 added back.
  const int removeLeft = end - kRemove + 1;
  const int plusLeft = removeLeft - 10 - kButton;
  const int qtyLeft = plusLeft - kQtyWidth;
  const int minusLeft = qtyLeft - kButton;
  switch (part) {
    case Remove: logical = QRect(removeLeft, cy - kRemove / 2, kRemove, kRemove); break;
    case Plus: logical = QRect(plusLeft, cy - kButton / 2, kButton, kButton); break;
    case Qty: logical = QRect(qtyLeft, cy - kButton / 2, kQtyWidth, kButton); break;
    case Minus: logical = QRect(minusLeft, cy - kButton / 2, kButton, kButton); break;
    case None: return {};
  }
  return QStyle::visualRect(dir, row, logical);
}

// Uses the same rectangles as paint(), so what is tapped is what is drawn. The rectangles don't
// overlap, so the order of the search doesn't matter.
CountLineDelegate::Part CountLineDelegate::partAt(const QPoint& at, const QRect& row, Qt::LayoutDirection dir) {
  for (Part p : {Minus, Qty, Plus, Remove})
    if (partRect(p, row, dir).contains(at)) return p;
  return None;
}

void CountLineDelegate::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  // The view hands the same painter to row after row, so pen, font and brush are put back at the
  // end.
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const Qt::LayoutDirection dir = o.direction;
  const QRect r = o.rect;
  p->fillRect(r, QColor::fromRgba(ink::surface));
  p->setPen(QColor::fromRgba(ink::line));
  p->drawLine(r.left() + 12, r.bottom(), r.right() - 12, r.bottom());
  const double counted = i.data(CountLinesModel::CountedRole).toDouble();
  const double system = i.data(CountLinesModel::SystemRole).toDouble();
  const double diff = counted - system;
  const QRect minus = partRect(Minus, r, dir);
  const int textLeft = r.left() + 14;
  // The room between the row's leading edge and minus, less 14 before the text and 12 after it: in
  // a row 400 wide that is 224 - 26 = 198 in either direction. The floor of 40 keeps the width
  // positive in a very narrow row.
  const int textWidth = std::max(40, (dir == Qt::RightToLeft ? r.right() - minus.right() : minus.left() - r.left()) - 26);
  const QRect text = QStyle::visualRect(dir, r, QRect(textLeft, r.top() + 10, textWidth, r.height() - 20));
  const Qt::Alignment start = dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
  p->setPen(QColor::fromRgba(ink::text));
  const QFont nameFont = textFont(14.5, 600);
  p->setFont(nameFont);
  // The text area is 46 high: the name gets the upper 24, the detail line the lower 22. A name
  // that is too long ends in an ellipsis instead of running under the stepper.
  p->drawText(text.adjusted(0, 0, 0, -22), start | Qt::AlignVCenter,
              QFontMetrics(nameFont).elidedText(i.data().toString(), Qt::ElideRight, text.width()));
  QString detail = t(QStringLiteral("cnt_system")) + QStringLiteral(": ") + fmtQty(system);
  // The difference is left out when it is zero. The two special characters isolate it as
  // left-to-right text, so its sign stays in front of the number within a right-to-left sentence.
  // Only the plus is added here: 12 counted against 10 gives a difference of 2 with a plus.
  if (diff != 0)
    detail += QStringLiteral(" · ") + t(QStringLiteral("cnt_diff")) + QStringLiteral(": ") +
              QChar(0x2066) + (diff > 0 ? QStringLiteral("+") : QString()) + fmtQty(diff) + QChar(0x2069);
  p->setPen(diff > 0 ? toneInk(Tone::Good).color.color() : diff < 0 ? QColor::fromRgba(ink::error) : QColor::fromRgba(ink::secondary));
  p->setFont(textFont(12.5));
  p->drawText(text.adjusted(0, 24, 0, 0), start | Qt::AlignVCenter, detail);
  // The stepper: minus, the counted quantity (tap to type), plus; then remove.
  const QColor line = QColor::fromRgba(ink::line);
  // Minus is drawn pale at zero, to match the tap handler, which ignores it there.
  for (Part part : {Minus, Plus}) {
    const QRect b = partRect(part, r, dir);
    p->setPen(QPen(part == Minus && counted <= 0 ? QColor::fromRgba(ink::neutralSoft) : line, 1));
    p->setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the one-pixel outline inside the button's rectangle.
    p->drawEllipse(QRectF(b).adjusted(0.5, 0.5, -0.5, -0.5));
    paintIcon(*p, QRectF(b).adjusted(8, 8, -8, -8), part == Minus ? Icon::Remove : Icon::Add,
                  QColor::fromRgba(part == Minus && counted <= 0 ? ink::muted : ink::text));
  }
  p->setPen(QColor::fromRgba(ink::text));
  p->setFont(textFont(15, 700));
  p->drawText(partRect(Qty, r, dir), Qt::AlignCenter, fmtQty(counted));
  paintIcon(*p, QRectF(partRect(Remove, r, dir)).adjusted(8, 8, -8, -8), Icon::Close, QColor::fromRgba(ink::secondary), dir);
  p->restore();
}

// ---- view -----------------------------------------------------------------------------------

CountLinesView::CountLinesView(QWidget* parent) : QListView(parent) {
  // Lets the view measure one row and assume the rest are alike.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setItemDelegate(new CountLineDelegate(this));
}

// Mirrored like the painted part, and in the viewport's coordinates, where the view receives its
// mouse events.
QPoint CountLinesView::partPoint(int row, CountLineDelegate::Part part) const {
  return CountLineDelegate::partRect(part, visualRect(model()->index(row, 0)), layoutDirection()).center();
}

// A left release on a part is reported through partClicked and goes no further; a release
// elsewhere, or with another button, takes the base class's usual path.
void CountLinesView::mouseReleaseEvent(QMouseEvent* e) {
  const QModelIndex index = indexAt(e->position().toPoint());
  if (e->button() == Qt::LeftButton && index.isValid()) {
    const auto part = CountLineDelegate::partAt(e->position().toPoint(), visualRect(index), layoutDirection());
    if (part != CountLineDelegate::None) {
      emit partClicked(index.row(), int(part));
      return;
    }
  }
  QListView::mouseReleaseEvent(e);
}

// ---- the sheet ------------------------------------------------------------------------------

CountScreen::CountScreen(reactive::Container& container, StoreContext store, Json document, QWidget* parent)
    : ConsumerWidget(container, parent), store_(std::move(store)), document_(std::move(document)) {
  setObjectName(QStringLiteral("countScreen"));
  const Api api = container.read(apiProvider);
  const QString countId = textOf(document_, "id");
  // The sender captures the api and the id by value and not the screen, so a save can finish after
  // the screen is gone. The captures live in the closure inside the session, which save() holds
  // until the call ends.
  session_ = std::make_shared<CountSession>(document_, [api, countId](CountSnapshot snap) -> QCoro::Task<void> {
    const InventoryApi inventory(api);
    co_await inventory.saveCountLines(countId, snap.lines, snap.removed);
  });
  // Coroutines still running can keep the session alive longer than the screen, so its callback
  // must notice when the screen is gone.
  QPointer<CountScreen> self(this);
  // The session owns onTimer; a shared pointer in there would make the session own itself and
  // never be freed.
  std::weak_ptr<CountSession> weak = session_;
  session_->onChange = [self] {
    if (self) self->refresh();
  };
  session_->onTimer = [weak] {
    // Nobody awaits this save. The coroutine's own copy of the pointer keeps the session alive
    // until it ends, and a failure is kept in the session's error, which refresh() shows.
    if (auto s = weak.lock()) CountSession::save(s);
  };

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget;
  column->setMaximumWidth(760);
  outer->addStretch(0);
  outer->addWidget(column, 1);
  outer->addStretch(0);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(10);
  QLabel* hint = makeLabel(t(QStringLiteral("cnt_hint")), "secondary");
  hint->setWordWrap(true);
  col->addWidget(hint);
  scan_ = new ItemScanField([this](const Product& p) { scan(p); }, true, false);
  col->addWidget(scan_);
  auto* status = new QHBoxLayout;
  status->setSpacing(6);
  saveIcon_ = new IconView(Icon::CloudDone, Ink(ink::secondary), 18);
  saveText_ = makeLabel(QString(), "caption");
  saveText_->setObjectName(QStringLiteral("saveLine"));
  items_ = makeLabel(QString(), "caption");
  items_->setObjectName(QStringLiteral("items"));
  status->addWidget(saveIcon_);
  status->addWidget(saveText_, 1);
  status->addWidget(items_);
  col->addLayout(status);
  model_ = new CountLinesModel(session_, this);
  view_ = new CountLinesView;
  view_->setObjectName(QStringLiteral("lines"));
  view_->setModel(model_);
  auto* listBox = new QWidget;
  auto* stack = new QStackedLayout(listBox);
  // Both widgets lie on top of each other, and refresh() shows one or the other depending on
  // whether there are lines.
  stack->setStackingMode(QStackedLayout::StackAll);
  empty_ = new EmptyHint(Icon::Scanner, t(QStringLiteral("cnt_empty")));
  stack->addWidget(empty_);
  stack->addWidget(view_);
  col->addWidget(listBox, 1);
  QLabel* note = makeLabel(t(QStringLiteral("cnt_post_note")), "muted");
  note->setWordWrap(true);
  col->addWidget(note);
  post_ = makeButton(t(QStringLiteral("cnt_post")), "filled");
  post_->setObjectName(QStringLiteral("post"));
  post_->setIcon(makeIcon(Icon::DoubleCheck, Ink(Qt::white)));
  col->addWidget(post_);

  connect(view_, &CountLinesView::partClicked, this, [this](int row, int part) {
    // The row number holds only until the session changes, as setting a product moves it to the
    // top, so everything from here on goes by id.
    const QString id = model_->idAt(row);
    switch (CountLineDelegate::Part(part)) {
      case CountLineDelegate::Minus:
        // At zero nothing is set, so the row neither moves to the top nor causes a save.
        if (session_->counted(id) > 0) setCounted(id, stepper::minus(session_->counted(id), 0));
        break;
      case CountLineDelegate::Plus: setCounted(id, session_->counted(id) + 1); break;
      case CountLineDelegate::Qty: typeCounted(id); break;
      case CountLineDelegate::Remove: remove(id); break;
      case CountLineDelegate::None: break;
    }
  });
  connect(post_, &QPushButton::clicked, this, [this] { post(); });
  // Needs every widget created above, so it comes last.
  refresh();
}

// Stops the timer and makes later edits do nothing. A save already being sent still finishes but
// no longer changes the session's lists.
CountScreen::~CountScreen() { session_->close(); }

QString CountScreen::title() const {
  return t(QStringLiteral("cnt_title")) + QStringLiteral(" · ") + branchLabel(document_, QStringLiteral("branch"));
}

void CountScreen::attach(FullPage* page) {
  page_ = page;
  auto* menu = makeIconButton(Icon::MoreVert, t(QStringLiteral("more_actions")), Ink(ink::text));
  menu->setObjectName(QStringLiteral("menu"));
  menu->setPopupMode(QToolButton::InstantPopup);
  auto* m = new QMenu(menu);
  QAction* cancel = m->addAction(t(QStringLiteral("cnt_cancel")));
  cancel->setObjectName(QStringLiteral("cancelCount"));
  connect(cancel, &QAction::triggered, this, [this] { cancelCount(); });
  menu->setMenu(m);
  page->addBarWidget(menu);
  // The guard is handed to the page, so it holds the screen weakly. Without a screen there is
  // nothing left to ask, and leaving is allowed.
  QPointer<CountScreen> self(this);
  page->setLeaveGuard([self]() -> QCoro::Task<bool> {
    if (!self) co_return true;
    auto asked = self->mayLeave();
    const bool go = co_await std::move(asked);
    co_return go;
  });
}

void CountScreen::build(reactive::WidgetRef& ref) {
  // The stock is that of the count's own branch, taken from the document and not from the store
  // context.
  const auto items = ref.watch(productsProvider(BranchKey{session_->branchId(), store_.tenantId}));
  // Without a value the pointer is null, and the model falls back to the session's names and a
  // stock of 0.
  products_ = items.valueOrNull() ? *items.valueOrNull() : nullptr;
  scan_->setItems(products_);
  model_->setProducts(products_);
}

// Runs after every change in the session and whenever busy_ changes. It derives everything from
// the current state, so calling it again does no harm.
void CountScreen::refresh() {
  model_->sync();
  empty_->setVisible(session_->size() == 0);
  view_->setVisible(session_->size() > 0);
  items_->setText(t(QStringLiteral("cnt_items"), {{QStringLiteral("n"), session_->size()}}));
  // The error goes first because a failed save leaves its changes pending too. New edits don't
  // clear it; only a save that succeeds does.
  if (session_->error()) {
    saveIcon_->setIcon(Icon::CloudOff);
    saveIcon_->setInk(Ink(ink::error));
    saveText_->setText(friendlyError(l10n(), session_->error()));
    saveText_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(QColor::fromRgba(ink::error))));
  } else {
    const bool pending = session_->pending() || session_->saving();
    saveIcon_->setIcon(pending ? Icon::Sync : Icon::CloudDone);
    saveIcon_->setInk(Ink(ink::secondary));
    saveText_->setText(t(pending ? QStringLiteral("cnt_saving") : QStringLiteral("cnt_saved")));
    // Drops the error colour that an earlier failure may have left on the label.
    saveText_->setStyleSheet(QString());
  }
  // An empty count can't be posted, nor can one whose posting is already under way.
  post_->setEnabled(!busy_ && session_->size() > 0);
}

void CountScreen::scan(const Product& product) { session_->scan(product, productLabel(product)); }

void CountScreen::setCounted(const QString& productId, double quantity) { session_->set(productId, quantity); }

void CountScreen::remove(const QString& productId) { session_->remove(productId); }

// The id is taken by value: the caller's string is gone once this coroutine is suspended.
QCoro::Task<void> CountScreen::typeCounted(QString productId) {
  QPointer<CountScreen> self(this);
  auto asked = askQuantity(this, session_->counted(productId));
  const std::optional<double> typed = co_await std::move(asked);
  if (!self || !typed) co_return;
  setCounted(productId, stepper::clamp(*typed, 0, std::nullopt));
}

// Saves what is pending, asks with the totals, posts and closes the page. Each way out that keeps
// the screen open clears busy_ and refreshes, or the button would stay disabled.
QCoro::Task<void> CountScreen::post() {
  if (busy_) co_return;
  QPointer<CountScreen> self(this);
  // Local copies, because the screen may be destroyed during any wait below and build() may
  // replace the product list.
  std::shared_ptr<CountSession> session = session_;
  const std::shared_ptr<const ProductList> products = products_;
  // The save below sends what the timer would have sent.
  session->cancelTimer();
  busy_ = true;
  refresh();
  // A save already on its way would make this one give up at once: wait for it first.
  CountSession::Idle idle(session);
  co_await idle;
  auto saving = CountSession::save(session);
  const bool saved = co_await std::move(saving);
  if (!self) co_return;
  // The refresh shows the stored error, and the pending changes are kept for the next save.
  if (!saved) {
    busy_ = false;
    refresh();
    co_return;
  }
  // A product missing from the list gets no entry and counts as a stock of 0: 3 pieces of it add 3
  // to overBy.
  QHash<QString, double> system;
  for (const QString& id : session->order())
    if (const Product* p = products ? products->byId(id) : nullptr) system.insert(id, p->quantity);
  const ShortOver so = session->shortOver(system);
  ConfirmSpec spec;
  spec.title = t(QStringLiteral("cnt_post_q"));
  spec.body = t(QStringLiteral("cnt_post_body"), {{QStringLiteral("i"), session->size()},
                                                 {QStringLiteral("s"), fmtQty(so.shortBy)},
                                                 {QStringLiteral("o"), fmtQty(so.overBy)}});
  spec.backKey = QStringLiteral("cancel");
  spec.confirmKey = QStringLiteral("cnt_post");
  spec.danger = false;
  auto asked = confirmAction(this, spec);
  const std::optional<QString> yes = co_await std::move(asked);
  if (!self) co_return;
  // Tests for a value, not for text: without a reason field, a confirmed dialog returns an empty
  // string.
  if (!yes) {
    busy_ = false;
    refresh();
    co_return;
  }
  const Api api = container().read(apiProvider);
  const QString id = session->id();
  std::function<QCoro::Task<void>()> call = [api, id]() -> QCoro::Task<void> {
    const InventoryApi inventory(api);
    co_await inventory.postCount(id);
  };
  const bool ok = co_await runAction(this, std::move(call), t(QStringLiteral("cnt_posted_ok")));
  if (!self) co_return;
  // busy_ stays set here, so the button can't be pressed again while the page closes.
  if (ok && page_) {
    page_->finish(true);
    co_return;
  }
  busy_ = false;
  refresh();
}

// Until the user confirms, the count goes on as before, autosave included. If the call fails, the
// session stays open with its changes pending, and the next edit, posting or leaving sends them.
QCoro::Task<void> CountScreen::cancelCount() {
  QPointer<CountScreen> self(this);
  ConfirmSpec spec;
  spec.title = t(QStringLiteral("cnt_cancel_q"));
  spec.body = t(QStringLiteral("cnt_cancel_body"));
  spec.backKey = QStringLiteral("back");
  spec.confirmKey = QStringLiteral("cnt_cancel");
  auto asked = confirmAction(this, spec);
  const std::optional<QString> yes = co_await std::move(asked);
  if (!self || !yes) co_return;
  // The count goes, and with it whatever was not saved yet.
  session_->cancelTimer();
  const Api api = container().read(apiProvider);
  const QString id = session_->id();
  std::function<QCoro::Task<void>()> call = [api, id]() -> QCoro::Task<void> {
    const InventoryApi inventory(api);
    co_await inventory.cancelCount(id);
  };
  const bool ok = co_await runAction(this, std::move(call));
  if (!self || !ok) co_return;
  // Closed only after the call succeeded; from then on edits do nothing.
  session_->close();
  if (page_) page_->finish(true);
}

// Answers whether the page may close. With nothing pending, save() returns true at once and no
// question appears; only a failed save leads to one.
QCoro::Task<bool> CountScreen::mayLeave() {
  QPointer<CountScreen> self(this);
  std::shared_ptr<CountSession> session = session_;
  session->cancelTimer();
  CountSession::Idle idle(session);
  co_await idle;
  auto saving = CountSession::save(session);
  const bool saved = co_await std::move(saving);
  // Checked before the result, since the question below needs the screen as its parent.
  if (!self) co_return true;
  if (saved) co_return true;
  // The pending pieces could not be saved: leaving now loses them, so the user decides.
  ConfirmSpec spec;
  spec.title = t(QStringLiteral("cnt_unsaved_q"));
  spec.body = t(QStringLiteral("cnt_unsaved_body"));
  spec.backKey = QStringLiteral("cnt_stay");
  spec.confirmKey = QStringLiteral("cnt_leave_unsaved");
  auto asked = confirmAction(this, spec);
  const std::optional<QString> leave = co_await std::move(asked);
  co_return leave.has_value();
}

QCoro::Task<void> openCountScreen(QWidget* from, CountScreen* screen) {
  auto* page = new FullPage(screen->title());
  page->body()->addWidget(screen);
  // The menu and the leave guard are put on the page before it is opened.
  screen->attach(page);
  auto shown = openFullPage(from, page);
  co_await std::move(shown);
}

}  // namespace dm
