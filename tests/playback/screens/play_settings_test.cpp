// The play-settings screen over a real album row: what it shows, what steps report, what
// confirm and reset store.
#include <gtest/gtest.h>

#include "HXALocalizationManager.h"
#include "HXAPlayControlViewController.h"
#include "plat/kits/nav_bar.h"
#include "plat/store/object_store.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"
#include "vexo/db/HXADatabaseManager.h"

namespace {

using namespace plat::ui;

// Looks each key up through the shared localization manager, so the expected texts follow whatever
// language is active instead of fixed strings.
std::string L(const std::string& key) { return HXALocalizationManager::sharedManager()->localizedStringForKey(key); }

// Records every delegate call as one string, in call order; std::to_string prints six decimals, so
// a speed of 1.25 arrives as "speed 1.250000", which is the form the expected vectors use.
class Recorder : public HXAPlayControlViewControllerDelegate {
 public:
  void selectVolume(double v) override { calls.push_back("volume " + std::to_string(v)); }
  void selectSpeed(double v) override { calls.push_back("speed " + std::to_string(v)); }
  void saveConfig() override { calls.push_back("save"); }
  std::vector<std::string> calls;
};

class PlaySettingsTest : public ::testing::Test {
 protected:
  // Each test starts with the database initialised, album "42" stored with default fields, a
  // window whose root is a navigation controller over a base controller, and a play-control screen
  // that is created but not yet pushed, with the recorder as its delegate.
  void SetUp() override {
    HXADatabaseManager::sharedManager()->initializeDatabase();
    row_ = std::make_shared<HXADBAlbumModel>();
    row_->album_id = "42";
    row_->title = "Album";
    // This saved row is what stored() reads back, so later checks compare against the store rather
    // than against row_ in memory.
    ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(*row_));
    root_ = HXABaseViewController::create();
    nav_ = plat::kits::NavBarNavigationController::create(root_);
    window_ = Window::create();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    screen_ = HXAPlayControlViewController::create();
    screen_->setDelegate(recorder_);
    // Lets the window's setup finish before any test acts on it.
    p_.runUntilIdle();
  }
  void TearDown() override { window_.reset(); }

  // Sets the row before the push, then settles so that the push animation ends and the screen is
  // the top controller.
  void open(const HXADBAlbumModel::Ptr& row) {
    screen_->setDbAlbumModel(row);
    nav_->pushViewController(screen_, true);
    robot_.settle();
  }
  // Reads album "42" from the store on every call, so it reflects saves made by the screen or by
  // another holder.
  HXADBAlbumModel::Ptr stored() const { return HXADBAlbumModel::getAlbumByAlbumId(std::string("42")); }
  std::shared_ptr<HXAPlayControlView> view() { return screen_->controlView(); }

  plat_test::TestPlatform p_;
  plat_test::Robot robot_{p_};
  WindowPtr window_;
  HXADBAlbumModel::Ptr row_;
  std::shared_ptr<HXABaseViewController> root_;
  std::shared_ptr<plat::kits::NavBarNavigationController> nav_;
  std::shared_ptr<HXAPlayControlViewController> screen_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

// Rows are set without pushing the screen. A stored speed or volume of 0 shows as 1.0, and times
// in milliseconds show as minutes and seconds with the fraction dropped: 65432 ms is 65 s, shown
// as 01:05, and 59999 ms is shown as 00:59.
TEST_F(PlaySettingsTest, RowsShowAsStoredAndAStoredZeroAsOne) {
  struct Row {
    double speed, volume;
    std::int64_t head, foot;
    double shownSpeed, shownVolume;
    const char* headText;
    const char* footText;
  } rows[] = {
      {0, 0, 0, 0, 1.0, 1.0, "00:00", "00:00"},
      {1.5, 2.0, 300000, 90000, 1.5, 2.0, "05:00", "01:30"},
      {0.75, 0.5, 65432, 59999, 0.75, 0.5, "01:05", "00:59"},
  };
  for (const auto& r : rows) {
    // Copies row_ so that each case starts from the same id and title.
    auto row = std::make_shared<HXADBAlbumModel>(*row_);
    row->speed = r.speed;
    row->volume = r.volume;
    row->head_time = r.head;
    row->foot_time = r.foot;
    screen_->setDbAlbumModel(row);
    EXPECT_DOUBLE_EQ(view()->speedBtn()->currentNumber(), r.shownSpeed);
    EXPECT_DOUBLE_EQ(view()->volumeBtn()->currentNumber(), r.shownVolume);
    EXPECT_DOUBLE_EQ(view()->headSlider()->value(), static_cast<double>(r.head));
    EXPECT_DOUBLE_EQ(view()->footSlider()->value(), static_cast<double>(r.foot));
    EXPECT_EQ(view()->headLabel()->text(), L("player.intro") + " " + r.headText);
    EXPECT_EQ(view()->footLabel()->text(), L("player.outro") + " " + r.footText);
  }
}

// Speed rises from 1.0 in steps of 0.25, so eight taps reach 3.0 and the ninth reports nothing.
// Volume falls 1.0, 0.75, 0.5, and its third tap reports nothing. A refused tap shakes its button,
// so at least two shakes are expected in total.
TEST_F(PlaySettingsTest, SteppersReportEachStepWithinTheirLimits) {
  open(row_);
  EXPECT_EQ(robot_.topController(), screen_);
  auto speed = view()->speedBtn();
  auto volume = view()->volumeBtn();
  // Speed from 1.0 up to its limit, then once more.
  for (int i = 0; i < 9; ++i) robot_.tap(speed->increaseButton());
  EXPECT_DOUBLE_EQ(speed->currentNumber(), 3.0);
  robot_.tap(volume->decreaseButton());
  robot_.tap(volume->decreaseButton());
  robot_.tap(volume->decreaseButton());
  EXPECT_DOUBLE_EQ(volume->currentNumber(), 0.5);
  std::vector<std::string> expected{"speed 1.250000", "speed 1.500000", "speed 1.750000", "speed 2.000000",
                                    "speed 2.250000", "speed 2.500000", "speed 2.750000", "speed 3.000000",
                                    "volume 0.750000", "volume 0.500000"};
  EXPECT_EQ(recorder_->calls, expected);
  EXPECT_GE(speed->shakeCount() + volume->shakeCount(), 2);
  // Nothing is stored by stepping.
  EXPECT_DOUBLE_EQ(stored()->speed, 0);
}

TEST_F(PlaySettingsTest, ConfirmStoresTheFourValuesOntoAFreshRowThenPopsAndToasts) {
  open(row_);
  // Another holder changed the row meanwhile.
  auto other = stored();
  other->subscribe = true;
  other->played_index = 7;
  ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(*other));

  robot_.tap(view()->speedBtn()->increaseButton());
  view()->headSlider()->setValue(65432.9);
  // setValue alone fires no action, so the value change is sent as a user's move would send it.
  view()->headSlider()->sendActionsForControlEvents(ControlEvent::ValueChanged);
  EXPECT_EQ(view()->headLabel()->text(), L("player.intro") + " 01:05");
  robot_.tap(view()->controlBtn());
  // Settling lets the pop and the toast complete before the checks.
  robot_.settle();

  auto row = stored();
  EXPECT_DOUBLE_EQ(row->speed, 1.25);
  EXPECT_DOUBLE_EQ(row->volume, 1.0);  // never touched: the shown 1.0 is stored, not the 0
  EXPECT_EQ(row->head_time, 65432);
  EXPECT_EQ(row->foot_time, 0);
  EXPECT_TRUE(row->subscribe);
  EXPECT_EQ(row->played_index, 7);
  ASSERT_FALSE(recorder_->calls.empty());
  EXPECT_EQ(recorder_->calls.back(), "save");
  EXPECT_EQ(robot_.topController(), root_);
  bool toasted = false;
  for (const auto& t : robot_.toasts()) toasted = toasted || t->text() == L("player.config_success");
  EXPECT_TRUE(toasted);
}

// The single right bar item resets the row: it stores 1.0, 1.0, 0 and 0, reports speed and then
// volume, redraws the labels and sliders, and leaves the screen on top.
TEST_F(PlaySettingsTest, ResetStoresDefaultsAndStays) {
  row_->speed = 1.5;
  row_->volume = 2.0;
  row_->head_time = 120000;
  row_->foot_time = 90000;
  ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(*row_));
  open(row_);
  ASSERT_EQ(screen_->navBar()->rightItems().size(), 1u);
  robot_.tap(screen_->navBar()->rightItems().front());
  auto row = stored();
  EXPECT_DOUBLE_EQ(row->speed, 1.0);
  EXPECT_DOUBLE_EQ(row->volume, 1.0);
  EXPECT_EQ(row->head_time, 0);
  EXPECT_EQ(row->foot_time, 0);
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"speed 1.000000", "volume 1.000000"}));
  EXPECT_EQ(view()->headLabel()->text(), L("player.intro") + " 00:00");
  EXPECT_DOUBLE_EQ(view()->footSlider()->value(), 0);
  EXPECT_EQ(robot_.topController(), screen_);
}

// With no row, confirm still reports "save", and album "42" keeps the speed of 0 it was saved with
// in SetUp.
TEST_F(PlaySettingsTest, WithoutARowConfirmStillReportsAndStoresNothing) {
  open(nullptr);
  robot_.tap(view()->controlBtn());
  robot_.settle();
  EXPECT_EQ(recorder_->calls, std::vector<std::string>{"save"});
  EXPECT_DOUBLE_EQ(stored()->speed, 0);
}

}  // namespace
