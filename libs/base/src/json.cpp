#include "dm/json.h"

#include <string>

namespace dm {

int jsonDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

Json parseJson(std::string_view text, int maxDepth) {
  if (jsonDepth(text) > maxDepth)
    throw Json::parse_error::create(101, 0, "JSON nests deeper than " + std::to_string(maxDepth) + " levels",
                                    nullptr);
  return Json::parse(text.begin(), text.end());
}

Json parseJsonOrDiscarded(std::string_view text, int maxDepth) {
  if (jsonDepth(text) > maxDepth) return Json(Json::value_t::discarded);
  return Json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace dm
