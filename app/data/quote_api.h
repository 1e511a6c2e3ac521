#pragma once

// Price quotes on the backend, and the reading of a quote's QR payload ("DMQ:" + the quote's
// identifier) in whatever the till's search field received.
//
//   quoteIdFromScan("  dmq: 3F2504E0-4F89-11D3-9A0C-0305E82C3301 ")  // "3f2504e0-4f89-11d3-9a0c-0305e82c3301"
//   quoteIdFromScan("6281000000017")                                  // none: a barcode

#include "data/api.h"
#include "data/sales_api.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace dm {

// The quote identifier of a scanned "DMQ:" payload, in lower case; none for anything else.
std::optional<QString> quoteIdFromScan(const QString& scanned);

class QuoteApi {
public:
  explicit QuoteApi(Api api) : api_(api) {}

  // "get_quote": the quote as a map.
  QCoro::Task<Json> quote(QString quoteId) const;
  // "list_quotes": the store's open quotes (no answer gives none).
  QCoro::Task<std::vector<Json>> quotes(QString tenantId) const;
  // "create_quote" from the cart's lines, without a note.
  QCoro::Task<Json> createQuote(QString tenantId, QString branchId, QString clientId, std::optional<QString> customerId,
                                std::vector<SaleLine> lines) const;
  QCoro::Task<void> cancelQuote(QString quoteId) const;
  QCoro::Task<void> linkQuoteInvoice(QString quoteId, QString invoiceId) const;

private:
  Api api_;
};

}  // namespace dm
