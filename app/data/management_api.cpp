/*
 * Reads and changes a store's catalogue on the backend: products with their stock and costs,
 * models, categories, starter products and pictures. Methods either build a table query or call a
 * server procedure, and where they use the answer they check its type and throw a TypeError on a
 * mismatch. Product records have two routes, the whole list with costs and a few records by id
 * without them; ProductRecordsNotifier joins the two by carrying known costs over. After a change,
 * refreshProducts reads only the named records again, while refreshCatalogue drops the lists so
 * that they are read whole.
 */
#include "data/management_api.h"

#include "core/failure.h"
#include "dm/clock.h"

#include <QHash>

#include <unordered_map>

#include <algorithm>
#include <chrono>
#include <cmath>

// The catalogue's members and the readers every member shares; the store's settings, customer
// accounts and the dashboard are in management_api_store.cpp.

namespace dm {
namespace r = reactive;
using namespace field;

namespace detail {

// No text becomes JSON null, so an optional field can be put in a request without a test at the
// call.
Json blank(const std::optional<QString>& text) {
  if (!text) return Json();
  return blankAsNull(*text);
}

std::vector<Json> rows(const Json& answer) { return field::list(answer); }

std::vector<Json> rows(Json&& answer) {
  if (!answer.is_array()) return field::list(answer);  // null gives none; anything else fails the same way
  // Every entry is checked before the first one is moved. A bad answer is therefore still whole
  // when field::list gets it and raises the usual error.
  for (const Json& e : answer)
    if (!e.is_object()) return field::list(answer);
  std::vector<Json> out;
  out.reserve(answer.size());
  for (Json& e : answer) out.push_back(std::move(e));
  return out;
}

}  // namespace detail

namespace {

const QString kProductImages = QStringLiteral("product-images");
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
  // Null fails too, so a caller that allows a missing count must test for it first, as
  // importProducts does. 2.9 gives 2.
  if (!v.is_number()) throw TypeError(std::string(what) + ": expected a number");
  return v.is_number_integer() ? v.get<long long>() : (long long)std::trunc(v.get<double>());
}

Json objectOf(const Json& answer, const char* what) {
  if (!answer.is_object()) throw TypeError(std::string(what) + ": expected an object");
  return answer;
}

// Takes the new row's id from a list of rows or from a single object. An empty list is passed on
// as it is, has no "id" and so ends in reqText's TypeError.
QString firstId(const Json& answer) {
  const Json& created = answer.is_array() && !answer.empty() ? answer.front() : answer;
  return reqText(created, "id");
}

}  // namespace

// ---- catalogue ----------------------------------------------------------------------------

namespace {

// Shared by the whole read and the read by id, so a refreshed record has the same fields as the
// one it replaces. The stock comes nested, one entry per branch. The cost is not among the
// columns: productRecords gets it from "product_costs".
const char* const kRecordColumns =
    "id, category_id, name, name_en, barcode, price, vat_rate, vat_category, vat_exemption_code, vat_exemption_note, "
    "is_service, is_active, is_starter, needs_tax_review, color, image_path, reorder_level, model_id, options, "
    "branch_stock(branch_id, quantity)";

// Works on the caller's query, which can still be narrowed afterwards, as productRecordsById does
// with its ids. Products created at the same moment are ordered by barcode.
void shapeRecords(backend::QueryBuilder& q, const QString& tenantId) {
  q.select(QString::fromLatin1(kRecordColumns))
      .eq(QStringLiteral("tenant_id"), tenantId)
      .order(QStringLiteral("created_at"), backend::Order::Asc)
      .order(QStringLiteral("barcode"), backend::Order::Asc);
}

using Costs = std::unordered_map<std::string, Json>;

// The answer of "product_costs" by product; an answer of the wrong kind counts as none.
Costs costsOf(const Json& answer) {
  // All or nothing: one row without a product id empties the whole map, so costs are never shown
  // for just part of an answer. The throws below only jump to the catch and do not leave this
  // function. If a product comes twice, its last row counts.
  Costs costs;
  try {
    if (!answer.is_null() && !answer.is_array()) throw TypeError("product_costs: expected a list");
    if (answer.is_array()) {
      costs.reserve(answer.size());
      for (const Json& row : answer) {
        const Json& id = at(row, "product_id");
        if (!row.is_object() || !id.is_string()) throw TypeError("product_costs: a row without its product");
        // A row without a cost is kept as null, which later reads as no cost, the same as a
        // product with no row.
        costs[id.get<std::string>()] = at(row, "cost");
      }
    }
  } catch (...) {
    costs.clear();
  }
  return costs;
}

}  // namespace

// Reads the product pages first, then the costs, and joins them on the thread pool. A failure of
// the products fails the call; a failure of the costs leaves every product with no cost.
QCoro::Task<std::shared_ptr<const ProductRecordList>> ManagementApi::productRecords(QString tenantId) const {
  auto q = api_.client().from(QStringLiteral("products"));
  shapeRecords(q, tenantId);
  std::vector<QByteArray> pages = co_await q.execPages();
  // The pages are read (and checked) before the costs are asked for.
  Json costAnswer;
  try {
    const Json params = procParams({{"tenant", str(tenantId)}});
    costAnswer = co_await api_.rpc("product_costs", params);
  } catch (...) {
    // Costs are extra: without them every product still comes back.
    costAnswer = Json();
  }
  // 100,000 products and their costs are read, joined and indexed off the UI thread.
  auto answer = std::make_shared<Json>(std::move(costAnswer));
  // The task holds a pointer to the answer, so handing it to the pool copies no JSON. Emptying the
  // answer once the map is built also frees that large tree on the pool.
  const auto costsWork = [answer]() {
    auto costs = std::make_shared<const Costs>(costsOf(*answer));
    *answer = Json();
    return costs;
  };
  std::shared_ptr<const Costs> costs = co_await onPool(costsWork);
  // The map is const from here on, so rows can be read against it without a lock. The cost set
  // here replaces whatever fromJson made of a row that has none. A cost given as the text "12.5"
  // reads as 12.5.
  const auto read = [costs](const Json& row) {
    ProductRecord r = ProductRecord::fromJson(row);
    const auto cost = costs->find(r.id.toStdString());
    r.cost = cost == costs->end() ? std::nullopt : dn(cost->second);
    return r;
  };
  const auto finish = [](std::vector<ProductRecord>&& all) { return shareOffThread(ProductRecordList(std::move(all))); };
  co_return co_await readPagesInto<ProductRecord>(std::move(pages), read, finish);
}

// Asks for the ids in groups, 130 of them as 60, 60 and 10, one request after another; no ids
// means no request. Ids that the store no longer has are simply absent from the result, which is
// how ListNotifier::refresh learns that they are gone. If one group fails, the whole call fails.
QCoro::Task<std::vector<ProductRecord>> ManagementApi::productRecordsById(QString tenantId, QStringList ids) const {
  ids.removeDuplicates();
  std::vector<ProductRecord> out;
  constexpr qsizetype kIdsPerCall = 60;  // keeps the address short
  for (qsizetype from = 0; from < ids.size(); from += kIdsPerCall) {
    std::vector<backend::FilterValue> some;
    for (qsizetype i = from; i < std::min(ids.size(), from + kIdsPerCall); ++i) some.emplace_back(ids[i]);
    auto q = api_.client().from(QStringLiteral("products"));
    shapeRecords(q, tenantId);
    q.in(QStringLiteral("id"), some);
    const Json answer = co_await q.exec();
    for (const Json& row : list(answer)) {
      Json withCost = row;
      // The query has no cost column, so the field is set to null openly.
      // ProductRecordsNotifier::rowsById fills in the cost it already holds.
      withCost["cost"] = Json();
      out.push_back(ProductRecord::fromJson(withCost));
    }
  }
  co_return out;
}

// Creates a product when no id is given, else updates that one, and returns the id either way. A
// field that is present but null clears its column; an absent one is not sent, so an update leaves
// it alone. That is why each text is tidied only if the map contains it.
QCoro::Task<QString> ManagementApi::saveProduct(QString tenantId, Json fields, std::optional<QString> productId) const {
  if (!fields.is_object()) throw TypeError("saveProduct: the fields must be a map");
  if (fields.contains("name")) fields["name"] = str(reqText(fields, "name").trimmed());
  // textIn accepts values that are no text, so a barcode given as the number 6281 is saved as
  // "6281". The name is stricter: anything but text is a TypeError before a request is made.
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
  // Asks for the new id back, which firstId needs.
  q.insert(row).returning(QStringLiteral("id"));
  const Json answer = co_await q.exec();
  co_return firstId(answer);
}

QCoro::Task<void> ManagementApi::setStock(QString tenantId, QString branchId, QString productId,
                                          double quantity) const {
  auto update = api_.client().from(QStringLiteral("branch_stock"));
  const Json changes = {{"quantity", quantity}};
  // Asking for product_id back makes the answer list the rows changed. An empty list is the sign
  // that this branch has no stock row for the product and one must be inserted.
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
  // Sends the change itself, where setStock sends the final quantity. The answer must be a JSON
  // number; numeric text is refused here, unlike in the lenient field readers.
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
  // The rows are moved out of the parameter, which is this call's own copy, so a large import is
  // not copied once more.
  Json list = Json::array();
  for (Json& row : rows) list.push_back(std::move(row));
  const Json params = procParams({{"tenant", str(tenantId)}, {"branch", orNull(branchId)}, {"rows", list}});
  const Json raw = co_await api_.rpc("import_products", params);
  const Json answer = objectOf(raw, "import_products");
  // A count that is missing or null is 0; one of another type is a TypeError that names its key.
  // By then the server has already answered, so that error does not mean that nothing was
  // imported.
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
  // Options and their values keep the order given. Option names are trimmed, the values are sent
  // as they are.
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
  // These checks run after the server has done its work: a TypeError here can follow a model that
  // was saved.
  co_return SavedModel{wholeCount(at(answer, "created"), "created"), reqText(answer, "model_id")};
}

QCoro::Task<long long> ManagementApi::activateStarterProducts(QString tenantId,
                                                              std::vector<std::pair<QString, double>> prices) const {
  // Each pair becomes an object with "id" and "price". An empty list is still sent, and the
  // server's count is returned.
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
  // All three fields go out on an update as well, so leaving out the English name writes null over
  // the old one, unlike saveProduct, which leaves absent fields alone.
  Json row = {{"name", str(name.trimmed())}, {"name_en", detail::blank(nameEn)}, {"icon", orNull(icon)}};
  auto q = api_.client().from(QStringLiteral("product_categories"));
  if (id) {
    q.update(row).eq(QStringLiteral("id"), *id);
  } else {
    // Only a new category gets its store and a sort value; an edit keeps the position the row has.
    row["tenant_id"] = str(tenantId);
    row["sort"] = 100;
    q.insert(row);
  }
  co_await q.exec();
}

QCoro::Task<void> ManagementApi::deleteCategory(QString categoryId) const {
  auto q = api_.client().from(QStringLiteral("product_categories"));
  // The id filter is what limits the removal to one category, so it must be on the query before
  // exec.
  q.remove().eq(QStringLiteral("id"), categoryId);
  co_await q.exec();
}

QCoro::Task<QString> ManagementApi::uploadProductImage(QString tenantId, QByteArray jpeg) const {
  // Checked before anything is sent. A picture of exactly the limit still passes.
  if (jpeg.size() > kMaxUploadBytes) throw LocalFailure(QStringLiteral("photo_size"));
  // The clock gives milliseconds; two uploads in one of them must still get two names, since an
  // existing object is never overwritten.
  static qint64 lastMicros = 0;
  // With the clock at 1700000000000 ms the first name uses 1700000000000000, and a second upload
  // in that millisecond uses 1700000000000001. The names also keep rising if the clock is set
  // back. No co_await may come between reading and storing lastMicros, or two uploads could take
  // the same value.
  const qint64 micros = std::max(defaultClock().now().toMSecsSinceEpoch() * 1000, lastMicros + 1);
  lastMicros = micros;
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
  // Changes the model's row only. The picture file itself is stored and removed by
  // uploadProductImage and removeProductImageFile.
  const Json changes = {{"image_path", orNull(path)}};
  auto q = api_.client().from(QStringLiteral("product_models"));
  q.update(changes).eq(QStringLiteral("id"), modelId);
  co_await q.exec();
}

QCoro::Task<QByteArray> ManagementApi::downloadProductImage(QString path, backend::Timeout timeout) const {
  // A failed download reaches the caller, where removeProductImageFile swallows its failures.
  const auto bucket = api_.client().bucket(kProductImages);
  co_return co_await bucket.download(path, timeout);
}

// ---- providers ------------------------------------------------------------------------------

QCoro::Task<std::shared_ptr<const ProductRecordList>> ProductRecordsNotifier::build() {
  // Watching makes the list build again when the api changes. It is kept in a member because
  // rowsById runs later, outside a build.
  api_ = ref().watch(apiProvider);
  const ManagementApi m(*api_);
  const QString tenant = tenantId_;
  co_return co_await m.productRecords(tenant);
}

QCoro::Task<std::vector<ProductRecord>> ProductRecordsNotifier::rowsById(QStringList ids) {
  // build sets the api before it reads, so without one there is no list yet, and refresh stops
  // when it finds no value to change.
  if (!api_) co_return std::vector<ProductRecord>();
  const ManagementApi m(*api_);
  const QString tenant = tenantId_;
  std::vector<ProductRecord> fresh = co_await m.productRecordsById(tenant, ids);
  // The state is taken after the wait, so the costs come from the list held now. A product new to
  // the list has no cost until the next whole read, and a cost changed on the server shows only
  // then too.
  const State held = state();
  if (const auto* list = held.valueOrNull(); list && *list)
    for (ProductRecord& r : fresh)
      if (const ProductRecord* was = (*list)->byId(r.id)) r.cost = was->cost;
  co_return fresh;
}

const r::AsyncNotifierProviderFamily<ProductRecordsNotifier, QString> productRecordsProvider(r::Lifetime::AutoDispose);

// Starts the refresh of these products in the store's lists that exist, for every branch, and
// returns without waiting for them. ListNotifier::refresh handles its own read failures, so none
// comes back here.
void refreshProducts(r::Container& container, const QString& tenantId, QStringList ids) {
  if (ids.isEmpty()) return;
  for (const BranchKey& key : container.keysOf(productsProvider))
    if (key.tenantId == tenantId) container.read(productsProvider(key).notifier()).refresh(ids);
  // The test keeps `read` from creating the record list, which would read the whole catalogue just
  // to refresh a few rows.
  if (container.contains(productRecordsProvider(tenantId)))
    container.read(productRecordsProvider(tenantId).notifier()).refresh(ids);
}

// For changes whose product ids are not at hand. The branch product lists are invalidated as a
// whole family, those of other stores included; the other three only for this store.
void refreshCatalogue(r::Container& container, const QString& tenantId) {
  container.invalidate(productRecordsProvider(tenantId));
  container.invalidate(productsProvider);
  container.invalidate(categoriesProvider(tenantId));
  container.invalidate(productModelsProvider(tenantId));
}

const r::FutureProviderFamily<StoreSettings, QString> storeSettingsProvider(
    [](r::Ref& ref, const QString& tenantId) -> QCoro::Task<StoreSettings> {
      // The ManagementApi is a local of the coroutine, so it lives until the answer is in.
      // Watching the api makes the settings load again when it changes.
      const ManagementApi m(ref.watch(apiProvider));
      co_return co_await m.storeSettings(tenantId);
    },
    r::Lifetime::AutoDispose);

}  // namespace dm
