#pragma once

// The block-layout kernel of our PDFs: small immutable nodes (text, rows, columns, frames,
// rules, pictures) that measure themselves for a width and paint into a box. Every length is
// in PDF points (1/72 inch); rows place their first item at the right edge, as every page of
// the system reads right to left.
//
//   const Context& ctx = document.context();
//   NodePtr total = row({flex(text("الإجمالي", bold)), natural(text(ltr("190.00 SAR"), bold))});
//   const double h = total->height(ctx, 200);      // then painted by the document into its box
//
// Text is shaped for the paint device of the document (QTextLayout: Arabic joining, right to
// left runs), so sizes measured are the sizes drawn.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QPaintDevice;

namespace dm::docs {

// Where text is shaped: the device the document draws on and its units per point. The
// painter handed to paint() has its world transform scaled so that one unit is one point.
struct Context {
  QPaintDevice* device = nullptr;
  double unit = 1;  // device units per point
};

class Node {
public:
  virtual ~Node() = default;
  // The width the node takes when nothing limits it (the longest line of a text, unbroken).
  virtual double naturalWidth(const Context& ctx) const = 0;
  // The height the node takes at `width`.
  virtual double height(const Context& ctx, double width) const = 0;
  // Paints the node into `box` (its width as measured, its height at least the measured one).
  virtual void paint(QPainter& painter, const Context& ctx, const QRectF& box) const = 0;
};
using NodePtr = std::shared_ptr<const Node>;

// ---- Text ----------------------------------------------------------------------------------

// Texts are drawn in their font at `size` points. `align` places each line within the width
// (Qt::AlignRight, Qt::AlignLeft or Qt::AlignHCenter); `direction` is the paragraph's base
// direction (amounts alone in a cell read left to right). `maxLines` 1 keeps the text to one
// line, cut with an ellipsis; 0 wraps freely. `lineSpacing` is added between lines.
struct TextStyle {
  QFont font;
  double size = 9;
  QColor color = Qt::black;
  bool strike = false;
  Qt::Alignment align = Qt::AlignRight;
  Qt::LayoutDirection direction = Qt::RightToLeft;
  int maxLines = 0;
  double lineSpacing = 0;

  TextStyle sized(double s) const;
  TextStyle colored(const QColor& c) const;
  TextStyle aligned(Qt::Alignment a) const;
  TextStyle struck() const;
  TextStyle oneLine() const;
  TextStyle ltr() const;  // left-to-right paragraph
};

// A paragraph; the flow of a paged document may break one between its lines.
class TextNode : public Node {
public:
  TextNode(QString text, TextStyle style);
  ~TextNode() override;
  double naturalWidth(const Context& ctx) const override;
  double height(const Context& ctx, double width) const override;
  void paint(QPainter& painter, const Context& ctx, const QRectF& box) const override;

  // Lines at `width`, the height of lines [from, to) and painting only those lines.
  int lineCount(const Context& ctx, double width) const;
  double linesHeight(const Context& ctx, double width, int from, int to) const;
  void paintLines(QPainter& painter, const Context& ctx, const QRectF& box, int from, int to) const;

  const QString& text() const { return text_; }
  const TextStyle& style() const { return style_; }

private:
  struct Laid;
  const Laid& laid(const Context& ctx, double width) const;
  QString text_;
  TextStyle style_;
  mutable std::vector<std::unique_ptr<Laid>> cache_;  // a few widths; nodes are measured again and again
  mutable std::optional<double> natural_;
};

NodePtr text(QString text, TextStyle style);

// Unicode isolates for a run inside a paragraph of the other direction: "-7.00" keeps its sign
// on the left in an Arabic line, a name keeps its own direction among numbers. Readers drop them.
QString ltr(const QString& run);       // LRI run PDI
QString isolate(const QString& run);   // FSI run PDI

// ---- Arrangement ---------------------------------------------------------------------------

// How a row shares its width: a fixed width, a share of what the others leave, or the item's
// natural width (at most what is left).
struct RowItem {
  enum class Kind { Fixed, Flex, Natural };
  NodePtr node;
  Kind kind = Kind::Flex;
  double value = 1;  // the width (Fixed) or the share (Flex)
};
RowItem fixed(NodePtr node, double width);
RowItem flex(NodePtr node, double share = 1);
RowItem natural(NodePtr node);

enum class VAlign { Top, Center, Bottom };

// Items side by side, the first at the right edge, `gap` points apart. Leftover width (no
// flexible item) stays at the left end.
NodePtr row(std::vector<RowItem> items, VAlign valign = VAlign::Top, double gap = 0);
// Items stacked, each as wide as the column.
NodePtr column(std::vector<NodePtr> items, double spacing = 0);
// The item at its natural width (no wider than the box), placed by `h` (AlignLeft, AlignRight,
// AlignHCenter).
NodePtr align(NodePtr node, Qt::Alignment h);
// Empty room of `height` points.
NodePtr space(double height);
// Space around the item.
NodePtr pad(NodePtr node, QMarginsF margins);
// A fixed width and/or height; the item is painted in the box at the top.
NodePtr sized(NodePtr node, std::optional<double> width, std::optional<double> height);

// A frame: fill and rounded border around padding around the item; or, with `bottomRule`, one
// rule along the bottom edge only.
struct BoxStyle {
  std::optional<QColor> fill;
  std::optional<QColor> border;
  double borderWidth = 1;
  double radius = 0;
  QMarginsF padding;
  std::optional<QColor> bottomRule;
  double bottomRuleWidth = 1;
};
NodePtr box(NodePtr node, BoxStyle style);

// A horizontal line across the width, `height` points tall with the line centred in it;
// `dash` > 0 draws dashes of that length with gaps of `gapLength`.
struct RuleStyle {
  double height = 1;
  double thickness = 1;
  QColor color = Qt::black;
  double dash = 0;
  double gapLength = 0;
};
NodePtr rule(RuleStyle style);

// A picture scaled to fit a box of `width` x `height` points, proportions kept, centred; a width
// of 0 takes the whole width given.
NodePtr picture(QImage image, double width, double height);

// Items at given places of a fixed area (the cells of a label sheet).
struct Placed {
  QRectF at;
  NodePtr node;
};
NodePtr canvas(double width, double height, std::vector<Placed> items);

// Draws `text` in `font` at `size` points with its baseline at `baseline`, anchored by `align`
// (AlignLeft: starts there, AlignRight: ends there, AlignHCenter: centred on it).
void drawTextAt(QPainter& painter, const Context& ctx, QFont font, double size, const QString& text,
                QPointF baseline, Qt::Alignment align, const QColor& color);
// Ascent and descent of a font at `size` points, in points.
std::pair<double, double> fontExtent(const Context& ctx, QFont font, double size);
// The same for the ink of `sample` alone (digits under a barcode need far less room than the
// font's Arabic ascent and descent).
std::pair<double, double> inkExtent(const Context& ctx, QFont font, double size, const QString& sample);

}  // namespace dm::docs
