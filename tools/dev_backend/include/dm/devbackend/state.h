#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <dm/json.h>

namespace dm::devbackend {

// A database-style failure, answered in the gateway's error shape:
// HTTP `status` with {"code","message","details","hint"}.
struct PgError : std::runtime_error {
  PgError(int status, std::string code, const std::string& message, Json details = nullptr, Json hint = nullptr)
      : std::runtime_error(message), status(status), code(std::move(code)), details(std::move(details)),
        hint(std::move(hint)) {}
  // What a procedure's `raise exception 'text'` gives: 400 with code "P0001".
  static PgError raise(const std::string& message, Json details = nullptr) {
    return PgError(400, "P0001", message, std::move(details));
  }
  Json body() const { return Json{{"code", code}, {"message", what()}, {"details", details}, {"hint", hint}}; }

  int status;
  std::string code;
  Json details;
  Json hint;
};

using Rows = std::vector<Json>;

struct Factor {
  std::string id;
  std::string friendlyName;
  std::string secret;  // raw key bytes
  std::string status = "unverified";
  std::string createdAt;
};

struct User {
  std::string id;
  std::string email;
  std::string passwordHash;
  std::string emailConfirmedAt;  // empty while unconfirmed
  std::string createdAt;
  std::string lastSignInAt;
  Json userMetadata = Json::object();
  bool platformAdmin = false;
  bool mustChangePassword = false;
  std::vector<Factor> factors;
};

// Who is calling: empty userId for the anonymous key.
struct Caller {
  std::string userId;
  std::string email;
  Json claims = Json::object();
  bool signedIn() const { return !userId.empty(); }
  std::string aal() const { return claims.value("aal", std::string("aal1")); }
};

// The whole in-memory state of the backend. Every access happens under the server's one lock.
class State {
public:
  // Tables: rows are JSON objects. Change them through table(), find(), where(), insert() and remove():
  // those keep a table's rows before its first change inside a transaction, so that a failed call can
  // put them back without copying every table first.
  std::map<std::string, Rows> tables;
  // Constraints per table: {"<table>": {"unique": [["a","b"]], "references": {"col": "table" |
  // {"table": "t", "column": "key", "on_delete": "restrict"|"cascade"|"set null"}},
  // "columns": {"col": <default>}}}. A table with "columns" refuses unknown columns and fills defaults.
  Json schema = Json::object();
  std::map<std::string, User> users;  // by id

  // Auth bookkeeping.
  struct RefreshToken {
    std::string userId, sessionId, aal;
    bool used = false;
  };
  struct EmailToken {
    std::string userId, type;
    std::int64_t expiresAt = 0;
    bool used = false;
  };
  struct Challenge {
    std::string factorId;
    std::int64_t expiresAt = 0;
  };
  struct AuthCode {
    std::string userId, challenge, type;
    std::int64_t expiresAt = 0;
  };
  std::map<std::string, RefreshToken> refreshTokens;
  std::map<std::string, EmailToken> emailTokens;  // by token hash
  std::map<std::string, Challenge> challenges;
  std::map<std::string, AuthCode> authCodes;
  std::map<std::string, bool> endedSessions;
  Json mail = Json::array();  // e-mails the auth service "sent"

  struct Object {
    std::string bytes, contentType, cacheControl, owner, createdAt;
  };
  std::map<std::string, std::map<std::string, Object>> buckets;  // bucket -> path -> object
  struct SignedUrl {
    std::string bucket, path;
    std::int64_t expiresAt = 0;
  };
  std::map<std::string, SignedUrl> signedUrls;  // by token

  // The first answer of each write that carried "p_client_id", by store (or caller, for a write of no
  // store) and client id, so that a client repeating a write after a lost answer gets that answer back.
  struct ClientCall {
    std::string procedure;
    int status = 200;
    std::string body;
    bool offlineSale = false;  // the offline form of "create_sale" (it names the till)
  };
  std::map<std::string, ClientCall> clientCalls;

  std::int64_t clockOffsetS = 0;

  // Time as the backend sees it (wall clock moved by clockOffsetS).
  std::int64_t nowMs() const;
  std::int64_t nowS() const { return nowMs() / 1000; }
  std::string nowIso() const;  // "2026-01-01T09:00:00.000000+00:00"
  static std::string isoAt(std::int64_t ms);
  // Milliseconds since the epoch of an ISO 8601 instant ("2026-01-01T09:00:00Z", "...+03:00",
  // fractions allowed; a date alone is midnight UTC); nothing for text that is not one.
  static std::optional<std::int64_t> parseIsoMs(const std::string& text);

  static std::string newId();

  Rows& table(const std::string& name) {
    keep(name);
    return tables[name];
  }
  bool hasTable(const std::string& name) const { return tables.count(name) > 0; }
  Json* find(const std::string& table, const std::string& column, const Json& value);
  Json* findById(const std::string& table, const std::string& id) { return find(table, "id", id); }
  std::vector<Json*> where(const std::string& table, const std::string& column, const Json& value);

  // Adds a row after the table's constraints (unique keys, references); fills "id" and
  // "created_at" when absent. Throws PgError 23505 / 23503.
  Json& insert(const std::string& table, Json row);
  // Checks the constraints that `row` (already placed at index `self`, or -1 for a new row) must meet.
  void checkRow(const std::string& table, const Json& row, std::ptrdiff_t self) const;
  // Removes the rows for which `pred` holds, honouring references from other tables
  // (restrict by default, cascade when the schema says so). Returns the removed rows.
  Rows remove(const std::string& table, const std::function<bool(const Json&)>& pred);

  User* userByEmail(const std::string& email);
  User* user(const std::string& id);

  // The caller's active membership row in a store, or null.
  Json* member(const std::string& tenantId, const std::string& userId);
  // The permission map of a member: key -> limit (number) or true, from the role's grants and the
  // member's own overrides; the owner's role holds every permission of the catalogue.
  Json permissionsOf(const Json& member);
  bool can(const std::string& tenantId, const std::string& userId, const std::string& permission);
  // Row-level visibility: rows of a store (a "tenant_id" column, the "tenants" row itself, or a
  // row tied to a store through the schema's "tenant_via" column) only for its active members;
  // tables whose schema says "reads": "operators" only for platform operators; other rows for everyone.
  bool visible(const std::string& table, const Json& row, const Caller& caller);
  // The store a row belongs to, or empty for a row of no store (or one whose parent is gone).
  std::string tenantOf(const std::string& table, const Json& row);
  // A platform operator who has passed the second factor in this session.
  bool isOperator(const Caller& caller);
  // Whether the caller may write `row` of `table` through the REST gateway: visible, the table's
  // "writes" rule ("members" by default, "operators" or "none") and its "write_permission".
  bool writable(const std::string& table, const Json& row, const Caller& caller);

  // One call's changes, all or none: begin() starts keeping tables as they are first reached;
  // rollback() puts back those kept, commit() forgets them. Not nested.
  void begin();
  void commit();
  void rollback();

private:
  void keep(const std::string& name);
  // The tables reached in the running transaction as they were before it (none for a table it made).
  std::optional<std::map<std::string, std::optional<Rows>>> kept_;
};

// Runs a call as one transaction of `state`: whatever it changed is put back when it throws.
template <typename Call>
auto inTransaction(State& state, Call&& call) -> decltype(call()) {
  state.begin();
  try {
    auto result = call();
    state.commit();
    return result;
  } catch (...) {
    state.rollback();
    throw;
  }
}

// What a procedure gets: the state (already locked) and the caller.
struct ProcContext {
  State& state;
  const Caller& caller;

  // The caller's user id; throws 42501 for the anonymous key.
  const std::string& requireUser() const;
  // The caller's active membership row in the store; throws 42501 when there is none.
  Json& requireMember(const std::string& tenantId) const;
  // requireMember plus a permission check; throws 42501 when the permission is not granted.
  Json& requirePermission(const std::string& tenantId, const std::string& permission) const;
  // The caller is a platform operator with the second factor (aal2); throws 42501 otherwise.
  void requireOperator() const;
};

// Text of a parameter, or empty for null/absent.
std::string textParam(const Json& params, const std::string& name);

}  // namespace dm::devbackend
