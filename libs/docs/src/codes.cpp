#include "dm/docs/codes.h"

#include <QPainter>
#include <QPainterPath>

#include <zint.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace dm::docs {

namespace {

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

struct Label {
  QString text;
  double x = 0;  // zint units: the anchor given by `align`
  Qt::Alignment align = Qt::AlignHCenter;
};

// The symbol's rectangles and texts, copied out of zint's vector.
struct Drawing {
  double width = 0, height = 0;
  std::vector<QRectF> bars;
  std::vector<Label> labels;
  double barHeight = 0;  // the height of the ordinary bars (EAN guard bars reach lower)
};

Drawing encode(int symbology, const QString& text, int eccLevel = 0) {
  Symbol s(ZBarcode_Create());
  if (!s) throw BarcodeError("barcode: out of memory");
  s->symbology = symbology;
  s->input_mode = UNICODE_MODE;
  if (eccLevel > 0) s->option_1 = eccLevel;
  // Code 128 needs ten modules of white either side; EAN-13 carries its own margins.
  if (symbology == BARCODE_CODE128) s->whitespace_width = 10;
  const QByteArray data = text.toUtf8();
  const int rc = ZBarcode_Encode_and_Buffer_Vector(s.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                                                   int(data.size()), 0);
  if (rc >= ZINT_ERROR || !s->vector) throw BarcodeError(std::string("barcode: ") + s->errtxt);
  Drawing d;
  d.width = s->vector->width;
  d.height = s->vector->height;
  std::map<double, int> heights;
  for (const zint_vector_rect* r = s->vector->rectangles; r; r = r->next) {
    d.bars.emplace_back(r->x, r->y, r->width, r->height);
    ++heights[r->height];
  }
  int most = 0;
  for (const auto& [h, n] : heights)
    if (n > most) most = n, d.barHeight = h;
  for (const zint_vector_string* t = s->vector->strings; t; t = t->next) {
    Label l;
    l.text = QString::fromUtf8(reinterpret_cast<const char*>(t->text), t->length);
    l.x = t->x;
    l.align = t->halign == 1 ? Qt::AlignLeft : t->halign == 2 ? Qt::AlignRight : Qt::AlignHCenter;
    d.labels.push_back(l);
  }
  return d;
}

class QrNode : public Node {
public:
  QrNode(Drawing d, double side) : d_(std::move(d)), side_(side) {}
  double naturalWidth(const Context&) const override { return side_; }
  double height(const Context&, double) const override { return side_; }
  void paint(QPainter& painter, const Context&, const QRectF& box) const override {
    const double scale = side_ / std::max(d_.width, d_.height);
    const QPointF at(box.left() + (box.width() - d_.width * scale) / 2, box.top());
    QPainterPath modules;
    for (const QRectF& r : d_.bars)
      modules.addRect(QRectF(at.x() + r.x() * scale, at.y() + r.y() * scale, r.width() * scale, r.height() * scale));
    painter.fillPath(modules, Qt::black);
  }

private:
  Drawing d_;
  double side_;
};

// Bars are never drawn wider than this per unit of zint's drawing (two units a module): a
// module of about half a millimetre, so a short code on a wide label stays a sane size.
constexpr double kMostPerUnit = 0.75;

class BarsNode : public Node {
public:
  BarsNode(Drawing d, TextStyle digits) : d_(std::move(d)), digits_(std::move(digits)) {}
  double naturalWidth(const Context&) const override { return d_.width; }
  double height(const Context& ctx, double) const override {
    const auto [ascent, descent] = digitsExtent(ctx);
    return d_.barHeight + ascent + descent;
  }
  void paint(QPainter& painter, const Context& ctx, const QRectF& box) const override {
    const auto [ascent, descent] = digitsExtent(ctx);
    const double textHeight = d_.labels.empty() ? 0 : ascent + descent;
    const double barsHeight = std::max(1.0, box.height() - textHeight);
    const double sx = std::min(box.width() / d_.width, kMostPerUnit);
    const double left = box.left() + (box.width() - d_.width * sx) / 2;
    const double sy = barsHeight / d_.barHeight;
    QPainterPath bars;
    for (const QRectF& r : d_.bars) {
      // Guard bars reach down beside the digits, never past the box.
      const double h = std::min(r.height() * sy, box.height() - r.y() * sy);
      bars.addRect(QRectF(left + r.x() * sx, box.top() + r.y() * sy, r.width() * sx, h));
    }
    painter.fillPath(bars, Qt::black);
    const double baseline = box.top() + barsHeight + ascent;
    for (const Label& l : d_.labels)
      drawTextAt(painter, ctx, digits_.font, digits_.size, l.text, QPointF(left + l.x * sx, baseline), l.align,
                 digits_.color);
  }

private:
  // The ink of the texts under the bars, with a hair of room above them.
  std::pair<double, double> digitsExtent(const Context& ctx) const {
    QString sample;
    for (const Label& l : d_.labels) sample += l.text;
    if (sample.isEmpty()) return {0, 0};
    const auto [ascent, descent] = inkExtent(ctx, digits_.font, digits_.size, sample);
    return {ascent + digits_.size * 0.3, std::max(0.0, descent)};
  }

  Drawing d_;
  TextStyle digits_;
};

}  // namespace

NodePtr qrCode(const QString& text, double side) {
  return std::make_shared<QrNode>(encode(BARCODE_QRCODE, text, 1), side);
}

NodePtr barcode(Symbology symbology, const QString& text, TextStyle digits) {
  return std::make_shared<BarsNode>(encode(symbology == Symbology::Ean13 ? BARCODE_EANX : BARCODE_CODE128, text),
                                    std::move(digits));
}

}  // namespace dm::docs
