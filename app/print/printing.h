#pragma once

// From a sales document to paper or a shared PDF file: the readiness check that keeps an
// e-invoice from printing before its stamp, the choice of paper, the document's PDF, the printer
// path, and the store logo kept on the device for printing.
//
//   const InvoiceDoc ready = co_await readyToPrint(c, doc);          // "zatca_not_ready" when still waiting
//   const QByteArray pdf = co_await invoicePdfBytes(c, ready, std::nullopt);

#include "data/sales_models.h"
#include "dm/printing.h"
#include "dm/reactive/reactive.h"
#include "print/print_settings.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QRgb>

#include <optional>

namespace dm {

// The document to print: read again through SalesApi::invoice when it carries an e-invoicing
// state that is not ready and is not an offline sale still in the outbox; fails with
// "zatca_not_ready" when the fresh copy is still not ready. Anything else comes back unchanged.
QCoro::Task<InvoiceDoc> readyToPrint(reactive::Container& c, InvoiceDoc doc);

// The explicit paper when given; else A4 for a standard invoice; else the saved paper.
PaperSize paperFor(const InvoiceDoc& doc, const PrintSettings& settings, std::optional<PaperSize> paper);

// The PDF of a sales document on a paper, in the store's colours (32-bit ARGB) and with its
// logo when the bytes read as a picture.
QCoro::Task<QByteArray> buildInvoicePdf(InvoiceDoc doc, QRgb brand, QRgb brandSoft, std::optional<QByteArray> logo,
                                        PaperSize paper);
// The document's PDF on the paper paperFor gives, with the logo when it loads and the colours of
// the palette in force.
QCoro::Task<QByteArray> invoicePdfBytes(reactive::Container& c, InvoiceDoc doc, std::optional<PaperSize> paper);
// The print service in use: one a test installed, else the plug-in's, else the system's own.
PrintingService& printingService();
// nullptr goes back to the plug-in's or the system's.
void setPrintingService(PrintingService* service);

// The page format a paper is printed on: A4 with 20 mm margins, the 58 mm roll with 2.5 mm and
// the 80 mm roll with 4 mm, rolls as long as their document.
PrintFormat printFormatFor(PaperSize paper);

// The file name a shared document gets: the number and ".pdf", with path separators and the
// characters Windows refuses replaced ("INV/B1" -> "INV-B1.pdf").
QString shareFileName(const QString& number);

// Prints finished bytes: straight to the saved printer when the service can print without a
// dialog and the printer took the job, else through the system print dialog. A direct job that
// fails (rather than reporting that nothing was printed) passes its failure on.
QCoro::Task<void> printPdfBytes(PrintSettings settings, QByteArray bytes, QString jobName, PrintFormat format);

// Prints the ready document: on the saved printer when direct printing works, else through the
// system print dialog; the job is named after the invoice number.
QCoro::Task<void> printInvoice(reactive::Container& c, InvoiceDoc doc, std::optional<PaperSize> paper = std::nullopt);
// Hands the ready document's PDF ("<invoice number>.pdf") to the system share sheet.
QCoro::Task<void> shareInvoicePdf(reactive::Container& c, InvoiceDoc doc);

// The store logo's bytes for printed documents, none without a logo. Downloaded within the
// read-through time limit and kept under "logo." + the path, so receipts keep their logo offline;
// a network failure without a kept copy gives none, any other failure without one fails.
extern const reactive::FutureProvider<std::optional<QByteArray>> printLogoProvider;

}  // namespace dm
