/*
 * Lays out a quotation, held as JSON, as an A4 PDF and sends it to the printer or the share sheet.
 * Quote picks the seller, customer and lines out of the JSON once, then turns them into a list of
 * blocks from top to bottom, which the PDF document places on its pages. Amounts are printed as
 * the quote holds them; nothing is added up or recalculated here. Printing and sharing both start
 * from quotePdfBytes, which adds the store logo and the palette's colours, and then use the same
 * delivery functions as invoices. No readiness check is made.
 */
#include "print/quote_pdf.h"

#include "core/brand_palette.h"
#include "core/format.h"
#include "data/json_read.h"
#include "dm/docs/codes.h"
#include "dm/docs/pdf_document.h"
#include "print/pdf_pieces.h"
#include "print/printing.h"

namespace dm {

using namespace docs;

namespace {

// A4 in points, with margins of 14 mm (39.69) and 12 mm (34.02) in turn.
const PageFormat kQuotePage{595.28, 841.89, {39.69, 34.02, 39.69, 34.02}};

// A quote's value in its text form: a text as it is, a number or flag as JSON, nothing as empty.
using field::textOf;

double amountOf(const Json& obj, const char* key) { return field::d(field::at(obj, key)); }

// The layout of one quotation. It refers to the JSON and the fonts without copying them, so both
// must outlive it.
class Quote {
public:
  Quote(const Json& q, const PdfFonts& f, QColor brand, QColor soft) : q(q), f(f), brand(brand), soft(soft) {
    seller = field::map(field::at(q, "seller"));
    // A customer that is missing or not an object leaves this empty, and info() then leaves out
    // the customer's three rows.
    if (const Json& c = field::at(q, "customer"); c.is_object()) customer = c;
    // Entries that are not objects are dropped here, before numbering, so the printed row numbers
    // have no gaps.
    if (const Json& l = field::at(q, "lines"); l.is_array())
      for (const Json& line : l)
        if (line.is_object()) lines.push_back(line);
    // Only a JSON true counts. A missing flag, the text "true" or the number 1 leaves the seller
    // unregistered, and totals() then prints no VAT rows.
    registered = field::at(seller, "vat_registered") == Json(true);
  }

  std::vector<Block> blocks(const std::optional<QImage>& logo) const {
    std::vector<Block> out;
    const auto add = [&](NodePtr n) { out.push_back({std::move(n)}); };
    add(header(logo));
    add(space(10));
    add(info());
    add(space(12));
    // The column titles go through the same tableRow as the lines, which keeps both on the same
    // column widths.
    add(tableRow({cell(QStringLiteral("#"), false, bold9()), cell(QStringLiteral("الصنف · Item"), false, bold9()),
                  cell(QStringLiteral("الكمية · Qty"), false, bold9()), cell(QStringLiteral("السعر · Price"), true, bold9()),
                  cell(QStringLiteral("الإجمالي · Total"), true, bold9())},
                 soft, true));
    for (size_t i = 0; i < lines.size(); ++i) add(lineRow(int(i) + 1, lines[i]));
    add(space(10));
    add(totals());
    const QString note = textOf(q, "note");
    // The gap, the heading and the text appear together or not at all, so an empty note leaves no
    // stray heading.
    if (!note.isEmpty()) {
      add(space(12));
      add(text(QStringLiteral("ملاحظات · Notes"), pdfStyle(f.boldFont, 9.5)));
      out.push_back({text(note, pdfStyle(f.regularFont, 9.5)), true});
    }
    add(space(16));
    add(text(QStringLiteral("هذا عرض سعر وليس فاتورة ضريبية. تصدر الفاتورة عند الشراء."),
             pdfStyle(f.mediumFont, 9, paper::secondary)));
    add(text(QStringLiteral("This is a quotation, not a tax invoice. The invoice is issued on purchase."), grey()));
    return out;
  }

private:
  TextStyle value() const { return pdfStyle(f.mediumFont, 9.5); }
  TextStyle grey() const { return pdfStyle(f.regularFont, 7.7, paper::muted); }
  TextStyle bold9() const { return pdfStyle(f.boldFont, 9); }
  TextStyle body() const { return pdfStyle(f.regularFont, 9.5); }

  NodePtr header(const std::optional<QImage>& logo) const {
    std::vector<RowItem> items;
    if (logo) {
      items.push_back(fixed(picture(*logo, 56, 56), 56));
      items.push_back(fixed(space(0), 10));
    }
    // The seller's name is always placed, even when empty; each detail after it takes a line only
    // when it has text.
    std::vector<NodePtr> s{text(textOf(seller, "name"), pdfStyle(f.boldFont, 13.5, brand))};
    if (const QString en = textOf(seller, "name_en"); !en.isEmpty()) s.push_back(text(en, grey()));
    if (const QString vat = textOf(seller, "vat_number"); !vat.isEmpty())
      s.push_back(text(QStringLiteral("الرقم الضريبي · VAT ") + vat, grey()));
    // A phone number reads left to right, so the direction is forced while the alignment keeps it
    // on the right.
    if (const QString phone = textOf(seller, "phone"); !phone.isEmpty()) s.push_back(text(phone, grey().ltr().aligned(Qt::AlignRight)));
    if (const QString address = textOf(seller, "address"); !address.isEmpty()) s.push_back(text(address, grey()));
    // Takes the width left over between the fixed logo and the title block, which is as wide as
    // its content.
    items.push_back(flex(column(s)));
    // The QR text is assembled here the same way as in quotePayload. The two must change together,
    // or the printed code would no longer match the payload that function returns.
    const NodePtr title =
        column({text(QStringLiteral("عرض سعر"), pdfStyle(f.boldFont, 17.5, brand).aligned(Qt::AlignLeft)),
                text(QStringLiteral("Quotation"), pdfStyle(f.mediumFont, 10.5, paper::secondary).aligned(Qt::AlignLeft)), space(6),
                align(qrCode(QStringLiteral("DMQ:") + textOf(q, "id"), 64), Qt::AlignLeft)});
    items.push_back(natural(title));
    return row(items, VAlign::Top);
  }

  // One labelled row, with the label in a fixed 90 points so that the values line up. A value that
  // is empty or only spaces gives a null node instead of a row, and info() hands those nulls to
  // column as they are.
  NodePtr kv(const QString& ar, const QString& en, const QString& v) const {
    const QString shown = v.trimmed();
    if (shown.isEmpty()) return nullptr;
    return pad(row({fixed(text(bilingual(ar, en), pdfStyle(f.regularFont, 8.5, paper::secondary)), 90),
                    flex(text(isolate(shown), value()))},
                   VAlign::Center),
               {0, 1.5, 0, 1.5});
  }

  NodePtr info() const {
    // The creation time is cut at its "T": "2025-03-09T14:20:00" prints as "2025-03-09". The day
    // is the one written in the text, with no time zone conversion, and a text without a "T"
    // prints whole.
    std::vector<NodePtr> rows{kv(QStringLiteral("رقم العرض"), QStringLiteral("No."), textOf(q, "quote_no")),
                              kv(QStringLiteral("التاريخ"), QStringLiteral("Date"), textOf(q, "created_at").section(u'T', 0, 0)),
                              kv(QStringLiteral("صالح حتى"), QStringLiteral("Valid until"), textOf(q, "valid_until"))};
    if (customer) {
      rows.push_back(kv(QStringLiteral("العميل"), QStringLiteral("Customer"), textOf(*customer, "name")));
      rows.push_back(kv(QStringLiteral("الجوال"), QStringLiteral("Phone"), textOf(*customer, "phone")));
      rows.push_back(kv(QStringLiteral("الرقم الضريبي"), QStringLiteral("VAT no."), textOf(*customer, "vat_number")));
    }
    rows.push_back(kv(QStringLiteral("أعدّه"), QStringLiteral("By"), textOf(q, "created_by")));
    BoxStyle panel;
    panel.fill = soft;
    panel.radius = 6;
    panel.padding = {10, 10, 10, 10};
    return box(column(rows), panel);
  }

  // Left-aligned cells hold amounts: they read left to right.
  NodePtr cell(const QString& t, bool end, const TextStyle& style) const {
    return pad(text(t, end ? style.ltr().aligned(Qt::AlignLeft) : style.aligned(Qt::AlignRight)), {5, 5, 5, 5});
  }
  // For content that is already laid out, such as the two-line item name; the padding equals that
  // of the text cells, so both kinds line up in a row.
  NodePtr cell(NodePtr content) const { return pad(std::move(content), {5, 5, 5, 5}); }

  // Expects exactly the five cells in column order; they are indexed without a check. Four columns
  // take a fixed 22 + 58 + 70 + 80 = 230 points, and the item name gets the rest of the width.
  NodePtr tableRow(std::vector<NodePtr> c, std::optional<QColor> fill, bool header) const {
    BoxStyle strip;
    strip.fill = fill;
    // The header is closed by a full point in the brand colour, each line by a thinner grey rule.
    strip.bottomRule = header ? brand : paper::rule;
    strip.bottomRuleWidth = header ? 1 : 0.6;
    return box(row({fixed(c[0], 22), flex(c[1]), fixed(c[2], 58), fixed(c[3], 70), fixed(c[4], 80)}, VAlign::Center), strip);
  }

  // The line total is the stored one, not quantity times price, so the row shows what the quote
  // says even where rounding would differ. The quantity follows printedQuantity: 3 prints as 3,
  // and 1.5 as 1.50.
  NodePtr lineRow(int position, const Json& l) const {
    std::vector<NodePtr> name{text(textOf(l, "name"), value())};
    if (const QString en = textOf(l, "name_en"); !en.isEmpty()) name.push_back(text(en, grey()));
    return tableRow({cell(QString::number(position), false, body().colored(paper::muted).ltr()), cell(column(name)),
                     cell(printedQuantity(amountOf(l, "quantity")), false, body().ltr()),
                     cell(n2(amountOf(l, "unit_price")), true, body()), cell(n2(amountOf(l, "line_total")), true, value())},
                    std::nullopt, false);
  }

  // One row of the totals. The grand total is set apart by a brand-coloured strip, white and
  // larger type, and the currency after its figure; the other rows show the bare amount.
  NodePtr total(const QString& ar, const QString& en, double amount, bool grand = false) const {
    const QColor white(Qt::white);
    BoxStyle strip;
    if (grand) strip.fill = brand;
    strip.padding = {10, grand ? 7.0 : 4.0, 10, grand ? 7.0 : 4.0};
    const NodePtr label = text(bilingual(ar, en), grand ? pdfStyle(f.boldFont, 9.5, white) : pdfStyle(f.mediumFont, 9.5));
    const NodePtr figure = grand ? text(n2(amount) + QStringLiteral(" SAR"), pdfNumberStyle(f.boldFont, 12.5, white))
                                 : text(n2(amount), pdfNumberStyle(f.boldFont, 9.5));
    return box(row({flex(label), natural(figure)}, VAlign::Center), strip);
  }

  NodePtr totals() const {
    std::vector<NodePtr> t;
    // A registered seller with 100.00 before VAT and 15.00 VAT gets three rows ending in the
    // stored total, 115.00. An unregistered one gets the single grand row, whose label does not
    // mention VAT.
    if (registered) {
      t.push_back(total(QStringLiteral("قبل الضريبة"), QStringLiteral("Before VAT"), amountOf(q, "subtotal")));
      t.push_back(total(QStringLiteral("ضريبة القيمة المضافة"), QStringLiteral("VAT"), amountOf(q, "vat_total")));
      t.push_back(total(QStringLiteral("الإجمالي شامل الضريبة"), QStringLiteral("Total"), amountOf(q, "total"), true));
    } else {
      t.push_back(total(QStringLiteral("الإجمالي"), QStringLiteral("Total"), amountOf(q, "total"), true));
    }
    // The empty flexible item takes the remaining width and keeps the totals in a block of 250
    // points at one side.
    return row({flex(space(0)), fixed(column(t), 250)}, VAlign::Top);
  }

  const Json& q;
  const PdfFonts& f;
  QColor brand, soft;
  Json seller;
  std::optional<Json> customer;
  std::vector<Json> lines;
  bool registered = false;
};

}  // namespace

// A quote with the id 42 gives "DMQ:42". The id is used as it is, so a quote without one gives the
// bare prefix.
QString quotePayload(const Json& quote) { return QStringLiteral("DMQ:") + textOf(quote, "id"); }

// The quote is taken by value because loading the fonts may suspend: the coroutine then owns the
// JSON that page refers to until the PDF is finished. The fonts are a local declared before page
// for the same reason.
QCoro::Task<QByteArray> buildQuotePdf(Json quote, QRgb brand, QRgb brandSoft, std::optional<QByteArray> logo) {
  const PdfFonts fonts = co_await PdfFonts::load();
  const Quote page(quote, fonts, QColor::fromRgba(brand), QColor::fromRgba(brandSoft));
  PdfDocument pdf({textOf(quote, "quote_no"), textOf(field::map(field::at(quote, "seller")), "name")});
  pdf.addFlow(kQuotePage, page.blocks(logoImage(logo)));
  co_return pdf.finish();
}

QCoro::Task<QByteArray> quotePdfBytes(reactive::Container& c, Json quote) {
  std::optional<QByteArray> logo;
  try {
    logo = co_await c.future(printLogoProvider);
  } catch (...) {
    logo.reset();  // a logo problem never stops a quotation
  }
  co_return co_await buildQuotePdf(quote, AppColors::brand(), AppColors::brandSoft(), logo);
}

QCoro::Task<void> printQuote(reactive::Container& c, Json quote) {
  const QByteArray bytes = co_await quotePdfBytes(c, quote);
  // Only the printer is taken from the settings; the saved paper plays no part, and a till set to
  // a roll still prints its quotations as A4.
  const PrintSettings settings = co_await c.future(printSettingsProvider);
  co_await printPdfBytes(settings, bytes, textOf(quote, "quote_no"), printFormatFor(PaperSize::a4));
}

QCoro::Task<void> shareQuotePdf(reactive::Container& c, Json quote) {
  const QByteArray bytes = co_await quotePdfBytes(c, quote);
  const QString number = textOf(quote, "quote_no");
  // The file name is cleaned of characters that files cannot carry, so "Q/7" becomes "Q-7.pdf",
  // while the number passed beside it stays as written.
  co_await printingService().sharePdf(bytes, shareFileName(number), number);
}

}  // namespace dm
