/*
 * Tests plat::Bundle against a fixture folder built fresh in a temporary directory for each test.
 * String lookup falls back from the language's table to the Base table, and then to the key
 * itself. Images are found by name, version strings come from Info.json, and the language folders
 * are listed. The bundle is only read, so the two tests share nothing but makeBundle.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "plat/bundle.h"
#include "plat_test/test_platform.h"

namespace {
// A fixture bundle with a base table, an English and a simplified-Chinese table, one image.
std::filesystem::path makeBundle(const plat_test::TempDir& dir) {
  const auto& root = dir.path();
  // Parent folders are created first because std::ofstream does not create missing directories.
  // The temporary stream is flushed and closed at the end of the statement.
  auto write = [&](const std::string& rel, const std::string& text) {
    auto p = root / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  };
  write("Base.lproj/Localizable.json", R"j({"tab.home": "Home (base)", "only.base": "B"})j");
  write("en.lproj/Localizable.json", R"({"tab.home": "Home"})");
  write("zh-Hans.lproj/Localizable.json", R"({"tab.home": "首页", "common.confirm": "确定"})");
  // The zh-Hant table is not valid JSON. Lookups treat it as absent, yet its folder still counts
  // as a localization.
  write("zh-Hant.lproj/Localizable.json", R"(not json)");
  write("images/tab_home.png", "png");
  write("Info.json", R"({"CFBundleShortVersionString": "2.3.4", "CFBundleVersion": "56"})");
  return root;
}
}  // namespace

TEST(Bundle, StringTableLookupFallsBackToBaseThenKey) {
  const plat_test::TempDir dir("bundle");
  plat::Bundle b(makeBundle(dir));
  struct Case {
    const char* key;
    const char* language;
    const char* expected;
  } cases[] = {
      {"tab.home", "zh-Hans", "首页"},
      {"tab.home", "en", "Home"},
      {"only.base", "en", "B"},                  // missing in the language: base table
      {"tab.home", "fr", "Home (base)"},         // missing language folder: base table
      {"tab.home", "", "Home (base)"},
      {"tab.home", "zh-Hant", "Home (base)"},    // unreadable table counts as absent
      {"no.such.key", "zh-Hans", "no.such.key"}, // missing everywhere: the key itself
      {"common.confirm", "en", "common.confirm"},
  };
  // The streamed key and language name the failing case.
  for (const auto& c : cases) EXPECT_EQ(b.localizedString(c.key, c.language), c.expected) << c.key << "/" << c.language;
}

TEST(Bundle, ImagesVersionsAndLocalizations) {
  const plat_test::TempDir dir("bundle");
  plat::Bundle b(makeBundle(dir));
  EXPECT_TRUE(b.imagePath("tab_home"));
  EXPECT_FALSE(b.imagePath("missing_image"));
  // A name that climbs out of the images folder with ".." is expected to give no path.
  EXPECT_FALSE(b.imagePath("../Info"));
  EXPECT_EQ(b.shortVersion(), "2.3.4");
  EXPECT_EQ(b.bundleVersion(), "56");
  // The list is in sorted order, leaves out Base, and keeps zh-Hant even though its table cannot
  // be read.
  EXPECT_EQ(b.localizations(), (std::vector<std::string>{"en", "zh-Hans", "zh-Hant"}));
}
