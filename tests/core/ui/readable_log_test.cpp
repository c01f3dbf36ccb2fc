/*
 * Checks that ReadableLog prints JSON lists inside "(" and ")" and objects inside "{" and "}",
 * each value on its own tab-indented line with a trailing comma, and that a "%@" argument formats
 * the same way.
 */
#include "ReadableLog.h"

#include <gtest/gtest.h>

#include "plat/json.h"

namespace {

TEST(ReadableLog, ListsAndDictionaries) {
  struct Case {
    plat::Json value;
    const char* text;
  };
  // Objects print only their values, null prints as <null> and true as 1, and a nested list's
  // lines get no deeper indent.
  const Case cases[] = {
      {plat::Json::array({"专辑", 3, 1.5}), "(\n\t专辑,\n\t3,\n\t1.5,\n)\n"},
      {plat::Json::array(), "(\n)\n"},
      {plat::Json{{"title", "第一章"}, {"count", 12}}, "{\n\t12,\n\t第一章,\n}\n"},
      {plat::Json::object(), "{\n}\n"},
      {plat::Json::array({plat::Json::array({"a"}), nullptr, true}), "(\n\t(\n\ta,\n)\n,\n\t<null>,\n\t1,\n)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadableLog::descriptionWithLocale(c.value), c.text) << c.value.dump();
    // Written into a log line through "%@", the value takes the same form.
    EXPECT_EQ(plat::str::format("值: %@", {ReadableLog::arg(c.value)}), std::string("值: ") + c.text) << c.value.dump();
  }
}

}  // namespace
