// The documents after the sale and customer accounts on the development backend: who sees which
// invoices, what a credit or debit note writes (numbers, halala totals, stock, balances), the
// customer table's checks, payments and statements, reminders and recurring schedules.
#include "fixture.h"

#include <algorithm>
#include <set>

namespace {

using namespace dm::devbackend::test;

// The tests create none of these rows. The ids, logins and counters have to match the data the
// backend starts each test with, and the exact document numbers and amounts asserted below follow
// from it.
const std::string kBranch1 = "b0000001-0000-4000-8000-000000000001";
const std::string kCashier = "cashier@demo.dunmora.test", kCashierPassword = "Demo-Cashier-2026";
const std::string kManager = "manager@demo.dunmora.test", kManagerPassword = "Demo-Manager-2026";
const std::string kCashInvoice = "1a000010-0000-4000-8000-000000000001";    // INV-B1-000101: 4 water, 2 juice
const std::string kCreditInvoice = "1a000010-0000-4000-8000-000000000002";  // INV-B1-000102 to Noura, on credit
const std::string kWalkInB2 = "1a000010-0000-4000-8000-000000000008";       // INV-B2-000105
const std::string kNoura = "c5000001-0000-4000-8000-000000000002";
const std::string kFahad = "c5000010-0000-4000-8000-000000000002";
// The four schedules differ in state: the first is issued by hand below, the second is picked up
// by the run of due schedules, and the last two refuse to be issued with recurring_not_active and
// recurring_ended.
const std::string kPendingSchedule = "1e000010-0000-4000-8000-000000000001";
const std::string kFailedSchedule = "1e000010-0000-4000-8000-000000000002";
const std::string kPausedSchedule = "1e000010-0000-4000-8000-000000000003";
const std::string kEndedSchedule = "1e000010-0000-4000-8000-000000000004";

// Calls go through rpc() with a token, so roles and branch limits apply to them; stock(),
// balance() and row() read the server's tables directly and show what was really written, whatever
// the caller may see.
class Invoices : public DevBackend {
protected:
  std::string owner() { return ownerToken(); }
  std::string cashier() { return token(kCashier, kCashierPassword); }

  // A null branch names none. A status other than 200 is recorded as a failure but does not stop
  // the test. The limit of 120 has to stay above the number of documents, or comparisons with the
  // unfiltered list would miss rows.
  Json list(const std::string& tok, const Json& filter, const Json& branch = nullptr, const std::string& search = "") {
    const Reply r =
        rpc("list_invoices",
            {{"p_tenant", kTenant}, {"p_branch", branch}, {"p_filter", filter}, {"p_search", search}, {"p_limit", 120}},
            tok);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  // Keeps the order of the rows, so comparing two results checks the sorting as well as the
  // content.
  static std::vector<std::string> numbers(const Json& rows) {
    std::vector<std::string> out;
    for (const Json& r : rows) out.push_back(r["invoice_no"]);
    return out;
  }
  // Gives an empty string when the reply has no message, so a call that wrongly succeeds fails the
  // comparison with an error code. The body has to be a JSON object, since value() throws on an
  // array or null.
  static std::string errorOf(const Reply& r) { return r.json().value("message", ""); }
  // -1 marks a missing row. If it is missing before and after a write, before + 1 is 0 while the
  // second read gives -1, so a check for the change still fails.
  double stock(const std::string& product, const std::string& branch) {
    for (const Json& s : server().rows("branch_stock"))
      if (s["product_id"] == product && s["branch_id"] == branch) return s["quantity"].get<double>();
    return -1;
  }
  double balance(const std::string& customer) {
    for (const Json& c : server().rows("customers"))
      if (c["id"] == customer) return c["balance"].get<double>();
    return -1;
  }
  // Returns a copy taken at this moment, so it has to be called again after a write. A missing row
  // gives null, and reading a key of that gives null too: a comparison with a text then fails, one
  // with null would pass.
  Json row(const std::string& table, const std::string& id) {
    for (const Json& r : server().rows(table))
      if (r["id"] == id) return r;
    return nullptr;
  }
  // clientId identifies the write: repeating it gives the first answer again, so a new attempt
  // needs an id of its own. The note matters with the reason "other", where it has to say
  // something.
  Json returnParams(const std::string& invoice, const Json& lines, const std::string& method,
                    const std::string& clientId, const std::string& reason = "returned", const Json& note = nullptr) {
    return {{"p_invoice", invoice},    {"p_lines", lines},   {"p_method", method},
            {"p_client_id", clientId}, {"p_reason", reason}, {"p_reason_note", note}};
  }
};

TEST_F(Invoices, ListsFollowFilterBranchAndSearch) {
  const std::string tok = owner();
  const auto all = numbers(list(tok, "all"));
  ASSERT_GE(all.size(), 15u);
  struct Case {
    std::string filter;
    std::function<bool(const Json&)> keeps;
  };
  const Json everything = list(tok, "all");
  // "paid" and "credit" split the invoices by credit_amount: one of 100 with 40 left on credit
  // counts as credit, although 60 was paid. Notes belong to neither, because both rules also ask
  // for the kind "invoice".
  for (const Case& c : std::vector<Case>{
           {"paid", [](const Json& r) { return r["kind"] == "invoice" && r["credit_amount"].get<double>() == 0; }},
           {"credit", [](const Json& r) { return r["kind"] == "invoice" && r["credit_amount"].get<double>() > 0; }},
           {"returns", [](const Json& r) { return r["kind"] == "credit_note"; }},
           {"debit", [](const Json& r) { return r["kind"] == "debit_note"; }},
           {"b2b", [](const Json& r) { return r["invoice_type"] == "standard"; }},
           {"review", [](const Json& r) { return r["review_open"] == true; }}}) {
    std::vector<std::string> expected;
    for (const Json& r : everything)
      if (c.keeps(r)) expected.push_back(r["invoice_no"]);
    EXPECT_EQ(numbers(list(tok, c.filter)), expected) << c.filter;
    // An empty expectation would be met by a filter that finds nothing at all, so the starting
    // data must hold at least one document for each filter listed here.
    EXPECT_FALSE(expected.empty()) << c.filter;
  }
  EXPECT_EQ(numbers(list(tok, "review")), (std::vector<std::string>{"INV-B1-T1-000003", "INV-B1-T1-000002"}));
  // Newest first; the exact number comes first whatever its age.
  EXPECT_EQ(all.front(), "CN-B1-000002");
  const auto found = numbers(list(tok, "all", nullptr, "inv-b1-000101"));
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), "INV-B1-000101");
  // A part of a number is enough: "B1-0001" lies inside INV-B1-000101 but not inside CN-B1-000002,
  // whose text there reads B1-0000.
  const auto partial = numbers(list(tok, "all", nullptr, "B1-0001"));
  EXPECT_EQ(partial.size(), 5u);
  EXPECT_EQ(numbers(list(tok, "all", nullptr, "نورة")), (std::vector<std::string>{"DN-B1-000001", "INV-B1-000102"}));

  // The cashier tied to B1 sees B1 only, whatever branch is asked for; the owner sees B2 when asked.
  const std::string c = cashier();
  for (const Json& branch : {Json(), Json(kBranch2)})
    for (const Json& r : list(c, "all", branch)) EXPECT_EQ(r["branch_id"], kBranch1) << r["invoice_no"];
  for (const Json& r : list(tok, "all", kBranch2)) EXPECT_EQ(r["branch_id"], kBranch2);
  const Json methods = list(tok, "all", nullptr, "INV-B2-000105").front()["methods"];
  EXPECT_EQ(methods, Json::parse(R"(["exchange", "cash"])"));
  EXPECT_EQ(errorOf(rpc("list_invoices", {{"p_tenant", kTenant}, {"p_filter", "x"}}, tok)), "invalid_filter");
}

TEST_F(Invoices, AReturnIssuesACreditNoteThatTheCoreWouldMapAndPutsStockBack) {
  const std::string c = cashier();
  const std::string water = kWater;
  const double before = stock(water, kBranch1);
  const Json doc = rpc("get_invoice", {{"p_invoice", kCashInvoice}}, c).json();
  const std::string waterLine = doc["lines"][0]["id"], juiceLine = doc["lines"][1]["id"];
  const Reply r = rpc("create_return",
                      returnParams(kCashInvoice, Json::array({{{"line_id", waterLine}, {"quantity", 1}}}), "cash",
                                   "7a1c0b4e-0000-4000-8000-000000000001"),
                      c);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json note = r.json();
  EXPECT_EQ(note["kind"], "credit_note");
  // The newest credit note of this branch in the starting data is CN-B1-000002, so the next one
  // takes 3.
  EXPECT_EQ(note["invoice_no"], "CN-B1-000003");
  EXPECT_EQ(note["original_invoice_no"], "INV-B1-000101");
  EXPECT_EQ(note["total"], 1.25);
  // 1.25 with 15 % VAT: 1.09 net (125 / 1.15 = 108.7), 0.16 VAT.
  EXPECT_EQ(note["subtotal"], 1.09);
  // Both ways of reaching it agree: 1.25 - 1.09 = 0.16, and 15 % of 1.09 is 0.1635, which rounds
  // to 0.16. Net and VAT therefore add up to the total.
  EXPECT_EQ(note["vat_total"], 0.16);
  EXPECT_EQ(note["reason"], "إرجاع البضاعة | Goods returned");
  EXPECT_EQ(note["payments"][0]["method"], "cash");
  EXPECT_TRUE(note["zatca"]["qr"].is_string());
  EXPECT_EQ(stock(water, kBranch1), before + 1);
  EXPECT_EQ(row("invoices", kCashInvoice)["return_state"], "partial");

  // A refusal for each rule; none of them writes anything.
  struct Refusal {
    Json params;
    std::string token, error;
  };
  const std::string m = token(kManager, kManagerPassword);
  // One of the 4 water went back above, which leaves 3; asking for 4 is one too many.
  const Json three = Json::array({{{"line_id", waterLine}, {"quantity", 4}}});
  // Each case breaks one rule and has its own client id, so that none is taken for a repeat. In
  // the "other" case the note "  ab " has 5 characters but just 2 without its spaces, too few to
  // count as a reason. The last case is a correct request for an invoice of a branch that is not
  // the cashier's.
  const std::vector<Refusal> refusals = {
      {returnParams(kCashInvoice, three, "cash", "x1"), c, "return_exceeds"},
      {returnParams(kCashInvoice, Json::array({{{"line_id", juiceLine}, {"quantity", 0}}}), "cash", "x2"), c,
       "invalid_quantity"},
      {returnParams(kCashInvoice, Json::array(), "cash", "x3"), c, "invalid_lines"},
      {returnParams(kCashInvoice, Json::array({{{"line_id", juiceLine}, {"quantity", 1}}}), "balance", "x4"), c,
       "invalid_method"},
      {returnParams(kCashInvoice, Json::array({{{"line_id", juiceLine}, {"quantity", 1}}}), "cash", "x5", "other",
                    "  ab "),
       c, "reason_required"},
      {returnParams(kCashInvoice, Json::array({{{"line_id", juiceLine}, {"quantity", 1}}}), "cash", "x6", "late"), c,
       "invalid_reason"},
      {returnParams(kWalkInB2, Json::array({{{"line_id", "1b000010-0000-4000-8000-000000000081"}, {"quantity", 1}}}),
                    "cash", "x7"),
       c, "permission denied"},
  };
  // Credit notes are rows of the invoices table like the sales themselves. The count is taken
  // after the successful return, so it must not move during the refusals.
  const std::size_t notes = server().rows("invoices").size();
  for (const Refusal& f : refusals) {
    const Reply refused = rpc("create_return", f.params, f.token);
    EXPECT_NE(refused.status, 200) << f.error;
    EXPECT_NE(errorOf(refused).find(f.error), std::string::npos) << f.error << ": " << refused.body;
  }
  EXPECT_EQ(server().rows("invoices").size(), notes);
  // The manager may return in any branch.
  EXPECT_EQ(
      rpc("create_return",
          returnParams(kWalkInB2, Json::array({{{"line_id", "1b000010-0000-4000-8000-000000000081"}, {"quantity", 2}}}),
                       "exchange", "x8"),
          m)
          .status,
      200);
}

TEST_F(Invoices, ALostAnswerRepeatedMakesOneNote) {
  const std::string c = cashier();
  const Json doc = rpc("get_invoice", {{"p_invoice", kCashInvoice}}, c).json();
  // Both juices at once. The same params go out twice, unchanged, as a client that got no answer
  // would send them.
  const Json params = returnParams(kCashInvoice, Json::array({{{"line_id", doc["lines"][1]["id"]}, {"quantity", 2}}}),
                                   "cash", "7a1c0b4e-0000-4000-8000-000000000002");
  // The call does its work and its reply is lost, so the write has happened although the client
  // sees status 0.
  server().dropReplyAfterRunning("create_return");
  EXPECT_EQ(rpc("create_return", params, c).status, 0);
  const Reply again = rpc("create_return", params, c);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json()["invoice_no"], "CN-B1-000003");
  EXPECT_EQ(row("invoices", kCashInvoice)["return_state"], "partial");
  int notes = 0;
  // The null default covers rows without that key; the comparison yields 0 or 1, which is added
  // up.
  for (const Json& inv : server().rows("invoices")) notes += inv.value("original_invoice_id", Json()) == kCashInvoice;
  EXPECT_EQ(notes, 1);
  // The same client id for another write is refused.
  EXPECT_EQ(errorOf(rpc("record_customer_payment",
                        {{"p_customer", kNoura},
                         {"p_branch", kBranch1},
                         {"p_amount", 1},
                         {"p_method", "cash"},
                         {"p_note", nullptr},
                         {"p_client_id", "7a1c0b4e-0000-4000-8000-000000000002"}},
                        owner())),
            "duplicate_request");
}

TEST_F(Invoices, DebitNotesRaiseTheInvoiceAndTheBalanceOnCredit) {
  const std::string tok = owner();
  const Json doc = rpc("get_invoice", {{"p_invoice", kCreditInvoice}}, tok).json();
  const double before = balance(kNoura);
  // The reference "T-1" goes with each call made through this helper, so the checks below can show
  // when it is kept and when it is dropped.
  const auto params = [&](const Json& lines, const std::string& method, const std::string& id) {
    return Json{{"p_invoice", kCreditInvoice}, {"p_lines", lines},  {"p_method", method},  {"p_reason", "price"},
                {"p_reason_note", nullptr},    {"p_client_id", id}, {"p_reference", "T-1"}};
  };
  const Reply r = rpc("create_debit_note",
                      params(Json::array({{{"line_id", doc["lines"][0]["id"]}, {"amount", 12.5}},
                                          {{"line_id", doc["lines"][2]["id"]}, {"amount", 0.1}}}),
                             "credit", "d1"),
                      tok);
  ASSERT_EQ(r.status, 200) << r.body;
  const Json dn = r.json();
  EXPECT_EQ(dn["kind"], "debit_note");
  EXPECT_EQ(dn["invoice_no"], "DN-B1-000002");
  EXPECT_EQ(dn["total"], 12.6);
  // The lines are rounded one by one: 12.5 / 1.15 = 10.8696 gives 10.87 and 0.1 / 1.15 = 0.08696
  // gives 0.09. The VAT is what is left of them, 1.63 + 0.01 = 1.64.
  EXPECT_EQ(dn["subtotal"], 10.96);  // 10.87 + 0.09
  EXPECT_EQ(dn["vat_total"], 1.64);
  EXPECT_EQ(dn["payments"][0]["reference"], nullptr);  // none for a note on the account
  EXPECT_DOUBLE_EQ(balance(kNoura), before + 12.6);
  const Reply mada =
      rpc("create_debit_note",
          params(Json::array({{{"line_id", doc["lines"][0]["id"]}, {"amount", "5"}}}), "mada", "d2"), tok);
  EXPECT_EQ(mada.json()["payments"][0]["reference"], "T-1");

  EXPECT_EQ(errorOf(rpc("create_debit_note", params(Json::array(), "cash", "d3"), tok)), "empty_debit_note");
  // 0.004 is 0.4 of a halala and comes to 0.00 at two decimals, so there is no amount to charge.
  EXPECT_EQ(
      errorOf(rpc("create_debit_note",
                  params(Json::array({{{"line_id", doc["lines"][0]["id"]}, {"amount", 0.004}}}), "cash", "d4"), tok)),
      "invalid_amount");
  const Json walkIn = rpc("get_invoice", {{"p_invoice", kCashInvoice}}, tok).json();
  // Written out in full because params is bound to the credit invoice. The cash invoice cannot be
  // raised on account.
  EXPECT_EQ(errorOf(rpc("create_debit_note",
                        Json{{"p_invoice", kCashInvoice},
                             {"p_lines", Json::array({{{"line_id", walkIn["lines"][0]["id"]}, {"amount", 1}}})},
                             {"p_method", "credit"},
                             {"p_reason", "price"},
                             {"p_reason_note", nullptr},
                             {"p_client_id", "d5"},
                             {"p_reference", nullptr}},
                        tok)),
            "credit_forbidden");
  EXPECT_EQ(rpc("create_debit_note",
                params(Json::array({{{"line_id", doc["lines"][0]["id"]}, {"amount", 1}}}), "cash", "d6"), cashier())
                .status,
            403);
}

TEST_F(Invoices, CustomerRowsKeepTheirChecks) {
  const std::string tok = owner();
  const Json base = {{"tenant_id", kTenant}, {"name", "عميل"}, {"country", "SA"}};
  struct Case {
    Json change;
    std::string constraint;  // empty: accepted
  };
  // The two national ids differ in the last digit, a check digit: doubling the first, third and so
  // on gives 2 + 8 = 10, a multiple of 10, but 2 + 9 = 11 is not. other_id and other_id_scheme
  // must come together, and the id takes no hyphen. "12a4" fails for SA while "Office 12" passes
  // for AE, so the building number's format depends on the country.
  const std::vector<Case> cases = {
      {{{"national_id", "1000000008"}}, ""},
      {{{"national_id", "1000000009"}}, "customers_national_id_check"},
      {{{"cr_number", "101065432"}}, "customers_cr_number_check"},
      {{{"other_id", "AB12"}, {"other_id_scheme", "PAS"}}, ""},
      {{{"other_id", "AB12"}}, "customers_other_id_pair"},
      {{{"other_id_scheme", "PAS"}}, "customers_other_id_pair"},
      {{{"other_id", "AB-12"}, {"other_id_scheme", "PAS"}}, "customers_other_id_pair"},
      {{{"postal_code", "1234"}}, "customers_postal_code_format"},
      {{{"building_no", "12a4"}}, "customers_building_no_format"},
      {{{"building_no", "Office 12"}, {"country", "AE"}}, ""},
  };
  for (const Case& c : cases) {
    Json row = base;
    row.update(c.change);
    const Reply r = call("POST", "/rest/v1/customers", row, tok, {{"Prefer", "return=representation"}});
    if (c.constraint.empty()) {
      EXPECT_EQ(r.status, 201) << row.dump() << r.body;
    } else {
      EXPECT_EQ(r.status, 400) << row.dump();
      EXPECT_EQ(r.json().value("code", ""), "23514");
      EXPECT_NE(errorOf(r).find(c.constraint), std::string::npos) << r.body;
    }
  }
  // An update is checked the same way.
  const Reply patch = call("PATCH", "/rest/v1/customers?id=eq." + kNoura, {{"postal_code", "12"}}, tok);
  EXPECT_NE(errorOf(patch).find("customers_postal_code_format"), std::string::npos) << patch.body;
}

TEST_F(Invoices, PaymentsLowerTheBalanceOnceAndShowInTheStatement) {
  const std::string tok = owner();
  const double before = balance(kNoura);
  const Json params = {{"p_customer", kNoura}, {"p_branch", kBranch1}, {"p_amount", 20.5},
                       {"p_method", "cash"},   {"p_note", " "},        {"p_client_id", "pay-1"}};
  const Reply first = rpc("record_customer_payment", params, tok);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_DOUBLE_EQ(first.json()["balance"].get<double>(), before - 20.5);
  EXPECT_EQ(rpc("record_customer_payment", params, tok).json(), first.json());
  EXPECT_DOUBLE_EQ(balance(kNoura), before - 20.5);

  Json bad = params;
  // With "pay-1" left in place the request could be taken for a repeat and its amount not looked
  // at.
  bad["p_client_id"] = "pay-2";
  bad["p_amount"] = 0;
  EXPECT_EQ(errorOf(rpc("record_customer_payment", bad, tok)), "invalid_amount");
  bad["p_amount"] = 5;
  bad["p_branch"] = "b0000002-0000-4000-8000-000000000001";
  EXPECT_EQ(errorOf(rpc("record_customer_payment", bad, tok)), "invalid_branch");
  Json other = params;
  other["p_client_id"] = "pay-3";
  EXPECT_EQ(rpc("record_customer_payment", other, cashier()).status, 403);

  // Newest first; the effects add up to the balance.
  const Json statement = rpc("customer_statement", {{"p_customer", kNoura}}, tok).json();
  // Three entries from before plus the payment of 20.50; the repeat and the refused attempts left
  // none. The size is asserted before the entries are indexed.
  ASSERT_EQ(statement.size(), 4u);
  EXPECT_EQ(statement[0]["kind"], "payment");
  EXPECT_EQ(statement[0]["effect"], -20.5);
  EXPECT_EQ(statement[0]["ref"], nullptr);
  double sum = 0;
  std::set<std::string> kinds;
  for (const Json& e : statement) {
    sum += e["effect"].get<double>();
    kinds.insert(e["kind"].get<std::string>());
  }
  // The tolerance is a tenth of a halala: it swallows rounding in the last bits, but not a
  // difference of one halala.
  EXPECT_NEAR(sum, balance(kNoura), 0.001);
  EXPECT_EQ(kinds, (std::set<std::string>{"invoice", "debit_note", "payment"}));
}

TEST_F(Invoices, RemindersTellDueDaysAndSendOrHandBackTheText) {
  const std::string tok = owner();
  const Json fahad = rpc("customer_reminders", {{"p_customer", kFahad}}, tok).json();
  EXPECT_EQ(fahad["auto_remind"], true);
  EXPECT_EQ(fahad["wa_open"], true);
  EXPECT_EQ(fahad["terms"], 30);
  // 27 days from 1 February 2025 lead to the 28th, the last day of that month, and 3 more to 3
  // March.
  EXPECT_EQ(fahad["due_on"], "2025-03-03");  // bought on 1 February on 30 days
  EXPECT_GT(fahad["overdue_days"].get<int>(), 30);
  EXPECT_EQ(fahad["last_at"], "2025-03-04T07:00:00.000000+00:00");
  EXPECT_EQ(fahad["phone"], "966555550123");

  EXPECT_EQ(errorOf(rpc("set_customer_reminders", {{"p_customer", kFahad}, {"p_on", nullptr}, {"p_terms", 400}}, tok)),
            "invalid_terms");
  ASSERT_EQ(rpc("set_customer_reminders", {{"p_customer", kFahad}, {"p_on", nullptr}, {"p_terms", 60}}, tok).status,
            200);
  const Json later = rpc("customer_reminders", {{"p_customer", kFahad}}, tok).json();
  EXPECT_EQ(later["terms"], 60);
  EXPECT_EQ(later["auto_remind"], true);  // the switch left as it was

  const Json sent = rpc("send_customer_reminder", {{"p_customer", kFahad}}, tok).json();
  EXPECT_EQ(sent["sent"], true);
  EXPECT_NE(sent["text"].get<std::string>().find("225.00"), std::string::npos);
  server().waControl({{"action", "logged_out"}});
  // After the log-out the call still answers, with sent false and the phone instead of an error,
  // so the caller can pass the message on in another way.
  const Json fallback = rpc("send_customer_reminder", {{"p_customer", kFahad}}, tok).json();
  EXPECT_EQ(fallback["sent"], false);
  EXPECT_EQ(fallback["phone"], "966555550123");
  EXPECT_EQ(errorOf(rpc("send_customer_reminder", {{"p_customer", "c5000001-0000-4000-8000-000000000001"}}, tok)),
            "nothing_due");
}

TEST_F(Invoices, RecurringSchedulesIssueOnTheAccountAndRefuseWhenEndedOrPaused) {
  const std::string tok = owner();
  const Json all = rpc("list_recurring", {{"p_tenant", kTenant}, {"p_customer", nullptr}}, tok).json();
  // The order of the list matters as well: the checks below read its first and second entry by
  // position.
  ASSERT_EQ(all.size(), 4u);
  const Json mine = rpc("list_recurring", {{"p_tenant", kTenant}, {"p_customer", kNoura}}, tok).json();
  EXPECT_EQ(mine.size(), 2u);
  EXPECT_EQ(all[0]["total"], 150.5);
  EXPECT_EQ(all[0]["customer"]["name"], "نورة الحربي");
  EXPECT_EQ(all[1]["last_error"], "insufficient_stock");

  const double before = balance(kNoura);
  const Reply issued = rpc("issue_recurring", {{"p_id", kPendingSchedule}}, tok);
  ASSERT_EQ(issued.status, 200) << issued.body;
  EXPECT_EQ(issued.json()["invoice_no"], "INV-B1-R000001");
  EXPECT_DOUBLE_EQ(balance(kNoura), before + 150.5);
  EXPECT_EQ(row("recurring_invoices", kPendingSchedule)["pending"], false);
  EXPECT_EQ(errorOf(rpc("issue_recurring", {{"p_id", kEndedSchedule}}, tok)), "recurring_ended");
  EXPECT_EQ(errorOf(rpc("issue_recurring", {{"p_id", kPausedSchedule}}, tok)), "recurring_not_active");

  const auto update = [&](const Json& prices, const Json& status) {
    return rpc("update_recurring",
               {{"p_id", kPausedSchedule},
                {"p_status", status},
                {"p_prices", prices},
                {"p_every", nullptr},
                {"p_review", nullptr},
                {"p_send_wa", nullptr}},
               tok);
  };
  EXPECT_EQ(errorOf(update(Json::array({1}), nullptr)), "invalid_amount");  // two lines
  EXPECT_EQ(errorOf(update(Json::array({1, -1}), nullptr)), "invalid_amount");
  // A price of 0 is accepted where -1 was not; the same call makes the schedule active.
  ASSERT_EQ(update(Json::array({30, 0}), "active").status, 200);
  EXPECT_EQ(row("recurring_invoices", kPausedSchedule)["status"], "active");
  // The line priced at 0 adds nothing, so 60 is 30 times a quantity of 2 on the other.
  EXPECT_EQ(rpc("list_recurring", {{"p_tenant", kTenant}, {"p_customer", kNoura}}, tok).json()[1]["total"], 60.0);

  const Reply made =
      rpc("create_recurring", {{"p_invoice", kCreditInvoice}, {"p_every", "month"}, {"p_review", false}}, tok);
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.json()["next_date"], "2025-04-03");
  EXPECT_EQ(
      errorOf(rpc("create_recurring", {{"p_invoice", kCashInvoice}, {"p_every", "month"}, {"p_review", false}}, tok)),
      "invalid_invoice");
  EXPECT_EQ(rpc("list_recurring", {{"p_tenant", kTenant}, {"p_customer", nullptr}}, cashier()).status, 403);

  // Due schedules run: the failed one is issued now, the new one too (its date has passed), a
  // review schedule would wait.
  const Json run = server().runDueRecurring();
  EXPECT_EQ(run["issued"], 2);
  EXPECT_EQ(run["waiting"], 1);
  // A missing row would read as null too; the next_date check below proves that the row was found.
  EXPECT_EQ(row("recurring_invoices", kFailedSchedule)["last_error"], nullptr);
  EXPECT_EQ(row("recurring_invoices", kFailedSchedule)["next_date"], "2025-04-01");
}

}  // namespace
