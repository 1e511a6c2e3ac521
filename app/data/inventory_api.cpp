/*
 * Carries the inventory work to the backend: stock history, counts, transfers, purchases and their
 * returns, reordering, suppliers and a purchase report. The usual path is short: arguments become
 * named parameters, one procedure runs, and its answer, if one is wanted, comes back as raw Json.
 * Stock history goes further and builds typed StockMove rows, while suppliers are read and written
 * as table rows instead of through a procedure. Helpers in the unnamed namespace hold the repeated
 * patterns, and calls with more parameters spell them out.
 */
#include "data/inventory_api.h"

#include "data/paged_rows.h"
#include "data/report_api.h"

#include <cmath>
#include <limits>

namespace dm {
using namespace field;

double num0(const Json& value) {
  if (value.is_number()) return value.get<double>();
  const QString text = value.is_null() ? QString() : value.is_string() ? qstr(value.get<std::string>()) : qstr(value.dump());
  const QString t = text.trimmed();
  if (t == u"NaN") return std::numeric_limits<double>::quiet_NaN();
  if (t == u"Infinity" || t == u"+Infinity") return std::numeric_limits<double>::infinity();
  if (t == u"-Infinity") return -std::numeric_limits<double>::infinity();
  bool ok = false;
  const double v = t.toDouble(&ok);
  return ok ? v : 0.0;
}

// Credit and debit notes count here as well as invoices. A move without a docType compares unequal
// to all three and gives false.
bool StockMove::isInvoice() const {
  return docType == u"invoice" || docType == u"credit_note" || docType == u"debit_note";
}

// Strict about the id alone among the conversions written out here: a move without a numeric one
// throws, while an odd time, branch or quantity is replaced by a usable value.
StockMove StockMove::fromJson(const Json& j) {
  StockMove m;
  const Json& id = field::at(j, "id");
  if (!id.is_number()) throw TypeError("stock move: \"id\" must be a number");
  // An integer is taken directly, because a trip through double would lose digits above 2^53. A
  // fractional id is cut towards zero: 12.9 becomes 12.
  m.id = id.is_number_integer() ? id.get<long long>() : (long long)std::trunc(id.get<double>());
  const Json& when = field::at(j, "at");
  // The current time stands in when there is no readable instant, so the field is set either way;
  // such a move then looks as if it had just happened.
  m.at = (when.is_string() ? date(when) : std::nullopt).value_or(QDateTime::currentDateTime());
  const Json& branch = field::at(j, "branch_id");
  // Kept as text whatever its JSON type: 7 becomes "7", and null an empty string.
  m.branchId = branch.is_null() ? QString() : branch.is_string() ? qstr(branch.get<std::string>()) : qstr(branch.dump());
  m.branchName = text(j, "branch_name");
  m.delta = num0(field::at(j, "delta"));
  m.balance = num0(field::at(j, "balance"));
  m.kind = text(j, "kind", QStringLiteral("other"));
  m.docType = optText(j, "doc_type");
  m.docId = optText(j, "doc_id");
  m.docNo = optText(j, "doc_no");
  m.otherBranch = optText(j, "other_branch");
  m.reason = optText(j, "reason");
  m.note = optText(j, "note");
  m.by = optText(j, "by");
  return m;
}

// Fetches one page of at most 50 moves, the limit sent with the request. With no branch or no
// before, that parameter goes out as null. A row that StockMove::fromJson rejects throws out of
// the loop, so the whole page fails rather than arriving with a gap.
QCoro::Task<StockHistoryPage> StockHistoryApi::stockHistory(QString tenantId, QString productId,
                                                            std::optional<QString> branchId,
                                                            std::optional<long long> before) const {
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"product", str(productId)},
                                  {"branch", orNull(branchId)},
                                  {"before", before ? Json(*before) : Json()},
                                  {"limit", 50}});
  const Json answer = co_await api_.rpc("stock_history", params);
  if (!answer.is_object()) throw TypeError("stock_history: expected an object");
  StockHistoryPage page;
  for (const Json& row : list(at(answer, "rows"))) page.rows.push_back(StockMove::fromJson(row));
  const Json& more = at(answer, "more");
  // Only a JSON true reports more rows; null, 1 or "true" all read as false.
  page.more = more.is_boolean() && more.get<bool>();
  co_return page;
}

namespace {

// Turns product quantities into a list of objects, with valueKey naming the quantity. With
// positiveOnly, A at 2 and B at 0 give just A's line; without it B is sent too, with its 0. An
// empty map gives an empty list, not null.
Json lineList(const LineMap& lines, const char* valueKey, bool positiveOnly) {
  Json out = Json::array();
  for (const auto& [product, quantity] : lines)
    if (!positiveOnly || quantity > 0) out.push_back(Json{{"product_id", str(product)}, {valueKey, quantity}});
  return out;
}

Json objectOf(const Json& answer, const char* what) { return detail::mapOf(answer, what); }

// The store's rows of one kind: a procedure of the tenant alone that answers a list.
QCoro::Task<std::vector<Json>> storeRows(Api api, const char* procedure, QString tenantId) {
  // The Api and the id are taken by value, so the coroutine's frame owns them across the await and
  // does not lean on the InventoryApi that started it.
  const Json params = procParams({{"tenant", str(tenantId)}});
  const Json answer = co_await api.rpc(procedure, params);
  co_return list(answer);
}

// A procedure on one document named by `key`, answering the document as it now stands.
QCoro::Task<Json> onDocument(Api api, const char* procedure, const char* key, QString id) {
  const Json params = procParams({{key, str(id)}});
  const Json answer = co_await api.rpc(procedure, params);
  // The procedure's name is read again after the await, so the pointer must outlive the whole
  // call; the string literals passed by the callers do.
  co_return objectOf(answer, procedure);
}

// A procedure on one document named by `key` whose answer says nothing more.
QCoro::Task<void> actOnDocument(Api api, const char* procedure, const char* key, QString id) {
  const Json params = procParams({{key, str(id)}});
  // The answer is dropped, so a caller learns of a failure only through an exception leaving the
  // await.
  co_await api.rpc(procedure, params);
}

}  // namespace

// ---- stock counts ---------------------------------------------------------------------------

QCoro::Task<std::vector<Json>> InventoryApi::counts(QString tenantId) const {
  // Returns the helper's task without awaiting it, so this method is a plain function and not a
  // coroutine of its own. The other one-line methods below work the same way.
  return storeRows(api_, "list_counts", std::move(tenantId));
}

QCoro::Task<Json> InventoryApi::startCount(QString tenantId, QString branchId) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"branch", str(branchId)}});
  const Json answer = co_await api_.rpc("start_count", params);
  co_return objectOf(answer, "start_count");
}

QCoro::Task<Json> InventoryApi::stockCount(QString countId) const {
  return onDocument(api_, "get_count", "count", std::move(countId));
}

// Sends changed lines and removed products in one call. Lines at 0 are kept, since a counted
// quantity of zero differs from a product that was not counted.
QCoro::Task<Json> InventoryApi::saveCountLines(QString countId, LineMap lines, QStringList removed) const {
  // Stays JSON null when nothing was removed, rather than becoming an empty list.
  Json remove;
  if (!removed.isEmpty()) {
    remove = Json::array();
    for (const QString& id : removed) remove.push_back(str(id));
  }
  const Json params =
      procParams({{"count", str(countId)}, {"lines", lineList(lines, "quantity", false)}, {"remove", remove}});
  const Json answer = co_await api_.rpc("save_count_lines", params);
  co_return objectOf(answer, "save_count_lines");
}

QCoro::Task<Json> InventoryApi::postCount(QString countId) const {
  return onDocument(api_, "post_count", "count", std::move(countId));
}

QCoro::Task<void> InventoryApi::cancelCount(QString countId) const {
  return actOnDocument(api_, "cancel_count", "count", std::move(countId));
}

// ---- transfers ------------------------------------------------------------------------------

QCoro::Task<std::vector<Json>> InventoryApi::transfers(QString tenantId) const {
  return storeRows(api_, "list_transfers", std::move(tenantId));
}

// Lines at zero or below are left out, so a product entered without a quantity does not travel. If
// none remain, the call still goes out with an empty list.
QCoro::Task<Json> InventoryApi::sendTransfer(QString tenantId, QString fromBranch, QString toBranch, LineMap lines,
                                             std::optional<QString> note, QString clientId) const {
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"from", str(fromBranch)},
                                  {"to", str(toBranch)},
                                  {"lines", lineList(lines, "quantity", true)},
                                  {"note", orNull(note)},
                                  {"client_id", str(clientId)}});
  const Json answer = co_await api_.rpc("send_transfer", params);
  co_return objectOf(answer, "send_transfer");
}

// No map at all sends null for the lines, while an empty map sends an empty list, so the two stay
// distinct to the backend. Zeros are kept, which lets a product that did not arrive be reported as
// 0 received.
QCoro::Task<Json> InventoryApi::receiveTransfer(QString transferId, std::optional<LineMap> received) const {
  const Json params = procParams(
      {{"transfer", str(transferId)}, {"lines", received ? lineList(*received, "received", false) : Json()}});
  const Json answer = co_await api_.rpc("receive_transfer", params);
  co_return objectOf(answer, "receive_transfer");
}

QCoro::Task<void> InventoryApi::cancelTransfer(QString transferId) const {
  return actOnDocument(api_, "cancel_transfer", "transfer", std::move(transferId));
}

// ---- purchases and supplier returns ---------------------------------------------------------

QCoro::Task<std::vector<Json>> InventoryApi::purchases(QString tenantId) const {
  return storeRows(api_, "list_purchases", std::move(tenantId));
}

QCoro::Task<Json> InventoryApi::purchase(QString purchaseId) const {
  return onDocument(api_, "get_purchase", "purchase", std::move(purchaseId));
}

// The lines go out exactly as the caller built them, unlike the calls that take a LineMap, so
// their keys must already be the ones the procedure reads.
QCoro::Task<Json> InventoryApi::recordPurchase(QString tenantId, QString branchId, std::optional<QString> supplierId,
                                               Json lines, std::optional<QString> supplierInvoiceNo,
                                               QDate invoiceDate, bool pricesIncludeVat, std::optional<QString> note,
                                               QString clientId) const {
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"branch", str(branchId)},
                                  {"supplier", orNull(supplierId)},
                                  {"lines", lines},
                                  {"supplier_invoice_no", orNull(supplierInvoiceNo)},
                                  {"invoice_date", str(day(invoiceDate))},
                                  {"prices_include_vat", pricesIncludeVat},
                                  {"note", orNull(note)},
                                  {"client_id", str(clientId)}});
  const Json answer = co_await api_.rpc("record_purchase", params);
  co_return objectOf(answer, "record_purchase");
}

// Sends no tenant, branch or supplier, unlike recordPurchase; the order's id is all that ties the
// receipt to them.
QCoro::Task<Json> InventoryApi::receivePurchaseOrder(QString orderId, Json lines,
                                                     std::optional<QString> supplierInvoiceNo, QDate invoiceDate,
                                                     bool pricesIncludeVat, std::optional<QString> note,
                                                     QString clientId) const {
  const Json params = procParams({{"order", str(orderId)},
                                  {"lines", lines},
                                  {"supplier_invoice_no", orNull(supplierInvoiceNo)},
                                  {"invoice_date", str(day(invoiceDate))},
                                  {"prices_include_vat", pricesIncludeVat},
                                  {"note", orNull(note)},
                                  {"client_id", str(clientId)}});
  const Json answer = co_await api_.rpc("receive_purchase_order", params);
  co_return objectOf(answer, "receive_purchase_order");
}

// Written out instead of using actOnDocument, which has room for the id alone and not for the
// reason.
QCoro::Task<void> InventoryApi::cancelPurchase(QString purchaseId, std::optional<QString> reason) const {
  const Json params = procParams({{"purchase", str(purchaseId)}, {"reason", orNull(reason)}});
  co_await api_.rpc("cancel_purchase", params);
}

QCoro::Task<Json> InventoryApi::createPurchaseReturn(QString purchaseId, LineMap lines, QString reason,
                                                     std::optional<QString> note, QString clientId) const {
  const Json params = procParams({{"purchase", str(purchaseId)},
                                  {"lines", lineList(lines, "quantity", false)},
                                  {"reason", str(reason)},
                                  {"note", orNull(note)},
                                  {"client_id", str(clientId)}});
  const Json answer = co_await api_.rpc("create_purchase_return", params);
  co_return objectOf(answer, "create_purchase_return");
}

// ---- reorder and purchase orders ------------------------------------------------------------

QCoro::Task<std::vector<Json>> InventoryApi::lowStock(QString tenantId) const {
  // The branch is always null here, so a caller cannot narrow the answer to one branch through
  // this method.
  const Json params = procParams({{"tenant", str(tenantId)}, {"branch", Json()}});
  const Json answer = co_await api_.rpc("low_stock", params);
  co_return list(answer);
}

QCoro::Task<std::vector<Json>> InventoryApi::purchaseOrders(QString tenantId) const {
  return storeRows(api_, "list_purchase_orders", std::move(tenantId));
}

// One call can answer several orders, hence a list where the other creating calls return one
// object. The note is always sent as null.
QCoro::Task<std::vector<Json>> InventoryApi::createPurchaseOrders(QString tenantId, QString branchId, Json lines,
                                                                  QString clientId) const {
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"branch", str(branchId)},
                                  {"lines", lines},
                                  {"note", Json()},
                                  {"client_id", str(clientId)}});
  const Json answer = co_await api_.rpc("create_purchase_orders", params);
  co_return list(answer);
}

QCoro::Task<void> InventoryApi::cancelPurchaseOrder(QString orderId) const {
  return actOnDocument(api_, "cancel_purchase_order", "order", std::move(orderId));
}

// ---- suppliers ------------------------------------------------------------------------------

QCoro::Task<std::vector<Json>> InventoryApi::suppliers(QString tenantId) const {
  auto q = api_.client().from(QStringLiteral("suppliers"));
  q.select(QStringLiteral("id, name, vat_number, phone, address, note, is_active"))
      .eq(QStringLiteral("tenant_id"), tenantId)
      .order(QStringLiteral("name"), backend::Order::Desc);
  std::vector<QByteArray> pages = co_await q.execPages();
  // The reader wants a step for each row and one for the finished list; both pass their input
  // through, so the rows stay raw Json.
  const auto row = [](const Json& r) { return r; };
  const auto keep = [](std::vector<Json>&& rows) { return std::move(rows); };
  co_return co_await readPagesInto<Json>(std::move(pages), row, keep);
}

// Updates the supplier when an id is given and answers that same id; otherwise inserts a row and
// answers the id the backend gave it. The tenant is written only into a new row.
QCoro::Task<QString> InventoryApi::saveSupplier(QString tenantId, std::optional<QString> supplierId,
                                                Json fields) const {
  auto q = api_.client().from(QStringLiteral("suppliers"));
  if (supplierId) {
    q.update(fields).eq(QStringLiteral("id"), *supplierId);
    co_await q.exec();
    co_return *supplierId;
  }
  Json row = Json{{"tenant_id", str(tenantId)}};
  // The check matters because update() throws when handed something other than an object; in that
  // case the row holds the tenant alone.
  if (fields.is_object()) row.update(fields);
  q.insert(row).returning(QStringLiteral("id"));
  const Json answer = co_await q.exec();
  // Accepts the created row either inside a list or bare. The reference points into answer, so
  // answer must live until the id has been read.
  const Json& created = answer.is_array() && !answer.empty() ? answer.front() : answer;
  co_return reqText(created, "id");
}

// ---- reports --------------------------------------------------------------------------------

QCoro::Task<Json> InventoryApi::periodPurchases(QString tenantId, std::optional<QString> branchId, QDate from,
                                                QDate to) const {
  // No branch is sent as null, which is not the same as an empty id.
  const Json params = procParams(
      {{"tenant", str(tenantId)}, {"branch", orNull(branchId)}, {"from", str(day(from))}, {"to", str(day(to))}});
  const Json answer = co_await api_.rpc("period_purchases", params);
  co_return objectOf(answer, "period_purchases");
}

}  // namespace dm
