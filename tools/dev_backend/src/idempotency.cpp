#include "idempotency.h"

#include <array>
#include <utility>

namespace dm::devbackend {

std::string clientCallStore(State& state, const Json& params) {
  if (std::string tenant = textParam(params, "p_tenant"); !tenant.empty()) return tenant;
  // Writes on an existing document name it instead of the store.
  static const std::array<std::pair<const char*, const char*>, 5> owners{{{"p_branch", "branches"},
                                                                          {"p_invoice", "invoices"},
                                                                          {"p_customer", "customers"},
                                                                          {"p_order", "purchase_orders"},
                                                                          {"p_purchase", "purchases"}}};
  for (const auto& [param, table] : owners) {
    const std::string id = textParam(params, param);
    if (id.empty()) continue;
    if (const Json* row = state.findById(table, id))
      if (std::string tenant = state.tenantOf(table, *row); !tenant.empty()) return tenant;
  }
  return {};
}

namespace {

// The offline form of "create_sale" names the till ("p_device") and carries the number, time and
// stamp of the receipt the customer already holds.
bool offlineSaleForm(const std::string& procedure, const Json& params) {
  return procedure == "create_sale" && params.is_object() && params.contains("p_device") &&
         !params["p_device"].is_null();
}

}  // namespace

HttpAnswer callOnce(State& state, const Caller& caller, const std::string& procedure, const Json& params,
                    const std::function<HttpAnswer()>& run) {
  const std::string clientId = textParam(params, "p_client_id");
  if (clientId.empty()) return run();
  const std::string store = clientCallStore(state, params);
  // A write of no store is kept per caller, so that two users never share an
  // answer.
  const std::string key = (store.empty() ? "user:" + caller.userId : "store:" + store) + "\n" + clientId;
  // Only a member of the store (or an operator) hears a kept answer; anyone
  // else runs the procedure, which refuses them as it would without the client
  // id.
  const bool mayHear = store.empty() || state.member(store, caller.userId) || state.isOperator(caller);
  const bool offlineSale = offlineSaleForm(procedure, params);
  auto kept = state.clientCalls.find(key);
  if (mayHear && kept != state.clientCalls.end()) {
    if (kept->second.procedure != procedure)
      throw PgError::raise("duplicate_request",
                           "client id " + clientId + " was already used for " + kept->second.procedure);
    // An answer of the online form never stands for the offline form of the same sale: that
    // online attempt reached the server after the till had given up on it and printed its own
    // number, and the procedure takes the sale over. The other way round the kept offline
    // answer stands, since the sale is already there with the customer's number.
    if (!offlineSale || kept->second.offlineSale) {
      HttpAnswer a;
      a.status = kept->second.status;
      a.body = kept->second.body;
      a.replayed = true;
      return a;
    }
  }
  HttpAnswer a = run();
  if (a.status >= 200 && a.status < 300 && (kept == state.clientCalls.end() || mayHear))
    state.clientCalls.insert_or_assign(key, State::ClientCall{procedure, a.status, a.body, offlineSale});
  return a;
}

}  // namespace dm::devbackend
