// The images and the animation that the shell takes from the app bundle by name.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "plat/json.h"
#include "plat_test/test_platform.h"

namespace {

// Reads a whole file as text; a file that cannot be opened yields an empty string.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each named image must resolve to an SVG whose svg tag carries positive integer width and height;
// the regex requires width to come before height.
TEST(ShellBundle, EveryImageTheShellNamesExistsWithASize) {
  plat_test::TestPlatform p;
  const char* names[] = {"tab_home", "tab_home_s", "tab_cat", "tab_cat_s", "tab_user", "tab_user_s", "tab_set",
                         "tab_set_s", "launcher_animate_bg", "launcher_animate_wave1", "launcher_animate_wave2",
                         "launcher_animate_wave3", "icon_t_loading", "list_placeholder", "t_nav_back_l",
                         "refresh_arrow"};
  const std::regex size(R"re(<svg[^>]*\swidth="(\d+)"[^>]*\sheight="(\d+)")re");
  for (const char* name : names) {
    auto path = p.ctx().bundle().imagePath(name);
    ASSERT_TRUE(path) << name;
    std::smatch m;
    std::string svg = readFile(*path);
    ASSERT_TRUE(std::regex_search(svg, m, size)) << name << ": no width and height";
    EXPECT_GT(std::stoi(m[1]), 0) << name;
    EXPECT_GT(std::stoi(m[2]), 0) << name;
  }
}

// The animation must parse as a JSON object with a positive frame rate and size, an out point past
// its in point, and at least one layer.
TEST(ShellBundle, DotAnimationIsAVectorAnimation) {
  plat_test::TestPlatform p;
  auto path = p.ctx().bundle().resourcePath("lottie_dot", "json");
  ASSERT_TRUE(path);
  // Parsing without exceptions turns malformed JSON into a value that fails the object check
  // below.
  auto doc = plat::Json::parse(readFile(*path), nullptr, false);
  ASSERT_TRUE(doc.is_object());
  EXPECT_GT(doc.value("fr", 0.0), 0);
  EXPECT_GT(doc.value("op", 0.0), doc.value("ip", 0.0));
  EXPECT_GT(doc.value("w", 0), 0);
  EXPECT_GT(doc.value("h", 0), 0);
  ASSERT_TRUE(doc["layers"].is_array());
  EXPECT_FALSE(doc["layers"].empty());
}

}  // namespace
