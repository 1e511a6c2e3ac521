/*
 * Lays out a sales document as one column of nodes and adds it to a PDF as a single narrow page.
 * addRollReceipt picks the measures for the paper and builds a Receipt, whose content() fills one
 * vector from top to bottom. The section methods append to that vector, so the order of the calls
 * is the printed order. The text styles are offsets from the roll's base size, which lets one
 * layout serve both widths. receiptVatLabel decides whether the VAT row may name a rate, and
 * totals() prints its answer.
 */
#include "print/receipt_roll.h"

#include "core/format.h"
#include "dm/docs/codes.h"
#include "dm/docs/pdf_document.h"

#include <cmath>

namespace dm {

using namespace docs;

namespace {

// PDF points in a millimetre, from 72 points to an inch of 25.4 mm: about 2.835, so a roll of 80
// mm is 226.77 points wide.
constexpr double kMm = 72 / 25.4;

// What changes with the roll's width.
struct Roll {
  // All in points. The item name gets what the margins and the two fixed columns leave: on the 80
  // mm roll 226.77 - 2 × 11.34 - 28 - 56 = 120.09, on the 58 mm roll 86.23. Widening qtyW or
  // totalW therefore narrows the names.
  double width, margin, base, qtyW, totalW, logoH, qrWithState, qrWithout;
};
const Roll kRoll80{226.77, 11.34, 8.6, 28, 56, 16 * kMm, 40 * kMm, 32 * kMm};
const Roll kRoll58{164.41, 7.09, 7.4, 20, 44, 12 * kMm, 34 * kMm, 26 * kMm};

// Builds the receipt's nodes from a document it only reads. It holds references to the document,
// fonts and roll, so all three must outlive it.
class Receipt {
public:
  Receipt(const InvoiceDoc& doc, const PdfFonts& f, const Roll& r) : d(doc), f(f), r(r), b(r.base) {}

  NodePtr content(const std::optional<QImage>& logo) const {
    std::vector<NodePtr> c;
    if (logo) {
      c.push_back(picture(*logo, 0, r.logoH));
      c.push_back(space(4));
    }
    seller(c);
    c.push_back(dash());
    c.push_back(title());
    c.push_back(space(4));
    fields(c);
    c.push_back(dash());
    // The headings use the same qtyW and totalW as the rows from line(), which keeps them above
    // their columns; change the widths in both places.
    c.push_back(row({flex(text(QStringLiteral("الصنف · Item"), heading())),
                     fixed(text(QStringLiteral("الكمية"), heading().aligned(Qt::AlignHCenter)), r.qtyW),
                     fixed(text(QStringLiteral("المجموع"), heading().aligned(Qt::AlignLeft)), r.totalW)},
                    VAlign::Center));
    c.push_back(space(2));
    for (const InvoiceLine& l : d.lines) c.push_back(line(l));
    c.push_back(dash());
    totals(c);
    c.push_back(dash());
    payments(c);
    const QString qr = documentQrText(d);
    // A document that yields no QR text leaves out the code and the gap above it.
    if (!qr.isEmpty()) {
      c.push_back(space(8));
      // A document with zatca set gets the larger code: 40 mm against 32 mm on the wide roll, 34
      // mm against 26 mm on the narrow one.
      c.push_back(align(qrCode(qr, d.zatca ? r.qrWithState : r.qrWithout), Qt::AlignHCenter));
    }
    const QStringList terms = d.printedTerms();
    if (!terms.isEmpty()) {
      c.push_back(space(8));
      c.push_back(rule({1, 0.3, paper::secondary}));
      c.push_back(space(4));
      c.push_back(text(QStringLiteral("الشروط والأحكام · Terms and conditions"), pdfStyle(f.boldFont, b - 0.4)));
      c.push_back(space(2));
      // Numbering starts at 1. The number is a left-to-right text beside the term, so a term that
      // wraps stays in its own column.
      for (qsizetype i = 0; i < terms.size(); ++i)
        c.push_back(pad(row({natural(text(QString::number(i + 1) + u'.', smallDetail().ltr())), flex(text(terms[i], smallDetail()))},
                            VAlign::Top, 2.5),
                        {0, 1.5, 0, 0}));
    }
    c.push_back(space(6));
    // Trimmed first, so a footer of nothing but spaces also falls back to the thank-you line.
    const QString footer = d.seller.footer.value_or(QString()).trimmed();
    c.push_back(text(footer.isEmpty() ? QStringLiteral("شكرًا لزيارتكم · Thank you") : footer, detail().aligned(Qt::AlignHCenter)));
    c.push_back(space(6));
    return column(c);
  }

private:
  TextStyle plain() const { return pdfStyle(f.regularFont, b); }
  TextStyle value() const { return pdfStyle(f.mediumFont, b); }
  TextStyle heading() const { return pdfStyle(f.boldFont, b); }
  TextStyle muted() const { return pdfStyle(f.regularFont, b - 1.5, paper::muted); }
  TextStyle detail() const { return pdfStyle(f.regularFont, b - 0.4, paper::secondary); }
  TextStyle smallDetail() const { return pdfStyle(f.regularFont, b - 0.8, paper::secondary); }
  TextStyle fieldLabel() const { return pdfStyle(f.regularFont, b - 0.6, paper::secondary); }
  static TextStyle centred(TextStyle s) { return s.aligned(Qt::AlignHCenter); }
  // For amounts: left to right, so that a minus sign or a currency code keeps its place beside the
  // digits, and set against the left edge of the column.
  static TextStyle number(TextStyle s) { return s.ltr().aligned(Qt::AlignLeft); }

  NodePtr dash() const { return column({space(4), rule({1, 0.6, paper::muted, 3, 3}), space(4)}); }

  void seller(std::vector<NodePtr>& c) const {
    const Seller& s = d.seller;
    c.push_back(text(s.name, centred(pdfStyle(f.boldFont, b + 4))));
    if (s.nameEn && !s.nameEn->isEmpty()) c.push_back(text(*s.nameEn, centred(muted())));
    c.push_back(space(2));
    // The phone a text of its own: its digits are not shaped as part of an Arabic run.
    const QString phone = s.phone.value_or(QString());
    // Without a phone the branch name stands alone, and the separating dot goes too.
    if (phone.isEmpty())
      c.push_back(text(d.branchName, centred(detail())));
    else
      c.push_back(align(row({natural(text(d.branchName + QStringLiteral(" ·"), detail())), natural(text(phone, detail().ltr()))},
                            VAlign::Top, 2.5),
                        Qt::AlignHCenter));
    if (s.address && !s.address->isEmpty()) c.push_back(text(*s.address, centred(smallDetail())));
    // Printed whatever the registration: a store that has a number shows it.
    if (s.vatNumber && !s.vatNumber->isEmpty())
      c.push_back(text(QStringLiteral("الرقم الضريبي VAT: ") + *s.vatNumber, centred(detail())));
    if (s.crNumber && !s.crNumber->isEmpty())
      c.push_back(text(QStringLiteral("السجل التجاري CR: ") + *s.crNumber, centred(smallDetail())));
  }

  NodePtr title() const {
    // The Arabic title comes first in the pair and the English one second; both go inside one
    // frame.
    const auto [ar, en] = documentTitle(d);
    BoxStyle frame;
    frame.border = paper::black;
    frame.borderWidth = 0.8;
    frame.radius = 3;
    frame.padding = {0, 3, 0, 3};
    return box(column({text(ar, centred(pdfStyle(f.boldFont, b + 1.5))), text(en, centred(muted()))}), frame);
  }

  // Values read in their own direction.
  NodePtr kv(const QString& label, const QString& v) const { return kv(label, text(isolate(v), value().aligned(Qt::AlignLeft))); }
  // Takes a ready node for values that need their own layout, such as the date. The text overload
  // above ends here too, so the spacing of a field row is set in this one place.
  NodePtr kv(const QString& label, NodePtr v) const {
    return pad(row({natural(text(label, fieldLabel())), flex(std::move(v))}, VAlign::Top, 6), {0, 1, 0, 1});
  }

  void fields(std::vector<NodePtr>& c) const {
    c.push_back(kv(QStringLiteral("رقم الفاتورة · Invoice No"), d.invoiceNo));
    // The original number needs both conditions: a note that lacks one prints no reference row,
    // and an ordinary invoice never prints it.
    if (d.isNote() && d.originalInvoiceNo) c.push_back(kv(QStringLiteral("الفاتورة الأصلية · Ref"), *d.originalInvoiceNo));
    if (const auto reason = d.printedReason()) c.push_back(kv(QStringLiteral("السبب · Reason"), *reason));
    c.push_back(kv(QStringLiteral("التاريخ · Date"), printedDateTime(d.issuedAt, value(), Qt::AlignLeft)));
    c.push_back(kv(QStringLiteral("الكاشير · Cashier"), d.cashierName));
    // The whole buyer block depends on printedBuyer returning someone. The VAT number shows for
    // either kind of document, the address only on a standard one.
    if (const auto buyer = printedBuyer(d)) {
      const bool standard = d.isStandard();
      c.push_back(kv(standard ? QStringLiteral("المشتري · Buyer") : QStringLiteral("العميل · Customer"), buyer->name));
      if (buyer->vatNumber && !buyer->vatNumber->isEmpty()) c.push_back(kv(QStringLiteral("رقمه الضريبي · VAT"), *buyer->vatNumber));
      if (standard && buyer->address && !buyer->address->isEmpty())
        c.push_back(kv(QStringLiteral("العنوان · Address"), *buyer->address));
    }
  }

  NodePtr line(const InvoiceLine& l) const {
    std::vector<NodePtr> item{text(l.name, value())};
    if (l.nameEn && !l.nameEn->isEmpty()) item.push_back(text(*l.nameEn, muted()));
    std::vector<RowItem> prices{natural(text(n2(l.unitPrice), muted().ltr()))};
    // The list price is struck through beside the charged one only when they differ by more than
    // 0.004, so 12.50 against 12.503 prints one price and 12.50 against 15.00 prints both. The
    // difference is absolute: a price raised above the list shows it as well.
    if (std::abs(l.unitPrice - l.listPrice) > 0.004) prices.push_back(natural(text(n2(l.listPrice), muted().ltr().struck())));
    item.push_back(align(row(prices, VAlign::Top, 4), Qt::AlignRight));
    return pad(row({flex(column(item)), fixed(text(printedQuantity(l.quantity), centred(plain().ltr())), r.qtyW),
                    fixed(text(n2(l.lineTotal), number(plain())), r.totalW)},
                   VAlign::Top),
               {0, 1.6, 0, 1.6});
  }

  // Takes the Arabic label as a node so that the VAT row can pass a label made of two texts; the
  // overload below wraps a plain string and ends here. `grand` enlarges the figure and adds the
  // currency.
  NodePtr total(NodePtr arLabel, const QString& en, double amount, bool grand = false) const {
    const NodePtr figure = grand ? text(n2(amount) + QStringLiteral(" SAR"), number(pdfStyle(f.boldFont, b + 2)))
                                 : text(n2(amount), number(value()));
    return pad(row({flex(column({std::move(arLabel), text(en, muted())})), natural(figure)}, VAlign::Center), {0, 1.2, 0, 1.2});
  }
  NodePtr total(const QString& ar, const QString& en, double amount, bool grand = false) const {
    return total(text(ar, grand ? pdfStyle(f.boldFont, b + 1.2) : value()), en, amount, grand);
  }

  void totals(std::vector<NodePtr>& c) const {
    const double discount = d.discountTotal();
    // A discount under 0.01 would print as nothing or as a stray fraction, so both rows are
    // dropped together. The discount itself is shown negative.
    if (discount >= 0.01) {
      c.push_back(total(QStringLiteral("قبل الخصم"), QStringLiteral("Before discount"), d.totalBeforeDiscount()));
      c.push_back(total(QStringLiteral("الخصم"), QStringLiteral("Discount"), -discount));
    }
    // A seller not registered for VAT gets the discount rows and one grand total. The early return
    // keeps the net, VAT and rounding rows off such a receipt.
    if (!d.seller.vatRegistered) {
      c.push_back(total(QStringLiteral("الإجمالي"), QStringLiteral("Total"), d.total, true));
      return;
    }
    c.push_back(total(QStringLiteral("الإجمالي غير شامل الضريبة"), QStringLiteral("Total excl. VAT"), d.subtotal));
    const VatLabel vat = receiptVatLabel(d);
    // The rate a text of its own beside the Arabic label: digits shaped inside an Arabic run
    // could not be read back from the file.
    const NodePtr arLabel = vat.rate.isEmpty()
                                ? text(vat.ar, value())
                                : align(row({natural(text(vat.ar, value())), natural(text(vat.rate, value().ltr()))}, VAlign::Top, 2.5),
                                        Qt::AlignRight);
    c.push_back(total(arLabel, vat.rate.isEmpty() ? vat.en : vat.en + u' ' + vat.rate, d.vatTotal));
    // What is left between the total and its two parts gets a row of its own, so that the printed
    // figures add up: total 115.00, net 99.99 and VAT 15.00 leave 0.01. Rounding the difference
    // first removes floating-point residue, which the test below would otherwise have to judge.
    const double rounding = round2(d.total - d.subtotal - d.vatTotal);
    if (std::abs(rounding) >= 0.005) c.push_back(total(QStringLiteral("تقريب"), QStringLiteral("Rounding"), rounding));
    c.push_back(space(2));
    c.push_back(total(QStringLiteral("الإجمالي شامل الضريبة"), QStringLiteral("Total incl. VAT"), d.total, true));
  }

  void payments(std::vector<NodePtr>& c) const {
    for (const Payment& p : d.payments) {
      c.push_back(row({flex(text(printedMethodLabel(p.method), plain())), natural(text(n2(p.amount), number(value())))},
                      VAlign::Center));
      // Received and change appear only when change was given. An exact payment, or one with no
      // change recorded, prints its method and amount alone.
      if (p.change.value_or(0) > 0) {
        c.push_back(row({flex(text(QStringLiteral("المستلم · Received"), muted())),
                         natural(text(n2(p.received.value_or(0)), number(muted())))},
                        VAlign::Center));
        c.push_back(row({flex(text(QStringLiteral("الباقي · Change"), muted())), natural(text(n2(*p.change), number(muted())))},
                        VAlign::Center));
      }
    }
  }

  const InvoiceDoc& d;
  const PdfFonts& f;
  const Roll& r;
  double b;
};

}  // namespace

// Walks the lines once, keeping the last rate that counts and whether any two neighbours among
// those differed. Lines at 15, 15 and an exempt 0 give "15%"; lines at 15 and 5 leave the rate
// empty.
VatLabel receiptVatLabel(const InvoiceDoc& doc) {
  std::optional<double> rate;
  bool mixed = false;
  for (const InvoiceLine& l : doc.lines) {
    // Zero-rated, exempt and out-of-scope lines charge no VAT by their category. A standard line
    // at 0 % (a product stored without its rate) is another rate: beside it a named rate would not
    // be what the VAT row adds up.
    if (l.vatRate <= 0 && l.vatCategory && *l.vatCategory != u"S") continue;
    // Compared with the previous counted rate only, which is enough because `mixed` is never
    // cleared: 15, 5, 15 is caught at the second line. The tolerance ignores floating-point noise.
    if (rate && std::abs(*rate - l.vatRate) > 1e-9) mixed = true;
    rate = l.vatRate;
  }
  VatLabel v{QStringLiteral("ضريبة القيمة المضافة"), QStringLiteral("VAT"), {}};
  // The rate stays empty when no line counted, when the single rate is 0, or when rates were
  // mixed; callers test it for emptiness.
  if (rate && *rate > 0 && !mixed) v.rate = printedRate(*rate);
  return v;
}

// Every paper but roll58 takes the 80 mm measures, so a caller must sort out A4 beforehand. The
// page height is passed as 0 because the strip is as long as its content.
void addRollReceipt(PdfDocument& pdf, const InvoiceDoc& doc, const PdfFonts& fonts, PaperSize paper,
                    const std::optional<QImage>& logo) {
  const Roll& r = paper == PaperSize::roll58 ? kRoll58 : kRoll80;
  const Receipt receipt(doc, fonts, r);
  pdf.addPage({r.width, 0, {r.margin, r.margin, r.margin, r.margin}}, receipt.content(logo));
}

}  // namespace dm
