/*
 * Writes a sales document as WhatsApp text, sends it from the store's number as a picture and a
 * PDF, and follows the two messages until their fate is known. sendInvoiceFromStore() readies the
 * document, builds the PDF, draws the picture from that PDF and sends both in turn. The
 * identifiers it returns are what a DeliveryWatch is given. The watch polls on a timer and reports
 * through onOutcome, with its timer, its "asking" flag and a shared life flag deciding whether a
 * late answer still counts.
 */
#include "ui/sales/whatsapp_share.h"

#include "core/format.h"
#include "print/pdf_pieces.h"
#include "print/printing.h"
#include "state/providers.h"
#include "ui/whatsapp/wa_parts.h"

#include "dm/docs/pdf_document.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>

#include <cmath>

namespace dm {

namespace r = reactive;

namespace {

// 3 -> "3", 1.5 -> "1.50", 0.333 -> "0.33".
QString quantityText(double q) {
  // The tolerance lets a quantity that arithmetic left just off a whole number print as whole:
  // 2.9999999999 is 1e-10 away from 3 and gives "3".
  if (std::fabs(q - std::round(q)) < 1e-9) return QString::number(std::llround(q));
  return QString::number(round2(q), 'f', 2);
}

QString footerOf(const InvoiceDoc& doc) {
  // Trimming comes before the empty test, so a footer made only of spaces also gets the default
  // thanks.
  const QString footer = doc.seller.footer.value_or(QString()).trimmed();
  return footer.isEmpty() ? QStringLiteral("شكرًا لزيارتكم") : footer;
}

QString titleLine(const InvoiceDoc& doc) { return documentTitle(doc).first + QStringLiteral(" رقم ") + doc.invoiceNo; }

QString totalLine(const InvoiceDoc& doc) {
  return QStringLiteral("*الإجمالي: ") + n2(doc.total) + QStringLiteral(" ريال*");
}

}  // namespace

QString invoiceMessage(const InvoiceDoc& doc) {
  QStringList lines;
  lines << QStringLiteral("*") + doc.seller.name + QStringLiteral("*");
  lines << titleLine(doc);
  // The reference line needs both a note and a non-empty original number; otherwise the line is
  // left out rather than printed without a number.
  if (doc.isNote() && doc.originalInvoiceNo && !doc.originalInvoiceNo->isEmpty())
    lines << QStringLiteral("عن الفاتورة ") + *doc.originalInvoiceNo;
  lines << QStringLiteral("التاريخ: ") + fmtDateTime(doc.issuedAt, true);
  lines << QString();
  // A document without lines gets an extra blank here, so the gap between date and totals remains
  // visible.
  if (doc.lines.empty()) lines << QString();
  for (const InvoiceLine& l : doc.lines)
    lines << QStringLiteral("• ") + l.name + QStringLiteral(" × ") + quantityText(l.quantity) + QStringLiteral(" = ") +
                 n2(l.lineTotal);
  lines << QString();
  lines << QStringLiteral("الإجمالي غير شامل الضريبة: ") + n2(doc.subtotal);
  lines << QStringLiteral("ضريبة القيمة المضافة: ") + n2(doc.vatTotal);
  // What subtotal and tax leave unexplained in the total: 100.00 - 86.96 - 13.05 gives -0.01 and
  // is printed. The half-cent threshold keeps a floating-point remainder from adding a zero
  // rounding line.
  const double rounding = round2(doc.total - doc.subtotal - doc.vatTotal);
  if (std::fabs(rounding) >= 0.005) lines << QStringLiteral("تقريب: ") + n2(rounding);
  lines << totalLine(doc);
  const QString vat = doc.seller.vatNumber.value_or(QString());
  if (!vat.isEmpty()) lines << QStringLiteral("الرقم الضريبي للمتجر: ") + vat;
  const QStringList terms = doc.printedTerms();
  if (!terms.isEmpty()) {
    lines << QString() << QStringLiteral("*الشروط والأحكام*");
    for (int i = 0; i < terms.size(); ++i) lines << QString::number(i + 1) + QStringLiteral(". ") + terms[i];
  }
  lines << QString() << footerOf(doc);
  return lines.join(u'\n');
}

QString invoiceCaption(const InvoiceDoc& doc) {
  return QStringList{QStringLiteral("*") + doc.seller.name + QStringLiteral("*"),
                     titleLine(doc),
                     QStringLiteral("التاريخ: ") + fmtDateTime(doc.issuedAt, true),
                     totalLine(doc),
                     QString(),
                     footerOf(doc)}
      .join(u'\n');
}

QCoro::Task<WaFile> invoicePicture(InvoiceDoc doc, QByteArray pdf, bool a4) {
  // The layout kernel draws the document's first page again, on white.
  const auto pages = docs::pagesOf(pdf);
  // A PDF that cannot be opened and a page that cannot be drawn both end as a null image, so the
  // single test below covers them. Being in a coroutine, the exception reaches the caller at its
  // co_await.
  const QImage picture = pages ? pages->image(0, a4 ? 150 : 200) : QImage();
  if (picture.isNull()) throw std::runtime_error("invoice_picture_failed");
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  if (!picture.save(&out, "PNG")) throw std::runtime_error("invoice_picture_failed");
  co_return WaFile{png, doc.invoiceNo + QStringLiteral(".png"), QStringLiteral("image/png")};
}

// The container is taken by reference and must outlive the whole send; the other arguments are
// copied into the coroutine's frame and survive its suspensions.
QCoro::Task<std::vector<long long>> sendInvoiceFromStore(r::Container& c, QString tenantId, InvoiceDoc doc,
                                                         QString phone) {
  QCoro::Task<InvoiceDoc> readying = readyToPrint(c, doc);
  // From here on the ready document is used instead of doc, so that the PDF, picture, caption,
  // file names and invoice identifier describe the same document.
  const InvoiceDoc ready = co_await std::move(readying);
  const PrintSettings settings = co_await c.future(printSettingsProvider);
  const PaperSize paper = paperFor(ready, settings, std::nullopt);
  QCoro::Task<QByteArray> building = invoicePdfBytes(c, ready, paper);
  const QByteArray pdf = co_await std::move(building);
  QCoro::Task<WaFile> drawing = invoicePicture(ready, pdf, paper == PaperSize::a4);
  const WaFile picture = co_await std::move(drawing);
  const WaApi wa(c.read(apiProvider));
  // The arguments are named locals, which live in the coroutine's frame until it ends, so they are
  // still there while the send is suspended.
  const std::optional<WaFile> pictureFile = picture;
  const std::optional<QString> caption = invoiceCaption(ready);
  const std::optional<QString> invoice = ready.id;
  QCoro::Task<long long> sendingPicture = wa.waSend(tenantId, phone, pictureFile, caption, invoice);
  // The PDF goes out only after the picture's send has returned. If the picture's send throws, the
  // PDF is not attempted.
  const long long first = co_await std::move(sendingPicture);
  const std::optional<WaFile> pdfFile =
      WaFile{pdf, ready.invoiceNo + QStringLiteral(".pdf"), QStringLiteral("application/pdf")};
  const std::optional<QString> none;
  QCoro::Task<long long> sendingPdf = wa.waSend(tenantId, phone, pdfFile, none, invoice);
  const long long second = co_await std::move(sendingPdf);
  co_return std::vector<long long>{first, second};
}

// ---- DeliveryWatch ----------------------------------------------------------------------------

DeliveryWatch::DeliveryWatch(WaApi api, QString tenantId, std::vector<long long> ids, QObject* parent)
    : QObject(parent), api_(api), tenant_(std::move(tenantId)), ids_(std::move(ids)) {}

// ask() may be suspended when the watch dies. It holds its own share of this flag, which stays
// readable after the object is gone.
DeliveryWatch::~DeliveryWatch() { *alive_ = false; }

void DeliveryWatch::start() {
  stop();
  // Each start measures the limit anew. stop() runs first so that two timers never tick together.
  started_ = defaultClock().now();
  timer_ = defaultClock().every(kEvery, [this] { tick(); });
}

void DeliveryWatch::stop() { timer_.reset(); }

void DeliveryWatch::tick() {
  // The limit holds whether or not the last call came back: with the network down the watch still
  // ends at 60 s instead of showing "sending" for ever.
  if (started_.msecsTo(defaultClock().now()) > kLimitMs) {
    finish(Outcome::Unconfirmed);
    return;
  }
  // A slow answer makes ticks pass without a new call, so calls do not pile up.
  if (asking_) return;
  fireAndForget(ask());
}

QCoro::Task<void> DeliveryWatch::ask() {
  // The copy is taken before the first suspension, because afterwards alive_ itself may no longer
  // exist.
  const std::shared_ptr<bool> alive = alive_;
  asking_ = true;
  WaStates states;
  bool answered = false;
  try {
    QCoro::Task<WaStates> call = api_.waMessageStates(tenant_, ids_);
    states = co_await std::move(call);
    answered = true;
  } catch (...) {
    // A failed call changes nothing: the next tick asks again.
  }
  // This must precede any use of a member: after the await the watch may have been destroyed.
  if (!*alive) co_return;
  asking_ = false;
  // A missing timer means the watch was stopped or ended at its limit during the call. The late
  // answer is then dropped, so no second outcome is reported.
  if (!answered || !timer_) co_return;
  // Failures are looked for before successes, so one failed message decides the outcome even if
  // the other was delivered.
  for (const WaMessageState& s : states)
    if (s.status == u"failed") {
      finish(Outcome::Failed, s.error);
      co_return;
    }
  const bool allSent = std::all_of(ids_.begin(), ids_.end(), [&](long long id) {
    const WaMessageState* s = findState(states, id);
    // An identifier without a state in the answer counts as not sent yet. With the picture "read"
    // and the PDF absent, nothing is reported and the next tick asks again.
    return s && (s->status == u"sent" || s->status == u"delivered" || s->status == u"read");
  });
  if (allSent) finish(Outcome::Done);
}

void DeliveryWatch::finish(Outcome outcome, std::optional<QString> error) {
  // The timer goes first, so running() is already false when the callback runs.
  stop();
  if (onOutcome) onOutcome(outcome, std::move(error));
}

}  // namespace dm
