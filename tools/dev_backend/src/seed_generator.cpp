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

// Names people give at the till, in the two scripts customers are written in.
const char* const kArabicFirst[] = {"محمد",  "أحمد",  "عبدالله", "خالد", "فهد",   "سعود", "ناصر", "عمر",
                                    "يوسف", "إبراهيم", "سلطان", "تركي", "بندر", "ماجد", "فيصل", "نورة",
                                    "سارة", "مريم",  "هند",    "ريم",  "لطيفة", "منيرة", "العنود", "جواهر"};
const char* const kArabicFamily[] = {"العتيبي", "القحطاني", "الدوسري", "الشهري", "الغامدي", "الزهراني",
                                     "الحربي",  "المطيري",  "الشمري", "السبيعي", "العنزي",  "الرشيدي",
                                     "البقمي",  "الشهراني", "العمري", "المالكي", "الجهني",  "السهلي"};
const char* const kEnglishFirst[] = {"John", "Maria", "Ahmed", "Priya", "Carlos", "Fatima", "David", "Aisha",
                                     "Ravi", "Elena", "Omar",  "Grace"};
const char* const kEnglishFamily[] = {"Smith", "Khan", "Fernandes", "Nair", "Garcia", "Hassan", "Brown", "Silva",
                                      "Patel", "Rossi"};
const char* const kShopsArabic[] = {"مؤسسة", "شركة", "مطعم", "مقهى", "بقالة", "صيدلية"};
const char* const kShopsEnglish[] = {"Trading", "Catering", "Contracting", "Services", "Supplies"};
const char* const kCities[][2] = {{"الرياض", "حي العليا"}, {"جدة", "حي الروضة"}, {"الدمام", "حي الفيصلية"},
                                  {"مكة المكرمة", "حي العزيزية"}, {"المدينة المنورة", "حي قباء"},
                                  {"بريدة", "حي الريان"}, {"أبها", "حي المنهل"}};

template <typename T, std::size_t N>
const T& pick(const T (&list)[N], long long n) {
  return list[std::size_t(n % static_cast<long long>(N))];
}

// A VAT number of the authority's form: fifteen digits, the first and the last a 3.
std::string vatNumber(long long n) { return numbered("3", 100000000 + n % 900000000, 9) + "00003"; }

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
    static const Json productShape =
        shapeOf({"id", "tenant_id", "category_id", "name", "name_en", "barcode", "price", "cost", "vat_rate",
                 "vat_category", "vat_exemption_code", "vat_exemption_note", "is_service", "is_active", "color",
                 "image_path", "model_id", "options", "created_at"});
    static const Json stockShape = shapeOf({"id", "product_id", "branch_id", "tenant_id", "quantity"});
    products.push_back(rowOf(productShape, id, tenantId, categories[std::size_t(made) % categories.size()],
                             "منتج تجريبي " + number, "Generated product " + number, barcode, price, cost, 15, "S",
                             nullptr, nullptr, false, true, nullptr, nullptr, nullptr, Json::array(), now));
    for (std::size_t b = 0; b < branches.size(); ++b)
      stock.push_back(rowOf(stockShape, numbered(kStockIdPrefix, n * 10 + static_cast<long long>(b), 12), id,
                            branches[b], tenantId, (n * 7 + static_cast<long long>(b) * 13) % 250));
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


Json generateCustomers(State& state, int count, const std::string& tenantId) {
  if (!state.findById("tenants", tenantId)) throw PgError::raise("tenant_not_found");
  constexpr const char* kCustomerIdPrefix = "c7000000-0000-4000-8000-";
  // Straight into the table, as the products: the running number keeps ids and phones unique.
  Rows& customers = state.table("customers");
  std::set<std::string> ids;
  for (const Json& c : customers) ids.insert(c.value("id", ""));
  customers.reserve(customers.size() + std::size_t(count));
  const std::int64_t now = state.nowMs();
  constexpr std::int64_t kTwoYearsMs = 730LL * 86'400'000;
  std::string first, last;
  long long n = 0;
  for (int made = 0; made < count;) {
    ++n;
    const std::string id = numbered(kCustomerIdPrefix, n, 12);
    if (ids.count(id)) continue;  // made by an earlier call
    // Mostly people with Arabic names; one in ten a foreigner written in English; one in ten a
    // business, which carries its VAT and CR numbers.
    const long long kind = n % 10;
    const long long mix = n * 7 + n / 13;  // walks the name lists out of step with each other
    std::string name;
    Json vat = nullptr, cr = nullptr;
    if (kind == 3) {
      name = std::string(pick(kEnglishFirst, mix)) + " " + pick(kEnglishFamily, mix / 3);
    } else if (kind == 7) {
      if (n % 20 == 7) name = std::string(pick(kArabicFamily, mix)) + " " + pick(kShopsEnglish, mix / 5) + " Co.";
      else name = std::string(pick(kShopsArabic, mix)) + " " + pick(kArabicFirst, mix / 7) + " " + pick(kArabicFamily, mix / 3);
      vat = vatNumber(n);
      cr = numbered("10", n % 100000000, 8);
    } else {
      name = std::string(pick(kArabicFirst, mix)) + " " + pick(kArabicFamily, mix / 3);
    }
    // Ten customers in a hundred left no number; the rest have a mobile number of their own.
    const Json phone = n % 100 < 10 ? Json(nullptr) : Json(numbered("05", (n * 48271) % 100000000, 8));
    const bool withCity = n % 4 != 0;
    const auto& city = pick(kCities, n / 4);
    const std::int64_t created = now - kTwoYearsMs + (n * 7'919'000) % kTwoYearsMs;
    static const Json shape =
        shapeOf({"id", "tenant_id", "name", "phone", "vat_number", "address", "cr_number", "national_id", "country",
                 "other_id_scheme", "other_id", "balance", "payment_terms_days", "auto_remind", "street", "building_no",
                 "additional_no", "district", "city", "postal_code", "created_at"});
    customers.push_back(rowOf(shape, id, tenantId, name, phone, vat, nullptr, cr, nullptr, "SA", nullptr, nullptr, 0, 30,
                              nullptr, nullptr, nullptr, nullptr, withCity ? Json(city[1]) : Json(nullptr),
                              withCity ? Json(city[0]) : Json(nullptr), nullptr, State::isoAt(created)));
    if (first.empty()) first = id;
    last = id;
    ++made;
  }
  return Json{{"customers", count}, {"first_id", first}, {"last_id", last}};
}

}  // namespace dm::devbackend
