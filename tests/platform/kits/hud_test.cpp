/*
 * Tests the progress HUD against a virtual clock that moves only when the robot advances it. The
 * cases cover a grace time that keeps a short busy spell from ever appearing, a toast that starts
 * hiding exactly at its duration and lets taps through, and bezel layout when hiding the most
 * recently added HUD.
 */
#include <gtest/gtest.h>

#include "kits_fixture.h"
#include "plat/kits/progress_hud.h"

using namespace plat::ui;
using namespace plat::kits;
using kits_fixture::Screen;

TEST(ProgressHUD, GraceTimeKeepsAShortBusySpellInvisible) {
  Screen s;
  auto hud = ProgressHUD::create(s.root);
  hud->setGraceTime(0.15);
  s.root->addSubview(hud);
  hud->showAnimated(true);
  // 0.149 s is just under the 0.15 s grace time, so the HUD is still unshown and hiding it removes
  // it with alpha never raised.
  s.robot.advance(0.149);
  EXPECT_FALSE(hud->isShown());
  hud->hideAnimated(true);
  s.robot.advance(1);
  EXPECT_FALSE(hud->isShown());
  EXPECT_EQ(hud->superview(), nullptr);
  EXPECT_NEAR(hud->alpha(), 0, 1e-9);  // never appeared

  // Past the grace time it shows and takes the touches meant for the view.
  int taps = 0;
  auto button = Button::create(Rect{100, 400, 100, 44});
  button->addAction(ControlEvent::TouchUpInside, [&] { ++taps; });
  s.root->addSubview(button);
  auto busy = ProgressHUD::create(s.root);
  busy->setGraceTime(0.15);
  s.root->addSubview(busy);
  busy->showAnimated(true);
  // Still inside the grace time, the unshown HUD does not take the touch, so the button counts it.
  s.robot.tap(button);  // within the grace time the button still gets it
  EXPECT_EQ(taps, 1);
  s.robot.advance(0.15);
  EXPECT_TRUE(busy->isShown());
  // Once the fade-in has run, the shown HUD swallows the tap and taps stays 1.
  s.robot.advance(ProgressHUD::kFadeDuration);
  s.robot.tap(button);
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(ProgressHUD::hideHUDForView(s.root, true));
  EXPECT_TRUE(busy->isHiding());
  s.robot.advance(ProgressHUD::kFadeDuration);
  EXPECT_EQ(busy->superview(), nullptr);
  // No HUD is left on the root, so this returns false.
  EXPECT_FALSE(ProgressHUD::hideHUDForView(s.root, true));
}

TEST(ProgressHUD, ToastLivesExactlyItsDurationAndLetsTouchesThrough) {
  Screen s;
  int taps = 0;
  auto button = Button::create(Rect{0, 0, 390, 844});
  button->addAction(ControlEvent::TouchUpInside, [&] { ++taps; });
  s.root->addSubview(button);
  auto toast = ProgressHUD::showToast(s.root, "Saved", 2.0);
  EXPECT_EQ(toast->mode(), HUDMode::Text);
  EXPECT_EQ(toast->visibleText(), "Saved");
  s.robot.tap(toast->bezelView());
  EXPECT_EQ(taps, 1);

  // Stopping 1 ms before the 2 s duration leaves remainingLife near 1e-3; the next 1 ms starts the
  // hide.
  s.robot.advance(2.0 - 1e-3);
  EXPECT_FALSE(toast->isHiding());
  EXPECT_NEAR(toast->remainingLife(), 1e-3, 1e-5);
  s.robot.advance(1e-3);
  EXPECT_TRUE(toast->isHiding());
  EXPECT_EQ(toast->remainingLife(), 0);
  s.robot.advance(ProgressHUD::kFadeDuration);
  EXPECT_EQ(toast->superview(), nullptr);
}

TEST(ProgressHUD, BezelLayoutAndHidingTheMostRecent) {
  Screen s;
  auto first = ProgressHUD::showHUDAddedTo(s.root, false);
  auto second = ProgressHUD::showHUDAddedTo(s.root, false);
  second->setMode(HUDMode::CustomView);
  second->setCustomView(View::create({0, 0, 36, 36}));
  second->setMargin(0);
  second->setMinSize({70, 70});
  second->setOffset({0, 20});
  second->setBezelColor(Color::black().withAlpha(0.4));
  s.p.runUntilIdle();
  // Centre 195, 422 moved down 20, minus half the 70 by 70 minimum size, gives 160, 407. With
  // margin 0, the 36 point view sits at (70 - 36) / 2 = 17.
  EXPECT_TRUE(near(second->bezelView()->frame(), Rect{195 - 35, 422 + 20 - 35, 70, 70}));
  EXPECT_TRUE(near(second->customView()->frame(), Rect{17, 17, 36, 36}));
  // Text makes the bezel grow past its minimum.
  second->label()->setText("Loading a long text");
  second->setNeedsLayout();
  second->layoutIfNeeded();
  EXPECT_GT(second->bezelView()->frame().width(), 70);

  // Only the last added HUD (second) goes, so first is still found.
  ProgressHUD::hideHUDForView(s.root, false);
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_EQ(ProgressHUD::HUDForView(s.root), first);
}
