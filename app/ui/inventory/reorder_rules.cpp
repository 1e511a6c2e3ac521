/*
 * Turns suggestion rows into supplier groups, holds the quantities chosen for one group and writes
 * a finished order as text. SupplierOrder keeps quantities by product id, apart from the rows, so
 * the rows can be replaced without losing an edit; lines() joins the two when an order is sent.
 * After ordered() the quantities are empty, so any() is false until refill() or an edit brings
 * some back.
 */
#include "ui/inventory/reorder_rules.h"

#include "core/format.h"
#include "core/l10n.h"
#include "data/inventory_api.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/sales/sales_widgets.h"
#include "ui/widgets/common.h"

namespace dm {

// The linear search keeps first-seen order: rows for suppliers A, B, A of one branch give A with
// two rows, then B. A group is created together with its first row, so none is empty.
std::vector<ReorderGroup> reorderGroups(const std::vector<Json>& rows) {
  std::vector<ReorderGroup> groups;
  for (const Json& row : rows) {
    if (num0(field::at(row, "suggested")) <= 0) continue;
    const QString key = textOf(row, "branch_id") + u'|' + textOf(row, "supplier_id");
    auto it = std::find_if(groups.begin(), groups.end(), [&](const ReorderGroup& g) { return g.key == key; });
    if (it == groups.end()) groups.push_back({key, {row}});
    else it->rows.push_back(row);
  }
  return groups;
}

QString qtyText(const Json& value) { return fmtQty(num0(value)); }

SupplierOrder::SupplierOrder(const std::vector<Json>& rows) : clientId_(uuidV4()) {
  for (const Json& r : rows) qty_.emplace_back(textOf(r, "product_id"), num0(field::at(r, "suggested")));
}

// A product without an entry counts as 0, which is how the products read right after ordered().
double SupplierOrder::quantity(const QString& productId) const {
  for (const auto& [id, q] : qty_)
    if (id == productId) return q;
  return 0;
}

// Changes the first entry with this id, the same one quantity() finds, and appends an entry for an
// unknown id.
void SupplierOrder::setQuantity(const QString& productId, double quantity) {
  for (auto& [id, q] : qty_)
    if (id == productId) {
      q = quantity;
      return;
    }
  qty_.emplace_back(productId, quantity);
}

void SupplierOrder::toggle(const Json& row) {
  const QString id = textOf(row, "product_id");
  // A typed quantity is not remembered: with 4 suggested and 7 typed, one toggle gives 0 and the
  // next gives 4.
  setQuantity(id, quantity(id) > 0 ? 0.0 : num0(field::at(row, "suggested")));
}

bool SupplierOrder::any() const {
  for (const auto& [id, q] : qty_)
    if (q > 0) return true;
  return false;
}

Json SupplierOrder::lines(const std::vector<Json>& rows) const {
  Json out = Json::array();
  for (const Json& r : rows) {
    const double q = quantity(textOf(r, "product_id"));
    if (q <= 0) continue;
    out.push_back(Json{{"product_id", field::at(r, "product_id")},
                       {"quantity", q},
                       {"supplier_id", field::at(r, "supplier_id")},
                       {"unit_cost", field::at(r, "unit_cost")}});
  }
  return out;
}

void SupplierOrder::ordered() {
  clientId_ = uuidV4();
  qty_.clear();
}

void SupplierOrder::refill(const std::vector<Json>& rows) {
  qty_.clear();
  for (const Json& r : rows) qty_.emplace_back(textOf(r, "product_id"), num0(field::at(r, "suggested")));
}

QString purchaseOrderMessage(const Json& order, const QString& storeName) {
  QStringList lines;
  lines << t(QStringLiteral("po_msg_head"), {{QStringLiteral("n"), textOf(order, "order_no")}, {QStringLiteral("s"), storeName}});
  for (const Json& l : field::list(field::at(order, "lines")))
    lines << QStringLiteral("• ") + itemName(l) + QStringLiteral(" × ") + qtyText(field::at(l, "quantity"));
  lines << t(QStringLiteral("po_msg_tail"));
  return lines.join(u'\n');
}

QUrl orderChatLink(const Json& order, const QString& storeName) {
  return chatLink(waPhone(textOf(order, "supplier_phone")), purchaseOrderMessage(order, storeName));
}

bool sendOrderOnWhatsApp(const Json& order, const QString& storeName) {
  return openExternalLink(orderChatLink(order, storeName));
}

}  // namespace dm
