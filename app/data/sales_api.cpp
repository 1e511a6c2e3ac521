#include "data/sales_api.h"

#include "state/providers.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <algorithm>
#include <exception>
#include <mutex>
#include <type_traits>

namespace dm {
namespace r = reactive;
using namespace field;

const char* const kCustomerColumns =
    "id, name, phone, vat_number, address, cr_number, national_id, country, other_id_scheme, other_id, balance, "
    "payment_terms_days, auto_remind, street, building_no, additional_no, district, city, postal_code";

namespace {

const char* const kProductColumns =
    "id, category_id, name, name_en, barcode, price, vat_rate, vat_category, vat_exemption_code, vat_exemption_note, "
    "is_service, color, image_path, model_id, options, options_en, branch_stock(quantity, branch_id)";

Json linesOf(const OrderedAmounts& entries, const char* valueKey) {
  Json out = Json::array();
  for (const auto& [lineId, value] : entries)
    if (value > 0) out.push_back(Json{{"line_id", str(lineId)}, {valueKey, value}});
  return out;
}

InvoiceDoc documentOf(const Json& answer, const char* procedure) {
  if (!answer.is_object()) throw TypeError(std::string(procedure) + ": expected a document object");
  return InvoiceDoc::fromJson(answer);
}

template <typename Rows>
std::vector<Product> readProducts(Rows& rows) {
  if (rows.is_null()) return {};
  if (!rows.is_array()) throw TypeError("products: expected a list");
  const size_t n = rows.size();
  std::vector<Product> out(n);
  const size_t slices = std::clamp<size_t>(n / 5000, 1, size_t(std::max(1, QThread::idealThreadCount())));
  std::vector<size_t> slice(slices);
  for (size_t s = 0; s < slices; ++s) slice[s] = s;
  // Each slice fills its own part of the result; a row that does not read fails the whole list
  // with its own error.
  std::mutex failedMu;
  std::exception_ptr failed;
  QtConcurrent::blockingMap(slice, [&](size_t s) {
    try {
      for (size_t i = s * n / slices; i < (s + 1) * n / slices; ++i) {
        auto& row = rows[i];
        if (!row.is_object()) throw TypeError("products: expected objects");
        out[i] = Product::fromJson(row);
        if constexpr (!std::is_const_v<Rows>) row = nullptr;
      }
    } catch (...) {
      const std::lock_guard lock(failedMu);
      if (!failed) failed = std::current_exception();
    }
  });
  if (failed) std::rethrow_exception(failed);
  return out;
}

}  // namespace

std::vector<Product> productsOf(const Json& rows) { return readProducts(rows); }

std::vector<Product> productsOf(Json&& rows) {
  Json given = std::move(rows);
  return readProducts(given);
}

QString cartStorageKey(const CartKey& key) {
  return QStringLiteral("pos.cart.") + key.userId + u'.' + key.tenantId + u'.' + key.branchId;
}

Json saleLinesJson(const std::vector<SaleLine>& lines) {
  Json out = Json::array();
  for (const SaleLine& l : lines)
    out.push_back(Json{{"product_id", str(l.productId)}, {"quantity", l.quantity}, {"unit_price", l.unitPrice}});
  return out;
}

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
  for (const QString& key : Customer::nationalAddressKeys()) row[str(key)] = blankAsNull(in.nationalAddress.value(key));
  return row;
}

QCoro::Task<Json> SalesApi::cachedRead(QString key, QString table, Shape shape) const {
  backend::Client* c = &api_.client();
  Api::Fetch fetch = [c, table, shape](backend::Timeout t) -> QCoro::Task<Json> {
    auto q = c->from(table);
    shape(q);
    if (t) q.timeout(*t);
    co_return co_await q.exec();
  };
  Json answer = co_await api_.cached(key, fetch);
  co_return answer;
}

QCoro::Task<std::vector<Customer>> SalesApi::customers(QString tenantId) const {
  const QString key = QStringLiteral("customers.") + tenantId;
  const Shape shape = [tenantId](backend::QueryBuilder& q) {
    q.select(QString::fromLatin1(kCustomerColumns))
        .eq(QStringLiteral("tenant_id"), tenantId)
        .order(QStringLiteral("name"), backend::Order::Asc);
  };
  const Json answer = co_await cachedRead(key, QStringLiteral("customers"), shape);
  co_return rowsOf<Customer>(answer);
}

QCoro::Task<CashSummary> SalesApi::cashSummary(QString tenantId, QString branchId) const {
  backend::Client* c = &api_.client();
  const QString key = QStringLiteral("cash.") + tenantId + u'.' + branchId;
  const Json params = procParams({{"tenant", str(tenantId)}, {"branch", str(branchId)}});
  Api::Fetch fetch = [c, params](backend::Timeout t) -> QCoro::Task<Json> {
    const QString name = QStringLiteral("cash_summary");
    co_return co_await c->rpc(name, params, t);
  };
  const Json answer = co_await api_.cached(key, fetch);
  if (!answer.is_object()) throw TypeError("cash_summary: expected an object");
  co_return CashSummary::fromJson(answer);
}

QCoro::Task<std::vector<Product>> SalesApi::products(QString tenantId, QString branchId) const {
  const QString key = QStringLiteral("products.") + tenantId + u'.' + branchId;
  // Every active product of the store; the branch condition narrows only the embedded stock rows.
  const Shape shape = [tenantId, branchId](backend::QueryBuilder& q) {
    q.select(QString::fromLatin1(kProductColumns))
        .eq(QStringLiteral("tenant_id"), tenantId)
        .eq(QStringLiteral("is_active"), true)
        .eq(QStringLiteral("branch_stock.branch_id"), branchId)
        .order(QStringLiteral("created_at"), backend::Order::Asc)
        .order(QStringLiteral("barcode"), backend::Order::Asc);
  };
  Json answer = co_await cachedRead(key, QStringLiteral("products"), shape);
  // A branch may hold 100,000 products: they are read off the UI thread, in parallel slices.
  // The records come back through a slot: awaiting a future's value would copy them all here.
  auto rows = std::make_shared<Json>(std::move(answer));
  auto products = std::make_shared<std::vector<Product>>();
  auto failed = std::make_shared<std::exception_ptr>();
  QFuture<void> reading = QtConcurrent::run([rows, products, failed] {
    try {
      *products = productsOf(std::move(*rows));
    } catch (...) {
      *failed = std::current_exception();
    }
  });
  co_await reading;
  if (*failed) std::rethrow_exception(*failed);
  co_return std::move(*products);
}

QCoro::Task<std::vector<ProductModelInfo>> SalesApi::productModels(QString tenantId) const {
  const QString key = QStringLiteral("models.") + tenantId;
  const Shape shape = [tenantId](backend::QueryBuilder& q) {
    q.select(QStringLiteral("id, name, name_en, category_id, option_names, option_names_en, image_path"))
        .eq(QStringLiteral("tenant_id"), tenantId)
        .order(QStringLiteral("created_at"), backend::Order::Asc);
  };
  const Json answer = co_await cachedRead(key, QStringLiteral("product_models"), shape);
  co_return rowsOf<ProductModelInfo>(answer);
}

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
  row.update(customerColumns(customer));
  auto q = api_.client().from(QStringLiteral("customers"));
  q.insert(row).returning(QString::fromLatin1(kCustomerColumns));
  const Json answer = co_await q.exec();
  const Json& created = answer.is_array() && !answer.empty() ? answer.front() : answer;
  co_return Customer::fromJson(created);
}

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

const r::FutureProviderFamily<std::vector<Customer>, QString> customersProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<Customer>> {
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

const r::FutureProviderFamily<std::vector<Product>, BranchKey> productsProvider(
    [](r::Ref& ref, const BranchKey& key) -> QCoro::Task<std::vector<Product>> {
      const SalesApi sales(ref.watch(apiProvider));
      co_return co_await sales.products(key.tenantId, key.branchId);
    },
    r::Lifetime::AutoDispose);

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

const r::StateProvider<std::optional<QString>> posBranchProvider(
    [](r::Ref&) -> std::optional<QString> { return std::nullopt; });

const r::StateProvider<std::optional<ExchangeCredit>> exchangeCreditProvider(
    [](r::Ref&) -> std::optional<ExchangeCredit> { return std::nullopt; });

}  // namespace dm
