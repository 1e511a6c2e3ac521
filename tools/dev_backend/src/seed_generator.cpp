#include "seed_generator.h"

#include <cstdio>
#include <set>

namespace dm::devbackend {

namespace {

// The running number of generated rows shows in their ids and barcodes.
constexpr const char* kProductIdPrefix = "7a000000-0000-4000-8000-";
constexpr const char* kStockIdPrefix = "5a000000-0000-4000-8000-";
// Twelve digits of which the first four are fixed; the thirteenth is the check
// digit.
constexpr const char* kBarcodePrefix = "6289";

std::string numbered(const char* prefix, long long n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, n);
  return prefix + std::string(buf);
}

std::string ean13(long long n) {
  std::string digits = numbered(kBarcodePrefix, n, 8);
  int sum = 0;
  for (std::size_t i = 0; i < 12; ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
  digits.push_back(char('0' + (10 - sum % 10) % 10));
  return digits;
}

const char* const kCategoryNames[][2] = {{"مواد غذائية", "Groceries"},
                                         {"مشروبات", "Beverages"},
                                         {"منظفات", "Cleaning"},
                                         {"عناية شخصية", "Personal care"},
                                         {"أدوات منزلية", "Household"}};

}  // namespace

Json generateProducts(State& state, int count, const std::string& tenantId) {
  if (!state.findById("tenants", tenantId)) throw PgError::raise("tenant_not_found");
  std::vector<std::string> categories, branches;
  for (const Json* c : state.where("product_categories", "tenant_id", tenantId))
    categories.push_back(c->value("id", ""));
  int madeCategories = 0;
  if (categories.empty()) {
    for (const auto& name : kCategoryNames) {
      const Json& row = state.insert("product_categories", Json{{"tenant_id", tenantId},
                                                                {"name", name[0]},
                                                                {"name_en", name[1]},
                                                                {"icon", nullptr},
                                                                {"sort", ++madeCategories}});
      categories.push_back(row["id"].get<std::string>());
    }
  }
  for (const Json* b : state.where("branches", "tenant_id", tenantId)) branches.push_back(b->value("id", ""));

  // Rows go straight into the tables: the running number keeps ids and barcodes
  // unique by making, and checking each insert against every row before it
  // would cost time quadratic in `count`.
  Rows& products = state.table("products");
  Rows& stock = state.table("branch_stock");
  std::set<std::string> ids, barcodes;
  for (const Json& p : products) {
    ids.insert(p.value("id", ""));
    if (p.contains("barcode") && p["barcode"].is_string()) barcodes.insert(p["barcode"].get<std::string>());
  }
  const std::string now = state.nowIso();
  products.reserve(products.size() + std::size_t(count));
  stock.reserve(stock.size() + std::size_t(count) * branches.size());
  std::string first, last;
  long long n = 0;
  for (int made = 0; made < count;) {
    ++n;
    const std::string id = numbered(kProductIdPrefix, n, 12), barcode = ean13(n);
    if (ids.count(id) || barcodes.count(barcode)) continue;  // made by an earlier call
    const std::string number = numbered("", n, 6);
    // Prices spread from 1.00 to 499.75, costs at 70 % of them.
    const double price = double(100 + (n * 37) % 49876) / 100.0;
    const double cost = double(static_cast<long long>(price * 70.0 + 0.5)) / 100.0;
    products.push_back(Json{{"id", id},
                            {"tenant_id", tenantId},
                            {"category_id", categories[std::size_t(made) % categories.size()]},
                            {"name", "منتج تجريبي " + number},
                            {"name_en", "Generated product " + number},
                            {"barcode", barcode},
                            {"price", price},
                            {"cost", cost},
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
                            {"created_at", now}});
    for (std::size_t b = 0; b < branches.size(); ++b)
      stock.push_back(Json{{"id", numbered(kStockIdPrefix, n * 10 + static_cast<long long>(b), 12)},
                           {"product_id", id},
                           {"branch_id", branches[b]},
                           {"tenant_id", tenantId},
                           {"quantity", (n * 7 + static_cast<long long>(b) * 13) % 250}});
    if (first.empty()) first = barcode;
    last = barcode;
    ++made;
  }
  return Json{{"products", count},
              {"stock_rows", std::size_t(count) * branches.size()},
              {"categories", categories.size()},
              {"first_barcode", first},
              {"last_barcode", last}};
}

}  // namespace dm::devbackend
