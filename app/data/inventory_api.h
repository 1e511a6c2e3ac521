#pragma once

// Inventory's calls on the backend (stock counts, transfers, purchases and their returns,
// reorder and purchase orders, suppliers, the period's purchases) and the one call behind a
// product's stock history. Nothing goes through the read-through cache: every read and write
// needs the network. Replies stay JSON maps and lists of them; the screens read the keys they
// need with num0.
//
//   const InventoryApi inventory(c.read(apiProvider));
//   const Json purchases = co_await inventory.periodPurchases(tenant, std::nullopt, from, to);
//   num0(purchases["total"]);

#include "data/api.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace dm {

// The lenient number of an untyped row: a number as it is, numeric text parsed (blanks around it
// allowed, "NaN" and "Infinity" too), anything else 0.
double num0(const Json& value);

// One movement of one product's stock.
struct StockMove {
  long long id = 0;
  QDateTime at;  // local time; now when missing or unreadable
  QString branchId, branchName;
  double delta = 0, balance = 0;
  QString kind = QStringLiteral("other");
  std::optional<QString> docType, docId, docNo, otherBranch, reason, note, by;

  // A sales document: "invoice", "credit_note" or "debit_note".
  bool isInvoice() const;
  static StockMove fromJson(const Json& j);
};

struct StockHistoryPage {
  bool more = false;  // only for the answer's "more" exactly true
  std::vector<StockMove> rows;
};

class StockHistoryApi {
public:
  explicit StockHistoryApi(Api api) : api_(api) {}
  // At most 50 moves older than `before` (a move id; none for the first page).
  QCoro::Task<StockHistoryPage> stockHistory(QString tenantId, QString productId, std::optional<QString> branchId,
                                             std::optional<long long> before) const;

private:
  Api api_;
};

// Product id -> quantity, in the order the entries were first set.
using LineMap = std::vector<std::pair<QString, double>>;

class InventoryApi {
public:
  explicit InventoryApi(Api api) : api_(api) {}

  // ---- stock counts
  QCoro::Task<std::vector<Json>> counts(QString tenantId) const;
  QCoro::Task<Json> startCount(QString tenantId, QString branchId) const;
  QCoro::Task<Json> stockCount(QString countId) const;
  // "p_remove" is null when nothing was removed.
  QCoro::Task<Json> saveCountLines(QString countId, LineMap lines, QStringList removed) const;
  QCoro::Task<Json> postCount(QString countId) const;
  QCoro::Task<void> cancelCount(QString countId) const;

  // ---- transfers
  QCoro::Task<std::vector<Json>> transfers(QString tenantId) const;
  // Only quantities above 0 are sent.
  QCoro::Task<Json> sendTransfer(QString tenantId, QString fromBranch, QString toBranch, LineMap lines,
                                 std::optional<QString> note, QString clientId) const;
  // No map: everything arrived as sent ("p_lines" null).
  QCoro::Task<Json> receiveTransfer(QString transferId, std::optional<LineMap> received) const;
  QCoro::Task<void> cancelTransfer(QString transferId) const;

  // ---- purchases and supplier returns
  QCoro::Task<std::vector<Json>> purchases(QString tenantId) const;
  QCoro::Task<Json> purchase(QString purchaseId) const;
  // `lines` as the purchase screen builds them: [{"product_id", "quantity", "unit_cost"}].
  QCoro::Task<Json> recordPurchase(QString tenantId, QString branchId, std::optional<QString> supplierId, Json lines,
                                   std::optional<QString> supplierInvoiceNo, QDate invoiceDate,
                                   bool pricesIncludeVat, std::optional<QString> note, QString clientId) const;
  QCoro::Task<Json> receivePurchaseOrder(QString orderId, Json lines, std::optional<QString> supplierInvoiceNo,
                                         QDate invoiceDate, bool pricesIncludeVat, std::optional<QString> note,
                                         QString clientId) const;
  QCoro::Task<void> cancelPurchase(QString purchaseId, std::optional<QString> reason) const;
  QCoro::Task<Json> createPurchaseReturn(QString purchaseId, LineMap lines, QString reason, std::optional<QString> note,
                                         QString clientId) const;

  // ---- reorder and purchase orders
  // Every branch ("p_branch" null).
  QCoro::Task<std::vector<Json>> lowStock(QString tenantId) const;
  QCoro::Task<std::vector<Json>> purchaseOrders(QString tenantId) const;
  // `lines`: [{"product_id", "quantity", "supplier_id", "unit_cost"}]; the orders made.
  QCoro::Task<std::vector<Json>> createPurchaseOrders(QString tenantId, QString branchId, Json lines,
                                                      QString clientId) const;
  QCoro::Task<void> cancelPurchaseOrder(QString orderId) const;

  // ---- suppliers
  // Inactive ones included, by name from the end of the alphabet.
  QCoro::Task<std::vector<Json>> suppliers(QString tenantId) const;
  // The new row's id (no id given), or the id given.
  QCoro::Task<QString> saveSupplier(QString tenantId, std::optional<QString> supplierId, Json fields) const;

  // ---- reports
  // "count", "total" (VAT included) and "vat" of the period's purchases; branch none: all.
  QCoro::Task<Json> periodPurchases(QString tenantId, std::optional<QString> branchId, QDate from, QDate to) const;

private:
  Api api_;
};

}  // namespace dm
