// The program as a person meets it, in real time: the stand-in service started as
// ./scripts/run.sh starts it (its own port, settings file, cloud and state folders), the app
// binary on a fresh home folder in a window on a virtual X server (Xvfb), real X clicks and keys
// (xdotool). After a guest entry and after a login as demo, each confirmed in the privacy
// dialog, the home tab's first sub-tab shows the first album of the service's "latest" list
// within five seconds. A database damaged in a late page (or its header) is found at a later
// launch, under a splash ad or with a sheet open: the repair's notice comes once the splash has
// ended and shows once, and every screen on top ends the way a person ends it. What is
// on screen comes from the app's own view tree, which it writes to a file for tests
// (VEXO_VIEW_TEXT_DUMP). Each run uses its own port, display and folders, so runs may go side by
// side; --gtest_repeat runs it again on fresh folders.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "plat/json.h"
#include "plat/store/object_store.h"
#include "plat_test/test_platform.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using plat::Json;
using plat::store::ObjectStore;
using vexo_test::ChildProcess;
using vexo_test::pollFor;
using vexo_test::readWholeFile;

#ifndef VEXO_WINDOW_SLOWDOWN
#define VEXO_WINDOW_SLOWDOWN 1
#endif
// From the consent to the first album's row: five seconds in a listener's (Release) build, more
// in a debug build with sanitizers, whose app runs several times slower.
constexpr double kListenerBound = 5;
constexpr double kRowsWithin = kListenerBound * VEXO_WINDOW_SLOWDOWN;
// Bounds for the slower steps of a sanitizer build: start-up and the launch animation.
constexpr double kStartWithin = 60;
constexpr double kStepWithin = 20;
// The account with a big library: its lists and their 250 albums coming down.
constexpr double kSyncWithin = 120;

// One line of the app's text file: where a text shows, its view, its list cell and the text.
struct ShownText {
  double x = 0, y = 0, w = 0, h = 0;
  std::string view, cell, text;
};

std::vector<ShownText> parseTexts(const std::string& file) {
  std::vector<ShownText> out;
  std::istringstream lines(file);
  std::string line;
  while (std::getline(lines, line)) {
    ShownText t;
    std::istringstream fields(line);
    std::string rect;
    if (!std::getline(fields, rect, '\t') || !std::getline(fields, t.view, '\t') || !std::getline(fields, t.cell, '\t'))
      continue;
    std::getline(fields, t.text);
    std::istringstream(rect) >> t.x >> t.y >> t.w >> t.h;
    out.push_back(t);
  }
  return out;
}

// A port nobody listens on now (the system's pick).
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// A display number nobody uses.
int freeDisplay() {
  for (int k = 100 + static_cast<int>(getpid() % 300); k < 1000; ++k)
    if (!fs::exists("/tmp/.X" + std::to_string(k) + "-lock") && !fs::exists("/tmp/.X11-unix/X" + std::to_string(k)))
      return k;
  return 0;
}

Json baseTable() {
  std::ifstream in(fs::path(VEXO_RESOURCES) / "Base.lproj" / "Localizable.json");
  return Json::parse(in, nullptr, false);
}

// The program and the stand-in service on a virtual X server, each started as a person's run
// starts it, driven by real clicks and keys, and read through the app's text file.
class WindowAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = vexo_test::findProgram("Xvfb");
    xdotool_ = vexo_test::findProgram("xdotool");
    if (xvfb_.empty() || xdotool_.empty()) GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/packages/render.txt)";
    dir_ = plat_test::TestPlatform::makeTempDir("vexo-window-road");
    texts_ = baseTable();
    ASSERT_TRUE(texts_.is_object());
  }
  void TearDown() override {
    // The app first, then our connection, the X server and the service.
    app_.reset();
    if (display_) x11_probe::close(display_);
    display_ = nullptr;
    xvfbProcess_.reset();
    service_.reset();
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
  }

  // The stand-in service as ./scripts/run.sh starts it, on a port of this run's own.
  void startService() {
    fs::create_directories(dir_ / "cloud");
    fs::create_directories(dir_ / "state");
    settings_ = dir_ / "settings.json";
    service_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{VEXO_SERVICE, "--port", std::to_string(freePort()), "--port-fallback", "--settings-out",
                                 settings_.string(), "--cloud-folder", (dir_ / "cloud").string(), "--state-dir",
                                 (dir_ / "state").string()},
        std::vector<std::pair<std::string, std::string>>{}, dir_ / "service.log");
    ASSERT_TRUE(pollFor(kStepWithin, [&] { return service_->exited() || (fs::exists(settings_) && fs::file_size(settings_) > 0); }));
    ASSERT_FALSE(service_->exited()) << readWholeFile(dir_ / "service.log");
    std::getline(std::istringstream(readWholeFile(dir_ / "service.log")), base_);
    ASSERT_NE(base_.find("://"), std::string::npos) << base_;
  }
  // A request of the service's control API; true when it answers 200.
  bool control(const std::string& op, const Json& body) {
    httplib::Client client("http://" + base_.substr(base_.find("://") + 3));
    auto answer = client.Post("/_control/" + op, body.dump(), "application/json");
    return answer && answer->status == 200;
  }

  // A server of this test's own: a number another test took at the same moment ends our
  // server, and the next free number is tried.
  void startDisplay() {
    for (int attempt = 0; attempt < 5 && !display_; ++attempt) {
      const int n = freeDisplay();
      ASSERT_NE(n, 0);
      displayName_ = ":" + std::to_string(n);
      xvfbProcess_ = std::make_unique<ChildProcess>(
          std::vector<std::string>{xvfb_, displayName_, "-screen", "0", "800x1000x24", "-nolisten", "tcp"},
          std::vector<std::pair<std::string, std::string>>{}, dir_ / "xvfb.txt");
      pollFor(kStepWithin, [&] {
        return xvfbProcess_->exited() ||
               (x11_probe::servedBy(displayName_, xvfbProcess_->pid()) && (display_ = x11_probe::open(displayName_)));
      });
    }
    ASSERT_TRUE(display_) << readWholeFile(dir_ / "xvfb.txt");
  }

  // The app on the home folder of this run (fresh at the first start), in the base language
  // table, until its window shows. SDL loads libdbus itself and unloads it at exit, so
  // LeakSanitizer cannot name what that library keeps.
  void startApp() {
    fs::remove(dir_ / "texts.txt");
    window_ = 0;
    app_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{VEXO_APP},
        std::vector<std::pair<std::string, std::string>>{
            {"DISPLAY", displayName_}, {"WAYLAND_DISPLAY", ""}, {"VEXO_HOME", home().string()},
            {"VEXO_SETTINGS", settings_.string()}, {"VEXO_VIEW_TEXT_DUMP", (dir_ / "texts.txt").string()},
            {"VEXO_AUDIO_OUTPUT", "null"}, {"LC_ALL", "C"}, {"LC_MESSAGES", ""}, {"LANG", ""},
            {"ASAN_OPTIONS", "detect_leaks=0"}},
        dir_ / "app.txt");
    ASSERT_TRUE(pollFor(kStartWithin, [&] { return app_->exited() || (window_ = x11_probe::findWindow(display_, "vexo")); }) &&
                window_)
        << readWholeFile(dir_ / "app.txt");
  }
  fs::path home() const { return dir_ / "home"; }

  std::string L(const char* key) const { return texts_.value(key, std::string(key)); }
  std::vector<ShownText> shown() const { return parseTexts(readWholeFile(dir_ / "texts.txt")); }
  // The frontmost view showing exactly this text (lines come back to front).
  std::optional<ShownText> find(const std::string& text) const {
    std::optional<ShownText> found;
    for (const auto& t : shown())
      if (t.text == text) found = t;
    return found;
  }
  // What the app and the service said, for a failure's message.
  std::string report() const {
    std::string requests;
    std::istringstream log(readWholeFile(dir_ / "service.log"));
    for (std::string line; std::getline(log, line);)
      if (line.find(" /api/") != std::string::npos) requests += line + "\n";
    return "on screen:\n" + readWholeFile(dir_ / "texts.txt") + "service requests:\n" + requests;
  }

  // A real click through the X server on the middle of the text's view.
  void click(const std::string& text) {
    std::optional<ShownText> t;
    ASSERT_TRUE(pollFor(kStepWithin, [&] { return (t = find(text)).has_value(); })) << "no \"" << text << "\"\n"
                                                                                   << report();
    // SDL may replace the window while it sets it up: looked up again for each click.
    if (auto found = x11_probe::findWindow(display_, "vexo")) window_ = found;
    ChildProcess xdotool({xdotool_, "mousemove", "--window", std::to_string(window_), std::to_string(int(t->x + t->w / 2)),
                          std::to_string(int(t->y + t->h / 2)), "click", "1"},
                         {{"DISPLAY", displayName_}}, dir_ / "xdotool.txt");
    ASSERT_TRUE(xdotool.wait(kStepWithin)) << readWholeFile(dir_ / "xdotool.txt");
  }
  // Clicks the text, again after three seconds, until `then` shows what the click does (a click
  // may land while the launch animation still covers the screen).
  void clickUntil(const std::string& text, const std::function<bool()>& then, const std::string& what) {
    const bool done = pollFor(kStepWithin, [&] {
      if (then()) return true;
      click(text);
      return HasFatalFailure() || pollFor(3, then);
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(done) << "a click on \"" << text << "\" shows no " << what << "\n" << report();
  }
  void type(const std::string& text) {
    ChildProcess xdotool({xdotool_, "type", "--window", std::to_string(window_), "--delay", "30", text},
                         {{"DISPLAY", displayName_}}, dir_ / "xdotool.txt");
    ASSERT_TRUE(xdotool.wait(kStepWithin)) << readWholeFile(dir_ / "xdotool.txt");
  }
  // A click on the empty field, then the keys: the field shows them (a secure field its dots,
  // `shown`). The click and the keys go again only while the field still shows its placeholder
  // (nothing typed reached it).
  void fill(const std::string& placeholder, const std::string& text, std::string shown = {}) {
    if (shown.empty()) shown = text;
    const bool typed = pollFor(kStepWithin, [&] {
      if (!find(placeholder)) return true;
      click(placeholder);
      if (!HasFatalFailure()) type(text);
      return HasFatalFailure() || pollFor(5, [&] { return !find(placeholder); });
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(typed && pollFor(kStepWithin, [&] { return find(shown).has_value(); }))
        << "\"" << text << "\" not typed\n" << report();
  }
  // From the login screen to the tab screens: the account's name and password (or the guest
  // entry), the login, the privacy dialog confirmed.
  void logIn(const std::optional<std::pair<std::string, std::string>>& account) {
    ASSERT_TRUE(pollFor(kStartWithin, [&] { return app_->exited() || find(L("login.guest")); }))
        << readWholeFile(dir_ / "app.txt");
    auto consent = [&] { return find(L("common.confirm")).has_value(); };
    if (account) {
      fill(L("login.account.placeholder"), account->first);
      std::string dots;
      for (std::size_t i = 0; i < account->second.size(); ++i) dots += "\u2022";
      fill(L("login.password.placeholder"), account->second, dots);
      ASSERT_FALSE(HasFatalFailure());
      clickUntil(L("login.button"), consent, "privacy dialog");
    } else {
      clickUntil(L("login.guest"), consent, "privacy dialog");
    }
    ASSERT_FALSE(HasFatalFailure());
    click(L("common.confirm"));
  }

  // The title of the first album the service answers in the list of the feed's first sub-tab.
  std::string firstLatestTitle() {
    httplib::Client client("http://" + base_.substr(base_.find("://") + 3));
    auto doc = client.Post("/_control/document_get", "{}", "application/json");
    if (!doc || doc->status != 200) return {};
    const std::string rank = Json::parse(doc->body, nullptr, false)["urls"].value("rank", "");
    const auto path = rank.substr(std::min(rank.size(), rank.find('/', rank.find("://") + 3)));
    auto answer = client.Get(path + "/recommend_novel");
    if (!answer || answer->status != 200) return {};
    const Json latest = Json::parse(answer->body, nullptr, false)["items"]["latest"];
    return latest.is_array() && !latest.empty() ? latest[0].value("title", "") : std::string();
  }

  fs::path dir_, settings_;
  Json texts_;
  std::string xvfb_, xdotool_, displayName_, base_;
  std::unique_ptr<ChildProcess> service_, xvfbProcess_, app_;
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

struct Case {
  const char* name;
  bool login;  // as demo; else the guest entry
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WindowRoadTest : public WindowAppTest, public ::testing::WithParamInterface<Case> {};

TEST_P(WindowRoadTest, FirstHomeTabShowsTheFirstAlbumWithinFiveSecondsOfTheConsent) {
  const Case c = GetParam();
  startService();
  ASSERT_FALSE(HasFatalFailure());
  const std::string title = firstLatestTitle();
  ASSERT_FALSE(title.empty()) << base_;
  startDisplay();
  ASSERT_FALSE(HasFatalFailure());
  startApp();
  ASSERT_FALSE(HasFatalFailure());
  logIn(c.login ? std::make_optional(std::make_pair(std::string("demo"), std::string("demo1234"))) : std::nullopt);
  ASSERT_FALSE(HasFatalFailure());

  // The first album cell's top text is the title of the service's first album.
  auto firstRowTitle = [&]() -> std::string {
    std::optional<ShownText> top;
    for (const auto& t : shown())
      if (t.cell == "HXAAlbumListCollectionCell" && (!top || t.y < top->y)) top = t;
    return top ? top->text : std::string();
  };
  const auto start = std::chrono::steady_clock::now();
  const bool rows = pollFor(kRowsWithin, [&] { return firstRowTitle() == title; });
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // How late, if at all: the failure's message tells a slow start from rows that never come.
  const bool late = !rows && pollFor(kStepWithin, [&] { return firstRowTitle() == title; });
  const double lateBy = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(rows) << "\"" << title << "\" not shown " << kRowsWithin << " s after the consent ("
                    << (late ? "shown after " + std::to_string(lateBy) + " s" : "first row: \"" + firstRowTitle() + "\"")
                    << ")\n"
                    << report();
  if (rows) std::cout << c.name << ": the first album's row after " << took << " s\n";

  EXPECT_TRUE(app_->terminate(30)) << readWholeFile(dir_ / "app.txt");
  x11_probe::close(display_);
  display_ = nullptr;
  EXPECT_TRUE(xvfbProcess_->terminate(10));
  EXPECT_TRUE(service_->terminate(10));
}

INSTANTIATE_TEST_SUITE_P(NewListener, WindowRoadTest,
                         ::testing::Values(Case{"guest entry", false}, Case{"login as demo", true}),
                         [](const auto& info) { return std::string(info.param.login ? "LoginAsDemo" : "GuestEntry"); });

// A database file damaged in a late page of a big library, found by the page check after the
// launch, or in its header, found by the launch itself: the tab screens are built again on a new
// file, the account's lists come back from the service, and a notice says so. A splash ad shows
// at that launch: one click on its skip button ends it at once, while the repair's notice is
// due (an image that stays until skipped, a video longer than the test) or while the lists are
// still coming; or it ends by its display time. A sheet may be opened over the tabs after it.
// The notice comes only once the splash has ended, shows once (never gone and back) and stays
// until its button is clicked; the sheet closes with its own button; then the library shows the
// account's lists and the tabs take clicks. The window's texts are read every 10 ms throughout.
enum class SplashEnd {
  ByItself,
  SkippedOnceTheListsAreBack,  // the notice is due while the splash shows
  SkippedAtOnce,               // the lists still coming (the service answers them late)
};
struct RepairCase {
  const char* name;
  Json splash;          // the splash creative
  double videoSeconds;  // the length of the service's generated video (0: its own)
  const char* account;  // "many" (a big library) or "demo"
  const char* listed;   // how the titles of the account's albums begin
  bool headerDamaged;   // found by the launch itself; else a late page, found after the launch
  SplashEnd end;
  bool sheet;           // a sheet is opened (the account deletion warning) before the notice
};
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class LateRepairWindowTest : public WindowAppTest, public ::testing::WithParamInterface<RepairCase> {
 protected:
  // The splash's skip button, counting down ("3秒") or ready ("跳过").
  bool splashShown(const std::vector<ShownText>& texts) const {
    const std::string ready = L("splash.skip");
    for (const auto& t : texts) {
      if (t.text == ready) return true;
      const auto n = t.text.find_first_not_of("0123456789");
      if (n > 0 && n != std::string::npos && t.text.substr(n) == "秒") return true;
    }
    return false;
  }
  bool splashShown() const { return splashShown(shown()); }

  // What the window showed, read every 10 ms: the notice and the splash now, how often the
  // notice came on screen, and whether it ever showed beside the splash or before it.
  struct Watch {
    bool splash = false, notice = false;
    bool splashSeen = false;
    int noticeShows = 0;
    bool together = false;
    bool beforeSplash = false;
  };
  void look(Watch& w) const {
    const auto texts = shown();
    const bool splash = splashShown(texts);
    const bool notice = std::any_of(texts.begin(), texts.end(), [&](const ShownText& t) { return t.text == notice_; });
    if (notice && !w.notice) {
      ++w.noticeShows;
      if (!w.splashSeen) w.beforeSplash = true;
    }
    w.together = w.together || (notice && splash);
    w.splashSeen = w.splashSeen || splash;
    w.splash = splash;
    w.notice = notice;
  }
  // Looks until `done` holds (true) or `seconds` have passed (false).
  bool watch(Watch& w, double seconds, const std::function<bool()>& done) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
      look(w);
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The account's lists back after the repair: both lists synced (their times in the app's
  // preferences) at `since` or later, seconds since 1970.
  bool listsBackSince(double since) const {
    const Json prefs = Json::parse(readWholeFile(home() / "Library" / "Preferences" / "preferences.json"), nullptr, false);
    if (!prefs.is_object()) return false;
    for (const char* key : {"HXADataSync_Timestamp_1", "HXADataSync_Timestamp_2"}) {
      const auto it = prefs.find(key);
      if (it == prefs.end() || !it->is_number() || it->get<double>() < since) return false;
    }
    return true;
  }
  // The damaged file kept aside beside the new one: the repair has begun.
  bool damagedFileKeptAside() const {
    std::error_code ec;
    for (fs::directory_iterator it(home() / "Documents", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().rfind("vexo.db.damaged-", 0) == 0) return true;
    return false;
  }
  // The home tab's subscriptions until they show the account's albums: the list is read again
  // each time it shows, so the recommendations' sub-tab and the subscriptions are clicked in turn
  // while the account's lists come down.
  void showSubscriptions(double seconds) {
    const bool listed = pollFor(seconds, [&] {
      if (accountListShown()) return true;
      click(L("home.podcast"));
      if (!HasFatalFailure()) click(L("home.subscribe"));
      return HasFatalFailure() || pollFor(5, [&] { return accountListShown(); });
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(listed) << "the library shows none of the account's albums\n" << report();
  }
  // A text shown in an album cell of the library's lists that begins as the account's albums'
  // titles do (the service titles the generated ones "生成专辑 <id>", its ranked lists' ones
  // "榜单专辑 <id>").
  bool accountListShown() const {
    for (const auto& t : shown())
      if (t.cell.find("Album") != std::string::npos && t.text.rfind(GetParam().listed, 0) == 0) return true;
    return false;
  }

  std::string notice_;
};

TEST_P(LateRepairWindowTest, NoticeSplashAndSheetEachEndAndTheLibraryShowsTheAccountsLists) {
  const RepairCase& c = GetParam();
  const std::string account = c.account;
  startService();
  ASSERT_FALSE(HasFatalFailure());
  Json type = {{"name", "开屏"}, {"type", "splash"}, {"max_total_shows", 0}, {"min_background_ms", 15000},
               {"items", Json::array({c.splash})}};
  ASSERT_TRUE(control("ads", {{"value", {{"types", Json::array({type})}}}}));
  if (c.videoSeconds > 0) {
    ASSERT_TRUE(control("video_seconds", {{"seconds", c.videoSeconds}}));
  }
  startDisplay();
  ASSERT_FALSE(HasFatalFailure());

  // The first launch: the account logs in and its lists come down (no splash at a first launch).
  startApp();
  ASSERT_FALSE(HasFatalFailure());
  logIn(std::make_pair(account, account + "1234"));
  ASSERT_FALSE(HasFatalFailure());
  showSubscriptions(kSyncWithin);
  ASSERT_FALSE(HasFatalFailure());
  if (c.videoSeconds > 0) {
    // The video creative is kept in the cache, so that the next launch may show it.
    ASSERT_TRUE(pollFor(kStepWithin, [&] {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(home() / "Library" / "Caches" / "HXAVideoCache", ec), end; !ec && it != end;
           it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".mp4") return true;
      return false;
    })) << "the video is not cached";
  }
  EXPECT_TRUE(app_->terminate(30)) << readWholeFile(dir_ / "app.txt");

  const fs::path file = home() / "Documents" / "vexo.db";
  ASSERT_TRUE(fs::exists(file));
  {
    constexpr std::int64_t kPage = 4096;
    const auto size = static_cast<std::int64_t>(fs::file_size(file));
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    if (c.headerDamaged) {
      out << std::string(100, '\x5a');
    } else {
      // Page 20 of 21, say: the last page but one overwritten, the header left as it was.
      ASSERT_GT(size / kPage, 16) << "a big library";
      out.seekp(size - 2 * kPage);
      out << std::string(kPage, '\x5a');
    }
  }
  ASSERT_EQ(ObjectStore::inspectFile(file, ObjectStore::CheckDepth::Structure).verdict,
            c.headerDamaged ? ObjectStore::FileVerdict::Damaged : ObjectStore::FileVerdict::Sound)
      << "found by the launch's own check or not";
  ASSERT_EQ(ObjectStore::inspectFile(file).verdict, ObjectStore::FileVerdict::Damaged);
  // The account's subscriptions answer late (within the app's 10 s request time-out).
  if (c.end == SplashEnd::SkippedAtOnce) {
    ASSERT_TRUE(control("fault", {{"endpoint", "user_subscribe_list"}, {"delay_ms", 7000}, {"count", 1}}));
  }
  // With a sheet open the notice comes while it is: the favourites list answers late too.
  if (c.sheet) {
    ASSERT_TRUE(control("fault", {{"endpoint", "user_favorite_list"}, {"delay_ms", 8000}, {"count", 1}}));
  }

  // The second launch finds the damage.
  notice_ = L("database.damaged_replaced_synced");
  const std::string warning = L("profile.delete_account_warning_message");
  const double since = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  startApp();
  ASSERT_FALSE(HasFatalFailure());
  Watch w;
  ASSERT_TRUE(watch(w, kStartWithin, [&] { return w.splash; })) << "no splash\n" << report();
  if (c.end == SplashEnd::SkippedOnceTheListsAreBack) {
    // The lists are back, the notice is due: it waits while the splash shows.
    ASSERT_TRUE(watch(w, kSyncWithin, [&] { return !w.splash || listsBackSince(since); }) && w.splash)
        << "the lists do not come back while the splash shows\n" << report();
    watch(w, 2, [] { return false; });
    EXPECT_EQ(w.noticeShows, 0) << "the notice over the splash\n" << report();
  } else if (c.end == SplashEnd::SkippedAtOnce) {
    ASSERT_TRUE(watch(w, kStepWithin, [&] { return damagedFileKeptAside(); })) << "the damage is not found\n" << report();
  } else {
    bool due = false;
    ASSERT_TRUE(watch(w, kStartWithin, [&] {
      due = due || (w.splash && listsBackSince(since));
      return !w.splash;
    })) << "the splash stays\n" << report();
    std::cout << c.name << (due ? ": the notice was due while the splash showed\n" : ": the lists came back after the splash\n");
  }
  if (c.end != SplashEnd::ByItself) {
    ASSERT_TRUE(watch(w, kStepWithin, [&] { return find(L("splash.skip")).has_value(); })) << report();
    // One click ends the splash.
    const auto clicked = std::chrono::steady_clock::now();
    click(L("splash.skip"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(watch(w, kStepWithin, [&] { return !w.splash; })) << "a click on 跳过 leaves the splash\n" << report();
    std::cout << c.name << ": 跳过 ended the splash after "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count() << " s\n";
  }
  if (c.sheet) {
    clickUntil(L("tab.profile"), [&] { return find(L("profile.delete_account")).has_value(); }, "profile");
    ASSERT_FALSE(HasFatalFailure());
    clickUntil(L("profile.delete_account"), [&] { return find(warning).has_value(); }, "warning sheet");
    ASSERT_FALSE(HasFatalFailure());
  }

  // The notice comes, after the splash, and stays until its button is clicked.
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(watch(w, kSyncWithin, [&] { return w.notice; })) << "no notice\n" << report();
  std::cout << c.name << ": the notice after " << std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count()
            << " s\n";
  watch(w, 3, [&] { return !w.notice || w.splash; });
  EXPECT_TRUE(w.notice) << "the notice went without a click\n" << report();
  EXPECT_EQ(w.noticeShows, 1) << "the notice showed, went and came back\n" << report();
  EXPECT_FALSE(w.together) << "the notice over the splash\n" << report();
  EXPECT_FALSE(w.beforeSplash) << "the notice before the splash\n" << report();
  ASSERT_FALSE(HasFailure());

  // The notice's button closes it; the sheet's own button closes the sheet.
  clickUntil(L("common.confirm"), [&] { return !find(notice_); }, "closed notice");
  ASSERT_FALSE(HasFatalFailure());
  if (c.sheet) {
    ASSERT_TRUE(find(warning)) << "the sheet stays open\n" << report();
    clickUntil(L("common.cancel"), [&] { return !find(warning); }, "closed sheet");
    ASSERT_FALSE(HasFatalFailure());
    clickUntil(L("tab.home"), [&] { return find(L("home.subscribe")).has_value(); }, "home tab");
    ASSERT_FALSE(HasFatalFailure());
  }
  EXPECT_FALSE(splashShown());
  EXPECT_FALSE(find(notice_)) << "shown once";

  // The clicks reach the tabs: the library shows the account's lists, and the tab bar switches.
  showSubscriptions(kStepWithin);
  ASSERT_FALSE(HasFatalFailure());
  clickUntil(L("tab.profile"), [&] { return find(L("profile.delete_account")).has_value(); }, "profile");
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_TRUE(app_->terminate(30)) << readWholeFile(dir_ / "app.txt");
}

Json splashItem(const char* type, const char* url, int skipMs, int displayMs) {
  return {{"ad_id", 1},        {"weight", 1},           {"order", 0},          {"muted", true},
          {"creative_url", url}, {"creative_type", type}, {"skip_delay_ms", skipMs}, {"display_duration_ms", displayMs}};
}

INSTANTIATE_TEST_SUITE_P(
    DamagedLatePage, LateRepairWindowTest,
    ::testing::Values(
        RepairCase{"ImageSplashSkippedWithTheNoticeDue", splashItem("image", "/img/ad_splash.png", 2000, 0), 0, "many",
                   "生成专辑 ", false, SplashEnd::SkippedOnceTheListsAreBack, false},
        RepairCase{"VideoSplashSkippedWithTheNoticeDue", splashItem("video", "/video/ad_splash.mp4", 2000, 0), 300, "many",
                   "生成专辑 ", false, SplashEnd::SkippedOnceTheListsAreBack, false},
        RepairCase{"SheetOpenAfterASplashSkippedWhileTheListsCome", splashItem("image", "/img/ad_splash.png", 2000, 0), 0,
                   "many", "生成专辑 ", false, SplashEnd::SkippedAtOnce, true}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

// Found by the launch itself, the lists back while the launch animation still shows, and the
// splash ending by its display time.
INSTANTIATE_TEST_SUITE_P(
    DamagedHeader, LateRepairWindowTest,
    ::testing::Values(RepairCase{"SplashEndsByItselfThenTheNoticeShowsOnce",
                                 splashItem("image", "/img/ad_splash.png", 3000, 5000), 0, "demo", "星河旅人", true,
                                 SplashEnd::ByItself, false}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

}  // namespace
