/*
 * Lets the member name a stock item by scanning or typing its barcode, or by picking it from a
 * search dialog. ItemScanField::submit() tries an exact barcode first and opens showItemSearch()
 * when that fails; either way the product reaches the onPick callback as a copy. ItemIndex hides
 * services from both paths, so they can't be picked. The dialog is awaited, not run in a nested
 * loop, so the field may be gone or hold a newer list when the answer comes; submit() keeps its
 * own hold on the index for that reason.
 */
#include "ui/inventory/item_scan_field.h"

#include "core/l10n.h"
#include "core/theme.h"
#include "ui/widgets/icons.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/common.h"
#include "ui/widgets/dialogs.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace dm {

// ---- ItemIndex ------------------------------------------------------------------------------

const Product* ItemIndex::byBarcode(const QString& code) const {
  // A service with this barcode gives null, the same as an unknown code, so submit() goes on to
  // the search dialog.
  const Product* p = list_ ? list_->byBarcode(code) : nullptr;
  return p && !p->isService ? p : nullptr;
}

// The numbers returned are positions in the product list, to be read back through at(), and not
// products.
std::vector<int> ItemIndex::search(const QString& query, int limit) const {
  std::vector<int> out;
  if (!list_) return out;
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) {
    // A blank query offers the first goods in list order. Services are skipped before counting:
    // with a limit of 3 and a service at position 1, the result is 0, 2, 3.
    for (int i = 0; i < list_->size() && int(out.size()) < limit; ++i)
      if (!list_->at(i).isService) out.push_back(i);
    return out;
  }
  for (int i : list_->search(q)) {
    if (list_->at(i).isService) continue;
    out.push_back(i);
    if (int(out.size()) >= limit) break;
  }
  return out;
}

// ---- the search dialog ----------------------------------------------------------------------

ItemSearchModel::ItemSearchModel(std::shared_ptr<const ItemIndex> index, bool showStock, QObject* parent)
    : QAbstractListModel(parent), index_(std::move(index)), showStock_(showStock) {}

int ItemSearchModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// Goes from a view row through rows_ to a list position. The row is not checked, so it must come
// from the current query's rows.
const Product& ItemSearchModel::product(int row) const { return index_->at(rows_[std::size_t(row)]); }

QVariant ItemSearchModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Product& p = product(index.row());
  switch (role) {
    case Qt::DisplayRole: return productLabel(p);
    case BarcodeRole: return p.barcode.value_or(QString());
    // An empty value, not a zero, when stock is hidden: the delegate then draws no number and
    // gives the name the whole width.
    case StockRole: return showStock_ ? QVariant(fmtQty(p.quantity)) : QVariant();
    default: return {};
  }
}

void ItemSearchModel::setQuery(const QString& query) {
  // Each query may change all rows, so the view is told to drop what it knows. rows_ may only
  // change between the two reset calls.
  beginResetModel();
  rows_ = index_->search(query);
  endResetModel();
}

namespace {

class ItemDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The fixed height of 58 is what allows the list's uniform item sizes, and the offsets in
  // paint() are counted from it.
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override { return {o.rect.width(), 58}; }
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    p->save();
    const Qt::LayoutDirection dir = o.direction;
    const QRect r = o.rect.adjusted(14, 0, -14, 0);
    if (o.state & QStyle::State_MouseOver) p->fillRect(o.rect, QColor::fromRgba(ink::page));
    p->setPen(QColor::fromRgba(ink::line));
    p->drawLine(o.rect.bottomLeft(), o.rect.bottomRight());
    const QString stock = i.data(ItemSearchModel::StockRole).toString();
    // The number's width plus a gap of 12, measured in the font it is drawn with below; the two
    // must stay the same or the number may not fit.
    const int stockWidth = stock.isEmpty() ? 0 : QFontMetrics(textFont(15, 700)).horizontalAdvance(stock) + 12;
    // Laid out as left to right and then mirrored inside r. In a row 460 wide with 52 kept for
    // stock, the text takes 380 from x = 14, or from x = 66 in a right-to-left layout.
    const QRect text = QStyle::visualRect(dir, r, QRect(r.left(), r.top(), r.width() - stockWidth, r.height()));
    const Qt::Alignment start = dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    p->setPen(QColor::fromRgba(ink::text));
    p->setFont(textFont(14.5, 500));
    // Of the 58 pixels the name takes 8 to 30 and the barcode below takes 30 to 52, so neither
    // line runs into the other.
    p->drawText(text.adjusted(0, 8, 0, -28), start | Qt::AlignVCenter,
                QFontMetrics(textFont(14.5, 500)).elidedText(i.data().toString(), Qt::ElideRight, text.width()));
    const QString barcode = i.data(ItemSearchModel::BarcodeRole).toString();
    p->setPen(QColor::fromRgba(ink::secondary));
    // The characters U+2066 and U+2069 around the code isolate it as left-to-right text, while the
    // line itself still sits on the start side.
    p->setFont(textFont(12.5));
    // Barcodes always read left to right.
    p->drawText(text.adjusted(0, 30, 0, -6), start | Qt::AlignVCenter,
                QChar(0x2066) + (barcode.isEmpty() ? QStringLiteral("—") : barcode) + QChar(0x2069));
    if (!stock.isEmpty()) {
      p->setPen(QColor::fromRgba(ink::text));
      p->setFont(textFont(15, 700));
      // The + 1 is there because QRect::right() is the last pixel inside: this strip begins just
      // where the name's rectangle ends.
      const QRect s = QStyle::visualRect(dir, r, QRect(r.right() - stockWidth + 1, r.top(), stockWidth, r.height()));
      p->drawText(s, (dir == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, stock);
    }
    p->restore();
  }
};

// Enter in the search field closes the dialog with the one match there is.
class SearchKeys : public QObject {
public:
  SearchKeys(ItemSearchModel* model, std::function<void(const Product&)> choose, QObject* parent)
      : QObject(parent), model_(model), choose_(std::move(choose)) {}

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      // Return is the main key and Enter the one on the keypad. With no match or several, the key
      // is swallowed and the dialog stays open.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (model_->rowCount() == 1) choose_(model_->product(0));
        return true;  // never the dialog's default button
      }
    }
    return QObject::eventFilter(o, e);
  }

private:
  ItemSearchModel* model_;
  std::function<void(const Product&)> choose_;
};

}  // namespace

// Items and query are taken by value because the coroutine goes on after the caller's arguments
// are gone; context is used only before the wait. The result is empty when the dialog is
// dismissed.
QCoro::Task<std::optional<Product>> showItemSearch(QWidget* context, std::shared_ptr<const ItemIndex> items,
                                                   QString query, bool showStock) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName(QStringLiteral("itemSearch"));
  // The dialog deletes itself after closing, so nothing after the wait may touch it or its
  // children.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(t(QStringLiteral("inv_pick_item")));
  dialog->resize(460, 460);
  auto* col = new QVBoxLayout(dialog);
  col->setContentsMargins(18, 16, 18, 14);
  col->setSpacing(10);
  QLabel* title = makeLabel(t(QStringLiteral("inv_pick_item")), "titleLarge");
  col->addWidget(title);
  auto* field = new QLineEdit(query);
  field->setObjectName(QStringLiteral("query"));
  field->setPlaceholderText(t(QStringLiteral("inv_scan_ph")));
  field->addAction(makeIcon(Icon::Search, Ink(ink::secondary)), QLineEdit::LeadingPosition);
  col->addWidget(field);
  auto* model = new ItemSearchModel(items, showStock, dialog);
  auto* list = new QListView;
  list->setObjectName(QStringLiteral("matches"));
  list->setModel(model);
  list->setItemDelegate(new ItemDelegate(list));
  list->setUniformItemSizes(true);
  list->setMouseTracking(true);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  auto* none = makeLabel(t(QStringLiteral("not_found_code")), "muted");
  none->setObjectName(QStringLiteral("none"));
  none->setAlignment(Qt::AlignCenter);
  auto* area = new QWidget;
  auto* stack = new QStackedLayout(area);
  stack->addWidget(list);
  stack->addWidget(none);
  col->addWidget(area, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* close = makeButton(t(QStringLiteral("close")), "outlined");
  close->setObjectName(QStringLiteral("close"));
  // A dialog can make an auto-default button its default one, and Enter would then close the
  // search.
  close->setAutoDefault(false);
  buttons->addWidget(close);
  col->addLayout(buttons);

  // The choice lives outside the dialog, shared by this coroutine and the handlers, so it can
  // still be read once the dialog is deleted.
  auto chosen = std::make_shared<std::optional<Product>>();
  // The copy is stored before accept(), which ends the wait below.
  const auto choose = [dialog, chosen](const Product& p) {
    *chosen = p;
    dialog->accept();
  };
  const auto refilter = [model, stack, list, none](const QString& text) {
    model->setQuery(text);
    stack->setCurrentWidget(model->rowCount() ? static_cast<QWidget*>(list) : none);
  };
  // The field got its text before textChanged was connected, so the first list has to be filled by
  // hand.
  refilter(query);
  QObject::connect(field, &QLineEdit::textChanged, dialog, refilter);
  QObject::connect(list, &QListView::clicked, dialog, [model, choose](const QModelIndex& i) { choose(model->product(i.row())); });
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  field->installEventFilter(new SearchKeys(model, choose, dialog));
  // open() shows the dialog as window-modal and returns at once; the waiting is done by co_await.
  dialog->open();
  field->setFocus();
  DialogFinished finished(dialog);
  const int result = co_await finished;
  co_return result == QDialog::Accepted ? *chosen : std::nullopt;
}

// ---- ItemScanField --------------------------------------------------------------------------

ItemScanField::ItemScanField(std::function<void(const Product&)> onPick, bool autofocus, bool showStock, QWidget* parent)
    : QWidget(parent), onPick_(std::move(onPick)), autofocus_(autofocus), showStock_(showStock),
      index_(std::make_shared<ItemIndex>()) {
  setObjectName(QStringLiteral("scanField"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  field_ = new QLineEdit;
  field_->setObjectName(QStringLiteral("scan"));
  field_->setPlaceholderText(t(QStringLiteral("inv_scan_ph")));
  field_->addAction(makeIcon(Icon::Scanner, Ink(ink::secondary)), QLineEdit::LeadingPosition);
  pick_ = new QToolButton;
  pick_->setObjectName(QStringLiteral("pick"));
  pick_->setIcon(makeIcon(Icon::PickList, Ink(ink::text)));
  pick_->setIconSize(QSize(22, 22));
  pick_->setToolTip(t(QStringLiteral("inv_pick_item")));
  row->addWidget(field_, 1);
  row->addWidget(pick_);
  // Enter and the pick button take the same path, so the button also picks at once when the field
  // holds a known barcode, and otherwise opens the search with the typed text.
  connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });
  connect(pick_, &QToolButton::clicked, this, [this] { submit(); });
}

void ItemScanField::setItems(std::shared_ptr<const ProductList> items) {
  // Compared by address, so passing the same list again costs nothing. A new list gets a new index
  // instead of changing the old one, which an open search may still be using.
  if (items.get() != index_->list()) index_ = std::make_shared<const ItemIndex>(std::move(items));
}

void ItemScanField::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Only the first showing takes the focus; coming back to the screen later leaves it where it is.
  if (autofocus_ && !focused_) {
    focused_ = true;
    field_->setFocus();
  }
}

QCoro::Task<void> ItemScanField::submit() {
  // The dialog belongs to the window, not to this field, so the field can be destroyed while the
  // search is open. The pointer then turns null, and no member may be used after the wait before
  // it is checked.
  QPointer<ItemScanField> self(this);
  const QString code = field_->text().trimmed();
  std::shared_ptr<const ItemIndex> index = index_;
  std::optional<Product> picked;
  if (!code.isEmpty())
    if (const Product* p = index->byBarcode(code)) picked = *p;
  if (!picked) {
    auto search = showItemSearch(this, index, code, showStock_);
    picked = co_await std::move(search);
  }
  if (!self) co_return;
  // Cleared even when the search was dismissed, so the next scan does not append to old text. The
  // callback comes last, when the field is ready again.
  field_->clear();
  field_->setFocus();
  if (picked && onPick_) onPick_(*picked);
}

}  // namespace dm
