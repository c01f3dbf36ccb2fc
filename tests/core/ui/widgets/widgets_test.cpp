/*
 * Exercises app widgets through a key window and a touch robot on a test platform. It covers
 * theme-coloured alerts whose action handlers run after dismissal, a busy indicator with an
 * endlessly rotating image and its fallbacks, and pull-to-refresh header and footer titles and
 * states. It also covers a white table cell, a label with side insets, and a text view with a
 * placeholder and a count tip. Screen supplies the window and root controller; FixtureBundle
 * supplies a temporary resource bundle. Theme mode is set on the shared theme manager, so it
 * carries over from one call to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "HXAAlert.h"
#include "HXAThemeManager.h"
#include "HXAWidgets.h"
#include "plat/kits/vector_animation.h"
#include "plat/strings.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/scroll_robot.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;
using plat::kits::RefreshState;
namespace fs = std::filesystem;

// Splits 0xRRGGBB into the three bytes for rgb255.
Color hex(int rgb) { return Color::rgb255(rgb >> 16, (rgb >> 8) & 255, rgb & 255); }

// A key window whose root is a plain screen.
struct Screen {
  // Members are built in declaration order: platform, robot, window, then root. The body then
  // installs root, shows the window and runs queued work, so a test starts with that work already
  // done.
  explicit Screen(plat_test::TestOptions options = {}) : p(std::move(options)) {
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    p.runUntilIdle();
  }
  // Releases the window first; the implicit teardown in reverse order would otherwise destroy root
  // before the window and the platform last.
  ~Screen() { window.reset(); }
  plat_test::TestPlatform p;
  plat_test::Robot robot{p};
  WindowPtr window = Window::create();
  ViewControllerPtr root = ViewController::create();
};

// A bundle holding only what the test copies from the app's resources.
struct FixtureBundle {
  // Makes a temporary bundle with an empty images folder and, when asked, a copy of the source
  // tree's animation JSON.
  explicit FixtureBundle(bool withAnimation) : dir(plat_test::TestPlatform::makeTempDir()) {
    fs::create_directories(dir / "images");
    if (withAnimation) fs::copy_file(fs::path(VEXO_SOURCE_DIR) / "resources/lottie_dot.json", dir / "lottie_dot.json");
  }
  ~FixtureBundle() {
    // Uses the error_code overload so a failed removal cannot throw out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

// Alerts -------------------------------------------------------------------------------------------

TEST(HXAAlertTest, ColoursFollowTheThemeAtTheCallAndActionsRunAfterClosing) {
  // Expected header, title and content colours for theme modes 0 and 1.
  struct Case {
    std::int64_t mode;
    Color header, title, content;
  };
  const Case cases[] = {
      {0, Color::whiteColor(), hex(0x333333), hex(0xA1A0AB)},
      {1, hex(0x2C2C2E), hex(0xFFFFFF), hex(0x999999)},
  };
  Screen s;
  std::vector<plat::kits::AlertSheetPtr> made;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The mode is set before each call, since an alert takes its colours when it is made.
    HXAThemeManager::sharedManager()->setThemeMode(c.mode);
    auto alert = HXAAlert::alertWithDarkMode("新版本", std::nullopt);
    EXPECT_TRUE(alert->headerColor()->near(c.header));
    EXPECT_TRUE(alert->titleColor().near(c.title));
    EXPECT_TRUE(alert->contentColor().near(c.content));
    EXPECT_EQ(alert->contentAlignment(), TextAlignment::Left);
    EXPECT_EQ(alert->titleText(), "新版本");
    EXPECT_EQ(alert->contentText(), "");  // none shows the empty text
    auto sheet = HXAAlert::actionsheetWithDarkMode();
    // The action sheet made under the same mode shares the alert's header colour.
    EXPECT_EQ(sheet->style(), plat::kits::AlertSheetStyle::ActionSheet);
    EXPECT_TRUE(sheet->headerColor()->near(c.header));
    // Kept so the switch below can be checked against an alert made earlier.
    made.push_back(alert);
  }
  // A switch after the call leaves a made alert as it was.
  HXAThemeManager::sharedManager()->setThemeMode(0);
  // made.back() was made under mode 1, so it keeps 0x2C2C2E after the switch to 0.
  EXPECT_TRUE(made.back()->headerColor()->near(hex(0x2C2C2E)));

  // The handler runs once the alert has gone.
  std::vector<std::string> events;
  // Made under mode 0, set just above, so its header is white once shown.
  auto alert = HXAAlert::alertWithDarkMode(std::nullopt, "内容");
  alert->addAction("取消", plat::kits::AlertSheetActionStyle::Cancel, [&] { events.push_back("cancel"); });
  // The handler records whether root still presents the alert when it runs, so only "closed" may
  // appear.
  alert->addAction("确定", plat::kits::AlertSheetActionStyle::Default,
                   [&] { events.push_back(s.root->presentedViewController() ? "shown" : "closed"); });
  alert->show(s.root);
  s.robot.settle();
  ASSERT_EQ(s.root->presentedViewController(), alert);
  EXPECT_TRUE(alert->header()->backgroundColor()->near(Color::whiteColor()));
  // buttonForAction(1) is the second action added, the confirm one, so the cancel handler must not
  // run.
  s.robot.tap(alert->buttonForAction(1));
  s.robot.settle();
  EXPECT_EQ(events, std::vector<std::string>{"closed"});
  EXPECT_EQ(s.root->presentedViewController(), nullptr);
}

// Busy indicator -----------------------------------------------------------------------------------

TEST(HXAProgressHUDTest, TheLoadingImageTurnsOnceASecondWithoutEnd) {
  Screen s;
  auto view = s.root->view();
  int taps = 0;
  auto button = Button::create(Rect{100, 400, 100, 44});
  button->addAction(ControlEvent::TouchUpInside, [&] { ++taps; });
  view->addSubview(button);
  auto hud = HXAProgressHUD::showLottieHUDAddedToAnimated(view, false);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->superview(), view);
  EXPECT_EQ(hud->frame(), view->bounds());
  // Shown at once: even a busy spell shorter than a turn of the loop holds the touches.
  EXPECT_TRUE(hud->isShown());
  // The tap is aimed at the button, but the full-size HUD takes it, so the counter stays 0.
  s.robot.tap(button);
  EXPECT_EQ(taps, 0);
  auto image = std::dynamic_pointer_cast<ImageView>(hud->customView());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->frame().size, (Size{64, 64}));
  EXPECT_EQ(image->contentMode(), ContentMode::ScaleAspectFit);
  // The rotation is a layer animation stored under kRotationKey.
  auto spin = image->layer().animationForKey(HXAProgressHUD::kRotationKey);
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->keyPath, "transform.rotation.z");

  // Quarter, three quarters and, past many turns, the angle keeps growing at 2π a second.
  double start = image->layer().localTime();
  // Each step moves the clock to start + t, and the angle must be 2π t: π / 2 at 0.25 s and 20.5π
  // at 10.25 s, never wrapped back into one turn.
  for (double t : {0.25, 0.75, 10.25}) {
    s.p.advance(start + t - image->layer().localTime());
    EXPECT_NEAR(image->layer().presentationRotation(), 2 * std::numbers::pi * t, 1e-6) << t;
  }
  // Bezel, text line and touches.
  EXPECT_TRUE(hud->bezelColor()->near(Color::rgba(0, 0, 0, 0.4)));
  EXPECT_EQ(hud->bezelView()->layer().cornerRadius(), 10);
  EXPECT_EQ(hud->margin(), 0);
  EXPECT_EQ(hud->minSize(), (Size{70, 70}));
  EXPECT_EQ(hud->offset(), (Point{0, 20}));
  EXPECT_TRUE(hud->isShown());
  EXPECT_EQ(hud->label()->text(), "");
  // Some view other than the root answers a hit at the centre, so the HUD intercepts it.
  EXPECT_EQ(view->hitTest(view->bounds().center()) != nullptr, true);
  EXPECT_NE(view->hitTest(view->bounds().center()), view);

  // The text variant uses a 13-point white label.
  auto withText = HXAProgressHUD::showLottieHUDAddedToWithText(view, "加载中");
  EXPECT_EQ(withText->label()->text(), "加载中");
  EXPECT_EQ(withText->label()->font().size, 13);
  EXPECT_TRUE(withText->label()->textColor().near(Color::whiteColor()));
  // Two calls without a hide leave two indicators.
  EXPECT_EQ(findViewsOf<plat::kits::ProgressHUD>(view).size(), 2u);

  // With a 2-second delay it is still attached at 1 s and gone by 3 s.
  auto timed = HXAProgressHUD::showLottieHUDAddedToWithTextHideAfterDelay(view, "", 2);
  s.p.advance(1);
  EXPECT_EQ(timed->superview(), view);
  s.p.advance(2);
  EXPECT_EQ(timed->superview(), nullptr);
}

// Runs once with the animation JSON and once without it; both bundles have an empty images folder.
TEST(HXAProgressHUDTest, FallsBackToTheVectorAnimationThenToTheSpinner) {
  for (bool withAnimation : {true, false}) {
    SCOPED_TRACE(withAnimation);
    FixtureBundle bundle(withAnimation);
    plat_test::TestOptions options;
    options.bundleRoot = bundle.dir;
    Screen s(options);
    // The rotating image factory returns null here, so showLottieHUDAddedTo must use its next
    // option.
    EXPECT_EQ(HXAProgressHUD::createRotatingLoadingImageView(), nullptr);
    auto hud = HXAProgressHUD::showLottieHUDAddedTo(s.root->view());
    ASSERT_TRUE(hud);
    auto lottie = std::dynamic_pointer_cast<plat::kits::VectorAnimationView>(hud->customView());
    if (withAnimation) {
      // With the JSON: a looping 36 × 36 vector animation, still playing after 2.5 durations.
      ASSERT_TRUE(lottie);
      EXPECT_EQ(hud->mode(), plat::kits::HUDMode::CustomView);
      EXPECT_EQ(lottie->frame().size, (Size{36, 36}));
      EXPECT_TRUE(lottie->loopAnimation());
      s.p.advance(lottie->animation()->duration() * 2.5);
      EXPECT_TRUE(lottie->isAnimationPlaying());
    } else {
      // Without it: the kit's indeterminate spinner, animating.
      EXPECT_FALSE(lottie);
      EXPECT_EQ(hud->mode(), plat::kits::HUDMode::Indeterminate);
      EXPECT_TRUE(hud->indicator()->isAnimating());
    }
  }
}

// Refresh header and footer --------------------------------------------------------------------------

class Rows : public TableViewDataSource {
 public:
  // Thirty rows, each dequeued from the "Row" class the test registers.
  std::int64_t count = 30;
  std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override { return count; }
  TableViewCellPtr cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
    return t.dequeueReusableCellWithIdentifier("Row", ip);
  }
};

TEST(HXARefreshTest, HeaderAndFooterTitlesThroughTheirStates) {
  Screen s;
  auto rows = std::make_shared<Rows>();
  auto table = TableView::create({0, 0, 390, 700});
  table->registerClass<HXABaseTableViewCell>("Row");
  table->setDataSource(rows);
  s.root->view()->addSubview(table);
  table->reloadData();
  s.p.runUntilIdle();

  int refreshes = 0, loads = 0;
  auto owner = std::make_shared<plat::Object>();
  auto header = HXARefreshNormalHeader::create(owner, [&] { ++refreshes; });
  auto footer = HXARefreshNormalFooter::create(owner, [&] { ++loads; });
  // Header and footer are attached through the kit and share one owner object.
  plat::kits::setHeader(table, header);
  plat::kits::setFooter(table, footer);
  s.p.runUntilIdle();

  EXPECT_TRUE(header->lastUpdatedTimeLabel()->isHidden());
  EXPECT_TRUE(header->automaticallyChangeAlpha());
  EXPECT_EQ(header->alpha(), 0);  // at rest it is invisible
  for (const auto& label : {header->stateLabel(), footer->stateLabel()})
    EXPECT_TRUE(label->textColor().near(Color::lightGray()));
  EXPECT_TRUE(header->loadingView()->color()->near(Color::lightGray()));
  // The arrow keeps its own colours, also after the kit lays the header out.
  ASSERT_TRUE(header->arrowView()->image());
  EXPECT_EQ(header->arrowView()->image()->renderingMode(), RenderingMode::Original);

  // Titles per refresh state; only the footer has a NoMoreData title.
  const std::pair<RefreshState, const char*> headerTitles[] = {
      {RefreshState::Idle, "下拉可以刷新"}, {RefreshState::Pulling, "松开立即刷新"}, {RefreshState::Refreshing, "正在为您刷新"}};
  for (auto [state, title] : headerTitles) EXPECT_EQ(header->titleForState(state), title);
  const std::pair<RefreshState, const char*> footerTitles[] = {{RefreshState::Idle, "上拉加载更多"},
                                                               {RefreshState::Pulling, "松开加载更多"},
                                                               {RefreshState::Refreshing, "正在加载更多"},
                                                               {RefreshState::NoMoreData, "已经加载全部"}};
  for (auto [state, title] : footerTitles) EXPECT_EQ(footer->titleForState(state), title);

  // A pull half-way shows the header half faded in; past the threshold it refreshes.
  plat_test::dragScroll(s.robot, table, 27 + 1e-9, 0, false);
  // Short of the trigger, the header's alpha must equal pullingPercent and stay strictly between 0
  // and 1.
  EXPECT_NEAR(header->alpha(), header->pullingPercent(), 1e-9);
  EXPECT_GT(header->alpha(), 0);
  EXPECT_LT(header->alpha(), 1);
  // Release and wait 0.5 s, then pull past the threshold: one refresh callback and the refreshing
  // title.
  plat_test::releaseDrag(s.robot, table);
  s.p.advance(0.5);
  plat_test::pullToRefresh(s.robot, table);
  EXPECT_EQ(header->stateLabel()->text(), "正在为您刷新");
  EXPECT_EQ(refreshes, 1);
  // A layout pass while refreshing must leave the arrow image's rendering mode Original.
  header->layoutIfNeeded();
  EXPECT_EQ(header->arrowView()->image()->renderingMode(), RenderingMode::Original);
  // After endRefreshing and 0.5 s the idle title is back.
  header->endRefreshing();
  s.p.advance(0.5);
  EXPECT_EQ(header->stateLabel()->text(), "下拉可以刷新");

  // The last page in: the footer says so and loads no more.
  ASSERT_TRUE(plat_test::scrollToEnd(s.robot, table));
  // Reaching the end calls the footer's loader once.
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(footer->stateLabel()->text(), "正在加载更多");
  footer->endRefreshingWithNoMoreData();
  EXPECT_EQ(footer->stateLabel()->text(), "已经加载全部");
  // After endRefreshingWithNoMoreData, scrolling away and back to the end calls the loader no
  // more.
  plat_test::dragScroll(s.robot, table, 200);
  plat_test::scrollToEnd(s.robot, table);
  EXPECT_EQ(loads, 1);
}

// Base cell, inset label, text view -------------------------------------------------------------------

TEST(HXABaseTableViewCellTest, WhiteAndATapLeavesItUnchanged) {
  // Built without a platform or table: a white cell with a white selected background and no
  // selection style, so a tap changes nothing visible.
  auto cell = HXABaseTableViewCell::create(TableViewCellStyle::Default, "Row");
  EXPECT_EQ(cell->reuseIdentifier(), "Row");
  EXPECT_TRUE(cell->backgroundColor()->near(Color::whiteColor()));
  ASSERT_TRUE(cell->selectedBackgroundView());
  EXPECT_TRUE(cell->selectedBackgroundView()->backgroundColor()->near(Color::whiteColor()));
  EXPECT_EQ(cell->selectionStyle(), TableViewCellSelectionStyle::None);
}

TEST(HXALabelTest, TextKeepsFivePointsFromEachSide) {
  plat_test::TestPlatform p;
  // The factory takes size, alignment and colour; the text starts empty on a clear background.
  auto label = HXALabel::setLabelWithFontSize(14, TextAlignment::Center, hex(0x333333));
  EXPECT_EQ(label->text(), "");
  EXPECT_EQ(label->font().size, 14);
  EXPECT_EQ(label->textAlignment(), TextAlignment::Center);
  EXPECT_TRUE(label->backgroundColor()->near(Color::clear()));
  label->setText("12");
  label->setFrame({0, 0, 40, 20});
  auto drawn = label->display();
  ASSERT_EQ(drawn.size(), 1u);
  // A 40-point frame less 5 on each side leaves text 30 wide at x 5, at the full height of 20.
  EXPECT_EQ(drawn[0].rect, (Rect{5, 0, 30, 20}));

  // Sized to fit, the label is the plain text's width plus both insets.
  auto plain = Label::create();
  plain->setFont(label->font());
  // Even empty text gets the extra 10 points.
  for (const char* text : {"", "12", "睡眠定时"}) {
    label->setText(text);
    plain->setText(text);
    Size fit = label->sizeThatFits({0, 0}), bare = plain->sizeThatFits({0, 0});
    EXPECT_NEAR(fit.width, bare.width + 10, 1e-9) << text;
    EXPECT_NEAR(fit.height, bare.height, 1e-9) << text;
  }
}

TEST(HXATextViewTest, PlaceholderWhileEmptyAndTheCountTip) {
  Screen s;
  auto tv = HXATextView::create({0, 0, 300, 150});
  s.root->view()->addSubview(tv);
  EXPECT_EQ(tv->font().size, 15);
  EXPECT_TRUE(tv->placeholderColor().near(Color::gray()));
  tv->setPlaceholder("请输入反馈内容");
  auto placeholderShown = [&] {
    auto cmds = tv->display();
    return !cmds.empty() && cmds[0].text == "请输入反馈内容";
  };
  ASSERT_TRUE(placeholderShown());
  auto cmd = tv->display()[0];
  // The placeholder draws at x 5, y 8, 300 − 10 = 290 wide and at the full height.
  EXPECT_EQ(cmd.rect, (Rect{5, 8, 290, 150}));
  EXPECT_TRUE(cmd.color->near(Color::gray()));
  EXPECT_EQ(cmd.font->size, 15);

  // Typing hides it and deleting shows it again; each change asks for a redraw.
  s.robot.tap(tv);
  // Drawing once here means the needsDisplay checked after typing comes from the typing.
  tv->display();
  s.robot.type(tv, "好");
  EXPECT_TRUE(tv->needsDisplay());
  EXPECT_FALSE(placeholderShown());
  // Deleting the one character empties the text and brings the placeholder back; setText from code
  // switches it the same way.
  s.robot.deleteBackward(tv);
  EXPECT_TRUE(placeholderShown());
  tv->setText("by code");
  EXPECT_FALSE(placeholderShown());
  tv->setText("");

  // Another view's change does not redraw this one.
  auto other = HXATextView::create({0, 200, 300, 100});
  s.root->view()->addSubview(other);
  tv->display();
  s.robot.tap(other);
  s.robot.type(other, "x");
  EXPECT_FALSE(tv->needsDisplay());

  // The tip: hidden until asked for, "测试文字" before any count, 10 points in from the corner.
  auto tip = tv->tipLabel();
  EXPECT_EQ(tip->superview(), tv);
  EXPECT_TRUE(tip->isHidden());
  tv->setShowTip(true);
  EXPECT_FALSE(tip->isHidden());
  EXPECT_EQ(tip->text(), "测试文字");
  tv->setFrame({0, 0, 300.7, 150.9});
  tv->layoutIfNeeded();
  // The tip sits 10 in from the bottom-right corner: 300.7 − 10 − 100 = 190.7 and 150.9 − 10 − 20
  // = 120.9, expected as 190 and 120.
  EXPECT_EQ(tip->frame(), (Rect{190, 120, 100, 20}));
  // The owner counts in UTF-16 units, as the input's own ranges do.
  const std::pair<std::string, const char*> counts[] = {{"", "0/200"}, {"ab", "2/200"}, {"反馈", "2/200"}, {"😀", "2/200"}};
  for (const auto& [text, shown] : counts) {
    tv->setAstrictCount(static_cast<std::int32_t>(plat::str::utf16Length(text)));
    EXPECT_EQ(tip->text(), shown) << text;
  }
  tv->setShowTip(false);
  EXPECT_TRUE(tip->isHidden());
}

}  // namespace
