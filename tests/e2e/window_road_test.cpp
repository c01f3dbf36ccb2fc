// The program as a new listener meets it, in real time: the stand-in service started as
// ./scripts/run.sh starts it (its own port, settings file, cloud and state folders), the app
// binary on a fresh home folder in a window on a virtual X server (Xvfb), real X clicks and keys
// (xdotool). After a guest entry and after a login as demo, each confirmed in the privacy
// dialog, the home tab's first sub-tab shows the first album of the service's "latest" list
// within five seconds. What is on screen comes from the app's own view tree, which it writes
// to a file for tests (VEXO_VIEW_TEXT_DUMP). Each run uses its own port, display and folders,
// so runs may go side by side; --gtest_repeat runs it again on fresh folders.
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
#include "plat_test/test_platform.h"
#include "x11_probe.h"

namespace {

namespace fs = std::filesystem;
using plat::Json;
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

struct Case {
  const char* name;
  bool login;  // as demo; else the guest entry
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WindowRoadTest : public ::testing::TestWithParam<Case> {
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
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
  }

  std::string L(const char* key) const { return texts_.value(key, std::string(key)); }
  std::vector<ShownText> shown() const { return parseTexts(readWholeFile(dir_ / "texts.txt")); }
  std::optional<ShownText> find(const std::string& text) const {
    for (const auto& t : shown())
      if (t.text == text) return t;
    return std::nullopt;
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


  // The title of the first album the service answers in the list of the feed's first sub-tab.
  std::string firstLatestTitle(const std::string& base) {
    const auto host = base.substr(base.find("://") + 3);
    httplib::Client client("http://" + host);
    auto doc = client.Post("/_control/document_get", "{}", "application/json");
    if (!doc || doc->status != 200) return {};
    const std::string rank = Json::parse(doc->body, nullptr, false)["urls"].value("rank", "");
    const auto path = rank.substr(std::min(rank.size(), rank.find('/', rank.find("://") + 3)));
    auto answer = client.Get(path + "/recommend_novel");
    if (!answer || answer->status != 200) return {};
    const Json latest = Json::parse(answer->body, nullptr, false)["items"]["latest"];
    return latest.is_array() && !latest.empty() ? latest[0].value("title", "") : std::string();
  }

  fs::path dir_;
  Json texts_;
  std::string xvfb_, xdotool_, displayName_;
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

TEST_P(WindowRoadTest, FirstHomeTabShowsTheFirstAlbumWithinFiveSecondsOfTheConsent) {
  const Case c = GetParam();

  // The stand-in service as ./scripts/run.sh starts it, on a port of this run's own.
  fs::create_directories(dir_ / "cloud");
  fs::create_directories(dir_ / "state");
  const fs::path settings = dir_ / "settings.json";
  ChildProcess service({VEXO_SERVICE, "--port", std::to_string(freePort()), "--port-fallback", "--settings-out",
                        settings.string(), "--cloud-folder", (dir_ / "cloud").string(), "--state-dir",
                        (dir_ / "state").string()},
                       {}, dir_ / "service.log");
  ASSERT_TRUE(pollFor(kStepWithin, [&] { return service.exited() || (fs::exists(settings) && fs::file_size(settings) > 0); }));
  ASSERT_FALSE(service.exited()) << readWholeFile(dir_ / "service.log");
  std::string base;
  std::getline(std::istringstream(readWholeFile(dir_ / "service.log")), base);
  const std::string title = firstLatestTitle(base);
  ASSERT_FALSE(title.empty()) << base;

  const int n = freeDisplay();
  ASSERT_NE(n, 0);
  displayName_ = ":" + std::to_string(n);
  ChildProcess xvfb({xvfb_, displayName_, "-screen", "0", "800x1000x24", "-nolisten", "tcp"}, {}, dir_ / "xvfb.txt");
  ASSERT_TRUE(pollFor(kStepWithin, [&] { return xvfb.exited() || (display_ = x11_probe::open(displayName_)); }) &&
              display_)
      << readWholeFile(dir_ / "xvfb.txt");
  // Our connection ends before the server does (whichever way the test leaves).
  struct CloseDisplay {
    void*& display;
    ~CloseDisplay() {
      if (display) x11_probe::close(display);
      display = nullptr;
    }
  } closeDisplay{display_};

  // The app on a fresh home folder, in the base language table. SDL loads libdbus itself and
  // unloads it at exit, so LeakSanitizer cannot name what that library keeps.
  ChildProcess app({VEXO_APP},
                   {{"DISPLAY", displayName_}, {"WAYLAND_DISPLAY", ""}, {"VEXO_HOME", (dir_ / "home").string()},
                    {"VEXO_SETTINGS", settings.string()}, {"VEXO_VIEW_TEXT_DUMP", (dir_ / "texts.txt").string()},
                    {"VEXO_AUDIO_OUTPUT", "null"}, {"LC_ALL", "C"}, {"LC_MESSAGES", ""}, {"LANG", ""},
                    {"ASAN_OPTIONS", "detect_leaks=0"}},
                   dir_ / "app.txt");
  ASSERT_TRUE(pollFor(kStartWithin, [&] { return app.exited() || (window_ = x11_probe::findWindow(display_, "vexo")); }) &&
              window_)
      << readWholeFile(dir_ / "app.txt");
  ASSERT_TRUE(pollFor(kStartWithin, [&] { return app.exited() || find(L("login.guest")); })) << readWholeFile(dir_ / "app.txt");

  auto consent = [&] { return find(L("common.confirm")).has_value(); };
  if (c.login) {
    fill(L("login.account.placeholder"), "demo");
    std::string dots;
    for (int i = 0; i < 8; ++i) dots += "\u2022";
    fill(L("login.password.placeholder"), "demo1234", dots);
    ASSERT_FALSE(HasFatalFailure());
    clickUntil(L("login.button"), consent, "privacy dialog");
  } else {
    clickUntil(L("login.guest"), consent, "privacy dialog");
  }
  ASSERT_FALSE(HasFatalFailure());
  click(L("common.confirm"));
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

  EXPECT_TRUE(app.terminate(30)) << readWholeFile(dir_ / "app.txt");
  x11_probe::close(display_);
  display_ = nullptr;
  EXPECT_TRUE(xvfb.terminate(10));
  EXPECT_TRUE(service.terminate(10));
}

INSTANTIATE_TEST_SUITE_P(NewListener, WindowRoadTest,
                         ::testing::Values(Case{"guest entry", false}, Case{"login as demo", true}),
                         [](const auto& info) { return std::string(info.param.login ? "LoginAsDemo" : "GuestEntry"); });

}  // namespace
