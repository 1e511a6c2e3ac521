#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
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

// The whole in-memory state of the backend. Writes happen under the server's lock alone; reads of
// the REST gateway share it with each other, inside a ReadScope.
class State {
public:
  State();
  State(State&&) noexcept;
  State& operator=(State&&) noexcept;
  ~State();

  // Tables: rows are JSON objects. Change them through table(), find(), where(), insert() and remove():
  // those keep what a call changes (the rows it was handed, the rows it added, a table handed out
  // whole), so that a failed call can put them back and the indexes of the tables follow. Code that
  // only reads uses rows(), get() and all(), which hand out nothing for change.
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

  // A whole table, for change: kept whole until the call ends (a copy of it, inside a transaction),
  // and looked up without its indexes meanwhile. Reading code should prefer rows().
  Rows& table(const std::string& name);
  bool hasTable(const std::string& name) const { return tables.count(name) > 0; }
  // The first row (in table order) whose `column` equals `value`, or null; the rows whose column
  // equals it, in table order. Found through an index of the column, made at the first question.
  Json* find(const std::string& table, const std::string& column, const Json& value);
  Json* findById(const std::string& table, const std::string& id) { return find(table, "id", id); }
  std::vector<Json*> where(const std::string& table, const std::string& column, const Json& value);

  // Reads: the same questions without handing rows out for change.
  const Rows& rows(const std::string& table) const;
  const Json* get(const std::string& table, const std::string& column, const Json& value) const;
  const Json* getById(const std::string& table, const std::string& id) const { return get(table, "id", id); }
  std::vector<const Json*> all(const std::string& table, const std::string& column, const Json& value) const;
  // About how many rows hold the value (what the column's index lists), to choose the narrowest of
  // several lookups before making any.
  std::size_t estimate(const std::string& table, const std::string& column, const Json& value) const;

  // Raised by every finished call that changed a row (and by settle() after work outside calls):
  // what readers derive from the tables (orders, pages) holds while it stays the same. Never the
  // same for two states of one process.
  std::uint64_t generation() const { return generation_; }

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
  // Whether the caller may read `row` of `table` through the REST gateway (see AccessCheck).
  bool visible(const std::string& table, const Json& row, const Caller& caller);
  // The store a row belongs to, or empty for a row of no store (or one whose parent is gone).
  std::string tenantOf(const std::string& table, const Json& row);
  // A platform operator who has passed the second factor in this session.
  bool isOperator(const Caller& caller);

  // One call's changes, all or none: begin() starts keeping what the call is handed for change;
  // rollback() puts it back, commit() forgets it. Not nested.
  void begin();
  void commit();
  void rollback();
  // Ends work done outside a call (seeding, a test's withState, the controls): the indexes follow
  // what it changed and the generation moves on. The server calls it after each such piece of work.
  void settle();
  // After code that may have changed `tables` directly (a test's withState): settles, forgets every
  // index and moves the generation on.
  void settleAll();

  struct Unit;  // what the running call (or the work outside calls) was handed for change
  struct Indexes;

private:
  Unit& unit();
  void touchRow(const std::string& table, std::size_t pos);
  void touchWhole(const std::string& name);
  void finish(bool keepChanges);
  std::vector<std::size_t> positions(const std::string& table, const std::string& column, const Json& value) const;
  // The index of a column, made if it is not yet (with the index lock held).
  const std::unordered_map<std::string, std::vector<std::size_t>>& indexOf(const std::string& table,
                                                                          const std::string& column) const;

  std::unique_ptr<Unit> unit_;
  std::unique_ptr<Indexes> indexes_;
  std::uint64_t generation_ = 0;
};

// Marks the calling thread as a reader while it lives: what it asks of a State hands out nothing for
// change and keeps nothing, so that readers can share the state; a write from inside it throws.
class ReadScope {
public:
  ReadScope();
  ~ReadScope();
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;
  static bool active();
};

// What the REST gateway lets one caller do with a table's rows.
enum class Access { Read, Insert, Update, Delete };

// The schema's "access" rules of each table, as the hosted database's row-level policies and
// grants hold them: {"read" | "insert" | "update" | "delete": rule, "read_columns": {"<column>":
// "<permission>"}, "server_columns": ["<column>", ...]}. A rule is "signed_in" (any signed-in
// user: the platform's catalogues), "members" (active members of the row's store), "operators",
// a permission key or a list of them (a member of the row's store holding any), or {"permission":
// key or list, "own_branch": "<column>"} (a member tied to a branch reaches only rows whose column
// names that branch). An access without a rule is refused to everyone; platform operators with
// the second factor read every row. Rows of no store are the platform's: only operators and
// "signed_in" rules reach them. A "read_columns" column is left out of rows for those without its
// permission and refused when they name it; "server_columns" are written by procedures only.
//
// One check serves one request: the caller's memberships are looked up once, as the database
// sees the tables at the statement's start.
class AccessCheck {
public:
  AccessCheck(State& state, const Caller& caller);

  // Whether the table has a rule for `op` for anyone (operators' reading aside).
  bool hasRule(const std::string& table, Access op);
  bool allows(const std::string& table, Access op, const Json& row);
  // The same with the row's store already known (empty for a row of no store).
  bool allows(const std::string& table, Access op, const Json& row, const std::string& tenant);
  // Whether the caller may read `column` of the table's rows of `tenant` (empty: any of its rows).
  bool mayReadColumn(const std::string& table, const std::string& column, const std::string& tenant = {});
  // Whether the table has columns some callers may not read, and whether the caller reads all of
  // them in the rows of `tenant`.
  bool hasReadColumns(const std::string& table);
  bool mayReadAllColumns(const std::string& table, const std::string& tenant);
  // Whether only the server's procedures write `column`.
  bool serverColumn(const std::string& table, const std::string& column);
  bool isOperator();

  // Throws std::invalid_argument naming the table when a rule is not one of the forms above.
  static void checkRules(const Json& schema);

private:
  struct Rule {
    enum class Who { Nobody, SignedIn, Members, Operators } who = Who::Nobody;
    std::vector<std::string> permissions;  // any of them; empty: any member
    std::string ownBranch;                 // the row's branch column for members tied to a branch
  };
  struct TableRules {
    Rule rules[4];
    std::map<std::string, std::string> readColumns;  // column -> permission
    std::vector<std::string> serverColumns;
  };
  struct Membership {
    bool member = false;
    std::string branch;  // the branch a member is tied to; empty for the whole store
    Json permissions = Json::object();
  };
  static Rule parseRule(const std::string& table, const Json& rule);
  static TableRules parseTable(const std::string& table, const Json& rules);
  const TableRules& rulesOf(const std::string& table);
  const Membership& membershipIn(const std::string& tenant);
  bool holdsAny(const Membership& m, const std::vector<std::string>& permissions) const;

  State& state_;
  const Caller& caller_;
  std::optional<bool> operator_;
  std::map<std::string, TableRules> tables_;
  std::map<std::string, Membership> memberships_;  // by store
  std::optional<std::vector<std::string>> stores_;  // the stores the caller is an active member of
  const std::string* lastTable_ = nullptr;         // the table asked last, for rows asked in a run
  const TableRules* lastRules_ = nullptr;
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

// Text under which a value is indexed, written into `out`: equal values (1 and 1.0 alike) give
// equal texts.
void indexKey(const Json& v, std::string& out);

// Text of a parameter, or empty for null/absent.
std::string textParam(const Json& params, const std::string& name);

}  // namespace dm::devbackend
