#include "rest.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>

namespace dm::devbackend {

namespace rest_detail {

namespace {

std::u32string decodeUtf8(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3f);
    out.push_back(cp);
  }
  return out;
}

char32_t fold(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

}  // namespace

bool likeMatch(const std::string& text, const std::string& pattern, bool caseless) {
  // Pattern tokens: a literal code point, '%' (any run) or '_' (any one); '*' counts as '%'.
  struct Tok {
    int kind;  // 0 literal, 1 any run, 2 any one
    char32_t c;
  };
  std::vector<Tok> pat;
  const std::u32string p = decodeUtf8(pattern);
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == U'\\' && i + 1 < p.size()) pat.push_back({0, p[++i]});
    else if (p[i] == U'%' || p[i] == U'*') pat.push_back({1, 0});
    else if (p[i] == U'_') pat.push_back({2, 0});
    else pat.push_back({0, p[i]});
  }
  const std::u32string t = decodeUtf8(text);
  // Classic two-pointer match with backtracking to the last run wildcard.
  std::size_t ti = 0, pi = 0, starP = std::string::npos, starT = 0;
  while (ti < t.size()) {
    if (pi < pat.size() && (pat[pi].kind == 2 ||
                            (pat[pi].kind == 0 && (caseless ? fold(pat[pi].c) == fold(t[ti]) : pat[pi].c == t[ti])))) {
      ++ti;
      ++pi;
    } else if (pi < pat.size() && pat[pi].kind == 1) {
      starP = pi++;
      starT = ti;
    } else if (starP != std::string::npos) {
      pi = starP + 1;
      ti = ++starT;
    } else {
      return false;
    }
  }
  while (pi < pat.size() && pat[pi].kind == 1) ++pi;
  return pi == pat.size();
}

std::string singular(const std::string& table) {
  auto ends = [&](const std::string& s) { return table.size() > s.size() && table.ends_with(s); };
  if (ends("ies")) return table.substr(0, table.size() - 3) + "y";
  if (ends("sses") || ends("shes") || ends("ches") || ends("xes")) return table.substr(0, table.size() - 2);
  if (ends("s")) return table.substr(0, table.size() - 1);
  return table;
}

}  // namespace rest_detail

namespace {

using rest_detail::likeMatch;
using rest_detail::singular;

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Splits on `sep` outside parentheses and double quotes.
std::vector<std::string> splitTop(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      cur.push_back(c);
      if (c == '\\' && i + 1 < s.size()) cur.push_back(s[++i]);
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '(') ++depth;
    else if (c == ')') --depth;
    if (c == sep && depth == 0) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  return out;
}

PgError parseError(const std::string& what, const std::string& details) {
  return PgError(400, "PGRST100", "\"failed to parse " + what + "\"", details);
}

struct SelectItem {
  std::string alias, name;
  bool star = false, embed = false, inner = false;
  std::vector<SelectItem> children;
};

std::vector<SelectItem> parseSelect(const std::string& text) {
  std::vector<SelectItem> out;
  for (const std::string& raw : splitTop(text, ',')) {
    const std::string p = trim(raw);
    if (p.empty()) continue;
    SelectItem item;
    if (p == "*") {
      item.star = true;
      out.push_back(item);
      continue;
    }
    const auto paren = p.find('(');
    std::string head = paren == std::string::npos ? p : p.substr(0, paren);
    if (paren != std::string::npos) {
      if (p.back() != ')') throw parseError("select parameter (" + text + ")", "unbalanced parentheses");
      item.embed = true;
      item.children = parseSelect(p.substr(paren + 1, p.size() - paren - 2));
    }
    if (const auto cast = head.find("::"); cast != std::string::npos) head = head.substr(0, cast);
    if (const auto colon = head.find(':'); colon != std::string::npos) {
      item.alias = trim(head.substr(0, colon));
      head = head.substr(colon + 1);
    }
    if (const auto bang = head.find('!'); bang != std::string::npos) {
      item.inner = trim(head.substr(bang + 1)) == "inner";
      head = head.substr(0, bang);
    }
    item.name = trim(head);
    if (item.name.empty()) throw parseError("select parameter (" + text + ")", "empty column name");
    out.push_back(std::move(item));
  }
  return out;
}

struct Filter {
  std::string column;
  bool negate = false;
  std::string op, value;
  std::vector<std::string> list;
};

struct OrderTerm {
  std::string column;
  bool desc = false, nullsFirst = false;
};

// One level of the query: the table itself, or an embedded relation by its alias or name.
struct Level {
  std::vector<Filter> filters;
  std::vector<OrderTerm> order;
  std::optional<long> limit, offset;
  std::map<std::string, Level> sub;
};

std::string unquote(const std::string& v) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return v;
  std::string out;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    if (v[i] == '\\' && i + 2 < v.size()) ++i;
    out.push_back(v[i]);
  }
  return out;
}

Filter parseFilter(const std::string& column, const std::string& raw) {
  Filter f;
  f.column = column;
  std::string v = raw;
  if (v.starts_with("not.")) {
    f.negate = true;
    v = v.substr(4);
  }
  const auto dot = v.find('.');
  if (dot == std::string::npos) throw parseError("filter (" + raw + ")", "expected an operator");
  f.op = v.substr(0, dot);
  f.value = v.substr(dot + 1);
  static const std::set<std::string> ops{"eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "in", "is"};
  if (!ops.count(f.op)) throw parseError("filter (" + raw + ")", "unknown operator " + f.op);
  if (f.op == "in") {
    if (f.value.size() < 2 || f.value.front() != '(' || f.value.back() != ')')
      throw parseError("filter (" + raw + ")", "a list in parentheses is expected");
    const std::string inner = f.value.substr(1, f.value.size() - 2);
    if (!trim(inner).empty())
      for (const std::string& item : splitTop(inner, ',')) f.list.push_back(unquote(trim(item)));
  }
  if (f.op == "is" && f.value != "null" && f.value != "true" && f.value != "false" && f.value != "unknown")
    throw parseError("filter (" + raw + ")", "is. takes null, true, false or unknown");
  return f;
}

std::vector<OrderTerm> parseOrder(const std::string& text) {
  std::vector<OrderTerm> out;
  for (const std::string& raw : splitTop(text, ',')) {
    const std::string t = trim(raw);
    if (t.empty()) continue;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t dot; (dot = t.find('.', start)) != std::string::npos; start = dot + 1)
      parts.push_back(t.substr(start, dot - start));
    parts.push_back(t.substr(start));
    OrderTerm term;
    term.column = parts[0];
    bool nullsGiven = false;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] == "asc") term.desc = false;
      else if (parts[i] == "desc") term.desc = true;
      else if (parts[i] == "nullsfirst") term.nullsFirst = nullsGiven = true;
      else if (parts[i] == "nullslast") {
        term.nullsFirst = false;
        nullsGiven = true;
      } else {
        throw parseError("order (" + text + ")", "unknown modifier " + parts[i]);
      }
    }
    // PostgreSQL's default: nulls sort as larger than every value.
    if (!nullsGiven) term.nullsFirst = term.desc;
    out.push_back(term);
  }
  return out;
}

long parseCount(const std::string& what, const std::string& v) {
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || *end || n < 0) throw parseError(what + " parameter (" + v + ")", "a whole number is expected");
  return n;
}

Level* levelFor(Level& root, const std::vector<std::string>& path) {
  Level* level = &root;
  for (const auto& seg : path) level = &level->sub[seg];
  return level;
}

Level parseQuery(const std::multimap<std::string, std::string>& params) {
  static const std::set<std::string> reserved{"select", "on_conflict", "columns"};
  Level root;
  for (const auto& [key, value] : params) {
    if (reserved.count(key)) continue;
    std::vector<std::string> path;
    std::size_t start = 0;
    for (std::size_t dot; (dot = key.find('.', start)) != std::string::npos; start = dot + 1)
      path.push_back(key.substr(start, dot - start));
    const std::string last = key.substr(start);
    Level* level = levelFor(root, path);
    if (last == "order") level->order = parseOrder(value);
    else if (last == "limit") level->limit = parseCount("limit", value);
    else if (last == "offset") level->offset = parseCount("offset", value);
    else level->filters.push_back(parseFilter(last, value));
  }
  return root;
}

int compareValues(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    const double x = a.get<double>(), y = b.get<double>();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.is_boolean() && b.is_boolean()) return int(a.get<bool>()) - int(b.get<bool>());
  const std::string x = a.is_string() ? a.get<std::string>() : a.dump();
  const std::string y = b.is_string() ? b.get<std::string>() : b.dump();
  return x.compare(y) < 0 ? -1 : x == y ? 0 : 1;
}

// Compares a row value with a filter's text, read in the value's own type.
int compareWithText(const Json& v, const std::string& text) {
  if (v.is_number()) {
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (text.empty() || *end) throw PgError(400, "22P02", "invalid input syntax for type numeric: \"" + text + "\"");
    return compareValues(v, Json(d));
  }
  if (v.is_boolean()) {
    if (text != "true" && text != "false")
      throw PgError(400, "22P02", "invalid input syntax for type boolean: \"" + text + "\"");
    return compareValues(v, Json(text == "true"));
  }
  return compareValues(v, Json(text));
}

bool passes(const Json& row, const Filter& f) {
  const Json v = row.contains(f.column) ? row[f.column] : Json(nullptr);
  if (f.op == "is") {
    bool r = f.value == "null" || f.value == "unknown" ? v.is_null() : v.is_boolean() && v.get<bool>() == (f.value == "true");
    return f.negate ? !r : r;
  }
  if (v.is_null()) return false;  // comparisons with NULL are never true, negated or not
  bool r = false;
  if (f.op == "eq") r = compareWithText(v, f.value) == 0;
  else if (f.op == "neq") r = compareWithText(v, f.value) != 0;
  else if (f.op == "gt") r = compareWithText(v, f.value) > 0;
  else if (f.op == "gte") r = compareWithText(v, f.value) >= 0;
  else if (f.op == "lt") r = compareWithText(v, f.value) < 0;
  else if (f.op == "lte") r = compareWithText(v, f.value) <= 0;
  else if (f.op == "like" || f.op == "ilike") r = likeMatch(v.is_string() ? v.get<std::string>() : v.dump(), f.value, f.op == "ilike");
  else if (f.op == "in")
    for (const auto& item : f.list) r |= compareWithText(v, item) == 0;
  return f.negate ? !r : r;
}

class Engine {
public:
  Engine(State& state, const Caller& caller) : state_(state), caller_(caller) {}

  void requireTable(const std::string& table) const {
    if (!state_.hasTable(table) && !state_.schema.contains(table))
      throw PgError(404, "42P01", "relation \"public." + table + "\" does not exist");
  }

  void checkColumn(const std::string& table, const std::string& column) const {
    if (!state_.schema.contains(table) || !state_.schema[table].contains("columns")) return;
    const Json& cols = state_.schema[table]["columns"];
    if (column != "id" && column != "created_at" && !cols.contains(column))
      throw PgError(400, "42703", "column " + table + "." + column + " does not exist");
  }

  bool matches(const std::string& table, const Json& row, const Level& level) const {
    for (const Filter& f : level.filters) {
      checkColumn(table, f.column);
      if (!passes(row, f)) return false;
    }
    return true;
  }

  // Visible rows of `table` passing `level`'s own filters, ordered and cut.
  std::vector<const Json*> pick(const std::string& table, const Level& level,
                                const std::function<bool(const Json&)>& extra = {}) const {
    std::vector<const Json*> rows;
    for (const Json& row : state_.table(table))
      if ((!extra || extra(row)) && state_.visible(table, row, caller_) && matches(table, row, level)) rows.push_back(&row);
    order(table, rows, level.order);
    const std::size_t off = std::size_t(level.offset.value_or(0));
    if (off >= rows.size()) rows.clear();
    else rows.erase(rows.begin(), rows.begin() + std::ptrdiff_t(off));
    if (level.limit && std::size_t(*level.limit) < rows.size()) rows.resize(std::size_t(*level.limit));
    return rows;
  }

  void order(const std::string& table, std::vector<const Json*>& rows, const std::vector<OrderTerm>& terms) const {
    for (const auto& t : terms) checkColumn(table, t.column);
    std::stable_sort(rows.begin(), rows.end(), [&](const Json* a, const Json* b) {
      for (const OrderTerm& t : terms) {
        const Json x = a->contains(t.column) ? (*a)[t.column] : Json(nullptr);
        const Json y = b->contains(t.column) ? (*b)[t.column] : Json(nullptr);
        if (x.is_null() || y.is_null()) {
          if (x.is_null() && y.is_null()) continue;
          return x.is_null() ? t.nullsFirst : !t.nullsFirst;
        }
        const int c = compareValues(x, y);
        if (c != 0) return t.desc ? c > 0 : c < 0;
      }
      return false;
    });
  }

  // The row as the select list shapes it; nullopt when an inner embed has no match.
  std::optional<Json> project(const std::string& table, const Json& row, const std::vector<SelectItem>& items,
                              const Level& level) const {
    Json out = Json::object();
    for (const SelectItem& item : items) {
      if (item.star) {
        for (auto it = row.begin(); it != row.end(); ++it) out[it.key()] = it.value();
        continue;
      }
      const std::string key = item.alias.empty() ? item.name : item.alias;
      if (!item.embed) {
        checkColumn(table, item.name);
        out[key] = row.contains(item.name) ? row[item.name] : Json(nullptr);
        continue;
      }
      const std::string rel = item.name;
      if (!state_.hasTable(rel) && !state_.schema.contains(rel))
        throw PgError(400, "PGRST200",
                      "Could not find a relationship between '" + table + "' and '" + rel + "' in the schema cache");
      static const Level none;
      const Level& sub = level.sub.count(key) ? level.sub.at(key) : level.sub.count(rel) ? level.sub.at(rel) : none;
      std::string fk = item.alias.empty() ? "" : item.alias + "_id";
      if (fk.empty() || !row.contains(fk)) fk = singular(rel) + "_id";
      if (row.contains(fk)) {
        // Many-to-one: the parent names the related row.
        const Json target = row[fk];
        auto picked = pick(rel, sub, [&](const Json& r) { return !target.is_null() && r.value("id", Json()) == target; });
        std::optional<Json> one;
        if (!picked.empty()) one = project(rel, *picked.front(), item.children, sub);
        if (!one && item.inner) return std::nullopt;
        out[key] = one ? *one : Json(nullptr);
      } else {
        // One-to-many: related rows name the parent by "<parent singular>_id".
        const std::string back = singular(table) + "_id";
        const Json id = row.value("id", Json());
        Json list = Json::array();
        for (const Json* child : pick(rel, sub, [&](const Json& r) { return r.contains(back) && r[back] == id; }))
          if (auto p = project(rel, *child, item.children, sub)) list.push_back(std::move(*p));
        if (list.empty() && item.inner) return std::nullopt;
        out[key] = std::move(list);
      }
    }
    return out;
  }

private:
  State& state_;
  const Caller& caller_;
};

std::string param(const std::multimap<std::string, std::string>& params, const std::string& key) {
  auto it = params.find(key);
  return it == params.end() ? std::string() : it->second;
}

HttpAnswer rowsAnswer(const Json& rows, bool single, int status, std::size_t total, bool withTotal) {
  HttpAnswer a;
  a.status = status;
  if (single) {
    if (rows.size() != 1)
      throw PgError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                    "The result contains " + std::to_string(rows.size()) + " rows");
    a.body = rows[0].dump();
  } else {
    a.body = rows.dump();
  }
  const std::string range = rows.empty() ? "*" : "0-" + std::to_string(rows.size() - 1);
  a.headers.emplace("Content-Range", range + "/" + (withTotal ? std::to_string(total) : std::string("*")));
  return a;
}

}  // namespace

HttpAnswer handleRest(State& state, const Caller& caller, const RestRequest& req) {
  Engine engine(state, caller);
  engine.requireTable(req.table);
  const Level query = parseQuery(req.params);
  const std::string selectText = req.params.count("select") ? param(req.params, "select") : "*";
  const auto select = parseSelect(selectText);
  const bool representation = req.prefer.find("return=representation") != std::string::npos;

  if (req.method == "GET" || req.method == "HEAD") {
    Level all = query;
    all.limit.reset();
    all.offset.reset();
    const std::size_t total = engine.pick(req.table, all).size();
    Json out = Json::array();
    for (const Json* row : engine.pick(req.table, query))
      if (auto p = engine.project(req.table, *row, select, query)) out.push_back(std::move(*p));
    return rowsAnswer(out, req.single, 200, total, req.prefer.find("count=exact") != std::string::npos);
  }

  if (!caller.signedIn()) throw PgError(401, "42501", "permission denied for table " + req.table);
  Json body;
  if (req.method != "DELETE") {
    body = parseJsonOrDiscarded(req.body);
    if (body.is_discarded()) throw PgError(400, "PGRST102", "Empty or invalid json");
  }
  // Tables that only the server's procedures write (audit trail, issued documents), and tables of
  // the platform's operators, refuse other writers outright.
  {
    const Json rules = state.schema.contains(req.table) ? state.schema[req.table] : Json::object();
    const std::string writes = rules.value("writes", "members");
    if (writes == "none" || (writes == "operators" && !state.isOperator(caller)))
      throw PgError(403, "42501", "permission denied for table " + req.table);
  }
  const auto rlsError = [&] {
    return PgError(403, "42501", "new row violates row-level security policy for table \"" + req.table + "\"");
  };
  const auto checkColumns = [&](const Json& row) {
    for (auto it = row.begin(); it != row.end(); ++it) {
      try {
        engine.checkColumn(req.table, it.key());
      } catch (const PgError&) {
        throw PgError(400, "PGRST204", "Could not find the '" + it.key() + "' column of '" + req.table + "' in the schema cache");
      }
    }
  };

  // Each request is one transaction: a failure part way leaves the tables as they were.
  const auto backup = state.tables;
  try {
    Json changed = Json::array();
    int status = 200;
    Rows& rows = state.table(req.table);
    if (req.method == "POST") {
      status = 201;
      const Json list = body.is_array() ? body : Json::array({body});
      const bool merge = req.prefer.find("resolution=merge-duplicates") != std::string::npos;
      const bool ignore = req.prefer.find("resolution=ignore-duplicates") != std::string::npos;
      std::vector<std::string> conflict;
      for (const std::string& c : splitTop(req.params.count("on_conflict") ? param(req.params, "on_conflict") : "id", ','))
        if (!trim(c).empty()) conflict.push_back(trim(c));
      for (const Json& item : list) {
        if (!item.is_object()) throw PgError(400, "PGRST102", "All object keys must match");
        checkColumns(item);
        std::ptrdiff_t existing = -1;
        if (merge || ignore) {
          for (std::size_t i = 0; i < rows.size() && existing < 0; ++i) {
            bool same = true;
            for (const auto& c : conflict) same &= item.contains(c) && !item[c].is_null() && rows[i].contains(c) && rows[i][c] == item[c];
            if (same) existing = std::ptrdiff_t(i);
          }
        }
        if (existing >= 0) {
          if (ignore) continue;
          Json merged = rows[std::size_t(existing)];
          if (!state.writable(req.table, merged, caller)) throw rlsError();
          for (auto it = item.begin(); it != item.end(); ++it) merged[it.key()] = it.value();
          if (!state.writable(req.table, merged, caller)) throw rlsError();
          state.checkRow(req.table, merged, existing);
          rows[std::size_t(existing)] = merged;
          changed.push_back(merged);
        } else {
          if (!state.writable(req.table, item, caller)) throw rlsError();
          changed.push_back(state.insert(req.table, item));
        }
      }
    } else if (req.method == "PATCH") {
      if (!body.is_object()) throw PgError(400, "PGRST102", "Empty or invalid json");
      checkColumns(body);
      Level filters = query;
      filters.order.clear();
      filters.limit.reset();
      filters.offset.reset();
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!state.writable(req.table, rows[i], caller) || !engine.matches(req.table, rows[i], filters)) continue;
        Json merged = rows[i];
        for (auto it = body.begin(); it != body.end(); ++it) merged[it.key()] = it.value();
        if (!state.writable(req.table, merged, caller)) throw rlsError();
        state.checkRow(req.table, merged, std::ptrdiff_t(i));
        rows[i] = merged;
        changed.push_back(merged);
      }
      if (!representation) status = 204;
    } else if (req.method == "DELETE") {
      Level filters = query;
      filters.order.clear();
      filters.limit.reset();
      filters.offset.reset();
      std::set<std::string> ids;
      for (const Json& row : rows)
        if (state.writable(req.table, row, caller) && engine.matches(req.table, row, filters)) ids.insert(row.value("id", Json()).dump());
      for (const Json& gone : state.remove(req.table, [&](const Json& r) { return ids.count(r.value("id", Json()).dump()) > 0; }))
        changed.push_back(gone);
      if (!representation) status = 204;
    } else {
      throw PgError(405, "PGRST117", "Unsupported HTTP method: " + req.method);
    }

    if (!representation) {
      HttpAnswer a;
      a.status = status;
      return a;
    }
    Json out = Json::array();
    for (const Json& row : changed)
      if (auto p = engine.project(req.table, row, select, query)) out.push_back(std::move(*p));
    return rowsAnswer(out, req.single, status, out.size(), false);
  } catch (...) {
    state.tables = backup;
    throw;
  }
}

}  // namespace dm::devbackend
