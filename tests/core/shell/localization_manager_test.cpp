/*
 * Checks HXALocalizationManager against a small temporary bundle: each test builds a TestPlatform
 * pointed at the bundle, then reads the shared manager. The manager keeps its choice in
 * preferences under HXACurrentLanguage, and that choice survives a platform restart. The fixture
 * pins the locale to "C" before each test, so following the system reads the base table unless a
 * test sets another locale. Choices 1, 2 and 3 pick simplified Chinese, English and traditional
 * Chinese; 0 and values outside that range follow the system.
 */
#include "HXALocalizationManager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "env_guard.h"
#include "plat/json.h"
#include "plat_test/test_platform.h"

namespace {

namespace fs = std::filesystem;

// A small bundle: every language names itself under "name"; "only.base" exists in the base
// table alone and "only.hant" in the traditional table alone.
fs::path makeFixtureBundle() {
  fs::path root = plat_test::TestPlatform::makeTempDir("vexo-l10n");
  auto write = [&](const std::string& folder, const plat::Json& table) {
    fs::create_directories(root / folder);
    std::ofstream(root / folder / "Localizable.json") << table.dump();
  };
  write("Base.lproj", {{"name", "base"}, {"only.base", "base text"}});
  write("zh-Hans.lproj", {{"name", "简体"}});
  write("en.lproj", {{"name", "english"}});
  write("zh-Hant.lproj", {{"name", "繁體"}, {"only.hant", "繁體文字"}});
  return root;
}

class LocalizationManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { useLocale(env_, "C"); }
  void TearDown() override { fs::remove_all(bundle_); }
  plat_test::TestOptions options() const {
    plat_test::TestOptions o;
    o.bundleRoot = bundle_;
    return o;
  }

  EnvGuard env_;
  // Built as a member initializer, so each test gets its own bundle before SetUp, and TearDown
  // deletes it.
  fs::path bundle_ = makeFixtureBundle();
};

TEST_F(LocalizationManagerTest, FirstLaunchFollowsTheSystem) {
  plat_test::TestPlatform p(options());
  auto m = HXALocalizationManager::sharedManager();
  EXPECT_EQ(m->currentLanguage(), 0);
  // An empty bundle name means lookups go to the main bundle, which under the "C" locale reads the
  // base table.
  EXPECT_EQ(m->languageBundle(), "");
  EXPECT_EQ(m->currentLanguageDisplayName(), "跟随系统");
  EXPECT_EQ(m->localizedStringForKey("name"), "base");
  EXPECT_EQ(m, HXALocalizationManager::sharedManager());
}

TEST_F(LocalizationManagerTest, EachChoiceReadsItsTable) {
  struct Case {
    std::int64_t language;
    const char* text;
    const char* displayName;
  };
  // 7 and -1 lie outside the table and behave like 0.
  for (const Case& c : {Case{1, "简体", "简体中文"}, Case{2, "english", "English"}, Case{3, "繁體", "繁體中文"},
                        Case{0, "base", "跟随系统"}, Case{7, "base", "跟随系统"}, Case{-1, "base", "跟随系统"}}) {
    plat_test::TestPlatform p(options());
    auto m = HXALocalizationManager::sharedManager();
    m->setCurrentLanguage(c.language);
    EXPECT_EQ(m->localizedStringForKey("name"), c.text) << c.language;
    EXPECT_EQ(m->currentLanguageDisplayName(), c.displayName) << c.language;
  }
}

TEST_F(LocalizationManagerTest, ChoiceSurvivesRestart) {
  plat_test::TestPlatform p(options());
  HXALocalizationManager::sharedManager()->setCurrentLanguage(3);
  p.restart();
  auto m = HXALocalizationManager::sharedManager();
  EXPECT_EQ(m->currentLanguage(), 3);
  EXPECT_EQ(m->languageBundle(), "zh-Hant");
  EXPECT_EQ(m->localizedStringForKey("name"), "繁體");
}

TEST_F(LocalizationManagerTest, SettingTheSameLanguagePostsNothing) {
  plat_test::TestPlatform p(options());
  auto& nc = p.ctx().notifications();
  auto m = HXALocalizationManager::sharedManager();
  // Choosing the language already in effect (0 on first launch) neither posts nor stores.
  m->setCurrentLanguage(0);
  EXPECT_EQ(nc.postCount("HXALanguageDidChangeNotification"), 0u);
  EXPECT_FALSE(p.ctx().preferences().has("HXACurrentLanguage"));
  m->setCurrentLanguage(2);
  EXPECT_EQ(nc.postCount("HXALanguageDidChangeNotification"), 1u);
  m->setCurrentLanguage(2);
  EXPECT_EQ(nc.postCount("HXALanguageDidChangeNotification"), 1u);
  EXPECT_EQ(p.ctx().preferences().integerForKey("HXACurrentLanguage"), 2);
}

TEST_F(LocalizationManagerTest, TheNotificationSeesTheNewTable) {
  plat_test::TestPlatform p(options());
  std::string seen;
  // The observer runs inside setCurrentLanguage and already reads English, so the new table is in
  // place before the notification goes out.
  p.ctx().notifications().addObserver("HXALanguageDidChangeNotification", nullptr, nullptr,
                                      [&](const plat::Notification&) { seen = HXALocalized("name"); });
  HXALocalizationManager::sharedManager()->setCurrentLanguage(2);
  EXPECT_EQ(seen, "english");
}

TEST_F(LocalizationManagerTest, MissingKeysFallBack) {
  plat_test::TestPlatform p(options());
  auto m = HXALocalizationManager::sharedManager();
  m->setCurrentLanguage(2);
  EXPECT_EQ(m->localizedStringForKey("only.base"), "base text");
  EXPECT_EQ(m->localizedStringForKey("no.such.key"), "no.such.key");
  EXPECT_EQ(m->localizedStringForKey(""), "");
  // The main bundle reads the system's table: a key missing from English but present in the
  // traditional table shows in traditional Chinese on a Taiwanese system.
  EXPECT_EQ(m->localizedStringForKey("only.hant"), "only.hant");
  // The locale is read at lookup time: changing LANG after the platform is built changes this
  // answer.
  useLocale(env_, "zh_TW.UTF-8");
  EXPECT_EQ(m->localizedStringForKey("only.hant"), "繁體文字");
}

TEST_F(LocalizationManagerTest, MissingLanguageFolderUsesTheMainBundle) {
  // Removed before the platform is built, so choosing English finds no folder and falls back to
  // the main bundle.
  fs::remove_all(bundle_ / "en.lproj");
  plat_test::TestPlatform p(options());
  auto m = HXALocalizationManager::sharedManager();
  m->setCurrentLanguage(2);
  EXPECT_EQ(m->languageBundle(), "");
  EXPECT_EQ(m->localizedStringForKey("name"), "base");
}

TEST_F(LocalizationManagerTest, FollowingTheSystemReadsTheProcessLocale) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* text;
  };
  // Precedence is LC_ALL, then LC_MESSAGES, then LANG. An English LC_ALL wins over the Chinese
  // values below it, and a locale with no table, or none at all, reads base.
  for (const Case& c : {Case{"", "", "zh_CN.UTF-8", "简体"}, Case{"", "", "zh_TW.UTF-8", "繁體"},
                        Case{"", "zh_HK.UTF-8", "en_US.UTF-8", "繁體"}, Case{"en_GB.UTF-8", "zh_CN", "zh_CN", "english"},
                        Case{"", "", "fr_FR.UTF-8", "base"}, Case{"", "", "", "base"}}) {
    useLocale(env_, c.lang);
    // Empty strings are set, not unset, and the rows with only LANG show the lookup passes over
    // empty values.
    env_.set("LC_ALL", c.lcAll);
    env_.set("LC_MESSAGES", c.lcMessages);
    plat_test::TestPlatform p(options());
    EXPECT_EQ(HXALocalized("name"), c.text) << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
  }
}

TEST(LanguageCodeForLocale, Table) {
  struct Case {
    const char* locale;
    const char* code;
  };
  // Region, encoding and modifier are ignored: zh with CN or SG gives zh-Hans, and with TW, HK or
  // MO gives zh-Hant. Script tags pass through and any en gives en, while bare zh, C, POSIX or
  // other languages give an empty code.
  for (const Case& c : {Case{"zh_CN", "zh-Hans"}, Case{"zh_SG.UTF-8", "zh-Hans"}, Case{"zh_TW.UTF-8", "zh-Hant"},
                        Case{"zh_HK", "zh-Hant"}, Case{"zh_MO.UTF-8@euro", "zh-Hant"}, Case{"zh-Hant-TW", "zh-Hant"},
                        Case{"zh-Hans", "zh-Hans"}, Case{"en", "en"}, Case{"en_US.UTF-8", "en"}, Case{"C", ""},
                        Case{"POSIX", ""}, Case{"C.UTF-8", ""}, Case{"de_DE", ""}, Case{"zh", ""}, Case{"", ""}}) {
    EXPECT_EQ(HXALocalizationManager::languageCodeForLocale(c.locale), c.code) << c.locale;
  }
}

TEST(LanguageTable, CodesAndNames) {
  EXPECT_EQ(HXALocalizationManager::languageCodeForLanguage(0), "system");
  EXPECT_EQ(HXALocalizationManager::languageCodeForLanguage(1), "zh-Hans");
  EXPECT_EQ(HXALocalizationManager::languageCodeForLanguage(2), "en");
  EXPECT_EQ(HXALocalizationManager::languageCodeForLanguage(3), "zh-Hant");
  // 4 lies outside the table and maps to system like 0; the names come back in choice order.
  EXPECT_EQ(HXALocalizationManager::languageCodeForLanguage(4), "system");
  EXPECT_EQ(HXALocalizationManager::supportedLanguages(),
            (std::vector<std::string>{"跟随系统", "简体中文", "English", "繁體中文"}));
}

}  // namespace
