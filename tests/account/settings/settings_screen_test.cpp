// The settings tab in the running app: the theme toggle's pause, the language sheet and what
// a language change retitles, the share text, the version check, the contact entry's two
// routes and the privacy page under the tab bar.
#include <gtest/gtest.h>

#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXAThemeManager.h"
#include "HXAWebViewController.h"
#include "plat/mail.h"
#include "plat/pasteboard.h"
#include "plat/strings.h"
#include "settings_fixture.h"

namespace settings_test {
namespace {

using namespace plat::ui;

// The theme button pauses for half a second after an accepted tap; a tap during that pause changes
// nothing.
TEST_F(SettingsAppTest, TwoThemeTapsWithinHalfASecondChangeTheThemeOnce) {
  auto screen = openSettings();
  ASSERT_TRUE(screen);
  int changes = 0;
  // Counts theme-change notifications, one per accepted tap.
  ctx().notifications().addObserver(HXAThemeManager::kThemeDidChangeNotification, nullptr, nullptr,
                                    [&](const plat::Notification&) { ++changes; });
  ASSERT_TRUE(robot().tap(screen->themeButton()));
  advance(0.3);
  robot().tap(screen->themeButton());  // within the pause: lands on the bar, changes nothing
  runUntilIdle();
  // One change, so the second tap did not toggle back to light.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(HXAThemeManager::sharedManager()->isDarkMode());
  EXPECT_EQ(toastTexts(), std::vector<std::string>{L("settings.theme_dark")});
  // Page, cards, bar and tab bar in the dark colours.
  EXPECT_EQ(screen->view()->backgroundColor(), colorFromHexString("#1C1C1E"));
  EXPECT_EQ(screen->cleanCacheCard()->backgroundColor(), colorFromHexString("#2C2C2E"));
  EXPECT_EQ(screen->navBarBackgroundColor(), colorFromHexString("#12161F"));
  // The tab bar's colour is the palette's tab bar colour in its dark variant (color(true)).
  EXPECT_EQ(screen->tabBarController()->tabBar()->backgroundColor(), palette::kTabBar.color(true));
  EXPECT_EQ(screen->overrideUserInterfaceStyle(), InterfaceStyle::Dark);
  EXPECT_EQ(screen->themeButton()->currentTitle(), "🌙");
  // After the pause the button takes touches again.
  advance(0.25);
  // 0.3 + 0.25 = 0.55 s since the first tap, past the pause; advancing 2.5 s more clears the dark
  // toast, so the next check sees only the light one.
  clearToasts();
  ASSERT_TRUE(robot().tap(screen->themeButton()));
  // The second accepted tap makes two changes in all and returns to light.
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(HXAThemeManager::sharedManager()->isDarkMode());
  EXPECT_EQ(toastTexts(), std::vector<std::string>{L("settings.theme_light")});
}

TEST_F(SettingsAppTest, TheLanguageSheetMarksOnlyTheCurrentLanguageAndEnglishRetitlesTheApp) {
  auto screen = openSettings();
  ASSERT_TRUE(screen);
  auto manager = HXALocalizationManager::sharedManager();
  const auto names = HXALocalizationManager::supportedLanguages();
  // Languages 0, 1 and 3 are checked; 2 is kept for the English switch below.
  for (std::int64_t current : {0, 1, 3}) {
    SCOPED_TRACE(current);
    manager->setCurrentLanguage(current);
    ASSERT_TRUE(robot().tap(screen->changeLanguageCard()));
    robot().settle();
    ASSERT_TRUE(sheet());
    int marked = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto& title = sheet()->actions()[i].title;
      const bool isCurrent = static_cast<std::int64_t>(i) == current;
      // Only the current language's title carries the check-mark prefix with a space; every other
      // title is the plain name.
      EXPECT_EQ(title, isCurrent ? "✓ " + names[i] : names[i]);
      // rfind at position 0 tests for a prefix, so this counts the titles starting with the mark.
      marked += title.rfind("✓ ", 0) == 0;
    }
    EXPECT_EQ(marked, 1);
    // Cancelling leaves the language as set, ready for the next iteration.
    ASSERT_TRUE(tapSheetAction(HXALocalized("common.cancel")));
    robot().settle();
  }
  // English: the bar, the cards, the tabs and the language card's subtitle follow at once.
  ASSERT_TRUE(robot().tap(screen->changeLanguageCard()));
  robot().settle();
  // Index 2 is English, which the expectations below assume.
  ASSERT_TRUE(tapSheetAction(names[2]));
  robot().settle();
  EXPECT_EQ(manager->currentLanguage(), 2);
  EXPECT_EQ(screen->navBar()->titleLabel()->text(), "Settings");
  EXPECT_EQ(cardText(screen->cleanCacheCard(), HXASettingViewController::kTitleTag), "Clear Cache");
  EXPECT_EQ(cardText(screen->policyCard(), HXASettingViewController::kTitleTag), "Privacy Policy");
  EXPECT_EQ(cardText(screen->changeLanguageCard(), HXASettingViewController::kSubtitleTag), "English");
  // The contact card's subtitle is the configured address, untranslated.
  EXPECT_EQ(cardText(screen->callMeCard(), HXASettingViewController::kSubtitleTag), "support@example.invalid");
  auto tabs = screen->tabBarController();
  std::vector<std::string> tabTitles;
  // Collects every tab's title in tab order.
  for (const auto& vc : tabs->viewControllers()) tabTitles.push_back(vc->tabBarItem().title);
  EXPECT_EQ(tabTitles, (std::vector<std::string>{"Home", "Discover", "Me", "Settings"}));
  // Another tab's screen opened afterwards is in English too: the cache screen from here, and
  // the discover tab.
  ASSERT_TRUE(robot().tap(screen->cleanCacheCard()));
  robot().settle();
  // The cache screen, built after the switch, shows English text.
  ASSERT_EQ(robot().topController()->className(), "HXACacheViewController");
  EXPECT_TRUE(robot().findText("Clear network cache"));
  // Tab 1 is the discover tab.
  robot().tapTab(1);
  robot().settle();
  EXPECT_TRUE(robot().findText("Discover") || robot().findAllText("Discover").size() > 0);
}

TEST_F(SettingsAppTest, TheShareTextReplacesThePlaceholderWithTheShareCode) {
  auto screen = openSettings();
  ASSERT_TRUE(screen);
  auto manager = HXAAppManager::sharedInstance();
  // The share code comes from the logged-in demo user.
  const std::string code = manager->getShareId();
  ASSERT_FALSE(code.empty()) << "the demo account has a share code";
  struct Row {
    const char* name;
    plat::Json config;
    bool dropCode;
    std::optional<std::string> copied;
  };
  // Without a placeholder the text is copied as is; every occurrence is replaced; with no share
  // code the placeholder becomes empty; with no text or no dictionary nothing is copied and no
  // sheet appears.
  const Row rows[] = {
      {"no placeholder", {{"text", "来听书"}}, false, "来听书"},
      {"placeholder twice", {{"text", "{share_id} 听书 {share_id}"}}, false, code + " 听书 " + code},
      {"no share code", {{"text", "听书 {share_id}!"}}, true, "听书 !"},
      {"no text", {{"title", "x"}}, false, std::nullopt},
      {"no dictionary", nullptr, false, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The pasteboard is preset to "before", so a row that copies nothing can be told apart.
    plat::Pasteboard::general().setString("before");
    setConfigObject("share_config", row.config);
    // The saved profile lacks both share code and share id, leaving the placeholder nothing to
    // take; later rows use no code.
    if (row.dropCode) {
      ASSERT_TRUE(manager->getUserInfo());
      auto profile = std::make_shared<HXAUserProfile>(*manager->getUserInfo());  // the stored one is shared: edit a copy
      profile->share_code = std::nullopt;
      profile->share_id = std::nullopt;
      manager->saveUserInfo(profile);
    }
    ASSERT_TRUE(robot().tap(screen->shareAppCard()));
    robot().settle();
    if (!row.copied) {
      EXPECT_EQ(plat::Pasteboard::general().string(), "before");
      EXPECT_FALSE(sheet());
      continue;
    }
    EXPECT_EQ(plat::Pasteboard::general().string(), *row.copied);
    ASSERT_TRUE(sheet());
    // The sheet's text is the localized copy message filled with the copied text, and its title is
    // empty.
    EXPECT_EQ(sheet()->contentText(), plat::str::fmt(L("settings.share_copied"), *row.copied));
    EXPECT_EQ(sheet()->titleText(), "");
    ASSERT_TRUE(tapSheetAction(L("common.confirm")));
    robot().settle();
  }
}

TEST_F(SettingsAppTest, TheVersionCheckAlertsANewerVersionAndToastsAnEqualOne) {
  auto screen = openSettings();
  ASSERT_TRUE(screen);
  const std::string current = ctx().bundle().shortVersion();
  // The card's subtitle is "v" followed by the bundle's short version.
  EXPECT_EQ(cardText(screen->checkVersionCard(), HXASettingViewController::kSubtitleTag), "v" + current);

  // An equal version shows the latest-version toast and no sheet.
  service().control().setLookupVersion(current);
  ASSERT_TRUE(robot().tap(screen->checkVersionCard()));
  ASSERT_TRUE(waitFor([&] { return hasToast(L("common.u_are_latest_version")); }));
  EXPECT_FALSE(sheet());
  clearToasts();

  // With 99.0.0 looked up, the new-version alert appears instead of the toast.
  service().control().setLookupVersion("99.0.0");
  ASSERT_TRUE(robot().tap(screen->checkVersionCard()));
  ASSERT_TRUE(waitFor([&] { return sheet() != nullptr; }));
  EXPECT_EQ(sheet()->titleText(), L("common.new_version"));
  EXPECT_FALSE(hasToast(L("common.u_are_latest_version")));
}

TEST_F(SettingsAppTest, ContactComposesMailWhenItCanElseCopiesTheAddress) {
  auto screen = openSettings();
  ASSERT_TRUE(screen);
  auto manager = HXAAppManager::sharedInstance();
  struct Row {
    const char* name;
    bool mailClient;
    std::string address;
    bool composes;
    int exitStatus = 0;  // of the hand-over to the mail client
  };
  // A mail client present composes; no client, an address starting with '-' or an address with a
  // blank copies the address instead; exit status 3 composes but then falls back to copying.
  const Row rows[] = {
      {"mail client present", true, "support@example.invalid", true},
      {"no mail client", false, "support@example.invalid", false},
      {"an address that reads as an option", true, "-x@example.invalid", false},
      {"an address with a blank", true, "support @example.invalid", false},
      // xdg-email without a mail program set up ends with status 3: the mail cannot be sent.
      {"a hand-over no mail client takes", true, "support@example.invalid", true, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh launcher per row with nothing available, so spawned() lists only this row's
    // launches.
    auto launcher = recordPrograms({});
    launcher->setAvailable(plat::MailComposeViewController::kMailProgram, row.mailClient);
    launcher->setExitStatus(plat::MailComposeViewController::kMailProgram, row.exitStatus);
    // The address is read from the "email" config key.
    manager->setConfigWithKey("email", row.address);
    plat::Pasteboard::general().setString("before");
    ASSERT_TRUE(robot().tap(screen->callMeCard()));
    if (row.composes) {
      auto composer = std::dynamic_pointer_cast<plat::MailComposeViewController>(robot().presented());
      ASSERT_TRUE(composer);
      EXPECT_EQ(composer->toRecipients(), std::vector<std::string>{row.address});
      EXPECT_EQ(composer->subject(), "");
      EXPECT_EQ(composer->messageBody(), "");
      robot().settle();  // presented, handed over, finished and dismissed
      robot().settle();
      // The mail program is started with the address as its single argument.
      EXPECT_EQ(launcher->spawned(), (std::vector<std::vector<std::string>>{{"xdg-email", row.address}}));
      EXPECT_FALSE(robot().presented());
      // Only exit status 0 counts as handed over; otherwise the address goes to the pasteboard and
      // the copied toast shows.
      const bool handedOver = row.exitStatus == 0;
      EXPECT_EQ(plat::Pasteboard::general().string(), handedOver ? "before" : row.address);
      EXPECT_EQ(hasToast(L("settings.email_copied")), !handedOver);
      clearToasts();
    } else {
      // On the copy route nothing is presented and no program is started.
      EXPECT_FALSE(robot().presented());
      EXPECT_TRUE(launcher->spawned().empty());
      EXPECT_EQ(plat::Pasteboard::general().string(), row.address);
      EXPECT_TRUE(hasToast(L("settings.email_copied")));
      clearToasts();
    }
  }
}

TEST_F(SettingsAppTest, ThePrivacyPageKeepsTheTabBarAndShowsTheDocumentsTextOnly) {
  auto screen = openSettings();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(robot().tap(screen->policyCard()));
  robot().settle();
  auto page = top<HXAWebViewController>();
  ASSERT_TRUE(page);
  // The privacy type, with useCustom off.
  EXPECT_EQ(page->type(), HXAWebViewController::kTypePrivacyPolicy);
  EXPECT_FALSE(page->useCustom());
  EXPECT_EQ(page->navBar()->titleLabel()->text(), L("settings.privacy_policy"));
  EXPECT_FALSE(page->tabBarController()->tabBar()->isHidden()) << "the privacy page keeps the tab bar";
  auto web = page->webView();
  // Waits until the web view holds a document before reading its URL and text.
  ASSERT_TRUE(waitFor([&] { return web->pageState() == plat::WebView::PageState::Document; }));
  // The page loads from the service's /pages/privacy path.
  EXPECT_EQ(web->URL(), service().baseUrl() + "/pages/privacy");
  const std::string text = web->drawnText();
  EXPECT_NE(text.find("Privacy policy"), std::string::npos) << text;
  EXPECT_NE(text.find("safe & private"), std::string::npos) << text;
  // Markup, script and style contents and raw entities must not reach the drawn text; "&amp;" must
  // be drawn decoded, as in "safe & private".
  for (const char* hidden : {"<", "script text", "injected", "color: red", "&amp;"})
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << " in " << text;
  // Exactly one script is injected: the viewport script.
  EXPECT_EQ(web->injectedScripts(), std::vector<std::string>{HXAWebViewController::kViewportScript});
  runUntilIdle();
  // After draining, the page records a document height equal to the web view's rendered height.
  ASSERT_TRUE(page->documentHeight());
  EXPECT_DOUBLE_EQ(*page->documentHeight(), web->renderedHeight());
}

}  // namespace
}  // namespace settings_test
