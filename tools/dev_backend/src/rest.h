#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// What table reads keep between requests while the state's generation stays the same: the rows of a
// read in its order (visible to the caller, past its filters), so that each page of a paged read is a
// slice of them rather than another pass over the table and another sort. Readers share it.
class ReadCache {
public:
  struct Entry {
    // The first reader makes the rows while the others wait for them. (Not std::call_once: a call
    // that throws, as a bad filter does, leaves its flag stuck in libstdc++.)
    std::mutex making;
    bool made = false;
    std::vector<const Json*> rows;
  };
  // The entry of `key` in `generation`; entries of other generations are let go.
  std::shared_ptr<Entry> entry(const std::string& key, std::uint64_t generation);

private:
  static constexpr std::size_t kEntries = 32;
  std::mutex mu_;
  std::uint64_t generation_ = 0;
  std::deque<std::pair<std::string, std::shared_ptr<Entry>>> entries_;  // oldest first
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
  ReadCache* cache = nullptr;  // for reads: the rows of earlier reads of the same generation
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
