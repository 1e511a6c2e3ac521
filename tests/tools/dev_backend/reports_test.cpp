// The reports' and expenses' procedures over the demo store's generated history: figures that
// agree with the documents they come from, periods and branches as members may see them, the
// Z report of B1's closed session, and expenses recorded once, refused by their rules and taken
// from the drawer's expected cash.
#include "fixture.h"

#include <cmath>
#include <ctime>
#include <map>
#include <set>

namespace dm::devbackend::test {

namespace {

const std::string kBranch1 = "b0000001-0000-4000-8000-000000000001";
const std::string kClosedSession = "cb000000-0000-4000-8000-000000000001";
const std::string kOpenSession = "cb000000-0000-4000-8000-000000000002";
const std::string kCashierMember = "f0000001-0000-4000-8000-000000000003";

// The calendar day in Riyadh, whatever time zone the machine runs in: shift by the fixed three
// hours, then format as if UTC. 22:30 UTC on 1 March becomes 01:30 on 2 March, and so "2025-03-02"
// in that year. The text sorts in date order, which the comparisons below use.
std::string riyadhDay(std::time_t t) {
  t += 3 * 3600;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Rounds to two decimals, halves away from zero. Sums of doubles drift (0.1 + 0.2 is slightly over
// 0.3), so totals added up here are rounded once at the end before they are compared with a
// reported figure.
double r2(double v) { return std::round(v * 100) / 100; }

class Reports : public DevBackend {
protected:
  // Takes the place of the fixture's own suite setup, because the sales history is chosen in the
  // options the server is built with. The server is static and shared by the tests of this suite.
  static void SetUpTestSuite() {
    Options o;
    o.salesHistory = true;
    server_ = new Server(o);
    server_->start();
  }

  std::string today() const { return riyadhDay(std::time(nullptr)); }
  // Subtracting whole days of 86,400 seconds is exact here, as Riyadh has no daylight saving and
  // so no day of 23 or 25 hours.
  std::string daysAgo(int n) const { return riyadhDay(std::time(nullptr) - n * 86400); }
  std::string manager() { return token("manager@demo.dunmora.test", "Demo-Manager-2026"); }
  std::string cashier() { return token("cashier@demo.dunmora.test", "Demo-Cashier-2026"); }
  // A null branch asks for all the branches the caller may see: both for the owner, B1 alone for
  // the cashier. Both dates are days of the period, so equal ones mean a single day.
  Json period(const std::string& from, const std::string& to, Json branch = nullptr) {
    return {{"p_tenant", kTenant}, {"p_branch", std::move(branch)}, {"p_from", from}, {"p_to", to}};
  }
  // The refusal text of a procedure, empty for an object without one. An answer that is not an
  // object, such as a list, comes back as its raw body, so a call that wrongly succeeds shows up
  // in the failed comparison.
  std::string message(const Reply& r) { return r.json().is_object() ? r.json().value("message", "") : r.body; }
  // clientId is what makes a save repeatable: a second call with the same one finds the first
  // expense and adds none. Give each separate expense its own. The null p_date is taken as today.
  Json expense(double amount, const std::string& category, const std::string& paidFrom, const std::string& clientId,
               const std::string& branch = kBranch1, Json vat = nullptr) {
    return {{"p_tenant", kTenant},        {"p_branch", branch},
            {"p_category", category},     {"p_amount", amount},
            {"p_paid_from", paidFrom},    {"p_note", nullptr},
            {"p_supplier_name", nullptr}, {"p_supplier_vat", std::move(vat)},
            {"p_date", nullptr},          {"p_client_id", clientId}};
  }
  // What the branch's drawer should hold now, as this member's overview gives it. A missing branch
  // is reported as a failure and 0 is returned, since the stopping assertions of GoogleTest cannot
  // be used in a function that returns a value.
  double expectedIn(const std::string& t, const std::string& branch) {
    for (const Json& row : rpc("cash_overview", {{"p_tenant", kTenant}}, t).json())
      if (row["branch_id"] == branch) return row["summary"]["expected"].get<double>();
    ADD_FAILURE() << "no drawer row for " << branch;
    return 0;
  }
};

TEST_F(Reports, TheHistoryCoversAHundredDaysOfBothBranchesUpToNow) {
  const Json invoices = server().rows("invoices");
  std::set<std::string> kinds, branches, types, days;
  const std::string now = riyadhDay(std::time(nullptr));
  for (const Json& inv : invoices) {
    // Looks for the key, not its value: an invoice whose cash_session_id is null still counts as
    // part of the history.
    if (inv["tenant_id"] != kTenant || !inv.contains("cash_session_id")) continue;
    kinds.insert(inv["kind"]);
    branches.insert(inv["branch_id"]);
    types.insert(inv["invoice_type"]);
    days.insert(inv["issued_at"].get<std::string>().substr(0, 10));
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"invoice", "credit_note", "debit_note"}));
  EXPECT_EQ(branches.size(), 2u);
  EXPECT_TRUE(types.count("standard"));
  // Distinct dates, taken from the first ten characters of issued_at. Up to five of the hundred
  // days may be without an invoice.
  EXPECT_GE(days.size(), 95u);
  bool zeroRated = false;
  for (const Json& l : server().rows("invoice_lines")) zeroRated |= l["vat_category"] == "Z";
  EXPECT_TRUE(zeroRated);

  // Nothing is dated after the clock, and a period report of the whole history counts a product
  // without a purchase cost.
  const Json all = rpc("period_report", period(daysAgo(99), today()), ownerToken()).json();
  EXPECT_GT(all["profit"]["lines_without_cost"].get<long long>(), 0);
  EXPECT_GT(all["zero_rated_net"].get<double>(), 0);
  EXPECT_GT(all["b2b_net"].get<double>(), 0);
  EXPECT_GT(all["debits"].get<double>(), 0);
  const Json future =
      rpc("period_report", period(riyadhDay(std::time(nullptr) + 86400), riyadhDay(std::time(nullptr) + 86400)),
          ownerToken())
          .json();
  // Tomorrow is a valid period, not an error; it just has to be empty.
  EXPECT_EQ(future["invoices"], 0);

  // B1's drawer: closed yesterday short of what it should hold, open again today.
  const Json sessions = server().rows("cash_sessions");
  ASSERT_GE(sessions.size(), 1u);
  // Relies on the closed session being the first row of the table. The difference is counted minus
  // expected, so a shortage is negative.
  EXPECT_EQ(sessions[0]["difference"], -12.5);
  EXPECT_EQ(sessions[0]["opened_at"].get<std::string>().substr(0, 10) <= now, true);
}

// Adds the listed documents up again and compares the sums with the report for the same period, 31
// days with both ends included. The period ends ten days back, so sales and expenses dated today
// do not touch it.
TEST_F(Reports, ThePeriodReportAgreesWithItsDocuments) {
  const std::string t = ownerToken();
  const Json params = period(daysAgo(40), daysAgo(10));
  const Json report = rpc("period_report", params, t).json();
  const Json docs = rpc("period_invoices", params, t).json();
  ASSERT_TRUE(docs.is_array());
  double net = 0, vat = 0, returns = 0;
  long long invoices = 0, credits = 0;
  std::map<std::string, double> perDay;
  for (const Json& d : docs) {
    // Credit notes carry positive totals and are subtracted here; debit notes add like invoices.
    // An invoice of 115, a debit note of 11.50 and a credit note of 23 make a net of 103.50.
    const double sign = d["kind"] == "credit_note" ? -1 : 1;
    net += sign * d["total"].get<double>();
    vat += sign * d["vat_total"].get<double>();
    if (d["kind"] == "credit_note") {
      returns += d["total"].get<double>();
      ++credits;
    }
    // Debit notes count in neither number, though their amounts are in net and vat.
    if (d["kind"] == "invoice") ++invoices;
    EXPECT_FALSE(d["issued_at"].is_null());
  }
  EXPECT_EQ(report["from"], daysAgo(40));
  EXPECT_EQ(report["to"], daysAgo(10));
  EXPECT_DOUBLE_EQ(report["net"].get<double>(), r2(net));
  EXPECT_DOUBLE_EQ(report["vat_net"].get<double>(), r2(vat));
  EXPECT_DOUBLE_EQ(report["returns"].get<double>(), r2(returns));
  EXPECT_EQ(report["invoices"], invoices);
  EXPECT_EQ(report["credit_notes"], credits);
  double byDay = 0;
  for (const Json& d : report["by_day"]) byDay += d["net"].get<double>();
  // The days, and the payment methods below, must add up to the same net. The margin of 0.05
  // allows for small differences that build up over the parts.
  EXPECT_NEAR(byDay, report["net"].get<double>(), 0.05);
  double methods = 0;
  for (const Json& m : report["by_method"]) methods += m["sales"].get<double>() - m["refunds"].get<double>();
  EXPECT_NEAR(methods, report["net"].get<double>(), 0.05);
  ASSERT_EQ(report["by_branch"].size(), 2u);

  // One branch: only its documents.
  const Json b1 = rpc("period_report", period(daysAgo(40), daysAgo(10), kBranch1), t).json();
  EXPECT_EQ(b1["by_branch"].size(), 1u);
  // Strictly less, so the other branch must have a positive net of its own in this period.
  EXPECT_LT(b1["net"].get<double>(), report["net"].get<double>());
}

TEST_F(Reports, PeriodsAndBranchesAreChecked) {
  const std::string t = ownerToken();
  struct Case {
    std::string from, to;
    const char* why;
  } cases[] = {{daysAgo(1), daysAgo(2), "ends before it starts"},
               {daysAgo(400), today(), "401 days"},
               {"2025-02-30", "2025-03-02", "not a day"},
               {"", today(), "missing"}};
  for (const Case& c : cases)
    for (const char* proc : {"period_report", "period_invoices", "period_expenses", "list_expenses"})
      EXPECT_EQ(message(rpc(proc, period(c.from, c.to), t)), "invalid_period") << proc << ": " << c.why;
  // The longest period accepted: from 399 days ago to today is 400 days counting both ends. One
  // day more is the refused case above.
  EXPECT_EQ(rpc("period_report", period(daysAgo(399), today()), t).status, 200);

  // A cashier has no dashboard; given one, the cashier sees B1 alone and may not ask for B2.
  EXPECT_EQ(rpc("sales_dashboard", {{"p_tenant", kTenant}, {"p_branch", nullptr}}, cashier()).status, 403);
  // Writes the grant straight into the backend's tables, past the procedures and their checks. The
  // 403 just above has to come first, as it shows the role alone does not open the dashboard.
  server().withState([](State& s) {
    s.table("member_permissions")
        .push_back({{"id", "f1000001-0000-4000-8000-0000000000aa"},
                    {"member_id", kCashierMember},
                    {"permission_key", "reports.dashboard"},
                    {"effect", "grant"},
                    {"limit_value", nullptr}});
  });
  const std::string c = cashier();
  // With no branch named, the figures are narrowed to the cashier's own branch and must equal what
  // the owner gets by asking for B1. Naming B2 outright is refused below, not quietly narrowed.
  const Json own = rpc("sales_dashboard", {{"p_tenant", kTenant}, {"p_branch", nullptr}}, c).json();
  const Json b1 = rpc("sales_dashboard", {{"p_tenant", kTenant}, {"p_branch", kBranch1}}, ownerToken()).json();
  EXPECT_EQ(own["net_sales"], b1["net_sales"]);
  EXPECT_EQ(own["by_branch"].size(), 1u);
  EXPECT_EQ(rpc("period_report", period(daysAgo(3), today(), kBranch2), c).status, 403);
  const Json drawers = rpc("cash_overview", {{"p_tenant", kTenant}}, c).json();
  ASSERT_EQ(drawers.size(), 1u);
  EXPECT_EQ(drawers[0]["branch_id"], kBranch1);
}

TEST_F(Reports, TodaysDashboardAddsUpTodaysDocuments) {
  const std::string t = ownerToken();
  const Json dash = rpc("sales_dashboard", {{"p_tenant", kTenant}, {"p_branch", nullptr}}, t).json();
  // This variable hides the method of the same name from its own initializer onwards, hence
  // this->today().
  const Json today = rpc("period_report", period(this->today(), this->today()), t).json();
  const Json yesterday = rpc("period_report", period(daysAgo(1), daysAgo(1)), t).json();
  // Compared exactly, unlike the sums further down: the dashboard and the period report must
  // arrive at and round the same figure, whichever of them is asked.
  EXPECT_EQ(dash["net_sales"], today["net"]);
  EXPECT_EQ(dash["net_sales_yesterday"], yesterday["net"]);
  EXPECT_EQ(dash["invoices"], today["invoices"]);
  EXPECT_EQ(dash["returns_count"], today["credit_notes"]);
  // One entry for each hour of the day, including hours without sales, so the position in the list
  // is the hour.
  ASSERT_EQ(dash["by_hour"].size(), 24u);
  double hours = 0;
  for (const Json& h : dash["by_hour"]) hours += h.get<double>();
  EXPECT_NEAR(hours, dash["net_sales"].get<double>(), 0.05);
  EXPECT_LE(dash["top_products"].size(), 5u);
  ASSERT_EQ(dash["by_branch"].size(), 2u);
  EXPECT_NEAR(dash["by_branch"][0]["total"].get<double>() + dash["by_branch"][1]["total"].get<double>(),
              dash["net_sales"].get<double>(), 0.05);
}

// Opening cash, plus cash sales and customer payments, less cash refunds and expenses, is what the
// drawer should hold. With cash sales of 1,000, no payments and refunds of 55 that is 500 + 1,000
// - 55 - 45 = 1,400, and the count is 12.50 short at 1,387.50.
TEST_F(Reports, TheZReportOfYesterdaysSessionReconcilesTheDrawer) {
  const Json z = rpc("cash_session_report", {{"p_session", kClosedSession}}, manager()).json();
  EXPECT_EQ(z["branch_name"], "الفرع الرئيسي - النرجس");
  EXPECT_EQ(z["opened_by"], "عبدالله الشهري");
  EXPECT_EQ(z["opening"], 500);
  EXPECT_EQ(z["cash_expenses"], 45);
  EXPECT_EQ(z["difference"], -12.5);
  EXPECT_DOUBLE_EQ(z["counted"].get<double>(), r2(z["expected"].get<double>() - 12.5));
  EXPECT_DOUBLE_EQ(z["expected"].get<double>(),
                   r2(500 + z["cash_sales"].get<double>() + z["customer_payments"].get<double>() -
                      z["cash_refunds"].get<double>() - 45));
  double methods = 0;
  for (const Json& m : z["by_method"]) methods += m["sales"].get<double>();
  // Sales by method are summed without taking refunds off, unlike the period report's check,
  // because they are held against gross sales here.
  EXPECT_NEAR(methods, z["sales"].get<double>(), 0.05);
  // Sessions of another store, or none at all, are not found.
  EXPECT_EQ(message(rpc("cash_session_report", {{"p_session", "cb000000-0000-4000-8000-0000000000ff"}}, manager())),
            "session_not_found");
}

TEST_F(Reports, AnExpenseIsRecordedOnceAndTakenFromTheDrawer) {
  const std::string t = manager();
  // Taken before the first write, so the checks below look at the change and not at a fixed amount
  // in the drawer.
  const double before = expectedIn(t, kBranch1);
  const Json params = expense(20, "supplies", "drawer", "0b7c1a2e-0000-4000-8000-000000000001");
  const Reply first = rpc("create_expense", params, t);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["paid_from"], "drawer");
  EXPECT_EQ(first.json()["cash_session_id"], kOpenSession);
  EXPECT_EQ(first.json()["expense_date"], today());
  // The repeat answers with the expense already recorded. The row count and the drawer confirm it:
  // one row, and 20 taken off, not 40.
  EXPECT_EQ(rpc("create_expense", params, t).json()["expense_no"], first.json()["expense_no"]);
  int rows = 0;
  for (const Json& e : server().rows("expenses")) rows += e["client_id"] == "0b7c1a2e-0000-4000-8000-000000000001";
  EXPECT_EQ(rows, 1);
  EXPECT_DOUBLE_EQ(expectedIn(t, kBranch1), r2(before - 20));

  // A lost answer, then the same save again: still one row.
  server().dropReplyAfterRunning("create_expense");
  const Json lost = expense(12.5, "transport", "bank", "0b7c1a2e-0000-4000-8000-000000000002");
  // Status 0 means no answer arrived, though the procedure had run. The caller cannot tell that
  // from a save that never happened, so repeating with the same client id has to be harmless.
  EXPECT_EQ(rpc("create_expense", lost, t).status, 0);
  EXPECT_EQ(rpc("create_expense", lost, t).status, 200);
  rows = 0;
  for (const Json& e : server().rows("expenses")) rows += e["client_id"] == "0b7c1a2e-0000-4000-8000-000000000002";
  EXPECT_EQ(rows, 1);

  // A supplier with a valid VAT number gives input VAT; cancelling gives the cash back once.
  const Json withVat =
      rpc("create_expense",
          expense(115, "maintenance", "bank", "0b7c1a2e-0000-4000-8000-000000000003", kBranch1, " 310123456700003 "), t)
          .json();
  // The amount includes 15% VAT: 115 * 15 / 115 = 15, leaving 100 net. The spaces around the
  // number must not make it invalid.
  EXPECT_EQ(withVat["vat"], 15);
  EXPECT_EQ(withVat["net"], 100);
  EXPECT_EQ(rpc("cancel_expense", {{"p_expense", first.json()["id"]}}, t).status, 200);
  // Back to the starting figure exactly, because the other two expenses were paid from the bank
  // and never touched the drawer.
  EXPECT_DOUBLE_EQ(expectedIn(t, kBranch1), r2(before));
  EXPECT_EQ(message(rpc("cancel_expense", {{"p_expense", first.json()["id"]}}, t)), "expense_cancelled");
}

TEST_F(Reports, ExpensesAreRefusedByTheirRules) {
  const std::string m = manager();
  // The last two VAT numbers fail in different ways: one has 14 digits, the other has 15 but
  // begins with 2 and not 3. drawer_closed comes from B2 having no open session. The expected text
  // is searched for inside the message, as a constraint's name comes wrapped in a longer sentence.
  struct Case {
    Json params;
    std::string expected;
  } cases[] = {
      {expense(0, "rent", "bank", "c-1"), "invalid_amount"},
      {expense(-5, "rent", "bank", "c-2"), "invalid_amount"},
      {expense(10, "lunch", "bank", "c-3"), "invalid_category"},
      {expense(10, "rent", "drawer", "c-4", kBranch2), "drawer_closed"},
      {expense(10, "rent", "bank", "c-5", kBranch1, "31012345670003"), "suppliers_vat_number_check"},
      {expense(10, "rent", "bank", "c-6", kBranch1, "210123456700003"), "suppliers_vat_number_check"},
  };
  for (const Case& c : cases)
    EXPECT_NE(message(rpc("create_expense", c.params, m)).find(c.expected), std::string::npos) << c.expected;
  Json text = expense(10, "rent", "bank", "c-7");
  text["p_amount"] = "abc";
  EXPECT_EQ(message(rpc("create_expense", text, m)), "invalid_amount");

  // The cashier pays from the drawer of B1 only, never by transfer.
  const std::string c = cashier();
  // This one is really recorded, dated today, and so belongs to the figures compared below.
  EXPECT_EQ(rpc("create_expense", expense(10, "supplies", "drawer", "c-8"), c).status, 200);
  EXPECT_EQ(rpc("create_expense", expense(10, "supplies", "bank", "c-9"), c).status, 403);
  EXPECT_EQ(rpc("create_expense", expense(10, "supplies", "drawer", "c-10", kBranch2), c).status, 403);
  EXPECT_EQ(rpc("cancel_expense", {{"p_expense", "eb000000-0000-4000-8000-000000000001"}}, c).status, 403);

  // The period's figures leave cancelled expenses out, and the list has them all.
  const Json sums = rpc("period_expenses", period(daysAgo(5), today()), m).json();
  // Must cover the same days as the sums above. The expected count and total are worked out from
  // this list, so expenses recorded earlier do not upset the comparison.
  const Json list = rpc("list_expenses", {{"p_tenant", kTenant}, {"p_from", daysAgo(5)}, {"p_to", today()}}, m).json();
  long long posted = 0;
  double total = 0;
  bool cancelled = false;
  for (const Json& e : list) {
    cancelled |= e["status"] == "cancelled";
    if (e["status"] == "posted") {
      ++posted;
      total += e["amount"].get<double>();
    }
    // The client id serves to recognise a repeated save and is kept out of what members are shown.
    EXPECT_FALSE(e.contains("client_id"));
  }
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(sums["count"], posted);
  EXPECT_DOUBLE_EQ(sums["total"].get<double>(), r2(total));
}

}  // namespace

}  // namespace dm::devbackend::test
