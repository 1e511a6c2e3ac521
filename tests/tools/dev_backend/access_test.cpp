// Who may read and write each table through the REST gateway, walked over HTTP as a client would:
// every table × six callers × read, insert, update and delete, against one table of expected
// answers; then the column rules, the branch rule and the platform's rows.
#include "fixture.h"

#include <map>
#include <set>

namespace {

using namespace dm::devbackend::test;

const std::string kB1 = "b0000001-0000-4000-8000-000000000001";
const std::string kCashierMember = "f0000001-0000-4000-8000-000000000003";
const std::string kAccountantRole = "e0000012-0000-4000-8000-000000000002";  // the store's own role, no members
const std::string kDelivery = "70000001-0000-4000-8000-000000000099";       // a product without stock in B1
const std::string kNoura = "c5000001-0000-4000-8000-000000000002";  // owes 120.50

struct Account {
  const char* email;
  const char* password;
};
// The callers, in the order of the marks below: anonymous, the demo store's cashier (tied to B1,
// "customers.view" but not "customers.manage"), its manager, its owner, the owner of another
// store, and a platform operator who passed the second factor.
const Account kCashier{"cashier@demo.dunmora.test", "Demo-Cashier-2026"};
const Account kManager{"manager@demo.dunmora.test", "Demo-Manager-2026"};
const Account kStranger{"grocer@demo.dunmora.test", "Demo-Grocer-2026"};
const Account kStockKeeper{"stock@demo.dunmora.test", "Demo-Stock-2026"};  // tied to B2, "inventory.adjust"

// One table's expected answers: a mark per caller, 'y' allowed, '-' refused (an empty read, or
// a write answered 401/403 or that changed no row).
struct Expected {
  const char* table;
  const char* read;
  const char* insert;
  const char* update;
  const char* remove;
};

// Procedures write these and read them for their callers; the gateway gives them to operators only.
constexpr const char* kProceduresOnly[] = {
    "audit_events",     "cash_drawers",      "cash_sessions",   "customer_payments",    "expenses",
    "invoice_lines",    "invoices",          "pos_devices",     "purchase_lines",       "purchase_order_lines",
    "purchase_orders",  "purchase_returns",  "purchases",       "quotes",               "recurring_invoices",
    "reminder_log",     "server_snapshots",  "starter_items",   "stock_count_lines",    "stock_counts",
    "stock_movements",  "stock_transfer_lines", "stock_transfers", "wa_chats",          "wa_messages",
    "wa_sessions",      "zatca_incidents",   "zatca_units",     "zatca_worker"};

//                            callers: anonymous, cashier, manager, owner, other store's owner, operator
const Expected kExpected[] = {
    // table                   read      insert    update    delete
    {"permissions",            "-yyyyy", "------", "------", "------"},
    {"business_activities",    "-yyyyy", "------", "------", "------"},
    {"isic_activities",        "-yyyyy", "------", "------", "------"},
    {"platform_announcements", "-yyyyy", "-----y", "-----y", "------"},
    {"tenants",                "-yyy-y", "------", "---y--", "------"},
    {"branches",               "-yyy-y", "---y--", "---y--", "------"},
    {"roles",                  "---y-y", "---y--", "---y--", "---y--"},
    {"role_permissions",       "---y-y", "---y--", "---y--", "---y--"},
    {"members",                "---y-y", "------", "---y--", "---y--"},
    {"member_permissions",     "---y-y", "---y--", "---y--", "---y--"},
    {"product_categories",     "-yyy-y", "--yy--", "--yy--", "--yy--"},
    {"product_models",         "-yyy-y", "------", "--yy--", "------"},
    {"products",               "-yyy-y", "--yy--", "--yy--", "------"},
    {"branch_stock",           "-yyy-y", "--yy--", "--yy--", "------"},
    {"customers",              "-yyy-y", "--yy--", "--yy--", "------"},
    {"suppliers",              "--yy-y", "--yy--", "--yy--", "------"},
    {"invoice_payments",       "-yyy-y", "------", "------", "------"},
};

// The row each table is probed on, where the first of the demo store's would not do.
const std::map<std::string, std::string> kTarget{
    {"roles", kAccountantRole},
    {"role_permissions", "f2000012-0000-4000-8000-000000000004"},  // a grant of that role
    {"members", kCashierMember},
    {"member_permissions", "f1000001-0000-4000-8000-000000000011"},  // the cashier's exception
};
// A row that may be added, for the tables some caller may add to.
const std::map<std::string, Json> kNewRow{
    {"platform_announcements", {{"title", "x"}}},
    {"branches", {{"tenant_id", kTenant}, {"name", "x"}, {"code", "ZZ9"}}},
    {"products", {{"tenant_id", kTenant}, {"name", "x"}, {"price", 1}}},
    {"branch_stock", {{"tenant_id", kTenant}, {"branch_id", kB1}, {"product_id", kDelivery}, {"quantity", 1}}},
    {"role_permissions", {{"role_id", kAccountantRole}, {"permission_key", "pos.sell"}}},
    {"member_permissions",
     {{"member_id", kCashierMember}, {"permission_key", "reports.dashboard"}, {"effect", "grant"}}},
};
// The column an update writes back unchanged, for the tables some caller may update.
const std::map<std::string, std::string> kColumn{
    {"platform_announcements", "title"}, {"tenants", "name"},        {"branches", "name"},
    {"roles", "name"},                   {"role_permissions", "limit_value"}, {"members", "is_active"},
    {"member_permissions", "effect"},    {"product_categories", "name"},      {"product_models", "image_path"},
    {"products", "name"},                {"branch_stock", "quantity"},        {"customers", "name"},
    {"suppliers", "name"}};

class Access : public DevBackend {
 protected:
  std::vector<std::string> callers() {
    return {"",
            token(kCashier.email, kCashier.password),
            token(kManager.email, kManager.password),
            ownerToken(),
            token(kStranger.email, kStranger.password),
            aal2Token("operator@platform.dunmora.test", "Demo-Operator-2026", "fa000001-0000-4000-8000-000000000001",
                      "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ")};
  }

  // The row a table is probed on: one of the demo store's (made when the seed has none), or the
  // first row of a catalogue that belongs to no store.
  Json target(const std::string& table) {
    Json found;
    server().withState([&](dm::devbackend::State& s) {
      dm::devbackend::Rows& rows = s.table(table);
      const auto named = kTarget.find(table);
      for (const Json& row : rows)
        if (named != kTarget.end() ? row.value("id", "") == named->second : s.tenantOf(table, row) == kTenant) {
          found = row;
          return;
        }
      const bool storeTable = rows.empty() || rows.front().contains("tenant_id") || table == "tenants";
      if (!storeTable) {
        found = rows.front();
        return;
      }
      rows.push_back(Json{{"id", dm::devbackend::State::newId()}, {"tenant_id", kTenant}});
      found = rows.back();
    });
    return found;
  }

  // 'y' when the gateway let the caller through, '-' when it refused; anything else fails the test.
  char probe(const std::string& table, int op, const Json& row, const std::string& token) {
    const std::string id = row["id"].is_string() ? row["id"].get<std::string>() : row["id"].dump();
    const std::string byId = "/rest/v1/" + table + "?id=eq." + id;
    const httplib::Headers back{{"Prefer", "return=representation"}};
    Reply r;
    if (op == 0) {
      r = call("GET", byId + "&select=id", nullptr, token);
    } else if (op == 1) {
      const auto it = kNewRow.find(table);
      r = call("POST", "/rest/v1/" + table, it != kNewRow.end() ? it->second : Json{{"tenant_id", kTenant}, {"name", "x"}},
               token, back);
    } else if (op == 2) {
      const auto it = kColumn.find(table);
      const std::string column = it != kColumn.end() ? it->second : "id";
      r = call("PATCH", byId, Json{{column, row.contains(column) ? row[column] : Json()}}, token, back);
    } else {
      r = call("DELETE", byId, nullptr, token, back);
    }
    if (r.status == 401 || r.status == 403) return '-';
    EXPECT_TRUE(r.status == 200 || r.status == 201) << table << " " << op << ": " << r.status << " " << r.body;
    const Json rows = r.json();
    EXPECT_TRUE(rows.is_array() && rows.size() <= 1) << table << " " << op << ": " << r.body;
    return rows.is_array() && rows.size() == 1 ? 'y' : '-';
  }
};

TEST_F(Access, EveryTableAnswersEachCallerAsTheHostedRulesSay) {
  std::set<std::string> tables;
  server().withState([&](dm::devbackend::State& s) {
    for (const auto& [name, rows] : s.tables) tables.insert(name);
    for (auto it = s.schema.begin(); it != s.schema.end(); ++it) tables.insert(it.key());
  });
  std::map<std::string, Expected> expected;
  for (const Expected& e : kExpected) expected[e.table] = e;
  for (const char* t : kProceduresOnly) expected[t] = Expected{t, "-----y", "------", "------", "------"};
  // A table added later must say here who reaches it.
  for (const std::string& t : tables) EXPECT_TRUE(expected.count(t)) << t << " has no expected answers";
  for (const auto& [t, e] : expected) EXPECT_TRUE(tables.count(t)) << t << " is not a table";

  const std::vector<std::string> tokens = callers();
  for (const std::string& table : tables) {
    if (!expected.count(table)) continue;
    const Expected& e = expected[table];
    const char* marks[] = {e.read, e.insert, e.update, e.remove};
    for (int op = 0; op < 4; ++op) {
      std::string got;
      for (const std::string& token : tokens) {
        const Json row = target(table);
        got.push_back(probe(table, op, row, token));
        // A write that went through is undone before the next caller tries.
        if (op > 0 && got.back() == 'y') server().reset();
      }
      static const char* kOps[] = {"read", "insert", "update", "delete"};
      EXPECT_EQ(got, marks[op]) << table << " " << kOps[op];
    }
  }
}

TEST_F(Access, BalancesAndCostsStayWithTheProcedures) {
  const std::string manager = token(kManager.email, kManager.password);
  const std::string cashier = token(kCashier.email, kCashier.password);
  const std::string noura = "/rest/v1/customers?id=eq." + kNoura;
  const Json before = call("GET", noura + "&select=balance", nullptr, manager).json();
  ASSERT_EQ(before.size(), 1u);
  // Even one who manages customers moves a balance only with a document or a payment.
  EXPECT_EQ(call("PATCH", noura, {{"balance", 0}}, manager).status, 403);
  EXPECT_EQ(call("POST", "/rest/v1/customers", {{"tenant_id", kTenant}, {"name", "x"}, {"balance", -5000}}, manager).status,
            403);
  EXPECT_EQ(call("GET", noura + "&select=balance", nullptr, manager).json(), before);
  const Reply added = call("POST", "/rest/v1/customers", {{"tenant_id", kTenant}, {"name", "x"}}, manager,
                           {{"Prefer", "return=representation"}});
  ASSERT_EQ(added.status, 201) << added.body;
  EXPECT_EQ(added.json()[0]["balance"], 0);

  // A product's cost: left out of the cashier's rows, and refused where the cashier names it.
  const std::string water = "/rest/v1/products?id=eq." + kWater;
  const Json row = call("GET", water + "&select=*", nullptr, cashier).json();
  ASSERT_EQ(row.size(), 1u);
  EXPECT_FALSE(row[0].contains("cost"));
  EXPECT_TRUE(row[0].contains("price"));
  for (const char* q : {"&select=id,cost", "&select=id&cost=gt.0", "&select=id&order=cost.desc"})
    EXPECT_EQ(call("GET", water + q, nullptr, cashier).status, 403) << q;
  // A write's filter is refused alike whether or not a product has the cost it names.
  for (const char* cost : {"0.88", "987654.32"})
    EXPECT_EQ(call("PATCH", std::string("/rest/v1/products?cost=eq.") + cost, {{"name", "x"}}, cashier).status, 403)
        << cost;
  const Json embedded = call("GET", "/rest/v1/branch_stock?product_id=eq." + kWater + "&select=product:products(*)",
                             nullptr, cashier).json();
  ASSERT_FALSE(embedded.empty());
  EXPECT_FALSE(embedded[0]["product"].contains("cost"));
  // One who manages the catalogue reads it.
  EXPECT_TRUE(call("GET", water + "&select=*", nullptr, manager).json()[0].contains("cost"));
  EXPECT_EQ(call("GET", water + "&select=id,cost", nullptr, manager).status, 200);
}

TEST_F(Access, AMemberTiedToABranchWritesStockOfThatBranchOnly) {
  const std::string keeper = token(kStockKeeper.email, kStockKeeper.password);
  const httplib::Headers back{{"Prefer", "return=representation"}};
  const std::string ofWater = "/rest/v1/branch_stock?product_id=eq." + kWater + "&branch_id=eq.";
  EXPECT_EQ(call("PATCH", ofWater + kBranch2, {{"quantity", 7}}, keeper, back).json().size(), 1u);
  EXPECT_EQ(call("PATCH", ofWater + kB1, {{"quantity", 7}}, keeper, back).json(), Json::array());
  // Nor may a row of the own branch be moved to another.
  EXPECT_EQ(call("PATCH", ofWater + kBranch2, {{"branch_id", kB1}}, keeper, back).status, 403);
  const Json row{{"tenant_id", kTenant}, {"product_id", kDelivery}, {"quantity", 1}};
  Json inB1 = row, inB2 = row;
  inB1["branch_id"] = kB1;
  inB2["branch_id"] = kBranch2;
  EXPECT_EQ(call("POST", "/rest/v1/branch_stock", inB1, keeper).status, 403);
  EXPECT_EQ(call("POST", "/rest/v1/branch_stock", inB2, keeper).status, 201);
}

TEST_F(Access, RowsOfNoStoreAreThePlatformsOwn) {
  const std::string owner = ownerToken();
  const std::string log = "/rest/v1/audit_events?tenant_id=is.null&select=id";
  EXPECT_EQ(call("GET", log).json(), Json::array());
  EXPECT_EQ(call("GET", log, nullptr, owner).json(), Json::array());
  const std::string op = aal2Token("operator@platform.dunmora.test", "Demo-Operator-2026",
                                   "fa000001-0000-4000-8000-000000000001", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
  EXPECT_FALSE(call("GET", log, nullptr, op).json().empty());
  // Nobody makes a product of every store, nor moves one of their own out of their store.
  EXPECT_EQ(call("POST", "/rest/v1/products", {{"tenant_id", nullptr}, {"name", "x"}, {"price", 1}}, owner).status, 403);
  EXPECT_EQ(call("POST", "/rest/v1/products", {{"name", "x"}, {"price", 1}}, owner).status, 403);
  EXPECT_EQ(call("PATCH", "/rest/v1/products?id=eq." + kWater, {{"tenant_id", nullptr}}, owner).status, 403);
}

}  // namespace
