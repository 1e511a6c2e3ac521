#pragma once

#include <functional>
#include <string>

#include <dm/devbackend/state.h>

#include "rest.h"

namespace dm::devbackend {

// The store a write belongs to, for keeping its client id: "p_tenant", else the
// store of the row that "p_branch", "p_invoice", "p_customer", "p_order" or
// "p_purchase" names. Empty when none says.
std::string clientCallStore(State& state, const Json& params);

// Runs a procedure at most once per (store, "p_client_id"). The first
// successful answer is kept; a repeat of the same procedure answers it again
// (marked `replayed`) without running anything, and the same client id sent to
// another procedure is refused with "duplicate_request". One exception: the
// offline form of "create_sale" is never answered with an answer kept from its
// online form (the procedure takes that sale over), and its answer is kept in
// the online one's place. A failed call keeps
// nothing, as its transaction rolled back, so a retry after a refusal runs
// again. Calls without a client id simply run. `run` is the whole call,
// transaction included.
HttpAnswer callOnce(State& state, const Caller& caller, const std::string& procedure, const Json& params,
                    const std::function<HttpAnswer()>& run);

}  // namespace dm::devbackend
