#include "data/management_api.h"

#include "core/failure.h"
#include "dm/clock.h"
#include "state/providers.h"

#include <QHash>

#include <chrono>
#include <cmath>

namespace dm {
namespace r = reactive;
using namespace field;

namespace detail {

Json blank(const std::optional<QString>& text) {
  if (!text) return Json();
  return blankAsNull(*text);
}

std::vector<Json> rows(const Json& answer) { return field::list(answer); }

}  // namespace detail

namespace {

const QString kProductImages = QStringLiteral("product-images");
const QString kStoreLogos = QStringLiteral("store-logos");
constexpr std::chrono::seconds kYear(31536000);

// A field map's text: text as it is, null or absent as none, anything else in its JSON form.
std::optional<QString> textIn(const Json& fields, const char* key) {
  const Json& v = at(fields, key);
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return qstr(v.get<std::string>());
  return qstr(v.dump());
}

// A count the server must give as a number; cut to a whole number.
long long wholeCount(const Json& v, const char* what) {
  if (!v.is_number()) throw TypeError(std::string(what) + ": expected a number");
  return v.is_number_integer() ? v.get<long long>() : (long long)std::trunc(v.get<double>());
}

Json objectOf(const Json& answer, const char* what) {
  if (!answer.is_object()) throw TypeError(std::string(what) + ": expected an object");
  return answer;
}

QString firstId(const Json& answer) {
  const Json& created = answer.is_array() && !answer.empty() ? answer.front() : answer;
  return reqText(created, "id");
}

}  // namespace

// ---- catalogue ----------------------------------------------------------------------------

QCoro::Task<std::vector<ProductRecord>> ManagementApi::productRecords(QString tenantId) const {
  auto q = api_.client().from(QStringLiteral("products"));
  q.select(QStringLiteral(
               "id, category_id, name, name_en, barcode, price, vat_rate, vat_category, vat_exemption_code, "
               "vat_exemption_note, is_service, is_active, is_starter, needs_tax_review, color, image_path, "
               "reorder_level, model_id, options, branch_stock(branch_id, quantity)"))
      .eq(QStringLiteral("tenant_id"), tenantId)
      .order(QStringLiteral("created_at"), backend::Order::Asc)
      .order(QStringLiteral("barcode"), backend::Order::Asc);
  const Json answer = co_await q.exec();
  const std::vector<Json> products = detail::rows(answer);

  QHash<QString, Json> costs;
  try {
    const Json params = procParams({{"tenant", str(tenantId)}});
    const Json costAnswer = co_await api_.rpc("product_costs", params);
    for (const Json& row : detail::rows(costAnswer)) costs.insert(reqText(row, "product_id"), at(row, "cost"));
  } catch (...) {
    // Costs are extra: without them every product still comes back.
    costs.clear();
  }

  std::vector<ProductRecord> out;
  out.reserve(products.size());
  for (Json row : products) {
    const Json& id = at(row, "id");
    row["cost"] = id.is_string() ? costs.value(qstr(id.get<std::string>()), Json()) : Json();
    out.push_back(ProductRecord::fromJson(row));
  }
  co_return out;
}

QCoro::Task<QString> ManagementApi::saveProduct(QString tenantId, Json fields, std::optional<QString> productId) const {
  if (!fields.is_object()) throw TypeError("saveProduct: the fields must be a map");
  if (fields.contains("name")) fields["name"] = str(reqText(fields, "name").trimmed());
  if (fields.contains("name_en")) fields["name_en"] = detail::blank(textIn(fields, "name_en"));
  if (fields.contains("barcode")) fields["barcode"] = detail::blank(textIn(fields, "barcode"));
  auto q = api_.client().from(QStringLiteral("products"));
  if (productId) {
    q.update(fields).eq(QStringLiteral("id"), *productId);
    co_await q.exec();
    co_return *productId;
  }
  Json row = Json::object();
  row["tenant_id"] = str(tenantId);
  row.update(fields);
  q.insert(row).returning(QStringLiteral("id"));
  const Json answer = co_await q.exec();
  co_return firstId(answer);
}

QCoro::Task<void> ManagementApi::setStock(QString tenantId, QString branchId, QString productId,
                                          double quantity) const {
  auto update = api_.client().from(QStringLiteral("branch_stock"));
  const Json changes = {{"quantity", quantity}};
  update.update(changes)
      .eq(QStringLiteral("branch_id"), branchId)
      .eq(QStringLiteral("product_id"), productId)
      .returning(QStringLiteral("product_id"));
  const Json changed = co_await update.exec();
  if (changed.is_array() && !changed.empty()) co_return;
  // No stock row yet in this branch. Two requests, not one transaction.
  const Json row = {{"tenant_id", str(tenantId)},
                    {"branch_id", str(branchId)},
                    {"product_id", str(productId)},
                    {"quantity", quantity}};
  auto insert = api_.client().from(QStringLiteral("branch_stock"));
  insert.insert(row);
  co_await insert.exec();
}

QCoro::Task<double> ManagementApi::adjustStock(QString tenantId, QString branchId, QString productId, double delta,
                                               QString note, QString reason) const {
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"branch", str(branchId)},
                                  {"product", str(productId)},
                                  {"delta", delta},
                                  {"reason", str(reason)},
                                  {"note", blankAsNull(note)}});
  const Json answer = co_await api_.rpc("adjust_stock", params);
  if (!answer.is_number()) throw TypeError("adjust_stock: expected a number");
  co_return answer.get<double>();
}

QCoro::Task<QString> ManagementApi::assignStoreBarcode(QString productId) const {
  const Json params = procParams({{"product", str(productId)}});
  const Json answer = co_await api_.rpc("assign_store_barcode", params);
  if (!answer.is_string()) throw TypeError("assign_store_barcode: expected a text");
  co_return qstr(answer.get<std::string>());
}

QCoro::Task<ImportCounts> ManagementApi::importProducts(QString tenantId, std::optional<QString> branchId,
                                                        std::vector<Json> rows) const {
  Json list = Json::array();
  for (Json& row : rows) list.push_back(std::move(row));
  const Json params = procParams({{"tenant", str(tenantId)}, {"branch", orNull(branchId)}, {"rows", list}});
  const Json raw = co_await api_.rpc("import_products", params);
  const Json answer = objectOf(raw, "import_products");
  const auto countOf = [&answer](const char* key) -> long long {
    const Json& v = at(answer, key);
    return v.is_null() ? 0 : wholeCount(v, key);
  };
  co_return ImportCounts{countOf("created"), countOf("updated"), countOf("stock")};
}

QCoro::Task<SavedModel> ManagementApi::saveProductModel(QString tenantId, std::optional<QString> modelId, QString name,
                                                        QString nameEn, std::optional<QString> categoryId,
                                                        std::vector<ModelOption> options, double price,
                                                        std::optional<double> cost, bool barcodes) const {
  Json optionList = Json::array();
  for (const ModelOption& o : options) {
    Json values = Json::array();
    for (const QString& v : o.values) values.push_back(str(v));
    optionList.push_back(Json{{"name", str(o.name.trimmed())}, {"values", values}});
  }
  const Json params = procParams({{"tenant", str(tenantId)},
                                  {"model", orNull(modelId)},
                                  {"name", str(name.trimmed())},
                                  {"name_en", detail::blank(nameEn)},
                                  {"category", orNull(categoryId)},
                                  {"options", optionList},
                                  {"price", price},
                                  {"cost", cost ? Json(*cost) : Json()},
                                  {"barcodes", barcodes}});
  const Json raw = co_await api_.rpc("save_product_model", params);
  const Json answer = objectOf(raw, "save_product_model");
  co_return SavedModel{wholeCount(at(answer, "created"), "created"), reqText(answer, "model_id")};
}

QCoro::Task<long long> ManagementApi::activateStarterProducts(QString tenantId,
                                                              std::vector<std::pair<QString, double>> prices) const {
  Json items = Json::array();
  for (const auto& [id, price] : prices) items.push_back(Json{{"id", str(id)}, {"price", price}});
  const Json params = procParams({{"tenant", str(tenantId)}, {"items", items}});
  const Json answer = co_await api_.rpc("activate_starter_products", params);
  co_return wholeCount(answer, "activate_starter_products");
}

QCoro::Task<long long> ManagementApi::discardStarterProducts(QString tenantId) const {
  const Json params = procParams({{"tenant", str(tenantId)}});
  const Json answer = co_await api_.rpc("discard_starter_products", params);
  co_return wholeCount(answer, "discard_starter_products");
}

QCoro::Task<void> ManagementApi::saveCategory(QString tenantId, QString name, std::optional<QString> id,
                                              std::optional<QString> nameEn, std::optional<QString> icon) const {
  Json row = {{"name", str(name.trimmed())}, {"name_en", detail::blank(nameEn)}, {"icon", orNull(icon)}};
  auto q = api_.client().from(QStringLiteral("product_categories"));
  if (id) {
    q.update(row).eq(QStringLiteral("id"), *id);
  } else {
    row["tenant_id"] = str(tenantId);
    row["sort"] = 100;
    q.insert(row);
  }
  co_await q.exec();
}

QCoro::Task<void> ManagementApi::deleteCategory(QString categoryId) const {
  auto q = api_.client().from(QStringLiteral("product_categories"));
  q.remove().eq(QStringLiteral("id"), categoryId);
  co_await q.exec();
}

QCoro::Task<QString> ManagementApi::uploadProductImage(QString tenantId, QByteArray jpeg) const {
  if (jpeg.size() > kMaxUploadBytes) throw LocalFailure(QStringLiteral("photo_size"));
  const qint64 micros = defaultClock().now().toMSecsSinceEpoch() * 1000;
  const QString path = tenantId + QStringLiteral("/p-") + QString::number(micros) + QStringLiteral(".jpg");
  const QString type = QStringLiteral("image/jpeg");
  const auto bucket = api_.client().bucket(kProductImages);
  co_await bucket.upload(path, jpeg, type, kYear);
  co_return path;
}

QCoro::Task<void> ManagementApi::removeProductImageFile(QString path) const {
  try {
    const auto bucket = api_.client().bucket(kProductImages);
    const QStringList paths{path};
    co_await bucket.remove(paths);
  } catch (...) {
    // A picture left behind costs a little storage, never a failed save.
  }
}

QCoro::Task<void> ManagementApi::setModelImage(QString modelId, std::optional<QString> path) const {
  const Json changes = {{"image_path", orNull(path)}};
  auto q = api_.client().from(QStringLiteral("product_models"));
  q.update(changes).eq(QStringLiteral("id"), modelId);
  co_await q.exec();
}

QCoro::Task<QByteArray> ManagementApi::downloadProductImage(QString path, backend::Timeout timeout) const {
  const auto bucket = api_.client().bucket(kProductImages);
  co_return co_await bucket.download(path, timeout);
}

// ---- store settings -------------------------------------------------------------------------

QCoro::Task<StoreSettings> ManagementApi::storeSettings(QString tenantId) const {
  auto q = api_.client().from(QStringLiteral("tenants"));
  q.select(QStringLiteral("id, name, name_en, vat_registered, vat_number, cr_number, address, phone, invoice_footer, "
                          "invoice_terms, street, building_no, additional_no, district, city, postal_code"))
      .eq(QStringLiteral("id"), tenantId)
      .single();
  const Json answer = co_await q.exec();
  co_return StoreSettings::fromJson(answer);
}

QCoro::Task<void> ManagementApi::saveStoreSettings(QString tenantId, QMap<QString, std::optional<QString>> fields,
                                                   bool vatRegistered) const {
  Json changes = Json::object();
  for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
    // The name is kept even when it trims to nothing; every other field left empty clears its column.
    if (it.key() == u"name") changes["name"] = str(it.value().value_or(QString()).trimmed());
    else changes[str(it.key())] = detail::blank(it.value());
  }
  changes["vat_registered"] = vatRegistered;
  auto q = api_.client().from(QStringLiteral("tenants"));
  q.update(changes).eq(QStringLiteral("id"), tenantId);
  co_await q.exec();
}

QCoro::Task<void> ManagementApi::saveInvoiceTerms(QString tenantId, QStringList terms) const {
  Json kept = Json::array();
  for (const QString& term : terms)
    if (!term.trimmed().isEmpty()) kept.push_back(str(term.trimmed()));
  const Json changes = {{"invoice_terms", kept.empty() ? Json() : kept}};
  auto q = api_.client().from(QStringLiteral("tenants"));
  q.update(changes).eq(QStringLiteral("id"), tenantId);
  co_await q.exec();
}

QCoro::Task<std::vector<Json>> ManagementApi::branchDetails(QString tenantId) const {
  auto q = api_.client().from(QStringLiteral("branches"));
  q.select(QStringLiteral("id, name, name_en, code, address, phone, is_active, cr_number, street, building_no, "
                          "additional_no, district, city, postal_code"))
      .eq(QStringLiteral("tenant_id"), tenantId)
      .order(QStringLiteral("created_at"), backend::Order::Asc)
      .order(QStringLiteral("code"), backend::Order::Asc);
  const Json answer = co_await q.exec();
  if (!answer.is_array()) co_return std::vector<Json>{};
  co_return detail::rows(answer);
}

QCoro::Task<void> ManagementApi::saveBranch(QString tenantId, Json fields, std::optional<QString> branchId) const {
  Json row = Json::object();
  row["name"] = str(textIn(fields, "name").value_or(QString()).trimmed());
  for (const char* key : {"name_en", "address", "phone"}) row[key] = detail::blank(textIn(fields, key));
  row["code"] = str(textIn(fields, "code").value_or(QString()).trimmed().toUpper());
  const Json& active = at(fields, "is_active");
  row["is_active"] = active.is_null() ? Json(true) : active;
  row["cr_number"] = detail::blank(textIn(fields, "cr_number"));
  for (const QString& key : Customer::nationalAddressKeys())
    row[str(key)] = detail::blank(textIn(fields, str(key).c_str()));
  auto q = api_.client().from(QStringLiteral("branches"));
  if (branchId) {
    q.update(row).eq(QStringLiteral("id"), *branchId);
  } else {
    Json inserted = Json{{"tenant_id", str(tenantId)}};
    inserted.update(row);
    q.insert(inserted);
  }
  co_await q.exec();
}

QCoro::Task<QString> ManagementApi::uploadLogo(QString tenantId, QByteArray bytes,
                                               std::optional<QString> previous) const {
  const bool png = bytes.size() > 8 && bytes.startsWith(QByteArray("\x89\x50\x4E\x47", 4));
  const bool jpeg = bytes.size() > 3 && bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3));
  if (!png && !jpeg) throw LocalFailure(QStringLiteral("logo_type"));
  if (bytes.size() > kMaxUploadBytes) throw LocalFailure(QStringLiteral("logo_size"));
  const QString path = tenantId + QStringLiteral("/logo-") + QString::number(defaultClock().now().toMSecsSinceEpoch()) +
                       (png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
  const QString type = png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
  const auto bucket = api_.client().bucket(kStoreLogos);
  co_await bucket.upload(path, bytes, type, kYear);
  const Json changes = {{"logo_path", str(path)}};
  auto q = api_.client().from(QStringLiteral("tenants"));
  q.update(changes).eq(QStringLiteral("id"), tenantId);
  co_await q.exec();
  if (previous && *previous != path) {
    try {
      const QStringList old{*previous};
      co_await bucket.remove(old);
    } catch (...) {
      // The old picture stays in the bucket; the store already shows the new one.
    }
  }
  co_return path;
}

QCoro::Task<void> ManagementApi::removeLogo(QString tenantId, QString path) const {
  const Json changes = {{"logo_path", Json()}};
  auto q = api_.client().from(QStringLiteral("tenants"));
  q.update(changes).eq(QStringLiteral("id"), tenantId);
  co_await q.exec();
  try {
    const auto bucket = api_.client().bucket(kStoreLogos);
    const QStringList paths{path};
    co_await bucket.remove(paths);
  } catch (...) {
    // The store no longer points at it; a leftover object is harmless.
  }
}

QCoro::Task<QByteArray> ManagementApi::downloadLogo(QString path, backend::Timeout timeout) const {
  const auto bucket = api_.client().bucket(kStoreLogos);
  co_return co_await bucket.download(path, timeout);
}

QString ManagementApi::logoUrl(const QString& path) const {
  return api_.client().bucket(kStoreLogos).publicUrl(path).toString();
}

QCoro::Task<void> ManagementApi::setBrandColors(QString tenantId, std::optional<QString> accent,
                                                std::optional<QString> brand) const {
  const Json changes = {{"brand_color", orNull(brand)}, {"accent_color", orNull(accent)}};
  auto q = api_.client().from(QStringLiteral("tenants"));
  q.update(changes).eq(QStringLiteral("id"), tenantId);
  co_await q.exec();
}

QCoro::Task<void> ManagementApi::setTenantModule(QString tenantId, QString module, bool on) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"module", str(module)}, {"on", on}});
  co_await api_.rpc("set_tenant_module", params);
}

QCoro::Task<void> ManagementApi::setClock24h(QString tenantId, bool on) const {
  const Json changes = {{"clock_24h", on}};
  auto q = api_.client().from(QStringLiteral("tenants"));
  q.update(changes).eq(QStringLiteral("id"), tenantId);
  co_await q.exec();
}

QCoro::Task<void> ManagementApi::setPaymentMethod(QString tenantId, QString method, bool on) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"method", str(method)}, {"on", on}});
  co_await api_.rpc("set_payment_method", params);
}

QCoro::Task<void> ManagementApi::setCustomerDisplay(QString tenantId, DisplaySettings settings) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"settings", settings.toJson()}});
  co_await api_.rpc("set_customer_display", params);
}

// ---- customer accounts ----------------------------------------------------------------------

QCoro::Task<void> ManagementApi::updateCustomer(QString customerId, CustomerInput customer) const {
  const Json changes = customerColumns(customer);
  auto q = api_.client().from(QStringLiteral("customers"));
  q.update(changes).eq(QStringLiteral("id"), customerId);
  co_await q.exec();
}

QCoro::Task<double> ManagementApi::recordPayment(double amount, QString branchId, QString clientId, QString customerId,
                                                 QString method, QString note) const {
  const Json params = procParams({{"customer", str(customerId)},
                                  {"branch", str(branchId)},
                                  {"amount", amount},
                                  {"method", str(method)},
                                  {"note", blankAsNull(note)},
                                  {"client_id", str(clientId)}});
  const Json raw = co_await api_.rpc("record_customer_payment", params);
  const Json answer = objectOf(raw, "record_customer_payment");
  co_return d(at(answer, "balance"));
}

QCoro::Task<std::vector<StatementEntry>> ManagementApi::statement(QString customerId) const {
  const Json params = procParams({{"customer", str(customerId)}});
  const Json answer = co_await api_.rpc("customer_statement", params);
  std::vector<StatementEntry> out;
  for (const Json& row : detail::rows(answer)) out.push_back(StatementEntry::fromJson(row));
  co_return out;
}

// ---- dashboard ------------------------------------------------------------------------------

QCoro::Task<SalesDashboard> ManagementApi::salesDashboard(QString tenantId, std::optional<QString> branchId) const {
  const Json params = procParams({{"tenant", str(tenantId)}, {"branch", orNull(branchId)}});
  const Json raw = co_await api_.rpc("sales_dashboard", params);
  const Json answer = objectOf(raw, "sales_dashboard");
  co_return SalesDashboard::fromJson(answer);
}

QCoro::Task<std::vector<DrawerRow>> ManagementApi::cashOverview(QString tenantId) const {
  const Json params = procParams({{"tenant", str(tenantId)}});
  const Json answer = co_await api_.rpc("cash_overview", params);
  std::vector<DrawerRow> out;
  for (const Json& row : detail::rows(answer)) {
    const Json& summary = at(row, "summary");
    if (!summary.is_object()) throw TypeError("cash_overview: a drawer without its summary");
    out.push_back(DrawerRow{reqText(row, "branch_id"), reqText(row, "branch_name"), CashSummary::fromJson(summary)});
  }
  co_return out;
}

// ---- providers ------------------------------------------------------------------------------

const r::FutureProviderFamily<std::vector<ProductRecord>, QString> productRecordsProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<std::vector<ProductRecord>> {
      const ManagementApi m(ref.watch(apiProvider));
      co_return co_await m.productRecords(tenantId);
    },
    r::Lifetime::AutoDispose);

const r::FutureProviderFamily<StoreSettings, QString> storeSettingsProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<StoreSettings> {
      const ManagementApi m(ref.watch(apiProvider));
      co_return co_await m.storeSettings(tenantId);
    },
    r::Lifetime::AutoDispose);

}  // namespace dm
