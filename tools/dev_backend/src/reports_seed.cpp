// The demo store's sales history for the reports and the dashboard: about a hundred days of
// invoices in both branches up to the backend clock's hour, with credit and debit notes, a
// business buyer, a zero-rated medicine and an item without a purchase cost; B1's drawer closed
// yesterday with a shortfall and open again today; the store's expenses of the period. The same
// clock gives the same rows: every day draws from its own number sequence. Asked for a number of
// documents, the history spans a year instead, with that many documents spread over its days, and
// some sales named to, or on the account of, the store's generated customers.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <dm/devbackend/server.h>

#include "reports_rules.h"
#include "seed_generator.h"

namespace dm::devbackend {

namespace {

using namespace reports;

constexpr int kDays = 100;
constexpr int kYear = 365;
// Customers made by the customer generator: the history names them, and leaves the seeded
// customers' accounts as their own documents make them.
constexpr const char* kGeneratedCustomer = "c7000000-";
constexpr const char* kB1 = "b0000001-0000-4000-8000-000000000001";
constexpr const char* kB2 = "b0000001-0000-4000-8000-000000000002";
constexpr const char* kMedicine = "7a0b0000-0000-4000-8000-000000000001";
constexpr const char* kCookies = "7a0b0000-0000-4000-8000-000000000002";
// Yesterday's session is stored as counted with this much less than expected.
constexpr double kShortfall = 12.5;

// xorshift64*: small, fast and the same everywhere.
struct Draw {
  std::uint64_t state;
  // Multiplying spreads neighbouring seeds, such as two branches on one day, far apart. A state of
  // zero would stay zero under the shifts for good, hence the replacement below.
  explicit Draw(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {
    if (state == 0) state = 1;
  }
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
  // Gives 0 to n - 1. n must be positive: 0 would divide by zero, so callers make sure their list
  // is not empty.
  int below(int n) { return int(next() % std::uint64_t(n)); }
  bool chance(int percent) { return below(100) < percent; }
};

// The number is padded to 12 digits, so idOf("1ab00000", 7) is
// "1ab00000-0000-4000-8000-000000000007". Each kind of row has its own prefix, which keeps ids
// apart although every counter starts from one.
std::string idOf(const char* prefix, long long n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s-0000-4000-8000-%012lld", prefix, n);
  return buf;
}

std::string numbered(const std::string& prefix, long long n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%06lld", prefix.c_str(), n);
  return buf;
}

struct Product {
  std::string id, name, nameEn, category, exemption;
  double price = 0, rate = 15;
  bool service = false;
};

struct Cashier {
  const char* name;
  const char* userId;
};

// Each day adds 0 to 5 sales to the base, so a base of 7 gives 7 to 12. The first cashier in the
// list also issues the branch's credit and debit notes.
struct BranchPlan {
  const char* id;
  const char* code;
  int base;  // invoices on a quiet day
  std::vector<Cashier> cashiers;
};

// The steps depend on each other: addProducts fills the shelf that sales draws from, planSessions
// sets the windows that stamp each document, and sessions comes last because it adds up the cash
// of the documents and expenses already stored. The counters run through the whole history, so
// changing how many rows an early day makes shifts the ids of all later ones.
struct Generator {
  State& s;
  std::int64_t now;
  int days = kDays;
  std::string tenant = kDemoTenant;
  std::vector<Product> products;
  // Generated customers by position in "customers", and one sale in how many names one of them.
  std::vector<std::size_t> customers;
  // At 0 no sale is named and no number is drawn for it.
  int namedEvery = 0;
  long long invoiceSeq = 0, lineSeq = 0, paymentSeq = 0, expenseSeq = 0;
  std::map<std::string, long long> numbers;  // per series prefix

  // Sessions of B1: yesterday's (closed) and today's (open), as [from, to] instants.
  std::string closedId = idOf("cb000000", 1), openId = idOf("cb000000", 2);
  std::int64_t closedFrom = 0, closedTo = 0, openFrom = 0;
  bool openToday = false;

  Generator(State& state) : s(state), now(state.nowMs()) {}

  // Each prefix counts on its own and starts at 1001: the first invoice of B1 is "INV-B1-001001".
  std::string next(const std::string& prefix) { return numbered(prefix, ++numbers[prefix] + 1000); }

  void addProducts() {
    Rows& rows = s.table("products");
    // Rows that are already there are left as they are, so a product is not added a second time.
    const auto has = [&](const char* id) {
      return std::any_of(rows.begin(), rows.end(), [&](const Json& r) { return text(r, "id") == id; });
    };
    if (!has(kMedicine))
      rows.push_back(Json{{"id", kMedicine},
                          {"tenant_id", tenant},
                          {"category_id", nullptr},
                          {"name", "باراسيتامول ٥٠٠ ملغ ٢٤ قرص"},
                          {"name_en", "Paracetamol 500 mg, 24 tablets"},
                          {"barcode", "6281100000016"},
                          {"price", 9.0},
                          {"cost", 6.1},
                          {"vat_rate", 0},
                          {"vat_category", "Z"},
                          {"vat_exemption_code", "VATEX-SA-35"},
                          {"vat_exemption_note", "الأدوية والمعدات الطبية"},
                          {"is_service", false},
                          {"is_active", true},
                          {"color", nullptr},
                          {"image_path", nullptr},
                          {"model_id", nullptr},
                          {"options", Json::array()},
                          {"created_at", "2025-01-09T09:00:00.000000+00:00"}});
    if (!has(kCookies))
      rows.push_back(Json{{"id", kCookies},
                          {"tenant_id", tenant},
                          {"category_id", nullptr},
                          {"name", "كعك منزلي"},
                          {"name_en", "Homemade cookies"},
                          {"barcode", "6281100000023"},
                          {"price", 12.0},
                          {"cost", nullptr},
                          {"vat_rate", 15},
                          {"vat_category", "S"},
                          {"vat_exemption_code", nullptr},
                          {"vat_exemption_note", nullptr},
                          {"is_service", false},
                          {"is_active", true},
                          {"color", nullptr},
                          {"image_path", nullptr},
                          {"model_id", nullptr},
                          {"options", Json::array()},
                          {"created_at", "2025-01-09T09:05:00.000000+00:00"}});
    Rows& stock = s.table("branch_stock");
    for (const char* product : {kMedicine, kCookies})
      for (const char* branch : {kB1, kB2}) {
        const bool present = std::any_of(stock.begin(), stock.end(), [&](const Json& r) {
          return text(r, "product_id") == product && text(r, "branch_id") == branch;
        });
        // Only a missing stock row is added; a quantity already recorded for the branch stays.
        if (!present)
          stock.push_back(Json{{"id", State::newId()},
                               {"product_id", product},
                               {"branch_id", branch},
                               {"tenant_id", tenant},
                               {"quantity", 40}});
      }
    // The shelf is every active, priced product of the tenant, not just the two above. Its order
    // is the table's order, and sales pick by position, so adding or reordering products changes
    // the whole history.
    for (const Json& p : rows) {
      if (text(p, "tenant_id") != tenant || p.value("is_active", true) != true) continue;
      Product pr{text(p, "id"),
                 text(p, "name"),
                 text(p, "name_en"),
                 text(p, "vat_category"),
                 text(p, "vat_exemption_code"),
                 number(p, "price"),
                 number(p, "vat_rate"),
                 p.value("is_service", false) == true};
      if (pr.category.empty()) pr.category = "S";
      // A free product would only make lines of zero.
      if (pr.price > 0) products.push_back(pr);
    }
  }

  void planSessions() {
    const std::string today = riyadhDay(now);
    const std::int64_t midnight = *riyadhMidnight(today);
    // Yesterday's session runs from 07:30 to 22:45, while sales are drawn up to 22:59. A B1 sale
    // at 22:50 yesterday therefore carries no session and is not part of its cash.
    closedFrom = midnight - kDayMs + 7 * kHourMs + 30 * 60'000;
    closedTo = midnight - kDayMs + 22 * kHourMs + 45 * 60'000;
    // Before 07:31 the opening moves to one minute before now: at 05:00 the drawer opened at
    // 04:59. The next line keeps it on today's side of midnight, so at 00:00:30 the opening would
    // be 00:01, which is still ahead, and there is no open session.
    openFrom = std::min(midnight + 7 * kHourMs + 30 * 60'000, now - 60'000);
    openFrom = std::max(openFrom, midnight + 60'000);
    openToday = openFrom < now;
  }

  // Both ends of a window are included, as in expectedCash, so the stamp on a document and the sum
  // of the drawer agree at the edges. Branches other than B1 have no session.
  std::string sessionAt(const std::string& branch, std::int64_t at) const {
    if (branch != kB1) return {};
    if (at >= closedFrom && at <= closedTo) return closedId;
    if (openToday && at >= openFrom && at <= now) return openId;
    return {};
  }

  // What a later note needs to know of its invoice. Positions are kept instead of pointers because
  // the tables keep growing, which can move their rows.
  struct Made {
    std::string id, number, branch;
    std::int64_t at = 0;
    std::vector<Json> lines;
    std::size_t row = 0, firstLine = 0;  // positions in "invoices" and "invoice_lines"
    std::size_t lineCount = 0;
    std::string method;
  };

  void findCustomers() {
    const Rows& rows = s.table("customers");
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (text(rows[i], "tenant_id") == tenant && text(rows[i], "id").rfind(kGeneratedCustomer, 0) == 0)
        customers.push_back(i);
  }

  // Names the sale to a generated customer now and then; one such sale in four goes on the
  // customer's account, which the balance then owes.
  void nameCustomer(Draw& d, Json& row, Made& m, double total) {
    // The tests run from left to right, so without generated customers nothing is drawn and the
    // rest of the day's sequence stays the same.
    if (customers.empty() || namedEvery <= 0 || d.below(namedEvery) != 0) return;
    // A reference to the stored row: the new balance below is written straight into the customers
    // table.
    Json& customer = s.table("customers")[customers[std::size_t(d.below(int(customers.size())))]];
    row["customer_id"] = customer["id"];
    row["customer_name"] = customer["name"];
    row["customer_vat"] = customer["vat_number"];
    row["customer_phone"] = customer["phone"];
    if (d.below(4) != 0) return;
    // The whole total goes on account. The method "credit" then becomes the payment's method, and
    // it also tells sales not to refund this invoice.
    row["credit_amount"] = total;
    customer["balance"] = round2(number(customer, "balance") + total);
    m.method = "credit";
  }

  Json lineRow(const std::string& invoiceId, const Product& p, double quantity, double unit, int sort) {
    // The keys are laid out once and the values are given by position, so both lists must keep the
    // same order and length; a swapped pair would land under the wrong names without an error.
    static const Json shape =
        shapeOf({"id", "invoice_id", "tenant_id", "product_id", "name", "name_en", "list_price", "unit_price", "quantity",
                 "vat_rate", "line_total", "line_vat", "returned_quantity", "vat_category", "vat_exemption_code",
                 "vat_exemption_reason", "is_service", "sort"});
    // Prices include VAT, so the tax is taken out of the total: 11.50 at 15% is 10.00 net and 1.50
    // VAT. Both figures are rounded per line, and the invoice adds up the rounded ones.
    const double total = round2(unit * quantity);
    const double vat = p.rate > 0 ? round2(total - total / (1 + p.rate / 100)) : 0.0;
    return rowOf(shape, idOf("1bb00000", ++lineSeq), invoiceId, tenant, p.id, p.name, p.nameEn, p.price, unit, quantity,
                 p.rate, total, vat, 0, p.category, p.exemption.empty() ? Json(nullptr) : Json(p.exemption), nullptr,
                 p.service, sort);
  }

  void pay(const std::string& invoiceId, const std::string& method, double amount, bool refund) {
    static const Json shape =
        shapeOf({"id", "invoice_id", "tenant_id", "method", "amount", "received", "change", "reference"});
    Json row = rowOf(shape, idOf("1cb00000", ++paymentSeq), invoiceId, tenant, method, amount, nullptr, nullptr, nullptr);
    // The customer hands over the next full ten: for 43.25 that is 50 with 6.75 back, and for
    // exactly 40 it is 40 with 0 back. Refunds and other methods leave both fields null.
    if (method == "cash" && !refund) {
      const double received = std::ceil(amount / 10) * 10;
      row["received"] = received;
      row["change"] = round2(received - amount);
    }
    s.table("invoice_payments").push_back(std::move(row));
  }

  // Fills in a plain simplified sale without a customer; the callers then overwrite what differs,
  // such as the buyer or the original invoice. Taking the session from the branch and the time
  // here gives notes the same treatment as invoices.
  Json documentRow(const std::string& id, const std::string& kind, const std::string& number, const std::string& branch,
                   std::int64_t at, const Cashier& cashier, double subtotal, double vat, double total) {
    static const Json shape =
        shapeOf({"id",           "tenant_id",        "branch_id",          "device_id",      "kind",
                 "invoice_no",   "issued_at",        "customer_id",        "customer_name",  "customer_vat",
                 "customer_phone", "cashier_id",     "cashier_name",       "subtotal",       "vat_total",
                 "total",        "credit_amount",    "return_state",       "qr",             "original_invoice_no",
                 "original_issued_at", "invoice_type", "buyer",            "offline",        "review",
                 "review_done_at", "review_note",    "export",             "reason",         "reason_code",
                 "zatca",        "cash_session_id",  "created_at"});
    const std::string iso = State::isoAt(at);
    // Empty outside B1 and outside its two windows, and stored as null then.
    const std::string session = sessionAt(branch, at);
    return rowOf(shape, id, tenant, branch, nullptr, kind, number, iso, nullptr, nullptr, nullptr, nullptr,
                 cashier.userId, cashier.name, round2(subtotal), round2(vat), round2(total), 0, "none", nullptr, nullptr,
                 nullptr, "simplified", nullptr, false, Json::array(), nullptr, nullptr, false, nullptr, nullptr, nullptr,
                 session.empty() ? Json(nullptr) : Json(session), iso);
  }

  const char* method(Draw& d) {
    // The limits add up: 42 in a hundred pay cash, 30 by mada, 8 by credit card, 8 by applepay, 6
    // by stcpay and 6 by transfer.
    const int r = d.below(100);
    if (r < 42) return "cash";
    if (r < 72) return "mada";
    if (r < 80) return "credit_card";
    if (r < 88) return "applepay";
    if (r < 94) return "stcpay";
    return "transfer";
  }

  // The order of the draws decides the result. A draw added, removed or moved here changes every
  // later sale of the same branch and day, though not those of other days, which have sequences of
  // their own.
  Made invoice(Draw& d, const BranchPlan& b, std::int64_t at, bool business) {
    Made m;
    m.id = idOf("1ab00000", ++invoiceSeq);
    m.number = next(std::string("INV-") + b.code + "-");
    m.branch = b.id;
    m.at = at;
    const int count = 1 + d.below(4);
    double subtotal = 0, vat = 0, total = 0;
    for (int i = 0; i < count; ++i) {
      // The medicine and the cookies come now and then; the regular shelf the rest of the time.
      const std::size_t pick = std::size_t(d.below(int(products.size())));
      const Product& p = products[pick];
      // A service is sold once; goods under 5 come in up to six pieces, others in up to three.
      const double quantity = p.service ? 1 : double(1 + d.below(p.price < 5 ? 6 : 3));
      // About one line in eight is sold at 5% off: 12.00 becomes 11.40. The list price on the line
      // stays, so the discount can be seen.
      const double unit = d.chance(12) ? round2(p.price * 0.95) : p.price;
      Json line = lineRow(m.id, p, quantity, unit, i + 1);
      total += number(line, "line_total");
      vat += number(line, "line_vat");
      m.lines.push_back(std::move(line));
    }
    // Derived from the other two, so subtotal and VAT add up to the total.
    subtotal = total - vat;
    const Cashier& cashier = b.cashiers[std::size_t(d.below(int(b.cashiers.size())))];
    Json row = documentRow(m.id, "invoice", m.number, b.id, at, cashier, subtotal, vat, total);
    if (business) {
      row["invoice_type"] = "standard";
      row["customer_name"] = "شركة الواحة للتجارة";
      row["customer_vat"] = "310987654300003";
      row["buyer"] = Json{{"name", "شركة الواحة للتجارة"}, {"vat_number", "310987654300003"},
                          {"cr_number", "1010987654"},     {"address", "طريق الملك فهد، الرياض"},
                          {"phone", "0114567890"},         {"id_scheme", nullptr},
                          {"id_value", nullptr},           {"country", "SA"}};
    }
    // The business buyer pays by transfer and is not named to a generated customer, so neither
    // step draws a number for it.
    m.method = business ? "transfer" : method(d);
    // Adding doubles leaves tiny remainders; rounding here makes the payment and the customer's
    // balance match the total that documentRow stored.
    total = round2(total);
    if (!business) nameCustomer(d, row, m, total);
    // The position is read before the row is added, which makes it the index the new row will
    // have. The same goes for the first line below.
    m.row = s.table("invoices").size();
    s.table("invoices").push_back(std::move(row));
    m.firstLine = s.table("invoice_lines").size();
    // Moved, not copied: a credit note reads its line back from the table.
    m.lineCount = m.lines.size();
    for (Json& line : m.lines) s.table("invoice_lines").push_back(std::move(line));
    m.lines.clear();
    if (!business && m.method == std::string("cash") && total > 40 && d.chance(15)) {
      // Split between cash and Mada.
      const double cash = std::floor(total / 2);
      pay(m.id, "cash", cash, false);
      pay(m.id, "mada", round2(total - cash), false);
    } else {
      pay(m.id, m.method, total, false);
    }
    return m;
  }

  // A credit note for one line of an invoice, refunded as it was paid (cash when split).
  void creditNote(Draw& d, const BranchPlan& b, const Made& original, std::int64_t at) {
    const std::size_t which = std::size_t(d.below(int(original.lineCount)));
    // A copy, not a reference: adding the returned line to the same table below could move the
    // rows and leave a reference dangling.
    const Json line = s.table("invoice_lines")[original.firstLine + which];
    const std::string id = idOf("1ab00000", ++invoiceSeq);
    const std::string number = next(std::string("CN-") + b.code + "-");
    // The line comes back whole, with its full quantity.
    const double quantity = number_of(line, "quantity");
    const double total = number_of(line, "line_total"), vat = number_of(line, "line_vat");
    // Amounts on a credit note are positive like those of a sale; only the kind tells readers to
    // subtract them.
    Json row = documentRow(id, "credit_note", number, b.id, at, b.cashiers.front(), total - vat, vat, total);
    row["original_invoice_no"] = original.number;
    row["original_issued_at"] = State::isoAt(original.at);
    row["reason"] = "إرجاع صنف";
    row["reason_code"] = "return";
    s.table("invoices").push_back(std::move(row));
    // Product, prices and VAT are taken over from the sold line, so the note reverses exactly what
    // was charged; only its identity and its place change.
    Json back = line;
    back["id"] = idOf("1bb00000", ++lineSeq);
    back["invoice_id"] = id;
    back["sort"] = 1;
    s.table("invoice_lines").push_back(std::move(back));
    pay(id, original.method == "transfer" ? "transfer" : original.method, round2(total), true);
    // The original shows what came back.
    s.table("invoice_lines")[original.firstLine + which]["returned_quantity"] = quantity;
    // With a single line nothing is left to return; with more, the other lines are still sold.
    s.table("invoices")[original.row]["return_state"] = original.lineCount == 1 ? "returned" : "partial";
  }

  // A debit note adding home delivery to an invoice, paid in cash.
  void debitNote(const BranchPlan& b, const Made& original, std::int64_t at) {
    const auto delivery = std::find_if(products.begin(), products.end(), [](const Product& p) { return p.service; });
    // Leaves before an id or a number is taken, so the DN series has no gap when the shop has no
    // service to charge for.
    if (delivery == products.end()) return;
    const std::string id = idOf("1ab00000", ++invoiceSeq);
    const std::string number = next(std::string("DN-") + b.code + "-");
    Json line = lineRow(id, *delivery, 1, delivery->price, 1);
    const double total = number_of(line, "line_total"), vat = number_of(line, "line_vat");
    Json row = documentRow(id, "debit_note", number, b.id, at, b.cashiers.front(), total - vat, vat, total);
    row["original_invoice_no"] = original.number;
    row["original_issued_at"] = State::isoAt(original.at);
    row["reason"] = "رسوم توصيل لم تُحتسب";
    row["reason_code"] = "charge";
    s.table("invoices").push_back(std::move(row));
    s.table("invoice_lines").push_back(std::move(line));
    pay(id, "cash", round2(total), false);
  }

  // Inside the note methods a local string called number hides the function of that name; this
  // gives them another way to reach it.
  static double number_of(const Json& row, const char* key) { return number(row, key); }

  void sales(const std::vector<BranchPlan>& branches) {
    const std::string today = riyadhDay(now);
    const std::int64_t midnight = *riyadhMidnight(today);
    // Serves as a stable number for the calendar day: it grows by exactly one from one Riyadh
    // midnight to the next.
    const std::int64_t dayNumber = midnight / kDayMs;
    for (int back = days - 1; back >= 0; --back) {
      const std::int64_t dayStart = midnight - std::int64_t(back) * kDayMs;
      for (std::size_t bi = 0; bi < branches.size(); ++bi) {
        const BranchPlan& b = branches[bi];
        // The seed is made of the calendar day and the branch, so a given date draws the same
        // sequence whether it is today or weeks back in the history. The factor 7 leaves room for
        // seven branches before two days could share a seed.
        Draw d(std::uint64_t(dayNumber - back) * 7 + bi);
        const int count = b.base + d.below(6);
        std::vector<std::int64_t> times;
        // Times fall between 08:00:00 and 22:59:59.
        for (int i = 0; i < count; ++i)
          times.push_back(dayStart + std::int64_t(8 + d.below(15)) * kHourMs + std::int64_t(d.below(60)) * 60'000 +
                          std::int64_t(d.below(60)) * 1000);
        // In time order the invoice numbers rise with the clock, and the loop below can stop at
        // the first time past now.
        std::sort(times.begin(), times.end());
        std::vector<Made> made;
        for (std::size_t i = 0; i < times.size(); ++i) {
          // All of today's times have been drawn by now, so what was sold earlier today stays the
          // same as the clock moves on.
          if (times[i] > now) break;
          // A business buyer about every ten days in B1.
          const bool business = bi == 0 && i == 1 && (dayNumber - back) % 10 == 0;
          made.push_back(invoice(d, b, times[i], business));
        }
        if (made.size() >= 2 && d.chance(35)) {
          // Twenty minutes after the last sale, at the latest 23:19, so the note keeps to the same
          // day and comes after any invoice it could refer to.
          const std::int64_t at = made.back().at + 20 * 60'000;
          // Any sale but the last: with two sales it is always the first. This is also why at
          // least two are required.
          const Made& original = made[std::size_t(d.below(int(made.size()) - 1))];
          // A sale on account is not refunded here: its note would have to lower the balance.
          if (at <= now && original.method != "credit") creditNote(d, b, original, at);
        }
        // Every thirteenth day per branch, with B2 one day ahead of B1. The note is stored after
        // the day's sales although its time is 45 minutes after the first, so rows within a day
        // are not strictly in order of time.
        if (!made.empty() && (dayNumber - back + std::int64_t(bi)) % 13 == 0) {
          const std::int64_t at = made.front().at + 45 * 60'000;
          if (at <= now) debitNote(b, made.front(), at);
        }
      }
    }
  }

  void expense(const std::string& branch, const std::string& day, const char* category, double amount,
               const char* paidFrom, const std::string& session, const char* supplier, const char* vatNumber,
               const char* note, const char* by, bool cancelled = false) {
    // VAT is claimed only with the supplier's VAT number, and the amount includes it: 862.50 holds
    // 112.50 VAT and 750.00 net.
    const double vat = vatNumber ? round2(amount * 15 / 115) : 0.0;
    // Entries are put at 11:00 and up to six minutes later. Today's may lie ahead of the clock, so
    // the stored time is cut off at now.
    const std::int64_t at = *riyadhMidnight(day) + 11 * kHourMs + (expenseSeq % 7) * 60'000;
    Json row = {{"id", idOf("eb000000", expenseSeq + 1)},
                {"tenant_id", tenant},
                {"branch_id", branch},
                {"expense_no", numbered("EXP-", expenseSeq + 1)},
                {"expense_date", day},
                {"category", category},
                {"amount", amount},
                {"vat", vat},
                {"net", round2(amount - vat)},
                {"paid_from", paidFrom},
                {"cash_session_id", session.empty() ? Json(nullptr) : Json(session)},
                {"supplier_name", supplier ? Json(supplier) : Json(nullptr)},
                {"supplier_vat", vatNumber ? Json(vatNumber) : Json(nullptr)},
                {"note", note ? Json(note) : Json(nullptr)},
                {"status", cancelled ? "cancelled" : "posted"},
                {"created_by", by},
                {"created_by_id", nullptr},
                {"client_id", nullptr},
                {"created_at", State::isoAt(std::min(at, now))}};
    // Raised only after the row has used it for the minutes, the id and the number, which
    // therefore agree.
    ++expenseSeq;
    s.table("expenses").push_back(std::move(row));
  }

  void expenses() {
    const std::string today = riyadhDay(now);
    const char* owner = "محمد العتيبي";
    const char* manager = "سارة القحطاني";
    // Stops two days back: yesterday and today get only the drawer expenses at the end.
    for (int back = days - 1; back >= 2; --back) {
      const std::string day = addDays(today, -back);
      // The last two characters are the day of the month, so rent and salaries fall on the first
      // and electricity on the fifth.
      if (day.substr(8) == "01") {
        expense(kB1, day, "rent", 4500, "bank", {}, "مؤسسة العقار الذهبي", nullptr, "إيجار الشهر", owner);
        expense(kB2, day, "rent", 3800, "bank", {}, "مؤسسة العقار الذهبي", nullptr, "إيجار الشهر", owner);
        expense(kB1, day, "salaries", 9200, "bank", {}, nullptr, nullptr, nullptr, owner);
      }
      if (day.substr(8) == "05")
        expense(kB1, day, "electricity", 862.5, "bank", {}, "الشركة السعودية للكهرباء", "300000000000003", nullptr,
                manager);
      // The different intervals and remainders keep these entries from falling at a regular beat;
      // they count back from today, so they move along with the clock.
      if (back % 9 == 4)
        expense(kB2, day, "supplies", 86.25, "bank", {}, "مكتبة جرير", "310456789000003", nullptr, manager);
      if (back % 17 == 6)
        expense(kB1, day, "maintenance", 240, "bank", {}, "ورشة النور", nullptr, "صيانة الثلاجة", manager);
      if (back % 23 == 11) expense(kB2, day, "marketing", 350, "bank", {}, nullptr, nullptr, "منشورات العروض", manager);
    }
    // A mistaken entry, cancelled the same day.
    expense(kB1, addDays(today, -3), "other", 75, "bank", {}, nullptr, nullptr, "مكرر", manager, true);
    // Paid from B1's drawer: yesterday's session and today's.
    expense(kB1, addDays(today, -1), "supplies", 45, "drawer", closedId, "تموينات الحي", nullptr, "أكياس", manager);
    // Without an open session there is no drawer to pay from, so the entry is left out.
    if (openToday) expense(kB1, today, "transport", 30, "drawer", openId, nullptr, nullptr, "توصيل طلب", manager);
  }

  // The cash the B1 drawer should hold at `to` when it opened with `opening` at `from`.
  double expectedCash(const std::string& session, std::int64_t from, std::int64_t to, double opening) {
    // Opening cash, plus cash taken on invoices and debit notes, less cash refunds and the
    // session's own expenses: 500 + 300 - 20 - 45 gives 735. Payments count by amount and not by
    // what was handed over, as the change went back out.
    double cash = opening;
    for (const Document& d : documents(s, tenant, kB1, riyadhDay(from), riyadhDay(to))) {
      // documents() selects whole days; this narrows them to the session's own instants.
      if (d.at < from || d.at > to) continue;
      for (const Payment& p : d.payments)
        if (p.method == "cash") cash += d.credit() ? -p.amount : p.amount;
    }
    // Expenses are matched by session id instead of time. A cancelled one took nothing out of the
    // drawer.
    for (const Json& e : readRows(s, "expenses"))
      if (text(e, "cash_session_id") == session && text(e, "status") != "cancelled") cash -= number(e, "amount");
    return round2(cash);
  }

  void sessions() {
    Rows& drawers = s.table("cash_drawers");
    // A drawer already set up for B1 is kept as it is, even if it is switched off.
    if (std::none_of(drawers.begin(), drawers.end(), [](const Json& d) { return text(d, "branch_id") == kB1; }))
      drawers.push_back(Json{{"id", State::newId()}, {"tenant_id", tenant}, {"branch_id", kB1}, {"enabled", true}});
    const double opening = 500;
    // Reads the stored tables, so a cash sale or drawer expense added after this point would not
    // be in the figure.
    const double expected = expectedCash(closedId, closedFrom, closedTo, opening);
    Rows& rows = s.table("cash_sessions");
    rows.push_back(Json{{"id", closedId},
                        {"tenant_id", tenant},
                        {"branch_id", kB1},
                        {"opened_at", State::isoAt(closedFrom)},
                        {"opened_by", "عبدالله الشهري"},
                        {"opened_by_id", "a0000001-0000-4000-8000-000000000003"},
                        {"opening_amount", opening},
                        {"closed_at", State::isoAt(closedTo)},
                        {"closed_by", "عبدالله الشهري"},
                        {"counted", round2(expected - kShortfall)},
                        {"expected", expected},
                        {"difference", -kShortfall},
                        {"created_at", State::isoAt(closedFrom)}});
    // The open session has no closing figures yet: expected, counted and difference stay null
    // until someone closes it.
    if (openToday)
      rows.push_back(Json{{"id", openId},
                          {"tenant_id", tenant},
                          {"branch_id", kB1},
                          {"opened_at", State::isoAt(openFrom)},
                          {"opened_by", "عبدالله الشهري"},
                          {"opened_by_id", "a0000001-0000-4000-8000-000000000003"},
                          {"opening_amount", opening},
                          {"closed_at", nullptr},
                          {"closed_by", nullptr},
                          {"counted", nullptr},
                          {"expected", nullptr},
                          {"difference", nullptr},
                          {"created_at", State::isoAt(openFrom)}});
  }
};

}  // namespace

void seedReports(State& state, int documents) {
  // Without the demo store nothing is written at all.
  if (!state.findById("tenants", kDemoTenant)) return;
  Generator g(state);
  g.addProducts();
  // Sales pick a product with below(products.size()), which needs at least one.
  if (g.products.empty()) return;
  g.planSessions();
  // A quiet day of the hundred has 7 + 2.5 sales in B1 and 4 + 2.5 in B2; a year of `documents`
  // keeps B1 at about three fifths of them.
  int b1 = 7, b2 = 4;
  // For 36,865 documents a day has 101: B1 gets 60.6 - 2.5, rounded to 58, and B2 40.4 - 2.5,
  // rounded to 38. The 2.5 is the average that sales adds by its own draw. The number asked for is
  // a target, not an exact count, and the base is held at 0 when the share is smaller than that
  // average.
  if (documents > 0) {
    g.days = kYear;
    const double perDay = double(documents) / kYear;
    b1 = std::max(0, int(std::lround(perDay * 0.6 - 2.5)));
    b2 = std::max(0, int(std::lround(perDay * 0.4 - 2.5)));
    g.findCustomers();
    // About one sale in twelve names a customer, business sales aside; the default history leaves
    // this at 0.
    g.namedEvery = 12;
  }
  const Cashier abdullah{"عبدالله الشهري", "a0000001-0000-4000-8000-000000000003"};
  const Cashier hind{"هند السبيعي", "a0000001-0000-4000-8000-000000000009"};
  const Cashier turki{"تركي المطيري", "a0000001-0000-4000-8000-000000000007"};
  const Cashier sara{"سارة القحطاني", "a0000001-0000-4000-8000-000000000002"};
  // The position of a branch matters: it goes into the seed of each day, and the first one gets
  // the business buyer. Swapping the two would change the whole history.
  g.sales({{kB1, "B1", b1, {abdullah, hind, sara}}, {kB2, "B2", b2, {turki, sara}}});
  // Before sessions, which takes yesterday's drawer expense off the expected cash.
  g.expenses();
  g.sessions();
}

}  // namespace dm::devbackend
