// The reorder list against the development backend: an order made from a
// supplier's card carries only the chosen lines, opens the supplier's chat with
// the order written out (read back by an independent URL reader), and a second
// order from the same card is a new order; when the chat cannot be opened the
// order is still made and the member is told where to send it from.

#include "inventory_fixture.h"

#include "core/format.h"
#include "data/inventory_api.h"
#include "ui/inventory/inventory_shared.h"
#include "ui/inventory/reorder_tab.h"
#include "ui/sales/sales_widgets.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>

namespace dm {
namespace {

using test::InventoryScreens;
using test::RecordingOpener;
using test::waitUntil;

struct Reorder : InventoryScreens {
  ReorderTab* tab = nullptr;
  void openTab() {
    openPage();
    tab = waitFor<ReorderTab>(QStringLiteral("reorderTab"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !tab->supplierCards().empty() && !tab->orderCards().empty(); }));
  }
  SupplierCard* cardWithPhone() {
    for (SupplierCard* card : tab->supplierCards())
      if (!textOf(card->rows().front(), "supplier_phone").isEmpty()) return card;
    return nullptr;
  }
  OrderCard* orderCard(const Json& orderNo) {
    for (OrderCard* card : tab->orderCards())
      if (card->order()["order_no"] == orderNo) return card;
    return nullptr;
  }
  // The message as a supplier should read it, written out from the server's
  // order.
  QString expectedMessage(const Json& order) {
    QStringList lines{t(QStringLiteral("po_msg_head"),
                        {{QStringLiteral("s"), store().name}, {QStringLiteral("n"), textOf(order, "order_no")}})};
    for (const Json& l : order["lines"])
      lines << QStringLiteral("• ") + textOf(l, "name") + QStringLiteral(" × ") + fmtQty(l["quantity"].get<double>());
    lines << t(QStringLiteral("po_msg_tail"));
    return lines.join(u'\n');
  }
  // The link's path and its "text" parameter, as Python's URL parser reads
  // them.
  static QString decoded(const QUrl& link) {
    QProcess py;
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                         QStringLiteral("import sys,urllib.parse as u;q=u.urlsplit(sys.argv[1]);"
                                                        "sys.stdout.buffer.write((q.path+'\\n'+u.parse_qs(q.query)['"
                                                        "text'][0]).encode())"),
                                         QString::fromLatin1(link.toEncoded())});
    py.waitForFinished(10000);
    return QString::fromUtf8(py.readAllStandardOutput());
  }
};

TEST_F(Reorder, AnOrderCarriesTheChosenLinesOpensTheChatAndTheNextOrderFromTheCardIsAnother) {
  RecordingOpener& opener = RecordingOpener::fresh();
  openTab();
  SupplierCard* card = cardWithPhone();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->orderButton()->text(), t(QStringLiteral("po_send_wa")));
  const std::vector<Json> rows = card->rows();
  ASSERT_FALSE(rows.empty());
  for (const Json& r : rows) EXPECT_GT(num0(r["suggested"]), 0);
  // The first line is left out when there are more; the last one's quantity is
  // changed.
  if (rows.size() > 1) card->toggle(0);
  card->setQuantity(int(rows.size()) - 1, 7);
  Json wanted = Json::array();
  for (std::size_t i = rows.size() > 1 ? 1 : 0; i < rows.size(); ++i)
    wanted.push_back(Json::object({{"product_id", rows[i]["product_id"]},
                                   {"quantity", i + 1 == rows.size() ? 7.0 : num0(rows[i]["suggested"])},
                                   {"supplier_id", rows[i]["supplier_id"]},
                                   {"unit_cost", rows[i]["unit_cost"]}}));

  const std::size_t ordersBefore = server->rows("purchase_orders").size();
  card->orderButton()->click();
  ASSERT_TRUE(waitUntil([&] { return server->rows("purchase_orders").size() == ordersBefore + 1; }));
  const Json sent = bodies("create_purchase_orders").back();
  EXPECT_EQ(sent["p_lines"], wanted);
  EXPECT_EQ(sent["p_branch"], rows.front()["branch_id"]);
  EXPECT_EQ(sent["p_note"], nullptr);
  ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }));
  // The chat opened once, to the supplier's number, with the order written out.
  ASSERT_EQ(opener.opened.size(), 1);
  const QUrl link = opener.opened.front();
  EXPECT_EQ(link.scheme(), "https");
  EXPECT_FALSE(link.toEncoded().contains("#"));
  ASSERT_TRUE(waitUntil([&] { return tab->orderCards().size() >= 2; }));
  OrderCard* placed = nullptr;
  for (OrderCard* oc : tab->orderCards())
    if (oc->order()["order_no"] != "PO-000001") placed = oc;
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(snack(), t(QStringLiteral("po_sent"), {{QStringLiteral("n"), textOf(placed->order(), "order_no")}}));
  EXPECT_EQ(decoded(link), QStringLiteral("/966551112233\n") + expectedMessage(placed->order()));

  // Cancelled again, the goods are suggested again and the card is still there:
  // its next order is another order, under another client id.
  const Json firstNo = placed->order()["order_no"];
  click(QStringLiteral("cancel"), placed);
  EXPECT_TRUE(snackSays(t(QStringLiteral("po_cancelled"), {{QStringLiteral("n"), qstr(firstNo)}})));
  ASSERT_TRUE(waitUntil([&] { return orderCard(firstNo) == nullptr && card->orderButton()->isEnabled(); }));
  ASSERT_NE(std::find(tab->supplierCards().begin(), tab->supplierCards().end(), card), tab->supplierCards().end());
  card->orderButton()->click();
  ASSERT_TRUE(waitUntil([&] { return bodies("create_purchase_orders").size() == 2 && tab->orderCards().size() >= 2; }));
  const auto both = bodies("create_purchase_orders");
  EXPECT_NE(both[0]["p_client_id"], both[1]["p_client_id"]);
  EXPECT_EQ(server->rows("purchase_orders").size(), ordersBefore + 2);
  ASSERT_TRUE(waitUntil([&] {
    for (OrderCard* oc : tab->orderCards())
      if (oc->order()["order_no"] != "PO-000001" && oc->order()["order_no"] != firstNo) return true;
    return false;
  }));
  EXPECT_EQ(opener.opened.size(), 2);
}

TEST_F(Reorder, AfterAnOrderTheCardOffersWhatTheListSuggestsNow) {
  RecordingOpener::fresh();
  openTab();
  SupplierCard* card = cardWithPhone();
  ASSERT_NE(card, nullptr);
  const Json first = card->rows().front();
  const QString id = textOf(first, "product_id");
  const double suggested = num0(first["suggested"]);
  ASSERT_GT(suggested, 2);
  // Part of the first line is ordered: the list then suggests less of it.
  card->setQuantity(0, 2);
  card->orderButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }));
  ASSERT_TRUE(waitUntil([&] {
    for (const Json& r : card->rows())
      if (textOf(r, "product_id") == id) return num0(r["on_order"]) >= 2;
    return false;
  }));
  const Json now = *std::find_if(card->rows().begin(), card->rows().end(),
                                 [&](const Json& r) { return textOf(r, "product_id") == id; });
  EXPECT_LT(num0(now["suggested"]), suggested);
  EXPECT_TRUE(waitUntil([&] { return card->order().quantity(id) == num0(now["suggested"]); }))
      << card->order().quantity(id) << " offered, " << num0(now["suggested"]) << " suggested";
}

TEST_F(Reorder, WhenTheChatDoesNotOpenTheOrderIsReadyToSendLater) {
  RecordingOpener& opener = RecordingOpener::fresh();
  opener.opens = false;
  openTab();
  // A supplier without a usable phone (or no supplier at all) gets an order to
  // share instead.
  int sharing = 0;
  for (SupplierCard* other : tab->supplierCards())
    if (textOf(other->rows().front(), "supplier_phone").isEmpty()) {
      EXPECT_EQ(other->orderButton()->text(), t(QStringLiteral("po_send_any")));
      ++sharing;
    }
  EXPECT_GT(sharing, 0);
  SupplierCard* card = cardWithPhone();
  ASSERT_NE(card, nullptr);
  // Every line left out: nothing to order.
  for (int i = 0; i < int(card->rows().size()); ++i) card->setQuantity(i, 0);
  EXPECT_FALSE(card->orderButton()->isEnabled());
  card->toggle(0);  // back to its suggestion
  EXPECT_TRUE(card->orderButton()->isEnabled());
  card->orderButton()->click();
  auto* ready = waitFor<QDialog>(QStringLiteral("orderReady"));
  ASSERT_NE(ready, nullptr);
  const Json order = server->rows("purchase_orders").back();
  const QString no = textOf(order, "order_no");
  EXPECT_EQ(ready->windowTitle(), t(QStringLiteral("po_ready"), {{QStringLiteral("n"), no}}));
  picture(ready, QStringLiteral("order_ready"));
  click(QStringLiteral("openWa"), ready);  // tries once more, still without luck
  EXPECT_TRUE(snackSays(t(QStringLiteral("po_made"), {{QStringLiteral("n"), no}})));
  EXPECT_EQ(opener.opened.size(), 2);
  EXPECT_EQ(bodies("create_purchase_orders").size(), 1u);
}

}  // namespace
}  // namespace dm
