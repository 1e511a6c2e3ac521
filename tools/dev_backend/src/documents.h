#pragma once

// What the procedures of several areas share about sales documents: the document map every
// document procedure answers, the seller block it carries, the simulated e-invoicing worker and
// the one writer of stock movements.

#include <string>

#include <dm/devbackend/state.h>

namespace dm::devbackend {

// The seller block of a stored invoice: its own snapshot when it has one, else the store's.
Json sellerOf(State& s, const Json& inv);
// A stored invoice as the sales document map ("get_invoice", "create_sale", ...).
Json invoiceDoc(State& s, const Json& inv);

// The e-invoicing worker behind the backend: a document this backend issued "pending" is reported
// (or cleared, when it needs clearance) once a second of the backend's clock has passed since.
// Called wherever a document's state is read.
void advanceStamp(State& s, Json& inv);

// Changes a product's stock in a branch by `delta` and records the movement ("kind": "sale",
// "return", ...; the document it came from, when one). Gives the balance afterwards. A product
// without a stock row in the branch starts from 0.
double moveStock(State& s, const Caller& caller, const std::string& tenantId, const std::string& branchId,
                 const std::string& productId, double delta, const std::string& kind, const Json& doc);

}  // namespace dm::devbackend
