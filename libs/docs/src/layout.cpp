/*
 * Measures and paints the node tree that pages are built from. A caller composes nodes with the
 * factory functions, asks the root for its height at a width and then paints it into a box of that
 * width; containers pass narrower widths and smaller boxes down until a leaf draws. Measuring and
 * painting share helpers such as laid, widths and inner, and must stay in step, or text would wrap
 * differently from the room kept for it. Nodes reckon in points, while text is laid out in device
 * units and converted through ctx.unit. After construction only TextNode changes, by filling its
 * caches.
 */
#include "dm/docs/layout.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace dm::docs {

namespace {

// Measuring and drawing both take their font from here, so that size, strike-out and hinting
// cannot differ between the two.
QFont shapedFont(QFont font, double size, bool strike = false) {
  font.setPointSizeF(size);
  font.setStrikeOut(strike);
  // The document's own fonts only: a glyph they lack is a visible gap, never a system font
  // slipped into the file.
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferOutline));
  // Hinting would round glyph shapes and advances to the device's pixels, and line widths would
  // then depend on the resolution.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// Left and right are meant as they stand on the page, whatever the paragraph's direction.
Qt::Alignment absolute(Qt::Alignment a) {
  const Qt::Alignment h = a & Qt::AlignHorizontal_Mask;
  return h == Qt::AlignHCenter ? h : (h | Qt::AlignAbsolute);
}

// QTextLayout breaks lines at U+2028, not at a newline.
QString forLayout(QString text) {
  // One character replaces one character, so positions in the laid-out text still match those in
  // the original.
  text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
  return text;
}

// Draws a laid-out line run by run, the same pixels QTextLine::draw gives. A right-to-left run
// goes out in visual order, left to right on the page: text extraction (copying, searching, a
// PDF's text layer) then keeps each vowel mark with its letter and each word whole. Written in
// the shaper's order, "شكرًا" came back as "شكًرا" and words broke apart.
void drawLine(QPainter& painter, const QTextLine& line, QPointF origin) {
  for (QGlyphRun run : line.glyphRuns()) {
    if (run.glyphIndexes().isEmpty()) continue;
    if (run.isRightToLeft()) {
      QList<quint32> glyphs = run.glyphIndexes();
      QList<QPointF> positions = run.positions();
      // Both lists are reversed together, so each glyph keeps its position and only the order of
      // output changes.
      std::reverse(glyphs.begin(), glyphs.end());
      std::reverse(positions.begin(), positions.end());
      run.setGlyphIndexes(glyphs);
      run.setPositions(positions);
    }
    painter.drawGlyphRun(origin, run);
  }
}

}  // namespace

// ---- TextStyle -----------------------------------------------------------------------------

TextStyle TextStyle::sized(double s) const {
  TextStyle t = *this;
  t.size = s;
  return t;
}
TextStyle TextStyle::colored(const QColor& c) const {
  TextStyle t = *this;
  t.color = c;
  return t;
}
TextStyle TextStyle::aligned(Qt::Alignment a) const {
  TextStyle t = *this;
  t.align = a;
  return t;
}
TextStyle TextStyle::struck() const {
  TextStyle t = *this;
  t.strike = true;
  return t;
}
TextStyle TextStyle::oneLine() const {
  TextStyle t = *this;
  t.maxLines = 1;
  return t;
}
// Changes the base direction of the whole paragraph and leaves `align` alone; the free function
// ltr instead wraps a single run inside a paragraph.
TextStyle TextStyle::ltr() const {
  TextStyle t = *this;
  t.direction = Qt::LeftToRight;
  return t;
}

// The closing U+2069 ends the isolate; without it the isolate would reach to the end of the
// paragraph and reorder what follows.
QString ltr(const QString& run) { return QChar(0x2066) + run + QChar(0x2069); }
QString isolate(const QString& run) { return QChar(0x2068) + run + QChar(0x2069); }

// ---- TextNode ------------------------------------------------------------------------------

struct TextNode::Laid {
  double width = 0;
  // Only compared as part of the cache key, not owned.
  const QPaintDevice* device = nullptr;
  std::unique_ptr<QTextLayout> layout;
  std::vector<double> tops;  // points, from the top of the paragraph
  std::vector<double> heights;
};

TextNode::TextNode(QString text, TextStyle style) : text_(std::move(text)), style_(std::move(style)) {}
TextNode::~TextNode() = default;

// Finds or builds the lines for a width; counting, measuring and painting all go through here and
// so see the same breaks. The reference points into the cache and holds until that entry is pushed
// out, so use it before asking for other widths.
const TextNode::Laid& TextNode::laid(const Context& ctx, double width) const {
  for (const auto& l : cache_)
    if (l->device == ctx.device && std::abs(l->width - width) < 1e-6) return *l;
  auto l = std::make_unique<Laid>();
  l->width = width;
  l->device = ctx.device;
  const QFont font = shapedFont(style_.font, style_.size, style_.strike);
  QString shown = forLayout(text_);
  if (style_.maxLines == 1) {
    // With wrapping off, a long text would run past the width, so it is cut before the layout is
    // made. The metrics are those of the device, hence the width in device units.
    const QFontMetricsF metrics(font, ctx.device);
    shown = metrics.elidedText(shown, Qt::ElideRight, width * ctx.unit);
  }
  // Shaped for the device, so that glyphs are measured at its resolution.
  l->layout = std::make_unique<QTextLayout>(shown, font, ctx.device);
  QTextLayout& layout = *l->layout;
  QTextOption option;
  option.setTextDirection(style_.direction);
  option.setAlignment(absolute(style_.align));
  // A word longer than the line is broken inside rather than left to stick out of the box.
  option.setWrapMode(style_.maxLines == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  // Keeps the shaping results after endLayout, since paintLines reads the lines long after they
  // were laid out.
  layout.setCacheEnabled(true);
  layout.beginLayout();
  double y = 0;
  // An empty text still yields one line, so it takes up a line's height.
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width has to be set before the height is read, as it decides which text falls on the
    // line.
    line.setLineWidth(width * ctx.unit);
    line.setPosition(QPointF(0, y * ctx.unit));
    const double h = line.height() / ctx.unit;
    l->tops.push_back(y);
    l->heights.push_back(h);
    y += h + style_.lineSpacing;
    // A limit of 1 also drops whatever follows a line break in the text. Limits above 1 stop here
    // without an ellipsis.
    if (style_.maxLines > 0 && int(l->tops.size()) >= style_.maxLines) break;
  }
  layout.endLayout();
  // The oldest entry goes first, even if it was used a moment ago. Entries are held by pointer, so
  // the others stay at their addresses when the vector shifts.
  if (cache_.size() >= 4) cache_.erase(cache_.begin());
  cache_.push_back(std::move(l));
  return *cache_.back();
}

// The width of the longest line when only the text's own line breaks count; maxLines is ignored.
// The first result is kept for later calls.
double TextNode::naturalWidth(const Context& ctx) const {
  if (natural_) return *natural_;
  QTextLayout layout(forLayout(text_), shapedFont(style_.font, style_.size, style_.strike), ctx.device);
  QTextOption option;
  option.setTextDirection(style_.direction);
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  double widest = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // Wide enough for any line; naturalTextWidth then gives the part the text really fills.
    line.setLineWidth(1e9);
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout.endLayout();
  // A hair more than measured, so that the same text in a box of this width never wraps.
  natural_ = std::ceil(widest / ctx.unit * 100 + 1) / 100;
  return *natural_;
}

int TextNode::lineCount(const Context& ctx, double width) const { return int(laid(ctx, width).tops.size()); }

double TextNode::linesHeight(const Context& ctx, double width, int from, int to) const {
  const Laid& l = laid(ctx, width);
  if (from >= to || from < 0 || to > int(l.tops.size())) return 0;
  return l.tops[to - 1] + l.heights[to - 1] - l.tops[from];
}

double TextNode::height(const Context& ctx, double width) const {
  return linesHeight(ctx, width, 0, lineCount(ctx, width));
}

// The box's width picks the line breaks, so it must be the width the lines were counted at. Its
// height is not looked at and nothing is clipped. `to` may exceed the number of lines, but `from`
// must not be negative.
void TextNode::paintLines(QPainter& painter, const Context& ctx, const QRectF& box, int from, int to) const {
  const Laid& l = laid(ctx, box.width());
  to = std::min(to, int(l.tops.size()));
  if (from >= to) return;
  painter.save();
  painter.setPen(style_.color);
  // The painter comes in points and the glyphs are in device units, so the scale is undone here
  // and the origin below is multiplied up to match.
  painter.scale(1 / ctx.unit, 1 / ctx.unit);
  // Moves the layout up so that line `from` starts at the top of the box: if it lies 28 points
  // down and the box starts at 100, the layout starts at 72.
  const QPointF origin(box.left() * ctx.unit, (box.top() - l.tops[from]) * ctx.unit);
  for (int i = from; i < to; ++i) drawLine(painter, l.layout->lineAt(i), origin);
  painter.restore();
}

void TextNode::paint(QPainter& painter, const Context& ctx, const QRectF& box) const {
  paintLines(painter, ctx, box, 0, lineCount(ctx, box.width()));
}

NodePtr text(QString text, TextStyle style) { return std::make_shared<TextNode>(std::move(text), std::move(style)); }

// ---- Row -----------------------------------------------------------------------------------

RowItem fixed(NodePtr node, double width) { return {std::move(node), RowItem::Kind::Fixed, width}; }
RowItem flex(NodePtr node, double share) { return {std::move(node), RowItem::Kind::Flex, share}; }
RowItem natural(NodePtr node) { return {std::move(node), RowItem::Kind::Natural, 0}; }

namespace {

// Shares a width among items and places them from the right edge leftwards. Each item needs a
// node, as null is not checked for.
class RowNode : public Node {
public:
  RowNode(std::vector<RowItem> items, VAlign valign, double gap)
      : items_(std::move(items)), valign_(valign), gap_(gap) {}

  double naturalWidth(const Context& ctx) const override {
    double w = gaps();
    // Flexible items count with their natural width here; their shares matter only once a width is
    // given.
    for (const RowItem& i : items_) w += i.kind == RowItem::Kind::Fixed ? i.value : i.node->naturalWidth(ctx);
    return w;
  }
  double height(const Context& ctx, double width) const override {
    const std::vector<double> w = widths(ctx, width);
    double h = 0;
    // Each item is measured at the width it will be painted at, and the tallest sets the row's
    // height.
    for (size_t k = 0; k < items_.size(); ++k) h = std::max(h, items_[k].node->height(ctx, w[k]));
    return h;
  }
  void paint(QPainter& painter, const Context& ctx, const QRectF& box) const override {
    const std::vector<double> w = widths(ctx, box.width());
    double x = box.right();
    for (size_t k = 0; k < items_.size(); ++k) {
      x -= w[k];
      const double h = items_[k].node->height(ctx, w[k]);
      double y = box.top();
      if (valign_ == VAlign::Center) y += (box.height() - h) / 2;
      if (valign_ == VAlign::Bottom) y += box.height() - h;
      // The item gets its own height, not the row's, so a frame beside a taller neighbour is not
      // stretched to match it.
      items_[k].node->paint(painter, ctx, QRectF(x, y, w[k], h));
      x -= gap_;
    }
  }

private:
  double gaps() const { return items_.empty() ? 0 : gap_ * double(items_.size() - 1); }
  // Gaps and fixed widths come off first, then natural widths in item order, and flexible items
  // split the rest. Width 200, gap 10, items fixed 50, natural 40, flex 1 and flex 3: 200 - 30 -
  // 50 - 40 leaves 80, so the flexible ones get 20 and 60. Fixed items keep their width even when
  // they overrun the row; the others then get 0.
  std::vector<double> widths(const Context& ctx, double width) const {
    std::vector<double> w(items_.size(), 0);
    double left = width - gaps();
    double shares = 0;
    for (size_t k = 0; k < items_.size(); ++k)
      if (items_[k].kind == RowItem::Kind::Fixed) left -= (w[k] = items_[k].value);
    for (size_t k = 0; k < items_.size(); ++k)
      if (items_[k].kind == RowItem::Kind::Natural) left -= (w[k] = std::min(items_[k].node->naturalWidth(ctx), std::max(0.0, left)));
    for (const RowItem& i : items_)
      if (i.kind == RowItem::Kind::Flex) shares += i.value;
    // The shares of the flexible items are the divisor and must add up to more than zero.
    for (size_t k = 0; k < items_.size(); ++k)
      if (items_[k].kind == RowItem::Kind::Flex) w[k] = std::max(0.0, left) * items_[k].value / shares;
    return w;
  }

  std::vector<RowItem> items_;
  VAlign valign_;
  double gap_;
};

// Stacks items from the top at the full width. Spacing goes between items only, and an empty
// column is 0 high.
class ColumnNode : public Node {
public:
  ColumnNode(std::vector<NodePtr> items, double spacing) : items_(std::move(items)), spacing_(spacing) {}
  double naturalWidth(const Context& ctx) const override {
    double w = 0;
    for (const NodePtr& n : items_) w = std::max(w, n->naturalWidth(ctx));
    return w;
  }
  double height(const Context& ctx, double width) const override {
    double h = items_.empty() ? 0 : spacing_ * double(items_.size() - 1);
    for (const NodePtr& n : items_) h += n->height(ctx, width);
    return h;
  }
  void paint(QPainter& painter, const Context& ctx, const QRectF& box) const override {
    double y = box.top();
    for (const NodePtr& n : items_) {
      const double h = n->height(ctx, box.width());
      // Heights are asked for again at the same width, so the steps down add up to what height()
      // reported.
      n->paint(painter, ctx, QRectF(box.left(), y, box.width(), h));
      y += h + spacing_;
    }
  }

private:
  std::vector<NodePtr> items_;
  double spacing_;
};

// Shrinks the box to the item's natural width before placing it: an item 60 wide centred in 200
// starts 70 from the left. Without AlignRight or AlignHCenter it stays at the left.
class AlignNode : public Node {
public:
  AlignNode(NodePtr node, Qt::Alignment h) : node_(std::move(node)), h_(h & Qt::AlignHorizontal_Mask) {}
  double naturalWidth(const Context& ctx) const override { return node_->naturalWidth(ctx); }
  double height(const Context& ctx, double width) const override { return node_->height(ctx, inner(ctx, width)); }
  void paint(QPainter& painter, const Context& ctx, const QRectF& box) const override {
    const double w = inner(ctx, box.width());
    double x = box.left();
    if (h_ & Qt::AlignRight) x = box.right() - w;
    if (h_ & Qt::AlignHCenter) x = box.left() + (box.width() - w) / 2;
    node_->paint(painter, ctx, QRectF(x, box.top(), w, node_->height(ctx, w)));
  }

private:
  // When the box is narrower than the item, the item gets the box's width and may wrap, which
  // height() allows for by measuring at this same width.
  double inner(const Context& ctx, double width) const { return std::min(width, node_->naturalWidth(ctx)); }
  NodePtr node_;
  Qt::Alignment h_;
};

// Has no natural width, so it never widens a column it stands in.
class SpaceNode : public Node {
public:
  explicit SpaceNode(double h) : h_(h) {}
  double naturalWidth(const Context&) const override { return 0; }
  double height(const Context&, double) const override { return h_; }
  void paint(QPainter&, const Context&, const QRectF&) const override {}

private:
  double h_;
};

class PadNode : public Node {
public:
  PadNode(NodePtr node, QMarginsF m) : node_(std::move(node)), m_(m) {}
  double naturalWidth(const Context& ctx) const override { return node_->naturalWidth(ctx) + m_.left() + m_.right(); }
  double height(const Context& ctx, double width) const override {
    return node_->height(ctx, inner(width)) + m_.top() + m_.bottom();
  }
  void paint(QPainter& painter, const Context& ctx, const QRectF& box) const override {
    const double w = inner(box.width());
    node_->paint(painter, ctx, QRectF(box.left() + m_.left(), box.top() + m_.top(), w, node_->height(ctx, w)));
  }

private:
  // Margins wider than the box leave a width of 0, not a negative one, for the item to be measured
  // at.
  double inner(double width) const { return std::max(0.0, width - m_.left() - m_.right()); }
  NodePtr node_;
  QMarginsF m_;
};

// A set width replaces the one offered, even if larger than the box, and the item starts at the
// box's left edge. A set height is reported and handed on as it is: taller content is not cut and
// paints over what follows.
class SizedNode : public Node {
public:
  SizedNode(NodePtr node, std::optional<double> w, std::optional<double> h) : node_(std::move(node)), w_(w), h_(h) {}
  double naturalWidth(const Context& ctx) const override { return w_ ? *w_ : node_->naturalWidth(ctx); }
  double height(const Context& ctx, double width) const override {
    return h_ ? *h_ : node_->height(ctx, w_ ? *w_ : width);
  }
  void paint(QPainter& painter, const Context& ctx, const QRectF& box) const override {
    const double w = w_ ? *w_ : box.width();
    node_->paint(painter, ctx, QRectF(box.left(), box.top(), w, h_ ? *h_ : node_->height(ctx, w)));
  }

private:
  NodePtr node_;
  std::optional<double> w_, h_;
};

// Paints fill, border, bottom rule and then the item, so the item lies on top. Fill and border
// cover the whole box given, which may be taller than measured, while the item keeps its own
// height at the top.
class BoxNode : public Node {
public:
  BoxNode(NodePtr node, BoxStyle s) : node_(std::move(node)), s_(std::move(s)) {}
  double naturalWidth(const Context& ctx) const override {
    return node_->naturalWidth(ctx) + s_.padding.left() + s_.padding.right() + 2 * border();
  }
  double height(const Context& ctx, double width) const override {
    // An item 20 high with padding of 4 above and below and a border of 1 makes 20 + 8 + 2 = 30
    // points; a bottom rule adds its width once.
    return node_->height(ctx, inner(width)) + s_.padding.top() + s_.padding.bottom() + 2 * border() + rule();
  }
  void paint(QPainter& painter, const Context& ctx, const QRectF& box) const override {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (s_.fill) {
      QPainterPath path;
      path.addRoundedRect(box, s_.radius, s_.radius);
      painter.fillPath(path, *s_.fill);
    }
    if (s_.border) {
      painter.setPen(QPen(*s_.border, s_.borderWidth));
      painter.setBrush(Qt::NoBrush);
      // A pen draws half its width on either side of the path. Moving the path in by that half
      // keeps the border inside the box, so a border of 2 is drawn 1 point in from each edge.
      const double half = s_.borderWidth / 2;
      painter.drawRoundedRect(box.adjusted(half, half, -half, -half), s_.radius, s_.radius);
    }
    if (s_.bottomRule)
      painter.fillRect(QRectF(box.left(), box.bottom() - s_.bottomRuleWidth, box.width(), s_.bottomRuleWidth),
                       *s_.bottomRule);
    painter.restore();
    const double w = inner(box.width());
    // A rounded frame holds what it frames: a filled strip at its edge keeps to the corners.
    painter.save();
    if (s_.radius > 0) {
      QPainterPath clip;
      clip.addRoundedRect(box, s_.radius, s_.radius);
      // Intersecting keeps the clip of a surrounding frame; replacing it would let a nested box
      // paint outside the outer corners.
      painter.setClipPath(clip, Qt::IntersectClip);
    }
    node_->paint(painter, ctx,
                 QRectF(box.left() + border() + s_.padding.left(), box.top() + border() + s_.padding.top(), w,
                        node_->height(ctx, w)));
    painter.restore();
  }

private:
  // The width has a default, so it takes up room only when a border colour is set; the same goes
  // for the bottom rule below.
  double border() const { return s_.border ? s_.borderWidth : 0; }
  double rule() const { return s_.bottomRule ? s_.bottomRuleWidth : 0; }
  double inner(double width) const {
    return std::max(0.0, width - s_.padding.left() - s_.padding.right() - 2 * border());
  }
  NodePtr node_;
  BoxStyle s_;
};

class RuleNode : public Node {
public:
  explicit RuleNode(RuleStyle s) : s_(std::move(s)) {}
  double naturalWidth(const Context&) const override { return 0; }
  double height(const Context&, double) const override { return s_.height; }
  void paint(QPainter& painter, const Context&, const QRectF& box) const override {
    // Centred in the style's own height, not the box's: with height 9 and thickness 1 the line
    // starts 4 points down.
    const double y = box.top() + s_.height / 2 - s_.thickness / 2;
    if (s_.dash <= 0) {
      painter.fillRect(QRectF(box.left(), y, box.width(), s_.thickness), s_.color);
      return;
    }
    // The last dash is cut at the right edge: over 12 points, dashes of 3 with gaps of 2 start at
    // 0, 5 and 10, the last one 2 long. Dash and gap together must stay above zero for the loop to
    // advance.
    for (double x = box.left(); x < box.right(); x += s_.dash + s_.gapLength)
      painter.fillRect(QRectF(x, y, std::min(s_.dash, box.right() - x), s_.thickness), s_.color);
  }

private:
  RuleStyle s_;
};

// Takes its full height even when the image is null and nothing is drawn, so the layout does not
// shift.
class PictureNode : public Node {
public:
  PictureNode(QImage image, double w, double h) : image_(std::move(image)), w_(w), h_(h) {}
  // A picture of width 0 fills the width given but reports a natural width of 0, so in a row it
  // needs a fixed or flexible place; a natural one would leave it no room.
  double naturalWidth(const Context&) const override { return w_; }
  double height(const Context&, double) const override { return h_; }
  void paint(QPainter& painter, const Context&, const QRectF& box) const override {
    if (image_.isNull() || image_.width() == 0 || image_.height() == 0) return;
    const double boxW = w_ > 0 ? std::min(w_, box.width()) : box.width();
    // The tighter side decides, and small images are enlarged too. An image of 600 x 200 pixels in
    // 120 x 60 points is scaled by min(0.2, 0.3) = 0.2 to 120 x 40, centred with 10 points above
    // and below.
    const double scale = std::min(boxW / image_.width(), h_ / image_.height());
    const QSizeF size(image_.width() * scale, image_.height() * scale);
    const QRectF target(box.left() + (box.width() - size.width()) / 2, box.top() + (h_ - size.height()) / 2,
                        size.width(), size.height());
    // Kept near 300 dpi at its printed size: a camera picture as a logo would swell every file.
    const QSize most(int(std::ceil(size.width() / 72 * 300)), int(std::ceil(size.height() / 72 * 300)));
    // Resampled only when more than twice the target on a side, so images close to it are not
    // blurred for little gain. At 120 x 40 points the target is 500 x 167 pixels: an image 600
    // wide goes in as it is, one 3000 wide is reduced.
    const QImage shown = image_.width() > most.width() * 2 || image_.height() > most.height() * 2
                             ? image_.scaled(most, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             : image_;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, shown);
    painter.restore();
  }

private:
  QImage image_;
  double w_, h_;
};

// Places are relative to the box's top left corner and are used without measuring the items, so
// each must be large enough for its item. Later items paint over earlier ones.
class CanvasNode : public Node {
public:
  CanvasNode(double w, double h, std::vector<Placed> items) : w_(w), h_(h), items_(std::move(items)) {}
  double naturalWidth(const Context&) const override { return w_; }
  double height(const Context&, double) const override { return h_; }
  void paint(QPainter& painter, const Context& ctx, const QRectF& box) const override {
    for (const Placed& p : items_) p.node->paint(painter, ctx, p.at.translated(box.topLeft()));
  }

private:
  double w_, h_;
  std::vector<Placed> items_;
};

}  // namespace

NodePtr row(std::vector<RowItem> items, VAlign valign, double gap) {
  return std::make_shared<RowNode>(std::move(items), valign, gap);
}
NodePtr column(std::vector<NodePtr> items, double spacing) {
  // Null items are dropped before spacing is counted, so a caller can pass null for an optional
  // block without leaving a double gap.
  std::erase(items, nullptr);
  return std::make_shared<ColumnNode>(std::move(items), spacing);
}
NodePtr align(NodePtr node, Qt::Alignment h) { return std::make_shared<AlignNode>(std::move(node), h); }
NodePtr space(double height) { return std::make_shared<SpaceNode>(height); }
NodePtr pad(NodePtr node, QMarginsF margins) { return std::make_shared<PadNode>(std::move(node), margins); }
NodePtr sized(NodePtr node, std::optional<double> width, std::optional<double> height) {
  return std::make_shared<SizedNode>(std::move(node), width, height);
}
NodePtr box(NodePtr node, BoxStyle style) { return std::make_shared<BoxNode>(std::move(node), std::move(style)); }
NodePtr rule(RuleStyle style) { return std::make_shared<RuleNode>(std::move(style)); }
NodePtr picture(QImage image, double width, double height) {
  return std::make_shared<PictureNode>(std::move(image), width, height);
}
NodePtr canvas(double width, double height, std::vector<Placed> items) {
  return std::make_shared<CanvasNode>(width, height, std::move(items));
}

std::pair<double, double> fontExtent(const Context& ctx, QFont font, double size) {
  const QFontMetricsF m(shapedFont(std::move(font), size), ctx.device);
  return {m.ascent() / ctx.unit, m.descent() / ctx.unit};
}

std::pair<double, double> inkExtent(const Context& ctx, QFont font, double size, const QString& sample) {
  const QRectF ink = QFontMetricsF(shapedFont(std::move(font), size), ctx.device).tightBoundingRect(sample);
  // The ink rectangle is measured from the baseline with y pointing down, so its top is negative
  // above it. At 10 units per point, a top of -70 and a bottom of 2 give 7 and 0.2 points. The
  // second value is negative when all the ink sits above the baseline.
  return {-ink.top() / ctx.unit, ink.bottom() / ctx.unit};
}

// Lays out and draws a single line without wrapping or cutting it; text beyond a first line is not
// drawn.
void drawTextAt(QPainter& painter, const Context& ctx, QFont font, double size, const QString& text, QPointF baseline,
                Qt::Alignment align, const QColor& color) {
  const QFont f = shapedFont(std::move(font), size);
  QTextLayout layout(text, f, ctx.device);
  QTextOption option;
  // Left to right keeps the text at the start of the very wide line set below; a right-to-left
  // paragraph would push it to the far end.
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(1e9);
  layout.endLayout();
  if (!line.isValid()) return;
  const double w = line.naturalTextWidth() / ctx.unit;
  // A text 30 wide anchored at 100 starts at 100, 70 or 85 for left, right and centre.
  double x = baseline.x();
  if (align & Qt::AlignRight) x -= w;
  if (align & Qt::AlignHCenter) x -= w / 2;
  painter.save();
  painter.setPen(color);
  painter.scale(1 / ctx.unit, 1 / ctx.unit);
  // drawLine wants the top of the layout, which lies one ascent above the baseline. The ascent is
  // already in device units, so it is taken off after scaling.
  drawLine(painter, line, QPointF(x * ctx.unit, baseline.y() * ctx.unit - line.ascent()));
  painter.restore();
}

}  // namespace dm::docs
