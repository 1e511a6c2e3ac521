/*
 * Folds filtered products into cards and shows them in a scrolling grid that paints itself.
 * gridPlaces turns index positions into places and groups, and setData stores them with the index
 * they point into and the cart. relayout then derives the columns, tile width and scroll range,
 * and tileRect turns a place into a rectangle for painting, hit testing and cardRect alike.
 * Anything that changes the data, flags or size must therefore run relayout before the next paint.
 * Pictures are requested while painting and kept by path; a click leaves as placeActivated.
 */
#include "ui/pos/product_grid.h"

#include "core/format.h"
#include "core/l10n.h"
#include "ui/pos/pos_rules.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/product_photo.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace dm {

// Needs at least one variant, since the first supplies the starting values; gridPlaces creates
// each group with one. Variants at 30.00 and 25.00 with 4 and 0 in stock give a card at 25.00 with
// 4.
Product modelCard(const ProductModelInfo& model, const ProductIndex& index, const std::vector<int>& variants) {
  Product card;
  const Product& first = index.at(variants.front());
  card.id = QStringLiteral("model:") + model.id;
  card.categoryId = model.categoryId ? model.categoryId : first.categoryId;
  card.name = model.name;
  card.nameEn = model.nameEn;
  card.price = first.price;
  card.vatRate = first.vatRate;
  card.color = first.color;
  card.isService = true;
  card.quantity = 0;
  for (int i : variants) {
    const Product& v = index.at(i);
    card.price = std::min(card.price, v.price);
    card.isService = card.isService && v.isService;
    card.quantity += v.quantity;
    // The first variant that has a picture supplies it, which need not be the first in the list;
    // the model's own picture then replaces it.
    if (!card.imagePath && v.imagePath) card.imagePath = v.imagePath;
  }
  if (model.imagePath) card.imagePath = model.imagePath;
  card.vatCategory = QStringLiteral("S");
  card.modelId = model.id;
  return card;
}

// One pass over the filtered list makes the places, a second builds the cards. If products 4 and 9
// share a known model and 7 stands alone, the list 4, 7, 9 gives two places: group 0 with variants
// 4 and 9, then product 7.
GridData gridPlaces(const ProductIndex& index, const std::vector<int>& filtered,
                    const QHash<QString, ProductModelInfo>& models) {
  GridData out;
  QHash<QString, int> groupOf;
  out.places.reserve(filtered.size());
  for (int i : filtered) {
    const Product& p = index.at(i);
    const auto model = p.modelId ? models.constFind(*p.modelId) : models.constEnd();
    // A product without a model, or whose model is not in the map, stands alone.
    if (model == models.constEnd()) {
      out.places.push_back({i, -1});
      out.photos = out.photos || p.imagePath.has_value();
      continue;
    }
    const auto g = groupOf.constFind(*p.modelId);
    if (g != groupOf.constEnd()) {
      out.groups[size_t(*g)].variants.push_back(i);
      continue;
    }
    // The group's position is stored, not a pointer, because the vector may move its groups as it
    // grows. The size read before push_back is the new group's position.
    groupOf.insert(*p.modelId, int(out.groups.size()));
    out.places.push_back({-1, int(out.groups.size())});
    out.groups.push_back(GridGroup{*model, {i}, {}});
  }
  // Cards wait until the groups are complete, as the lowest price and summed stock need every
  // variant.
  for (GridGroup& g : out.groups) {
    g.card = modelCard(g.model, index, g.variants);
    out.photos = out.photos || g.card.imagePath.has_value();
  }
  return out;
}

ProductGridView::ProductGridView(reactive::Container& container, QWidget* parent)
    : QAbstractScrollArea(parent), container_(container) {
  setObjectName(QStringLiteral("productGrid"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without tracking, move events come only while a button is held, and the hover would not follow
  // the mouse.
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(40);
}

void ProductGridView::setCategoryIcons(QHash<QString, QString> icons) {
  icons_ = std::move(icons);
  viewport()->update();
}

// The places hold positions in this very index, so the two must be replaced together. The hovered
// place is dropped because its number may now mean another card.
void ProductGridView::setData(std::shared_ptr<const ProductIndex> index, GridData data,
                              std::shared_ptr<const Cart> cart) {
  index_ = std::move(index);
  data_ = std::move(data);
  cart_ = std::move(cart);
  hover_ = -1;
  relayout();
  viewport()->update();
}

void ProductGridView::setFlags(bool compact, bool wide) {
  if (compact == compact_ && wide == wide_) return;
  compact_ = compact;
  wide_ = wide;
  relayout();
  viewport()->update();
}

// The place is not range-checked. The reference points into the grid's data or the index, so it
// should not be kept past the next setData.
const Product& ProductGridView::cardAt(int place) const {
  const GridPlace& pl = data_.places[size_t(place)];
  return pl.group >= 0 ? data_.groups[size_t(pl.group)].card : index_->at(pl.product);
}

int ProductGridView::quantityAt(int place) const {
  if (!cart_) return 0;
  const GridPlace& pl = data_.places[size_t(place)];
  if (pl.group < 0) return cart_->quantityOf(index_->at(pl.product).id);
  int n = 0;
  // A model card's own id is never in the cart, so its variants are summed. The group holds just
  // the variants that passed the filter, and only their pieces count.
  for (int i : data_.groups[size_t(pl.group)].variants) n += cart_->quantityOf(index_->at(i).id);
  return n;
}

QMargins ProductGridView::padding() const {
  const int side = compact_ ? 12 : 20;
  // When not wide, 90 pixels are left below the last row so that it can scroll clear of the pay
  // bar.
  return QMargins(side, 4, side, wide_ ? 20 : 90);
}

// One picture anywhere makes all tiles tall. Equal heights are what let the row arithmetic below
// work by plain division.
int ProductGridView::tileHeight() const { return data_.photos ? kPhotoTileHeight : kPlainTileHeight; }
int ProductGridView::columns() const { return columns_; }

void ProductGridView::relayout() {
  const QMargins pad = padding();
  const GridColumns cols = gridColumns(viewport()->width() - pad.left() - pad.right(), compact_);
  columns_ = cols.count;
  tileWidth_ = cols.tileWidth;
  // Rounds up, so a part-filled row counts: 11 places in 5 columns make 3 rows. With plain tiles
  // on the wide layout the content is 24 + 3 * 156 + 2 * 10 = 512 high, and a viewport of 400
  // scrolls by 112.
  const int rows = (placeCount() + columns_ - 1) / columns_;
  const int content = pad.top() + pad.bottom() + rows * tileHeight() + std::max(0, rows - 1) * 10;
  verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
}

QRect ProductGridView::tileRect(int place) const {
  const QMargins pad = padding();
  const int row = place / columns_;
  const int col = place % columns_;
  const QRect r(pad.left() + col * (tileWidth_ + 10), pad.top() + row * (tileHeight() + 10), tileWidth_, tileHeight());
  // Cards follow the reading direction: the first one at the right in Arabic.
  return QStyle::visualRect(layoutDirection(), QRect(0, 0, viewport()->width(), r.bottom() + 1), r);
}

QRect ProductGridView::cardRect(int place) {
  QRect r = tileRect(place);
  const int top = verticalScrollBar()->value();
  if (r.top() < top || r.bottom() > top + viewport()->height())
    verticalScrollBar()->setValue(r.top() - padding().top());
  // The scroll bar clamps what it is given, so its value is read again instead of reusing the one
  // requested.
  return r.translated(0, -verticalScrollBar()->value());
}

int ProductGridView::placeAt(const QPoint& point) const {
  const QPoint content = point + QPoint(0, verticalScrollBar()->value());
  const QMargins pad = padding();
  const int row = (content.y() - pad.top()) / (tileHeight() + 10);
  // Integer division truncates toward zero, so a point in the top padding would land in row 0; the
  // comparison with the padding rules it out.
  if (content.y() < pad.top() || row < 0) return -1;
  for (int col = 0; col < columns_; ++col) {
    const int place = row * columns_ + col;
    if (place >= placeCount()) break;
    // Testing real rectangles covers both the mirrored order and the gaps: a point between two
    // cards gives -1.
    if (tileRect(place).contains(content)) return place;
  }
  return -1;
}

void ProductGridView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  relayout();
}

void ProductGridView::mouseMoveEvent(QMouseEvent* e) {
  const int place = placeAt(e->pos());
  // Repaints only when the mouse enters another place, not on each move.
  if (place != hover_) {
    hover_ = place;
    viewport()->setCursor(place >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
  }
}

void ProductGridView::leaveEvent(QEvent*) {
  hover_ = -1;
  viewport()->update();
}

void ProductGridView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int place = placeAt(e->pos());
  if (place >= 0) emit placeActivated(place);
}

// Returns null while a picture is loading and when it could not be had, and the caller then draws
// an icon. The pointer leads into the cache, where a later insert may move the image, so it is for
// immediate use.
const QImage* ProductGridView::picture(const QString& path) {
  if (const auto it = pictures_.constFind(path); it != pictures_.constEnd()) return it->isNull() ? nullptr : &*it;
  if (!loading_.count(path)) {
    // Pictures come on demand, for the cards in view only.
    QPointer<ProductGridView> self(this);
    // The subscription stays in the map, so repeated paints don't ask for the same path again. The
    // guarded pointer covers a result that arrives after the grid is gone.
    loading_.emplace(path, container_.listen(
                               productImageProvider(path),
                               [self, path](const reactive::AsyncValue<std::optional<QByteArray>>& v) {
                                 if (!self || v.isLoading()) return;
                                 QImage img;
                                 if (const auto* bytes = v.valueOrNull(); bytes && *bytes) img.loadFromData(**bytes);
                                 // A missing or undecodable picture is stored as a null image,
                                 // which marks the path as settled.
                                 self->pictures_.insert(path, img);
                                 self->viewport()->update();
                               },
                               true));
  }
  return nullptr;
}

void ProductGridView::paintEvent(QPaintEvent*) {
  if (!index_) return;
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const int top = verticalScrollBar()->value();
  const int rowHeight = tileHeight() + 10;
  // With row height 166, scrolled to 500 in a viewport of 400, rows 2 to 6 are visited. The range
  // may reach a row beyond the view, which is merely clipped.
  const int firstRow = std::max(0, (top - padding().top()) / rowHeight);
  const int lastRow = (top + viewport()->height()) / rowHeight + 1;
  for (int row = firstRow; row <= lastRow; ++row)
    for (int col = 0; col < columns_; ++col) {
      const int place = row * columns_ + col;
      // Places rise through both loops, so the first one past the end finishes the paint.
      if (place >= placeCount()) return;
      paintCard(p, tileRect(place).translated(0, -top), place);
    }
}

namespace {

// Up to `maxLines` lines of `text` in `width`, the last one cut with an ellipsis.
QStringList wrapped(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList out;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The last allowed line takes all the remaining text, not just its own part, so that the
    // ellipsis appears exactly when something is cut.
    if (out.size() == maxLines - 1) {
      out << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    out << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

void drawMoney(QPainter& p, const QRect& r, double amount, Qt::LayoutDirection dir) {
  const QFont af = textFont(15, 800);
  QFont cf = textFont(15 * 0.72, 500);
  const QString a = n2(amount);
  const QString c = QStringLiteral(" ") + t(QStringLiteral("sar"));
  const int aw = QFontMetrics(af).horizontalAdvance(a);
  const int cw = QFontMetrics(cf).horizontalAdvance(c);
  // Text drawn at a point isn't aligned by the painter, so for right-to-left the start is found by
  // measuring both parts back from the right edge.
  const int x = dir == Qt::RightToLeft ? r.right() - aw - cw : r.left();
  const int base = r.center().y() + QFontMetrics(af).ascent() / 2 - 1;
  // The number and its mark read left to right in both languages.
  const Qt::LayoutDirection before = p.layoutDirection();
  p.setLayoutDirection(Qt::LeftToRight);
  p.setFont(af);
  p.drawText(QPoint(x, base), a);
  p.setFont(cf);
  p.drawText(QPoint(x + aw, base), c);
  p.setLayoutDirection(before);
}

}  // namespace

// Paints from the top down: y carries the end of the picture or icon to the name, while the price
// row hangs from the bottom edge. The save and restore around it keep the half opacity of an
// unavailable card from reaching the next one.
void ProductGridView::paintCard(QPainter& p, const QRect& r, int place) {
  const Product& card = cardAt(place);
  const GridPlace& pl = data_.places[size_t(place)];
  const bool available = inStock(card);
  const int qty = quantityAt(place);
  const Qt::LayoutDirection dir = layoutDirection();
  const auto [toneFg, toneBg] = toneColors(card.color);
  p.save();
  p.setOpacity(available ? 1.0 : 0.5);
  // The card.
  const QRectF box = QRectF(r).adjusted(0.75, 0.75, -0.75, -0.75);
  p.setBrush(QColor(hover_ == place ? 0xFFFFFDF8 : 0xFFFFFFFF));
  p.setPen(qty > 0 ? QPen(shadeColor(Shade::Brand), 1.5) : QPen(QColor::fromRgba(0xFFE4DCCB), 1));
  // The box is inset by 0.75, half the 1.5 outline of a card in the cart, so the stroke stays
  // inside the tile.
  p.drawRoundedRect(box, 14, 14);

  const Icon glyph = pl.group >= 0 ? Icon::Grid
                                         : categoryIcon(card.categoryId && icons_.contains(*card.categoryId)
                                                            ? std::optional<QString>(icons_.value(*card.categoryId))
                                                            : std::nullopt);
  const QRect inner = r.adjusted(12, 12, -12, -10);
  int y = inner.top();
  const auto badge = [&](const QRect& area) {
    if (qty <= 0) return;
    const QString text = QString::number(qty);
    p.setFont(textFont(12, 800));
    const int w = std::max(24, p.fontMetrics().horizontalAdvance(text) + 14);
    // QRect's right() is the last pixel inside, hence the + 1. The badge is placed at the right
    // and mirrored within its area.
    const QRect b = QStyle::visualRect(dir, area, QRect(area.right() - w + 1, area.top(), w, 22));
    p.setPen(Qt::NoPen);
    p.setBrush(shadeColor(Shade::Brand));
    p.drawRoundedRect(b, 11, 11);
    p.setPen(Qt::white);
    p.drawText(b, Qt::AlignCenter, text);
  };
  if (data_.photos) {
    const QRect photo(r.left() + 6, r.top() + 6, r.width() - 12, 104);
    QPainterPath clip;
    clip.addRoundedRect(photo, 11, 11);
    const QImage* image = card.imagePath ? picture(*card.imagePath) : nullptr;
    if (image) {
      p.save();
      p.setClipPath(clip);
      // Scaled to cover the frame, then cropped around the centre: a 400 by 400 picture in a 180
      // by 104 frame becomes 180 by 180 and loses 38 rows at the top and at the bottom.
      const QImage scaled = image->scaled(photo.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      p.drawImage(photo, scaled,
                  QRect((scaled.width() - photo.width()) / 2, (scaled.height() - photo.height()) / 2, photo.width(),
                        photo.height()));
      p.restore();
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(toneBg.color());
      p.drawPath(clip);
      paintIcon(p, QRectF(photo.center().x() - 17, photo.center().y() - 17, 34, 34), glyph, toneFg.color());
    }
    badge(photo.adjusted(6, 6, -6, -6));
    y = photo.bottom() + 8;
  } else {
    const QRect icon = QStyle::visualRect(dir, r, QRect(inner.left(), inner.top(), 40, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(toneBg.color());
    p.drawRoundedRect(icon, 12.8, 12.8);
    paintIcon(p, QRectF(icon).adjusted(10, 10, -10, -10), glyph, toneFg.color());
    // The offset of 9 centres the 22 high badge on the 40 high icon.
    badge(QRect(inner.left(), inner.top() + 9, inner.width(), 22));
    y = inner.top() + 48;
  }
  // The name.
  const QString name = l10n().pick(card.name, card.nameEn.value_or(QString()));
  const QFont nameFont = textFont(13.5, 600);
  p.setFont(nameFont);
  p.setPen(QColor::fromRgba(ink::text));
  const int lineHeight = QFontMetrics(nameFont).lineSpacing();
  const int align = int(QStyle::visualAlignment(dir, Qt::AlignLeading));
  for (const QString& line : wrapped(name, nameFont, inner.width(), data_.photos ? 2 : 4)) {
    // Keeps the name off the price row, which starts 22 above the inner bottom, with 4 to spare. A
    // large line height can stop the name before its 2 or 4 lines are used.
    if (y + lineHeight > inner.bottom() - 26) break;
    p.drawText(QRect(inner.left(), y, inner.width(), lineHeight), align | Qt::AlignVCenter, line);
    y += lineHeight;
  }
  // Price and stock state on the bottom row.
  const QRect bottom(inner.left(), inner.bottom() - 22, inner.width(), 22);
  p.setPen(QColor::fromRgba(ink::text));
  drawMoney(p, bottom, card.price, dir);
  QString state;
  QColor stateColor = QColor::fromRgba(ink::secondary);
  QFont stateFont = textFont(11.5, 400);
  // A model card is judged by its summed stock: variants with 6 and 7 left show 13 in the normal
  // style, though each alone would be low.
  switch (stockState(card)) {
    case StockState::Service:
      state = t(QStringLiteral("service"));
      break;
    case StockState::Out:
      state = t(QStringLiteral("out_of_stock"));
      stateColor = QColor::fromRgba(0xFFC0392B);
      stateFont = textFont(11.5, 600);
      break;
    case StockState::Low:
      state = t(QStringLiteral("left_n"), {{QStringLiteral("n"), fmtQty(card.quantity)}});
      stateColor = QColor::fromRgba(0xFFB45309);
      stateFont = textFont(11.5, 600);
      break;
    case StockState::Normal:
      state = t(QStringLiteral("left_n"), {{QStringLiteral("n"), fmtQty(card.quantity)}});
      break;
  }
  p.setFont(stateFont);
  p.setPen(stateColor);
  p.drawText(bottom, int(QStyle::visualAlignment(dir, Qt::AlignTrailing)) | Qt::AlignVCenter, state);
  p.restore();
}

}  // namespace dm
