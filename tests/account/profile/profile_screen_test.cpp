// The profile tab's page driven through the Robot against the stand-in service: the three
// display states and the layout, language and theme changes, the share button, the login
// prompt and the history card.
#include <gtest/gtest.h>

#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXAThemeManager.h"
#include "HXAUserPlayHistoryViewController.h"
#include "MyColor.h"
#include "plat/pasteboard.h"
#include "profile_test_support.h"
#include "vexo/config/HXAAppConfigStore.h"
#include "vexo/models/models.h"

using plat::Json;
using namespace plat::ui;

namespace {

// The shared fixture supplies the service, the robot and the login, tab and sheet helpers used
// below.
class ProfileScreenTest : public profile_test::ProfileTest {};

// The six card keys in table order. shownCards() should return exactly this list for a logged-in
// user.
const std::vector<std::string> kAllCards = {"profile.history", "profile.change_password", "profile.backup",
                                            "profile.restore", "profile.delete_account", "profile.logout"};

// Label and value joined by the full-width colon, as the page's detail labels show them.
std::string line(const std::string& labelKey, const std::string& value) {
  return HXALocalized(labelKey) + "：" + value;
}

// Each row rebuilds the fixture, reaches its state through the screens, then checks the labels,
// the shown cards, the avatar and the page geometry.
TEST_F(ProfileScreenTest, EachLoginStateShowsItsCardsAndLaysThePageOut) {
  struct Row {
    const char* name;
    std::function<std::shared_ptr<HXAUserViewController>()> arrange;
    std::string userName, following, email, phone, gender;
    std::vector<std::string> cards;
    std::string avatar;  // the image the avatar shows once loaded
  };
  // Loaded from the service for demo; the later states keep the image they found.
  const std::string demoAvatar = service().baseUrl() + "/img/avatar_1.png";
  // Logs in as demo first so the avatar image gets loaded. Then it logs out and, for a guest,
  // switches to guest mode with a saved guest profile. The guest's following_count of 3 is
  // expected to show as 0.
  auto loggedOutInTab = [&](bool guest) {
    auto s = logInThroughScreen("demo", "demo1234");
    auto m = HXAAppManager::sharedInstance();
    m->logout();
    if (guest) {
      m->setGuestMode(true);
      m->saveGuestUserInfo(HXAUserProfile::fromJson({{"username", "abc"}, {"following_count", 3}}));
    }
    robot().tapTab(0);  // the page reads the state again at its next appearance
    return openProfileTab();
  };
  const std::string notSet = L("profile.not_set");
  // The demo row's values come from the service's demo account. The guest and logged-out rows
  // expect demoAvatar because the image loaded by the earlier login stays on the view.
  const Row rows[] = {
      {"demo", [&] { return logInThroughScreen("demo", "demo1234"); }, "演示用户", L("profile.following") + " 12",
       line("profile.email", "demo@example.invalid"), line("profile.phone", "13800000000"),
       line("profile.gender", L("common.male")), kAllCards, demoAvatar},
      {"gender 2 and an empty e-mail", [&] {
         // Each row starts from a fresh service: the account is made here.
         EXPECT_TRUE(registerAccount("ann", "ann123", "女", "", "555"));
         // Registers with gender "女" and an empty e-mail. The page should show female and notSet
         // for them.
         return logInThroughScreen("ann", "ann123");
       }, "ann name",
       L("profile.following") + " 0", line("profile.email", notSet), line("profile.phone", "555"),
       line("profile.gender", L("common.female")), kAllCards, ""},
      {"guest abc", [&] { return loggedOutInTab(true); }, "abc", L("profile.following") + " 0",
       line("profile.email", notSet), line("profile.phone", notSet), line("profile.gender", notSet),
       {"profile.history"}, demoAvatar},
      {"logged out", [&] { return loggedOutInTab(false); }, L("profile.guest_user"), L("profile.following") + " 0",
       line("profile.email", notSet), line("profile.phone", notSet), line("profile.gender", notSet), {}, demoAvatar},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // TearDown then SetUp gives each row a fresh fixture and service, so no account or login
    // carries over between rows.
    TearDown();
    SetUp();
    auto s = row.arrange();
    ASSERT_TRUE(s);
    // Lets pending loads and layout finish before any label or frame is read.
    runUntilIdle();
    EXPECT_EQ(s->usernameLabel()->text(), row.userName);
    EXPECT_EQ(s->followCountLabel()->text(), row.following);
    EXPECT_EQ(s->emailLabel()->text(), row.email);
    EXPECT_EQ(s->phoneLabel()->text(), row.phone);
    EXPECT_EQ(s->genderLabel()->text(), row.gender);
    EXPECT_EQ(shownCards(), row.cards);
    // The edit and share buttons are always there.
    EXPECT_FALSE(s->editButton()->isHidden());
    EXPECT_EQ(s->shareButton()->currentTitle(), std::optional<std::string>(L("profile.share")));
    if (!row.avatar.empty()) {
      // The avatar loads asynchronously, so this polls until the image named after the URL
      // arrives.
      EXPECT_TRUE(waitFor([&] {
        auto image = s->avatarImageView()->image();
        return image && image->name() == row.avatar;
      }));
    } else {  // a profile without an avatar shows the bundle's
      ASSERT_TRUE(s->avatarImageView()->image());
      EXPECT_EQ(s->avatarImageView()->image()->name(), "user_avatar");
    }

    // Layout: the user card and every shown card 10 apart, the spacer 10 below the last.
    const Rect user = s->userInfoCard()->frame();
    // The user card sits 15 points from the top and left edges of the content.
    EXPECT_EQ(user.origin.y, 15);
    EXPECT_EQ(user.origin.x, 15);
    // The card ends 20 points below the gender label, the last of its labels.
    EXPECT_DOUBLE_EQ(user.height(), s->genderLabel()->frame().maxY() + 20);
    double bottom = user.maxY();
    // Each shown card starts 10 below the previous bottom and is 50 high. For example, a user card
    // ending at 200 places cards at 210–260, then 270–320.
    for (const auto& key : row.cards) {
      Rect card = s->optionCard(key)->frame();
      EXPECT_DOUBLE_EQ(card.minY(), bottom + 10) << key;
      EXPECT_EQ(card.height(), 50) << key;
      bottom = card.maxY();
    }
    const Rect spacer = s->bottomSpacer()->frame();
    EXPECT_EQ(s->contentView()->viewWithTag(HXAUserViewController::kBottomSpacerTag), s->bottomSpacer());
    EXPECT_DOUBLE_EQ(spacer.minY(), bottom + 10);
    // The spacer is 62 points plus the tab bar's height, so the last card can scroll clear of the
    // tab bar.
    EXPECT_DOUBLE_EQ(spacer.height(), 62 + s->tabBarController()->tabBar()->frame().height());
    // The content always bounces: the spacer's bottom + 15, or one point more than the page.
    const double pageHeight = s->scrollView()->bounds().height();
    const double b = spacer.maxY() + 15;
    // For example, with a page 600 high and a spacer ending at 385, b is 400, so the content is
    // 601 high.
    const double expected = b > pageHeight ? b : pageHeight + 1;
    EXPECT_DOUBLE_EQ(s->scrollView()->contentSize().height, expected);
    // With no cards or only the history card, the content never passes the page, so the one-point
    // rule always applies.
    if (row.cards.size() < 2) EXPECT_DOUBLE_EQ(s->scrollView()->contentSize().height, pageHeight + 1) << "a short page";
    // The scroll view starts at the platform's content top.
    EXPECT_DOUBLE_EQ(s->scrollView()->frame().minY(), metrics::contentTop());
  }
}

TEST_F(ProfileScreenTest, LanguageAndThemeChangesRewriteTitlesAndRecolourKeepingWhatStays) {
  auto s = launchOnProfile("demo", "demo1234");
  ASSERT_TRUE(s);
  std::vector<std::string> emojiBefore;
  // Records the emoji in the starting language, to compare after the switch.
  for (const auto& card : s->optionCards()) emojiBefore.push_back(HXAUserViewController::emojiLabelOf(card)->text());
  EXPECT_EQ(emojiBefore, (std::vector<std::string>{"📖", "🔐", "💾", "♻️", "🗑️", "🚪"}));

  // Language 2 is English here, as the "Log Out", "Gender：Male" and "Share" checks below show.
  HXALocalizationManager::sharedManager()->setCurrentLanguage(2);
  runUntilIdle();
  const auto& table = HXAProfileFlow::optionCards();
  for (std::size_t i = 0; i < table.size(); ++i) {
    auto card = s->optionCards()[i];
    EXPECT_EQ(HXAUserViewController::titleLabelOf(card)->text(), HXALocalized(table[i].titleKey));
    // Titles are retranslated in place, but each card keeps its emoji.
    EXPECT_EQ(HXAUserViewController::emojiLabelOf(card)->text(), emojiBefore[i]);
  }
  EXPECT_EQ(HXAUserViewController::titleLabelOf(s->optionCard("profile.logout"))->text(), "Log Out");
  EXPECT_EQ(s->genderLabel()->text(), "Gender：Male");
  EXPECT_EQ(s->shareButton()->currentTitle(), std::optional<std::string>("Share"));

  // The edit button and avatar colours are fixed and expected to be the same in both themes.
  const Color edit = MyColor::colorWithHexString("2F6AB1");
  const Color avatar = MyColor::colorWithHexString("E0E0E0");
  // Each toggle flips the mode. The first must give dark and the second light, so the page starts
  // light.
  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    HXAThemeManager::sharedManager()->toggleThemeMode();
    runUntilIdle();
    ASSERT_EQ(HXAThemeManager::sharedManager()->isDarkMode(), dark);
    // Every palette colour resolves for the current mode.
    EXPECT_EQ(s->view()->backgroundColor(), palette::kPage.color(dark));
    EXPECT_EQ(s->userInfoCard()->backgroundColor(), palette::kSurface.color(dark));
    EXPECT_EQ(s->dividerLine1()->backgroundColor(), palette::kSeparator.color(dark));
    EXPECT_EQ(s->usernameLabel()->textColor(), palette::kTextPrimary.color(dark));
    EXPECT_EQ(s->emailLabel()->textColor(), palette::kTextSecondary.color(dark));
    EXPECT_EQ(s->followCountLabel()->textColor(), palette::kTextSecondary.color(dark));
    for (const auto& card : s->optionCards()) {
      EXPECT_EQ(card->backgroundColor(), palette::kSurface.color(dark));
      EXPECT_EQ(HXAUserViewController::titleLabelOf(card)->textColor(), palette::kTextPrimary.color(dark));
    }
    EXPECT_EQ(s->editButton()->titleColorForState(ControlState::Normal), edit);
    EXPECT_EQ(s->editButton()->layer().borderColor(), edit);
    EXPECT_EQ(s->avatarImageView()->backgroundColor(), avatar);
    // The controller's interface style follows the app theme rather than the system's.
    EXPECT_EQ(s->overrideUserInterfaceStyle(), dark ? InterfaceStyle::Dark : InterfaceStyle::Light);
  }
}

TEST_F(ProfileScreenTest, ShareCopiesTheFilledTextAndWithoutAConfigurationDoesNothing) {
  auto s = launchOnProfile("demo", "demo1234");
  ASSERT_TRUE(s);
  auto m = HXAAppManager::sharedInstance();
  ASSERT_TRUE(m->getUserInfo());
  auto profile = std::make_shared<HXAUserProfile>(*m->getUserInfo());  // the stored one is shared: edit a copy
  // The profile's share_code is what fills "{share_id}" in the copied text.
  profile->share_code = "7";
  m->saveUserInfo(profile);
  struct Row {
    const char* name;
    std::string configText;  // the stored "share_config" JSON text
    std::optional<std::string> copied;
  };
  const Row rows[] = {
      {"text with a placeholder", R"({"text":"abc {share_id}"})", "abc 7"},
      {"no text", R"({"url":"https://example.invalid"})", std::nullopt},
      {"no configuration", "", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The configuration is stored as JSON text. An empty string leaves no configuration at all.
    HXAAppConfigStore::setConfigWithKey("share_config_json", row.configText);
    auto& pasteboard = plat::Pasteboard::general(ctx());
    // The change count shows whether anything was written to the pasteboard, even if the text is
    // unchanged.
    const int changes = pasteboard.changeCount();
    ASSERT_TRUE(robot().tap(s->shareButton()));
    robot().settle();
    if (!row.copied) {
      EXPECT_EQ(pasteboard.changeCount(), changes);
      EXPECT_FALSE(sheet());
      continue;
    }
    EXPECT_EQ(pasteboard.string(), row.copied);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->titleText(), L("profile.confirm_title"));
    // The alert shows shareAlertText of exactly the copied text.
    EXPECT_EQ(sheet()->contentText(), HXAProfileFlow::shareAlertText(*row.copied));
    EXPECT_NE(sheet()->contentText().find(*row.copied), std::string::npos);
    EXPECT_EQ(sheet()->cornerRadius(), 8);
    // The alert has only an OK action, and tapping it dismisses the alert.
    ASSERT_EQ(sheet()->actions().size(), 1u);
    ASSERT_TRUE(tapSheetAction(L("profile.ok")));
    EXPECT_FALSE(sheet());
  }
}

TEST_F(ProfileScreenTest, EditWithoutAnAccountPromptsALoginThatReturnsToTheTab) {
  // The same prompt must happen for a guest and for a logged-out user. The fixture is rebuilt for
  // each.
  for (bool guest : {true, false}) {
    SCOPED_TRACE(guest ? "guest" : "logged out");
    TearDown();
    SetUp();
    auto s = logInThroughScreen("demo", "demo1234");
    ASSERT_TRUE(s);
    auto m = HXAAppManager::sharedInstance();
    m->logout();
    if (guest) {
      m->setGuestMode(true);
      m->saveGuestUserInfo(HXAUserProfile::fromJson({{"username", "abc"}}));
    }
    // Leaving the tab and coming back makes the page read the new state.
    robot().tapTab(0);
    s = openProfileTab();
    ASSERT_TRUE(robot().tap(s->editButton()));
    // The toast appears before the login page is pushed, and no profile update is sent.
    EXPECT_TRUE(hasToast(L("profile.please_login")));
    robot().settle();
    auto login = std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->showBackButton());
    EXPECT_FALSE(sheet());
    EXPECT_EQ(requestCount("profile_update"), 0);

    ASSERT_TRUE(submitLogin("demo", "demo1234"));
    // A successful login pops back to this same page instead of opening a new one.
    EXPECT_EQ(robot().topController(), s);
    runUntilIdle();
    EXPECT_EQ(s->usernameLabel()->text(), "演示用户");
    // After returning, the page shows the demo account with all six cards.
    EXPECT_EQ(shownCards(), kAllCards);
  }
}

TEST_F(ProfileScreenTest, AnOpeningFillsThePageOnceAndEveryLaterAppearanceAgain) {
  auto s = launchOnProfile("demo", "demo1234");
  ASSERT_TRUE(s);
  runUntilIdle();
  // The load filled it; the appearance in the same turn found it filled from the same state.
  EXPECT_EQ(s->fills(), 1u);

  auto m = HXAAppManager::sharedInstance();
  auto rename = [&](const std::string& name) {
    auto profile = std::make_shared<HXAUserProfile>(*m->getUserInfo());
    profile->username = name;
    m->saveUserInfo(profile);
  };
  // Renamed while another tab shows, then nothing changed: each later appearance fills it.
  robot().tapTab(0);
  rename("新名字");
  openProfileTab();
  EXPECT_EQ(s->fills(), 2u);
  EXPECT_EQ(s->usernameLabel()->text(), "新名字");
  robot().tapTab(0);
  openProfileTab();
  EXPECT_EQ(s->fills(), 3u);

  // Renamed between a page's load and its appearance in the same turn: the appearance fills it.
  auto pushed = HXAUserViewController::create();
  // Loading the view fills the page once with the old name.
  pushed->view();
  rename("另一个名字");
  s->navigationController()->pushViewController(pushed, false);
  // The push's appearance fills it a second time and picks up the rename made after the load.
  EXPECT_EQ(pushed->fills(), 2u);
  EXPECT_EQ(pushed->usernameLabel()->text(), "另一个名字");
}

// The history card pushes the play-history page onto the profile's navigation stack.
TEST_F(ProfileScreenTest, TheHistoryCardOpensThePlayHistory) {
  auto s = launchOnProfile("demo", "demo1234");
  ASSERT_TRUE(s);
  ASSERT_TRUE(tapCard("profile.history"));
  robot().settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<HXAUserPlayHistoryViewController>(robot().topController()));
  // Two entries on the stack: the profile page and the history page above it.
  EXPECT_EQ(robot().navigationStack().size(), 2u);
}

}  // namespace
