// The JSON depth limit: counted over the text without recursion, brackets in strings ignored.
#include <gtest/gtest.h>

#include "plat/json.h"
#include "plat/json_depth.h"

using plat::Json;

namespace {

// For example, nested(3) is "[[[]]]", whose depth is 3.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each case is checked three ways: the depth check jsonDepthWithin, parseJson giving a discarded
// value on refusal, and jsonDepth of what was accepted. The object wrapper adds one level to
// limit-1 arrays. The string case is one array holding two strings, so its depth is 1 despite 1000
// brackets.
TEST(JsonDepth, TextDeeperThanTheLimitIsRefusedWhenRead) {
  struct Case {
    const char* name;
    std::string text;
    bool parses;
    std::size_t depth;
  } cases[] = {
      {"scalar", "12", true, 0},
      {"at the limit", nested(plat::kMaxJsonDepth), true, plat::kMaxJsonDepth},
      {"objects at the limit", std::string("{\"a\":") + nested(plat::kMaxJsonDepth - 1) + "}", true, plat::kMaxJsonDepth},
      {"one past the limit", nested(plat::kMaxJsonDepth + 1), false, 0},
      {"100 000 levels", nested(100000), false, 0},
      {"unclosed 100 000 levels", std::string(100000, '{'), false, 0},
      {"brackets in strings", "[\"[[[[\\\"[[[[\", \"" + std::string(1000, '[') + "\"]", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::jsonDepthWithin(c.text), c.parses);
    Json parsed = plat::parseJson(c.text);
    EXPECT_EQ(!parsed.is_discarded(), c.parses);
    if (c.parses) EXPECT_EQ(plat::jsonDepth(parsed), c.depth);
  }
}

}  // namespace
