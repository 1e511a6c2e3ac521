// The development backend over a large generated catalogue, read through its REST gateway: every
// product of the demo store with all its stock rows ("select=*,branch_stock(*)"), and the till's own
// catalogue read (its columns, one branch's stock). Timed from the request until the whole answer has
// arrived; the client's parse of the answer is checked outside the timing and shown as "parse_s". And a
// procedure call beside that catalogue.

#include <benchmark/benchmark.h>

#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include <dm/devbackend/server.h>
#include <dm/json.h>

namespace {

using dm::Json;
using dm::devbackend::Options;
using dm::devbackend::Server;

const std::string kBranch1 = "b0000001-0000-4000-8000-000000000001";

struct Backend {
  std::unique_ptr<Server> server;
  std::string token;
  // The demo store's products (its seeded catalogue and the generated ones), and the active ones.
  std::size_t products = 0, active = 0;
};

// One server per catalogue size, kept for every run.
Backend& backendWith(int products) {
  static std::map<int, Backend> backends;
  Backend& b = backends[products];
  if (b.server) return b;
  Options options;
  options.products = products;
  b.server = std::make_unique<Server>(options);
  b.server->start();
  httplib::Client cli("127.0.0.1", b.server->port());
  const auto r = cli.Post("/auth/v1/token?grant_type=password", {{"apikey", b.server->publicKey()}},
                          R"({"email":"owner@demo.dunmora.test","password":"Demo-Owner-2026"})", "application/json");
  if (!r || r->status != 200) throw std::runtime_error("the demo owner cannot sign in");
  b.token = dm::parseJson(r->body).at("access_token").get<std::string>();
  for (const Json& row : b.server->rows("products"))
    if (row.value("tenant_id", "") == dm::devbackend::kDemoTenant) {
      ++b.products;
      b.active += row.value("is_active", true) ? 1 : 0;
    }
  return b;
}

// Reads `path` over HTTP once per iteration; `stockRows` is how many stock rows each product carries,
// `activeOnly` whether the read leaves inactive products out.
void readCatalogue(benchmark::State& state, const std::string& path, std::size_t stockRows, bool activeOnly) {
  const int products = int(state.range(0));
  Backend& b = backendWith(products);
  httplib::Client cli("127.0.0.1", b.server->port());
  cli.set_read_timeout(std::chrono::seconds(60));
  const httplib::Headers headers{{"apikey", b.server->publicKey()}, {"Authorization", "Bearer " + b.token}};
  std::size_t bytes = 0;
  double parseS = 0;
  for (auto _ : state) {
    std::string failure;
    {
      const auto r = cli.Get(path, headers);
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

// 100,000 products must be read in 2 s at most.
void AllProductsWithAllStock(benchmark::State& state) {
  readCatalogue(state,
                std::string("/rest/v1/products?select=*,branch_stock(*)&tenant_id=eq.") + dm::devbackend::kDemoTenant +
                    "&order=name.asc",
                2, false);
}

void TillCatalogueOfOneBranch(benchmark::State& state) {
  readCatalogue(state,
                std::string("/rest/v1/products?select=id,category_id,name,name_en,barcode,price,vat_rate,vat_category,"
                            "vat_exemption_code,vat_exemption_note,is_service,color,image_path,model_id,options,"
                            "branch_stock(quantity,branch_id)&tenant_id=eq.") +
                    dm::devbackend::kDemoTenant + "&is_active=eq.true&branch_stock.branch_id=eq." + kBranch1 +
                    "&order=created_at.asc.nullslast,barcode.asc.nullslast",
                1, true);
}

// A procedure call while the catalogue is large: a call's transaction keeps only the tables it reaches,
// so it does not pay for the catalogue.
void ProcedureCallBesideTheCatalogue(benchmark::State& state) {
  Backend& b = backendWith(int(state.range(0)));
  httplib::Client cli("127.0.0.1", b.server->port());
  const httplib::Headers headers{{"apikey", b.server->publicKey()}, {"Authorization", "Bearer " + b.token}};
  for (auto _ : state) {
    const auto r = cli.Post("/rest/v1/rpc/my_tenants", headers, "{}", "application/json");
    if (!r || r->status != 200) {
      state.SkipWithError("the procedure call failed");
      break;
    }
  }
}

}  // namespace

BENCHMARK(ProcedureCallBesideTheCatalogue)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AllProductsWithAllStock)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(TillCatalogueOfOneBranch)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
