#pragma once

#include <functional>
#include <map>
#include <string>

#include <dm/devbackend/state.h>

namespace dm::devbackend {

struct HttpAnswer {
  int status = 200;
  std::string body;  // empty for no body
  std::string contentType = "application/json";
  std::multimap<std::string, std::string> headers;
  bool replayed = false;  // the kept answer of an earlier call with the same client id
};

struct RestRequest {
  std::string method;  // GET POST PATCH DELETE
  std::string table;
  std::multimap<std::string, std::string> params;  // decoded query parameters
  std::string body;
  bool single = false;    // Accept: application/vnd.pgrst.object+json
  std::string prefer;     // the Prefer header
};

// The REST gateway's table conventions over the in-memory tables. Throws PgError.
HttpAnswer handleRest(State& state, const Caller& caller, const RestRequest& request);

// What the hosted database does in a trigger after the gateway wrote a row of a table (a stock
// movement for a changed stock row, say). Runs inside the request's transaction; `before` is the
// row as it was, null for an insert. A later trigger of the same table replaces the earlier one.
using RestTrigger = std::function<void(State&, const Caller&, const Json* before, const Json& after)>;
void setRestTrigger(const std::string& table, RestTrigger trigger);

namespace rest_detail {
// Exposed for the tests of the pattern matcher.
bool likeMatch(const std::string& text, const std::string& pattern, bool caseless);
std::string singular(const std::string& table);
}  // namespace rest_detail

}  // namespace dm::devbackend
