#include "dm/long_json.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace dm {

namespace {

// What one pass over the text tells: how deeply it nests and, for a list at the top, where its
// elements are cut (the opening bracket, each comma between elements, the closing bracket).
struct Outline {
  int deepest = 0;
  std::vector<size_t> cuts;  // filled only when asked for and the text is a list at the top
  bool splittable = false;   // the cuts cover the whole text: whitespace before and after only
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Strings are skipped with memchr to their closing quote: a quote closes the string unless an
// odd number of backslashes stands before it. Text that is not JSON still gets a depth (brackets
// of both kinds counted alike), so refusing it never depends on the parser.
Outline outline(std::string_view text, bool wantCuts) {
  Outline o;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  int depth = 0;
  bool broken = false;  // a bracket closed below the top, or something after the top list
  bool empty = true;    // nothing yet in the top list's current element
  for (const char* p = begin; p < end; ++p) {
    if (wantCuts && depth >= 1 && !isSpace(*p) && !(depth == 1 && (*p == ',' || *p == ']'))) empty = false;
    switch (*p) {
      case '"':
        if (depth == 0) broken = true;
        for (const char* q = p + 1;;) {
          const auto* quote = static_cast<const char*>(std::memchr(q, '"', size_t(end - q)));
          if (!quote) {
            p = end - 1;  // an unclosed string runs to the end
            break;
          }
          const char* b = quote;
          while (b > p + 1 && b[-1] == '\\') --b;
          if ((quote - b) % 2 == 0) {
            p = quote;
            break;
          }
          q = quote + 1;
        }
        break;
      case '[':
      case '{':
        if (wantCuts && depth == 0 && (*p != '[' || !o.cuts.empty())) broken = true;
        if (++depth > o.deepest) o.deepest = depth;
        if (wantCuts && depth == 1 && o.cuts.empty()) o.cuts.push_back(size_t(p - begin));
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        else broken = true;
        if (wantCuts && depth == 0) {
          // An empty element after a comma is refused here, before any room is made for the
          // elements: a text of commas alone would otherwise cost far more than its size.
          if (*p != ']' || (empty && o.cuts.size() >= 2)) broken = true;
          o.cuts.push_back(size_t(p - begin));
        }
        break;
      case ',':
        if (wantCuts && depth == 1) {
          if (empty) broken = true;
          empty = true;
          o.cuts.push_back(size_t(p - begin));
        } else if (depth == 0) {
          broken = true;
        }
        break;
      default:
        if (depth == 0 && !isSpace(*p)) broken = true;
        break;
    }
  }
  o.splittable = wantCuts && !broken && depth == 0 && o.cuts.size() >= 2;
  return o;
}

// nlohmann's own DOM parser, less what a 100,000-row answer pays for: an object reserves as many
// members as the last one closed at its depth, in this value or the one read before it with the
// same `widths` (the rows of a list are alike), since growing a vector of members with constant
// keys copies every member. Strings are copied, not moved: the lexer's buffer keeps its capacity
// for the next one. A repeated key keeps its first place and its last value, as with the
// library's parser.
class DomBuilder {
  static constexpr size_t kMostReserved = 32;

public:
  DomBuilder(Json& root, bool throws, std::vector<size_t>& widths) : root_(root), throws_(throws), widths_(widths) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(std::as_const(v)); }
  bool binary(Json::binary_t& v) { return put(std::move(v)); }

  bool start_object(std::size_t) {
    Json* value = place(Json::value_t::object);
    if (widths_.size() <= stack_.size()) widths_.resize(stack_.size() + 1, 0);
    // Bounded: one wide object must not make every small one after it reserve its width.
    value->get_ptr<Json::object_t*>()->reserve(std::min(widths_[stack_.size()], kMostReserved));
    stack_.push_back(value);
    return true;
  }
  bool key(std::string& k) {
    auto& members = *stack_.back()->get_ptr<Json::object_t*>();
    for (auto& member : members)
      if (member.first == k) {
        slot_ = &member.second;
        return true;
      }
    slot_ = &members.emplace_back(std::as_const(k), nullptr).second;
    return true;
  }
  bool end_object() {
    widths_[stack_.size() - 1] = stack_.back()->size();
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    stack_.push_back(place(Json::value_t::array));
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    if (throws_) throw e;
    return false;
  }

private:
  template <typename V>
  bool put(V&& v) {
    place(std::forward<V>(v));
    return true;
  }
  // Where the next value goes: the root, the end of the open list, or the slot of the last key.
  template <typename V>
  Json* place(V&& v) {
    if (stack_.empty()) {
      root_ = Json(std::forward<V>(v));
      return &root_;
    }
    if (stack_.back()->is_array()) return &stack_.back()->get_ptr<Json::array_t*>()->emplace_back(std::forward<V>(v));
    *slot_ = Json(std::forward<V>(v));
    return slot_;
  }

  Json& root_;
  bool throws_;
  std::vector<Json*> stack_;
  std::vector<size_t>& widths_;  // members of the last object closed at each depth
  Json* slot_ = nullptr;
};

// One value read with the builder; a discarded value when `throws` is false and it is not JSON.
Json parseOne(std::string_view text, bool throws, std::vector<size_t>& widths) {
  Json out;
  DomBuilder builder(out, throws, widths);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return Json(Json::value_t::discarded);
  return out;
}

// Lists this large are read in slices on several threads, each element parsed alone; smaller
// ones are not worth starting a thread for.
constexpr size_t kSplitFrom = 256 * 1024;

// A list at the top read element by element in parallel, or nothing when any element is not a
// JSON value on its own (the caller then reads the whole text again, for the exact error).
// Every element parses strictly to its end, so the joined text is JSON exactly when each part is.
std::optional<Json> parseSlices(std::string_view text, const std::vector<size_t>& cuts) {
  const size_t n = cuts.size() - 1;
  const auto element = [&](size_t i) { return text.substr(cuts[i] + 1, cuts[i + 1] - cuts[i] - 1); };
  if (n == 1 && std::all_of(element(0).begin(), element(0).end(), isSpace)) return Json::array();
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16);
  std::vector<std::vector<Json>> parts(threads);
  std::atomic<bool> failed = false;
  const auto read = [&](size_t t) {
    try {
      const size_t from = t * n / threads, to = (t + 1) * n / threads;
      parts[t].reserve(to - from);
      std::vector<size_t> widths;
      for (size_t i = from; i < to && !failed; ++i) {
        const std::string_view e = element(i);
        // The parser skips a byte-order mark at the start of its input; inside a list it is an error.
        const auto first = std::find_if_not(e.begin(), e.end(), isSpace);
        if (first == e.begin() && first != e.end() && static_cast<unsigned char>(*first) == 0xEF) failed = true;
        Json value = parseOne(e, false, widths);
        if (value.is_discarded()) failed = true;
        parts[t].push_back(std::move(value));
      }
    } catch (...) {
      failed = true;
    }
  };
  {
    std::vector<std::jthread> workers;
    try {
      for (size_t t = 1; t < threads; ++t) workers.emplace_back(read, t);
    } catch (const std::system_error&) {
      failed = true;  // no thread to be had: the whole text is read on this one instead
    }
    read(0);
  }
  if (failed) return std::nullopt;
  Json out = Json::array();
  auto& items = *out.get_ptr<Json::array_t*>();
  items.reserve(n);
  for (auto& part : parts) std::move(part.begin(), part.end(), std::back_inserter(items));
  return out;
}

Json parseBounded(std::string_view text, int maxDepth, bool throws, bool sliced) {
  const Outline o = outline(text, sliced && text.size() >= kSplitFrom);
  if (o.deepest > maxDepth) {
    if (!throws) return Json(Json::value_t::discarded);
    throw Json::parse_error::create(101, 0, "JSON nests deeper than " + std::to_string(maxDepth) + " levels",
                                    nullptr);
  }
  if (o.splittable)
    if (auto value = parseSlices(text, o.cuts)) return std::move(*value);
  std::vector<size_t> widths;
  return parseOne(text, throws, widths);
}

}  // namespace

int jsonDepth(std::string_view text) { return outline(text, false).deepest; }

Json parseJson(std::string_view text, int maxDepth) { return parseBounded(text, maxDepth, true, false); }
Json parseJsonOrDiscarded(std::string_view text, int maxDepth) { return parseBounded(text, maxDepth, false, false); }
Json parseLongJson(std::string_view text, int maxDepth) { return parseBounded(text, maxDepth, true, true); }
Json parseLongJsonOrDiscarded(std::string_view text, int maxDepth) {
  return parseBounded(text, maxDepth, false, true);
}

}  // namespace dm
