#include "print/quote_pdf.h"

#include "core/brand_palette.h"
#include "core/failure.h"
#include "core/format.h"
#include "data/json_read.h"
#include "print/printing.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace dm {

namespace {
// A quote's value in its text form: a text as it is, anything else as JSON, nothing as empty.
QString textOf(const Json& quote, const char* key) {
  const Json& v = field::at(quote, key);
  if (v.is_null()) return {};
  return v.is_string() ? qstr(v.get<std::string>()) : qstr(v.dump());
}
}  // namespace

QString quotePayload(const Json& quote) { return QStringLiteral("DMQ:") + textOf(quote, "id"); }

// One A4 page with the quote number, its total and its payload written out. The quotation's
// layout with its QR code takes its place.
QCoro::Task<QByteArray> buildQuotePdf(Json quote, QRgb brand, QRgb, std::optional<QByteArray>) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setTitle(textOf(quote, "quote_no"));
    writer.setCreator(QStringLiteral("Dunmora"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter p(&writer);
    QFont font(QStringLiteral("IBM Plex Sans Arabic"));
    font.setPointSizeF(12);
    p.setFont(font);
    p.setPen(QColor::fromRgba(brand));
    const QString text = QStringLiteral("عرض سعر · Quotation\n") + textOf(quote, "quote_no") + QStringLiteral("\n\n") +
                         n2(field::d(field::at(quote, "total"))) + QStringLiteral(" SAR\n\n") + quotePayload(quote);
    p.drawText(p.viewport(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
  }
  co_return out;
}

QCoro::Task<QByteArray> quotePdfBytes(reactive::Container& c, Json quote) {
  std::optional<QByteArray> logo;
  try {
    logo = co_await c.future(printLogoProvider);
  } catch (...) {
    logo.reset();
  }
  co_return co_await buildQuotePdf(quote, AppColors::brand(), AppColors::brandSoft(), logo);
}

// The hand-over to a printer and to the share sheet comes with the printing service; until then
// both report that they could not be done.
QCoro::Task<void> printQuote(reactive::Container& c, Json quote) {
  const QByteArray pdf = co_await quotePdfBytes(c, quote);
  (void)pdf;
  throw LocalFailure(QStringLiteral("printing_unavailable"));
}

QCoro::Task<void> shareQuotePdf(reactive::Container& c, Json quote) {
  const QByteArray pdf = co_await quotePdfBytes(c, quote);
  (void)pdf;
  throw LocalFailure(QStringLiteral("sharing_unavailable"));
}

}  // namespace dm
