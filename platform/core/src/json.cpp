/*
 * Limits nesting before parsing. A text scan counts brackets outside strings, parseJson turns a
 * text past the limit into a discarded value, and jsonDepth measures a parsed value without
 * recursion.
 */
#include "plat/json_depth.h"

#include <utility>
#include <vector>

namespace plat {

// For example, "[[1]]" has depth 2, so with maxDepth 1 the scan stops at the second '['.
bool jsonDepthWithin(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > maxDepth) return false;
        break;
      case ']':
      case '}':
        // A stray closing bracket does not take the depth below zero; bad structure is left for
        // the parser to reject.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

Json parseJson(std::string_view text, std::size_t maxDepth) {
  if (!jsonDepthWithin(text, maxDepth)) return Json(Json::value_t::discarded);
  // Parses with no callback and no exceptions: a syntax error gives a discarded value.
  return Json::parse(text, nullptr, false);
}

std::size_t jsonDepth(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    // A scalar has depth 0, [] has 1 and {"a":[1]} has 2.
    if (depth + 1 > deepest) deepest = depth + 1;
    for (const auto& child : *v) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace plat
