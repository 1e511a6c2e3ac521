#pragma once

// What the document procedures of every area share: a stored invoice as the document map the
// application reads.

#include <string>

#include <dm/devbackend/state.h>

namespace dm::devbackend {

// The invoice, credit note or debit note row `inv` as "get_invoice" answers it: seller, branch
// name, lines in their order, payments, review state and e-invoicing state.
Json documentOf(State& s, const Json& inv);

}  // namespace dm::devbackend
