// Procedures of the product catalogue: costs, manual stock changes and the stock history, store
// barcodes, spreadsheet imports, product models with their variants, and starter items.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <dm/devbackend/server.h>

#include "rest.h"
#include "stock_moves.h"

namespace dm::devbackend {

namespace {

// Answers catalogue calls: a handler gets a ProcContext and JSON parameters, checks the caller's
// membership or permission, then reads or changes tables of the shared State and replies in JSON,
// with refusals thrown as PgError. Manual adjustments and imports change quantities through
// applyStockChange, while stockRowWritten only records a movement for a stock row that is already
// written. StoreBarcodes supplies codes both to single products and to the variants of a model.
// The two register functions at the end connect the handlers, the products rule and the stock
// trigger to the server, so a new handler also needs a line there.
constexpr int kImportBatch = 500;
constexpr int kMaxCombinations = 400;

// Returns a copy, with null for a missing key and also when the row itself is not an object, so
// callers can pass unchecked request lines.
Json orNull(const Json& row, const char* key) { return row.is_object() && row.contains(key) ? row[key] : Json(nullptr); }

// A missing key, a null and a value of another type all give the empty string, so callers test
// empty() and need no type check. A number is not turned into text.
std::string text(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
}

// Blank input needs the early return: find_first_not_of gives npos there, which is no valid start
// for substr.
std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Counts characters in UTF-8 text by skipping continuation bytes (those of the form 10xxxxxx), so
// an Arabic letter of two bytes counts once against the length limits.
std::size_t codePoints(const std::string& s) {
  return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A number given as a JSON number or numeric text; none for anything else.
std::optional<double> number(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    // std::stod throws on text that does not start with a number, the empty string included, and
    // on values out of range; the catch turns these into none.
    try {
      std::size_t used = 0;
      const std::string t = trimmed(v.get<std::string>());
      const double d = std::stod(t, &used);
      // The whole text must be used up: "12.5" gives 12.5, while "12kg" stops after two characters
      // and gives none.
      if (used == t.size()) return d;
    } catch (...) {
    }
  }
  return std::nullopt;
}

// A movement without a numeric id counts as 0, so in the history it sorts after those with
// positive ids.
double idOf(const Json& move) {
  const Json& id = move.is_object() && move.contains("id") ? move["id"] : Json();
  return id.is_number() ? id.get<double>() : 0;
}

// Only a JSON true counts; a missing key, null, the number 1 and the text "true" do not.
bool isTrue(const Json& row, const char* key) { return row.is_object() && row.value(key, Json(false)) == true; }

// A product of the store, or the failure the hosted procedures answer.
Json& productIn(State& s, const std::string& tenant, const std::string& id) {
  Json* p = s.findById("products", id);
  // A product of another store gives the same error as one that does not exist, so the reply does
  // not reveal that the id is in use elsewhere.
  if (!p || text(*p, "tenant_id") != tenant) throw PgError::raise("product_not_found");
  return *p;
}

// Like productIn, treats a branch of another store as an unknown one.
void checkBranch(State& s, const std::string& tenant, const std::string& branch) {
  const Json* b = s.findById("branches", branch);
  if (!b || text(*b, "tenant_id") != tenant) throw PgError::raise("invalid_branch");
}

// A member tied to one branch works in that branch only.
void checkOwnBranch(const Json& member, const std::string& branch) {
  // A null or missing branch_id means the member is not tied to a branch and passes for every
  // branch.
  const Json own = orNull(member, "branch_id");
  if (own.is_string() && own.get<std::string>() != branch) throw PgError(403, "42501", "permission denied: another branch");
}

// Weights the digits 1, 3, 1, 3 and so on from the left, then takes what is missing to the next
// multiple of ten. For 200000000001 the sum is 2 + 1 * 3 = 5, so the digit is 5 and the full code
// is 2000000000015. The outer % 10 turns 10 into 0 when the sum is already a multiple of ten. The
// argument must hold at least twelve digits.
int checkDigit(const std::string& twelve) {
  int sum = 0;
  for (std::size_t i = 0; i < 12; ++i) sum += (twelve[i] - '0') * (i % 2 == 0 ? 1 : 3);
  return (10 - sum % 10) % 10;
}

// Store barcodes: EAN-13 in the in-store range (first digit 2), counted on from the highest one
// the store has, never one it already uses.
class StoreBarcodes {
public:
  // Reads the store's barcodes once, at construction. Codes written to products later by other
  // means are unknown to this object, so it is built just before use.
  StoreBarcodes(State& s, const std::string& tenant) {
    for (const Json& p : s.rows("products")) {
      if (text(p, "tenant_id") != tenant) continue;
      const std::string b = text(p, "barcode");
      if (b.empty()) continue;
      used_.insert(b);
      // Every barcode goes into used_, but only those of 13 digits that start with 2 move the
      // counter. The check digit is cut off first: 2000000000053 gives 200000000005, so counting
      // goes on from 200000000006. The digits-only test also keeps std::stoll from meeting other
      // characters.
      if (b.size() == 13 && b[0] == '2' && b.find_first_not_of("0123456789") == std::string::npos)
        next_ = std::max(next_, std::stoll(b.substr(0, 12)) + 1);
    }
  }
  // Each code returned is added to used_ as well, so one object can number many new products
  // before any of them is stored.
  std::string next() {
    for (;;) {
      std::string twelve = std::to_string(next_++);
      const std::string code = twelve + char('0' + checkDigit(twelve));
      if (used_.insert(code).second) return code;
    }
  }

private:
  std::set<std::string> used_;
  long long next_ = 200000000001LL;
};

// A new product of the store: the table's defaults fill in what the caller does not give.
Json newProduct(const std::string& tenant) { return Json{{"tenant_id", tenant}}; }

// ---- costs and stock ----------------------------------------------------------------------

Json productCosts(ProcContext& ctx, const Json& p) {
  // Membership is required, but a member without products.manage gets an empty list and not an
  // error.
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requireMember(tenant);
  Json out = Json::array();
  // Costs are for those who manage the catalogue.
  if (!ctx.state.can(tenant, ctx.caller.userId, "products.manage")) return out;
  // Read in pages when asked, as a catalogue of any size is: "p_limit" rows after the id "p_after",
  // in the order of ids.
  const bool paged = p.contains("p_limit") && p["p_limit"].is_number_integer();
  // A limit below 0 becomes 0, which gives an empty page, and one above 10,000 is cut to 10,000.
  // Without an integer p_limit both paging parameters are ignored and all the costs are returned.
  const std::int64_t limit = paged ? std::clamp<std::int64_t>(p["p_limit"].get<std::int64_t>(), 0, 10'000) : 0;
  // An empty p_after sorts before every non-empty id, so the first page needs no special case. The
  // caller passes the last product_id of one page to get the next.
  const std::string after = textParam(p, "p_after");
  std::vector<const Json*> rows;
  for (const Json* row : ctx.state.all("products", "tenant_id", tenant))
    if (!orNull(*row, "cost").is_null() && (!paged || text(*row, "id") > after)) rows.push_back(row);
  if (paged) {
    const auto byId = [](const Json* a, const Json* b) { return text(*a, "id") < text(*b, "id"); };
    const auto page = rows.begin() + std::ptrdiff_t(std::min<std::size_t>(rows.size(), std::size_t(limit)));
    // Only the rows of the page need to be in order. With 5,000 matches and a limit of 100, the
    // 100 smallest ids are sorted to the front and the rest are dropped.
    std::partial_sort(rows.begin(), page, rows.end(), byId);
    rows.erase(page, rows.end());
  }
  for (const Json* row : rows) out.push_back(Json{{"product_id", (*row)["id"]}, {"cost", (*row)["cost"]}});
  return out;
}

// Checks run from the permission through branch, product, quantity, reason and note to the stock
// on hand, and the first that fails decides the error. Nothing is written until all have passed.
Json adjustStock(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = ctx.requirePermission(tenant, "inventory.adjust");
  State& s = ctx.state;
  const std::string branch = textParam(p, "p_branch");
  checkBranch(s, tenant, branch);
  checkOwnBranch(member, branch);
  const Json& product = productIn(s, tenant, textParam(p, "p_product"));
  // Services are refused with the same error as a bad quantity.
  if (isTrue(product, "is_service")) throw PgError::raise("invalid_quantity");
  const auto delta = number(orNull(p, "p_delta"));
  // std::stod accepts texts such as "inf" and "nan", hence the test for a finite number. Changes
  // smaller than half a thousandth count as no change and are refused.
  if (!delta || !std::isfinite(*delta) || std::abs(*delta) < 0.0005) throw PgError::raise("invalid_quantity");
  static const std::set<std::string> reasons{"received", "damaged", "other", "count"};
  const std::string reason = textParam(p, "p_reason");
  if (!reasons.count(reason)) throw PgError::raise("invalid_reason");
  const std::string note = trimmed(textParam(p, "p_note"));
  if (codePoints(note) > 200) throw PgError::raise("invalid_note");
  const std::string productId = text(product, "id");
  // The small tolerance lets rounding errors pass when stock is taken down to zero. With 2 in
  // stock, a change of -2 is accepted, while -2.001 would leave -0.001 and is refused.
  if (stockOf(s, branch, productId) + *delta < -0.0005) throw PgError::raise("insufficient_stock");
  StockChange c(tenant, branch, productId, *delta, "adjust");
  c.reason = reason;
  c.note = note.empty() ? Json(nullptr) : Json(note);
  c.by = memberName(s, tenant, ctx.caller);
  return applyStockChange(s, c);
}

// Newest movements come first. To read on, the caller passes the last id it got as p_before, for
// as long as "more" is true.
Json stockHistory(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requireMember(tenant);
  State& s = ctx.state;
  // Either permission is enough, since both catalogue managers and those who adjust stock may read
  // the history.
  if (!s.can(tenant, ctx.caller.userId, "products.manage") && !s.can(tenant, ctx.caller.userId, "inventory.adjust"))
    throw PgError(403, "42501", "permission denied: stock history");
  const std::string product = text(productIn(s, tenant, textParam(p, "p_product")), "id");
  const std::string branch = textParam(p, "p_branch");
  const Json before = orNull(p, "p_before");
  const auto limitGiven = number(orNull(p, "p_limit"));
  // 50 rows unless the caller gives a limit, and between 1 and 200 in every case.
  const std::size_t limit = std::size_t(std::clamp(limitGiven ? int(*limitGiven) : 50, 1, 200));

  std::vector<const Json*> moves;
  for (const Json& m : s.rows("stock_movements")) {
    // An empty branch means the movements of all branches.
    if (text(m, "product_id") != product || (!branch.empty() && text(m, "branch_id") != branch)) continue;
    // Strictly smaller, so the movement the last page ended with is not repeated. A p_before that
    // is not a JSON number is ignored.
    if (before.is_number() && !(idOf(m) < before.get<double>())) continue;
    moves.push_back(&m);
  }
  std::sort(moves.begin(), moves.end(), [](const Json* a, const Json* b) { return idOf(*a) > idOf(*b); });
  // Keeps each branch name after its first lookup, because many movements share a few branches. A
  // branch that is not found is kept as null and not searched for again.
  std::map<std::string, Json> names;
  const auto branchName = [&](const std::string& id) -> Json {
    if (id.empty()) return nullptr;
    auto it = names.find(id);
    if (it == names.end()) {
      const Json* b = s.findById("branches", id);
      it = names.emplace(id, b ? orNull(*b, "name") : Json(nullptr)).first;
    }
    return it->second;
  };
  Json rows = Json::array();
  for (std::size_t i = 0; i < moves.size() && i < limit; ++i) {
    const Json& m = *moves[i];
    rows.push_back(Json{{"id", m["id"]},
                        {"at", orNull(m, "at")},
                        {"branch_id", orNull(m, "branch_id")},
                        {"branch_name", branchName(text(m, "branch_id"))},
                        {"delta", orNull(m, "delta")},
                        {"balance", orNull(m, "balance")},
                        {"kind", orNull(m, "kind")},
                        {"reason", orNull(m, "reason")},
                        {"note", orNull(m, "note")},
                        {"doc_type", orNull(m, "doc_type")},
                        {"doc_id", orNull(m, "doc_id")},
                        {"doc_no", orNull(m, "doc_no")},
                        {"other_branch", branchName(text(m, "other_branch_id"))},
                        {"by", orNull(m, "by")}});
  }
  // All matches were collected before the cut, so "more" is exact: 50 matches with a limit of 50
  // give false, 51 give true.
  return Json{{"rows", rows}, {"more", moves.size() > limit}};
}

// A REST write of a stock row (the product editor's opening quantities) leaves its movement.
void stockRowWritten(State& s, const Caller& caller, const Json* before, const Json& after) {
  // No earlier row means the stock row is new, and its old quantity counts as 0.
  const double was = before ? number(orNull(*before, "quantity")).value_or(0) : 0;
  const double now = number(orNull(after, "quantity")).value_or(0);
  // A write that leaves the quantity as it was, such as one that changes another column, records
  // no movement.
  if (std::abs(now - was) < 1e-9) return;
  std::string tenant = text(after, "tenant_id");
  // The written row may lack its tenant, in which case the product tells which store the movement
  // belongs to.
  if (tenant.empty())
    if (const Json* product = s.findById("products", text(after, "product_id"))) tenant = text(*product, "tenant_id");
  StockChange c(tenant, text(after, "branch_id"), text(after, "product_id"), now - was, "opening");
  c.by = memberName(s, tenant, caller);
  // The row already holds the new quantity, so the change is only recorded and not applied again.
  // Going from 5 to 8 records a delta of 3 and passes 8 along.
  recordStockMove(s, c, now);
}

// ---- barcodes, imports, models --------------------------------------------------------------

Json assignStoreBarcode(ProcContext& ctx, const Json& p) {
  State& s = ctx.state;
  Json* product = s.findById("products", textParam(p, "p_product"));
  if (!product) throw PgError::raise("product_not_found");
  const std::string tenant = text(*product, "tenant_id");
  // The store is taken from the product and not from a parameter, so the permission can be checked
  // only after the lookup.
  ctx.requirePermission(tenant, "products.manage");
  // The new code replaces any barcode the product already has.
  const std::string code = StoreBarcodes(s, tenant).next();
  product = s.findById("products", textParam(p, "p_product"));
  (*product)["barcode"] = code;
  return code;
}

// Each row updates the product it matches or creates one, adding missing categories and models on
// the way. When a branch is given, the row's quantity becomes that branch's stock.
Json importProducts(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  const Json& member = ctx.requirePermission(tenant, "products.manage");
  State& s = ctx.state;
  const std::string branch = textParam(p, "p_branch");
  if (!branch.empty()) {
    checkBranch(s, tenant, branch);
    checkOwnBranch(member, branch);
  }
  const Json rows = orNull(p, "p_rows");
  // An import holds 1 to 500 rows; a longer sheet has to be sent in several calls.
  if (!rows.is_array() || rows.empty() || rows.size() > std::size_t(kImportBatch)) throw PgError::raise("invalid_lines");
  const std::string by = memberName(s, tenant, ctx.caller);

  // The store's products found by barcode, or by name when a row has no barcode.
  Rows& products = s.table("products");
  // The maps hold positions in the table and not pointers, because adding products can move the
  // rows. emplace keeps the first product when several share a name or barcode.
  std::map<std::string, std::size_t> byBarcode, byName;
  for (std::size_t i = 0; i < products.size(); ++i) {
    if (text(products[i], "tenant_id") != tenant) continue;
    if (!text(products[i], "barcode").empty()) byBarcode.emplace(text(products[i], "barcode"), i);
    byName.emplace(text(products[i], "name"), i);
  }
  std::map<std::string, std::string> categories, models;
  for (const Json& c : s.rows("product_categories"))
    if (text(c, "tenant_id") == tenant) categories.emplace(text(c, "name"), text(c, "id"));
  for (const Json& m : s.rows("product_models"))
    if (text(m, "tenant_id") == tenant) models.emplace(text(m, "name"), text(m, "id"));

  long long created = 0, updated = 0, stock = 0;
  for (const Json& row : rows) {
    const std::string name = trimmed(text(row, "name"));
    const auto price = number(orNull(row, "price"));
    // Zero is a valid price here; a missing or negative one refuses the import.
    if (name.empty() || !price || *price < 0) throw PgError::raise("invalid_lines");
    // Holds only what the row gives, so an update leaves the product's other columns alone. A row
    // without a barcode or category does not clear the stored one.
    Json fields = Json::object();
    fields["name"] = name;
    fields["price"] = *price;
    if (!text(row, "name_en").empty()) fields["name_en"] = text(row, "name_en");
    const std::string barcode = text(row, "barcode");
    if (!barcode.empty()) fields["barcode"] = barcode;
    if (const std::string category = trimmed(text(row, "category")); !category.empty()) {
      // The new category goes into the map at once, so later rows with the same name reuse it.
      if (!categories.count(category))
        categories[category] =
            s.insert("product_categories", Json{{"tenant_id", tenant}, {"name", category}, {"name_en", nullptr},
                                                {"icon", nullptr}, {"sort", 100}})["id"];
      fields["category_id"] = categories[category];
    }
    if (const std::string model = trimmed(text(row, "model")); !model.empty()) {
      // A new model takes its category and option names from the first row that names it. A model
      // that already exists keeps its own.
      if (!models.count(model))
        models[model] = s.insert("product_models", Json{{"tenant_id", tenant},
                                                        {"name", model},
                                                        {"name_en", nullptr},
                                                        {"category_id", fields.value("category_id", Json())},
                                                        {"option_names", row.value("option_names", Json::array())},
                                                        {"image_path", nullptr}})["id"];
      fields["model_id"] = models[model];
      fields["options"] = row.value("options", Json::array());
    }

    // A row with a barcode is matched by barcode alone: if that is unknown, a new product is
    // created even when the name exists. Only rows without a barcode are matched by name.
    const auto& index = barcode.empty() ? byName : byBarcode;
    const auto found = index.find(barcode.empty() ? name : barcode);
    std::string productId;
    if (found != index.end()) {
      Json merged = products[found->second];
      for (auto it = fields.begin(); it != fields.end(); ++it) merged[it.key()] = it.value();
      // The check runs on a merged copy, so a row it refuses does not overwrite the stored
      // product.
      s.checkRow("products", merged, std::ptrdiff_t(found->second));
      products[found->second] = merged;
      productId = text(merged, "id");
      ++updated;
    } else {
      Json fresh = newProduct(tenant);
      for (auto it = fields.begin(); it != fields.end(); ++it) fresh[it.key()] = it.value();
      productId = text(s.insert("products", fresh), "id");
      // The product just inserted is the last row of the table. Indexing it here lets a repeated
      // row find it: two rows with the same new barcode give one created and one updated.
      const std::size_t at = products.size() - 1;
      if (!barcode.empty()) byBarcode.emplace(barcode, at);
      byName.emplace(name, at);
      ++created;
    }

    const auto quantity = number(orNull(row, "quantity"));
    if (!branch.empty() && quantity && *quantity >= 0) {
      // The quantity replaces the branch's stock.
      const double delta = *quantity - stockOf(s, branch, productId);
      if (std::abs(delta) > 1e-9) {
        StockChange c(tenant, branch, productId, delta, "import");
        c.by = by;
        applyStockChange(s, c);
      }
      // Counts the rows whose quantity was taken, including those that already matched the stock.
      ++stock;
    }
  }
  return Json{{"created", created}, {"updated", updated}, {"stock", stock}};
}

// Creates a model with a product for every combination of its option values, or extends an
// existing model with the combinations it lacks.
Json saveProductModel(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "products.manage");
  State& s = ctx.state;
  const Json* store = s.findById("tenants", tenant);
  // Variants count as switched on unless the store's modules say false.
  if (store && store->value("modules", Json::object()).value("variants", Json(true)) == false)
    throw PgError::raise("variants_off");

  const std::string name = trimmed(textParam(p, "p_name"));
  const Json options = orNull(p, "p_options");
  // A model has one to three options, for example size and colour.
  if (name.empty() || !options.is_array() || options.empty() || options.size() > 3)
    throw PgError::raise("model_options_invalid");
  std::vector<std::string> optionNames;
  std::vector<std::vector<std::string>> values;
  long long combinations = 1;
  for (const Json& o : options) {
    const std::string optionName = trimmed(text(o, "name"));
    const Json list = orNull(o, "values");
    if (optionName.empty() || std::count(optionNames.begin(), optionNames.end(), optionName) || !list.is_array() ||
        list.empty())
      throw PgError::raise("model_options_invalid");
    std::vector<std::string> vs;
    for (const Json& v : list) {
      const std::string value = v.is_string() ? trimmed(v.get<std::string>()) : std::string();
      // Values are compared after trimming, so "50" and " 50" count as duplicates. Two equal
      // values would produce the same variant twice.
      if (value.empty() || codePoints(value) > 30 || std::count(vs.begin(), vs.end(), value))
        throw PgError::raise("model_options_invalid");
      vs.push_back(value);
    }
    optionNames.push_back(optionName);
    values.push_back(vs);
    // Three sizes in four colours make 12 variants.
    combinations *= static_cast<long long>(vs.size());
  }
  if (combinations > kMaxCombinations) throw PgError::raise("model_too_many");
  const auto price = number(orNull(p, "p_price"));
  if (!price || *price < 0) throw PgError::raise("invalid_amount");
  const Json cost = orNull(p, "p_cost");
  const Json category = orNull(p, "p_category");
  const std::string nameEn = trimmed(textParam(p, "p_name_en"));

  // The variants the model has: their values may be added to, never taken away.
  std::set<std::vector<std::string>> existing;
  std::string modelId = textParam(p, "p_model");
  if (!modelId.empty()) {
    Json* model = s.findById("product_models", modelId);
    if (!model || text(*model, "tenant_id") != tenant) throw PgError::raise("model_not_found");
    // The names must be the same and in the same order, because a variant stores its values by
    // position.
    if ((*model).value("option_names", Json::array()) != Json(optionNames)) throw PgError::raise("model_options_fixed");
    for (const Json* v : s.where("products", "model_id", modelId)) {
      const auto have = v->value("options", Json::array()).get<std::vector<std::string>>();
      // Each value in use must still be in the list at its position. If a variant has size 50, the
      // new list of sizes has to contain 50.
      for (std::size_t i = 0; i < have.size() && i < values.size(); ++i)
        if (!std::count(values[i].begin(), values[i].end(), have[i])) throw PgError::raise("model_options_fixed");
      // Remembered so that the loop below creates only what is missing. Variants that exist keep
      // their own name, price and cost.
      existing.insert(have);
    }
    model = s.findById("product_models", modelId);
    (*model)["name"] = name;
    (*model)["name_en"] = nameEn.empty() ? Json(nullptr) : Json(nameEn);
    (*model)["category_id"] = category;
  } else {
    modelId = text(s.insert("product_models", Json{{"tenant_id", tenant},
                                                   {"name", name},
                                                   {"name_en", nameEn.empty() ? Json(nullptr) : Json(nameEn)},
                                                   {"category_id", category},
                                                   {"option_names", optionNames},
                                                   {"image_path", nullptr}}),
                   "id");
  }

  // One object serves the whole loop, so the variants get different codes without a new scan of
  // the products for each.
  StoreBarcodes barcodes(s, tenant);
  const bool giveBarcodes = orNull(p, "p_barcodes") == true;
  long long created = 0;
  // One position per option, moved like the wheels of a counter.
  std::vector<std::size_t> at(values.size(), 0);
  for (long long n = 0; n < combinations; ++n) {
    std::vector<std::string> combo;
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
      combo.push_back(values[i][at[i]]);
      joined += " · " + values[i][at[i]];
    }
    // The last option turns fastest: 50 أسود, 50 كحلي, 52 أسود ...
    for (std::size_t i = values.size(); i-- > 0;) {
      // Moves the last wheel that still has a next value; each wheel that runs out goes back to 0
      // and passes the step to the one on its left. With two options of two values the positions
      // run 0 0, 0 1, 1 0, 1 1.
      if (++at[i] < values[i].size()) break;
      at[i] = 0;
    }
    // The wheels have already moved on here, so skipping an existing variant does not stop the
    // count.
    if (existing.count(combo)) continue;
    Json fresh = newProduct(tenant);
    fresh["name"] = name + joined;
    fresh["name_en"] = nameEn.empty() ? Json(nullptr) : Json(nameEn + joined);
    fresh["barcode"] = giveBarcodes ? Json(barcodes.next()) : Json(nullptr);
    fresh["price"] = *price;
    fresh["cost"] = cost;
    fresh["category_id"] = category;
    fresh["model_id"] = modelId;
    fresh["options"] = combo;
    s.insert("products", fresh);
    ++created;
  }
  return Json{{"model_id", modelId}, {"created", created}};
}

// ---- starter items ------------------------------------------------------------------------

bool isStarterItem(const Json& row, const std::string& tenant) {
  // A starter item counts as such only while it is inactive. Once activated it can no longer be
  // activated again or discarded by the procedures below.
  return text(row, "tenant_id") == tenant && isTrue(row, "is_starter") && !isTrue(row, "is_active");
}

// Activates what it can and returns how many. An unknown product, one that is no waiting starter
// item or a price that is not above zero is passed over without an error.
Json activateStarterProducts(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "products.manage");
  const Json items = orNull(p, "p_items");
  if (!items.is_array()) throw PgError::raise("invalid_lines");
  long long activated = 0;
  for (const Json& item : items) {
    Json* product = ctx.state.findById("products", text(item, "id"));
    const auto price = number(orNull(item, "price"));
    if (!product || !isStarterItem(*product, tenant) || !price || *price <= 0) continue;
    (*product)["price"] = *price;
    (*product)["is_active"] = true;
    ++activated;
  }
  return activated;
}

Json discardStarterProducts(ProcContext& ctx, const Json& p) {
  const std::string tenant = textParam(p, "p_tenant");
  ctx.requirePermission(tenant, "products.manage");
  // Removes the store's starter items that were not activated and keeps those that were.
  const Rows gone = ctx.state.remove("products", [&](const Json& row) { return isStarterItem(row, tenant); });
  return gone.size();
}

// A product's VAT rate follows the category it is written with, unless the write names the rate
// too: the product editor chooses a category only, and a zero-rated, exempt or out-of-scope product
// charges no VAT.
void productsRule(ProcContext&, const std::string&, RowChange& c) {
  // Acts only when the write names vat_category without vat_rate. A price change, for instance,
  // leaves the rate as it is.
  if (!c.after || !c.columns || !c.columns->contains("vat_category") || c.columns->contains("vat_rate")) return;
  const Json& category = (*c.after)["vat_category"];
  (*c.after)["vat_rate"] = category.is_string() && category != "S" ? 0 : 15;
}

}  // namespace

void registerCatalogueRules(const std::function<void(const std::string&, RowRule)>& addRule) {
  addRule("products", productsRule);
}

// The names here are the ones clients call, so renaming one breaks its callers.
void registerCatalogueProcedures(const std::function<void(const std::string&, Procedure)>& add) {
  add("product_costs", productCosts);
  add("adjust_stock", adjustStock);
  add("stock_history", stockHistory);
  add("assign_store_barcode", assignStoreBarcode);
  add("import_products", importProducts);
  add("save_product_model", saveProductModel);
  add("activate_starter_products", activateStarterProducts);
  add("discard_starter_products", discardStarterProducts);
  // A trigger on the table and not a procedure: it covers stock rows written directly, which do
  // not pass through adjustStock or importProducts.
  setRowTrigger("branch_stock", stockRowWritten);
}

}  // namespace dm::devbackend
