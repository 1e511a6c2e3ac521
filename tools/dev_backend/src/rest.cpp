#include "rest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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
  // An embed's many-to-one link: the column "<alias>_id" when the row has it, else "<name singular>_id".
  std::string aliasFk, nameFk;
  mutable std::size_t hint = 0;  // where the column stood in the last row (see field)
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
    if (item.embed) {
      if (!item.alias.empty()) item.aliasFk = item.alias + "_id";
      item.nameFk = singular(item.name) + "_id";
    }
    out.push_back(std::move(item));
  }
  return out;
}

struct Filter {
  std::string column;
  mutable std::size_t hint = 0;  // where the column stood in the last row (see field)
  bool negate = false;
  std::string op, value;
  std::vector<std::string> list;
};

struct OrderTerm {
  std::string column;
  mutable std::size_t hint = 0;  // where the column stood in the last row (see field)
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
  if (a.is_string() && b.is_string()) {
    const int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  const std::string x = a.is_string() ? a.get<std::string>() : a.dump();
  const std::string y = b.is_string() ? b.get<std::string>() : b.dump();
  return x.compare(y) < 0 ? -1 : x == y ? 0 : 1;
}

const Json& nullJson() {
  static const Json none;
  return none;
}

// A row's value of `column`, null when the row has none.
const Json& field(const Json& row, const std::string& column) {
  const auto it = row.find(column);
  return it == row.end() ? nullJson() : *it;
}

// The same, looking first where the column stood in the previous row: the rows of a table mostly
// share the order of their columns, and a search costs a comparison per column.
const Json& field(const Json& row, const std::string& column, std::size_t& hint) {
  if (!row.is_object()) return nullJson();
  const auto& members = row.get_ref<const Json::object_t&>();
  const auto first = members.begin();
  if (hint < members.size() && first[std::ptrdiff_t(hint)].first == column) return first[std::ptrdiff_t(hint)].second;
  for (auto it = first; it != members.end(); ++it)
    if (it->first == column) {
      hint = std::size_t(it - first);
      return it->second;
    }
  return nullJson();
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
  if (v.is_string()) {
    const int c = v.get_ref<const std::string&>().compare(text);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return compareValues(v, Json(text));
}

// The forms a filter's text may match a stored value in: the text itself, the number it reads as,
// the truth value it names.
std::vector<Json> typedForms(const std::string& text) {
  std::vector<Json> out{Json(text)};
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  if (!text.empty() && *end == '\0') out.emplace_back(d);
  if (text == "true" || text == "false") out.emplace_back(text == "true");
  return out;
}

bool passes(const Json& row, const Filter& f) {
  const Json& v = field(row, f.column, f.hint);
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

// JSON text being written. Strings, most of a large answer, are copied in runs between the few
// characters that need escaping; numbers and the rest go through the library's serializer. Our rows
// hold valid UTF-8 only (they were parsed or made here), so the text is not checked again.
struct Text {
  std::string text;
  nlohmann::detail::serializer<Json> serializer{nlohmann::detail::output_adapter<char>(text), ' '};

  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  void dump(const Json& value) {
    switch (value.type()) {
      case Json::value_t::string: return string(value.get_ref<const std::string&>());
      case Json::value_t::object: {
        text.push_back('{');
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
          if (!first) text.push_back(',');
          first = false;
          string(it.key());
          text.push_back(':');
          dump(it.value());
        }
        text.push_back('}');
        return;
      }
      case Json::value_t::array: {
        text.push_back('[');
        bool first = true;
        for (const Json& item : value) {
          if (!first) text.push_back(',');
          first = false;
          dump(item);
        }
        text.push_back(']');
        return;
      }
      default: serializer.dump(value, false, false, 0);
    }
  }

  // Whether any of eight bytes is a control character, a quote or a backslash.
  static bool anySpecial(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const auto zeroByte = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
    return (zeroByte(w ^ (ones * '"')) | zeroByte(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w & highs)) != 0;
  }

  void string(const std::string& s) {
    static const char* hex = "0123456789abcdef";
    text.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      // Eight plain bytes at a time: Arabic names are long runs of them.
      while (i + 8 <= s.size()) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (anySpecial(w)) break;
        i += 8;
      }
      if (i >= s.size()) break;
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      text.append(s, run, i - run);
      run = i + 1;
      switch (c) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        case '\b': text += "\\b"; break;
        case '\f': text += "\\f"; break;
        default:
          text += "\\u00";
          text.push_back(hex[c >> 4]);
          text.push_back(hex[c & 15]);
      }
    }
    text.append(s, run, s.size() - run);
    text.push_back('"');
  }
};

// The rows of an answer, written one by one into a JSON array.
struct RowsText {
  Text out;
  std::size_t count = 0;

  RowsText() { out.text.push_back('['); }
  template <typename WriteRow>
  void add(WriteRow&& writeRow) {
    const std::size_t before = out.text.size();
    if (count > 0) out.text.push_back(',');
    if (writeRow(out))
      ++count;
    else
      out.text.resize(before);
  }
};

// The values a filter's text may match, in the forms it may be stored in.
std::vector<Json> valuesOf(const Filter& f) {
  std::vector<Json> values;
  for (const std::string& text : f.op == "eq" ? std::vector<std::string>{f.value} : f.list)
    for (Json& v : typedForms(text)) values.push_back(std::move(v));
  return values;
}

// Of the filters that name the rows they keep by value ("eq", "in"), the one naming the fewest, so
// that its rows can be looked up; null when there is none. Their values are first read as the
// column's type, as a scan would read them against every row: a number column refuses "abc" even
// when no row is looked at.
const Filter* namingFilter(const State& state, const std::string& table, const Level& level) {
  const Filter* best = nullptr;
  std::size_t fewest = 0;
  for (const Filter& f : level.filters) {
    if (f.negate || (f.op != "eq" && f.op != "in")) continue;
    for (const Json& row : state.rows(table))
      if (!field(row, f.column).is_null()) {
        (void)passes(row, f);
        break;
      }
    std::size_t named = 0;
    for (const Json& v : valuesOf(f)) named += state.estimate(table, f.column, v);
    if (!best || named < fewest) {
      best = &f;
      fewest = named;
    }
  }
  return best;
}

class Engine {
public:
  Engine(State& state, const Caller& caller) : state_(state), access_(state, caller) {}

  void requireTable(const std::string& table) const {
    if (!state_.hasTable(table) && !state_.schema.contains(table))
      throw PgError(404, "42P01", "relation \"public." + table + "\" does not exist");
  }

  // Asked for every row; answered from memory after the first time.
  void checkColumn(const std::string& table, const std::string& column) const {
    checkKey_.assign(table);
    checkKey_.push_back('\n');
    checkKey_.append(column);
    if (checked_.count(checkKey_)) return;
    if (state_.schema.contains(table) && state_.schema[table].contains("columns")) {
      const Json& cols = state_.schema[table]["columns"];
      if (column != "id" && column != "created_at" && !cols.contains(column))
        throw PgError(400, "42703", "column " + table + "." + column + " does not exist");
    }
    checked_.insert(checkKey_);
  }

  // A column a request names to read, filter or order by: it must exist, and the caller may read it.
  void checkNamed(const std::string& table, const std::string& column) const {
    checkColumn(table, column);
    if (!access_.mayReadColumn(table, column)) throw PgError(403, "42501", "permission denied for table " + table);
  }

  // A write's filters, before it reaches any row: whether a filter on a column the caller may not
  // read is refused must not hang on which rows its index finds.
  void checkFilters(const std::string& table, const Level& level) const {
    for (const Filter& f : level.filters) checkNamed(table, f.column);
  }

  bool matches(const std::string& table, const Json& row, const Level& level) const {
    for (const Filter& f : level.filters) {
      checkNamed(table, f.column);
      if (!passes(row, f)) return false;
    }
    return true;
  }

  // The store a row belongs to. Most rows name it themselves: read in place.
  const std::string& tenantOf(const std::string& table, const Json& row) const {
    const Json& own = field(row, "tenant_id", tenantHint_[table]);
    if (table != "tenants" && own.is_string()) return own.get_ref<const std::string&>();
    tenant_.clear();
    if (table == "tenants" || own.is_null()) tenant_ = state_.tenantOf(table, row);
    return tenant_;
  }

  // Whether the caller may read the row (State::visible, with what it looks up asked once per request).
  bool visible(const std::string& table, const Json& row) const {
    if (access_.isOperator()) return true;
    return access_.allows(table, Access::Read, row, tenantOf(table, row));
  }

  AccessCheck& access() const { return access_; }

  // Rows of `table` whose `column` equals `key`, in table order, through the state's index of the
  // column: embedding related rows costs a lookup per parent, not a pass over the related table.
  std::vector<const Json*> rowsWith(const std::string& table, const std::string& column, const Json& key) const {
    if (key.is_null()) return {};  // null never equals anything
    return state_.all(table, column, key);
  }

  // Visible rows of `table` (or of `candidates`, rows of it) passing `level`'s own filters, ordered and cut.
  std::vector<const Json*> pick(const std::string& table, const Level& level,
                                const std::vector<const Json*>* candidates = nullptr) const {
    for (const Filter& f : level.filters) checkNamed(table, f.column);
    std::vector<const Json*> rows;
    const auto consider = [&](const Json& row) {
      if (!visible(table, row)) return;
      for (const Filter& f : level.filters)
        if (!passes(row, f)) return;
      rows.push_back(&row);
    };
    if (candidates) {
      for (const Json* row : *candidates) consider(*row);
    } else if (const Filter* named = namingFilter(state_, table, level)) {
      // The rows an "eq" or "in" filter names come from the column's index, in table order.
      std::vector<const Json*> found;
      for (const Json& v : valuesOf(*named))
        for (const Json* row : state_.all(table, named->column, v)) found.push_back(row);
      std::sort(found.begin(), found.end());
      found.erase(std::unique(found.begin(), found.end()), found.end());
      for (const Json* row : found) consider(*row);
    } else {
      for (const Json& row : state_.table(table)) consider(row);
    }
    order(table, rows, level.order);
    const std::size_t off = std::size_t(level.offset.value_or(0));
    if (off >= rows.size()) rows.clear();
    else rows.erase(rows.begin(), rows.begin() + std::ptrdiff_t(off));
    if (level.limit && std::size_t(*level.limit) < rows.size()) rows.resize(std::size_t(*level.limit));
    return rows;
  }

  void order(const std::string& table, std::vector<const Json*>& rows, const std::vector<OrderTerm>& terms) const {
    for (const auto& t : terms) checkNamed(table, t.column);
    if (terms.empty() || rows.size() < 2) return;
    // Each row's sort values are found once, and strings and numbers kept beside the index, so that a
    // comparison touches no row: sorting a large table is otherwise a walk of cache misses.
    struct Key {
      const Json* value;  // null, or a value that is neither string nor number
      std::string_view text;
      double number = 0;
      enum { Null, Text, Number, Other } kind = Null;
    };
    const std::size_t n = terms.size();
    std::vector<Key> keys(rows.size() * n);
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (std::size_t t = 0; t < n; ++t) {
        Key& k = keys[i * n + t];
        k.value = &field(*rows[i], terms[t].column, terms[t].hint);
        if (k.value->is_string()) {
          k.kind = Key::Text;
          k.text = k.value->get_ref<const std::string&>();
        } else if (k.value->is_number()) {
          k.kind = Key::Number;
          k.number = k.value->get<double>();
        } else if (!k.value->is_null()) {
          k.kind = Key::Other;
        }
      }
    std::vector<std::size_t> at(rows.size());
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
    std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) {
      for (std::size_t t = 0; t < n; ++t) {
        const Key& x = keys[a * n + t];
        const Key& y = keys[b * n + t];
        if (x.kind == Key::Null || y.kind == Key::Null) {
          if (x.kind == y.kind) continue;
          return x.kind == Key::Null ? terms[t].nullsFirst : !terms[t].nullsFirst;
        }
        int c;
        if (x.kind == Key::Text && y.kind == Key::Text)
          c = x.text.compare(y.text);
        else if (x.kind == Key::Number && y.kind == Key::Number)
          c = x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
        else
          c = compareValues(*x.value, *y.value);
        if (c != 0) return terms[t].desc ? c > 0 : c < 0;
      }
      return false;
    });
    std::vector<const Json*> sorted(rows.size());
    for (std::size_t i = 0; i < at.size(); ++i) sorted[i] = rows[at[i]];
    rows = std::move(sorted);
  }

  // Appends the row as the select list shapes it, as JSON text; false, with nothing appended, when an
  // inner embed has no match. Rows go straight into the answer's text: a large read never builds its
  // rows a second time as JSON values.
  bool write(Text& out, const std::string& table, const Json& row, const std::vector<SelectItem>& items,
             const Level& level) const {
    const std::size_t mark = out.text.size();
    bool first = true;
    const auto key = [&](const std::string& k) {
      if (!first) out.text.push_back(',');
      first = false;
      out.string(k);
      out.text.push_back(':');
    };
    const std::vector<std::string>& named = namedKeys(items);
    const auto namedElsewhere = [&](const std::string& k) {
      return std::find(named.begin(), named.end(), k) != named.end();
    };
    // Columns the caller may not read are left out of "*".
    std::string rowTenant;
    bool screened = access_.hasReadColumns(table);
    if (screened) {
      rowTenant = tenantOf(table, row);
      screened = !access_.mayReadAllColumns(table, rowTenant);
    }
    const auto readable = [&](const std::string& k) {
      return !screened || access_.mayReadColumn(table, k, rowTenant);
    };
    std::size_t i = 0;
    // The usual "*" first, with no column named again: the row in one piece.
    if (!items.empty() && items[0].star && !screened &&
        std::none_of(named.begin(), named.end(), [&](const std::string& k) { return row.contains(k); })) {
      out.dump(row);
      out.text.pop_back();  // its "}" comes after the other items
      first = row.empty();
      i = 1;
    } else {
      out.text.push_back('{');
    }
    for (; i < items.size(); ++i) {
      const SelectItem& item = items[i];
      if (item.star) {
        // The row's columns but those the list names itself: those stand where it names them.
        for (auto it = row.begin(); it != row.end(); ++it)
          if (!namedElsewhere(it.key()) && readable(it.key())) {
            key(it.key());
            out.dump(it.value());
          }
        continue;
      }
      const std::string& k = item.alias.empty() ? item.name : item.alias;
      if (!item.embed) {
        checkNamed(table, item.name);
        key(k);
        out.dump(field(row, item.name, item.hint));
        continue;
      }
      const std::string& rel = item.name;
      if (!state_.hasTable(rel) && !state_.schema.contains(rel))
        throw PgError(400, "PGRST200",
                      "Could not find a relationship between '" + table + "' and '" + rel + "' in the schema cache");
      static const Level none;
      const Level& sub = level.sub.count(k) ? level.sub.at(k) : level.sub.count(rel) ? level.sub.at(rel) : none;
      const std::string& fk = !item.aliasFk.empty() && row.contains(item.aliasFk) ? item.aliasFk : item.nameFk;
      key(k);
      if (row.contains(fk)) {
        // Many-to-one: the parent names the related row.
        const auto parents = rowsWith(rel, "id", row[fk]);
        const auto picked = pick(rel, sub, &parents);
        if (picked.empty() || !write(out, rel, *picked.front(), item.children, sub)) {
          if (item.inner) {
            out.text.resize(mark);
            return false;
          }
          out.text += "null";
        }
      } else {
        // One-to-many: related rows name the parent by "<parent singular>_id".
        const std::string& back = backKey(table);
        out.text.push_back('[');
        bool any = false;
        const auto children = rowsWith(rel, back, field(row, "id"));
        for (const Json* child : pick(rel, sub, &children)) {
          const std::size_t before = out.text.size();
          if (any) out.text.push_back(',');
          if (write(out, rel, *child, item.children, sub))
            any = true;
          else
            out.text.resize(before);
        }
        out.text.push_back(']');
        if (!any && item.inner) {
          out.text.resize(mark);
          return false;
        }
      }
    }
    out.text.push_back('}');
    return true;
  }

private:
  // "<table singular>_id": how the rows of other tables name a row of `table`.
  const std::string& backKey(const std::string& table) const {
    auto it = backKeys_.find(table);
    if (it == backKeys_.end()) it = backKeys_.emplace(table, singular(table) + "_id").first;
    return it->second;
  }

  // The keys that a select list's items other than "*" write, found once per list.
  const std::vector<std::string>& namedKeys(const std::vector<SelectItem>& items) const {
    auto it = namedKeys_.find(&items);
    if (it != namedKeys_.end()) return it->second;
    std::vector<std::string> keys;
    for (const SelectItem& item : items)
      if (!item.star) keys.push_back(item.alias.empty() ? item.name : item.alias);
    return namedKeys_.emplace(&items, std::move(keys)).first->second;
  }

  State& state_;
  mutable std::unordered_set<std::string> checked_;  // "table\ncolumn" known to exist
  mutable std::string checkKey_;
  mutable AccessCheck access_;
  mutable std::string tenant_;  // the store found by tenantOf when the row does not name it
  mutable std::map<const std::vector<SelectItem>*, std::vector<std::string>> namedKeys_;
  mutable std::map<std::string, std::string> backKeys_;
  mutable std::map<std::string, std::size_t> tenantHint_;  // where "tenant_id" stands, by table
};

std::string param(const std::multimap<std::string, std::string>& params, const std::string& key) {
  auto it = params.find(key);
  return it == params.end() ? std::string() : it->second;
}

// The answer of rows `offset` to `offset + count - 1` of a read, with the range it holds:
// "<first>-<last>/<total>", "*/<total>" when it holds none, and "*" for a total not counted. A
// counted read that holds only part of its rows is a partial answer (206).
HttpAnswer rowsAnswer(RowsText& rows, bool single, int status, std::size_t offset, std::optional<std::size_t> total) {
  HttpAnswer a;
  a.status = status;
  std::string& text = rows.out.text;
  if (single) {
    if (rows.count != 1)
      throw PgError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                    "The result contains " + std::to_string(rows.count) + " rows");
    a.body = text.substr(1);  // the one object, without the array's brackets
  } else {
    text.push_back(']');
    a.body = std::move(text);
  }
  const std::string range = rows.count == 0 || (total && *total == 0)
                                ? "*"
                                : std::to_string(offset) + "-" + std::to_string(offset + rows.count - 1);
  a.headers.emplace("Content-Range", range + "/" + (total ? std::to_string(*total) : std::string("*")));
  if (total && status == 200 && rows.count < *total) a.status = 206;
  return a;
}

}  // namespace

namespace {

std::mutex& triggersMutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, RowTrigger>& triggers() {
  static std::map<std::string, RowTrigger> t;
  return t;
}

void fireTrigger(State& state, const Caller& caller, const std::string& table, const Json* before, const Json& after) {
  RowTrigger trigger;
  {
    std::lock_guard lock(triggersMutex());
    auto it = triggers().find(table);
    if (it == triggers().end()) return;
    trigger = it->second;
  }
  trigger(state, caller, before, after);
}

}  // namespace

void setRowTrigger(const std::string& table, RowTrigger trigger) {
  std::lock_guard lock(triggersMutex());
  triggers()[table] = std::move(trigger);
}

namespace {

// Positions, in table order, of the rows of `table` whose `column` holds one of `values`, handed
// out for change.
std::vector<std::size_t> reach(State& state, const std::string& table, const std::string& column,
                               const std::vector<Json>& values) {
  std::vector<std::size_t> out;
  for (const Json& v : values)
    for (Json* r : state.where(table, column, v)) out.push_back(std::size_t(r - state.rows(table).data()));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The rows a write's filters can reach: those an "eq" or "in" filter names, found through the
// column's index, else every row of the table. The filters themselves are checked after.
std::vector<std::size_t> reach(State& state, const std::string& table, const Level& filters) {
  if (const Filter* f = namingFilter(state, table, filters)) return reach(state, table, f->column, valuesOf(*f));
  std::vector<std::size_t> all(state.table(table).size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

}  // namespace

namespace {

// What makes two reads the same rows in the same order: the table, who reads (rows a caller may see),
// the filters and the order.
std::string readKey(const std::string& table, const Caller& caller, const Level& level) {
  std::string key = table + '\n' + caller.userId + '\n' + caller.aal();
  for (const Filter& f : level.filters)
    key += '\n' + f.column + (f.negate ? "!" : "=") + f.op + '.' + f.value;
  key += "\norder";
  for (const OrderTerm& t : level.order)
    key += '\n' + t.column + (t.desc ? ".desc" : ".asc") + (t.nullsFirst ? ".nullsfirst" : ".nullslast");
  return key;
}

// Narrows [first, last), rows ordered by `term` first, to those passing `bound`, a range filter on
// the term's column: those form one run of the order, found by halving.
void sliceByBound(const OrderTerm& term, const Filter& bound, std::vector<const Json*>::const_iterator& first,
                  std::vector<const Json*>::const_iterator& last) {
  const auto isNull = [&](const Json* r) { return field(*r, term.column).is_null(); };
  // Null passes no range: the nulls stand at one end of the order.
  if (term.nullsFirst) first = std::partition_point(first, last, isNull);
  else last = std::partition_point(first, last, [&](const Json* r) { return !isNull(r); });
  const auto passes = [&](const Json* r) {
    const int c = compareWithText(field(*r, term.column), bound.value);
    return bound.op == "gt" ? c > 0 : bound.op == "gte" ? c >= 0 : bound.op == "lt" ? c < 0 : c <= 0;
  };
  // Rows above a value follow the others in ascending order, and come first in descending order.
  const bool above = bound.op == "gt" || bound.op == "gte";
  if (above != term.desc) first = std::partition_point(first, last, [&](const Json* r) { return !passes(r); });
  else last = std::partition_point(first, last, passes);
}

}  // namespace

std::shared_ptr<ReadCache::Entry> ReadCache::entry(const std::string& key, std::uint64_t generation) {
  std::lock_guard lock(mu_);
  if (generation != generation_) {
    entries_.clear();
    generation_ = generation;
  }
  for (const auto& [k, e] : entries_)
    if (k == key) return e;
  if (entries_.size() >= kEntries) entries_.pop_front();
  entries_.emplace_back(key, std::make_shared<Entry>());
  return entries_.back().second;
}

HttpAnswer handleRest(State& state, const Caller& caller, const RestRequest& req) {
  Engine engine(state, caller);
  engine.requireTable(req.table);
  const Level query = parseQuery(req.params);
  const std::string selectText = req.params.count("select") ? param(req.params, "select") : "*";
  const auto select = parseSelect(selectText);
  const bool representation = req.prefer.find("return=representation") != std::string::npos;

  if (req.method == "GET" || req.method == "HEAD") {
    // The read without its page: every row it asks for, in its order. A range filter on the first
    // column of the order (keyset paging, "id=gt.<last id>") is kept apart: it is a slice of that order.
    Level all = query;
    all.limit.reset();
    all.offset.reset();
    std::optional<Filter> bound;
    if (!all.order.empty())
      for (auto f = all.filters.begin(); f != all.filters.end(); ++f)
        if (f->column == all.order.front().column && !f->negate &&
            (f->op == "gt" || f->op == "gte" || f->op == "lt" || f->op == "lte")) {
          bound = *f;
          all.filters.erase(f);
          break;
        }
    std::shared_ptr<ReadCache::Entry> kept;
    std::vector<const Json*> picked;
    if (req.cache) {
      kept = req.cache->entry(readKey(req.table, caller, all), state.generation());
      std::lock_guard making(kept->making);
      if (!kept->made) {
        kept->rows = engine.pick(req.table, all);
        kept->made = true;
      }
    } else {
      picked = engine.pick(req.table, all);
    }
    const std::vector<const Json*>& ordered = kept ? kept->rows : picked;
    auto first = ordered.begin(), last = ordered.end();
    if (bound) sliceByBound(all.order.front(), *bound, first, last);

    const bool counted = req.prefer.find("count=exact") != std::string::npos;
    const std::size_t available = std::size_t(last - first);
    const std::optional<std::size_t> total = counted ? std::optional<std::size_t>(available) : std::nullopt;
    const std::size_t offset = std::size_t(query.offset.value_or(0));
    if (total && offset > *total) {
      // Past the end of a counted read: the hosted gateway refuses the range.
      throw PgError(416, "PGRST103", "Requested range not satisfiable",
                    "An offset of " + std::to_string(offset) + " was requested, but there are only " +
                        std::to_string(*total) + " rows.");
    }
    // The page, within the gateway's own cap on rows per answer: the first rows of what was asked.
    std::size_t count = offset >= available ? 0 : available - offset;
    if (query.limit) count = std::min(count, std::size_t(*query.limit));
    if (req.maxRows > 0) count = std::min(count, req.maxRows);
    first += std::ptrdiff_t(std::min(offset, available));
    RowsText out;
    constexpr std::size_t kSample = 64;
    for (std::size_t i = 0; i < count; ++i) {
      out.add([&](Text& text) { return engine.write(text, req.table, *first[std::ptrdiff_t(i)], select, query); });
      // The first rows tell how long the answer will be: room for it once, not by doubling.
      if (i + 1 == kSample && count > kSample) out.out.text.reserve(out.out.text.size() / kSample * count * 9 / 8);
    }
    return rowsAnswer(out, req.single, 200, offset, total);
  }

  if (!caller.signedIn()) throw PgError(401, "42501", "permission denied for table " + req.table);
  Json body;
  if (req.method != "DELETE") {
    body = parseJsonOrDiscarded(req.body);
    if (body.is_discarded()) throw PgError(400, "PGRST102", "Empty or invalid json");
  }
  // A write the table has no rule for (the audit trail, issued documents, anything only the
  // server's procedures write) is refused outright; one it has a rule for passes row by row.
  AccessCheck& access = engine.access();
  const bool upsert = req.method == "POST" && req.prefer.find("resolution=merge-duplicates") != std::string::npos;
  const auto denied = [&] { return PgError(403, "42501", "permission denied for table " + req.table); };
  if ((req.method == "POST" && !access.hasRule(req.table, Access::Insert)) ||
      (upsert && !access.hasRule(req.table, Access::Update)) ||
      (req.method == "PATCH" && !access.hasRule(req.table, Access::Update)) ||
      (req.method == "DELETE" && !access.hasRule(req.table, Access::Delete)))
    throw denied();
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
      // Balances and the like move only with the documents that move them.
      if (access.serverColumn(req.table, it.key())) throw denied();
    }
  };

  // The table's own rule, if it has one, sees every row before it changes.
  const RowRule* rule = nullptr;
  if (req.rules)
    if (const auto it = req.rules->find(req.table); it != req.rules->end()) rule = &it->second;
  ProcContext ruleContext{state, caller};
  const auto checkRule = [&](RowChange::Op op, const Json* before, Json* after, const Json* columns) {
    if (!rule) return;
    RowChange change{op, before, after, columns};
    (*rule)(ruleContext, req.table, change);
  };

  // Each request is one transaction: a failure part way leaves the tables as they were.
  return inTransaction(state, [&] {
    Json changed = Json::array();
    int status = 200;
    // Rows are reached by position: a rule or a trigger may add rows, moving the table in memory.
    const auto row = [&](std::size_t pos) -> Json& { return state.tables.at(req.table)[pos]; };
    if (req.method == "POST") {
      status = 201;
      const Json list = body.is_array() ? body : Json::array({body});
      const bool merge = upsert;
      const bool ignore = req.prefer.find("resolution=ignore-duplicates") != std::string::npos;
      std::vector<std::string> conflict;
      for (const std::string& c : splitTop(req.params.count("on_conflict") ? param(req.params, "on_conflict") : "id", ','))
        if (!trim(c).empty()) conflict.push_back(trim(c));
      for (const Json& item : list) {
        if (!item.is_object()) throw PgError(400, "PGRST102", "All object keys must match");
        checkColumns(item);
        std::optional<std::size_t> existing;
        if ((merge || ignore) && !conflict.empty() && item.contains(conflict[0]) && !item[conflict[0]].is_null()) {
          for (std::size_t pos : reach(state, req.table, conflict[0], {item[conflict[0]]})) {
            bool same = true;
            for (const auto& c : conflict) same &= item.contains(c) && !item[c].is_null() && row(pos).contains(c) && row(pos)[c] == item[c];
            if (same) {
              existing = pos;
              break;
            }
          }
        }
        if (existing) {
          if (ignore) continue;
          Json merged = row(*existing);
          if (!access.allows(req.table, Access::Update, merged)) throw rlsError();
          for (auto it = item.begin(); it != item.end(); ++it) merged[it.key()] = it.value();
          if (!access.allows(req.table, Access::Update, merged)) throw rlsError();
          const Json before = row(*existing);
          checkRule(RowChange::Op::Update, &before, &merged, &item);
          state.checkRow(req.table, merged, std::ptrdiff_t(*existing));
          row(*existing) = merged;
          changed.push_back(merged);
          fireTrigger(state, caller, req.table, &before, merged);
        } else {
          if (!access.allows(req.table, Access::Insert, item)) throw rlsError();
          Json added = item;
          checkRule(RowChange::Op::Insert, nullptr, &added, &item);
          changed.push_back(state.insert(req.table, added));
          fireTrigger(state, caller, req.table, nullptr, changed.back());
        }
      }
    } else if (req.method == "PATCH") {
      if (!body.is_object()) throw PgError(400, "PGRST102", "Empty or invalid json");
      checkColumns(body);
      Level filters = query;
      filters.order.clear();
      filters.limit.reset();
      filters.offset.reset();
      engine.checkFilters(req.table, filters);
      for (std::size_t pos : reach(state, req.table, filters)) {
        if (!engine.matches(req.table, row(pos), filters) || !access.allows(req.table, Access::Update, row(pos))) continue;
        Json merged = row(pos);
        for (auto it = body.begin(); it != body.end(); ++it) merged[it.key()] = it.value();
        if (!access.allows(req.table, Access::Update, merged)) throw rlsError();
        const Json before = row(pos);
        checkRule(RowChange::Op::Update, &before, &merged, &body);
        state.checkRow(req.table, merged, std::ptrdiff_t(pos));
        row(pos) = merged;
        changed.push_back(merged);
        fireTrigger(state, caller, req.table, &before, merged);
      }
      if (!representation) status = 204;
    } else if (req.method == "DELETE") {
      Level filters = query;
      filters.order.clear();
      filters.limit.reset();
      filters.offset.reset();
      std::set<std::string> ids;
      Rows going;
      engine.checkFilters(req.table, filters);
      for (std::size_t pos : reach(state, req.table, filters))
        if (engine.matches(req.table, row(pos), filters) && access.allows(req.table, Access::Delete, row(pos))) {
          ids.insert(row(pos).value("id", Json()).dump());
          going.push_back(row(pos));
        }
      for (const Json& r : going) checkRule(RowChange::Op::Delete, &r, nullptr, nullptr);
      if (!going.empty())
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
    RowsText out;
    for (const Json& row : changed)
      out.add([&](Text& text) { return engine.write(text, req.table, row, select, query); });
    return rowsAnswer(out, req.single, status, 0, std::nullopt);
  });
}

}  // namespace dm::devbackend
