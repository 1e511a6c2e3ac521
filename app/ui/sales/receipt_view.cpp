// The on-screen receipt. It reads the same in both languages of the screens, like the paper one:
// right to left, with Arabic and English labels side by side.
#include "core/format.h"
#include "core/l10n.h"
#include "print/pdf_pieces.h"
#include "display/display_qr.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/bidi.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace dm {

namespace {

constexpr QRgb kGrey = ink::secondary;
// The default for label(), and also the colour of the QR modules.
constexpr QRgb kText = ink::text;
constexpr QRgb kRed = 0xFFC0392B;

// Every text on the receipt goes through here. Sizes are in pixels, and the optional name becomes
// the object name by which the label can be found.
QLabel* label(const QString& text, double px, int weight = 400, QRgb color = kText, const char* name = nullptr) {
  auto* l = new QLabel(text);
  // Names, reasons and terms are data, so markup in them is shown as typed and not interpreted.
  l->setTextFormat(Qt::PlainText);
  QFont f = textFont(px, weight);
  l->setFont(f);
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(QColor::fromRgba(color))));
  if (name) l->setObjectName(QString::fromLatin1(name));
  // The receipt's right edge is its start whatever the script of a line.
  l->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
  return l;
}

// Two decimals as a left-to-right run, so a minus sign or a decimal point keeps its place among
// Arabic text.
QString amount(double value) { return ltrRun(n2(value)); }

// A row of short dashes across the width: 3 x 1 px, 3 px apart.
class Dashes : public QWidget {
public:
  // With a height of 9 and the dash at y = 4, the line has 4 px of air above and below.
  Dashes() { setFixedHeight(9); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Whole steps of 6 px, counted from the left edge: a width of 298 gives 49 dashes, the last
    // one ending at 291, and the rest stays blank.
    const int n = width() / 6;
    for (int i = 0; i < n; ++i) p.fillRect(QRect(i * 6, 4, 3, 1), QColor::fromRgba(0xFFB9B2A4));
  }
};

// A QR code of square modules in the text colour, without a quiet zone.
class QrView : public QWidget {
public:
  // The text is encoded once, here; painting just reads the resulting image.
  explicit QrView(const QString& text) : modules_(qrModules(text)) {
    setObjectName(QStringLiteral("qr"));
    setFixedSize(150, 150);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    // Without an image nothing is painted, though the widget still takes up its 150 px square.
    if (modules_.isNull()) return;
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The side of a module may be a fraction of a pixel: 25 modules give 6 px each, 29 give about
    // 5.17. Hence the floating-point rectangles below.
    const double m = double(width()) / modules_.width();
    // Dark means a grey value below 128. Each square is made 0.01 px larger to the right and
    // below, so neighbours overlap slightly instead of leaving a seam.
    for (int r = 0; r < modules_.height(); ++r)
      for (int c = 0; c < modules_.width(); ++c)
        if (qGray(modules_.pixel(c, r)) < 128)
          p.fillRect(QRectF(c * m, r * m, m, m).adjusted(0, 0, 0.01, 0.01), QColor::fromRgba(kText));
  }

private:
  QImage modules_;  // one pixel per module
};

// Appends finished rows to one column. It keeps no state besides the layout, so the order of calls
// is the order on the receipt, and rows may be mixed freely with widgets added to the column
// directly.
class Builder {
public:
  explicit Builder(QVBoxLayout* col) : col_(col) {}

  void dash() { col_->addWidget(new Dashes); }

  // Replaces the right alignment that label() sets, and lets long text such as a shop name wrap
  // within the fixed width.
  QLabel* centred(QLabel* l) {
    l->setAlignment(Qt::AlignHCenter);
    l->setWordWrap(true);
    col_->addWidget(l);
    return l;
  }

  // A grey label taking the free width and a semi-bold value at the row's end.
  void kv(const QString& key, const QString& value, const char* name, bool ltr = false) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(label(key, 12, 400, kGrey), 1);
    QLabel* v = label(ltr ? ltrRun(value) : value, 12, 600, kText, name);
    // AlignAbsolute stops Qt from mirroring the side in a right-to-left layout; without it "left"
    // would mean the right edge here.
    v->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
    // Left-to-right values such as invoice and VAT numbers stay on one line; names and other free
    // text may wrap.
    v->setWordWrap(!ltr);
    row->addWidget(v);
    col_->addLayout(row);
  }

  // Arabic label over its English one at the start; the amount at the end.
  void totalRow(const QString& ar, const QString& en, double value, const char* name, bool grand = false) {
    auto* row = new QHBoxLayout;
    auto* labels = new QVBoxLayout;
    labels->setSpacing(0);
    labels->addWidget(label(ar, grand ? 13.5 : 12, grand ? 800 : 500));
    labels->addWidget(label(en, 10.5, 400, kGrey));
    row->addLayout(labels, 1);
    // The currency appears on the grand total alone: 115 reads "115.00 SAR" there and "115.00" in
    // an ordinary row.
    const QString text = amount(value) + (grand ? QStringLiteral(" SAR") : QString());
    QLabel* v = label(text, grand ? 15 : 12, grand ? 800 : 600, kText, name);
    row->addWidget(v, 0, Qt::AlignLeft | Qt::AlignVCenter);
    col_->addLayout(row);
  }

  QVBoxLayout* col() const { return col_; }

private:
  QVBoxLayout* col_;
};

}  // namespace

// Lays the whole receipt out at once, reading doc from top to bottom. Optional parts are left out
// entirely rather than shown empty, so two receipts may have different rows. The numbers in the
// step comments mark places in the order of the receipt.
ReceiptView::ReceiptView(const InvoiceDoc& doc, std::optional<QByteArray> logo, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("receipt"));
  // A receipt reads right to left whatever the screens' language.
  setLayoutDirection(Qt::RightToLeft);
  // The width is fixed, so long texts have to wrap and the receipt grows in height.
  setFixedWidth(330);
  // The selector names this frame on purpose: QLabel is a QFrame too, and a plain QFrame rule
  // would draw the border round every text.
  setStyleSheet(
      QStringLiteral("QFrame#receipt { background: #FFFFFF; border: 1px solid #E4DCCB; border-radius: 6px; }"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(5);
  Builder b(col);
  const Seller& seller = doc.seller;

  // 1-4: logo, seller, branch, VAT number.
  if (logo) {
    // Bytes that do not decode as an image are skipped without a message, and the receipt then
    // starts with the seller's name. Scaling keeps the proportions: 200 x 100 becomes 112 x 56.
    QImage picture;
    if (picture.loadFromData(*logo)) {
      auto* l = new QLabel;
      l->setObjectName(QStringLiteral("logo"));
      l->setPixmap(QPixmap::fromImage(picture.scaledToHeight(56, Qt::SmoothTransformation)));
      l->setAlignment(Qt::AlignHCenter);
      col->addWidget(l);
    }
  }
  b.centred(label(seller.name, 17, 800, kText, "seller"));
  // An empty string counts as missing, here and in the optional fields below, so no blank row
  // appears.
  if (seller.nameEn && !seller.nameEn->isEmpty()) b.centred(label(*seller.nameEn, 11, 400, kGrey, "sellerEn"));
  // The branch and the phone share a line; the separator is added together with the phone, so a
  // branch alone has no trailing dot.
  QString branch = doc.branchName;
  if (seller.phone && !seller.phone->isEmpty()) branch += QStringLiteral(" · ") + ltrRun(*seller.phone);
  b.centred(label(branch, 11.5, 400, kGrey, "branchLine"));
  if (seller.vatNumber && !seller.vatNumber->isEmpty())
    b.centred(label(QStringLiteral("الرقم الضريبي VAT: ") + ltrRun(*seller.vatNumber), 11.5, 400, kGrey, "vatLine"));
  b.dash();

  // 6: the title band.
  const auto [titleAr, titleEn] = documentTitle(doc);
  auto* band = new QFrame;
  band->setObjectName(QStringLiteral("titleBand"));
  // The credit note is tested first, then the debit note; any other document gets the neutral
  // band.
  const QRgb bandColor = doc.isCreditNote() ? 0xFFFBE4E0 : doc.isDebitNote() ? 0xFFFEF3C7 : 0xFFEFEAE0;
  band->setStyleSheet(QStringLiteral("QFrame#titleBand { background: %1; border-radius: 6px; }")
                          .arg(cssColor(QColor::fromRgba(bandColor))));
  auto* bandCol = new QVBoxLayout(band);
  bandCol->setContentsMargins(8, 6, 8, 6);
  bandCol->setSpacing(0);
  QLabel* ar = label(titleAr, 13.5, 800, doc.isCreditNote() ? kRed : kText, "titleAr");
  ar->setAlignment(Qt::AlignHCenter);
  bandCol->addWidget(ar);
  QLabel* en = label(titleEn, 10.5, 400, kGrey, "titleEn");
  en->setAlignment(Qt::AlignHCenter);
  bandCol->addWidget(en);
  col->addWidget(band);

  // 7-11: number, corrected invoice, reason, date, cashier.
  b.kv(QStringLiteral("رقم الفاتورة · Invoice No"), doc.invoiceNo, "invoiceNo", true);
  // The corrected invoice needs both conditions: the document is a note, and the original number
  // is known.
  if (doc.isNote() && doc.originalInvoiceNo)
    b.kv(QStringLiteral("الفاتورة الأصلية · Ref"), *doc.originalInvoiceNo, "ref", true);
  if (const auto reason = doc.printedReason()) {
    // The reason gets lines of its own instead of a kv row, so that free text can wrap over the
    // full width.
    col->addWidget(label(QStringLiteral("السبب · Reason"), 12, 400, kGrey));
    QLabel* r = label(*reason, 12, 600, kText, "reason");
    r->setWordWrap(true);
    col->addWidget(r);
  }
  b.kv(QStringLiteral("التاريخ · Date"), shownDateTime(doc.issuedAt), "date");
  b.kv(QStringLiteral("الكاشير · Cashier"), doc.cashierName, "cashier");

  // 12: the buyer.
  if (const auto buyer = printedBuyer(doc)) {
    // A standard invoice changes two things: the caption says buyer instead of customer, and the
    // address may be printed.
    const bool standard = doc.invoiceType == u"standard";
    b.kv(standard ? QStringLiteral("المشتري · Buyer") : QStringLiteral("العميل · Customer"), buyer->name, "buyer");
    if (buyer->vatNumber && !buyer->vatNumber->isEmpty())
      b.kv(QStringLiteral("رقمه الضريبي · VAT"), *buyer->vatNumber, "buyerVat", true);
    if (buyer->idValue && !buyer->idValue->isEmpty())
      b.kv(QStringLiteral("هويته · ID (") + buyer->idScheme.value_or(QString()) + u')', *buyer->idValue, "buyerId",
           true);
    if (buyer->country && !buyer->country->isEmpty())
      b.kv(QStringLiteral("الدولة · Country"), *buyer->country, "country", true);
    if (standard && buyer->address && !buyer->address->isEmpty())
      b.kv(QStringLiteral("العنوان · Address"), *buyer->address, "address");
  }
  b.dash();

  // 14-15: the lines.
  auto* heads = new QHBoxLayout;
  heads->addWidget(label(QStringLiteral("الصنف · Item"), 12, 700), 1);
  QLabel* qh = label(QStringLiteral("الكمية"), 12, 700);
  // The widths 40 and 64 return in the item rows below; change them together, or the headings no
  // longer stand over their columns.
  qh->setFixedWidth(40);
  qh->setAlignment(Qt::AlignCenter);
  heads->addWidget(qh);
  QLabel* th = label(QStringLiteral("المجموع"), 12, 700);
  th->setFixedWidth(64);
  th->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
  heads->addWidget(th);
  col->addLayout(heads);
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    const InvoiceLine& line = doc.lines[i];
    auto* row = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    // The name is passed as null because it depends on the line's position; it is set next,
    // counting from 1: "line1", "line2".
    QLabel* name = label(line.name, 12, 600, kText, nullptr);
    name->setObjectName(QStringLiteral("line%1").arg(i + 1));
    name->setWordWrap(true);
    names->addWidget(name);
    auto* sub = new QHBoxLayout;
    sub->setSpacing(0);
    QString price;
    // The English name is isolated so that its letters do not disturb the order of the dot and the
    // price after it.
    if (line.nameEn && !line.nameEn->isEmpty()) price = isolated(*line.nameEn) + QStringLiteral(" · ");
    price += amount(line.unitPrice);
    QLabel* unit = label(price, 10.5, 400, kGrey, nullptr);
    unit->setObjectName(QStringLiteral("line%1Price").arg(i + 1));
    unit->setWordWrap(true);
    sub->addWidget(unit);
    // The list price is struck through when it differs from the price charged, in either
    // direction. The margin absorbs floating-point noise: 10.00 against 9.50 shows it, 10.00
    // against 10.003 does not.
    if (std::abs(line.unitPrice - line.listPrice) > 0.004) {
      QLabel* was = label(amount(line.listPrice), 10.5, 400, kGrey, nullptr);
      was->setObjectName(QStringLiteral("line%1List").arg(i + 1));
      QFont f = was->font();
      f.setStrikeOut(true);
      was->setFont(f);
      sub->addSpacing(8);
      sub->addWidget(was);
    }
    // Takes up the rest of the line, so the two prices stay together at the start.
    sub->addStretch(1);
    names->addLayout(sub);
    row->addLayout(names, 1);
    // Quantity and total are aligned to the top, so they stay level with the first line of a name
    // that wraps.
    QLabel* q = label(ltrRun(fmtQty(line.quantity)), 12, 400);
    q->setFixedWidth(40);
    q->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(q, 0, Qt::AlignTop);
    QLabel* total = label(amount(line.lineTotal), 12, 600);
    total->setFixedWidth(64);
    total->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop);
    row->addWidget(total, 0, Qt::AlignTop);
    col->addLayout(row);
  }
  b.dash();

  // 17-18: discount and totals.
  const double discount = doc.discountTotal();
  // The price before discount is worked back from the total: a total of 92 with a discount of 8
  // shows 100.00 and then -8.00. Below 0.01 neither row appears.
  if (discount >= 0.01) {
    b.totalRow(QStringLiteral("قبل الخصم"), QStringLiteral("Before discount"), round2(doc.total + discount),
               "beforeDiscount");
    b.totalRow(QStringLiteral("الخصم"), QStringLiteral("Discount"), -discount, "discount");
  }
  // A seller not registered for VAT gets a single total row, without VAT, exemption notes or
  // rounding.
  if (seller.vatRegistered) {
    b.totalRow(QStringLiteral("الإجمالي غير شامل الضريبة"), QStringLiteral("Total excl. VAT"), doc.subtotal,
               "subtotal");
    b.totalRow(QStringLiteral("ضريبة القيمة المضافة"), QStringLiteral("VAT"), doc.vatTotal, "vat");
    const QStringList notes = exemptionNotes(doc);
    for (int i = 0; i < notes.size(); ++i) {
      QLabel* n = label(notes[i], 10.5, 400, kGrey, nullptr);
      n->setObjectName(QStringLiteral("exemption%1").arg(i + 1));
      n->setWordWrap(true);
      col->addWidget(n);
    }
    // What the net amount and the VAT leave open against the total: 115.00 - 99.99 - 15.00 gives a
    // row of 0.01, so the printed figures add up. round2 first removes floating-point residue,
    // which would otherwise count as a difference.
    const double rounding = round2(doc.total - doc.subtotal - doc.vatTotal);
    if (std::abs(rounding) >= 0.005)
      b.totalRow(QStringLiteral("تقريب"), QStringLiteral("Rounding"), rounding, "rounding");
    b.totalRow(QStringLiteral("الإجمالي شامل الضريبة"), QStringLiteral("Total incl. VAT"), doc.total, "total", true);
  } else {
    b.totalRow(QStringLiteral("الإجمالي"), QStringLiteral("Total"), doc.total, "total", true);
  }
  b.dash();

  // 20: payments.
  for (size_t i = 0; i < doc.payments.size(); ++i) {
    const Payment& pay = doc.payments[i];
    // The payment's position from 1, appended to the object names: "pay1", "payRef1", "received1",
    // "change1".
    const QByteArray n = QByteArray::number(qulonglong(i + 1));
    auto* row = new QHBoxLayout;
    row->addWidget(label(printedMethodLabel(pay.method), 12, 600, kText, nullptr), 1);
    // The temporary byte array lives until the end of this statement, and label() has copied the
    // name into a QString by then.
    row->addWidget(label(amount(pay.amount), 12, 600, kText, QByteArray("pay" + n).constData()));
    col->addLayout(row);
    // The reference of an "exchange" payment is left out of the receipt.
    if (pay.reference && !pay.reference->isEmpty() && pay.method != u"exchange") {
      QLabel* ref = label(t(QStringLiteral("pay_reference_short")) + QStringLiteral(": ") + ltrRun(*pay.reference),
                          10.5, 400, kGrey, QByteArray("payRef" + n).constData());
      col->addWidget(ref);
    }
    // Received and change appear as a pair, and only when money was given back: 100 received on 85
    // shows 100.00 and 15.00. A value above 0 also means that change is set, so it can be
    // dereferenced below.
    if (pay.change.value_or(0) > 0) {
      for (const auto& [key, value, name] :
           {std::tuple{QStringLiteral("المستلم · Received"), pay.received.value_or(0), "received"},
            std::tuple{QStringLiteral("الباقي · Change"), *pay.change, "change"}}) {
        auto* r = new QHBoxLayout;
        r->addWidget(label(key, 11.5, 400, kGrey), 1);
        r->addWidget(label(amount(value), 11.5, 400, kGrey, QByteArray(QByteArray(name) + n).constData()));
        col->addLayout(r);
      }
    }
  }

  // 21-22: the e-invoicing notice and the QR code.
  if (doc.zatca && !doc.zatca->ready()) {
    // A problem outranks the waiting texts: a refused standard invoice says "not accepted", not
    // "awaiting clearance".
    const QString note = doc.zatca->problem() ? QStringLiteral("لم تقبل الهيئة هذا المستند · Not accepted by ZATCA")
                         : doc.zatca->standard ? QStringLiteral("بانتظار اعتماد الهيئة · Awaiting ZATCA clearance")
                                               : QStringLiteral("بانتظار الختم · Awaiting the stamp");
    b.centred(label(note, 11.5, 400, kGrey, "zatcaNote"));
  }
  // Once zatca data exists, its code alone counts: while that is missing, no QR code is shown, and
  // doc.qr is not used in its place.
  qrText_ = doc.zatca ? doc.zatca->qr.value_or(QString()) : doc.qr;
  if (!qrText_.isEmpty()) {
    col->addSpacing(6);
    col->addWidget(new QrView(qrText_), 0, Qt::AlignHCenter);
    col->addSpacing(6);
  }

  // 23-24: terms and footer.
  const QStringList terms = doc.printedTerms();
  // Without terms, the separating line and the heading are left out as well.
  if (!terms.isEmpty()) {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E4DCCB;"));
    col->addWidget(line);
    col->addWidget(label(t(QStringLiteral("terms_title")), 12, 700, kText, "termsTitle"));
    for (int i = 0; i < terms.size(); ++i) {
      // The numbered text is stored first and the label made from the stored entry, so termLines_
      // matches what is on screen, for example "1. " followed by the first term.
      termLines_ << QString::number(i + 1) + QStringLiteral(". ") + terms[i];
      QLabel* term = label(termLines_.back(), 11, 400, kText, nullptr);
      term->setObjectName(QStringLiteral("term%1").arg(i + 1));
      term->setWordWrap(true);
      col->addWidget(term);
    }
  }
  // A footer that is missing, empty or just spaces gives the default thanks. The other branch is
  // reached only with real text, so the dereference has a value; that text is shown untrimmed.
  const QString footer = seller.footer.value_or(QString()).trimmed().isEmpty()
                             ? QStringLiteral("شكرًا لزيارتكم · Thank you")
                             : *seller.footer;
  b.centred(label(footer, 11.5, 400, kGrey, "footer"));
}

}  // namespace dm
