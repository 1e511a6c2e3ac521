#pragma once

#include <cassert>
#include <initializer_list>
#include <string>
#include <utility>

#include <dm/devbackend/state.h>

namespace dm::devbackend {

// The columns of generated rows, in order, with null values: see rowOf.
inline Json shapeOf(std::initializer_list<const char*> columns) {
  Json shape = Json::object();
  for (const char* c : columns) shape[c] = nullptr;
  return shape;
}

// A row of `shape`'s columns holding `values` in the same order. Generated tables hold hundreds of
// thousands of rows: copying the shape and moving the values in costs a fraction of building each
// row from a list of pairs.
template <typename... Values>
Json rowOf(const Json& shape, Values&&... values) {
  Json row = shape;
  auto& members = row.get_ref<Json::object_t&>();
  assert(members.size() == sizeof...(Values));
  auto member = members.begin();
  ((member++->second = Json(std::forward<Values>(values))), ...);
  return row;
}

// Enough for the speed checks of a large catalogue, small enough to stay in
// memory.
inline constexpr int kMaxGeneratedProducts = 1'000'000;

// Adds `count` products to a store's catalogue: unique EAN-13 barcodes, the
// store's categories in turn (five made first when it has none) and a stock row
// in each of its branches. Ids and barcodes follow a running number, so the
// same calls give the same rows. Answers
// {"products","stock_rows","categories","first_barcode","last_barcode"}; throws
// PgError for an unknown store.
Json generateProducts(State& state, int count, const std::string& tenantId);

// The most documents a generated year of sales history holds.
inline constexpr int kMaxGeneratedInvoices = 2'000'000;

// At most this many generated customers in one call.
inline constexpr int kMaxGeneratedCustomers = 1'000'000;

// Adds `count` customers to a store: Arabic names of people and shops, some English names of
// foreigners and companies, unique mobile numbers ("05…", a few without one), a city for most,
// VAT and CR numbers for the companies, created over the two years before the backend's clock.
// Balances start at nothing: the sales history puts some of them in debt. Ids follow a running
// number, so the same calls give the same rows. Answers {"customers", "first_id", "last_id"};
// throws PgError for an unknown store.
Json generateCustomers(State& state, int count, const std::string& tenantId);

}  // namespace dm::devbackend
