// The program as a person meets it, in real time: the stand-in service started as
// ./scripts/run.sh starts it (its own port, settings file, cloud and state folders), the app
// binary on a fresh home folder in a window on a virtual X server (Xvfb), real X clicks and keys
// (xdotool). After a guest entry and after a login as demo, each confirmed in the privacy
// dialog, the home tab's first sub-tab shows the first album of the service's "latest" list
// within five seconds. A database damaged in a late page is found after a later launch, over a
// splash ad or with a sheet open, and every screen on top ends the way a person ends it. What is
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

  void startDisplay() {
    const int n = freeDisplay();
    ASSERT_NE(n, 0);
    displayName_ = ":" + std::to_string(n);
    xvfbProcess_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{xvfb_, displayName_, "-screen", "0", "800x1000x24", "-nolisten", "tcp"},
        std::vector<std::pair<std::string, std::string>>{}, dir_ / "xvfb.txt");
    ASSERT_TRUE(pollFor(kStepWithin, [&] { return xvfbProcess_->exited() || (display_ = x11_probe::open(displayName_)); }) &&
                display_)
        << readWholeFile(dir_ / "xvfb.txt");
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

// The database file damaged in a late page of a big library, found by the page check after the
// launch: the tab screens are built again on a new file while the splash ad shows (an image that
// stays for its display time, a video whose first segment comes late), or while a sheet is open
// over them. The notice of what became of the lists stays until its button is clicked, the
// splash ends by itself or by its skip button, the sheet closes with its own button, and then
// the library shows the account's lists and the tabs take clicks.
struct RepairCase {
  const char* name;
  Json splash;              // the splash creative (null: none)
  const char* slowPath;     // a streamed creative's segments ("<path>N.ts") the service answers late at the second launch
  bool skip;                // the splash is skipped with its button
  bool sheet;               // a sheet is opened (the account deletion warning) before the notice
};
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class LateRepairWindowTest : public WindowAppTest, public ::testing::WithParamInterface<RepairCase> {
 protected:
  // The splash's skip button, counting down ("3秒") or ready ("跳过").
  bool splashShown() const {
    const std::string ready = L("splash.skip");
    for (const auto& t : shown()) {
      if (t.text == ready) return true;
      const auto n = t.text.find_first_not_of("0123456789");
      if (n > 0 && n != std::string::npos && t.text.substr(n) == "秒") return true;
    }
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
  // A text shown in an album cell of the library's lists (the service titles its generated
  // albums "生成专辑 <id>").
  bool accountListShown() const {
    for (const auto& t : shown())
      if (t.cell.find("Album") != std::string::npos && t.text.rfind("生成专辑 ", 0) == 0) return true;
    return false;
  }
};

TEST_P(LateRepairWindowTest, NoticeSplashAndSheetEachEndAndTheLibraryShowsTheAccountsLists) {
  const RepairCase& c = GetParam();
  startService();
  ASSERT_FALSE(HasFatalFailure());
  Json ads = Json::object();
  if (!c.splash.is_null()) {
    Json type = {{"name", "开屏"}, {"type", "splash"}, {"max_total_shows", 0}, {"min_background_ms", 15000},
                 {"items", Json::array({c.splash})}};
    ads["types"] = Json::array({type});
  }
  ASSERT_TRUE(control("ads", {{"value", ads}}));
  startDisplay();
  ASSERT_FALSE(HasFatalFailure());

  // The first launch: the account logs in and its lists come down (no splash at a first launch).
  startApp();
  ASSERT_FALSE(HasFatalFailure());
  logIn(std::make_pair(std::string("many"), std::string("many1234")));
  ASSERT_FALSE(HasFatalFailure());
  showSubscriptions(kSyncWithin);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(app_->terminate(30)) << readWholeFile(dir_ / "app.txt");

  // Page 20 of 21, say: the last page but one overwritten, the header left as it was.
  const fs::path file = home() / "Documents" / "vexo.db";
  ASSERT_TRUE(fs::exists(file));
  {
    constexpr std::int64_t kPage = 4096;
    const auto size = static_cast<std::int64_t>(fs::file_size(file));
    ASSERT_GT(size / kPage, 16) << "a big library";
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(size - 2 * kPage);
    out << std::string(kPage, '\x5a');
  }
  ASSERT_EQ(ObjectStore::inspectFile(file, ObjectStore::CheckDepth::Structure).verdict, ObjectStore::FileVerdict::Sound)
      << "the launch's own check does not see it";
  ASSERT_EQ(ObjectStore::inspectFile(file).verdict, ObjectStore::FileVerdict::Damaged);
  if (c.slowPath) {
    // The video's copy gone from the cache (as after a clean-up): it streams, and each of its
    // two segments comes late, though within the player's 5 s network time-out (a longer hold
    // fails the video and ends the splash), so that it still plays when the notice comes.
    fs::remove_all(home() / "Library" / "Caches" / "HXAVideoCache");
    for (int segment : {0, 1})
      ASSERT_TRUE(control("creative", {{"path", std::string(c.slowPath) + std::to_string(segment) + ".ts"}, {"delay_ms", 3500}}));
  }
  // With a sheet open the notice comes while it is: the favourites list answers late.
  if (c.sheet) ASSERT_TRUE(control("fault", {{"endpoint", "user_favorite_list"}, {"delay_ms", 8000}, {"count", 1}}));

  // The second launch finds the damage after its launch animation.
  startApp();
  ASSERT_FALSE(HasFatalFailure());
  const std::string notice = L("database.damaged_replaced_synced");
  const std::string warning = L("profile.delete_account_warning_message");
  if (!c.splash.is_null()) {
    ASSERT_TRUE(pollFor(kStartWithin, [&] { return splashShown(); })) << "no splash\n" << report();
  }
  if (c.skip) {
    ASSERT_TRUE(pollFor(kStepWithin, [&] { return find(L("splash.skip")).has_value(); })) << report();
    clickUntil(L("splash.skip"), [&] { return !splashShown(); }, "end of the splash");
    ASSERT_FALSE(HasFatalFailure());
  }
  if (c.sheet) {
    clickUntil(L("tab.profile"), [&] { return find(L("profile.delete_account")).has_value(); }, "profile");
    ASSERT_FALSE(HasFatalFailure());
    clickUntil(L("profile.delete_account"), [&] { return find(warning).has_value(); }, "warning sheet");
    ASSERT_FALSE(HasFatalFailure());
  }

  // The notice shows, and stays while the splash (if still there) ends by itself.
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(pollFor(kSyncWithin, [&] { return find(notice).has_value(); })) << "no notice\n" << report();
  std::cout << c.name << ": the notice after "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count() << " s"
            << (splashShown() ? ", over the splash" : "") << "\n";
  if (!c.skip && !c.splash.is_null()) EXPECT_TRUE(splashShown()) << "the notice comes while the splash shows";
  bool vanished = false;
  const bool splashEnded = pollFor(kStartWithin, [&] {
    vanished = vanished || !find(notice);
    return vanished || !splashShown();
  });
  EXPECT_FALSE(vanished) << "the notice went without a click\n" << report();
  EXPECT_TRUE(splashEnded) << "the splash stays\n" << report();
  ASSERT_FALSE(HasFailure());

  // The notice's button closes it; the sheet's own button closes the sheet.
  clickUntil(L("common.confirm"), [&] { return !find(notice); }, "closed notice");
  ASSERT_FALSE(HasFatalFailure());
  if (c.sheet) {
    ASSERT_TRUE(find(warning)) << "the sheet stays open\n" << report();
    clickUntil(L("common.cancel"), [&] { return !find(warning); }, "closed sheet");
    ASSERT_FALSE(HasFatalFailure());
    clickUntil(L("tab.home"), [&] { return find(L("home.subscribe")).has_value(); }, "home tab");
    ASSERT_FALSE(HasFatalFailure());
  }
  EXPECT_FALSE(splashShown());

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
    ::testing::Values(RepairCase{"ImageSplash", splashItem("image", "/img/ad_splash.png", 3000, 20000), nullptr, false, false},
                      RepairCase{"SheetOpenAfterASkippedSplash", splashItem("image", "/img/ad_splash.png", 2000, 0), nullptr,
                                 true, true}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

}  // namespace
