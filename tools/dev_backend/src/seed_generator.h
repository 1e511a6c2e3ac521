#pragma once

#include <string>

#include <dm/devbackend/state.h>

namespace dm::devbackend {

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

}  // namespace dm::devbackend
