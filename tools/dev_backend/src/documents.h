#pragma once

// What the document procedures of every area share: a stored invoice as the document map the
// application reads.

#include <string>

#include <dm/devbackend/state.h>

namespace dm::devbackend {

// The invoice, credit note or debit note row `inv` as "get_invoice" answers it: seller, branch
// name, lines in their order, payments, review state and e-invoicing state.
Json documentOf(State& s, const Json& inv);

// The e-invoicing worker behind the backend: a document this backend issued "pending" is reported
// (or cleared, when it needs clearance) once a second of the backend's clock has passed since.
// Called wherever a document's state is read.
void advanceStamp(State& s, Json& inv);

// Changes a product's stock in a branch by `delta` and records the movement ("kind": "sale", ...;
// the document it came from). Gives the quantity afterwards. A product without a stock row in the
// branch starts from 0.
double moveStock(State& s, const Caller& caller, const std::string& tenantId, const std::string& branchId,
                 const std::string& productId, double delta, const std::string& kind, const Json& doc);

}  // namespace dm::devbackend
