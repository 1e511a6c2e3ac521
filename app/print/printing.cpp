#include "print/printing.h"

#include "core/brand_palette.h"
#include "core/failure.h"
#include "core/format.h"
#include "data/management_api.h"
#include "data/sales_api.h"
#include "offline/local_store.h"
#include "print/pdf_pieces.h"
#include "state/providers.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace dm {
namespace r = reactive;

QCoro::Task<InvoiceDoc> readyToPrint(r::Container& c, InvoiceDoc doc) {
  if (!doc.zatca || doc.zatca->ready() || doc.pendingSync) co_return doc;
  const SalesApi sales(c.read(apiProvider));
  InvoiceDoc fresh = co_await sales.invoice(doc.id);
  if (fresh.zatca && !fresh.zatca->ready()) throw LocalFailure(QStringLiteral("zatca_not_ready"));
  co_return fresh;
}

PaperSize paperFor(const InvoiceDoc& doc, const PrintSettings& settings, std::optional<PaperSize> paper) {
  if (paper) return *paper;
  if (doc.invoiceType == u"standard") return PaperSize::a4;
  return settings.paper;
}

namespace {

QPageSize pageOf(PaperSize paper) {
  switch (paper) {
    case PaperSize::a4: return QPageSize(QPageSize::A4);
    case PaperSize::roll58: return QPageSize(QSizeF(58, 200), QPageSize::Millimeter);
    case PaperSize::roll80: return QPageSize(QSizeF(80, 200), QPageSize::Millimeter);
  }
  return QPageSize(QPageSize::A4);
}

}  // namespace

// One page with the document's title, number, date and total. The A4 and roll layouts take
// its place; until then every printed document is this plain page.
QCoro::Task<QByteArray> buildInvoicePdf(InvoiceDoc doc, QRgb brand, QRgb, std::optional<QByteArray>, PaperSize paper) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setTitle(doc.invoiceNo);
    writer.setCreator(QStringLiteral("Dunmora"));
    writer.setPageSize(pageOf(paper));
    writer.setPageMargins(QMarginsF(4, 4, 4, 4), QPageLayout::Millimeter);
    QPainter p(&writer);
    const QRect area = p.viewport();
    const auto [ar, en] = documentTitle(doc);
    QFont title(QStringLiteral("IBM Plex Sans Arabic"));
    title.setPointSizeF(12);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor::fromRgba(brand));
    const QString text = ar + QStringLiteral("\n") + en + QStringLiteral("\n\n") + doc.invoiceNo + QStringLiteral("\n") +
                         fmtDateTime(doc.issuedAt) + QStringLiteral("\n\n") + n2(doc.total) + QStringLiteral(" SAR");
    p.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
  }
  co_return out;
}

QCoro::Task<QByteArray> invoicePdfBytes(r::Container& c, InvoiceDoc doc, std::optional<PaperSize> paper) {
  const PrintSettings settings = co_await c.future(printSettingsProvider);
  std::optional<QByteArray> logo;
  try {
    logo = co_await c.future(printLogoProvider);
  } catch (...) {
    // A logo problem never stops a print.
    logo.reset();
  }
  const PaperSize chosen = paperFor(doc, settings, paper);
  co_return co_await buildInvoicePdf(doc, AppColors::brand(), AppColors::brandSoft(), logo, chosen);
}

// The document is checked and its PDF built as for a real print; the hand-over to a printer
// comes with the printing service, so for now printing reports that it could not be done.
QCoro::Task<void> printInvoice(r::Container& c, InvoiceDoc doc, std::optional<PaperSize> paper) {
  const InvoiceDoc ready = co_await readyToPrint(c, doc);
  const QByteArray pdf = co_await invoicePdfBytes(c, ready, paper);
  (void)pdf;
  throw LocalFailure(QStringLiteral("printing_unavailable"));
}

// The share sheet comes with the printing service; until then sharing reports that it could not
// be done, after the same readiness check.
QCoro::Task<void> shareInvoicePdf(r::Container& c, InvoiceDoc doc) {
  const InvoiceDoc ready = co_await readyToPrint(c, doc);
  (void)ready;
  throw LocalFailure(QStringLiteral("sharing_unavailable"));
}

const r::FutureProvider<std::optional<QByteArray>> printLogoProvider(
    [](r::Ref& ref) -> QCoro::Task<std::optional<QByteArray>> {
      auto contextTask = ref.watch(storeContextProvider.future());
      const std::optional<StoreContext> context = co_await std::move(contextTask);
      if (!context || !context->logoPath) co_return std::nullopt;
      const QString path = *context->logoPath;
      const QString key = QStringLiteral("logo.") + path;
      const ManagementApi m(ref.read(apiProvider));
      std::exception_ptr failure;
      try {
        const backend::Timeout limit = LocalStore::wait();
        QByteArray bytes = co_await m.downloadLogo(path, limit);
        const Json kept = str(QString::fromLatin1(bytes.toBase64()));
        co_await LocalStore::putJson(key, kept);
        co_return bytes;
      } catch (...) {
        failure = std::current_exception();
      }
      if (const std::optional<Json> kept = LocalStore::getJson(key); kept && kept->is_string()) {
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(kept->get<std::string>()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw LocalFailure(QStringLiteral("logo_cache_damaged"));
        co_return *decoded;
      }
      if (isNetworkError(failure)) co_return std::nullopt;
      std::rethrow_exception(failure);
    });

}  // namespace dm
