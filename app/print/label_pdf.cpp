#include "print/label_pdf.h"

#include "dm/docs/codes.h"
#include "dm/docs/pdf_document.h"
#include "print/pdf_pieces.h"
#include "print/printing.h"

#include <algorithm>

namespace dm {

using namespace docs;

namespace {

// Points of each stock: the label, and the A4 sheet of 3 x 8 cells of 70 x 37 mm.
constexpr double kA4W = 595.28, kA4H = 841.89;
constexpr double kCellW = 198.43, kCellH = 104.88;
constexpr int kAcross = 3, kDown = 8, kPerSheet = kAcross * kDown;

QSizeF labelPage(LabelSize size) {
  switch (size) {
    case LabelSize::roll50x30: return {141.73, 85.04};
    case LabelSize::roll40x25: return {113.39, 70.87};
    case LabelSize::a4Sheet: break;
  }
  return {kCellW, kCellH};
}

// One label in a cell of `width` x `height`: texts of one line each, the barcode in the height
// they leave, the price at the bottom.
NodePtr label(const Context& ctx, const LabelItem& item, const PdfFonts& f, bool showPrice, const QString& storeName,
              double height, double width) {
  const double innerW = width - 12, innerH = height - 10;
  const auto centred = [](TextStyle s) { return s.oneLine().aligned(Qt::AlignHCenter); };
  std::vector<NodePtr> top{text(storeName, centred(pdfStyle(f.regularFont, 6, paper::muted))),
                           text(item.name, centred(pdfStyle(f.boldFont, 7.5)))};
  if (!item.detail.isEmpty()) top.push_back(text(item.detail, centred(pdfStyle(f.mediumFont, 8))));
  NodePtr price;
  if (showPrice) {
    // The amount a text of its own beside the currency: digits shaped inside an Arabic run could
    // not be read back from the file.
    const TextStyle bold = pdfStyle(f.boldFont, 9);
    price = align(row({natural(text(QString::number(item.price, 'f', 2), bold.ltr())), natural(text(QStringLiteral("ر.س"), bold))},
                      VAlign::Center, 2.5),
                  Qt::AlignHCenter);
  }
  double used = 3;  // the space above and below the bars
  for (const NodePtr& n : top) used += n->height(ctx, innerW);
  if (price) used += price->height(ctx, innerW);
  const TextStyle digits = pdfStyle(f.regularFont, 6.5);
  const Symbology symbology = labelBarcodeFor(item.barcode) == LabelBarcode::ean13 ? Symbology::Ean13 : Symbology::Code128;
  std::vector<NodePtr> all = top;
  all.push_back(space(1.5));
  all.push_back(sized(barcode(symbology, item.barcode, digits), std::nullopt, std::max(8.0, innerH - used)));
  all.push_back(space(1.5));
  if (price) all.push_back(price);
  return sized(pad(column(all), {6, 5, 6, 5}), width, height);
}

}  // namespace

std::vector<LabelItem> expandLabels(const std::vector<LabelItem>& items) {
  std::vector<LabelItem> out;
  for (const LabelItem& item : items)
    for (int i = 0; i < item.count; ++i) out.push_back(item);
  return out;
}

LabelBarcode labelBarcodeFor(const QString& text) {
  if (text.size() != 13) return LabelBarcode::code128;
  int sum = 0;
  for (int i = 0; i < 13; ++i) {
    const QChar c = text[i];
    if (c < u'0' || c > u'9') return LabelBarcode::code128;
    if (i < 12) sum += (c.unicode() - u'0') * (i % 2 == 0 ? 1 : 3);
  }
  const int check = (10 - sum % 10) % 10;
  return check == text[12].unicode() - u'0' ? LabelBarcode::ean13 : LabelBarcode::code128;
}

PrintFormat labelPrintFormat(LabelSize size) {
  if (size == LabelSize::a4Sheet) return {kA4W, kA4H, {56.69, 56.69, 56.69, 56.69}};
  const QSizeF page = labelPage(size);
  return {page.width(), page.height(), {}};
}

QCoro::Task<QByteArray> buildLabelsPdf(std::vector<LabelItem> items, bool showPrice, LabelSize size, QString storeName) {
  const PdfFonts fonts = co_await PdfFonts::load();
  PdfDocument pdf({QStringLiteral("Labels"), std::nullopt});
  const Context& ctx = pdf.context();
  const std::vector<LabelItem> labels = expandLabels(items);
  if (size == LabelSize::a4Sheet) {
    // Cells from the top edge without gaps, three to a row from the right edge, eight rows (296
    // of the page's 297 mm). The page is drawn whole: no margins.
    for (size_t first = 0; first < labels.size(); first += kPerSheet) {
      std::vector<Placed> cells;
      for (size_t k = first; k < std::min(labels.size(), first + kPerSheet); ++k) {
        const int at = int(k - first);
        const QRectF cell(kA4W - (at % kAcross + 1) * kCellW, (at / kAcross) * kCellH, kCellW, kCellH);
        cells.push_back({cell, label(ctx, labels[k], fonts, showPrice, storeName, kCellH, kCellW)});
      }
      pdf.addPage({kA4W, kA4H, {}}, canvas(kA4W, kA4H, std::move(cells)));
    }
  } else {
    const QSizeF page = labelPage(size);
    for (const LabelItem& item : labels)
      pdf.addPage({page.width(), page.height(), {}}, label(ctx, item, fonts, showPrice, storeName, page.height(), page.width()));
  }
  co_return pdf.finish();
}

QCoro::Task<bool> printLabels(std::vector<LabelItem> items, bool showPrice, LabelSize size, QString storeName) {
  const QByteArray bytes = co_await buildLabelsPdf(items, showPrice, size, storeName);
  const LayoutCallback layout = [bytes](PrintFormat) -> QCoro::Task<QByteArray> { co_return QByteArray(bytes); };
  const bool printed = co_await printingService().layoutPdf(QStringLiteral("labels"), labelPrintFormat(size), layout);
  co_return printed;
}

}  // namespace dm
