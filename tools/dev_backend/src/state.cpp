/*
 * Keeps a backend's tables in memory as JSON rows and answers for them much as an SQL database
 * would: unique keys, references, check constraints, defaults, transactions and row access.
 * Lookups go through positions(), which uses column indexes made on demand. Rows handed out for
 * change are first noted in a Unit, which rollback() plays backwards and finish() uses to bring
 * the indexes and the generation number up to date. AccessCheck reads the schema's access rules
 * and the member tables for one caller, and ProcContext turns the same questions into thrown
 * errors.
 */
#include <dm/devbackend/state.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <variant>

#include "crypto.h"

namespace dm::devbackend {

namespace {

// References of the schema in one form: column -> {table, column, on_delete}.
struct Ref {
  std::string column, table, targetColumn, onDelete;
};

std::vector<Ref> referencesOf(const Json& schema, const std::string& table) {
  std::vector<Ref> out;
  if (!schema.contains(table)) return out;
  // value() returns a copy here, which the const reference keeps alive for the loop.
  const Json& refs = schema[table].value("references", Json::object());
  for (auto it = refs.begin(); it != refs.end(); ++it) {
    // The short form "store_id": "stores" means column "id" of stores with "restrict"; the object
    // form may override both.
    Ref r{it.key(), "", "id", "restrict"};
    if (it.value().is_string()) {
      r.table = it.value().get<std::string>();
    } else {
      r.table = it.value().value("table", "");
      r.targetColumn = it.value().value("column", "id");
      r.onDelete = it.value().value("on_delete", "restrict");
    }
    out.push_back(r);
  }
  return out;
}

// Strings go in bare, since dump() would put quotes around them; the number 5 becomes "5".
std::string keyText(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// A missing column and an explicit null count alike as not set, as a database row has no missing
// columns.
bool isSet(const Json& row, const std::string& column) { return row.contains(column) && !row[column].is_null(); }

// The check digit of a Saudi national or residence ID: the digits at odd places doubled (the
// two digits of the product added), plus the digits at even places, make a multiple of 10.
bool saudiIdDigitOk(const std::string& id) {
  if (id.size() != 10) return false;
  int sum = 0;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(id[i]))) return false;
    int d = id[i] - '0';
    // Index 0 is the first, odd place. Subtracting 9 adds the two digits of a product: 7 doubled
    // is 14, and 14 - 9 = 5 = 1 + 4. So "1000000008" gives 2 + 8 = 10 and passes.
    if (i % 2 == 0) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return sum % 10 == 0;
}

// A table's check constraints, as the database keeps them: {"<name>": {"column": c, "pattern":
// regex, "check_digit": "saudi_id", "paired_with": other column, "when": {"<column>": value}}}.
// A null value passes, as in SQL, except that "paired_with" wants both set or both null; "when"
// limits the check to rows whose column holds that value.
void checkConstraints(const std::string& table, const Json& checks, const Json& row) {
  for (auto it = checks.begin(); it != checks.end(); ++it) {
    const Json& c = it.value();
    bool applies = true;
    const Json when = c.value("when", Json::object());
    // Every column named in "when" must match; with no "when" the check applies to each row.
    for (auto w = when.begin(); w != when.end(); ++w) applies &= row.contains(w.key()) && row[w.key()] == w.value();
    if (!applies) continue;
    const std::string column = c.value("column", "");
    bool ok = true;
    // Compared before the null test below, because a pair with one side missing has to fail even
    // when the checked column is the null one.
    if (c.contains("paired_with")) ok = isSet(row, column) == isSet(row, c["paired_with"].get<std::string>());
    if (ok && isSet(row, column)) {
      const std::string value = keyText(row[column]);
      // regex_match wants the whole value to fit, so a pattern needs no ^ and $. Numbers are
      // matched by their text from keyText().
      if (c.contains("pattern")) ok = std::regex_match(value, std::regex(c["pattern"].get<std::string>()));
      if (ok && c.value("check_digit", "") == "saudi_id") ok = saudiIdDigitOk(value);
    }
    // The first failing check ends the work, so one error is reported even when several checks
    // fail.
    if (!ok)
      throw PgError(400, "23514", "new row for relation \"" + table + "\" violates check constraint \"" + it.key() + "\"");
  }
}

}  // namespace

// clockOffsetS, in seconds, shifts the clock of this state; nowIso() and the "now()" defaults
// follow it.
std::int64_t State::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + clockOffsetS * 1000;
}

// Writes UTC with six decimals, the last three always 0 as the input has milliseconds: 1234 gives
// "1970-01-01T00:00:01.234000+00:00".
std::string State::isoAt(std::int64_t ms) {
  const std::time_t s = std::time_t(ms / 1000);
  std::tm tm{};
  // gmtime_r fills a local tm, where gmtime would share one buffer between threads.
  gmtime_r(&s, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char frac[16];
  std::snprintf(frac, sizeof frac, ".%06d", int(ms % 1000) * 1000);
  return std::string(buf) + frac + "+00:00";
}

std::string State::nowIso() const { return isoAt(nowMs()); }

// Reads a date, or a date with a time, an optional fraction and an optional zone, into
// milliseconds since 1970. A text without a zone is taken as UTC, and anything that does not fit
// to its last character gives nullopt.
std::optional<std::int64_t> State::parseIsoMs(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
  // %n stores how many characters were read. Asking for exactly 10 refuses short forms such as
  // "2024-1-5", which sscanf alone would accept.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return std::nullopt;
  std::size_t i = 10;
  std::int64_t fracMs = 0, offsetS = 0;
  if (i < text.size()) {
    if (text[i] != 'T' && text[i] != 't' && text[i] != ' ') return std::nullopt;
    // The count starts after the separator, so 8 covers "hh:mm:ss"; the step of 9 below adds the
    // separator itself.
    if (std::sscanf(text.c_str() + i + 1, "%2d:%2d:%2d%n", &h, &mi, &sec, &used) != 3 || used != 8) return std::nullopt;
    i += 9;
    if (i < text.size() && text[i] == '.') {
      // The first decimal is worth 100 ms, the next 10, then 1, then 0, so digits past the third
      // are read but add nothing: ".1239" gives 123.
      std::int64_t scale = 100;
      for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, scale /= 10)
        fracMs += (text[i] - '0') * scale;
    }
    if (i < text.size() && (text[i] == 'Z' || text[i] == 'z')) {
      ++i;
    } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      int oh = 0, om = 0;
      if (std::sscanf(text.c_str() + i + 1, "%2d:%2d%n", &oh, &om, &used) != 2 || used != 5) return std::nullopt;
      // The offset is subtracted at the end: 12:00 with +03:00 has offsetS 10800 and becomes 09:00
      // UTC.
      offsetS = (oh * 3600 + om * 60) * (text[i] == '-' ? -1 : 1);
      i += 6;
    }
    if (i != text.size()) return std::nullopt;
  }
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  // timegm reads the fields as UTC whatever the time zone of the process, which mktime would not.
  return (std::int64_t(timegm(&tm)) - offsetS) * 1000 + fracMs;
}

std::string State::newId() { return crypto::uuidV4(); }

namespace {

// A depth rather than a flag, so that scopes may nest, and one per thread, so that a read here
// does not stop changes elsewhere from being tracked.
thread_local int readers = 0;
// Generations count up across every state of the process, so that nothing derived from one state
// is ever taken for another's.
std::atomic<std::uint64_t> nextGeneration{1};

}  // namespace

// Turns a value into the text an index is keyed by. The first letter keeps types apart: the string
// "1" is "s1", the number 1 is "n1", null is "jnull". Numbers go through double, so 1 and 1.0,
// which compare equal, meet under one key. Large integers may share a key too, which positions()
// sorts out by comparing the rows.
void indexKey(const Json& v, std::string& out) {
  out.clear();
  if (v.is_string()) {
    out.push_back('s');
    out += v.get_ref<const std::string&>();
  } else if (v.is_number()) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "n%.17g", v.get<double>());
    out = buf;
  } else {
    out = "j" + v.dump();
  }
}

namespace {

// The row's value of `column`, or null when it has none.
const Json* cell(const Json& row, const std::string& column) {
  if (!row.is_object()) return nullptr;
  const auto it = row.find(column);
  return it == row.end() ? nullptr : &*it;
}

bool holds(const Json& row, const std::string& column, const Json& value) {
  const Json* v = cell(row, column);
  return v && *v == value;
}

// Keeps a list ascending and free of duplicates; positions() searches it by halves and find()
// takes its front as the earliest row.
void insertSorted(std::vector<std::size_t>& list, std::size_t pos) {
  const auto at = std::lower_bound(list.begin(), list.end(), pos);
  if (at == list.end() || *at != pos) list.insert(at, pos);
}

}  // namespace

// While a scope lives on this thread, touchRow() and touchWhole() note nothing, table() makes no
// table, and insert() and remove() throw.
ReadScope::ReadScope() { ++readers; }
ReadScope::~ReadScope() { --readers; }
bool ReadScope::active() { return readers > 0; }

// Indexes of columns, each made at the first question about its column and kept up to date by
// the end of every call. A list may hold positions whose row no longer has the value: a lookup
// checks each row it is given.
struct State::Indexes {
  using Index = std::unordered_map<std::string, std::vector<std::size_t>>;
  std::mutex mu;  // readers make indexes side by side
  // Keyed by table, then column. The order puts the indexes of one table side by side, so
  // lower_bound with an empty column name finds the first of them.
  std::map<std::pair<std::string, std::string>, Index> byColumn;

  // Used when a whole table was handed out: its rows may have moved, so no listed position can be
  // kept. The next question builds the index again.
  void drop(const std::string& table) {
    for (auto it = byColumn.lower_bound({table, std::string()}); it != byColumn.end() && it->first.first == table;)
      it = byColumn.erase(it);
  }
  // Lists `pos` under the row's value in every index of `table`.
  void place(const std::string& table, const Json& row, std::size_t pos) {
    std::string key;
    for (auto it = byColumn.lower_bound({table, std::string()}); it != byColumn.end() && it->first.first == table; ++it)
      if (const Json* v = cell(row, it->first.second)) {
        indexKey(*v, key);
        // The position stays listed under its former value as well, since only the new one is
        // known here.
        insertSorted(it->second[key], pos);
      }
  }
};

// What a call was handed for change: rows (with how they were), rows it added, tables handed out
// whole (with a copy inside a transaction). Work outside calls is tracked the same way, without
// the copies, until settle().
struct State::Unit {
  // Set by begin(). Decides whether whole tables are copied and whether settle() may close the
  // unit.
  bool transaction = false;
  struct Row {
    std::string table;
    std::size_t pos;
    Json before;  // as handed out; for an added row, as added
    bool added;
  };
  std::vector<Row> rows;
  std::map<std::string, std::vector<std::size_t>> rowsOf;  // table -> indexes into `rows`
  // Only the first handing out of a row counts; a second copy would already hold changes made in
  // this unit.
  std::set<std::pair<std::string, std::size_t>> seen;
  struct Whole {
    bool existed = false;
    // Empty for a table that did not exist or was taken outside a transaction; finish() then
    // counts it as changed without comparing.
    std::optional<Rows> before;  // inside a transaction
  };
  std::map<std::string, Whole> whole;
  // In the order they happened, to be put back in the other order: a row (its index in `rows`),
  // or a whole table (its name).
  std::vector<std::variant<std::size_t, std::string>> order;
};

State::State() : indexes_(std::make_unique<Indexes>()), generation_(nextGeneration++) {}
// Defaulted here, where Indexes and Unit are complete types, as the unique_ptr members need for
// destroying them.
State::State(State&&) noexcept = default;
State& State::operator=(State&&) noexcept = default;
State::~State() = default;

// Made at the first touch, so work outside begin() gets a unit as well, one that is not a
// transaction.
State::Unit& State::unit() {
  if (!unit_) unit_ = std::make_unique<Unit>();
  return *unit_;
}

// Notes a row before it is handed out. It has to run before the caller can write, because the copy
// taken is what rollback() restores and finish() compares with. The position must exist in the
// table.
void State::touchRow(const std::string& table, std::size_t pos) {
  if (ReadScope::active()) return;
  Unit& u = unit();
  // A table already taken whole covers its rows, so neither a copy nor an entry in `seen` is made.
  if (u.whole.count(table) || !u.seen.insert({table, pos}).second) return;
  u.rows.push_back({table, pos, tables[table][pos], false});
  u.rowsOf[table].push_back(u.rows.size() - 1);
  u.order.emplace_back(u.rows.size() - 1);
}

// Notes a table before it is handed out as a whole. Rows touched earlier keep their own entries:
// the copy made here may hold their changes, and rollback() first restores this copy and then
// those rows.
void State::touchWhole(const std::string& name) {
  if (ReadScope::active()) return;
  Unit& u = unit();
  if (u.whole.count(name)) return;
  Unit::Whole w;
  const auto it = tables.find(name);
  w.existed = it != tables.end();
  // Copying every row is paid for only where rollback() may need it.
  if (u.transaction && w.existed) w.before = it->second;
  u.whole.emplace(name, std::move(w));
  u.order.emplace_back(name);
}

void State::begin() {
  if (unit_ && unit_->transaction) throw std::logic_error("transactions are not nested");
  // Closes loose work first, so that a rollback of the new transaction does not undo it.
  settle();
  unit().transaction = true;
}

void State::commit() { finish(true); }

// Undoes the unit from the last step to the first. Whole tables taken outside a transaction have
// no copy and stay as they are.
void State::rollback() {
  if (!unit_) return;
  Unit& u = *unit_;
  for (auto op = u.order.rbegin(); op != u.order.rend(); ++op) {
    if (const auto* name = std::get_if<std::string>(&*op)) {
      Unit::Whole& w = u.whole.at(*name);
      // The table was made in this unit, so it goes away entirely, with the rows added to it.
      if (!w.existed) tables.erase(*name);
      else if (w.before) tables[*name] = std::move(*w.before);
      continue;
    }
    Unit::Row& r = u.rows[std::get<std::size_t>(*op)];
    Rows& rows = tables[r.table];
    // Going backwards, everything done after this insert is undone already, so the added row is
    // the last one again.
    if (r.added) rows.pop_back();
    else rows[r.pos] = std::move(r.before);
  }
  finish(false);
}

// Closes work done outside a transaction; inside one it does nothing, as the copies are still
// needed.
void State::settle() {
  if (unit_ && !unit_->transaction) finish(true);
}

// Forgets all indexes and moves to a new generation, whether or not a tracked change was found.
// Lookups afterwards build from the rows as they then stand.
void State::settleAll() {
  settle();
  {
    std::lock_guard lock(indexes_->mu);
    indexes_->byColumn.clear();
  }
  generation_ = nextGeneration++;
}

// Closes the unit: lists touched rows under their present values, drops the indexes of whole
// tables, and takes a new generation if anything differs. The unit leaves unit_ first, so later
// work starts a fresh one.
void State::finish(bool keepChanges) {
  if (!unit_) return;
  const std::unique_ptr<Unit> u = std::move(unit_);
  bool changed = !keepChanges && !u->order.empty();  // put back: rows may have moved
  std::lock_guard lock(indexes_->mu);
  for (const Unit::Row& r : u->rows) {
    const auto t = tables.find(r.table);
    if (t == tables.end() || r.pos >= t->second.size()) continue;  // an added row put back
    const Json& now = t->second[r.pos];
    // A row that was handed out but left as it was does not count as a change. After a rollback
    // `before` has been moved away, so it is compared only when changes are kept.
    if (keepChanges) changed = changed || r.added || now != r.before;
    // Needed after a rollback too: an index built during the transaction knows only the value that
    // was undone.
    indexes_->place(r.table, now, r.pos);
  }
  for (const auto& [name, w] : u->whole) {
    indexes_->drop(name);
    // Comparing a whole table is costly, so it is skipped once a change is known.
    if (keepChanges && !changed) {
      const auto t = tables.find(name);
      changed = !w.before || t == tables.end() || t->second != *w.before;
    }
  }
  if (changed) generation_ = nextGeneration++;
}

// Gives, in ascending order, the positions of rows whose column equals the value; find(), where(),
// get(), all() and checkRow() rest on it. A null value matches an explicit null, not a missing
// column.
std::vector<std::size_t> State::positions(const std::string& table, const std::string& column, const Json& value) const {
  std::vector<std::size_t> out;
  const Rows& rs = rows(table);
  const Unit* u = unit_.get();
  // A table handed out whole may change under any index: it is read row by row until the call ends.
  if (rs.size() < 16 || (u && u->whole.count(table))) {
    for (std::size_t i = 0; i < rs.size(); ++i)
      if (holds(rs[i], column, value)) out.push_back(i);
    return out;
  }
  std::string key;
  indexKey(value, key);
  {
    // The list is copied under the lock, as another reader may add an index meanwhile; the rows
    // are compared after it is released.
    std::lock_guard lock(indexes_->mu);
    const auto& index = indexOf(table, column);
    if (const auto hit = index.find(key); hit != index.end()) out = hit->second;
  }
  // Index lists are only hints: a position may lie past the end after a rollback, or its row may
  // have changed its value.
  std::erase_if(out, [&](std::size_t i) { return i >= rs.size() || !holds(rs[i], column, value); });
  // Rows handed out in this call may have taken the value since the index last saw them.
  if (u)
    if (const auto touched = u->rowsOf.find(table); touched != u->rowsOf.end()) {
      bool added = false;
      for (std::size_t k : touched->second) {
        const std::size_t i = u->rows[k].pos;
        if (i < rs.size() && holds(rs[i], column, value) && !std::binary_search(out.begin(), out.end(), i)) {
          out.push_back(i);
          added = true;
        }
      }
      if (added) std::sort(out.begin(), out.end());
    }
  return out;
}

// Finds the index or builds it from the present rows. The caller must hold indexes_->mu, for the
// lookup and for as long as it uses the result.
const std::unordered_map<std::string, std::vector<std::size_t>>& State::indexOf(const std::string& table,
                                                                                const std::string& column) const {
  auto index = indexes_->byColumn.find({table, column});
  if (index == indexes_->byColumn.end()) {
    index = indexes_->byColumn.emplace(std::make_pair(table, column), Indexes::Index{}).first;
    const Rows& rs = rows(table);
    std::string k;
    // Walking by position leaves each list sorted without insertSorted(). Rows without the column
    // are not listed.
    for (std::size_t i = 0; i < rs.size(); ++i)
      if (const Json* v = cell(rs[i], column)) {
        indexKey(*v, k);
        index->second[k].push_back(i);
      }
  }
  return index->second;
}

// A quick count from the index, without looking at the rows, so not exact: positions that lost the
// value still count, and rows that took it in this call may be missing. A table handed out whole
// gives its full size.
std::size_t State::estimate(const std::string& table, const std::string& column, const Json& value) const {
  if (unit_ && unit_->whole.count(table)) return rows(table).size();
  std::string key;
  indexKey(value, key);
  std::lock_guard lock(indexes_->mu);
  const auto& index = indexOf(table, column);
  const auto hit = index.find(key);
  return hit == index.end() ? 0 : hit->second.size();
}

// Hands out the whole table for change and makes it if needed. This costs a copy in a transaction
// and the table's indexes at the end, so find() or where() is cheaper for single rows.
Rows& State::table(const std::string& name) {
  if (ReadScope::active()) {
    const auto it = tables.find(name);
    if (it != tables.end()) return it->second;
    // A read must not create the table, so it gets an empty list of its own thread, cleared each
    // time in case an earlier caller filled it.
    static thread_local Rows none;
    none.clear();
    return none;
  }
  touchWhole(name);
  return tables[name];
}

// An unknown table reads as empty, through one shared list, so the reference is valid either way.
const Rows& State::rows(const std::string& table) const {
  static const Rows none;
  const auto it = tables.find(table);
  return it == tables.end() ? none : it->second;
}

// Gives the first match for change, noted by touchRow() before the caller gets it, or null. The
// pointer goes into the table's vector, so it must not be kept across an insert or removal there.
Json* State::find(const std::string& table, const std::string& column, const Json& value) {
  const auto at = positions(table, column, value);
  if (at.empty()) return nullptr;
  touchRow(table, at.front());
  return &tables.find(table)->second[at.front()];
}

// Like find() for all matches. Each row is noted, and copied, even if the caller changes none of
// them; all() avoids that.
std::vector<Json*> State::where(const std::string& table, const std::string& column, const Json& value) {
  std::vector<Json*> out;
  const auto at = positions(table, column, value);
  if (at.empty()) return out;
  Rows& rows = tables.find(table)->second;
  for (std::size_t i : at) {
    touchRow(table, i);
    out.push_back(&rows[i]);
  }
  return out;
}

// The reading form of find(): nothing is noted, so looking does not add to the unit.
const Json* State::get(const std::string& table, const std::string& column, const Json& value) const {
  const auto at = positions(table, column, value);
  return at.empty() ? nullptr : &rows(table)[at.front()];
}

std::vector<const Json*> State::all(const std::string& table, const std::string& column, const Json& value) const {
  std::vector<const Json*> out;
  const Rows& rs = rows(table);
  for (std::size_t i : positions(table, column, value)) out.push_back(&rs[i]);
  return out;
}

// Throws if the row would break a unique key, a reference or a check, in that order. `self` is the
// position of the row being replaced, so that it does not clash with itself; a new row passes -1.
void State::checkRow(const std::string& table, const Json& row, std::ptrdiff_t self) const {
  // A unique key is a list of columns, or {"columns": [...], "name": "..."} to name its constraint.
  std::vector<std::pair<std::vector<std::string>, std::string>> uniques{{{"id"}, table + "_pkey"}};
  if (schema.contains(table))
    for (const Json& u : schema[table].value("unique", Json::array())) {
      const auto cols = (u.is_object() ? u.at("columns") : u).get<std::vector<std::string>>();
      std::string name = u.is_object() ? u.value("name", "") : "";
      if (name.empty()) {
        // Without a name the constraint gets one from its parts: table "members" with tenant_id
        // and user_id gives "members_tenant_id_user_id_key".
        name = table;
        for (const auto& c : cols) name += "_" + c;
        name += "_key";
      }
      uniques.emplace_back(cols, name);
    }
  const Rows& rs = rows(table);
  for (const auto& [cols, constraint] : uniques) {
    bool allSet = true;
    // As in SQL, a null equals nothing, so a key with any null column cannot clash.
    for (const auto& c : cols) allSet &= row.contains(c) && !row[c].is_null();
    if (!allSet) continue;
    // The first column narrows the rows down through its index; the others are compared row by
    // row.
    for (std::size_t i : positions(table, cols.front(), row[cols.front()])) {
      if (std::ptrdiff_t(i) == self) continue;
      bool same = true;
      for (const auto& c : cols) same &= holds(rs[i], c, row[c]);
      if (!same) continue;
      std::string names, values;
      for (const auto& c : cols) {
        names += (names.empty() ? "" : ", ") + c;
        values += (values.empty() ? "" : ", ") + keyText(row[c]);
      }
      throw PgError(409, "23505", "duplicate key value violates unique constraint \"" + constraint + "\"",
                    "Key (" + names + ")=(" + values + ") already exists.");
    }
  }
  for (const Ref& r : referencesOf(schema, table)) {
    if (!row.contains(r.column) || row[r.column].is_null()) continue;
    // The target must already be in its table, so parents are inserted before the rows that refer
    // to them.
    if (positions(r.table, r.targetColumn, row[r.column]).empty())
      throw PgError(409, "23503",
                    "insert or update on table \"" + table + "\" violates foreign key constraint \"" + table + "_" +
                        r.column + "_fkey\"",
                    "Key (" + r.column + ")=(" + keyText(row[r.column]) + ") is not present in table \"" + r.table +
                        "\".");
  }
  if (schema.contains(table) && schema[table].contains("checks")) checkConstraints(table, schema[table]["checks"], row);
}

// Fills in defaults, checks the row, then adds and notes it. The returned reference lasts until
// the table's vector next grows or shrinks.
Json& State::insert(const std::string& table, Json row) {
  if (ReadScope::active()) throw std::logic_error("a read cannot add rows to " + table);
  if (!row.is_object()) throw PgError(400, "PGRST102", "All object keys must match");
  // A table that declares its columns gets their defaults and refuses unknown ones.
  if (schema.contains(table) && schema[table].contains("columns")) {
    const Json& cols = schema[table]["columns"];
    // id and created_at need no declaration, as they are filled in below for every table.
    for (auto it = row.begin(); it != row.end(); ++it)
      if (it.key() != "id" && it.key() != "created_at" && !cols.contains(it.key()))
        throw PgError(400, "PGRST204", "Could not find the '" + it.key() + "' column of '" + table + "' in the schema cache");
    // The default "now()" stands for the moment of the insert.
    for (auto it = cols.begin(); it != cols.end(); ++it)
      if (!row.contains(it.key())) row[it.key()] = it.value() == "now()" ? Json(nowIso()) : it.value();
  }
  if (!row.contains("id")) row["id"] = newId();
  if (!row.contains("created_at")) row["created_at"] = nowIso();
  // Runs after the defaults, so they are checked too, and before any table is touched, so a
  // refused row leaves nothing to undo.
  checkRow(table, row, -1);
  if (!tables.count(table)) touchWhole(table);  // made by this call: a rollback takes it away
  Rows& rows = tables[table];
  rows.push_back(std::move(row));
  const std::size_t pos = rows.size() - 1;
  Unit& u = unit();
  // A table taken whole, which includes one made just above, needs no entry per row: its own entry
  // covers the new row.
  if (!u.whole.count(table)) {
    u.rows.push_back({table, pos, rows.back(), true});
    u.rowsOf[table].push_back(u.rows.size() - 1);
    // Keeps a later find() from noting this row again as if it had existed before.
    u.seen.insert({table, pos});
    u.order.emplace_back(u.rows.size() - 1);
    std::lock_guard lock(indexes_->mu);
    indexes_->place(table, rows.back(), pos);
  }
  return rows.back();
}

// Removes the rows `pred` picks and returns copies of them. References are dealt with before
// anything is erased here. If a "restrict" throws after a cascade into another table, that cascade
// is already done, and rollback() of a transaction around the call is what puts it back.
Rows State::remove(const std::string& table, const std::function<bool(const Json&)>& pred) {
  if (ReadScope::active()) throw std::logic_error("a read cannot remove rows of " + table);
  Rows& rows = this->table(table);
  Rows removed;
  for (const Json& row : rows)
    if (pred(row)) removed.push_back(row);
  if (removed.empty()) return removed;
  // References into this table: restrict unless the schema cascades.
  for (auto it = schema.begin(); it != schema.end(); ++it) {
    for (const Ref& r : referencesOf(schema, it.key())) {
      if (r.table != table) continue;
      for (const Json& gone : removed) {
        if (!gone.contains(r.targetColumn)) continue;
        const Json key = gone[r.targetColumn];
        // Tables with no referring row are passed over, which spares them being taken whole by a
        // needless cascade.
        if (!tables.count(it.key()) || positions(it.key(), r.column, key).empty()) continue;
        if (r.onDelete == "cascade") {
          // The inner call follows the references into that table in turn, so a cascade runs down
          // several levels.
          remove(it.key(), [&](const Json& c) { return c.contains(r.column) && c[r.column] == key; });
        } else if (r.onDelete == "set null") {
          for (Json* c : where(it.key(), r.column, key)) (*c)[r.column] = nullptr;
        } else {
          throw PgError(409, "23503",
                        "update or delete on table \"" + table + "\" violates foreign key constraint \"" + it.key() +
                            "_" + r.column + "_fkey\" on table \"" + it.key() + "\"",
                        "Key (" + r.targetColumn + ")=(" + keyText(key) + ") is still referenced from table \"" +
                            it.key() + "\".");
        }
      }
    }
  }
  // `pred` runs a second time here, so it must give the same answer for the same row.
  std::erase_if(tables[table], pred);
  return removed;
}

// Compares in lower case, one user after the other, and returns the first match or null.
User* State::userByEmail(const std::string& email) {
  std::string want;
  for (char c : email) want.push_back(char(std::tolower(static_cast<unsigned char>(c))));
  for (auto& [id, u] : users) {
    std::string have;
    for (char c : u.email) have.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    if (have == want) return &u;
  }
  return nullptr;
}

User* State::user(const std::string& id) {
  auto it = users.find(id);
  return it == users.end() ? nullptr : &it->second;
}

// Gives the user's active membership in the store; a row without is_active counts as active. It
// goes through where(), so outside a read the user's memberships in other stores are noted for
// change as well.
Json* State::member(const std::string& tenantId, const std::string& userId) {
  if (userId.empty() || tenantId.empty()) return nullptr;
  for (Json* m : where("members", "user_id", userId))
    if (m->value("tenant_id", "") == tenantId && m->value("is_active", true)) return m;
  return nullptr;
}

// Builds a map from permission key to true, or to a limit where one is set. Later layers win:
// first everything for an owner, then the role's grants, then the member's exceptions. A role
// limit of 100 with a member limit of 500 gives 500, and a "deny" removes the key. Holding a
// permission means the key is present, whatever its value.
Json State::permissionsOf(const Json& member) {
  Json out = Json::object();
  const Json* role = getById("roles", member.value("role_id", ""));
  if (!role) return out;
  if (role->value("is_owner", false))
    for (const Json& p : rows("permissions")) out[p.value("key", "")] = true;
  for (const Json* rp : all("role_permissions", "role_id", (*role)["id"])) {
    const Json& limit = rp->contains("limit_value") ? (*rp)["limit_value"] : Json(nullptr);
    out[rp->value("permission_key", "")] = limit.is_null() ? Json(true) : limit;
  }
  for (const Json* mp : all("member_permissions", "member_id", member.value("id", Json()))) {
    const std::string key = mp->value("permission_key", "");
    if (mp->value("effect", "") == "deny") {
      out.erase(key);
    } else {
      const Json& limit = mp->contains("limit_value") ? (*mp)["limit_value"] : Json(nullptr);
      out[key] = limit.is_null() ? Json(true) : limit;
    }
  }
  return out;
}

bool State::can(const std::string& tenantId, const std::string& userId, const std::string& permission) {
  Json* m = member(tenantId, userId);
  return m && permissionsOf(*m).contains(permission);
}

// Needs all three: a signed-in caller, the platformAdmin flag on the user, and a session at level
// "aal2".
bool State::isOperator(const Caller& caller) {
  if (!caller.signedIn()) return false;
  const User* u = user(caller.userId);
  return u && u->platformAdmin && caller.aal() == "aal2";
}

// Finds the store a row belongs to, or "" for none. A tenant_id column settles it even when null;
// otherwise tenant_via names parent tables, as in {"role_id": "roles"}, and the search climbs
// until a row has a store. The parents must not lead back to the same row.
std::string State::tenantOf(const std::string& table, const Json& row) {
  if (table == "tenants") return row.value("id", "");
  if (row.contains("tenant_id")) return row["tenant_id"].is_string() ? row["tenant_id"].get<std::string>() : "";
  if (!schema.contains(table) || !schema[table].contains("tenant_via")) return {};
  // A row without its own store column belongs to the store of the row it hangs on
  // (a role's grants, a member's exceptions).
  const Json& via = schema[table]["tenant_via"];
  for (auto it = via.begin(); it != via.end(); ++it) {
    if (!row.contains(it.key()) || !row[it.key()].is_string()) continue;
    const std::string parentTable = it.value().get<std::string>();
    if (const Json* parent = getById(parentTable, row[it.key()].get<std::string>())) return tenantOf(parentTable, *parent);
  }
  return {};
}

// Builds a new AccessCheck each time, so nothing found is reused; for many rows, one AccessCheck
// kept by the caller saves the repeated lookups.
bool State::visible(const std::string& table, const Json& row, const Caller& caller) {
  return AccessCheck(*this, caller).allows(table, Access::Read, row);
}

// Rules, memberships, the operator answer and the store list are kept once found. An object made
// before a change to members, roles or the schema may go on giving the earlier answers.
AccessCheck::AccessCheck(State& state, const Caller& caller) : state_(state), caller_(caller) {}

// Reads one rule: "signed_in", "members", "operators", a permission, a list of permissions of
// which one is enough, or an object with "permission" and "own_branch". An object without
// "permission" lets in every member. Anything else throws.
AccessCheck::Rule AccessCheck::parseRule(const std::string& table, const Json& rule) {
  const auto bad = [&] { return std::invalid_argument("access rule of " + table + ": " + rule.dump()); };
  const auto permissionsOf = [&](const Json& v) {
    std::vector<std::string> out;
    if (v.is_string()) out.push_back(v.get<std::string>());
    else if (v.is_array() && !v.empty())
      for (const Json& p : v) {
        if (!p.is_string()) throw bad();
        out.push_back(p.get<std::string>());
      }
    else
      throw bad();
    // A permission must contain a dot, so a slip such as "member" for "members" is refused instead
    // of being read as a permission nobody holds.
    for (const std::string& p : out)
      if (p.find('.') == std::string::npos) throw bad();
    return out;
  };
  Rule r;
  if (rule.is_string() && rule == "signed_in") r.who = Rule::Who::SignedIn;
  else if (rule.is_string() && rule == "members") r.who = Rule::Who::Members;
  else if (rule.is_string() && rule == "operators") r.who = Rule::Who::Operators;
  else if (rule.is_string() || rule.is_array()) {
    r.who = Rule::Who::Members;
    r.permissions = permissionsOf(rule);
  } else if (rule.is_object()) {
    r.who = Rule::Who::Members;
    for (auto it = rule.begin(); it != rule.end(); ++it) {
      if (it.key() == "permission") r.permissions = permissionsOf(it.value());
      else if (it.key() == "own_branch" && it.value().is_string()) r.ownBranch = it.value().get<std::string>();
      else throw bad();
    }
  } else {
    throw bad();
  }
  return r;
}

// Reads all entries under a table's "access". A kind that is not named keeps the default rule, and
// an unknown entry throws, so a misspelt kind cannot pass unnoticed.
AccessCheck::TableRules AccessCheck::parseTable(const std::string& table, const Json& rules) {
  static const std::pair<const char*, Access> kinds[] = {
      {"read", Access::Read}, {"insert", Access::Insert}, {"update", Access::Update}, {"delete", Access::Delete}};
  TableRules t;
  if (!rules.is_object()) throw std::invalid_argument("access rules of " + table + " must be an object");
  for (auto it = rules.begin(); it != rules.end(); ++it) {
    bool known = false;
    for (const auto& [name, op] : kinds)
      if (it.key() == name) {
        t.rules[int(op)] = parseRule(table, it.value());
        known = true;
      }
    if (known) continue;
    if (it.key() == "read_columns" && it.value().is_object()) {
      for (auto c = it.value().begin(); c != it.value().end(); ++c) {
        if (!c.value().is_string()) throw std::invalid_argument("read_columns of " + table + ": " + c.key());
        t.readColumns[c.key()] = c.value().get<std::string>();
      }
    } else if (it.key() == "server_columns" && it.value().is_array()) {
      for (const Json& c : it.value()) {
        if (!c.is_string()) throw std::invalid_argument("server_columns of " + table);
        t.serverColumns.push_back(c.get<std::string>());
      }
    } else {
      throw std::invalid_argument("access rules of " + table + ": unknown entry " + it.key());
    }
  }
  return t;
}

// Parses each table's rules and drops the result: a faulty rule throws here instead of at the
// first request that meets it.
void AccessCheck::checkRules(const Json& schema) {
  for (auto it = schema.begin(); it != schema.end(); ++it)
    if (it.value().is_object() && it.value().contains("access")) parseTable(it.key(), it.value()["access"]);
}

const AccessCheck::TableRules& AccessCheck::rulesOf(const std::string& table) {
  // Checks come row after row for the same table, so the last one is remembered. The two pointers
  // rely on tables_ leaving its entries in place when others are added.
  if (lastTable_ && *lastTable_ == table) return *lastRules_;
  auto it = tables_.find(table);
  if (it == tables_.end()) {
    const Json* rules = state_.schema.contains(table) && state_.schema[table].contains("access")
                            ? &state_.schema[table]["access"]
                            : nullptr;
    // A table without rules is refused to everyone but the operators' reading.
    it = tables_.emplace(table, rules ? parseTable(table, *rules) : TableRules{}).first;
  }
  lastTable_ = &it->first;
  lastRules_ = &it->second;
  return it->second;
}

// Finds the caller's active membership in a store once and keeps it. The answer "not a member" is
// kept too, so it is not looked up for each row.
const AccessCheck::Membership& AccessCheck::membershipIn(const std::string& tenant) {
  auto it = memberships_.find(tenant);
  if (it != memberships_.end()) return it->second;
  Membership m;
  // Looked up through the members' index without taking the row for change: a check reads only.
  if (caller_.signedIn())
    for (const Json* row : state_.all("members", "user_id", caller_.userId)) {
      const auto store = row->find("tenant_id");
      if (store == row->end() || *store != tenant || !row->value("is_active", true)) continue;
      m.member = true;
      const auto branch = row->find("branch_id");
      // Left empty when the member is tied to no branch; allows() then does not apply
      // "own_branch".
      if (branch != row->end() && branch->is_string()) m.branch = branch->get<std::string>();
      m.permissions = state_.permissionsOf(*row);
      break;
    }
  return memberships_.emplace(tenant, std::move(m)).first->second;
}

bool AccessCheck::holdsAny(const Membership& m, const std::vector<std::string>& permissions) const {
  if (!m.member) return false;
  // A rule without permissions asks for membership alone.
  if (permissions.empty()) return true;
  for (const std::string& p : permissions)
    if (m.permissions.contains(p)) return true;
  return false;
}

bool AccessCheck::isOperator() {
  if (!operator_) operator_ = state_.isOperator(caller_);
  return *operator_;
}

// Tells whether the schema names the kind for this table. It leaves out the operators' general
// right to read, which allows() grants even without a rule.
bool AccessCheck::hasRule(const std::string& table, Access op) {
  return rulesOf(table).rules[int(op)].who != Rule::Who::Nobody;
}

bool AccessCheck::allows(const std::string& table, Access op, const Json& row) {
  return allows(table, op, row, state_.tenantOf(table, row));
}

// Decides from the widest answer to the narrowest: not signed in, an operator reading, the kind of
// rule, then store, permission and branch. Operators get no such shortcut for writing and need a
// rule that lets them in.
bool AccessCheck::allows(const std::string& table, Access op, const Json& row, const std::string& tenant) {
  if (!caller_.signedIn()) return false;
  if (op == Access::Read && isOperator()) return true;
  const Rule& rule = rulesOf(table).rules[int(op)];
  switch (rule.who) {
    case Rule::Who::Nobody: return false;
    case Rule::Who::SignedIn: return true;
    case Rule::Who::Operators: return isOperator();
    case Rule::Who::Members: break;
  }
  if (tenant.empty()) return false;  // a platform row
  const Membership& m = membershipIn(tenant);
  if (!holdsAny(m, rule.permissions)) return false;
  if (rule.ownBranch.empty() || m.branch.empty()) return true;
  const auto branch = row.find(rule.ownBranch);
  // A member tied to branch "b1" gets only rows whose column holds "b1"; a row with a null or
  // missing branch is refused.
  return branch != row.end() && branch->is_string() && branch->get_ref<const std::string&>() == m.branch;
}

bool AccessCheck::hasReadColumns(const std::string& table) { return !rulesOf(table).readColumns.empty(); }

bool AccessCheck::mayReadAllColumns(const std::string& table, const std::string& tenant) {
  for (const auto& [column, permission] : rulesOf(table).readColumns)
    if (!mayReadColumn(table, column, tenant)) return false;
  return true;
}

// A column without an entry in read_columns is open at this step, and operators may read all. With
// a store given, the permission is asked for there; with an empty one, in all the caller's stores.
bool AccessCheck::mayReadColumn(const std::string& table, const std::string& column, const std::string& tenant) {
  const TableRules& t = rulesOf(table);
  const auto it = t.readColumns.find(column);
  if (it == t.readColumns.end() || isOperator()) return true;
  if (!tenant.empty()) return holdsAny(membershipIn(tenant), {it->second});
  // Named in a request, before any row: the caller must hold the permission in every store they
  // belong to, so that no filter or order learns a value they may not read.
  if (!caller_.signedIn()) return false;
  if (!stores_) {
    // The caller's stores, found once per check through the members' index: a column is named
    // for every row a filter or a select list meets.
    stores_.emplace();
    for (const Json* m : state_.all("members", "user_id", caller_.userId)) {
      const auto store = m->find("tenant_id");
      if (m->value("is_active", true) && store != m->end() && store->is_string())
        stores_->push_back(store->get<std::string>());
    }
  }
  // One store without the permission is enough to refuse: holding it in store A but not in store B
  // gives false. A caller with no store is refused too, by the last line.
  for (const std::string& store : *stores_)
    if (!holdsAny(membershipIn(store), {it->second})) return false;
  return !stores_->empty();
}

bool AccessCheck::serverColumn(const std::string& table, const std::string& column) {
  const auto& cols = rulesOf(table).serverColumns;
  return std::find(cols.begin(), cols.end(), column) != cols.end();
}

// First step of the require methods. The others come through here, so a caller who is not signed
// in gets 401 and not the 403 meant for lacking rights.
const std::string& ProcContext::requireUser() const {
  if (!caller.signedIn()) throw PgError(401, "42501", "permission denied: sign-in required");
  return caller.userId;
}

// The returned row comes from State::member(), so outside a read it is noted and may be changed.
Json& ProcContext::requireMember(const std::string& tenantId) const {
  requireUser();
  Json* m = state.member(tenantId, caller.userId);
  if (!m) throw PgError(403, "42501", "not a member of this store");
  return *m;
}

// Only asks whether the key is present; a caller that cares about the limit must read it from
// permissionsOf().
Json& ProcContext::requirePermission(const std::string& tenantId, const std::string& permission) const {
  Json& m = requireMember(tenantId);
  if (!state.permissionsOf(m).contains(permission))
    throw PgError(403, "42501", "permission denied: " + permission);
  return m;
}

void ProcContext::requireOperator() const {
  requireUser();
  if (!state.isOperator(caller))
    throw PgError(403, "42501", "permission denied: a platform operator with a second factor is required");
}

// A missing, null or non-string parameter all give "", so the caller cannot tell them from an
// empty text.
std::string textParam(const Json& params, const std::string& name) {
  if (!params.is_object() || !params.contains(name) || !params[name].is_string()) return {};
  return params[name].get<std::string>();
}

}  // namespace dm::devbackend
