// The player's screens in a real window under a virtual X server, driven by real X input
// events (xdotool) at a person's pace: the sliders follow a drag and the player seeks where the
// thumb was let go; controls stay reachable after a chapter is picked from the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "BHPlayView.h"
#include "BSSlider.h"
#include "HXAPlayControlView.h"
#include "HXAPlayControlViewController.h"
#include "player_app_fixture.h"
#include "plat/ui/ui.h"
#include "window_session.h"

namespace player_app_test {
namespace {

using namespace plat::ui;
using window_test::WindowSession;

class PlayerWindowTest : public PlayerAppTest {
 protected:
  std::unique_ptr<WindowSession> openWindow() {
    return std::make_unique<WindowSession>(platform().sandboxRoot() / "window", realTurn());
  }

  // The player on screen, playing chapter 1 of the album on the fake engine.
  std::shared_ptr<HXAPlayViewController> openPlayer() {
    installFakeMedia();
    start();
    playOnFake(kAlbum, 1);
    advance(0.5);  // the mini player comes up
    EXPECT_TRUE(robot().tap(mini()->tapButton()));
    robot().settle();
    EXPECT_EQ(robot().topController(), player());
    return player();
  }

  static Point windowPoint(const ViewPtr& v, Point local) { return v->convertPointTo(local, nullptr); }
  static Point thumbCentre(const std::shared_ptr<Slider>& s) {
    Rect track = s->trackRectForBounds(s->bounds());
    return windowPoint(s, s->thumbRectForBounds(s->bounds(), track, s->value()).center());
  }
  // The value under a window point of the slider's track.
  static double valueAt(const std::shared_ptr<Slider>& s, Point window) {
    return s->valueAtX(s->convertPointFrom(window, nullptr).x);
  }
};

// The last seek the engine was asked for, in milliseconds.
std::optional<std::int64_t> lastSeek(const plat::FakeEngine& engine) {
  std::optional<std::int64_t> found;
  for (const auto& call : engine.calls()) {
    if (call.rfind("seek(", 0) != 0) continue;
    found = std::stoll(call.substr(5));
  }
  return found;
}

TEST_F(PlayerWindowTest, ProgressSliderFollowsAPersonsDragAndSeeksWhereReleased) {
  auto screen = openPlayer();
  auto win = openWindow();
  if (!win->unavailable().empty()) GTEST_SKIP() << win->unavailable();
  ASSERT_TRUE(win->open()) << win->unavailable();

  const auto& slider = screen->playView()->slider();
  std::vector<double> shown;
  slider->addAction(ControlEvent::ValueChanged, [&] { shown.push_back(slider->value()); });
  auto engine = fakeEngine();
  ASSERT_TRUE(engine);
  engine->clearCalls();

  // From the thumb near the start to two thirds along the track, 20–40 px every 16 ms.
  Point from = thumbCentre(slider);
  Rect track = slider->trackRectForBounds(slider->bounds());
  Point to = windowPoint(slider, {track.x() + track.width() * 2 / 3, track.midY()});
  auto drag = WindowSession::drag(from, to);
  ASSERT_TRUE(win->xdotool(drag));
  ASSERT_TRUE(win->pumpUntil([&] { return lastSeek(*engine).has_value(); }, 5)) << engine->calls().size() << " engine calls";

  const double expected = valueAt(slider, to);
  // The thumb follows the pointer move by move to where it was let go, and the seek lands there.
  ASSERT_GT(shown.size(), 4u);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_NEAR(shown.back(), expected, 1000);
  EXPECT_NEAR(static_cast<double>(*lastSeek(*engine)), expected, 1000);
  EXPECT_EQ(robot().topController().get(), screen.get()) << "the drag stays on the slider; the player is not left";
  EXPECT_GT(screen->core()->currentPosition(), expected - 1000);
}

TEST_F(PlayerWindowTest, IntroAndOutroSlidersFollowAPersonsDrag) {
  auto screen = openPlayer();
  ASSERT_TRUE(robot().tap(screen->playView()->moreBtn()));
  robot().settle();
  auto settings = std::dynamic_pointer_cast<HXAPlayControlViewController>(robot().topController());
  ASSERT_TRUE(settings);
  auto win = openWindow();
  if (!win->unavailable().empty()) GTEST_SKIP() << win->unavailable();
  ASSERT_TRUE(win->open()) << win->unavailable();

  const auto& view = settings->controlView();
  struct Case {
    std::shared_ptr<Slider> slider;
    HXALabelPtr label;
    std::string key;
    double fraction;
  };
  for (const Case& c : {Case{view->headSlider(), view->headLabel(), "player.intro", 0.5},
                        Case{view->footSlider(), view->footLabel(), "player.outro", 0.8}}) {
    SCOPED_TRACE(c.key);
    Rect track = c.slider->trackRectForBounds(c.slider->bounds());
    Point to = windowPoint(c.slider, {track.x() + track.width() * c.fraction, track.midY()});
    ASSERT_TRUE(win->xdotool(WindowSession::drag(thumbCentre(c.slider), to)));
    const double expected = valueAt(c.slider, to);
    EXPECT_NEAR(c.slider->value(), expected, 3000);
    auto ms = static_cast<std::int64_t>(c.slider->value());
    EXPECT_EQ(c.label->text(), L(c.key) + " " + HXAPlaySettings::convertTimToStr(ms));
    EXPECT_EQ(robot().topController().get(), settings.get()) << "the drag stays on the slider; the screen is not left";
  }
}

TEST_F(PlayerWindowTest, ChapterPickedFromTheListLeavesThePlayersControlsUncovered) {
  auto screen = openPlayer();
  const auto bar = mini();
  ASSERT_TRUE(bar->superview());
  ASSERT_TRUE(bar->isHidden());
  ASSERT_TRUE(advanceUntil([&] { return screen->allChapters() && screen->allChapters()->size() >= 3; }, 10));
  auto win = openWindow();
  if (!win->unavailable().empty()) GTEST_SKIP() << win->unavailable();
  ASSERT_TRUE(win->open()) << win->unavailable();

  // The list button, then chapter 3 in the sheet, with real clicks.
  const auto& view = screen->playView();
  ASSERT_TRUE(win->xdotool(WindowSession::click(windowPoint(view->listBtn(), view->listBtn()->bounds().center()))));
  ASSERT_TRUE(win->pumpUntil([&] { return screen->chapterSheet() != nullptr; }));
  auto sheet = screen->chapterSheet();
  win->pumpUntil([&] { return false; }, 0.6);  // the sheet slides in and scrolls to the chapter
  auto tables = findViews(sheet->view(), [](const View& v) { return v.tag() == HXAPlayViewController::kChapterListTag; });
  ASSERT_EQ(tables.size(), 1u);
  auto table = std::dynamic_pointer_cast<TableView>(tables.front());
  auto row = table->cellForRowAtIndexPath(IndexPath::forRow(2, 0));
  ASSERT_TRUE(row);
  ASSERT_TRUE(win->xdotool(WindowSession::click(windowPoint(row, row->bounds().center()))));
  ASSERT_TRUE(win->pumpUntil([&] { return screen->playIndex_s() == 3 && screen->getIsPlaying() && !screen->chapterSheet(); }, 10));
  win->pumpUntil([&] { return false; }, 0.5);

  // The mini player stays off the player; the controls under its place take real clicks.
  EXPECT_TRUE(bar->isHidden()) << "the mini player shows over the full player";
  auto engine = fakeEngine();
  ASSERT_TRUE(engine);
  engine->clearCalls();
  const std::int64_t before = screen->core()->currentPosition();
  ASSERT_TRUE(win->xdotool(WindowSession::click(windowPoint(view->addTimeBtn(), view->addTimeBtn()->bounds().center()))));
  ASSERT_TRUE(win->pumpUntil([&] { return lastSeek(*engine).has_value(); }, 5)) << "+15 s did not take the click";
  EXPECT_GE(*lastSeek(*engine), before + 15000 - 500);
  EXPECT_EQ(robot().topController(), screen);
}

}  // namespace
}  // namespace player_app_test
