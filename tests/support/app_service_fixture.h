#pragma once
// The whole app against the stand-in service: the fixture every screen test builds on.
//
// What it gives each test:
//   - the stand-in service on loopback (one per test suite, reset before every test), whose
//     settings the app reads (mirrors, salt, store addresses);
//   - a fresh platform on the virtual clock with its own temporary sandbox, so the app's
//     preferences, response cache and real SQLite database live in a temp folder;
//   - the Robot, to launch AppDelegate and act through hit testing.
//
// Use:
//   #include "app_service_fixture.h"
//   class MyScreenTest : public vexo_test::AppServiceTest {};
//   TEST_F(MyScreenTest, Something) {
//     setConsent(true);                 // before launch: the privacy consent is stored
//     storeBootstrapDocument();         // optional: "login" rounds answer from the stored copy
//     logInAs("demo", "demo1234");      // optional: launch logged in (token, profile, user id)
//     setDarkTheme(true);               // optional
//     auto app = launch();              // AppDelegate through the Robot, launch animation over
//     robot().tap(robot().findText(L("login.button")));
//     ASSERT_TRUE(waitFor([&] { return isLoggedIn(); }));   // runs the loop until answers arrive
//     EXPECT_EQ(service().control().requestCount("login"), 1);
//   }
//   Faults: service().control().setFault("profile", {.status = 500, .detail = "boom"}).
//   Dialogs of the alert kit (consent, confirmations): sheet(), tapSheetAction(L("common.confirm")).
//   Relaunch over the same files: relaunch() (memory goes, files and preferences stay).
//   The program's own services (libmpv, the HTTP client...): setServiceInstaller(...) before
//   launch(); it runs again at every relaunch.
//   Real time (libmpv plays outside the loop): realUntil(...) moves the virtual clock with the
//   real one. A suite that sends itself SIGTERM calls watchTerminationSignals() first thing in
//   its SetUpTestSuite; realUntil then answers a signal with the app's terminate event, as the
//   program's main loop does, and terminated() tells.
//
// Time only moves through advance(); waitFor() runs the main loop (which waits, bounded in real
// time, for transfers in flight) without moving the virtual clock, so toasts and delayed steps
// stay where they are until the test advances.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppDelegate.h"
#include "plat/json_fwd.h"
#include "plat/kits/alert_sheet.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"

namespace vexo_test {

class AppServiceTest : public ::testing::Test {
 public:
  // Seconds from launch until the launch animation has finished.
  static constexpr double kLaunchAnimationSeconds = 2.3;

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;
  // Runs in SetUp after the service's reset and before the platform reads the service's app
  // settings (mirror addresses): the place for service states that change those settings.
  virtual void arrangeService() {}

  static vexo::service::StandInService& service();
  // A service fault: an error status (0: none) with its detail, after a delay of real
  // milliseconds, for the next `count` requests (-1: until cleared).
  static vexo::service::Fault serviceFault(int status, const std::string& detail = "stand-in fault", int delayMs = 0,
                                    int count = 1);
  plat_test::TestPlatform& platform() { return *platform_; }
  plat::Context& ctx() { return platform_->ctx(); }
  plat_test::Robot& robot() const { return *robot_; }
  const std::shared_ptr<AppDelegate>& app() const { return app_; }

  // ---- before launch ----
  // The service answers its demo ad configuration (every test starts with none).
  void useDemoAds();
  void setConsent(bool agreed);
  void setDarkTheme(bool dark);
  // 0 system, 1 simplified Chinese, 2 English, 3 traditional Chinese.
  void setLanguage(int language);
  // Stores the service's bootstrap document as the cached copy, as after an earlier launch.
  void storeBootstrapDocument();
  // Logs in through the service's own API and stores what a login stores (token, profile with
  // the answer's share id, persisted user id), so that the app launches logged in.
  void logInAs(const std::string& account, const std::string& password);

  // Runs before every launch and relaunch, after the platform is made: installs services.
  void setServiceInstaller(std::function<void(plat::Context&)> install) { installer_ = std::move(install); }

  // ---- launch ----
  // Launches AppDelegate through the Robot; by default lets the launch animation finish.
  std::shared_ptr<AppDelegate> launch(bool finishLaunchAnimation = true);
  // Ends the running app and launches it again over the same sandbox (files and preferences
  // stay, memory goes).
  std::shared_ptr<AppDelegate> relaunch(bool finishLaunchAnimation = true);

  // ---- the loop ----
  // Runs the main loop (without moving the clock) until done() holds or the turns are spent.
  bool waitFor(const std::function<bool()>& done, int turns = 200);
  // Moves the clock in steps of `step` seconds until done() holds or `seconds` have passed.
  bool advanceUntil(const std::function<bool()>& done, double seconds, double step = 0.1);
  void advance(double seconds) { platform_->advance(seconds); }
  // For work outside the loop that takes real time (libmpv plays in real time): runs the loop,
  // moving the virtual clock with the real one, until done() holds, the app was terminated by a
  // signal (see watchTerminationSignals) or `seconds` of real time have passed.
  bool realUntil(const std::function<bool()>& done, double seconds);
  // Blocks SIGTERM and SIGINT in this thread and every thread started after it (call it before
  // the service starts) and lets realUntil answer them with the app's terminate event.
  static void watchTerminationSignals();
  // Whether a signal ended the running app (the terminate event has run).
  bool terminated() const { return terminated_; }
  void runUntilIdle() { platform_->runUntilIdle(); }
  // The loop's turn for a window on the real clock (window_session.h): the virtual clock moves
  // by the real seconds since the last turn.
  std::function<void(double)> realTurn() {
    return [this](double seconds) {
      if (seconds > 0) {
        advance(seconds);
      } else {
        runUntilIdle();
      }
    };
  }

  // ---- looking ----
  static std::string L(const std::string& key);
  // Texts of the toasts now visible, oldest first.
  std::vector<std::string> toastTexts() const;
  bool hasToast(const std::string& text) const;
  bool isLoggedIn() const;
  // The root screen's class name of the key window ("HXASysTabBarController" once logged in).
  std::string rootClassName() const;
  // The request log entry the service kept for an endpoint's last request.
  static plat::Json lastRequest(const std::string& endpoint);
  static int requestCount(const std::string& endpoint);
  // The alert kit's dialog on screen, if any, and a tap on its action of that title (the
  // dialog closes, then the handler runs).
  std::shared_ptr<plat::kits::AlertSheet> sheet() const;
  bool tapSheetAction(const std::string& title);
  // Every log line the app wrote during the test.
  std::vector<std::string> logLines() const;

 private:
  // Fails the test when a frame built in parts (from what views marked) differs from a whole
  // build, and stops checking.
  void endFrameCheck();

  static vexo::service::StandInService* service_;
  // Checks the screen's frames from launch on (when the renderer is built).
  std::shared_ptr<class FrameCheck> frameCheck_;
  // The "follow the system" language reads the locale: tests run in the base language.
  std::vector<std::pair<std::string, std::optional<std::string>>> savedLocale_;
  std::unique_ptr<plat_test::TestPlatform> platform_;
  std::unique_ptr<plat_test::Robot> robot_;
  std::shared_ptr<AppDelegate> app_;
  std::function<void(plat::Context&)> installer_;
  bool terminated_ = false;
};

}  // namespace vexo_test
