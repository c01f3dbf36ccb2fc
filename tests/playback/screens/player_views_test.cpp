// The full player's view and the mini player as views: time texts, the layout on a 390 × 844
// phone, the loading and buffering states, a slider released outside, the mini player's disc
// and its theme, and what playing costs the screen: the frames and the pixels redrawn while the
// disc turns and while positions arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "BHPlayView.h"
#include "BSSlider.h"
#include "HXATabBarPlayView.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/display_list.h"
#include "plat/ui/diagnostics.h"
#include "plat/ui/runtime.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"
#include "vexo/db/HXADBAlbumModel.h"

namespace {

using namespace plat::ui;

struct Reports : BHPlayViewDelegate {
  void next(const plat::ObjectPtr&) override { calls.push_back("next"); }
  void last(const plat::ObjectPtr&) override { calls.push_back("last"); }
  void collect(const plat::ObjectPtr&) override { calls.push_back("collect"); }
  void play(const plat::ObjectPtr&) override { calls.push_back("play"); }
  void list(const plat::ObjectPtr&) override { calls.push_back("list"); }
  void sliderTouchDown(double) override { calls.push_back("down"); }
  void sliderTouchUp(double v) override {
    calls.push_back("up");
    upValue = v;
  }
  std::vector<std::string> calls;
  double upValue = -1;
};

struct Taps : HXATabBarPlayViewDelegate {
  void tabBarPlayViewDidTapPlayPause(HXATabBarPlayView&) override { calls.push_back("playPause"); }
  void tabBarPlayViewDidTapFavorite(HXATabBarPlayView&) override { calls.push_back("favorite"); }
  void tabBarPlayViewDidTapList(HXATabBarPlayView&) override { calls.push_back("list"); }
  void tabBarPlayViewDidTap(HXATabBarPlayView&) override { calls.push_back("tap"); }
  std::vector<std::string> calls;
};

class PlayerViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = Window::create();
    window_->makeKeyAndVisible();
    p_.runUntilIdle();
  }
  void TearDown() override { window_.reset(); }
  std::shared_ptr<BHPlayView> showPlayView() {
    auto view = BHPlayView::initWithFrame(window_->bounds());
    view->setDelegate(reports_);
    window_->addSubview(view);
    p_.runUntilIdle();
    return view;
  }
  double rotation(const ViewPtr& v) { return v->layer().presentationRotation(); }

  plat_test::TestPlatform p_;
  plat_test::Robot robot_{p_};
  WindowPtr window_;
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
};

TEST_F(PlayerViewsTest, TimeTexts) {
  struct Row {
    double ms;
    const char* text;
  } rows[] = {{0, "00:00"}, {999, "00:00"}, {59999, "00:59"}, {3599999, "59:59"}, {3600000, "01:00:00"}, {36000000, "10:00:00"}};
  for (const auto& r : rows) EXPECT_EQ(BHPlayView::timeText(r.ms), r.text) << r.ms;
  auto view = showPlayView();
  view->setTotalTime(90000);
  view->setCurrentTime(30500);
  EXPECT_EQ(view->leftTimeLabel()->text(), "00:30");
  EXPECT_EQ(view->rightTimeLabel()->text(), "01:30");
  EXPECT_DOUBLE_EQ(view->slider()->maximumValue(), 90000);
  EXPECT_DOUBLE_EQ(view->slider()->value(), 30500);
  // A current time of 0 also takes the slider's maximum; the next total restores it.
  view->setCurrentTime(0);
  EXPECT_EQ(view->leftTimeLabel()->text(), "00:00");
  EXPECT_DOUBLE_EQ(view->slider()->maximumValue(), 0);
  view->setTotalTime(90000);
  EXPECT_DOUBLE_EQ(view->slider()->maximumValue(), 90000);
  view->setTotalTime(0);
  EXPECT_EQ(view->rightTimeLabel()->text(), "00:00");
}

TEST_F(PlayerViewsTest, LayoutOnA390By844Phone) {
  auto view = showPlayView();
  EXPECT_EQ(view->albumImageViewSize(), (Size{156, 208}));
  EXPECT_EQ(view->bgImageViewSize(), (Size{166, 218}));
  EXPECT_EQ(view->imageView()->frame().size, (Size{156, 208}));
  EXPECT_DOUBLE_EQ(BHPlayView::sideButtonGap(390), 46);
  struct Row {
    ButtonPtr button;
    double x;
  } rows[] = {{view->collectBtn(), 46}, {view->timeBtn(), 132}, {view->listBtn(), 218}, {view->moreBtn(), 304}};
  for (const auto& r : rows) {
    EXPECT_DOUBLE_EQ(r.button->frame().x(), r.x);
    EXPECT_EQ(r.button->frame().size, (Size{40, 44}));
  }
  // The bar of 150 sits on the bottom safe area; the play button is centred in it.
  Rect bottom = view->bottomView()->frame();
  EXPECT_DOUBLE_EQ(bottom.height(), 150);
  EXPECT_DOUBLE_EQ(bottom.maxY(), 844 - view->safeAreaInsets().bottom);
  EXPECT_EQ(view->playBtn()->frame(), (Rect{155, 55, 80, 80}));
  EXPECT_EQ(view->slider()->frame(), (Rect{15, 0, 360, 20}));
  // The transport images fill their buttons, fitted: whatever size the image is drawn at.
  for (const auto& b : {view->playBtn(), view->lastBtn(), view->nextBtn()}) {
    EXPECT_EQ(b->imageView()->frame(), b->bounds()) << b->frame().x();
    EXPECT_EQ(b->imageView()->contentMode(), ContentMode::ScaleAspectFit);
  }
  // The played part of the track is drawn in the colour of its track image.
  ASSERT_TRUE(view->slider()->minimumTrackTintColor());
  EXPECT_TRUE(view->slider()->minimumTrackTintColor()->near(colorFromHexString("#4681F2"), 1e-6));
  // Cover sizes on other screens, and a view too small for any cover.
  struct Cover {
    double w, h;
    Size size;
  } covers[] = {{375, 667, {150, 200}}, {320, 568, {97.5, 130}}, {390, 400, {0, 0}}};
  for (const auto& c : covers) {
    Size s = BHPlayView::coverSize(c.w, c.h, c.w, c.h);
    EXPECT_NEAR(s.width, c.size.width, 1e-9) << c.w;
    EXPECT_NEAR(s.height, c.size.height, 1e-9) << c.w;
  }
}

TEST_F(PlayerViewsTest, LoadingAndBufferingStates) {
  auto view = showPlayView();
  auto album = std::make_shared<HXADBAlbumModel>();
  auto chapter = std::make_shared<HXADBAlbumChaptersModel>();
  EXPECT_TRUE(view->collectBtn()->isHidden());
  view->setAlbumModel(album, chapter);
  EXPECT_FALSE(view->collectBtn()->isHidden());

  view->setIsBuffering(true);
  EXPECT_FALSE(view->bufferingContainerView()->isHidden());
  EXPECT_FALSE(view->playBtn()->isEnabled());
  EXPECT_DOUBLE_EQ(view->playBtn()->alpha(), 0);
  EXPECT_TRUE(view->bufferingIndicator()->layer().animationForKey(BHPlayView::kRotationKey));
  for (const auto& b : {view->nextBtn(), view->lastBtn(), view->collectBtn(), view->playBtn()}) robot_.tap(b);
  robot_.tap(view->listBtn());
  EXPECT_EQ(reports_->calls, std::vector<std::string>{"list"}) << "only the list button reports while buffering";
  view->setIsBuffering(false);
  EXPECT_TRUE(view->playBtn()->isEnabled());
  EXPECT_DOUBLE_EQ(view->playBtn()->alpha(), 1);
  EXPECT_FALSE(view->bufferingIndicator()->layer().animationForKey(BHPlayView::kRotationKey));
  reports_->calls.clear();
  for (const auto& b : {view->nextBtn(), view->lastBtn(), view->collectBtn(), view->playBtn()}) robot_.tap(b);
  EXPECT_EQ(reports_->calls, (std::vector<std::string>{"next", "last", "collect", "play"}));

  // While loading the slider takes no touches.
  view->setTotalTime(90000);
  view->setCurrentTime(10000);
  view->setIsLoad(true);
  reports_->calls.clear();
  robot_.slide(view->slider(), 60000);
  EXPECT_TRUE(reports_->calls.empty());
  EXPECT_DOUBLE_EQ(view->slider()->value(), 10000);
  view->setIsLoad(false);
}

TEST_F(PlayerViewsTest, ASliderReleasedOutsideStillEndsTheDrag) {
  auto view = showPlayView();
  view->setTotalTime(90000);
  view->setCurrentTime(10000);
  auto slider = view->slider();
  Rect track = slider->trackRectForBounds(slider->bounds());
  Point thumb = slider->convertPointTo(slider->thumbRectForBounds(slider->bounds(), track, 10000).center(), nullptr);
  // Dragged sideways, then far away from the slider before the release.
  robot_.drag(thumb, {thumb.x + 150, thumb.y - 300}, 6);
  ASSERT_GE(reports_->calls.size(), 2u);
  EXPECT_EQ(reports_->calls.front(), "down");
  EXPECT_EQ(reports_->calls.back(), "up");
  EXPECT_DOUBLE_EQ(reports_->upValue, slider->value());
}

TEST_F(PlayerViewsTest, MiniPlayerDiscTurnsPausesAndResumesFromItsAngle) {
  auto mini = HXATabBarPlayView::create();
  mini->setFrame({12, 700, 366, 62});
  window_->addSubview(mini);
  p_.runUntilIdle();
  auto cover = mini->coverImageView();
  mini->setIsPlaying(false);
  EXPECT_FALSE(cover->layer().animationForKey(HXATabBarPlayView::kRotationKey)) << "nothing to pause yet";
  mini->setIsPlaying(true);
  EXPECT_TRUE(mini->playPauseButton()->isSelected());
  p_.advance(5);
  double turned = rotation(cover);
  EXPECT_NEAR(std::fmod(turned, 2 * M_PI), 2 * M_PI * 5 / 20, 1e-6);
  mini->setIsPlaying(true);  // a second YES changes nothing
  p_.advance(1);
  EXPECT_NEAR(rotation(cover) - turned, 2 * M_PI / 20, 1e-6);
  mini->setIsPlaying(false);
  EXPECT_FALSE(mini->playPauseButton()->isSelected());
  double stopped = rotation(cover);
  p_.advance(3);
  EXPECT_NEAR(rotation(cover), stopped, 1e-9) << "the disc stops at its angle";
  mini->setIsPlaying(true);
  EXPECT_NEAR(rotation(cover), stopped, 1e-6) << "and turns on from there";
  p_.advance(2);
  EXPECT_NEAR(rotation(cover) - stopped, 2 * M_PI * 2 / 20, 1e-6);
}

// A cover of two halves (red over blue), so that its turning shows.
ImagePtr twoColourCover() {
  constexpr int kSide = 90;
  auto rgba = std::make_shared<std::vector<std::uint8_t>>(kSide * kSide * 4);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      std::uint8_t* px = rgba->data() + (y * kSide + x) * 4;
      const bool top = y < kSide / 2;
      px[0] = top ? 255 : 0, px[1] = 0, px[2] = top ? 0 : 255, px[3] = 255;
    }
  return Image::withPixels(kSide, kSide, rgba);
}

// The pixel box a frame redrew, in points.
Rect inPoints(const plat::render::PixelRect& box, double scale) {
  return {box.x / scale, box.y / scale, box.width / scale, box.height / scale};
}

bool sameFrame(const plat::render::CairoRenderer& a, const plat::render::CairoRenderer& b) {
  if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
  for (int y = 0; y < a.pixelHeight(); ++y) {
    if (std::memcmp(a.data() + static_cast<std::ptrdiff_t>(y) * a.stride(),
                    b.data() + static_cast<std::ptrdiff_t>(y) * b.stride(), static_cast<std::size_t>(a.pixelWidth()) * 4))
      return false;
  }
  return true;
}

// While the mini player's cover turns, a host waits between frames as long as the turn allows
// (the rim moves a device pixel per frame, far fewer frames than one every 1/60 s), and each
// frame redraws only the cover's disc: not the blur behind it, the titles or the window. The
// frames end as the screen drawn afresh, with the cover turned.
TEST_F(PlayerViewsTest, MiniPlayerTurningCoverRedrawsOnlyItsDiscAtTheRateItNeeds) {
  auto backdrop = View::create({0, 600, 390, 244});
  backdrop->setBackgroundColor(Color::rgb255(40, 160, 90));
  window_->addSubview(backdrop);
  auto mini = HXATabBarPlayView::create();
  mini->setFrame({12, 700, 366, 62});
  window_->addSubview(mini);
  mini->coverImageView()->setImage(twoColourCover());
  p_.runUntilIdle();
  const double scale = p_.ctx().profile().scale;
  const Rect disc = mini->coverImageView()->convertRectTo(mini->coverImageView()->bounds(), nullptr);
  plat::render::CairoRenderer live(scale);
  live.render(plat::render::buildScreenDisplayList());
  const Color before = live.pixel(static_cast<int>(disc.midX() * scale), static_cast<int>((disc.minY() + 8) * scale));
  EXPECT_TRUE(frameIntervalOnScreen() == std::numeric_limits<double>::infinity()) << "a still cover needs no frames";

  mini->setIsPlaying(true);
  // The play / pause button shows its new state in this frame.
  p_.runUntilIdle();
  live.update(plat::render::buildScreenDisplayList());
  int frames = 0;
  double elapsed = 0;
  const Rect allowed = disc.insetBy(-2, -2);
  while (elapsed < 10 - 1e-9) {
    const double wait = frameIntervalOnScreen();
    ASSERT_LT(wait, 1.0) << "the turning cover asks for frames";
    p_.advance(wait);
    elapsed += wait;
    const Rect box = inPoints(live.update(plat::render::buildScreenDisplayList()), scale);
    ++frames;
    if (box.isEmpty()) continue;
    ASSERT_TRUE(allowed.contains(box.origin) && box.maxX() <= allowed.maxX() && box.maxY() <= allowed.maxY())
        << "frame " << frames << " redrew " << box.x() << "," << box.y() << " " << box.width() << "×" << box.height();
  }
  // The rim (22.5 points from the centre) at a device pixel per frame: 2π · 22.5 · scale / 20 s.
  const double needed = 2 * M_PI * 22.5 * scale / HXATabBarPlayView::kRotationSeconds;
  EXPECT_LE(frames / elapsed, needed * 1.05) << "frames per second of the clock";
  EXPECT_LT(frames / elapsed, 30.0);

  plat::render::CairoRenderer fresh(scale);
  fresh.render(plat::render::buildScreenDisplayList());
  EXPECT_TRUE(sameFrame(live, fresh)) << "the frames end as the screen drawn afresh";
  // Ten seconds turn the cover half way round: the blue half is now on top.
  const Color after = live.pixel(static_cast<int>(disc.midX() * scale), static_cast<int>((disc.minY() + 8) * scale));
  EXPECT_GT(before.r, before.b + 0.5);
  EXPECT_GT(after.b, after.r + 0.5);

  mini->setIsPlaying(false);
  EXPECT_TRUE(frameIntervalOnScreen() == std::numeric_limits<double>::infinity()) << "a paused cover needs no frames";
}

// Positions arriving twice a second while a chapter plays redraw only the control bar's changed
// parts, over the blurred backdrop kept from the last frame, and only when a label's text or the
// thumb's pixel changes.
TEST_F(PlayerViewsTest, PositionsRedrawOnlyWhatChangesVisiblyInTheControlBar) {
  auto view = showPlayView();
  view->setTotalTime(3600000);
  view->setCurrentTime(1000);
  p_.runUntilIdle();
  const double scale = p_.ctx().profile().scale;
  const Rect bar = view->bottomView()->convertRectTo(view->bottomView()->bounds(), nullptr);
  plat::render::CairoRenderer live(scale);
  live.render(plat::render::buildScreenDisplayList());
  int pushes = 0, redraws = 0;
  for (double ms = 1500; ms <= 11000; ms += 500, ++pushes) {
    p_.advance(0.5);
    view->setCurrentTime(ms);
    p_.runUntilIdle();
    const Rect box = inPoints(live.update(plat::render::buildScreenDisplayList()), scale);
    if (box.isEmpty()) continue;
    ++redraws;
    EXPECT_TRUE(bar.contains(box.origin) && box.maxX() <= bar.maxX() && box.maxY() <= bar.maxY())
        << "at " << ms << " ms redrew " << box.x() << "," << box.y() << " " << box.width() << "×" << box.height();
  }
  // The left label changes once a second; the thumb of an hour's chapter moves a pixel in
  // seconds.
  EXPECT_LE(redraws, pushes * 3 / 4);
  EXPECT_GE(redraws, 10);
  plat::render::CairoRenderer fresh(scale);
  fresh.render(plat::render::buildScreenDisplayList());
  EXPECT_TRUE(sameFrame(live, fresh)) << "the frames end as the screen drawn afresh";
}

// A position report sets the time labels and the slider while the rest of the player stands
// still: the frame after it builds those views alone (as a whole build would give them), and a
// report that changes nothing drawn builds nothing.
TEST_F(PlayerViewsTest, APositionReportBuildsOnlyTheTimeLabelsAndTheSlider) {
  auto view = showPlayView();
  view->setTotalTime(3600000);
  view->setCurrentTime(1000);
  p_.runUntilIdle();
  plat::render::ScreenFrames frames;
  frames.setVerify(true);
  frames.whole();
  const std::size_t screenViews = frames.viewsBuilt();
  std::vector<ViewPtr> reported = {view->leftTimeLabel(), view->slider()};
  std::size_t reportedViews = 0;
  for (auto& v : reported) reportedViews += findViews(v, [](const View&) { return true; }).size();
  EXPECT_GT(screenViews, 10 * reportedViews);
  int built = 0;
  for (double ms = 1250; ms <= 6000; ms += 250) {
    SCOPED_TRACE(ms);
    p_.advance(0.25);
    // As the player's controller does on each report of the engine.
    view->setCurrentTime(ms);
    p_.runUntilIdle();
    frames.next();
    ASSERT_TRUE(frames.spliced()) << "built in parts";
    EXPECT_LE(frames.viewsBuilt(), reportedViews) << "the time label and the slider, no more";
    built += frames.viewsBuilt() > 0;
    for (const auto& sp : frames.splices()) {
      for (std::size_t i = sp.newBegin; i < sp.newEnd; ++i) {
        auto from = frames.list().items[i].view.lock();
        EXPECT_TRUE(from && std::any_of(reported.begin(), reported.end(),
                                        [&](const ViewPtr& r) { return from->isDescendantOfView(r.get()); }))
            << "an item of " << (from ? from->className() : "a view gone");
      }
    }
  }
  EXPECT_GT(built, 0);
  EXPECT_EQ(frames.mismatches(), 0u) << frames.lastMismatch();
}

TEST_F(PlayerViewsTest, MiniPlayerRowsTapsAndTheme) {
  auto taps = std::make_shared<Taps>();
  auto mini = HXATabBarPlayView::create();
  mini->setDelegate(taps);
  mini->setFrame({12, 700, 366, 62});
  window_->addSubview(mini);
  p_.runUntilIdle();
  EXPECT_EQ(mini->chapterTitleLabel()->text(), "章节标题");
  auto album = std::make_shared<HXADBAlbumModel>();
  album->title = "Album";
  mini->setAlbum(album);
  auto chapter = std::make_shared<HXADBAlbumChaptersModel>();
  chapter->title = "Chapter";
  chapter->follow = true;
  mini->setChapter(chapter);
  EXPECT_EQ(mini->albumTitleLabel()->text(), "Album");
  EXPECT_EQ(mini->chapterTitleLabel()->text(), "Chapter");
  EXPECT_TRUE(mini->favoriteButton()->isSelected());
  mini->setIsFavorite(false);
  EXPECT_FALSE(mini->favoriteButton()->isSelected());
  // A row without a cover address keeps the cover shown; its missing title shows empty.
  auto shown = Image::withColor(Color::rgb255(51, 102, 153), {45, 45});
  mini->coverImageView()->setImage(shown);
  mini->setAlbum(std::make_shared<HXADBAlbumModel>());
  EXPECT_EQ(mini->albumTitleLabel()->text(), "");
  EXPECT_EQ(mini->coverImageView()->image(), shown);

  // Taps: the cover and titles open the player; each button reports only its own operation, and
  // no tap changes the view's own state.
  for (const ViewPtr& v : std::initializer_list<ViewPtr>{mini->coverImageView(), mini->chapterTitleLabel(),
                                                         mini->favoriteButton(), mini->playPauseButton(), mini->listButton()})
    robot_.tap(v);
  EXPECT_EQ(taps->calls, (std::vector<std::string>{"tap", "tap", "favorite", "playPause", "list"}));
  EXPECT_FALSE(mini->favoriteButton()->isSelected());
  EXPECT_FALSE(mini->isPlaying());

  struct Theme {
    std::int64_t mode;
    BlurStyle blur;
    double shadow;
    const char* title;
    const char* album;
  } themes[] = {{1, BlurStyle::Dark, 0.3, "#FFFFFF", "#999999"}, {0, BlurStyle::Light, 0.1, "#333333", "#A1A0AB"}};
  for (const auto& t : themes) {
    HXAThemeManager::sharedManager()->setThemeMode(t.mode);
    p_.runUntilIdle();
    auto blurs = findViewsOf<BlurView>(mini->containerView());
    ASSERT_EQ(blurs.size(), 1u) << "one blur at a time";
    EXPECT_EQ(mini->containerView()->subviews().front(), blurs.front());
    EXPECT_EQ(blurs.front()->style(), t.blur);
    EXPECT_EQ(blurs.front()->frame(), mini->containerView()->bounds());
    EXPECT_DOUBLE_EQ(mini->layer().shadowOpacity(), t.shadow);
    EXPECT_TRUE(mini->chapterTitleLabel()->textColor().near(colorFromHexString(t.title)));
    EXPECT_TRUE(mini->albumTitleLabel()->textColor().near(colorFromHexString(t.album)));
    EXPECT_TRUE(mini->playPauseButton()->tintColor().near(colorFromHexString(t.title)));
  }
}

}  // namespace
