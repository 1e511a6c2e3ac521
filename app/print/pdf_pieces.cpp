/*
 * Supplies the fonts, wording and text styles that printed PDFs have in common. PdfFonts::load()
 * reads three cuts from folder(), registers them with Qt and keeps the outcome in loaded() for the
 * rest of the process. A second group of functions turns a sales document into what is printed:
 * its title, buyer, exemption notes and QR text. The style functions then combine a loaded cut
 * with size, colour and reading direction for the layout nodes.
 */
#include "print/pdf_pieces.h"

#include "core/format.h"
#include "data/sales_models.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QSet>

#include <cmath>

#include <memory>
#include <stdexcept>
#include <variant>

namespace dm {

// A non-empty environment variable wins over the folder beside the executable. It counts up to the
// first PdfFonts::load() only, since the outcome of that call is kept.
QString PdfFonts::folder() {
  const QString fromEnv = qEnvironmentVariable("DUNMORA_FONTS");
  if (!fromEnv.isEmpty()) return fromEnv;
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("data/assets/fonts"));
}

namespace {

QByteArray readFont(const QString& cut) {
  QFile f(QDir(PdfFonts::folder()).absoluteFilePath(QStringLiteral("IBMPlexSansArabic-") + cut + QStringLiteral(".ttf")));
  // The path goes into the message because the failure is stored and thrown again for later PDFs,
  // far from this call.
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("pdf fonts: cannot read " + f.fileName().toStdString());
  QByteArray bytes = f.readAll();
  if (bytes.isEmpty()) throw std::runtime_error("pdf fonts: empty " + f.fileName().toStdString());
  return bytes;
}

// The cut registered from its bytes: the family the file names, at the cut's weight.
QFont registered(const QByteArray& bytes, QFont::Weight weight) {
  // Qt answers -1 for data it cannot use as a font. That case and a font without a family name end
  // in the same exception.
  const int id = QFontDatabase::addApplicationFontFromData(bytes);
  const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) throw std::runtime_error("pdf fonts: a font file cannot be read");
  QFont font(families.first());
  font.setWeight(weight);
  return font;
}

// The one result of the process: the fonts, or the failure that every later PDF repeats.
std::variant<std::monostate, PdfFonts, std::exception_ptr>& loaded() {
  static std::variant<std::monostate, PdfFonts, std::exception_ptr> result;
  return result;
}

}  // namespace

// Only the first call does the work; it has no co_await inside, so no other coroutine of the
// thread can see the result half made. A failure is kept as well: putting the files in place later
// helps only after a restart.
QCoro::Task<PdfFonts> PdfFonts::load() {
  auto& result = loaded();
  if (std::holds_alternative<std::monostate>(result)) {
    // The three files are small and local; reading them at once keeps the one result shared.
    try {
      // Filled as a local and stored only when all three cuts are ready, so a failure at the third
      // leaves no partial set behind.
      PdfFonts fonts;
      fonts.regular = readFont(QStringLiteral("Regular"));
      fonts.medium = readFont(QStringLiteral("Medium"));
      fonts.bold = readFont(QStringLiteral("Bold"));
      fonts.regularFont = registered(fonts.regular, QFont::Normal);
      fonts.mediumFont = registered(fonts.medium, QFont::Medium);
      fonts.boldFont = registered(fonts.bold, QFont::Bold);
      result = std::move(fonts);
    } catch (...) {
      result = std::current_exception();
    }
  }
  // Thrown inside the coroutine, so the caller meets it at its co_await.
  if (auto* error = std::get_if<std::exception_ptr>(&result)) std::rethrow_exception(*error);
  co_return std::get<PdfFonts>(result);
}

// The order of the tests matters. Credit and debit notes come first and keep their title even
// without VAT registration; a seller without registration never gets a tax title; an export that
// is also "standard" is titled as an export.
std::pair<QString, QString> documentTitle(const InvoiceDoc& doc) {
  if (doc.kind == u"credit_note") return {QStringLiteral("إشعار دائن"), QStringLiteral("Credit Note")};
  if (doc.kind == u"debit_note") return {QStringLiteral("إشعار مدين"), QStringLiteral("Debit Note")};
  if (!doc.seller.vatRegistered) return {QStringLiteral("فاتورة"), QStringLiteral("Invoice")};
  if (doc.isExport) return {QStringLiteral("فاتورة ضريبية · تصدير"), QStringLiteral("Tax Invoice · Export")};
  if (doc.invoiceType == u"standard") return {QStringLiteral("فاتورة ضريبية"), QStringLiteral("Tax Invoice")};
  return {QStringLiteral("فاتورة ضريبية مبسطة"), QStringLiteral("Simplified Tax Invoice")};
}

// The buyer record is taken whole and not filled up from the customer fields. Without it the
// customer's name decides: a phone or VAT number alone yields no buyer.
std::optional<Buyer> printedBuyer(const InvoiceDoc& doc) {
  if (doc.buyer) return doc.buyer;
  if (!doc.customerName) return std::nullopt;
  Buyer b;
  b.name = *doc.customerName;
  b.vatNumber = doc.customerVat;
  b.phone = doc.customerPhone;
  return b;
}

namespace {
QString categoryLabel(const QString& category) {
  if (category == u"Z") return QStringLiteral("صفرية · Zero rated");
  if (category == u"E") return QStringLiteral("معفاة · Exempt");
  if (category == u"O") return QStringLiteral("خارج النطاق · Out of scope");
  return category;
}
}  // namespace

// One note for each pair of category and exemption code, in the order of the lines. When lines
// share a pair but differ in their reason, the first line's reason is printed.
QStringList exemptionNotes(const InvoiceDoc& doc) {
  QStringList notes;
  QSet<QString> seen;
  for (const InvoiceLine& line : doc.lines) {
    if (line.vatRate != 0 || !line.vatCategory || *line.vatCategory == u"S") continue;
    // A missing code is a value of its own, apart from every written code.
    const QString key = *line.vatCategory + QChar(0x1F) +
                        (line.vatExemptionCode ? QStringLiteral("=") + *line.vatExemptionCode : QStringLiteral("-"));
    if (seen.contains(key)) continue;
    seen.insert(key);
    // The reason is preferred, then the code; with neither, the note ends after the colon.
    // A4::exemptionNote() looks for the leading "0% ".
    notes << QStringLiteral("0% ") + categoryLabel(*line.vatCategory) + QStringLiteral(": ") +
                 line.vatExemptionReason.value_or(line.vatExemptionCode.value_or(QString()));
  }
  return notes;
}

QString printedMethodLabel(const QString& method) {
  static const QHash<QString, QString> labels = {
      {QStringLiteral("cash"), QStringLiteral("نقدًا · Cash")},
      {QStringLiteral("mada"), QStringLiteral("شبكة مدى · Mada")},
      {QStringLiteral("credit_card"), QStringLiteral("بطاقة ائتمانية · Credit card")},
      {QStringLiteral("applepay"), QStringLiteral("Apple Pay")},
      {QStringLiteral("stcpay"), QStringLiteral("STC Pay")},
      {QStringLiteral("tabby"), QStringLiteral("تابي · Tabby")},
      {QStringLiteral("tamara"), QStringLiteral("تمارا · Tamara")},
      {QStringLiteral("transfer"), QStringLiteral("تحويل بنكي · Transfer")},
      {QStringLiteral("credit"), QStringLiteral("آجل · On credit")},
      {QStringLiteral("balance"), QStringLiteral("خصم من الرصيد · Balance")},
      {QStringLiteral("exchange"), QStringLiteral("استبدال · Exchange")},
      {QStringLiteral("card"), QStringLiteral("إلى البطاقة · To card")},
  };
  // A method without an entry is printed as its raw code, so a new one still shows on paper.
  return labels.value(method, method);
}

// 3 prints as "3" and 2.5 as "2.50". The tolerance lets a sum such as 2.9999999999 count as 3
// instead of printing "3.00".
QString printedQuantity(double quantity) {
  if (std::abs(quantity - std::round(quantity)) < 1e-9) return QString::number(qint64(std::llround(quantity)));
  return QString::number(quantity, 'f', 2);
}

QString printedRate(double rate) { return printedQuantity(rate) + u'%'; }

QString documentQrText(const InvoiceDoc& doc) {
  // Once the zatca part exists it alone decides: if it has no code the result is empty, with no
  // fall back to doc.qr.
  if (doc.zatca) return doc.zatca->qr.value_or(QString());
  return doc.qr;
}

docs::TextStyle pdfStyle(const QFont& cut, double size, const QColor& color) {
  docs::TextStyle s;
  s.font = cut;
  s.size = size;
  s.color = color;
  s.lineSpacing = 1;
  // Each paragraph in the direction of its first letter: an English line keeps its full stop at
  // its end, though the page reads right to left and the line stands at the right.
  s.direction = Qt::LayoutDirectionAuto;
  return s;
}

// Fixed left to right, because a figure has no letter from which the automatic direction could be
// taken.
docs::TextStyle pdfNumberStyle(const QFont& cut, double size, const QColor& color) {
  return pdfStyle(cut, size, color).ltr();
}

docs::NodePtr printedDateTime(const QDateTime& at, const docs::TextStyle& style, Qt::Alignment align) {
  const QString shown = fmtDateTime(at);
  // Cuts at the first and the last blank. In "31/12/2030 04:05 م" these are at 10 and 16, giving
  // the date, five characters of time and the mark. Text without an Arabic mark at its end stays
  // in one piece.
  const qsizetype blank = shown.lastIndexOf(u' ');
  const QString mark = blank > 0 ? shown.mid(blank + 1) : QString();
  const bool arabicMark = mark == u"ص" || mark == u"م";
  if (!arabicMark) return docs::align(docs::text(shown, style.ltr()), align);
  // Read from the right as Arabic reads: the date, the time, then its mark at the left end.
  const qsizetype gap = shown.indexOf(u' ');
  return docs::align(docs::row({docs::natural(docs::text(shown.left(gap), style.ltr())),
                                docs::natural(docs::text(shown.mid(gap + 1, blank - gap - 1), style.ltr())),
                                docs::natural(docs::text(mark, style))},
                               docs::VAlign::Top, 2.5),
                     align);
}

QString bilingual(const QString& ar, const QString& en) { return ar + QStringLiteral(" · ") + docs::isolate(en); }

// Missing, empty and undecodable bytes all give no logo instead of an error, so the document
// prints without one.
std::optional<QImage> logoImage(const std::optional<QByteArray>& bytes) {
  if (!bytes || bytes->isEmpty()) return std::nullopt;
  QImage image = QImage::fromData(*bytes);
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace dm
