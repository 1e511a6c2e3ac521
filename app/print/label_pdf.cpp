#include "print/label_pdf.h"

#include "core/failure.h"
#include "core/format.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace dm {

std::vector<LabelItem> expandLabels(const std::vector<LabelItem>& items) {
  std::vector<LabelItem> out;
  for (const LabelItem& item : items)
    for (int i = 0; i < item.count; ++i) out.push_back(item);
  return out;
}

namespace {
QPageSize labelPage(LabelSize size) {
  switch (size) {
    case LabelSize::roll50x30: return QPageSize(QSizeF(50, 30), QPageSize::Millimeter);
    case LabelSize::roll40x25: return QPageSize(QSizeF(40, 25), QPageSize::Millimeter);
    case LabelSize::a4Sheet: return QPageSize(QPageSize::A4);
  }
  return QPageSize(QPageSize::A4);
}
}  // namespace

// One page per label with its texts and the barcode's digits. The labels' own layout with the
// drawn barcode and the A4 sheet of 24 takes its place.
QCoro::Task<QByteArray> buildLabelsPdf(std::vector<LabelItem> items, bool showPrice, LabelSize size,
                                       QString storeName) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setTitle(QStringLiteral("Labels"));
    writer.setCreator(QStringLiteral("Dunmora"));
    writer.setPageSize(labelPage(size));
    writer.setPageMargins(QMarginsF(1, 1, 1, 1), QPageLayout::Millimeter);
    QPainter p(&writer);
    QFont font(QStringLiteral("IBM Plex Sans Arabic"));
    font.setPointSizeF(6);
    p.setFont(font);
    bool first = true;
    for (const LabelItem& label : expandLabels(items)) {
      if (!first) writer.newPage();
      first = false;
      QString text = storeName + QStringLiteral("\n") + label.name;
      if (!label.detail.isEmpty()) text += QStringLiteral("\n") + label.detail;
      text += QStringLiteral("\n") + label.barcode;
      if (showPrice) text += QStringLiteral("\n") + n2(label.price) + QStringLiteral(" SAR");
      p.drawText(p.viewport(), Qt::AlignCenter | Qt::TextWordWrap, text);
    }
  }
  co_return out;
}

// The print dialog comes with the printing service; until then printing labels reports that it
// could not be done, after the labels were laid out.
QCoro::Task<void> printLabels(std::vector<LabelItem> items, bool showPrice, LabelSize size, QString storeName) {
  const QByteArray pdf = co_await buildLabelsPdf(items, showPrice, size, storeName);
  (void)pdf;
  throw LocalFailure(QStringLiteral("printing_unavailable"));
}

}  // namespace dm
