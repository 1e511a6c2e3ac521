/*
 * Lays out a sales document on A4 as a list of blocks from top to bottom and adds it to a PDF as a
 * flow. addA4Invoice() builds a short-lived A4 over the caller's data, takes its blocks once and
 * lends its footer method to the flow, which passes the page number and the page count. Small
 * methods return layout nodes that larger ones nest, and none of them changes state. VAT
 * registration decides the table's columns, the line figures and the totals, so the methods that
 * build these have to agree on it.
 */
#include "print/invoice_a4.h"

#include "core/format.h"
#include "dm/docs/codes.h"
#include "dm/docs/pdf_document.h"

#include <cmath>

namespace dm {

using namespace docs;

namespace {

// Page: 14 mm left and right, 12 mm top and bottom.
const PageFormat kA4{595.28, 841.89, {39.69, 34.02, 39.69, 34.02}};
// Columns right to left: row number, description (the rest), quantity, unit price, taxable
// amount, VAT, total.
constexpr double kNumberW = 22, kQtyW = 40, kUnitW = 62, kTaxableW = 70, kVatW = 66, kTotalW = 72;

// Keeps references to the document, fonts and colours, not copies, so the three must outlive the
// object and anything that still calls it.
class A4 {
public:
  A4(const InvoiceDoc& doc, const PdfFonts& f, const DocumentColors& c) : d(doc), f(f), c(c) {}

  // The order of the add() calls is the order on paper. Each invoice line is a block of its own
  // instead of part of one tall table, which gives the flow a place to break between any two
  // lines.
  std::vector<Block> blocks(const std::optional<QImage>& logo) const {
    std::vector<Block> out;
    const auto add = [&](NodePtr n) { out.push_back({std::move(n)}); };
    add(header(logo));
    add(space(10));
    add(titleBand());
    add(space(10));
    add(row({flex(invoiceBox()), flex(buyerBox())}, VAlign::Top, 10));
    add(space(12));
    add(tableHeader());
    for (size_t i = 0; i < d.lines.size(); ++i) add(lineRow(int(i) + 1, d.lines[i]));
    add(space(10));
    add(paymentsAndTotals());
    const QStringList terms = d.printedTerms();
    if (!terms.isEmpty()) {
      // The heading and the first term form one block, so a page cannot end with the heading
      // alone. Three terms give this block with "1." and then separate blocks for "2." and "3.".
      add(column({space(14), rule({1, 1, paper::rule}), space(8),
                  text(QStringLiteral("الشروط والأحكام · Terms and conditions"), pdfStyle(f.boldFont, 9, c.brand)), space(2),
                  term(1, terms[0])}));
      for (qsizetype i = 1; i < terms.size(); ++i) add(term(int(i) + 1, terms[i]));
    }
    // Trimmed first, so that a footer of blanks adds neither the gap nor an empty block.
    const QString footer = d.seller.footer.value_or(QString()).trimmed();
    if (!footer.isEmpty()) {
      add(space(14));
      out.push_back({text(footer, secondary()), true});  // the one block that may run on
    }
    return out;
  }

  // Called per page, once the number of pages is known. The two numbers are left-to-right texts
  // apart from the Arabic words around them; the count takes its natural width and the seller's
  // name with the invoice number gets the rest.
  NodePtr pageFooter(int page, int pages) const {
    const TextStyle n = note();
    const NodePtr count = row({natural(text(QStringLiteral("صفحة"), n)), natural(text(QString::number(page), n.ltr())),
                               natural(text(QStringLiteral("من"), n)), natural(text(QString::number(pages), n.ltr()))},
                              VAlign::Center, 2.5);
    return column({rule({1, 1, paper::rule}), space(6),
                   row({flex(text(d.seller.name + QStringLiteral(" · ") + d.invoiceNo, n)), natural(count)}, VAlign::Center)});
  }

private:
  TextStyle plain() const { return pdfStyle(f.regularFont, 9); }
  TextStyle value() const { return pdfStyle(f.mediumFont, 9); }
  TextStyle heading() const { return pdfStyle(f.boldFont, 9); }
  TextStyle secondary() const { return pdfStyle(f.regularFont, 9, paper::secondary); }
  TextStyle grey() const { return pdfStyle(f.regularFont, 9, paper::muted); }
  TextStyle note() const { return pdfStyle(f.regularFont, 7.4, paper::muted); }
  TextStyle noteDark() const { return pdfStyle(f.regularFont, 7.4, paper::secondary); }
  // Money stands at the left edge of its cell, opposite the labels on the right. The money columns
  // of tableHeader() are aligned left to match.
  TextStyle amount(const QFont& cut, double size, const QColor& color = paper::black) const {
    return pdfNumberStyle(cut, size, color).aligned(Qt::AlignLeft);
  }
  // The one switch between the five-column and the seven-column table. tableHeader(), lineRow()
  // and cells() each ask it, so a change of condition belongs here and not in one of them.
  bool registered() const { return d.seller.vatRegistered; }

  // Optional lines are left out when missing or empty, so the column closes up without holes. The
  // logo gets a box of 85.04 x 62.36 points (30 x 22 mm); without a logo the text column is the
  // only item and has the full width.
  NodePtr header(const std::optional<QImage>& logo) const {
    const Seller& s = d.seller;
    std::vector<NodePtr> col{text(s.name, pdfStyle(f.boldFont, 17))};
    if (s.nameEn && !s.nameEn->isEmpty()) col.push_back(text(*s.nameEn, grey()));
    col.push_back(space(4));
    if (s.address && !s.address->isEmpty()) col.push_back(text(*s.address, secondary()));
    col.push_back(branchLine(secondary()));
    if (s.vatNumber && !s.vatNumber->isEmpty())
      col.push_back(text(QStringLiteral("الرقم الضريبي VAT: ") + *s.vatNumber, value()));
    if (s.crNumber && !s.crNumber->isEmpty())
      col.push_back(text(QStringLiteral("السجل التجاري CR: ") + *s.crNumber, secondary()));
    std::vector<RowItem> items{flex(column(col))};
    if (logo) items.push_back(fixed(picture(*logo, 85.04, 62.36), 85.04));
    return row(items, VAlign::Top);
  }

  // The branch, then " · " and the phone: the phone a text of its own, so that its digits are
  // not shaped as part of an Arabic run.
  NodePtr branchLine(const TextStyle& style) const {
    const QString phone = d.seller.phone.value_or(QString());
    if (phone.isEmpty()) return text(d.branchName, style);
    return align(row({natural(text(d.branchName + QStringLiteral(" ·"), style)), natural(text(phone, style.ltr()))},
                     VAlign::Top, 2.5),
                 Qt::AlignRight);
  }

  // Only a credit note swaps the store's colours for the fixed credit ones; a debit note keeps the
  // store's band and differs from an invoice by its title alone.
  NodePtr titleBand() const {
    const auto [ar, en] = documentTitle(d);
    const bool credit = d.isCreditNote();
    const NodePtr titles =
        column({text(ar, pdfStyle(f.boldFont, 15, credit ? paper::creditTitle : c.brand)), text(en, secondary())});
    const NodePtr number = column({text(d.invoiceNo, amount(f.boldFont, 12)),
                                   printedDateTime(d.issuedAt, secondary(), Qt::AlignLeft)});
    BoxStyle band;
    band.fill = credit ? paper::creditBand : c.brandSoft;
    band.radius = 6;
    band.padding = {12, 8, 12, 8};
    return box(row({flex(titles), natural(number)}, VAlign::Center), band);
  }

  NodePtr label(const QString& ar, const QString& en) const {
    return column({text(ar, pdfStyle(f.mediumFont, 8.4, paper::secondary)), text(en, note())});
  }

  // Nothing for a missing or blank value. Values read in their own direction inside the Arabic
  // page.
  NodePtr field(const QString& ar, const QString& en, const std::optional<QString>& v) const {
    const QString shown = v.value_or(QString()).trimmed();
    // The null goes into the caller's rows untested, and from there to column(), so a missing
    // value takes its label away with it.
    if (shown.isEmpty()) return nullptr;
    return field(ar, en, text(isolate(shown), value()));
  }
  // The label has a fixed width of 92 points, which makes the values of a box start on one line
  // however long their labels are.
  NodePtr field(const QString& ar, const QString& en, NodePtr v) const {
    return pad(row({fixed(label(ar, en), 92), flex(std::move(v))}, VAlign::Top), {0, 2.2, 0, 2.2});
  }

  NodePtr titledBox(const QString& ar, const QString& en, NodePtr content) const {
    BoxStyle frame;
    frame.border = paper::rule;
    frame.borderWidth = 1;
    frame.radius = 6;
    frame.padding = {10, 8, 10, 8};
    const NodePtr title = row({natural(text(ar, pdfStyle(f.boldFont, 9.5, c.brand))), natural(text(en, note()))},
                              VAlign::Center, 6);
    return box(column({title, space(4), std::move(content)}), frame);
  }

  // The issue date and the supply date both come from issuedAt. Rows given as text vanish when
  // blank, through field(); the rows for the original invoice and the reason are tried for credit
  // and debit notes only.
  NodePtr invoiceBox() const {
    std::vector<NodePtr> rows{field(QStringLiteral("رقم الفاتورة"), QStringLiteral("Invoice number"), d.invoiceNo),
                              field(QStringLiteral("تاريخ الإصدار"), QStringLiteral("Issue date"), printedDateTime(d.issuedAt, value(), Qt::AlignRight)),
                              field(QStringLiteral("تاريخ التوريد"), QStringLiteral("Supply date"), fmtDate(d.issuedAt))};
    if (d.isNote()) {
      rows.push_back(field(QStringLiteral("الفاتورة الأصلية"), QStringLiteral("Original invoice"), d.originalInvoiceNo));
      // Tested here because fmtDate() is handed the date itself; the original number needs no
      // test, as field() drops a missing one.
      if (d.originalIssuedAt)
        rows.push_back(field(QStringLiteral("تاريخ الفاتورة الأصلية"), QStringLiteral("Original invoice date"),
                             fmtDate(*d.originalIssuedAt)));
      rows.push_back(field(QStringLiteral("سبب الإشعار"), QStringLiteral("Reason"), d.printedReason()));
    }
    rows.push_back(field(QStringLiteral("الفرع"), QStringLiteral("Branch"), d.branchName));
    rows.push_back(field(QStringLiteral("الموظف"), QStringLiteral("Issued by"), d.cashierName));
    return titledBox(QStringLiteral("بيانات الفاتورة"), QStringLiteral("Invoice details"), column(rows));
  }

  // A standard invoice calls the party a buyer, any other document a customer. Without buyer
  // details the box still prints, naming a cash customer, so the row beside invoiceBox() keeps its
  // two halves.
  NodePtr buyerBox() const {
    const bool standard = d.isStandard();
    const QString ar = standard ? QStringLiteral("المشتري") : QStringLiteral("العميل");
    const QString en = standard ? QStringLiteral("Buyer") : QStringLiteral("Customer");
    const std::optional<Buyer> b = printedBuyer(d);
    if (!b) return titledBox(ar, en, text(QStringLiteral("عميل نقدي · Cash customer"), value()));
    std::vector<NodePtr> rows{field(QStringLiteral("الاسم"), QStringLiteral("Name"), b->name),
                              field(QStringLiteral("الرقم الضريبي"), QStringLiteral("VAT number"), b->vatNumber),
                              field(QStringLiteral("السجل التجاري"), QStringLiteral("CR number"), b->crNumber)};
    if (b->idValue && !b->idValue->trimmed().isEmpty()) {
      // The backend sends the scheme with the value; without one the label names the ID alone.
      const QString scheme = b->idScheme.value_or(QString()).trimmed();
      rows.push_back(field(scheme.isEmpty() ? QStringLiteral("هوية المشتري") : QStringLiteral("هوية المشتري (") + scheme + u')',
                           QStringLiteral("Buyer ID"), b->idValue));
    }
    rows.push_back(field(QStringLiteral("الدولة"), QStringLiteral("Country"), b->country));
    rows.push_back(field(QStringLiteral("العنوان"), QStringLiteral("Address"), b->address));
    rows.push_back(field(QStringLiteral("الجوال"), QStringLiteral("Phone"), b->phone));
    return titledBox(ar, en, column(rows));
  }

  // The table's widths in its order: five columns without VAT registration, seven with it.
  std::vector<RowItem> cells(std::vector<NodePtr> n) const {
    // `n` must hold five nodes without VAT registration and seven with it, in column order. The
    // total is read with back() because its index moves: 4 of five, 6 of seven. The fixed widths
    // sum to 332 points with seven columns and 196 with five, out of the 515.9 between the
    // margins; the description takes what remains.
    std::vector<RowItem> out{fixed(n[0], kNumberW), flex(n[1]), fixed(n[2], kQtyW), fixed(n[3], kUnitW)};
    if (registered()) {
      out.push_back(fixed(n[4], kTaxableW));
      out.push_back(fixed(n[5], kVatW));
    }
    out.push_back(fixed(n.back(), kTotalW));
    return out;
  }

  // Goes through the same cells() as the lines, so heading and figures share their widths. The
  // alignments are set separately here and in lineRow(), and a change to one needs the same change
  // in the other.
  NodePtr tableHeader() const {
    const auto heading = [&](const QString& ar, const QString& en, Qt::Alignment a) {
      std::vector<NodePtr> col{text(ar, pdfStyle(f.boldFont, 8.4).aligned(a))};
      if (!en.isEmpty()) col.push_back(text(en, pdfStyle(f.regularFont, 6.8, paper::muted).aligned(a)));
      return pad(column(col), {5, 4, 5, 4});
    };
    std::vector<NodePtr> n{heading(QStringLiteral("#"), {}, Qt::AlignRight),
                           heading(QStringLiteral("الصنف"), QStringLiteral("Description"), Qt::AlignRight),
                           heading(QStringLiteral("الكمية"), QStringLiteral("Qty"), Qt::AlignRight),
                           heading(QStringLiteral("سعر الوحدة"), QStringLiteral("Unit price"), Qt::AlignLeft)};
    if (registered()) {
      n.push_back(heading(QStringLiteral("الخاضع للضريبة"), QStringLiteral("Taxable amount"), Qt::AlignLeft));
      n.push_back(heading(QStringLiteral("الضريبة"), QStringLiteral("VAT"), Qt::AlignLeft));
    }
    n.push_back(heading(QStringLiteral("الإجمالي"), registered() ? QStringLiteral("Total incl. VAT") : QStringLiteral("Total"),
                        Qt::AlignLeft));
    BoxStyle strip;
    strip.fill = paper::headerFill;
    strip.bottomRule = c.brand;
    strip.bottomRuleWidth = 1;
    return box(row(cells(n), VAlign::Top), strip);
  }

  // With VAT registration the unit price is the one without VAT, worked out by a4LineAmounts();
  // otherwise it is the stored unit price. The last column is the stored line total in both cases.
  NodePtr lineRow(int position, const InvoiceLine& l) const {
    const A4LineAmounts a = a4LineAmounts(l);
    const auto cell = [](NodePtr n) { return pad(std::move(n), {5, 5, 5, 5}); };
    std::vector<NodePtr> description{text(l.name, value())};
    if (l.nameEn && !l.nameEn->isEmpty()) description.push_back(text(*l.nameEn, note()));
    // A remainder under 0.01, such as 0.004, adds no discount note. The amounts are texts of their
    // own within the note, which keeps their digits out of the Arabic runs, and the price before
    // the discount is struck through.
    if (a.discount >= 0.01) {
      const TextStyle n = note();
      description.push_back(align(row({natural(text(QStringLiteral("خصم · Discount"), n)), natural(text(n2(a.discount), n.ltr())),
                                       natural(text(QStringLiteral("· قبل الخصم · Before"), n)),
                                       natural(text(n2(a.beforeDiscount), n.ltr().struck()))},
                                      VAlign::Center, 2.5),
                                  Qt::AlignRight));
    }
    std::vector<NodePtr> n{cell(text(QString::number(position), grey().ltr().aligned(Qt::AlignRight))),
                           cell(column(description)),
                           cell(text(printedQuantity(l.quantity), plain().ltr().aligned(Qt::AlignRight))),
                           cell(text(n2(registered() ? a.unitExVat : l.unitPrice), amount(f.regularFont, 9)))};
    if (registered()) {
      n.push_back(cell(text(n2(a.taxable), amount(f.regularFont, 9))));
      // The rate stands under the VAT amount in the same cell, so lines with different rates can
      // share one table.
      n.push_back(cell(column({text(n2(a.vat), amount(f.regularFont, 9)),
                               text(printedRate(l.vatRate), pdfNumberStyle(f.regularFont, 7.4, paper::muted).aligned(Qt::AlignLeft))})));
    }
    n.push_back(cell(text(n2(l.lineTotal), amount(f.mediumFont, 9))));
    BoxStyle strip;
    strip.bottomRule = paper::rule;
    strip.bottomRuleWidth = 0.6;
    return box(row(cells(n), VAlign::Top), strip);
  }

  // `grand` marks the closing line: white on the store's colour, larger, and the only one with the
  // currency. The other lines have no fill and print the bare number.
  NodePtr totalLine(const QString& ar, const QString& en, double value, bool grand = false) const {
    const QColor white(Qt::white);
    const NodePtr labels = column({text(ar, grand ? pdfStyle(f.boldFont, 10, white) : pdfStyle(f.mediumFont, 9)),
                                   text(en, pdfStyle(f.regularFont, 7.2, grand ? white : paper::muted))});
    const NodePtr figure = grand ? text(n2(value) + QStringLiteral(" SAR"), amount(f.boldFont, 12, white))
                                 : text(n2(value), amount(f.boldFont, 9.5));
    BoxStyle strip;
    if (grand) strip.fill = c.brand;
    strip.padding = {10, grand ? 7.0 : 4.0, 10, grand ? 7.0 : 4.0};
    return box(row({flex(labels), natural(figure)}, VAlign::Center), strip);
  }

  // Payments and the QR code stack in the flexible column, the totals in a framed box of 230
  // points beside it. Both sit in one row and therefore in one block of the flow.
  NodePtr paymentsAndTotals() const {
    std::vector<NodePtr> pay{text(QStringLiteral("طريقة الدفع · Payment"), heading()), space(3)};
    for (const Payment& p : d.payments)
      pay.push_back(pad(row({fixed(text(printedMethodLabel(p.method), pdfStyle(f.regularFont, 8.6, paper::secondary)), 120),
                             flex(text(n2(p.amount), pdfNumberStyle(f.mediumFont, 9).aligned(Qt::AlignRight)))},
                            VAlign::Center),
                        {0, 1, 0, 1}));
    const QString qr = documentQrText(d);
    // Empty text means the document has no code; the gap is then left out too. The code is 96.38
    // points wide, which is 34 mm.
    if (!qr.isEmpty()) {
      pay.push_back(space(10));
      pay.push_back(align(qrCode(qr, 96.38), Qt::AlignRight));
    }

    const bool reg = registered();
    std::vector<NodePtr> totals{space(4)};
    const double discount = d.discountTotal();
    if (discount >= 0.01) {
      totals.push_back(totalLine(reg ? QStringLiteral("الإجمالي قبل الخصم شامل الضريبة") : QStringLiteral("الإجمالي قبل الخصم"),
                                 reg ? QStringLiteral("Total before discount incl. VAT") : QStringLiteral("Total before discount"),
                                 round2(d.total + discount)));
      totals.push_back(totalLine(reg ? QStringLiteral("الخصم شامل الضريبة") : QStringLiteral("الخصم"),
                                 reg ? QStringLiteral("Discount incl. VAT") : QStringLiteral("Discount"), -discount));
      totals.push_back(pad(rule({1, 1, paper::rule}), {10, 3, 10, 3}));
    }
    const bool credit = d.isCreditNote();
    if (reg) {
      totals.push_back(totalLine(QStringLiteral("الإجمالي غير شامل الضريبة"), QStringLiteral("Total excl. VAT"), d.subtotal));
      totals.push_back(totalLine(QStringLiteral("مجموع ضريبة القيمة المضافة"), QStringLiteral("Total VAT"), d.vatTotal));
      // Makes the printed rows add up to the total. A total of 100.00 with 86.95 before VAT and
      // 13.04 VAT leaves 0.01, which gets a row of its own. Rounding first keeps floating-point
      // noise from counting as a difference, and the 0.005 limit hides a zero row.
      const double rounding = round2(d.total - d.subtotal - d.vatTotal);
      if (std::abs(rounding) >= 0.005) totals.push_back(totalLine(QStringLiteral("تقريب"), QStringLiteral("Rounding"), rounding));
      totals.push_back(space(4));
      for (const QString& n : exemptionNotes(d)) totals.push_back(pad(exemptionNote(n), {10, 2, 10, 2}));
      // A credit note changes the wording only; the amount is the document's total with its sign
      // as stored.
      totals.push_back(credit ? totalLine(QStringLiteral("المبلغ المسترد شامل الضريبة"), QStringLiteral("Amount refunded incl. VAT"),
                                          d.total, true)
                              : totalLine(QStringLiteral("الإجمالي المستحق شامل الضريبة"), QStringLiteral("Total due incl. VAT"),
                                          d.total, true));
    } else {
      totals.push_back(credit ? totalLine(QStringLiteral("المبلغ المسترد"), QStringLiteral("Amount refunded"), d.total, true)
                              : totalLine(QStringLiteral("الإجمالي المستحق"), QStringLiteral("Total due"), d.total, true));
    }
    BoxStyle frame;
    frame.border = paper::rule;
    frame.borderWidth = 1;
    frame.radius = 6;
    return row({flex(column(pay)), fixed(box(column(totals), frame), 230)}, VAlign::Top, 16);
  }

  // "0% " leads every note: the rate stands as a text of its own, so that its digits are not
  // shaped as part of the Arabic run that follows.
  NodePtr exemptionNote(const QString& note) const {
    // Has to match the start of the notes built by exemptionNotes(), the trailing blank included.
    // A note that starts otherwise is printed whole as one text.
    const QString rate = QStringLiteral("0% ");
    if (!note.startsWith(rate)) return text(note, noteDark());
    return row({natural(text(rate.trimmed(), noteDark().ltr())), flex(text(note.mid(rate.size()), noteDark()))}, VAlign::Top, 2.5);
  }

  // The number has 16 points to itself, so the wrapped lines of a long term stay clear of it.
  NodePtr term(int number, const QString& t) const {
    return pad(row({fixed(text(QString::number(number) + u'.', pdfNumberStyle(f.boldFont, 8.5).aligned(Qt::AlignRight)), 16),
                    flex(text(t, pdfStyle(f.regularFont, 8.5, paper::secondary)))},
                   VAlign::Top),
               {0, 3, 0, 0});
  }

  const InvoiceDoc& d;
  const PdfFonts& f;
  const DocumentColors& c;
};

}  // namespace

// Works back from a line total that includes VAT. For a total of 230 at 15 %, quantity 4 and no
// stored VAT: 230 * 15 / 115 = 30 VAT, 200 taxable, 50 per unit.
A4LineAmounts a4LineAmounts(const InvoiceLine& l) {
  A4LineAmounts a;
  // Stored VAT wins over the calculation, even when it is zero. The rate is a percentage, 15 and
  // not 0.15.
  a.vat = l.lineVat ? *l.lineVat : round2(l.lineTotal * l.vatRate / (100 + l.vatRate));
  // Taken by subtraction, not from the rate, so that taxable amount and VAT add up to the line
  // total again after rounding.
  a.taxable = round2(l.lineTotal - a.vat);
  // A quantity of zero gives 0 instead of a division by zero. The result is for display: 100 over
  // 3 units prints 33.33, which times 3 is 99.99.
  a.unitExVat = l.quantity != 0 ? round2(a.taxable / l.quantity) : 0;
  // The list price counts only when it is above the unit price by more than 0.004; otherwise the
  // line total stands in. List price 100, unit price 80 and quantity 2 give 200.
  a.beforeDiscount = l.listPrice - l.unitPrice > 0.004 ? round2(l.listPrice * l.quantity) : l.lineTotal;
  a.discount = l.discount();
  return a;
}

void addA4Invoice(PdfDocument& pdf, const InvoiceDoc& doc, const PdfFonts& fonts, const std::optional<QImage>& logo,
                  const DocumentColors& colors) {
  // A local that the footer callback captures by reference, so the callback may run only until
  // this function returns.
  const A4 page(doc, fonts, colors);
  pdf.addFlow(kA4, page.blocks(logo), [&page](int p, int n) { return page.pageFooter(p, n); });
}

}  // namespace dm
