#pragma once

#include <functional>
#include <map>
#include <string>

#include <dm/devbackend/server.h>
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
  const std::map<std::string, RowRule>* rules = nullptr;  // tables' own rules for written rows
  std::size_t maxRows = 0;  // the most rows a read answers (0: no cap); embedded rows do not count
};

// The REST gateway's table conventions over the in-memory tables. Throws PgError.
HttpAnswer handleRest(State& state, const Caller& caller, const RestRequest& request);

// A row trigger, as the database runs one: called inside a REST write's transaction after each
// row the write inserts (`before` null) or changes, so what it writes stands or falls with the
// write. One per table, for the whole process; a later one replaces the earlier.
using RowTrigger = std::function<void(State& state, const Caller& caller, const Json* before, const Json& after)>;
void setRowTrigger(const std::string& table, RowTrigger trigger);

namespace rest_detail {
// Exposed for the tests of the pattern matcher.
bool likeMatch(const std::string& text, const std::string& pattern, bool caseless);
std::string singular(const std::string& table);
}  // namespace rest_detail

}  // namespace dm::devbackend
