#pragma once

// What the purchase screen decides, without a window: which suppliers it offers, whether input
// VAT is claimed, the line and invoice amounts, the taking over of an order's lines, and the
// lines it sends.
//
//   PurchaseDraft d;                // a new purchase; PurchaseDraft(order) receives an order
//   d.add(product);                 // a scan: one more piece, or a new line at the top
//   const auto sum = d.totals(purchaseClaims(store.vatRegistered, d.supplier, kept));
//   // 2 x 57.50 at 15 %: 100.00 + 15.00 = 115.00 with prices including VAT, 115.00 + 17.25 without

#include "data/product_list.h"
#include "data/sales_models.h"
#include "dm/json.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace dm {

struct PurchaseAmounts {
  double subtotal = 0, vat = 0, total = 0;
};

// One line of the screen: the product, its pieces and the unit cost as typed.
struct PurchaseLine {
  Product product;
  double quantity = 1;
  QString cost;
};

// Amounts rounded to two decimals, halves away from zero, at each step. A cost that does not read
// counts 0. With `claims` each line carries the product's VAT rate: included in the cost
// (VAT = round2(g·r/(100+r)), net = round2(g) − VAT) or on top (net = round2(g),
// VAT = round2(net·r/100)); without it no line carries VAT.
PurchaseAmounts purchaseTotals(const std::vector<PurchaseLine>& lines, bool claims, bool inclusive);

// The active suppliers, and the chosen one even when it is inactive, in the list's order.
std::vector<Json> offeredSuppliers(const std::vector<Json>& all, const std::optional<QString>& chosen);
// Input VAT is claimed only when the store is VAT-registered and the chosen supplier is among
// `offered` with a VAT number.
bool purchaseClaims(bool storeVatRegistered, const std::optional<QString>& supplier, const std::vector<Json>& offered);
// Whether the chosen supplier (if any) is among the loaded ones: until it is, the screen cannot
// tell whether the server will claim VAT, so it does not save.
bool supplierKnown(const std::optional<QString>& supplier, const std::vector<Json>& loaded);

// The first and last days an invoice may carry: 1 January of the year two before today, today.
QDate earliestInvoiceDay(const QDate& today);

class PurchaseDraft {
public:
  PurchaseDraft() = default;  // a new purchase: prices include VAT
  // Receiving an order: its branch and supplier, prices without VAT, lines taken over once.
  explicit PurchaseDraft(Json order);

  bool receiving() const { return order_.has_value(); }
  const std::optional<Json>& order() const { return order_; }
  std::optional<QString> branch, supplier;
  bool inclusive = true;
  std::vector<PurchaseLine> lines;

  // One more piece of a product already listed, else a new line with 1 piece at the top.
  void add(const Product& product);
  void remove(int index);
  // The branch can change only on a new purchase while there are no lines.
  bool branchLocked() const { return receiving() || !lines.empty(); }

  // Takes over the order's lines once, when the branch's items have arrived: each line whose
  // product is among them, with its quantity and its cost written by n2 (empty without one).
  // Lines whose product the branch lacks are left out and named in skipped(). True when it ran.
  bool seed(const ProductList& products);
  bool seeded() const { return seeded_; }
  const QStringList& skipped() const { return skipped_; }

  PurchaseAmounts totals(bool claims) const { return purchaseTotals(lines, claims, inclusive); }
  // The lines as sent: {"product_id", "quantity", "unit_cost"} in screen order; none when a cost
  // does not read.
  std::optional<Json> requestLines() const;

private:
  std::optional<Json> order_;
  bool seeded_ = false;
  QStringList skipped_;
};

// ---- returns to the supplier ----------------------------------------------------------------

// The return dialog's choice over a purchase's lines: lines with pieces left to return, the
// pieces chosen for each (the whole remainder when only one line is left, else none), and the
// value of what goes back.
class ReturnDraft {
public:
  explicit ReturnDraft(const Json& purchase);
  struct Line {
    Json row;
    QString productId;
    double left = 0;  // "quantity" − "returned"
  };
  const std::vector<Line>& lines() const { return lines_; }
  double quantity(const QString& productId) const;
  void setQuantity(const QString& productId, double quantity);
  // A chosen line is cleared; a clear one takes its whole remainder.
  void toggle(const QString& productId);
  bool any() const;
  // Σ ("subtotal" + "vat") × chosen ÷ "quantity" over lines with pieces bought.
  double value() const;
  // The chosen quantities above zero, in line order.
  std::vector<std::pair<QString, double>> chosen() const;

private:
  std::vector<Line> lines_;
  std::vector<std::pair<QString, double>> qty_;
};

}  // namespace dm
