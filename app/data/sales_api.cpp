/*
 * Reads the till's customers, products, categories and cash state through the Api's cache, and
 * sends sales, returns and other writes straight to the backend. A product list is stored in two
 * parts: the pages of the last full read, and a ".changes" entry with the rows read again since.
 * ProductsNotifier::rowsById adds to that entry, SalesApi::products applies it to stored pages and
 * removes it after a fresh read. The two must agree on the entry's key and shape. The providers at
 * the end build a SalesApi from the watched apiProvider and forward their key.
 */
#include "data/sales_api.h"

#include "data/paged_rows.h"
#include "core/local_store.h"

#include <QCoro/QCoroFuture>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <exception>
#include <mutex>
#include <type_traits>

namespace dm {
namespace r = reactive;
using namespace field;

// Both the list read and the row returned by addCustomer select these columns, because both are
// decoded by Customer::fromJson. A field read there has to be named here.
const char* const kCustomerColumns =
    "id, name, phone, vat_number, address, cr_number, national_id, country, other_id_scheme, other_id, balance, "
    "payment_terms_days, auto_remind, street, building_no, additional_no, district, city, postal_code";

namespace {

// The stock comes nested in each product row as branch_stock, not as a column of the product
// itself.
const char* const kProductColumns =
    "id, category_id, name, name_en, barcode, price, vat_rate, vat_category, vat_exemption_code, vat_exemption_note, "
    "is_service, color, image_path, model_id, options, options_en, branch_stock(quantity, branch_id)";

// Entries of zero or less are left out, so lines the user did not touch are not sent: quantities a
// = 2 and b = 0 give one object, for a. If nothing is above zero the result is an empty list, not
// null.
Json linesOf(const OrderedAmounts& entries, const char* valueKey) {
  Json out = Json::array();
  for (const auto& [lineId, value] : entries)
    if (value > 0) out.push_back(Json{{"line_id", str(lineId)}, {valueKey, value}});
  return out;
}

// The error names the procedure. It is raised after the backend has answered, so for a sale or a
// return it does not mean that nothing was stored.
InvoiceDoc documentOf(const Json& answer, const char* procedure) {
  if (!answer.is_object()) throw TypeError(std::string(procedure) + ": expected a document object");
  return InvoiceDoc::fromJson(answer);
}

// Both the stored pages and the ".changes" entry take their names from this key. Building it
// differently in one place would leave changes that the offline read does not find.
QString productsKey(const QString& tenantId, const QString& branchId) {
  return QStringLiteral("products.") + tenantId + u'.' + branchId;
}

// Every active product of the store; the branch condition narrows only the embedded stock rows.
void shapeProducts(backend::QueryBuilder& q, const QString& tenantId, const QString& branchId) {
  // Barcode orders products that share a created_at, which keeps their places steadier from one
  // read to the next. productRows uses the same shape, so a row read again has the same fields as
  // one from the full list.
  q.select(QString::fromLatin1(kProductColumns))
      .eq(QStringLiteral("tenant_id"), tenantId)
      .eq(QStringLiteral("is_active"), true)
      .eq(QStringLiteral("branch_stock.branch_id"), branchId)
      .order(QStringLiteral("created_at"), backend::Order::Asc)
      .order(QStringLiteral("barcode"), backend::Order::Asc);
}

// The products read again since the stored list was taken, by id, and those gone: what the
// list read back offline is brought up to.
struct ProductChanges {
  std::vector<Product> changed;
  QStringList gone;
};

// Reads what rowsById writes: an object with "rows" and "gone". A missing entry, or one that is
// not an object, gives no changes. When one row fails to decode, the rows and ids already
// collected are dropped with it, so the list is not brought up to date by halves.
ProductChanges changesOf(const std::optional<Json>& stored) {
  ProductChanges out;
  if (!stored || !stored->is_object()) return out;
  try {
    if (stored->contains("rows"))
      for (const Json& row : list(stored->at("rows"))) out.changed.push_back(Product::fromJson(row));
    if (stored->contains("gone"))
      for (const Json& id : list(stored->at("gone")))
        if (id.is_string()) out.gone << qstr(id.get<std::string>());
  } catch (...) {
    return {};  // changes that do not read are left out; the list itself still reads
  }
  return out;
}

}  // namespace

// User, store and branch are all part of the key, so two cashiers on one machine, or one cashier
// in two branches, keep separate carts. A change of this format leaves carts already stored under
// the old key unread.
QString cartStorageKey(const CartKey& key) {
  return QStringLiteral("pos.cart.") + key.userId + u'.' + key.tenantId + u'.' + key.branchId;
}

// Lines keep their order and are sent as they are; unlike linesOf, this does not drop a zero
// quantity. The unit price goes along with each line.
Json saleLinesJson(const std::vector<SaleLine>& lines) {
  Json out = Json::array();
  for (const SaleLine& l : lines)
    out.push_back(Json{{"product_id", str(l.productId)}, {"quantity", l.quantity}, {"unit_price", l.unitPrice}});
  return out;
}

// Each column is set even when the input is blank, so a row used for an update also covers the
// fields the user emptied. The store's id is not included; addCustomer adds it.
Json customerColumns(const CustomerInput& in) {
  Json row = Json::object();
  row["name"] = str(in.name.trimmed());
  row["phone"] = blankAsNull(in.phone);
  row["vat_number"] = blankAsNull(in.vatNumber);
  row["address"] = blankAsNull(in.address);
  row["cr_number"] = blankAsNull(in.crNumber);
  row["national_id"] = blankAsNull(in.nationalId);
  row["country"] = str(in.country);
  // A scheme without an identifier says nothing: both go as null.
  row["other_id_scheme"] = in.otherId.trimmed().isEmpty() ? Json() : Json(str(in.otherIdScheme));
  row["other_id"] = blankAsNull(in.otherId);
  // The loop goes over the keys Customer knows, not those in the input, so an address part missing
  // from the input still gets its column.
  for (const QString& key : Customer::nationalAddressKeys()) row[str(key)] = blankAsNull(in.nationalAddress.value(key));
  return row;
}

QCoro::Task<Json> SalesApi::cachedRead(QString key, QString table, Shape shape) const {
  backend::Client* c = &api_.client();
  // The query is built inside the lambda, so a repeated call starts from a clean one instead of
  // adding the filters twice. The lambda is a coroutine whose captures live in the lambda object
  // and not in its own frame, so that object must outlive the read; the local `fetch` stays in
  // place across the await below. The client is held by pointer and must outlive the read too.
  Api::Fetch fetch = [c, table, shape](backend::Timeout t) -> QCoro::Task<Json> {
    auto q = c->from(table);
    shape(q);
    if (t) q.timeout(*t);
    co_return co_await q.exec();
  };
  Json answer = co_await api_.cached(key, fetch);
  co_return answer;
}

QCoro::Task<std::shared_ptr<const std::vector<Customer>>> SalesApi::customers(QString tenantId) const {
  backend::Client* c = &api_.client();
  const QString key = QStringLiteral("customers.") + tenantId;
  Api::PagedFetch fetch = [c, tenantId](backend::Timeout t) -> QCoro::Task<std::vector<QByteArray>> {
    auto q = c->from(QStringLiteral("customers"));
    q.select(QString::fromLatin1(kCustomerColumns))
        .eq(QStringLiteral("tenant_id"), tenantId)
        .order(QStringLiteral("name"), backend::Order::Asc);
    if (t) q.timeout(*t);
    co_return co_await q.execPages();
  };
  Api::Pages pages = co_await api_.cachedPages(key, fetch);
  Api::Pages kept = pages;  // the same texts, not copies
  // `kept` has to be copied before this move, or it would hold no texts to store.
  std::vector<QByteArray> texts = std::move(pages.texts);
  auto list = co_await readPages<Customer>(std::move(texts), &Customer::fromJson);
  // Reached only when the pages have been decoded: if readPages throws, the texts are not kept.
  Api::keep(std::move(kept));
  co_return list;
}

QCoro::Task<CashSummary> SalesApi::cashSummary(QString tenantId, QString branchId) const {
  backend::Client* c = &api_.client();
  const QString key = QStringLiteral("cash.") + tenantId + u'.' + branchId;
  const Json params = procParams({{"tenant", str(tenantId)}, {"branch", str(branchId)}});
  // Goes to the client's own rpc so that the timeout handed in by the cache reaches the call.
  Api::Fetch fetch = [c, params](backend::Timeout t) -> QCoro::Task<Json> {
    const QString name = QStringLiteral("cash_summary");
    co_return co_await c->rpc(name, params, t);
  };
  const Json answer = co_await api_.cached(key, fetch);
  if (!answer.is_object()) throw TypeError("cash_summary: expected an object");
  co_return CashSummary::fromJson(answer);
}

// Gets the pages from the backend or from the store, decodes and indexes them, and brings a stored
// list up to the later changes. For example, stored pages with products A, B and C and an entry
// holding a new price for A and B as gone give a list of A, at the new price, and C.
QCoro::Task<std::shared_ptr<const ProductList>> SalesApi::products(QString tenantId, QString branchId) const {
  backend::Client* c = &api_.client();
  const QString key = productsKey(tenantId, branchId);
  Api::PagedFetch fetch = [c, tenantId, branchId](backend::Timeout t) -> QCoro::Task<std::vector<QByteArray>> {
    auto q = c->from(QStringLiteral("products"));
    shapeProducts(q, tenantId, branchId);
    if (t) q.timeout(*t);
    co_return co_await q.execPages();
  };
  Api::Pages pages = co_await api_.cachedPages(key, fetch);
  // A branch may hold 100,000 products: they are read, indexed and let go of off the UI thread.
  const QString changesEntry = api_.cacheKey(key + QStringLiteral(".changes"));
  // Fresh pages already contain whatever was read again earlier, so the entry is only read for
  // stored ones.
  const ProductChanges changes = pages.fresh ? ProductChanges{} : changesOf(LocalStore::getJson(changesEntry));
  Api::Pages kept = pages;  // the same texts, not copies
  std::vector<QByteArray> texts = std::move(pages.texts);
  // The changes are captured by copy, so this step needs nothing from the waiting coroutine.
  // withChanges gives none when nothing differs, and the list then stays as it was built.
  const auto finish = [changes](std::vector<Product>&& all) {
    ProductList list(std::move(all));
    if (auto changed = list.withChanges(changes.changed, changes.gone)) list = ProductList(std::move(*changed));
    return shareOffThread(std::move(list));
  };
  std::shared_ptr<const ProductList> list = co_await readPagesInto<Product>(std::move(texts), &Product::fromJson, finish);
  // Once the new pages are kept, the old entry has to go: left in place, the next offline read
  // would put older rows, and so older prices and stock, over newer ones. With stored pages both
  // parts stay untouched.
  if (kept.fresh) {
    Api::keep(std::move(kept));
    LocalStore::remove(changesEntry);
  }
  co_return list;
}

// Reads the given products from the backend, past the cache. Ids with no active product in this
// store are simply absent from the result, which rowsById relies on to find those gone. Rows are
// ordered within each call only, so they do not follow the order of `ids`.
QCoro::Task<Json> SalesApi::productRows(QString tenantId, QString branchId, QStringList ids) const {
  // A repeated id that fell into two different calls would otherwise bring its row twice.
  ids.removeDuplicates();
  Json rows = Json::array();
  // A few dozen ids at a time keep the address short.
  constexpr qsizetype kIdsPerCall = 60;
  // 130 ids make three calls, of 60, 60 and 10; an empty list makes none and returns an empty
  // array.
  for (qsizetype from = 0; from < ids.size(); from += kIdsPerCall) {
    std::vector<backend::FilterValue> some;
    for (qsizetype i = from; i < std::min(ids.size(), from + kIdsPerCall); ++i) some.emplace_back(ids[i]);
    auto q = api_.client().from(QStringLiteral("products"));
    shapeProducts(q, tenantId, branchId);
    q.in(QStringLiteral("id"), some);
    Json answer = co_await q.exec();
    for (Json& row : list(answer)) rows.push_back(std::move(row));
  }
  co_return rows;
}

QCoro::Task<std::vector<ProductModelInfo>> SalesApi::productModels(QString tenantId) const {
  const QString key = QStringLiteral("models.") + tenantId;
  // The store's id is captured by copy because the shape is applied later, when the cache asks for
  // a read.
  const Shape shape = [tenantId](backend::QueryBuilder& q) {
    q.select(QStringLiteral("id, name, name_en, category_id, option_names, option_names_en, image_path"))
        .eq(QStringLiteral("tenant_id"), tenantId)
        .order(QStringLiteral("created_at"), backend::Order::Asc);
  };
  const Json answer = co_await cachedRead(key, QStringLiteral("product_models"), shape);
  co_return rowsOf<ProductModelInfo>(answer);
}

// The order comes from the `sort` column, not from the name or the time of creation.
QCoro::Task<std::vector<Category>> SalesApi::categories(QString tenantId) const {
  const QString key = QStringLiteral("categories.") + tenantId;
  const Shape shape = [tenantId](backend::QueryBuilder& q) {
    q.select(QStringLiteral("id, name, name_en, icon"))
        .eq(QStringLiteral("tenant_id"), tenantId)
        .order(QStringLiteral("sort"), backend::Order::Asc);
  };
  const Json answer = co_await cachedRead(key, QStringLiteral("product_categories"), shape);
  co_return rowsOf<Category>(answer);
}

QCoro::Task<Customer> SalesApi::addCustomer(QString tenantId, CustomerInput customer) const {
  Json row = Json::object();
  row["tenant_id"] = str(tenantId);
  // The merge overwrites columns of the same name; customerColumns sets no tenant_id, so the one
  // above stays.
  row.update(customerColumns(customer));
  auto q = api_.client().from(QStringLiteral("customers"));
  q.insert(row).returning(QString::fromLatin1(kCustomerColumns));
  const Json answer = co_await q.exec();
  // The created row is accepted either as the first of a list or as the answer itself.
  const Json& created = answer.is_array() && !answer.empty() ? answer.front() : answer;
  co_return Customer::fromJson(created);
}

// The answer is not looked at: success means only that the call did not throw.
QCoro::Task<void> SalesApi::openCash(QString tenantId, QString branchId, double amount) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"branch", str(branchId)}, {"amount", amount}});
  co_await api_.rpc("open_cash_session", params);
}

QCoro::Task<Json> SalesApi::closeCash(QString sessionId, double counted) const {
  const Json params = procParams({{"session", str(sessionId)}, {"counted", counted}});
  const Json answer = co_await api_.rpc("close_cash_session", params);
  if (!answer.is_object()) throw TypeError("close_cash_session: expected an object");
  co_return answer;
}

QCoro::Task<InvoiceDoc> SalesApi::invoice(QString invoiceId) const {
  const Json params = procParams({{"invoice", str(invoiceId)}});
  const Json answer = co_await api_.rpc("get_invoice", params);
  co_return documentOf(answer, "get_invoice");
}

// At most 120 rows are asked for and there is no way to page on, so a caller reaches further
// invoices by narrowing the branch, the filter or the search.
QCoro::Task<std::vector<InvoiceRow>> SalesApi::invoices(QString tenantId, std::optional<QString> branchId,
                                                        QString filter, QString search) const {
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"branch", orNull(branchId)},
                                  {"filter", str(filter)},
                                  {"search", str(search)},
                                  {"limit", 120}});
  const Json answer = co_await api_.rpc("list_invoices", params);
  co_return rowsOf<InvoiceRow>(answer);
}

// Uses the client's rpc instead of the Api's so that the caller's timeout applies. A timeout does
// not tell whether the sale was stored. The client id comes from the caller, which lets a second
// try send the same one.
QCoro::Task<InvoiceDoc> SalesApi::createSale(QString tenantId, QString branchId, QString clientId,
                                             std::optional<QString> customerId, QString invoiceType,
                                             std::vector<SaleLine> lines, Json payments,
                                             backend::Timeout timeout) const {
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"branch", str(branchId)},
                                  {"lines", saleLinesJson(lines)},
                                  {"payments", payments},
                                  {"customer", orNull(customerId)},
                                  {"client_id", str(clientId)},
                                  {"type", str(invoiceType)}});
  const QString procedure = QStringLiteral("create_sale");
  const Json answer = co_await api_.client().rpc(procedure, params, timeout);
  co_return documentOf(answer, "create_sale");
}

// `quantities` are the units to take back per invoice line; those of zero are dropped by linesOf.
// The neighbouring arguments are all QString, so a swapped pair still compiles.
QCoro::Task<InvoiceDoc> SalesApi::createReturn(QString clientId, QString invoiceId, QString method,
                                               OrderedAmounts quantities, QString reason, QString note) const {
  const Json params = procParams({{"invoice", str(invoiceId)},
                                  {"lines", linesOf(quantities, "quantity")},
                                  {"method", str(method)},
                                  {"client_id", str(clientId)},
                                  {"reason", str(reason)},
                                  {"reason_note", blankAsNull(note)}});
  const Json answer = co_await api_.rpc("create_return", params);
  co_return documentOf(answer, "create_return");
}

// Works like createReturn, but the lines carry an amount of money instead of a quantity, and the
// argument order differs: the amounts come first here.
QCoro::Task<InvoiceDoc> SalesApi::createDebitNote(OrderedAmounts amounts, QString clientId, QString invoiceId,
                                                  QString method, QString reason, QString note,
                                                  QString reference) const {
  const Json params = procParams({{"invoice", str(invoiceId)},
                                  {"lines", linesOf(amounts, "amount")},
                                  {"method", str(method)},
                                  {"reason", str(reason)},
                                  {"reason_note", blankAsNull(note)},
                                  {"client_id", str(clientId)},
                                  {"reference", blankAsNull(reference)}});
  const Json answer = co_await api_.rpc("create_debit_note", params);
  co_return documentOf(answer, "create_debit_note");
}

QCoro::Task<double> SalesApi::exchangeUsed(QString creditNoteId) const {
  auto q = api_.client().from(QStringLiteral("invoice_payments"));
  q.select(QStringLiteral("amount")).eq(QStringLiteral("method"), "exchange").eq(QStringLiteral("reference"), creditNoteId);
  const Json answer = co_await q.exec();
  double used = 0;
  for (const Json& row : list(answer)) used += d(at(row, "amount"));
  co_return used;
}

// ---- providers ------------------------------------------------------------------------------

const r::FutureProviderFamily<CustomerRows, QString> customersProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<CustomerRows> {
      // Watched, not just read, so a new Api loads the list again.
      const SalesApi sales(ref.watch(apiProvider));
      co_return co_await sales.customers(tenantId);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<CashSummary, BranchKey> cashSummaryProvider(
    [](r::Ref& ref, const BranchKey& key) -> QCoro::Task<CashSummary> {
      const SalesApi sales(ref.watch(apiProvider));
      co_return co_await sales.cashSummary(key.tenantId, key.branchId);
    },
    r::Lifetime::AutoDispose);

// Keeps the Api for rowsById, which returns nothing until a first build has set it. The key is
// copied so that the read does not depend on the notifier's members while it waits.
QCoro::Task<std::shared_ptr<const ProductList>> ProductsNotifier::build() {
  api_ = ref().watch(apiProvider);
  const SalesApi sales(*api_);
  const BranchKey key = key_;
  co_return co_await sales.products(key.tenantId, key.branchId);
}

// Reads some products again and records the outcome for offline use. It returns the fresh rows
// without touching the notifier's state; putting them into the list is left to the caller.
// Requested ids that did not come back count as gone, and the caller sees them only as missing
// from the result.
QCoro::Task<std::vector<Product>> ProductsNotifier::rowsById(QStringList ids) {
  if (!api_) co_return std::vector<Product>();
  const Api api = *api_;
  const SalesApi sales(api);
  const BranchKey key = key_;
  const Json rows = co_await sales.productRows(key.tenantId, key.branchId, ids);
  std::vector<Product> fresh;
  QSet<QString> now;
  for (const Json& row : list(rows)) {
    fresh.push_back(Product::fromJson(row));
    now.insert(fresh.back().id);
  }
  QStringList gone;
  for (const QString& id : ids)
    if (!now.contains(id)) gone << id;

  // Offline, the stored list is brought up to these changes (a few rows, not the whole list).
  const QString entry = api.cacheKey(productsKey(key.tenantId, key.branchId) + QStringLiteral(".changes"));
  // Read after the backend call, with no await from here to putJson. Another rowsById on the same
  // thread therefore cannot write the entry in between and have its changes overwritten.
  std::optional<Json> stored = LocalStore::getJson(entry);
  Json changes = stored && stored->is_object() ? std::move(*stored) : Json::object();
  // This batch decides about an id it asked for, whether the product came back or is gone, so
  // older notes on it are dropped. With A and B stored as rows and C as gone, a batch of B, C and
  // D that brings back B and C leaves rows A, B and C, and D as gone. An id thus does not stand in
  // both lists. Ids that are not text are dropped too.
  const auto superseded = [&](const Json& id) {
    return !id.is_string() || now.contains(qstr(id.get<std::string>())) || gone.contains(qstr(id.get<std::string>()));
  };
  Json kept = Json::array();
  if (changes.contains("rows") && changes["rows"].is_array())
    for (Json& row : changes["rows"])
      if (row.is_object() && row.contains("id") && !superseded(row["id"])) kept.push_back(std::move(row));
  for (const Json& row : list(rows)) kept.push_back(row);
  Json goneIds = Json::array();
  if (changes.contains("gone") && changes["gone"].is_array())
    for (const Json& id : changes["gone"])
      if (!superseded(id)) goneIds.push_back(id);
  for (const QString& id : gone) goneIds.push_back(str(id));
  changes["rows"] = std::move(kept);
  changes["gone"] = std::move(goneIds);
  LocalStore::putJson(entry, changes);
  co_return fresh;
}

const r::AsyncNotifierProviderFamily<ProductsNotifier, BranchKey> productsProvider(r::Lifetime::AutoDispose);


// Keyed by the store alone, since models do not differ by branch; products and cash take a
// BranchKey.
const r::FutureProviderFamily<std::vector<ProductModelInfo>, QString> productModelsProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<ProductModelInfo>> {
      const SalesApi sales(ref.watch(apiProvider));
      co_return co_await sales.productModels(tenantId);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<std::vector<Category>, QString> categoriesProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<Category>> {
      const SalesApi sales(ref.watch(apiProvider));
      co_return co_await sales.categories(tenantId);
    },
    r::Lifetime::AutoDispose);

// Starts with no branch chosen, so readers have to handle none.
const r::StateProvider<std::optional<QString>> posBranchProvider(
    [](r::Ref&) -> std::optional<QString> { return std::nullopt; });

// None until a credit is set; readers must treat that as a sale without an exchange.
const r::StateProvider<std::optional<ExchangeCredit>> exchangeCreditProvider(
    [](r::Ref&) -> std::optional<ExchangeCredit> { return std::nullopt; });

}  // namespace dm
