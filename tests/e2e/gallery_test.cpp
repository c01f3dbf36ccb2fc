// The screen gallery: every screen a listener reaches, rendered to PNG in the light and the dark
// theme and in each of the four language tables, filled with the demo catalogue and the demo ad
// configuration's creatives, images and videos (libmpv plays them in real time). One run of the
// app per combination walks them as a listener does: login,
// registration, the consent dialog, guest entry, the feed with its banner, a guest's empty
// library list whose button leads to the login, search, the library lists, discover, an album
// with its filter sheet and feedback form, the player with its pre-roll and sheets, the mini
// player, the profile with its play history card and edit sheet, an alert, settings with its
// language sheet, the cache screen and the privacy page, and the splash ad after a return from
// the background. Each picture is checked for what a broken screen shows: one flat colour, text
// outside the screen, a language table's key in place of its text, or a text of the language
// tables cut short (content such as titles and names may be cut); the ad creatives must show a
// picture with its "AD" mark. VEXO_SCREENSHOT_DIR keeps the pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <cctype>
#include <cstring>
#include <optional>
#include <regex>
#include <set>

#include "HXAAdsManager.h"
#include "HXAAudioAdView.h"
#include "HXAFeedBackViewController.h"
#include "HXAHomeBanner.h"
#include "HXAHomeSubscribeViewController.h"
#include "HXAHomeViewController.h"
#include "HXARegisterViewController.h"
#include "HXASearchViewController.h"
#include "HXASettingViewController.h"
#include "HXASplashAdViewController.h"
#include "HXAUserViewController.h"
#include "HXAWebViewController.h"
#include "BHPlayView.h"
#include "e2e_fixture.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/pango_measurer.h"
#include "plat/kits/nav_bar.h"
#include "png_image.h"
#include "screenshot_folder.h"

namespace e2e_test {
namespace {

using namespace plat::ui;
namespace fs = std::filesystem;

struct Combination {
  const char* name;
  bool dark;
  int language;      // as stored: 0 follows the system (the base table in tests), 1, 2, 3
  const char* table; // its folder in the bundle
};
const Combination kCombinations[] = {
    {"light-base", false, 0, "Base"},     {"dark-base", true, 0, "Base"},
    {"light-zh-Hans", false, 1, "zh-Hans"}, {"dark-zh-Hans", true, 1, "zh-Hans"},
    {"light-en", false, 2, "en"},         {"dark-en", true, 2, "en"},
    {"light-zh-Hant", false, 3, "zh-Hant"}, {"dark-zh-Hant", true, 3, "zh-Hant"},
};

// Every key of every language table.
std::set<std::string> tableKeys() {
  std::set<std::string> keys;
  for (const char* table : {"Base", "zh-Hans", "en", "zh-Hant"}) {
    std::ifstream in(fs::path(VEXO_RESOURCES) / (std::string(table) + ".lproj") / "Localizable.json");
    auto json = plat::Json::parse(in, nullptr, false);
    if (!json.is_object()) continue;
    for (const auto& [key, value] : json.items()) keys.insert(key);
  }
  return keys;
}

// The texts of the four language tables, to tell a text the app wrote from content (titles,
// names), which may be cut. A text is the tables' when it is a value of theirs, fills one of
// their formats ("%ld" standing for a number, "%@" and "{{APP_NAME}}" for anything), or is a run of their values
// among numbers, spaces and punctuation ("10 min then pause").
class TableTexts {
 public:
  TableTexts() {
    for (const char* table : {"Base", "zh-Hans", "en", "zh-Hant"}) {
      std::ifstream in(fs::path(VEXO_RESOURCES) / (std::string(table) + ".lproj") / "Localizable.json");
      auto json = plat::Json::parse(in, nullptr, false);
      if (!json.is_object()) continue;
      for (const auto& [key, value] : json.items()) {
        if (!value.is_string()) continue;
        add(value.get<std::string>());
      }
    }
  }

  bool contains(const std::string& text) const {
    if (text.empty()) return false;
    if (values_.count(text)) return true;
    for (const auto& format : formats_)
      if (std::regex_match(text, format)) return true;
    return isRunOfValues(text);
  }

 private:
  static bool filler(char c) { return std::isdigit(static_cast<unsigned char>(c)) || std::strchr(" .,:/-+()%\n", c); }

  void add(const std::string& value) {
    static const std::regex specifier(R"(%[0-9.$]*l?[d@s]|\{\{\w+\}\})");
    if (!std::regex_search(value, specifier)) {
      if (!value.empty()) values_.insert(value);
      return;
    }
    std::string pattern;
    std::sregex_token_iterator it(value.begin(), value.end(), specifier, {-1, 0}), end;
    for (; it != end; ++it) {
      const std::string piece = *it;
      if (std::regex_match(piece, specifier)) {
        pattern += piece.back() == 'd' ? "(-?[0-9]+)" : "([\\s\\S]*)";
      } else {
        for (char c : piece) {
          if (std::strchr(R"(\^$.|?*+()[]{}/)", c)) pattern += '\\';
          pattern += c;
        }
      }
    }
    formats_.emplace_back(pattern);
  }

  // Whether the text splits into table values and filler with at least one value.
  bool isRunOfValues(const std::string& text) const {
    const std::size_t n = text.size();
    std::vector<int> best(n + 1, -1);  // values used to reach a position, -1 unreachable
    best[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (best[i] < 0) continue;
      if (filler(text[i])) best[i + 1] = std::max(best[i + 1], best[i]);
      for (const auto& v : values_)
        if (text.compare(i, v.size(), v) == 0) best[i + v.size()] = std::max(best[i + v.size()], best[i] + 1);
    }
    return best[n] > 0;
  }

  std::set<std::string> values_;
  std::vector<std::regex> formats_;
};

// The view and the classes of its ancestors, to find it in the code.
std::string describeOwner(const ViewPtr& view) {
  std::string out = view->className();
  int depth = 0;
  for (auto v = view->superview(); v && depth < 4; v = v->superview(), ++depth) out += " < " + v->className();
  return out;
}

// Whether a label draws less than its whole text: a single line cut with "…", or more lines
// than it may show.
bool drawnCut(const Label& label) {
  if (label.text().empty() || label.bounds().width() <= 0) return false;
  if (label.numberOfLines() == 1) return label.displayedText() != label.text();
  const auto& measurer = Runtime::current().textMeasurer();
  const Font font = label.effectiveFont();
  const double width = label.bounds().width();
  const Size all = measurer.boundingSize(label.text(), font, width, 0);
  if (label.numberOfLines() > 0 && all.height > measurer.boundingSize(label.text(), font, width, label.numberOfLines()).height + 0.5)
    return true;
  return false;
}

// What a picture of a screen must not show, found in the views drawn: text (labels, button
// titles, fields) outside the screen once clipped by its ancestors, a table key as text, or a
// text of the language tables cut short.
void findTextFaults(const ViewPtr& view, Rect clip, const Rect& screen, const std::set<std::string>& keys,
                    const TableTexts& tables, std::vector<std::string>& faults) {
  if (view->isHidden() || view->alpha() <= 0.01) return;
  Rect frame = view->convertRectTo(view->bounds(), nullptr);
  if (view->clipsToBounds()) clip = clip.intersection(frame);
  if (clip.isEmpty()) return;
  const std::string text = view->visibleText();
  if (!text.empty()) {
    Rect drawn = frame.intersection(clip);
    if (!drawn.isEmpty()) {
      if (drawn.minX() < screen.minX() - 0.5 || drawn.maxX() > screen.maxX() + 0.5 || drawn.minY() < screen.minY() - 0.5 ||
          drawn.maxY() > screen.maxY() + 0.5)
        faults.push_back("outside the screen: \"" + text + "\" " + view->className());
      if (keys.count(text)) faults.push_back("a key shown: \"" + text + "\" " + view->className());
      auto label = std::dynamic_pointer_cast<Label>(view);
      if (label && drawnCut(*label) && tables.contains(label->text()))
        faults.push_back("cut: \"" + label->text() + "\" drawn as \"" + label->displayedText() + "\" in " +
                         std::to_string(label->bounds().width()) + " " + describeOwner(view));
    }
  }
  for (const auto& sub : view->subviews()) findTextFaults(sub, clip, screen, keys, tables, faults);
}

// The share of the most common colour over a grid of the picture, and how many colours it has.
std::pair<double, std::size_t> colourSpread(const vexo_test::Png& png) {
  std::map<std::uint32_t, int> counts;
  int total = 0;
  for (int y = 0; y < png.height(); y += 3)
    for (int x = 0; x < png.width(); x += 3) {
      auto c = png.pixel(x, y);
      auto q = [](double v) { return static_cast<std::uint32_t>(v * 31 + 0.5); };
      ++counts[(q(c.r) << 10) | (q(c.g) << 5) | q(c.b)];
      ++total;
    }
  int most = 0;
  for (const auto& [colour, n] : counts) most = std::max(most, n);
  return {total ? static_cast<double>(most) / total : 1.0, counts.size()};
}

class GalleryTest : public AppRoadTest {
 protected:
  void SetUp() override {
    AppRoadTest::SetUp();
    folder_.emplace("vexo-gallery");
  }
  void TearDown() override {
    AppRoadTest::TearDown();
    folder_.reset();
  }

  // Renders the screen as it is now and checks the picture; answers and images in flight
  // arrive and short fades end first.
  // `flatShare`: the largest share one colour may take (a full-screen creative of one colour).
  void shoot(const std::string& screen, double flatShare = 0.985) {
    SCOPED_TRACE(screen);
    waitFor([] { return false; }, 30);
    advance(0.6);
    waitFor([] { return false; }, 10);
    const fs::path file = *folder_ / ("gallery-" + combination_ + "-" + screen + ".png");
    ASSERT_TRUE(plat::render::writeScreenshot(file));
    vexo_test::Png png(file);
    ASSERT_TRUE(png.ok());
    auto [dominant, colours] = colourSpread(png);
    EXPECT_LT(dominant, flatShare) << file << " is one flat colour";
    EXPECT_GE(colours, 4u) << file;
    std::vector<std::string> faults;
    const Rect bounds = robot().window()->bounds();
    for (const auto& window : robot().app().windows()) {
      if (window->isHidden()) continue;
      findTextFaults(window, bounds, bounds, keys_, tableTexts(), faults);
    }
    EXPECT_TRUE(faults.empty()) << file << "\n" << ::testing::PrintToString(faults);
    shots_.push_back(screen);
    lastShot_ = file;
  }

  // Whether an ad creative in the last picture shows a picture with its "AD" mark, not one flat
  // colour: white letters, and no colour over most of the view.
  void expectAdPicture(const ViewPtr& view, const char* what) {
    vexo_test::Png png(lastShot_);
    ASSERT_TRUE(png.ok());
    const Rect r = view->convertRectTo(view->bounds(), nullptr).intersection(robot().window()->bounds());
    const double scale = ctx().profile().scale;
    std::map<std::uint32_t, int> counts;
    int total = 0, white = 0;
    for (int y = static_cast<int>(r.minY() * scale); y < static_cast<int>(r.maxY() * scale); y += 2)
      for (int x = static_cast<int>(r.minX() * scale); x < static_cast<int>(r.maxX() * scale); x += 2) {
        auto c = png.pixel(x, y);
        if (c.near(Color::whiteColor(), 0.05)) ++white;
        ++counts[(static_cast<std::uint32_t>(c.r * 15) << 8) | (static_cast<std::uint32_t>(c.g * 15) << 4) |
                 static_cast<std::uint32_t>(c.b * 15)];
        ++total;
      }
    ASSERT_GT(total, 0) << what;
    int most = 0;
    for (const auto& [colour, n] : counts) most = std::max(most, n);
    EXPECT_GT(static_cast<double>(white) / total, 0.003) << what << ": no \"AD\" mark";
    EXPECT_LT(static_cast<double>(most) / total, 0.8) << what << ": one flat colour";
  }

  // Whether an ad's image creative has arrived in its view.
  static bool creativeShown(const ImageViewPtr& image) { return image && !image->isHidden() && image->image(); }
  static bool videoShown(const plat::VideoPlayerPtr& player) { return player && player->currentFrame(); }
  // An ad's creative on show, image or video (a video's frames come in real time).
  bool waitForCreative(const std::function<bool()>& shown) { return realUntil(shown, 30); }

  // Back from the screen on top: its bar's back button, else the back swipe.
  void goBack() {
    auto top = robot().topController();
    auto bar = std::dynamic_pointer_cast<plat::kits::NavBarViewController>(top);
    if (bar && !bar->isNavBarHidden() && bar->navBar()->backButton() && !bar->navBar()->backButton()->isHidden()) {
      robot().tap(bar->navBar()->backButton());
    } else {
      robot().swipeBack();
    }
    robot().settle();
    ASSERT_NE(robot().topController(), top) << top->className() << " stays";
  }

  void runCombination(const Combination& c);

  std::optional<vexo_test::ScreenshotFolder> folder_;
  std::string combination_;
  std::set<std::string> keys_ = tableKeys();
  static const TableTexts& tableTexts() {
    static const TableTexts texts;
    return texts;
  }
  std::vector<std::string> shots_;
  fs::path lastShot_;
};

void GalleryTest::runCombination(const Combination& c) {
  combination_ = c.name;
  service().control().setChapterAudio("102", 20, 8000);
  useDemoAds();
  demoAlbumsFirst({102, 101, 103, 104, 105, 106, 107, 108});
  setDarkTheme(c.dark);
  setLanguage(c.language);
  plat::render::installPangoTextMeasurer(Runtime::current());

  // The launch animation, half-way.
  launch(/*finishLaunchAnimation=*/false);
  advance(1.0);
  shoot("launch-animation");
  advance(AppServiceTest::kLaunchAnimationSeconds);

  // Logged out: login, registration, then guest entry through the consent dialog.
  auto login = loginScreen();
  ASSERT_TRUE(login);
  shoot("login");
  ASSERT_TRUE(robot().tap(login->registerButton()));
  robot().settle();
  ASSERT_EQ(robot().topController()->className(), "HXARegisterViewController");
  shoot("register");
  goBack();
  ASSERT_TRUE(robot().tap(login->guestLoginButton()));
  ASSERT_TRUE(sheet());
  shoot("consent-dialog");
  ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  ASSERT_TRUE(waitFor([&] { return manager()->isGuestMode(); }));
  ASSERT_TRUE(advanceUntil([&] { return rootClassName() == "HXASysTabBarController"; }, 3));
  advance(3);  // the toast fades

  // The home tab: the feed with its ad banner (the consent let the ad configuration in).
  auto f = feed();
  ASSERT_TRUE(f);
  ASSERT_TRUE(waitFor([&] {
    for (const auto& tab : f->tabVCs())
      if (tab->isSkeletonLoading() || tab->allData().empty()) return false;
    return true;
  }));
  auto b = std::dynamic_pointer_cast<HXAHomeBanner>(f->bannerStrip());
  ASSERT_TRUE(b);
  auto bannerShown = [&](std::int64_t index) {
    auto cell = b->bannerView() && b->bannerCells().count(index) ? b->bannerCells().at(index) : nullptr;
    return cell && (cell->isVideoCell() ? videoShown(cell->videoPlayer()) : creativeShown(cell->imageView()));
  };
  ASSERT_TRUE(waitForCreative([&] { return bannerShown(b->currentBannerIndex()); })) << "no banner";
  shoot("home-feed");
  if (auto cell = b->bannerCells().count(b->currentBannerIndex()) ? b->bannerCells().at(b->currentBannerIndex()) : nullptr;
      cell && !cell->isVideoCell())
    expectAdPicture(cell->imageView(), "the banner");
  // The banner on a video page.
  std::optional<std::int64_t> videoPage;
  for (std::size_t i = 0; i < b->bannerAds().size() && !videoPage; ++i)
    if (b->bannerAds()[i]->creative_type.value_or("") == "video") videoPage = static_cast<std::int64_t>(i);
  ASSERT_TRUE(videoPage) << "no video among the banner's pages";
  if (b->currentBannerIndex() != *videoPage) b->bannerView()->scrollToIndex(*videoPage);
  ASSERT_TRUE(waitForCreative([&] { return b->currentBannerIndex() == *videoPage && bannerShown(*videoPage); }))
      << "the video page shows no picture";
  shoot("home-feed-video-banner");
  auto home = std::dynamic_pointer_cast<HXAHomeViewController>(robot().findController("HXAHomeViewController"));
  ASSERT_TRUE(home);

  // A guest's subscriptions: the invitation to log in, whose button pushes the login screen;
  // the demo user logs in there and comes back to the list.
  ASSERT_TRUE(robot().tap(home->pageTitleView()->titleButtons()[1]));
  advance(1);
  auto subscriptions = std::dynamic_pointer_cast<HXAHomeSubscribeViewController>(
      robot().findController("HXAHomeSubscribeViewController"));
  ASSERT_TRUE(subscriptions);
  ASSERT_FALSE(subscriptions->emptyStateView()->isHidden());
  shoot("home-subscriptions-guest");
  ASSERT_TRUE(robot().tap(subscriptions->emptyStateView()->actionButton()));
  robot().settle();
  login = loginScreen();
  ASSERT_TRUE(login) << "no login screen pushed";
  robot().type(login->accountTextField(), "demo");
  robot().type(login->passwordTextField(), "demo1234");
  ASSERT_TRUE(robot().tap(login->loginButton()));
  ASSERT_TRUE(waitFor([&] { return isLoggedIn(); }));
  ASSERT_TRUE(advanceUntil([&] { return robot().topController() == home; }, 3));
  advance(3);  // the login toast fades
  ASSERT_TRUE(robot().tap(home->pageTitleView()->titleButtons()[0]));
  advance(1);

  // Search from the home tab's pill: its start (history and ranking), then results.
  auto pill = robot().findTag(HXAHomeViewController::kSearchLabelTag);
  ASSERT_TRUE(pill && robot().tap(pill->superview()));
  robot().settle();
  auto search = std::dynamic_pointer_cast<HXASearchViewController>(robot().topController());
  ASSERT_TRUE(search);
  ASSERT_TRUE(waitFor([&] { return !search->state().hotItemsShown().empty(); }));
  shoot("search-start");
  robot().type(search->searchView()->textField(), "星河");
  robot().pressReturn(search->searchView()->textField());
  ASSERT_TRUE(waitFor([&] { return !search->state().results().empty(); }));
  waitFor([] { return false; }, 20);
  shoot("search-results");
  goBack();
  ASSERT_EQ(robot().topController(), home);
  const char* lists[] = {"home-subscriptions", "home-favourites", "home-downloads"};
  for (std::size_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(robot().tap(home->pageTitleView()->titleButtons()[i]));
    advance(1);
    waitFor([] { return false; }, 20);
    shoot(lists[i - 1]);
  }
  ASSERT_TRUE(robot().tap(home->pageTitleView()->titleButtons()[0]));
  advance(1);

  // Discover, a category's album list, an album page, its episode filter and its feedback form.
  ASSERT_TRUE(robot().tapTab(1));
  robot().settle();
  ASSERT_TRUE(waitFor([] { return HXAAppManager::sharedInstance()->filterModel() != nullptr; }));
  waitFor([] { return false; }, 20);
  shoot("discover");
  ViewPtr tile = robot().findText("历史");
  while (tile && !std::dynamic_pointer_cast<CollectionViewCell>(tile)) tile = tile->superview();
  ASSERT_TRUE(robot().tap(tile));
  robot().settle();
  auto list = robot().topController();
  auto tables = findViewsOf<TableView>(list->view());
  ASSERT_FALSE(tables.empty());
  ASSERT_TRUE(waitFor([&] { return tables.front()->cellForRowAtIndexPath(IndexPath::forRow(0, 1)) != nullptr; }));
  waitFor([] { return false; }, 20);
  shoot("category-list");
  ASSERT_TRUE(robot().tap(tables.front()->cellForRowAtIndexPath(IndexPath::forRow(0, 1))));
  robot().settle();
  auto page = albumPage();
  ASSERT_TRUE(pageLoaded(page));
  waitFor([] { return false; }, 20);
  advance(0.5);
  shoot("album");
  auto headerButton = [&](std::int64_t tag) {
    return std::dynamic_pointer_cast<Button>(page->floatingHeaderView()->viewWithTag(tag));
  };
  ASSERT_TRUE(robot().tap(headerButton(101)));
  robot().settle();
  ASSERT_TRUE(sheet());
  shoot("album-episode-filter");
  sheet()->close();
  robot().settle();
  ASSERT_TRUE(robot().tap(headerButton(103)));
  robot().settle();
  auto form = std::dynamic_pointer_cast<HXAFeedBackViewController>(robot().topController());
  ASSERT_TRUE(form);
  ASSERT_TRUE(waitFor([&] { return !form->typeButtons().empty(); }));
  ASSERT_TRUE(robot().tap(form->typeButtons()[0]));
  shoot("feedback");
  goBack();
  ASSERT_EQ(robot().topController(), page);

  // The player: the pre-roll in its ad slot, skipped; the chapter sheet, play settings and the
  // sleep timer; then the mini player.
  ASSERT_TRUE(tapChapter(page, page->model().sortedchapters.front()->index));
  auto screen = player();
  ASSERT_TRUE(realUntil([&] { return screen->getIsPlaying(); }, 20));
  auto ad = std::dynamic_pointer_cast<HXAAudioAdView>(screen->playView()->customAdView());
  ASSERT_TRUE(ad) << "no pre-roll";
  ASSERT_TRUE(waitForCreative([&] { return creativeShown(ad->imageView()) || videoShown(ad->videoPlayer()); }));
  shoot("player-ad");
  if (creativeShown(ad->imageView())) expectAdPicture(ad->imageView(), "the pre-roll");
  ASSERT_TRUE(advanceUntil([&] { return ad->isClosed() || ad->canSkip(); }, 10));
  if (!ad->isClosed()) {
    ASSERT_TRUE(robot().tap(ad->skipButton()));
  }
  ASSERT_FALSE(screen->playView()->showAd());
  ASSERT_TRUE(robot().tap(screen->playView()->playBtn()));
  ASSERT_TRUE(realUntil([&] { return !screen->getIsPlaying(); }, 5));
  waitFor([] { return false; }, 20);
  advance(0.5);
  shoot("player");
  ASSERT_TRUE(realUntil([&] { return screen->allChapters() && !screen->allChapters()->empty(); }, 10));
  ASSERT_TRUE(robot().tap(screen->playView()->listBtn()));
  robot().settle();
  ASSERT_TRUE(screen->chapterSheet());
  shoot("player-chapter-sheet");
  screen->chapterSheet()->close();
  robot().settle();
  ASSERT_TRUE(robot().tap(screen->playView()->moreBtn()));
  robot().settle();
  shoot("play-settings");
  goBack();
  ASSERT_TRUE(robot().tap(screen->playView()->timeBtn()));
  robot().settle();
  shoot("sleep-timer");
  goBack();
  ASSERT_TRUE(robot().tap(screen->playView()->backBtn()));
  robot().settle();
  ASSERT_EQ(robot().topController(), page);
  ASSERT_TRUE(robot().tap(page->backBtn()));
  robot().settle();
  goBack();  // the category list
  ASSERT_TRUE(robot().tapTab(0));
  robot().settle();
  EXPECT_FALSE(mini()->isHidden());
  shoot("mini-player");

  // The profile tab, its play history card (the chapter just played), its edit sheet.
  ASSERT_TRUE(robot().tapTab(2));
  robot().settle();
  auto profile = std::dynamic_pointer_cast<HXAUserViewController>(robot().topController());
  ASSERT_TRUE(profile);
  waitFor([] { return false; }, 20);
  shoot("profile");
  ASSERT_TRUE(robot().tap(profile->optionCard("profile.history")));
  robot().settle();
  ASSERT_EQ(robot().topController()->className(), "HXAUserPlayHistoryViewController");
  waitFor([] { return false; }, 20);
  shoot("play-history");
  goBack();
  ASSERT_EQ(robot().topController(), profile);
  ASSERT_TRUE(robot().tap(profile->editButton()));
  robot().settle();
  ASSERT_TRUE(sheet());
  shoot("profile-edit-sheet");
  sheet()->close();
  robot().settle();
  // An alert: the account deletion's warning, cancelled.
  auto deletion = profile->optionCard("profile.delete_account");
  ASSERT_TRUE(deletion);
  for (int i = 0; i < 10 && deletion->convertRectTo(deletion->bounds(), nullptr).maxY() > robot().window()->bounds().height() - 160; ++i)
    plat_test::dragScroll(robot(), profile->scrollView(), -200);
  advance(0.5);
  ASSERT_TRUE(robot().tap(deletion));
  robot().settle();
  ASSERT_TRUE(sheet());
  shoot("alert");
  ASSERT_TRUE(tapSheetAction(L("common.cancel")));

  // The settings tab, its language sheet, the cache screen and the privacy page.
  ASSERT_TRUE(robot().tapTab(3));
  robot().settle();
  auto settings = std::dynamic_pointer_cast<HXASettingViewController>(robot().topController());
  ASSERT_TRUE(settings);
  waitFor([] { return false; }, 20);
  shoot("settings");
  ASSERT_TRUE(robot().tap(settings->changeLanguageCard()));
  robot().settle();
  ASSERT_TRUE(sheet());
  shoot("settings-language-sheet");
  ASSERT_TRUE(tapSheetAction(L("common.cancel")));
  robot().settle();
  ASSERT_TRUE(robot().tap(settings->cleanCacheCard()));
  robot().settle();
  ASSERT_EQ(robot().topController()->className(), "HXACacheViewController");
  waitFor([] { return false; }, 20);
  shoot("cache");
  goBack();
  ASSERT_TRUE(robot().tap(settings->policyCard()));
  robot().settle();
  auto web = std::dynamic_pointer_cast<HXAWebViewController>(robot().topController());
  ASSERT_TRUE(web);
  ASSERT_TRUE(waitFor([&] { return web->webView()->pageState() == plat::WebView::PageState::Document; }));
  shoot("web-page");
  goBack();
  ASSERT_EQ(robot().topController(), settings);

  // Back after 15 s in the background: the splash ad over the settings tab, closed again; twice,
  // so that both creatives show (a pick avoids the one shown last): the image, and the video,
  // which closes at its end while the loop runs as usual.
  auto ads = HXAAdsManager::sharedManager();
  ASSERT_TRUE(waitFor([&] {
    auto type = ads->getAdsType("splash");
    if (!type || !type->items) return false;
    for (const auto& item : *type->items)
      if (!ads->isAdCreativeCached(item)) return false;
    return true;
  }, 400)) << "the splash creatives are not cached";
  std::set<std::string> kinds;
  for (int round = 0; round < 2; ++round) {
    robot().enterBackground();
    advance(16);
    robot().becomeActive();
    robot().settle();
    auto splash = std::dynamic_pointer_cast<HXASplashAdViewController>(robot().presented());
    ASSERT_TRUE(splash) << "no splash";
    const bool video = splash->adItem()->creative_type.value_or("") == "video";
    kinds.insert(video ? "video" : "image");
    ASSERT_TRUE(waitForCreative([&] { return video ? videoShown(splash->videoPlayer()) : creativeShown(splash->imageView()); }));
    if (video) {
      shoot("splash-ad-video");
      ASSERT_TRUE(realUntil([&] { return !robot().presented(); }, 30)) << "the video splash closes at its end";
    } else {
      shoot("splash-ad");
      expectAdPicture(splash->imageView(), "the splash");
      advance(3.1);
      if (robot().presented() == splash) {
        ASSERT_TRUE(robot().tap(splash->skipButton()));
      }
    }
    robot().settle();
    EXPECT_FALSE(robot().presented());
  }
  EXPECT_EQ(kinds.size(), 2u) << "the image and the video splash";
}

TEST_F(GalleryTest, EveryScreenInEachThemeAndLanguage) {
  for (const auto& c : kCombinations) {
    SCOPED_TRACE(c.name);
    if (&c != &kCombinations[0]) {
      TearDown();
      SetUp();
    }
    runCombination(c);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace e2e_test
