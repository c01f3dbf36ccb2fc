// The in-app web page and its opener in the running app against the stand-in service: titles,
// where a page is pushed and where nothing happens, the system opener for other pages, a page
// without an address, links loading inside and the error pages.
#include <gtest/gtest.h>

#include "HXAWebViewController.h"
#include "plat/url_opener.h"
#include "settings_fixture.h"

namespace settings_test {
namespace {

using namespace plat::ui;
using plat::Json;
using PageState = plat::WebView::PageState;

// Fixture over the settings app that can record the programs the app spawns through the system
// opener, so a test can compare the spawned command lines before and after an action.
class WebPageTest : public SettingsAppTest {
 protected:
  // Records launches of SystemOpener::kOpenProgram, then makes the system opener the app's open
  // handler; the returned launcher's spawned() list grows by one entry per launch.
  std::shared_ptr<plat::RecordingProcessLauncher> installOpener() {
    auto launcher = recordPrograms({plat::SystemOpener::kOpenProgram});
    plat::SystemOpener::installAsOpenHandler(robot().app(), ctx());
    return launcher;
  }
};

// Each row calls openURL with the third argument true, where the opener test passes false. Rows
// without shownTitle must leave the stack size and the presented state unchanged. Every other row
// must push an HXAWebViewController with that title, or kDefaultTitle when none is given, hide the
// tab bar and load a document.
TEST_F(WebPageTest, InAppPagesArePushedWithTheirTitleAndWithoutTheTabBar) {
  auto s = openSettings();
  ASSERT_TRUE(s);
  const std::string url = service().baseUrl() + "/pages/help";
  struct Row {
    const char* name;
    std::optional<std::string> url;
    std::optional<std::string> title;
    bool withNavigation;
    // shownTitle is also the switch for whether a push is expected at all.
    std::optional<std::string> shownTitle;  // none: nothing is pushed
  };
  // An empty string and a missing address both push nothing. In the last row the caller has no
  // navigation controller, so it has nothing to push onto.
  const Row rows[] = {
      {"a title", url, std::string("帮助"), true, std::string("帮助")},
      {"no title", url, std::nullopt, true, std::string(HXAWebViewController::kDefaultTitle)},
      {"an empty address", std::string(), std::string("帮助"), true, std::nullopt},
      {"no address", std::nullopt, std::string("帮助"), true, std::nullopt},
      {"a caller without a navigation controller", url, std::string("帮助"), false, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto before = robot().navigationStack().size();
    std::shared_ptr<ViewController> from = s;
    // A freshly created web controller that was never pushed, so it has no navigation controller;
    // its two arguments do not matter to the row.
    if (!row.withNavigation) from = HXAWebViewController::create(std::string("x"), std::string("y"));
    HXAWebViewController::openURL(row.url, row.title, true, from);
    robot().settle();
    if (!row.shownTitle) {
      EXPECT_EQ(robot().navigationStack().size(), before);
      EXPECT_FALSE(robot().presented());
      continue;
    }
    auto page = top<HXAWebViewController>();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->useCustom());
    EXPECT_EQ(page->navBar()->titleLabel()->text(), *row.shownTitle);
    EXPECT_TRUE(page->hidesBottomBarWhenPushed());
    EXPECT_TRUE(page->tabBarController()->tabBar()->isHidden()) << "an in-app page hides the tab bar";
    // Waits for the document so every pushed page is seen loaded; the unanimated pop and the
    // settle then bring the stack back to the size taken before the row.
    ASSERT_TRUE(waitFor([&] { return page->webView()->pageState() == PageState::Document; }));
    s->navigationController()->popViewControllerAnimated(false);
    robot().settle();
  }
}

// Calls openURL with the third argument false and no title. Only the http and https rows may
// spawn, and only as exactly {"xdg-open", url}. No row may push a page or show a toast.
TEST_F(WebPageTest, OtherPagesGoToTheSystemOpenerAsItsOnlyArgumentAndOnlyForHttp) {
  auto s = openSettings();
  ASSERT_TRUE(s);
  auto launcher = installOpener();
  struct Row {
    const char* url;
    bool opens;
  };
  // The first two rows open: https with a query holding "&", and plain http to loopback. A file
  // URL, a string starting with a dash and an address containing a space must spawn nothing.
  const Row rows[] = {
      {"https://example.com/landing?id=1&x=2", true},
      {"http://127.0.0.1:9/pages/vip", true},
      {"file:///etc/passwd", false},
      {"-x", false},
      {"https://example.com/a b", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const auto before = launcher->spawned().size();
    const auto stack = robot().navigationStack().size();
    HXAWebViewController::openURL(std::string(row.url), std::nullopt, false, s);
    robot().settle();
    EXPECT_EQ(robot().navigationStack().size(), stack) << "nothing is pushed";
    const auto spawned = launcher->spawned();
    if (row.opens) {
      ASSERT_EQ(spawned.size(), before + 1);
      // The whole vector is compared, so the URL must arrive unchanged as one argument, "&" and
      // query included.
      EXPECT_EQ(spawned.back(), (std::vector<std::string>{"xdg-open", row.url}));
    } else {
      EXPECT_EQ(spawned.size(), before);
    }
    EXPECT_TRUE(toastTexts().empty()) << "nothing is reported";
  }
}

// A privacy page whose address is missing must toast kBadAddressMessage, still be on top at 1.4 s
// and be gone at 1.5 s. This holds both when it is pushed from the policy card and when it is
// presented.
TEST_F(WebPageTest, APageWithoutAnAddressToastsAndClosesItselfAfterASecondAndAHalf) {
  struct Row {
    const char* name;
    Json urls;
    bool pushed;
  };
  const Row rows[] = {
      {"no privacy_url, pushed", Json{{"help_url", "https://example.com/help"}}, true},
      {"empty urls, presented", nullptr, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The fixture is rebuilt by hand so each row starts from a fresh app and fresh configuration.
    TearDown();
    SetUp();
    auto s = openSettings();
    ASSERT_TRUE(s);
    // Row one stores urls with help_url but no privacy_url; row two stores null.
    setConfigObject("urls", row.urls);
    // Only the presented row uses this page; in the pushed row, tapping the policy card creates
    // its own.
    auto page = HXAWebViewController::create(HXAWebViewController::kTypePrivacyPolicy);
    if (row.pushed) {
      ASSERT_TRUE(robot().tap(s->policyCard()));
    } else {
      s->presentViewController(page, true);
    }
    runUntilIdle();
    EXPECT_TRUE(hasToast(HXAWebViewController::kBadAddressMessage));
    // 1.4 s after the toast the page is still shown; 0.1 s more, 1.5 s in all, must close it back
    // to the settings screen with nothing presented.
    advance(1.4);
    EXPECT_EQ(robot().topController()->className(), "HXAWebViewController");
    advance(0.1);
    robot().settle();
    EXPECT_EQ(robot().topController()->className(), "HXASettingViewController");
    EXPECT_FALSE(robot().presented());
  }
}

// Opens the privacy page from the policy card and taps its single link, which must load in the
// same controller. Each row then loads a failing address directly and checks the error page and
// its open-in-browser button.
TEST_F(WebPageTest, LinksLoadInsideAndFailuresShowTheAddressAndTheReason) {
  auto s = openSettings();
  auto launcher = installOpener();
  ASSERT_TRUE(robot().tap(s->policyCard()));
  robot().settle();
  auto page = top<HXAWebViewController>();
  ASSERT_TRUE(page);
  auto web = page->webView();
  ASSERT_TRUE(waitFor([&] { return web->pageState() == PageState::Document; }));
  const auto links = web->linkPieces();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links.front().text, "help page");
  // The link frame is in web view coordinates; converting to nullptr gives the window point to
  // tap.
  robot().tap(web->convertPointTo(links.front().frame.center(), nullptr));
  ASSERT_TRUE(waitFor([&] { return web->pageState() == PageState::Document && web->URL().find("/pages/help") != std::string::npos; }));
  EXPECT_EQ(web->URL(), service().baseUrl() + "/pages/help");
  EXPECT_EQ(robot().topController(), page) << "the link loads in the same page";
  // Two loads so far: the privacy page, then the help page.
  EXPECT_EQ(web->loadedURLs().size(), 2u);

  const std::string base = service().baseUrl();
  struct Row {
    const char* name;
    std::string url;
    std::string reasonPart;
    bool browser;
  };
  // An empty reasonPart matches any reason, because find("") returns 0; those rows rely on the
  // non-empty check alone. Only the ftp row gets no browser button.
  const Row rows[] = {
      {"not found", base + "/no/such/page", "404", true},
      {"an image", base + "/img/cover_101.png", "image/png", true},
      {"plain http elsewhere (the address check)", "http://example.com/privacy", "", true},
      {"nothing listening", "http://127.0.0.1:1/privacy", "", true},
      {"another scheme", "ftp://example.com/privacy", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    web->loadRequest(row.url);
    // Allows up to 400 turns, enough for the row pointed at a port with nothing listening.
    ASSERT_TRUE(waitFor([&] { return web->pageState() == PageState::Error; }, 400));
    const std::string text = web->drawnText();
    EXPECT_NE(text.find(row.url), std::string::npos) << text;
    EXPECT_FALSE(web->errorReason().empty());
    EXPECT_NE(web->errorReason().find(row.reasonPart), std::string::npos) << web->errorReason();
    EXPECT_EQ(static_cast<bool>(web->openInBrowserButton()), row.browser);
    // A tap must record the URL in openedURLs and spawn the opener exactly once with that URL.
    if (row.browser) {
      const auto before = launcher->spawned().size();
      ASSERT_TRUE(robot().tap(web->openInBrowserButton()));
      runUntilIdle();
      EXPECT_EQ(robot().openedURLs().back(), row.url);
      ASSERT_EQ(launcher->spawned().size(), before + 1);
      EXPECT_EQ(launcher->spawned().back(), (std::vector<std::string>{"xdg-open", row.url}));
    }
  }
}

}  // namespace
}  // namespace settings_test
