#pragma once

// What the document procedures of every area share: a stored invoice as the document map the
// application reads, and one entry of a store's activity log.

#include <string>

#include <dm/devbackend/state.h>

namespace dm::devbackend {

// The invoice, credit note or debit note row `inv` as "get_invoice" answers it: seller, branch
// name, lines in their order, payments, review state and e-invoicing state.
Json documentOf(State& s, const Json& inv);

// Records one entry of the store's activity log, written by the server as a change happens.
void writeAudit(State& s, const Caller& caller, const std::string& tenantId, const std::string& action,
                const std::string& entity, const Json& entityId, Json details);

}  // namespace dm::devbackend
