/*
 * Takes a sales document through readiness, choice of paper, PDF building and delivery to a
 * printer or the share sheet. Printing and sharing both wait for the ready copy first, since the
 * paper, the PDF and the job name are all taken from it. The chosen paper is then passed on
 * explicitly, so that later steps cannot pick another one. The PDF is complete before the print
 * service is asked for anything. The logo comes from its own provider, which falls back to a copy
 * kept on the device.
 */
#include "print/printing.h"

#include "core/brand_palette.h"
#include "core/failure.h"
#include "core/format.h"
#include "data/management_api.h"
#include "data/sales_api.h"
#include "core/local_store.h"
#include "print/pdf_pieces.h"
#include "state/providers.h"

#include "dm/docs/pdf_document.h"
#include "dunmora_engine.h"
#include "print/invoice_a4.h"
#include "print/receipt_roll.h"

namespace dm {
namespace r = reactive;

QCoro::Task<InvoiceDoc> readyToPrint(r::Container& c, InvoiceDoc doc) {
  // A document without an e-invoicing state has nothing to wait for, and one pending sync is let
  // through although its state is not ready.
  if (!doc.zatca || doc.zatca->ready() || doc.pendingSync) co_return doc;
  const SalesApi sales(c.read(apiProvider));
  InvoiceDoc fresh = co_await sales.invoice(doc.id);
  // One fresh read decides; there is no waiting or retrying here. A fresh copy that carries no
  // state at all passes.
  if (fresh.zatca && !fresh.zatca->ready()) throw LocalFailure(QStringLiteral("zatca_not_ready"));
  co_return fresh;
}

PaperSize paperFor(const InvoiceDoc& doc, const PrintSettings& settings, std::optional<PaperSize> paper) {
  if (paper) return *paper;
  // An explicit paper has already won above, so a standard invoice can still go to a roll when the
  // caller asks for it.
  if (doc.invoiceType == u"standard") return PaperSize::a4;
  return settings.paper;
}

namespace {
PrintingService* g_service = nullptr;
}  // namespace

PrintingService& printingService() {
  if (g_service) return *g_service;
  // The cast is unchecked: whatever is registered under kPrintingService must be a
  // PrintingService. The lookup runs on each call that finds no installed service.
  if (auto* plugin = static_cast<PrintingService*>(DunmoraServiceLookup(kPrintingService))) return *plugin;
  static SystemPrintingService system;
  return system;
}

void setPrintingService(PrintingService* service) { g_service = service; }

// Sizes are in points, millimetres × 72 / 25.4: 58 mm gives 164.41, and its 2.5 mm margin gives
// 7.09. A height of 0 marks a roll, whose length follows the content.
PrintFormat printFormatFor(PaperSize paper) {
  switch (paper) {
    case PaperSize::roll58: return {164.41, 0, {7.09, 7.09, 7.09, 7.09}};
    case PaperSize::roll80: return {226.77, 0, {11.34, 11.34, 11.34, 11.34}};
    case PaperSize::a4: break;
  }
  return {595.28, 841.89, {56.69, 56.69, 56.69, 56.69}};
}

QString shareFileName(const QString& number) { return safeFileName(number + QStringLiteral(".pdf")); }

// The two brand colours reach only the A4 layout; a roll receipt is drawn without them. Logo bytes
// that do not read as a picture leave the image empty, and the document is built without it.
QCoro::Task<QByteArray> buildInvoicePdf(InvoiceDoc doc, QRgb brand, QRgb brandSoft, std::optional<QByteArray> logo,
                                        PaperSize paper) {
  const PdfFonts fonts = co_await PdfFonts::load();
  docs::PdfDocument pdf({doc.invoiceNo, doc.seller.name});
  const std::optional<QImage> image = logoImage(logo);
  if (paper == PaperSize::a4)
    addA4Invoice(pdf, doc, fonts, image, {QColor::fromRgba(brand), QColor::fromRgba(brandSoft)});
  else
    addRollReceipt(pdf, doc, fonts, paper, image);
  co_return pdf.finish();
}

QCoro::Task<void> printPdfBytes(PrintSettings settings, QByteArray bytes, QString jobName, PrintFormat format) {
  PrintingService& service = printingService();
  // The document was built before any printer is asked; every format gets the same bytes.
  const LayoutCallback layout = [bytes](PrintFormat) -> QCoro::Task<QByteArray> { co_return QByteArray(bytes); };
  // Without a saved printer the capabilities are not even asked for. A service that cannot print
  // directly, or a job that returns false, continues to the dialog at the end; an exception leaves
  // here and opens no dialog.
  if (settings.printerUrl) {
    const PrintingCapabilities caps = co_await service.capabilities();
    if (caps.directPrint) {
      const PrinterInfo printer{*settings.printerUrl, settings.printerName.value_or(*settings.printerUrl), true, false};
      const bool printed = co_await service.directPrint(printer, jobName, format, layout);
      if (printed) co_return;
    }
  }
  co_await service.layoutPdf(jobName, format, layout);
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
  // Callers that have already chosen pass their paper in, and paperFor returns it unchanged.
  const PaperSize chosen = paperFor(doc, settings, paper);
  co_return co_await buildInvoicePdf(doc, AppColors::brand(), AppColors::brandSoft(), logo, chosen);
}

QCoro::Task<void> printInvoice(r::Container& c, InvoiceDoc doc, std::optional<PaperSize> paper) {
  const InvoiceDoc ready = co_await readyToPrint(c, doc);
  const PrintSettings settings = co_await c.future(printSettingsProvider);
  // The same value selects the PDF layout and the page format below, which must agree: a roll
  // receipt sent with the A4 format would not fit its page.
  const PaperSize chosen = paperFor(ready, settings, paper);
  const QByteArray bytes = co_await invoicePdfBytes(c, ready, chosen);
  co_await printPdfBytes(settings, bytes, ready.invoiceNo, printFormatFor(chosen));
}

QCoro::Task<void> shareInvoicePdf(r::Container& c, InvoiceDoc doc) {
  const InvoiceDoc ready = co_await readyToPrint(c, doc);
  const PrintSettings settings = co_await c.future(printSettingsProvider);
  // A business invoice is shared as the A4 invoice whatever this till prints on.
  const PaperSize chosen = ready.isStandard() ? PaperSize::a4 : settings.paper;
  const QByteArray bytes = co_await invoicePdfBytes(c, ready, chosen);
  co_await printingService().sharePdf(bytes, shareFileName(ready.invoiceNo), ready.invoiceNo);
}

const r::FutureProvider<std::optional<QByteArray>> printLogoProvider(
    [](r::Ref& ref) -> QCoro::Task<std::optional<QByteArray>> {
      auto contextTask = ref.watch(storeContextProvider.future());
      const std::optional<StoreContext> context = co_await std::move(contextTask);
      if (!context || !context->logoPath) co_return std::nullopt;
      const QString path = *context->logoPath;
      // The path is part of the key, so a store that moves to a new logo path never gets the copy
      // kept for the old one.
      const QString key = QStringLiteral("logo.") + path;
      const ManagementApi m(ref.read(apiProvider));
      // Holds the failure until the kept copy has been tried; only then does its kind matter.
      std::exception_ptr failure;
      try {
        const backend::Timeout limit = LocalStore::wait();
        QByteArray bytes = co_await m.downloadLogo(path, limit);
        // A JSON string has to be valid text, which picture bytes are not, hence base64.
        const Json kept = str(QString::fromLatin1(bytes.toBase64()));
        co_await LocalStore::putJson(key, kept);
        co_return bytes;
      } catch (...) {
        failure = std::current_exception();
      }
      if (const std::optional<Json> kept = LocalStore::getJson(key); kept && kept->is_string()) {
        // Strict decoding: by default Qt skips invalid characters and would return altered bytes
        // as if they were the logo. Here a damaged copy fails instead, and invoicePdfBytes then
        // prints without a logo.
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(kept->get<std::string>()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw LocalFailure(QStringLiteral("logo_cache_damaged"));
        co_return *decoded;
      }
      if (isNetworkError(failure)) co_return std::nullopt;
      std::rethrow_exception(failure);
    });

}  // namespace dm
