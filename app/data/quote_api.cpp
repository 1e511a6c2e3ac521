/*
 * Recognises a quote's scanned code and runs the quote procedures on the backend. Each call packs
 * its arguments with procParams, awaits the rpc and checks the shape of the answer where one is
 * returned. An error from the rpc reaches whoever awaits the task.
 */
#include "data/quote_api.h"

#include <QRegularExpression>

namespace dm {

// The upper-case copy serves only the prefix test; the identifier is cut from the original text
// after the four characters of "DMQ:" and trimmed again, so a space after the colon does no harm.
std::optional<QString> quoteIdFromScan(const QString& scanned) {
  const QString text = scanned.trimmed();
  if (!text.toUpper().startsWith(QLatin1String("DMQ:"))) return std::nullopt;
  const QString rest = text.mid(4).trimmed();
  // Checks length and characters, not where the hyphens stand.
  static const QRegularExpression uuidLike(QStringLiteral("^[0-9a-fA-F-]{36}$"));
  if (!uuidLike.match(rest).hasMatch()) return std::nullopt;
  return rest.toLower();
}

namespace {
// Turns a null or list answer into a TypeError naming the procedure, so callers can rely on
// getting an object.
Json objectOf(const Json& answer, const char* procedure) {
  if (!answer.is_object()) throw TypeError(std::string(procedure) + ": expected an object");
  return answer;
}
}  // namespace

QCoro::Task<Json> QuoteApi::quote(QString quoteId) const {
  const Json params = procParams({{"quote", str(quoteId)}});
  const Json answer = co_await api_.rpc("get_quote", params);
  co_return objectOf(answer, "get_quote");
}

QCoro::Task<std::vector<Json>> QuoteApi::quotes(QString tenantId) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"status", "open"}, {"customer", Json()}});
  const Json answer = co_await api_.rpc("list_quotes", params);
  co_return field::list(answer);
}

// The caller supplies clientId, and it is passed on unchanged. A missing customer is sent as null.
QCoro::Task<Json> QuoteApi::createQuote(QString tenantId, QString branchId, QString clientId,
                                        std::optional<QString> customerId, std::vector<SaleLine> lines) const {
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"branch", str(branchId)},
                                  {"lines", saleLinesJson(lines)},
                                  {"customer", orNull(customerId)},
                                  {"note", Json()},
                                  {"client_id", str(clientId)}});
  const Json answer = co_await api_.rpc("create_quote", params);
  co_return objectOf(answer, "create_quote");
}

QCoro::Task<void> QuoteApi::cancelQuote(QString quoteId) const {
  const Json params = procParams({{"quote", str(quoteId)}});
  co_await api_.rpc("cancel_quote", params);
}

QCoro::Task<void> QuoteApi::linkQuoteInvoice(QString quoteId, QString invoiceId) const {
  const Json params = procParams({{"quote", str(quoteId)}, {"invoice", str(invoiceId)}});
  co_await api_.rpc("link_quote_invoice", params);
}

}  // namespace dm
