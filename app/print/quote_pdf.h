#pragma once

// A price quote printed as an A4 quotation, or shared as a PDF. The quotation carries "DMQ:" and
// the quote's identifier, which the till's scanner field reads back (quoteIdFromScan).

#include "dm/json.h"
#include "dm/reactive/reactive.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QRgb>

#include <optional>

namespace dm {

// "DMQ:" + the quote's "id".
QString quotePayload(const Json& quote);

QCoro::Task<QByteArray> buildQuotePdf(Json quote, QRgb brand, QRgb brandSoft, std::optional<QByteArray> logo);
// With the store logo when it loads and the colours of the palette in force.
QCoro::Task<QByteArray> quotePdfBytes(reactive::Container& c, Json quote);
// On A4: on the saved printer when possible, else through the system print dialog.
QCoro::Task<void> printQuote(reactive::Container& c, Json quote);
// Through the system share sheet, named after the quote number with ".pdf".
QCoro::Task<void> shareQuotePdf(reactive::Container& c, Json quote);

}  // namespace dm
