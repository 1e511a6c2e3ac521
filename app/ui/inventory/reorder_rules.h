#pragma once

// What the reorder list decides, without a window: which rows it shows and how it groups them,
// a supplier card's quantities and client id, the lines of an order, and the order written out
// for the supplier with the chat link that carries it.
//
//   for (const ReorderGroup& g : reorderGroups(rows)) ...   // "branch_id|supplier_id", first-seen order
//   purchaseOrderMessage(order, storeName)   // head, "• name × qty" lines, tail, joined by "\n"
//   orderChatLink(order, storeName)          // the chat link: "/<digits>?text=<message>"

#include "dm/json.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace dm {

struct ReorderGroup {
  QString key;  // branch_id + "|" + supplier_id (a missing supplier as empty text)
  std::vector<Json> rows;
};

// The rows whose "suggested" is above 0, grouped in the order of each group's first row.
std::vector<ReorderGroup> reorderGroups(const std::vector<Json>& rows);

// A number written whole without decimals, else with two (the rule of fmtQty), from a row value.
QString qtyText(const Json& value);

// One supplier card's order: its quantities (each row's "suggested" at first), its client id
// (one per card; a new one once an order was made from it) and whether an order is under way.
class SupplierOrder {
public:
  explicit SupplierOrder(const std::vector<Json>& rows);
  double quantity(const QString& productId) const;
  void setQuantity(const QString& productId, double quantity);
  // A quantity above 0 becomes 0; otherwise the row's "suggested" again.
  void toggle(const Json& row);
  bool any() const;
  // {"product_id", "quantity", "supplier_id", "unit_cost"} for each row with a quantity above 0,
  // in row order (the row's own values, null when missing).
  Json lines(const std::vector<Json>& rows) const;
  const QString& clientId() const { return clientId_; }
  bool busy = false;
  // After a reply with orders: the next order from this card is a new one, so it gets a new
  // client id, and no quantities until the rows read after the order refill them (the rows held
  // now still suggest what was just ordered).
  void ordered();
  // Quantities from the rows' "suggested" again, keeping the client id.
  void refill(const std::vector<Json>& rows);

private:
  std::vector<std::pair<QString, double>> qty_;
  QString clientId_;
};

// The order written out in the current language: "po_msg_head" {s, n}, one "• name × qty" line
// per order line, "po_msg_tail"; joined with single line feeds.
QString purchaseOrderMessage(const Json& order, const QString& storeName);
// The chat link of the order: to the supplier's WhatsApp number when its phone gives one.
QUrl orderChatLink(const Json& order, const QString& storeName);
// Opens the order's chat link through the URL-opening service; true when it opened.
bool sendOrderOnWhatsApp(const Json& order, const QString& storeName);

}  // namespace dm
