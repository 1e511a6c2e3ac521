// The development backend at a real shop's size, through HTTP as the application reads it: 100,000
// generated products, 50,000 customers and a year of sales (about 100,000 documents).
//
// - Whole reads of the catalogue (every product with all its stock; the till's columns with one branch's
//   stock), as they were read before paging, at 10,000 and 100,000 products (target 2 s).
// - Paged reads as the client makes them: pages ordered by id, the first with count=exact, the rest four at
//   a time; each read made cold by a write just before it, so the order is made again (target 1 s in all).
// - A sale and the read of its products' stock that follows it.
// - Every procedure the application calls for its lists, reports and statements (target 2 s each).
//
// After the table, one line per target: "target <name> <measured ms> <limit ms> ok|over".
// Build with the release preset: cmake --build --preset release --target dev_backend_bench &&
// build/release/bin/dev_backend_bench

#include <benchmark/benchmark.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dm/devbackend/server.h>
#include <dm/json.h>

namespace {

using dm::Json;
using dm::devbackend::Options;
using dm::devbackend::Server;

const std::string kTenant = dm::devbackend::kDemoTenant;
const std::string kBranch1 = "b0000001-0000-4000-8000-000000000001";
const std::string kBranch2 = "b0000001-0000-4000-8000-000000000002";
constexpr int kShopProducts = 100'000, kShopCustomers = 50'000, kShopInvoices = 100'000;

struct Backend {
  std::unique_ptr<Server> server;
  std::string token;
  // The demo store's products (its seeded catalogue and the generated ones), and the active ones.
  std::size_t products = 0, active = 0;
  httplib::Headers headers() const { return {{"apikey", server->publicKey()}, {"Authorization", "Bearer " + token}}; }
};

// One server per catalogue size, kept for every run; the shop's size comes with its customers and sales.
Backend& backendWith(int products) {
  static std::map<int, Backend> backends;
  Backend& b = backends[products];
  if (b.server) return b;
  Options options;
  options.products = products;
  if (products == kShopProducts) {
    options.customers = kShopCustomers;
    options.invoices = kShopInvoices;
  }
  b.server = std::make_unique<Server>(options);
  b.server->start();
  httplib::Client cli("127.0.0.1", b.server->port());
  const auto r = cli.Post("/auth/v1/token?grant_type=password", {{"apikey", b.server->publicKey()}},
                          R"({"email":"owner@demo.dunmora.test","password":"Demo-Owner-2026"})", "application/json");
  if (!r || r->status != 200) throw std::runtime_error("the demo owner cannot sign in");
  b.token = dm::parseJson(r->body).at("access_token").get<std::string>();
  for (const Json& row : b.server->rows("products"))
    if (row.value("tenant_id", "") == kTenant) {
      ++b.products;
      b.active += row.value("is_active", true) ? 1 : 0;
    }
  return b;
}

Backend& shop() { return backendWith(kShopProducts); }

// The limit of each benchmark that has one, in milliseconds per iteration.
std::map<std::string, double>& limits() {
  static std::map<std::string, double> l;
  return l;
}

// Reads `path` over HTTP once per iteration; `stockRows` is how many stock rows each product carries,
// `activeOnly` whether the read leaves inactive products out.
void readCatalogue(benchmark::State& state, const std::string& path, std::size_t stockRows, bool activeOnly) {
  const int products = int(state.range(0));
  Backend& b = backendWith(products);
  httplib::Client cli("127.0.0.1", b.server->port());
  cli.set_read_timeout(std::chrono::seconds(60));
  std::size_t bytes = 0;
  double parseS = 0;
  for (auto _ : state) {
    std::string failure;
    {
      const auto r = cli.Get(path, b.headers());
      state.PauseTiming();  // what follows checks the answer; it and the freeing are not timed
      if (!r || r->status != 200) {
        failure = "the catalogue read failed";
      } else {
        const auto start = std::chrono::steady_clock::now();
        const Json rows = dm::parseJson(r->body);
        parseS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bytes = r->body.size();
        if (rows.size() != (activeOnly ? b.active : b.products) || rows.back()["branch_stock"].size() != stockRows)
          failure = "the catalogue read answered other rows";
      }
    }
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["rows"] = double(activeOnly ? b.active : b.products);
  state.counters["MB"] = double(bytes) / 1e6;
  state.counters["parse_s"] = parseS;
}

void AllProductsWithAllStock(benchmark::State& state) {
  readCatalogue(state, "/rest/v1/products?select=*,branch_stock(*)&tenant_id=eq." + kTenant + "&order=name.asc", 2,
                false);
}

const std::string kTillColumns =
    "id,category_id,name,name_en,barcode,price,vat_rate,vat_category,vat_exemption_code,vat_exemption_note,"
    "is_service,color,image_path,model_id,options,branch_stock(quantity,branch_id)";

void TillCatalogueOfOneBranch(benchmark::State& state) {
  readCatalogue(state,
                "/rest/v1/products?select=" + kTillColumns + "&tenant_id=eq." + kTenant +
                    "&is_active=eq.true&branch_stock.branch_id=eq." + kBranch1 +
                    "&order=created_at.asc.nullslast,barcode.asc.nullslast",
                1, true);
}

// A write the reads below must see: the kept order of every read is made again after it.
void changeSomething(Backend& b, int round) {
  httplib::Client cli("127.0.0.1", b.server->port());
  const std::string body = Json{{"name_en", "Generated product, renamed " + std::to_string(round)}}.dump();
  const auto r = cli.Patch(("/rest/v1/products?id=eq.7a000000-0000-4000-8000-000000000001"), b.headers(), body,
                           "application/json");
  if (!r || r->status >= 300) throw std::runtime_error("the write before the read failed");
}

// Reads `path` (a read ordered by id) in pages of `pageSize`: the first page with count=exact, then the
// others four at a time, as the application's client does. Answers the rows read and the bytes.
std::pair<std::size_t, std::size_t> readInPages(const Backend& b, const std::string& path, std::size_t pageSize) {
  httplib::Client first("127.0.0.1", b.server->port());
  first.set_read_timeout(std::chrono::seconds(60));
  httplib::Headers counted = b.headers();
  counted.emplace("Prefer", "count=exact");
  // The page's body and Content-Range.
  const auto page = [&](httplib::Client& cli, std::size_t offset, const httplib::Headers& headers) {
    const auto r = cli.Get(path + "&limit=" + std::to_string(pageSize) + "&offset=" + std::to_string(offset), headers);
    if (!r || r->status >= 300) throw std::runtime_error("a page failed: " + path);
    return std::make_pair(r->body.size(), r->get_header_value("Content-Range"));
  };
  const auto [firstBytes, range] = page(first, 0, counted);
  const std::size_t total = std::stoul(range.substr(range.find('/') + 1));
  std::atomic<std::size_t> next{pageSize}, bytes{firstBytes}, rows{std::min(total, pageSize)};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      httplib::Client cli("127.0.0.1", b.server->port());
      cli.set_read_timeout(std::chrono::seconds(60));
      for (std::size_t offset; (offset = next.fetch_add(pageSize)) < total;) {
        bytes += page(cli, offset, b.headers()).first;
        rows += std::min(pageSize, total - offset);
      }
    });
  for (std::thread& t : readers) t.join();
  return {rows.load(), bytes.load()};
}

void pagedRead(benchmark::State& state, const std::string& path, std::size_t expectedRows) {
  Backend& b = shop();
  const std::size_t pageSize = std::size_t(state.range(0));
  std::pair<std::size_t, std::size_t> read;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    changeSomething(b, ++round);
    state.ResumeTiming();
    read = readInPages(b, path, pageSize);
  }
  if (read.first != expectedRows) state.SkipWithError("the pages held other rows");
  state.counters["rows"] = double(read.first);
  state.counters["MB"] = double(read.second) / 1e6;
}

void PagedTillCatalogue(benchmark::State& state) {
  pagedRead(state,
            "/rest/v1/products?select=" + kTillColumns + "&tenant_id=eq." + kTenant +
                "&is_active=eq.true&branch_stock.branch_id=eq." + kBranch1 + "&order=id.asc",
            shop().active);
}

void PagedProductRecords(benchmark::State& state) {
  pagedRead(state,
            "/rest/v1/products?select=id,category_id,name,name_en,barcode,price,vat_rate,vat_category,"
            "vat_exemption_code,vat_exemption_note,is_service,is_active,is_starter,needs_tax_review,color,image_path,"
            "reorder_level,model_id,options,branch_stock(branch_id,quantity)&tenant_id=eq." +
                kTenant + "&order=id.asc",
            shop().products);
}

void PagedCustomers(benchmark::State& state) {
  std::size_t customers = 0;
  for (const Json& c : shop().server->rows("customers")) customers += c.value("tenant_id", "") == kTenant;
  pagedRead(state,
            "/rest/v1/customers?select=id,name,phone,vat_number,address,cr_number,national_id,country,"
            "other_id_scheme,other_id,balance,payment_terms_days,auto_remind,street,building_no,additional_no,"
            "district,city,postal_code&tenant_id=eq." +
                kTenant + "&order=id.asc",
            customers);
}

// A sale of three products in B2 (no drawer there), then the read of those products' stock that the
// till patches its list with.
void SaleThenItsStock(benchmark::State& state) {
  Backend& b = shop();
  httplib::Client cli("127.0.0.1", b.server->port());
  cli.set_read_timeout(std::chrono::seconds(60));
  int sale = 0;
  std::size_t stockBytes = 0;
  for (auto _ : state) {
    Json lines = Json::array();
    std::string ids;
    double total = 0;
    for (int k = 0; k < 3; ++k) {
      char id[64];
      std::snprintf(id, sizeof id, "7a000000-0000-4000-8000-%012d", 1000 + sale * 3 + k);
      state.PauseTiming();
      const auto p = cli.Get(std::string("/rest/v1/products?select=price&id=eq.") + id, b.headers());
      state.ResumeTiming();
      const double price = dm::parseJson(p->body).at(0).at("price").get<double>();
      lines.push_back({{"product_id", id}, {"quantity", 1}, {"unit_price", price}});
      total += price;
      ids += (ids.empty() ? "" : ",") + std::string(id);
    }
    const Json params = {{"p_tenant", kTenant},
                         {"p_branch", kBranch2},
                         {"p_lines", lines},
                         {"p_payments", Json::array({{{"method", "cash"}, {"amount", std::round(total * 100) / 100}}})},
                         {"p_customer", nullptr},
                         {"p_client_id", "bench-sale-" + std::to_string(sale) + "-" + std::to_string(std::time(nullptr))},
                         {"p_type", "simplified"}};
    ++sale;
    const auto r = cli.Post("/rest/v1/rpc/create_sale", b.headers(), params.dump(), "application/json");
    if (!r || r->status != 200) {
      state.SkipWithError(("the sale failed: " + (r ? r->body : std::string("no answer"))).c_str());
      break;
    }
    const auto stock = cli.Get("/rest/v1/branch_stock?select=product_id,quantity&product_id=in.(" + ids +
                                   ")&branch_id=eq." + kBranch2,
                               b.headers());
    if (!stock || stock->status != 200 || dm::parseJson(stock->body).size() != 3) {
      state.SkipWithError("the stock of the sold products was not read");
      break;
    }
    stockBytes = stock->body.size();
  }
  state.counters["stock_bytes"] = double(stockBytes);
}

std::string today(int days = 0) {
  const std::time_t t = std::time(nullptr) + days * 86400;
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", std::gmtime(&t));
  return buf;
}

// One procedure call per iteration.
void procedure(benchmark::State& state, const std::string& name, const Json& params) {
  Backend& b = shop();
  httplib::Client cli("127.0.0.1", b.server->port());
  cli.set_read_timeout(std::chrono::seconds(120));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto r = cli.Post("/rest/v1/rpc/" + name, b.headers(), params.dump(), "application/json");
    if (!r || r->status != 200) {
      state.SkipWithError((name + " failed: " + (r ? r->body.substr(0, 200) : std::string("no answer"))).c_str());
      break;
    }
    bytes = r->body.size();
  }
  state.counters["KB"] = double(bytes) / 1e3;
}

// A generated customer who owes something, for the statement.
std::string indebtedCustomer() {
  for (const Json& c : shop().server->rows("customers"))
    if (c.value("id", "").rfind("c7000000-", 0) == 0 && c.value("balance", 0.0) > 0) return c["id"];
  return {};
}

void registerProcedures() {
  const std::string monthStart = today().substr(0, 8) + "01", yearAgo = today(-365);
  const Json store = {{"p_tenant", kTenant}};
  const auto with = [&](Json extra) {
    Json p = store;
    p.update(extra);
    return p;
  };
  const std::vector<std::pair<std::string, Json>> calls = {
      {"low_stock", with({{"p_branch", nullptr}})},
      {"list_invoices", with({{"p_branch", nullptr}, {"p_filter", "all"}, {"p_search", ""}, {"p_limit", 120}})},
      {"list_invoices/search", with({{"p_branch", nullptr}, {"p_filter", "all"}, {"p_search", "الحربي"}, {"p_limit", 120}})},
      {"list_invoices/credit", with({{"p_branch", nullptr}, {"p_filter", "credit"}, {"p_search", ""}, {"p_limit", 120}})},
      {"get_invoice", {{"p_invoice", "1ab00000-0000-4000-8000-000000050000"}}},
      {"period_report/month", with({{"p_branch", nullptr}, {"p_from", monthStart}, {"p_to", today()}})},
      {"period_report/year", with({{"p_branch", nullptr}, {"p_from", yearAgo}, {"p_to", today()}})},
      {"period_invoices/month", with({{"p_branch", nullptr}, {"p_from", monthStart}, {"p_to", today()}})},
      {"period_purchases", with({{"p_branch", nullptr}, {"p_from", monthStart}, {"p_to", today()}})},
      {"period_expenses", with({{"p_branch", nullptr}, {"p_from", yearAgo}, {"p_to", today()}})},
      {"list_expenses", with({{"p_from", yearAgo}, {"p_to", today()}})},
      {"sales_dashboard", with({{"p_branch", nullptr}})},
      {"cash_summary", with({{"p_branch", kBranch1}})},
      {"cash_overview", store},
      {"customer_statement", {{"p_customer", indebtedCustomer()}}},
      {"customer_reminders", {{"p_customer", indebtedCustomer()}}},
      {"stock_history", with({{"p_product", "7a000000-0000-4000-8000-000000000005"}, {"p_branch", nullptr},
                              {"p_before", nullptr}, {"p_limit", 50}})},
      {"product_costs", store},
      {"list_audit_events", with({{"p_before", nullptr}, {"p_limit", 100}})},
      {"review_summary", store},
      {"setup_checklist", store},
      {"my_context", store},
      {"staff_members", store},
      {"list_purchases", store},
      {"list_transfers", store},
      {"list_counts", store},
      {"list_purchase_orders", store},
      {"list_recurring", with({{"p_customer", nullptr}})},
      {"list_quotes", store},
  };
  for (const auto& [label, params] : calls) {
    const std::string name = label.substr(0, label.find('/'));
    const std::string title = "Procedure/" + label;
    benchmark::RegisterBenchmark(title.c_str(), [name, params](benchmark::State& s) { procedure(s, name, params); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    limits()[title] = 2000;
  }
}

// The console's table, and the target lines after it.
class TargetReporter : public benchmark::ConsoleReporter {
public:
  TargetReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred) measured_.emplace_back(run.benchmark_name(), run.GetAdjustedRealTime());
      else measured_.emplace_back(run.benchmark_name(), -1);
  }
  void printTargets() const {
    for (const auto& [name, ms] : measured_) {
      std::string key = name;
      if (const auto cut = key.find("/iterations:"); cut != std::string::npos) key = key.substr(0, cut);
      if (const auto cut = key.find("/real_time"); cut != std::string::npos) key = key.substr(0, cut);
      const auto limit = limits().find(key);
      if (limit == limits().end()) continue;
      std::printf("target %s %.1f %.0f %s\n", key.c_str(), ms, limit->second,
                  ms >= 0 && ms <= limit->second ? "ok" : "over");
    }
  }

private:
  std::vector<std::pair<std::string, double>> measured_;
};

}  // namespace

BENCHMARK(AllProductsWithAllStock)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(TillCatalogueOfOneBranch)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PagedTillCatalogue)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PagedProductRecords)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PagedCustomers)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SaleThenItsStock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

int main(int argc, char** argv) {
  limits() = {{"AllProductsWithAllStock/100000", 2000}, {"TillCatalogueOfOneBranch/100000", 2000},
              {"PagedTillCatalogue/1000", 1000},     {"PagedTillCatalogue/5000", 1000},
              {"PagedProductRecords/2000", 1000},    {"PagedCustomers/2000", 1000},
              {"SaleThenItsStock", 200}};
  registerProcedures();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printTargets();
  benchmark::Shutdown();
  return 0;
}
