// The profile tab opened for an account whose name and e-mail come from the stand-in service on
// loopback, drawn with the app's own text metrics (pango) and renderer (cairo, one pixel per
// point). Three accounts, each opened in a process of its own (the service runs in this one), so
// that the memory figures are the app's alone:
//   - a usual name and e-mail, the baseline;
//   - a name and an e-mail of 3 MB each;
//   - a name of one letter under 35 000 combining marks.
// For each: the tab's first frame (the push, its loading, layout and drawing; target <= 10x the
// reference work timed in the same run, about 100 ms) and, of that, the reading of the stored
// profile alone; the tab laid out and drawn again with its texts measured afresh (target <= 10x
// the reference work; the ratio to the usual name printed); the resident memory before it opens
// and the peak while it opens (target <= 120 MB). For the 3 MB account also the longest stretch
// the main thread was held: storing the profile from the service's answer (as a login does), or
// any opening's first frame or its laying out and drawing again (target as the first frame's).
#include <httplib.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/reference_work.h"
#include "../support/bench_app.h"
#include "../support/summary.h"
#include "HXAAppManager.h"
#include "HXAProfileFlow.h"
#include "HXAUserViewController.h"
#include "plat/json.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/display_list.h"
#include "plat/render/pango_measurer.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"
#include "vexo/models/models.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOpenings = 5;  // the first warms up
// The targets of every name: its first frame, and its laid out and drawn again, within 10 times
// the reference work timed in the same run (about 100 ms); the peak while it opens within 120 MB.
constexpr double kFrameTarget = 10;
constexpr double kPeakTargetMB = 120;

struct Account {
  const char* name;
  std::string username, email;
};

std::vector<Account> accounts() {
  std::string huge;
  while (huge.size() < 3'000'000) huge += "长名字 Long name ";
  huge += "终";
  std::string marked = "U";
  for (int i = 0; i < 35'000; ++i) marked += "\u0301";
  return {{"usual", "演示用户", "demo@example.invalid"},
          {"3MB", huge, huge + "@example.invalid"},
          {"35000marks", marked, "m@example.invalid"}};
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's resident memory now, or its peak since the last resetPeak() ("VmRSS", "VmHWM").
double residentMB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field) + 1) / 1024;
  return 0;
}

// Starts the peak over from what is resident now (what was freed given back first): what logging
// in, or an earlier opening, took is left out.
void resetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

plat::Json call(httplib::Client& client, const std::string& path, const plat::Json& body, const std::string& token = "") {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  auto res = client.Post(path, headers, body.dump(), "application/json");
  if (!res || res->status != 200) {
    std::fprintf(stderr, "%s failed\n", path.c_str());
    std::_Exit(1);
  }
  return plat::Json::parse(res->body, nullptr, false);
}

void markAll(const plat::ui::ViewPtr& v) {
  v->setNeedsLayout();
  v->setNeedsDisplay();
  for (const auto& s : v->subviews()) markAll(s);
}

// One account, in this process, against the service whose settings and bootstrap document the
// file holds: logged in as a login stores it, then the tab opened kOpenings times. Prints
// "<first frame ms> <profile read ms> <laid out and drawn ms> <resident MB> <peak MB>".
int runAccount(const Account& a, const std::string& serviceFile) {
  std::ifstream in(serviceFile);
  const plat::Json service = plat::Json::parse(in);
  bench::AppAgainstService app(service["settings"], service["document"], "vexo-bench-profile-tab");
  httplib::Client client("127.0.0.1", service["port"].get<int>());
  const plat::Json login = call(client, "/api/login", {{"account", a.name}, {"password", "pw1234"}});
  const std::string token = login.value("auth_token", "");
  auto manager = HXAAppManager::sharedInstance();
  manager->saveAuthToken(token);
  const plat::Json profile = call(client, "/api/profile", plat::Json::object(), token);
  // Storing the service's profile is a main-thread stretch of its own, as at a login.
  auto start = Clock::now();
  manager->saveUserInfo(HXAUserProfile::fromJson(profile));
  const plat::Json& id = login["user_id"];
  manager->savePersistUserId(id.is_string() ? id.get<std::string>() : id.dump());
  app.dispatcher->runMainOnce(0);
  const double storing = msSince(start);

  resetPeak();
  const double before = residentMB("VmRSS:");
  std::vector<double> frames, reads, layouts;
  double peak = 0;
  for (int i = 0; i < kOpenings; ++i) {
    // Each opening's peak from what is resident when it starts.
    resetPeak();
    // Each opening measures and draws its texts afresh: the measurer's sizes and the renderer's
    // layouts of the last one would answer this one's texts at once. The fonts stay loaded.
    plat::render::installPangoTextMeasurer(plat::ui::Runtime::current());
    auto renderer = std::make_unique<plat::render::CairoRenderer>(1);
    start = Clock::now();
    auto screen = HXAUserViewController::create();
    app.nav->pushViewController(screen, false);
    app.dispatcher->runMainOnce(0);
    renderer->render(plat::render::buildDisplayList(*app.window));
    const double frame = msSince(start);
    if (!screen->isViewLoaded() || screen->usernameLabel()->text() != a.username) {
      std::fprintf(stderr, "the profile tab did not show the name\n");
      return 1;
    }
    // What the tab reads at each load.
    start = Clock::now();
    const auto content = HXAProfileContent::current();
    const double read = msSince(start);
    // Laid out and drawn again, its texts measured afresh.
    plat::render::installPangoTextMeasurer(plat::ui::Runtime::current());
    renderer = std::make_unique<plat::render::CairoRenderer>(1);
    markAll(app.window);
    start = Clock::now();
    app.window->layoutIfNeeded();
    renderer->render(plat::render::buildDisplayList(*app.window));
    const double layout = msSince(start);
    if (i > 0) {
      peak = std::max(peak, residentMB("VmHWM:"));
      frames.push_back(frame);
      reads.push_back(read);
      layouts.push_back(layout);
    }
    app.nav->popToRootViewControllerAnimated(false);
    screen.reset();
    app.dispatcher->runMainOnce(0);
  }
  // The longest the main thread was held: storing the profile, or any opening's first frame or
  // its laying out and drawing again.
  double longest = storing;
  for (double t : frames) longest = std::max(longest, t);
  for (double t : layouts) longest = std::max(longest, t);
  std::printf("%.3f %.3f %.3f %.1f %.1f %.3f %.3f\n", bench::median(frames), bench::median(reads), bench::median(layouts),
              before, peak, storing, longest);
  return 0;
}

struct Figures {
  bool ok = false;
  double frameMs = 0, readMs = 0, layoutMs = 0, beforeMB = 0, peakMB = 0, storingMs = 0, longestMs = 0;
};

// The account's figures from a process of its own.
Figures measureApart(const char* self, const Account& a, const std::string& serviceFile) {
  const std::string command = std::string("'") + self + "' " + a.name + " '" + serviceFile + "'";
  FILE* out = popen(command.c_str(), "r");
  Figures f;
  if (!out) return f;
  f.ok = std::fscanf(out, "%lf %lf %lf %lf %lf %lf %lf", &f.frameMs, &f.readMs, &f.layoutMs, &f.beforeMB, &f.peakMB,
                     &f.storingMs, &f.longestMs) == 7;
  f.ok = pclose(out) == 0 && f.ok;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    for (const auto& a : accounts())
      if (a.name == std::string(argv[1])) return runAccount(a, argv[2]);
    return 2;
  }
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;

  vexo::service::StandInService service;
  service.start();
  const auto dir = plat_test::TestPlatform::makeTempDir("vexo-bench-profile-tab-service");
  const std::string serviceFile = (dir / "service.json").string();
  std::ofstream(serviceFile) << plat::Json{{"settings", service.appSettings()},
                                           {"document", service.control().document()},
                                           {"port", service.port()}}
                                    .dump();
  const auto all = accounts();
  {
    httplib::Client client("127.0.0.1", service.port());
    for (const auto& a : all)
      call(client, "/api/register",
           {{"account", a.name}, {"username", a.username}, {"password", "pw1234"}, {"confirm_password", "pw1234"},
            {"gender", "男"}, {"email", a.email}, {"phone", "555"}});
  }

  // The figures are waits on the monotonic clock, and so is the reference work beside them.
  bench::ReferenceWork reference(bench::ReferenceWork::Clock::Wall);
  reference.measure();
  std::vector<Figures> figures;
  for (const auto& a : all) {
    figures.push_back(measureApart(self, a, serviceFile));
    const Figures& f = figures.back();
    if (!f.ok) {
      std::fprintf(stderr, "the %s account failed\n", a.name);
      return 1;
    }
    std::printf("profile tab, %s name: first frame %.2f ms, of which reading the stored profile %.2f ms; laid out and "
                "drawn afresh %.2f ms (medians of %d); resident %.1f MB before it opens, peak %.1f MB while it opens\n",
                a.name, f.frameMs, f.readMs, f.layoutMs, kOpenings - 1, f.beforeMB, f.peakMB);
    std::printf("profile tab, %s name: storing the profile %.2f ms; longest main-thread stretch %.2f ms\n", a.name,
                f.storingMs, f.longestMs);
  }
  bool ok = true;
  reference.measure();
  const Figures& usual = figures[0];
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string what = std::string("profile tab, ") + all[i].name + " name";
    if (i > 0)
      std::printf("%s: laid out and drawn %.2f ms / %.2f ms with the usual name = %.2fx; first frame %.2f ms / %.2f ms "
                  "= %.2fx\n",
                  what.c_str(), figures[i].layoutMs, usual.layoutMs, figures[i].layoutMs / usual.layoutMs,
                  figures[i].frameMs, usual.frameMs, figures[i].frameMs / usual.frameMs);
    ok &= reference.summary(what + ", first frame", figures[i].frameMs, kFrameTarget);
    if (i > 0) ok &= reference.summary(what + ", laid out and drawn", figures[i].layoutMs, kFrameTarget);
    ok &= bench::summaryValue(what + ", peak memory while it opens", figures[i].peakMB, "MB", kPeakTargetMB);
    if (all[i].name == std::string("3MB"))
      ok &= reference.summary("3 MB profile, longest main-thread stretch", figures[i].longestMs, kFrameTarget);
  }
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
