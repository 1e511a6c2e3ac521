#pragma once

// The back office's calls on the backend: the catalogue (products, stock, models, categories,
// pictures, starter items), the store's settings (details, terms, branches, logo, colours, clock,
// modules, payment methods, customer display), customer accounts (edits, payments, statements)
// and the dashboard's figures. None of them goes through the read-through cache: managing the
// store needs the network, and every member fails with the backend's error.
//
//   const ManagementApi m(c.read(apiProvider));
//   const std::vector<ProductRecord> products = co_await m.productRecords(tenantId);
//   const QString url = m.logoUrl(*store.logoPath);   // no request

#include "data/api.h"
#include "data/list_notifier.h"
#include "data/record_list.h"
#include "data/management_models.h"
#include "data/sales_api.h"
#include "data/display_settings.h"
#include "dm/reactive/reactive.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace dm {

namespace detail {
// The trimmed text, or null when it is missing or blank.
Json blank(const std::optional<QString>& text);
// A list answer as objects: null gives none; anything else but a list of objects is a TypeError.
std::vector<Json> rows(const Json& answer);
// The same, taking the answer's objects over instead of copying them.
std::vector<Json> rows(Json&& answer);
// The records of the products rows with their costs from the answer of "product_costs" (none
// when it is not a list of cost rows), in the rows' order.
}  // namespace detail

// A model's option as the model editor gives it.
struct ModelOption {
  QString name;
  QStringList values;
};

struct SavedModel {
  long long created = 0;  // variants the server made
  QString modelId;
};

struct ImportCounts {
  long long created = 0, updated = 0, stock = 0;
  bool operator==(const ImportCounts&) const = default;
};

// One branch's drawer in the dashboard's overview.
struct DrawerRow {
  QString branchId, branchName;
  CashSummary summary;
};

// The largest picture or logo the storage takes (512 KiB).
inline constexpr qsizetype kMaxUploadBytes = 524288;

class ManagementApi {
public:
  explicit ManagementApi(Api api) : api_(api) {}

  // ---- catalogue
  // The store's products with their stock per branch and their cost ("product_costs"; its
  // failure leaves the records without costs), in the server's order, read in pages.
  QCoro::Task<std::shared_ptr<const ProductRecordList>> productRecords(QString tenantId) const;
  // These products as productRecords() reads them, without their cost.
  QCoro::Task<std::vector<ProductRecord>> productRecordsById(QString tenantId, QStringList ids) const;
  // Inserts (no id; the new id is read back) or updates; "name" trimmed, "name_en" and
  // "barcode" blank as null, every other column as given.
  QCoro::Task<QString> saveProduct(QString tenantId, Json fields, std::optional<QString> productId) const;
  // Updates the branch's stock row, or inserts one when there is none.
  QCoro::Task<void> setStock(QString tenantId, QString branchId, QString productId, double quantity) const;
  // The product's new quantity in the branch.
  QCoro::Task<double> adjustStock(QString tenantId, QString branchId, QString productId, double delta, QString note,
                                  QString reason) const;
  QCoro::Task<QString> assignStoreBarcode(QString productId) const;
  QCoro::Task<ImportCounts> importProducts(QString tenantId, std::optional<QString> branchId,
                                           std::vector<Json> rows) const;
  QCoro::Task<SavedModel> saveProductModel(QString tenantId, std::optional<QString> modelId, QString name,
                                           QString nameEn, std::optional<QString> categoryId,
                                           std::vector<ModelOption> options, double price, std::optional<double> cost,
                                           bool barcodes) const;
  // Prices by product id, in the order given; the number activated.
  QCoro::Task<long long> activateStarterProducts(QString tenantId, std::vector<std::pair<QString, double>> prices) const;
  QCoro::Task<long long> discardStarterProducts(QString tenantId) const;
  // A new category (no id, sort 100) or a rename of one.
  QCoro::Task<void> saveCategory(QString tenantId, QString name, std::optional<QString> id = std::nullopt,
                                 std::optional<QString> nameEn = std::nullopt,
                                 std::optional<QString> icon = std::nullopt) const;
  QCoro::Task<void> deleteCategory(QString categoryId) const;
  // Refuses more than 512 KiB with "photo_size" before sending anything; gives the object path
  // (tenant + "/p-" + microseconds + ".jpg") in "product-images".
  QCoro::Task<QString> uploadProductImage(QString tenantId, QByteArray jpeg) const;
  // Every failure is swallowed: callers use it to clean up.
  QCoro::Task<void> removeProductImageFile(QString path) const;
  QCoro::Task<void> setModelImage(QString modelId, std::optional<QString> path) const;
  QCoro::Task<QByteArray> downloadProductImage(QString path, backend::Timeout timeout = {}) const;

  // ---- store settings
  // Exactly one "tenants" row.
  QCoro::Task<StoreSettings> storeSettings(QString tenantId) const;
  // Writes every given column ("name" trimmed, the others blank as null) and "vat_registered".
  QCoro::Task<void> saveStoreSettings(QString tenantId, QMap<QString, std::optional<QString>> fields,
                                      bool vatRegistered) const;
  // The non-blank terms, trimmed, or null when none is left.
  QCoro::Task<void> saveInvoiceTerms(QString tenantId, QStringList terms) const;
  // The store's branch rows (creation order, then code) as maps.
  QCoro::Task<std::vector<Json>> branchDetails(QString tenantId) const;
  // Inserts (no id) or updates a branch: code trimmed and upper-cased, "is_active" true unless
  // given, the other texts blank as null.
  QCoro::Task<void> saveBranch(QString tenantId, Json fields, std::optional<QString> branchId) const;
  // A PNG or JPEG of at most 512 KiB ("logo_type", "logo_size" otherwise); gives the new object
  // name after pointing the store at it and removing the previous one (quietly).
  QCoro::Task<QString> uploadLogo(QString tenantId, QByteArray bytes, std::optional<QString> previous) const;
  QCoro::Task<void> removeLogo(QString tenantId, QString path) const;
  QCoro::Task<QByteArray> downloadLogo(QString path, backend::Timeout timeout = {}) const;
  // The public address of a logo in "store-logos"; no request.
  QString logoUrl(const QString& path) const;
  QCoro::Task<void> setBrandColors(QString tenantId, std::optional<QString> accent, std::optional<QString> brand) const;
  QCoro::Task<void> setTenantModule(QString tenantId, QString module, bool on) const;
  QCoro::Task<void> setClock24h(QString tenantId, bool on) const;
  QCoro::Task<void> setPaymentMethod(QString tenantId, QString method, bool on) const;
  QCoro::Task<void> setCustomerDisplay(QString tenantId, DisplaySettings settings) const;

  // ---- customer accounts
  QCoro::Task<void> updateCustomer(QString customerId, CustomerInput customer) const;
  // The customer's balance after the payment.
  QCoro::Task<double> recordPayment(double amount, QString branchId, QString clientId, QString customerId,
                                    QString method, QString note) const;
  QCoro::Task<std::vector<StatementEntry>> statement(QString customerId) const;

  // ---- dashboard
  QCoro::Task<SalesDashboard> salesDashboard(QString tenantId, std::optional<QString> branchId) const;
  QCoro::Task<std::vector<DrawerRow>> cashOverview(QString tenantId) const;

private:
  Api api_;
};

// The store's products as the management screens see them; released when nothing watches it. An
// edit reads the products it changed again: refreshProducts(container, tenantId, ids).
class ProductRecordsNotifier : public ListNotifier<ProductRecordList> {
public:
  explicit ProductRecordsNotifier(QString tenantId) : tenantId_(std::move(tenantId)) {}
  QCoro::Task<std::shared_ptr<const ProductRecordList>> build() override;

protected:
  // A product read again keeps the cost it had: costs come with the whole list.
  QCoro::Task<std::vector<ProductRecord>> rowsById(QStringList ids) override;

private:
  QString tenantId_;
  std::optional<Api> api_;
};
extern const reactive::AsyncNotifierProviderFamily<ProductRecordsNotifier, QString> productRecordsProvider;

// Every list of the store's products that the container holds (each branch's at the till and the
// stock screens, the products page's records) reads these products again: after an edit, a
// stock change, a purchase or a count, what changed rather than the whole catalogue.
void refreshProducts(reactive::Container& container, const QString& tenantId, QStringList ids);
// After every change of the catalogue: the store's product records, every branch's till list,
// the categories and the models are read again.
void refreshCatalogue(reactive::Container& container, const QString& tenantId);
// The store's editable details, read afresh on every visit; released when nothing watches it.
extern const reactive::FutureProviderFamily<StoreSettings, QString> storeSettingsProvider;

}  // namespace dm
