#include "app_service_fixture.h"

#include "frame_check.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>

#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXAThemeManager.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/net/reachability.h"
#include "plat/preferences.h"
#include "plat/termination_signals.h"
#include "plat/ui/ui.h"
#include "vexo/models/models.h"

namespace vexo_test {

// Shared by every test of a suite; the static helpers such as lastRequest and requestCount
// dereference it, so they need SetUpTestSuite to have run.
vexo::service::StandInService* AppServiceTest::service_ = nullptr;

namespace {
// Made once per process, before the threads that must not take the signals.
plat::TerminationSignals* terminationSignals = nullptr;
}  // namespace

// A second call keeps the first watcher, which then stays for the rest of the process.
void AppServiceTest::watchTerminationSignals() {
  if (!terminationSignals) terminationSignals = new plat::TerminationSignals();
}

void AppServiceTest::SetUpTestSuite() {
  // While a service exists a second call does nothing, so only one service is started until
  // TearDownTestSuite clears the pointer.
  if (service_) return;
  service_ = new vexo::service::StandInService();
  service_->start();
}

void AppServiceTest::TearDownTestSuite() {
  delete service_;
  service_ = nullptr;
}

vexo::service::StandInService& AppServiceTest::service() { return *service_; }

vexo::service::Fault AppServiceTest::serviceFault(int status, const std::string& detail, int delayMs, int count) {
  vexo::service::Fault f;
  f.status = status;
  f.detail = detail;
  f.delayMs = delayMs;
  f.count = count;
  return f;
}

void AppServiceTest::SetUp() {
  // Each variable is saved (nullopt when unset) and removed, then only LANG is set to C; TearDown
  // puts every pair back, unsetting those that were unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* old = std::getenv(name);
    savedLocale_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::unsetenv(name);
  }
  ::setenv("LANG", "C", 1);
  // Reset comes before the ads setting and arrangeService, so nothing a previous test set on the
  // service survives, while what arrangeService sets does.
  service_->control().reset();
  // Ads stay out of screens whose tests are not about them (a splash over a relaunch, a banner
  // above the feed); tests of ads ask for the demo configuration with useDemoAds().
  service_->control().setAds(plat::Json::object());
  // Must run before appSettings is read below, since the platform takes its settings from the
  // service only here.
  arrangeService();
  plat_test::TestOptions options;
  options.settings = plat::Settings::fromJson(service_->appSettings());
  platform_ = std::make_unique<plat_test::TestPlatform>(options);
  platform_->ctx().log().setCapture(true);
  robot_ = std::make_unique<plat_test::Robot>(*platform_);
}

// A null Json, unlike the empty object SetUp sets, makes the service answer its demo ad
// configuration.
void AppServiceTest::useDemoAds() { service_->control().setAds(plat::Json()); }

void AppServiceTest::endFrameCheck() {
  // checkNow compares once more before the count is read; frameCheck_ is null when nothing was
  // launched, and the reset makes a second call do nothing.
  if (frameCheck_) frameCheck_->checkNow();
  if (frameCheck_)
    EXPECT_EQ(frameCheck_->mismatches(), 0u) << "frames built from what views marked unlike a whole build; the last: "
                                             << frameCheck_->lastMismatch();
  frameCheck_.reset();
}

void AppServiceTest::TearDown() {
  endFrameCheck();
  if (app_) {
    // Transitions still under way hold screens; let them end so every screen is freed with
    // the window below, while the platform's services are still there.
    robot_->settle();
    robot_->app().setDelegate(nullptr);
  }
  // Released in reverse order of building: the app, then the Robot that launched it, then the
  // platform both were built over.
  app_.reset();
  robot_.reset();
  platform_.reset();
  for (const auto& [name, value] : savedLocale_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  savedLocale_.clear();
}

// ---- before launch ----

void AppServiceTest::setConsent(bool agreed) {
  // This and the setters below write straight into preferences, so they only count if called
  // before launch.
  ctx().preferences().setBool(HXAAppManager::kPrivacyAgreed, agreed);
}

void AppServiceTest::setDarkTheme(bool dark) {
  // 1 stores the dark mode, 0 the light one.
  ctx().preferences().setInteger(HXAThemeManager::kThemeModeKey, dark ? 1 : 0);
}

void AppServiceTest::setLanguage(int language) {
  ctx().preferences().setInteger(HXALocalizationManager::kCurrentLanguageKey, language);
}

void AppServiceTest::storeBootstrapDocument() {
  // Stored as the bytes of the document's JSON text under the app's head cache key.
  std::string text = service_->control().document().dump();
  ctx().preferences().setData(HXAAppManager::kHeadJsonCache, plat::Bytes(text.begin(), text.end()));
}

void AppServiceTest::logInAs(const std::string& account, const std::string& password) {
  httplib::Client client("127.0.0.1", service_->port());
  auto call = [&](const std::string& path, const plat::Json& body, const std::string& token) {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    auto res = client.Post(path, headers, body.dump(), "application/json");
    // A missing answer or a status other than 200 fails the test but yields an empty object, so
    // the login below finds no token and returns before touching the manager.
    if (!res || res->status != 200) {
      ADD_FAILURE() << path << " failed: " << (res ? res->body : httplib::to_string(res.error()));
      return plat::Json::object();
    }
    return plat::Json::parse(res->body, nullptr, false);
  };
  plat::Json login = call("/api/login", {{"account", account}, {"password", password}}, "");
  const std::string token = login.value("auth_token", "");
  if (token.empty()) return;
  plat::Json profileJson = call("/api/profile", plat::Json::object(), token);
  auto profile = HXAUserProfile::fromJson(profileJson);
  // The login answer's share id replaces the profile's, but only when it is a string.
  if (login.contains("share_id") && login["share_id"].is_string()) profile->share_id = login["share_id"].get<std::string>();
  auto manager = HXAAppManager::sharedInstance();
  manager->saveAuthToken(token);
  manager->saveUserInfo(profile);
  const plat::Json& id = login["user_id"];
  // A string id is stored as is; any other id is stored as its JSON text, e.g. 42 becomes "42".
  manager->savePersistUserId(id.is_string() ? id.get<std::string>() : id.dump());
}

// ---- launch ----

std::shared_ptr<AppDelegate> AppServiceTest::launch(bool finishLaunchAnimation) {
  // The HTTP client watches the machine's network; keep it out of the tests (a network that
  // comes up would start a bootstrap round of its own).
  if (installer_) installer_(ctx());
  plat::net::reachability(ctx()).setStatus(plat::net::ReachabilityStatus::NotReachable);
  // Cleared and rebuilt at every launch, so a relaunch starts with no terminate flag and a new
  // frame check.
  terminated_ = false;
  frameCheck_ = std::make_shared<FrameCheck>(ctx());
  app_ = robot_->launchApp<AppDelegate>();
  // Advances 2.5 s in all, past the 2.3 s animation.
  if (finishLaunchAnimation) advance(kLaunchAnimationSeconds + 0.2);
  return app_;
}

std::shared_ptr<AppDelegate> AppServiceTest::relaunch(bool finishLaunchAnimation) {
  if (app_) {
    robot_->settle();
    robot_->app().setDelegate(nullptr);
  }
  app_.reset();
  // The first run's frame check is judged before the platform restarts; launch then makes a new
  // one.
  endFrameCheck();
  platform_->restart();
  platform_->ctx().log().setCapture(true);
  return launch(finishLaunchAnimation);
}

// ---- the loop ----

bool AppServiceTest::waitFor(const std::function<bool()>& done, int turns) {
  // done is checked before every turn, so a condition already true costs no turn, and the result
  // is done() itself rather than whether the 200 turns ran out.
  for (int i = 0; i < turns && !done(); ++i) platform_->runUntilIdle();
  return done();
}

bool AppServiceTest::realUntil(const std::function<bool()>& done, double seconds) {
  using clock = std::chrono::steady_clock;
  // last marks the previous turn, so each pass moves the virtual clock by the real seconds since
  // it, e.g. 0.03 s between passes advances 0.03 s.
  auto start = clock::now(), last = start;
  while (!done()) {
    // Acted on once: terminated_ blocks a second terminate, and it needs both a running app and
    // the watcher made by watchTerminationSignals.
    if (terminationSignals && app_ && !terminated_ && terminationSignals->requested()) {
      // As the program's loop ends: the terminate event, then one more turn for what it posts.
      robot_->terminate();
      terminated_ = true;
      return done();
    }
    auto now = clock::now();
    // On timeout the result is whatever done() says then, so a condition met on the last pass
    // still counts.
    if (now - start > std::chrono::duration<double>(seconds)) return done();
    double step = std::chrono::duration<double>(now - last).count();
    last = now;
    // A zero step, two passes within one clock tick, still runs the loop without moving time.
    if (step > 0) {
      advance(step);
    } else {
      runUntilIdle();
    }
    // Work of other threads (a playing video's frames and end) is posted: wait for it a little
    // rather than turn the loop idly.
    if (!done()) platform_->dispatcher().waitForPosted(0.02);
  }
  return true;
}

bool AppServiceTest::advanceUntil(const std::function<bool()>& done, double seconds, double step) {
  // Pending work runs first, so a condition already met moves no time; otherwise time moves in
  // steps, e.g. seconds 1 and step 0.1 gives about ten steps.
  platform_->runUntilIdle();
  for (double t = 0; t < seconds && !done(); t += step) platform_->advance(step);
  return done();
}

// ---- looking ----

std::string AppServiceTest::L(const std::string& key) { return HXALocalized(key); }

std::vector<std::string> AppServiceTest::toastTexts() const {
  std::vector<std::string> texts;
  for (const auto& toast : robot_->toasts()) texts.push_back(toast->text());
  return texts;
}

bool AppServiceTest::hasToast(const std::string& text) const {
  // Only an exact match of the whole text counts.
  for (const auto& t : toastTexts())
    if (t == text) return true;
  return false;
}

bool AppServiceTest::isLoggedIn() const { return HXAAppManager::sharedInstance()->isLoggedIn(); }

std::string AppServiceTest::rootClassName() const {
  auto window = robot_->window();
  // Empty when there is no window or no root controller, so comparisons fail rather than
  // dereferencing null.
  if (!window || !window->rootViewController()) return "";
  return window->rootViewController()->className();
}

plat::Json AppServiceTest::lastRequest(const std::string& endpoint) {
  plat::Json log = service_->control().log();
  // A null Json when the endpoint has no log entry or its entry holds no "last".
  if (!log.contains(endpoint)) return plat::Json();
  return log[endpoint].value("last", plat::Json());
}

int AppServiceTest::requestCount(const std::string& endpoint) { return service_->control().requestCount(endpoint); }

std::shared_ptr<plat::kits::AlertSheet> AppServiceTest::sheet() const {
  // Null when no AlertSheet controller is found or the one found is not an AlertSheet.
  return std::dynamic_pointer_cast<plat::kits::AlertSheet>(robot_->findController("AlertSheet"));
}

bool AppServiceTest::tapSheetAction(const std::string& title) {
  auto dialog = sheet();
  if (!dialog) return false;
  // Only the first action with exactly that title is tapped; with no dialog or no match it returns
  // false without moving the clock.
  for (std::size_t i = 0; i < dialog->actions().size(); ++i) {
    if (dialog->actions()[i].title != title) continue;
    bool tapped = robot_->tap(dialog->buttonForAction(i));
    advance(0.5);  // the dialog's closing, then its handler
    return tapped;
  }
  return false;
}

std::vector<std::string> AppServiceTest::logLines() const { return platform_->ctx().log().captured(); }

}  // namespace vexo_test
