#pragma once

// Selling's calls on the backend and the till's lists. The reads a till needs while the network
// is down (customers, products, models, categories, the cash drawer) go through the read-through
// cache; writes and document reads go straight to the backend and fail with its error.
//
//   const SalesApi sales(c.read(apiProvider));
//   const InvoiceDoc doc = co_await sales.invoice(id);
//   ref.watch(productsProvider(BranchKey{branchId, tenantId}));

#include "data/api.h"
#include "data/list_notifier.h"
#include "data/product_list.h"
#include "dm/reactive/reactive.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace dm {

// The key of the till's per-branch lists.
struct BranchKey {
  QString branchId;
  QString tenantId;
  bool operator==(const BranchKey&) const = default;
  bool operator<(const BranchKey& o) const { return std::tie(branchId, tenantId) < std::tie(o.branchId, o.tenantId); }
};

// The key of one open cart: the user's own cart in one store and branch.
struct CartKey {
  QString branchId;
  QString tenantId;
  QString userId;
  bool operator==(const CartKey&) const = default;
  bool operator<(const CartKey& o) const {
    return std::tie(branchId, tenantId, userId) < std::tie(o.branchId, o.tenantId, o.userId);
  }
};

// "pos.cart." + user + "." + store + "." + branch: where the open cart is kept on the device.
QString cartStorageKey(const CartKey& key);

// The credit of a return taken to the till, spent whole as one "exchange" payment.
struct ExchangeCredit {
  double amount = 0;
  QString creditNoteId;
  QString number;
  bool operator==(const ExchangeCredit&) const = default;
};

// One line of a sale or a quote as the server takes it.
struct SaleLine {
  QString productId;
  int quantity = 1;
  double unitPrice = 0;  // VAT included
};
// [{"product_id", "quantity", "unit_price"}, ...] in the given order.
Json saleLinesJson(const std::vector<SaleLine>& lines);

// Entries in the order they were first set (line id -> quantity or amount).
using OrderedAmounts = std::vector<std::pair<QString, double>>;

// A customer as the forms write it. Texts are trimmed on the way out and blank ones go as null.
struct CustomerInput {
  QString name;
  QString phone, vatNumber, address, crNumber, nationalId;
  QString country = QStringLiteral("SA");  // written exactly as given
  QString otherIdScheme, otherId;
  // "street", "building_no", "additional_no", "district", "city", "postal_code".
  QMap<QString, QString> nationalAddress;
};
// The columns written for a customer (insert and update alike; without "tenant_id").
Json customerColumns(const CustomerInput& in);

// The nineteen columns of a customer that the till and the customer screens read.
extern const char* const kCustomerColumns;

class SalesApi {
public:
  explicit SalesApi(Api api) : api_(api) {}

  // ---- reads through the read-through cache
  // The store's customers ordered by name ("customers." + store), read in pages.
  QCoro::Task<std::shared_ptr<const std::vector<Customer>>> customers(QString tenantId) const;
  // The branch's cash drawer ("cash." + store + "." + branch).
  QCoro::Task<CashSummary> cashSummary(QString tenantId, QString branchId) const;
  // The store's active products with the branch's stock rows ("products." + store + "." + branch),
  // read in pages; the changes read since the stored list was taken come on top of it offline.
  QCoro::Task<std::shared_ptr<const ProductList>> products(QString tenantId, QString branchId) const;
  // These products as products() reads them, without the cache: only those still active come
  // back (a few ids at a time: what a sale or an edit changed).
  QCoro::Task<Json> productRows(QString tenantId, QString branchId, QStringList ids) const;
  QCoro::Task<std::vector<ProductModelInfo>> productModels(QString tenantId) const;  // "models." + store
  QCoro::Task<std::vector<Category>> categories(QString tenantId) const;             // "categories." + store

  // ---- straight to the backend
  QCoro::Task<Customer> addCustomer(QString tenantId, CustomerInput customer) const;
  QCoro::Task<void> openCash(QString tenantId, QString branchId, double amount) const;
  QCoro::Task<Json> closeCash(QString sessionId, double counted) const;
  // "get_invoice"; the answer must be a document object.
  QCoro::Task<InvoiceDoc> invoice(QString invoiceId) const;
  // "list_invoices", at most 120 rows in the server's order; branch none: every branch.
  QCoro::Task<std::vector<InvoiceRow>> invoices(QString tenantId, std::optional<QString> branchId, QString filter,
                                                QString search) const;
  // The online sale. `payments` go exactly as the payment dialog built them. No time limit of its
  // own beyond the client's; the pay flow gives the one it needs.
  QCoro::Task<InvoiceDoc> createSale(QString tenantId, QString branchId, QString clientId,
                                     std::optional<QString> customerId, QString invoiceType,
                                     std::vector<SaleLine> lines, Json payments,
                                     backend::Timeout timeout = {}) const;
  // A credit note for the lines whose quantity is above 0.
  QCoro::Task<InvoiceDoc> createReturn(QString clientId, QString invoiceId, QString method, OrderedAmounts quantities,
                                       QString reason, QString note) const;
  // A debit note for the lines whose amount is above 0.
  QCoro::Task<InvoiceDoc> createDebitNote(OrderedAmounts amounts, QString clientId, QString invoiceId, QString method,
                                          QString reason, QString note, QString reference) const;
  // What earlier sales already paid with this credit note ("exchange" payments naming it).
  QCoro::Task<double> exchangeUsed(QString creditNoteId) const;

private:
  using Shape = std::function<void(backend::QueryBuilder&)>;
  QCoro::Task<Json> cachedRead(QString key, QString table, Shape shape) const;
  Api api_;
};

// ---- the till's lists (released when nothing watches them; fetched through the cache)
extern const reactive::FutureProviderFamily<CustomerRows, QString> customersProvider;
extern const reactive::FutureProviderFamily<CashSummary, BranchKey> cashSummaryProvider;
// The branch's products. A change (a sale, an edit, stock received) reads the changed products
// again and puts them in the list: refreshProducts(container, tenantId, ids).
class ProductsNotifier : public ListNotifier<ProductList> {
public:
  explicit ProductsNotifier(BranchKey key) : key_(std::move(key)) {}
  QCoro::Task<std::shared_ptr<const ProductList>> build() override;

protected:
  // Also brings the stored list's changes up to them, for a start without the network.
  QCoro::Task<std::vector<Product>> rowsById(QStringList ids) override;

private:
  BranchKey key_;
  std::optional<Api> api_;
};
extern const reactive::AsyncNotifierProviderFamily<ProductsNotifier, BranchKey> productsProvider;

extern const reactive::FutureProviderFamily<std::vector<ProductModelInfo>, QString> productModelsProvider;
extern const reactive::FutureProviderFamily<std::vector<Category>, QString> categoriesProvider;

// The branch chosen at the till by a member without a fixed branch.
extern const reactive::StateProvider<std::optional<QString>> posBranchProvider;
// The exchange credit waiting to be spent by the next sale; setting a new one replaces it.
extern const reactive::StateProvider<std::optional<ExchangeCredit>> exchangeCreditProvider;

}  // namespace dm
