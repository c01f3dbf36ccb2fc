// Idle cost: the main thread's CPU time over 10 s of real time while a screen is shown in a real
// window (a private Xvfb display), against the stand-in service on loopback with its default ads
// (the home feed's banner carousel with its image and video pages), as a person gets the
// screens: the login screen; the home feed with nothing playing; a chapter playing, or paused,
// in the full player (a short title, and an album title wider than the player's title, which
// runs sideways; paused, also with the chapter sheet or the share alert open over it, and with
// its window minimised, where the whole process is measured); and under the mini player over the home feed (light and dark), the settings
// tab, the home tab's downloads page (50 downloaded chapters) and its subscriptions page (the
// "many" account's 250 albums, dark theme), and over the home feed while the banner shows its
// video page (a video longer than the run, so that its frames come all through the 10 s: the
// feed's dearest 10 s); beside a bare window host that drew one plain frame,
// and a bare SDL window that sends a box of the running title's size at its frame rate (the
// floor any window pays for that animation, printed beside the long-title rows).
// Every screen runs VEXO_IDLE_RUNS times (default 5), each in a new process on a home folder
// that an earlier launch already warmed (its ad creatives and covers cached, as a person's are),
// and the median and the highest of its runs are printed as shares of one core, each beside
// its target: a chapter playing at most 2.5 % (median) and 3 % (highest), a paused chapter
// (but on the home feed, whose banner slides) at most 0.5 %, a minimised window at most 0.2 %, the login screen at most 1 %, the
// home feed with nothing playing at most 2 % and 3 %; and the resident memory at the home feed
// (at most 160 MB). VEXO_IDLE_ONLY names the screens to measure, by commas (the probe's
// names, see idle_app.cpp); VEXO_IDLE_TRACE prints each run's main-thread CPU per quarter second and the
// banner's pages; VEXO_IDLE_WRAP runs each probe under a tool (its words before the program).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/bench_app.h"
#include "../support/prepared_home.h"
#include "HXAThemeManager.h"
#include "plat/store/object_store.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "../support/summary.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 10;

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    fs::path p = fs::path(dirs.substr(at, end - at)) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
    at = end + 1;
  }
  return {};
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int outFd) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool replaced = false;
    for (const auto& x : extraEnv) replaced |= v.rfind(x.substr(0, x.find('=') + 1), 0) == 0;
    if (!replaced) env.push_back(v);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp, args;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = argv;
  for (auto& v : a) args.push_back(v.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A private X display: the first free number, served by Xvfb until the process ends.
struct Display {
  pid_t server = -1;
  std::string name;
  explicit Display(const std::string& xvfb) {
    for (int k = 150 + static_cast<int>(getpid() % 100); k < 500; ++k) {
      if (fs::exists("/tmp/.X" + std::to_string(k) + "-lock") || fs::exists("/tmp/.X11-unix/X" + std::to_string(k)))
        continue;
      name = ":" + std::to_string(k);
      server = spawn({xvfb, name, "-screen", "0", "800x1000x24", "-nolisten", "tcp"}, {}, -1);
      break;
    }
    // Ready once its socket is there.
    for (int i = 0; i < 200 && server > 0; ++i) {
      if (fs::exists("/tmp/.X11-unix/X" + name.substr(1))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Display() {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }
};

struct Reading {
  double cpuMs = -1;  // negative: the probe reported nothing
  double rssMb = 0;
};

// One run of the probe program on a screen: the main thread's CPU milliseconds over `seconds`
// and the resident memory at the end.
Reading idleOnce(const Display& display, const std::string& screen, const fs::path& home, const fs::path& settings,
                 double seconds) {
  int out[2];
  if (pipe(out) != 0) return {};
  // VEXO_IDLE_WRAP runs the probe under a tool (a profiler): its words come before the program.
  std::vector<std::string> command;
  if (const char* wrap = std::getenv("VEXO_IDLE_WRAP")) {
    std::string word;
    for (const char* c = wrap;; ++c) {
      if (*c && *c != ' ') {
        word += *c;
        continue;
      }
      if (!word.empty()) command.push_back(std::exchange(word, {}));
      if (!*c) break;
    }
  }
  command.push_back(IDLE_APP);
  pid_t pid = spawn(command,
                    {"DISPLAY=" + display.name, "WAYLAND_DISPLAY=", "VEXO_HOME=" + home.string(),
                     "VEXO_SETTINGS=" + settings.string(), "VEXO_AUDIO_OUTPUT=null", "VEXO_IDLE_SCREEN=" + screen,
                     "VEXO_IDLE_SECONDS=" + std::to_string(seconds)},
                    out[1]);
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return {};
  }
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  Reading r;
  if (std::getenv("VEXO_IDLE_TRACE")) std::fputs(text.c_str(), stdout);  // the trace lines as well
  if (auto at = text.find("idle "); at != std::string::npos) r.cpuMs = std::atof(text.c_str() + at + 5);
  if (auto at = text.find("rss "); at != std::string::npos) r.rssMb = std::atof(text.c_str() + at + 4);
  return r;
}

void setDarkTheme() { plat::Context::current().preferences().setInteger(HXAThemeManager::kThemeModeKey, 1); }

// A full downloads list: 50 downloaded chapters (what the list shows at most) of 10 albums.
void addDownloads() {
  auto& store = plat::store::ObjectStore::shared();
  for (int a = 0; a < 10; ++a) {
    auto album = std::make_shared<HXADBAlbumModel>();
    album->album_id = std::to_string(200 + a);
    album->title = "专辑 " + std::to_string(a + 1);
    if (!store.saveOrUpdate(*album)) throw std::runtime_error(store.lastError());
    for (int c = 1; c <= 5; ++c) {
      auto chapter = std::make_shared<HXADBAlbumChaptersModel>();
      chapter->album_id = album->album_id;
      chapter->chapter_id = (200 + a) * 1000 + c;
      chapter->index = c;
      chapter->title = "第" + std::to_string(c) + "集";
      chapter->download = true;
      chapter->play_time = 1700000000000 + a * 10 + c;
      if (!store.saveOrUpdate(*chapter)) throw std::runtime_error(store.lastError());
    }
  }
}

std::string fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

int main() {
  const std::string xvfb = findProgram("Xvfb");
  if (xvfb.empty()) {
    std::printf("Xvfb is not installed: the idle benchmark needs a window\n");
    return 0;
  }
  Display display(xvfb);
  if (display.server <= 0) {
    std::printf("no private X display could be started\n");
    return 1;
  }
  vexo::service::StandInService svc;
  svc.start();
  // Chapters long enough to go on playing through the settling time and the measure.
  svc.control().setChapterAudio("102", 180, 8000);
  const fs::path dir = plat_test::TestPlatform::makeTempDir("vexo-idle");
  const fs::path settings = dir / "settings.json";
  std::ofstream(settings) << svc.appSettings().dump();
  // The long title has a home of its own: the album's stored row keeps the title it was first
  // played with.
  const fs::path guest = dir / "guest", demo = dir / "demo", demoDark = dir / "demo-dark", downloads = dir / "downloads",
                 many = dir / "many", longTitle = dir / "long", demoVideo = dir / "demo-video";
  bench::prepareHome(svc, guest, false);
  bench::prepareHome(svc, demo, true);
  bench::prepareHome(svc, demoDark, true, [] { setDarkTheme(); });
  bench::prepareHome(svc, downloads, true, [] { addDownloads(); });
  bench::prepareHome(svc, many, true, [] { setDarkTheme(); }, {"many", "many1234"});
  bench::prepareHome(svc, longTitle, true);
  bench::prepareHome(svc, demoVideo, true);

  const char* r = std::getenv("VEXO_IDLE_RUNS");
  const int runs = std::max(1, r ? std::atoi(r) : 5);
  struct Screen {
    const char* name;  // the probe's
    const char* what;
    fs::path home;
    double medianTarget, highestTarget;  // % of a core
  };
  constexpr double kPlaying = 2.5, kPlayingHighest = 3, kPaused = 0.5;
  const std::vector<Screen> screens = {
      {"bare", "bare window host, one plain frame", guest, 1, 1},
      {"login", "login screen", guest, 1, 1},
      {"home", "home feed, nothing playing", demo, 2, 3},
      {"feed", "mini player on the home feed", demo, kPlaying, kPlayingHighest},
      {"feed", "mini player on the home feed, dark", demoDark, kPlaying, kPlayingHighest},
      {"playing", "player, playing", demo, kPlaying, kPlayingHighest},
      {"player", "player, paused", demo, kPaused, kPaused},
      // No target: what a window pays for a box that changes every frame of the running title
      // (SDL's wait, the box written and sent), with nothing of the app; the long-title rows
      // are printed beside it.
      {"floor", "bare window, a 276 x 30 box sent at 30 fps", guest, 0, 0},
      {"long", "player, playing, long title", longTitle, kPlaying, kPlayingHighest},
      {"long-paused", "player, paused, long title", longTitle, kPaused, kPaused},
      // The running title under a sheet's or an alert's dim, and in a window nobody sees (every
      // thread of the process counted).
      {"long-sheet", "player, paused, long title, chapter sheet", longTitle, kPaused, kPaused},
      {"long-alert", "player, paused, long title, share alert", longTitle, kPaused, kPaused},
      {"long-minimised", "player, paused, long title, minimised, process", longTitle, 0.2, 0.2},
      {"settings", "mini player on settings", demo, kPlaying, kPlayingHighest},
      {"settings-paused", "mini player on settings, paused", demo, kPaused, kPaused},
      {"downloads", "mini player on downloads", downloads, kPlaying, kPlayingHighest},
      {"downloads-paused", "mini player on downloads, paused", downloads, kPaused, kPaused},
      {"subscriptions", "mini player on 250 subscriptions, dark", many, kPlaying, kPlayingHighest},
      {"subscriptions-paused", "mini player on 250 subscriptions, dark, paused", many, kPaused, kPaused},
      {"feed-video", "mini player on the home feed, banner video", demoVideo, kPlaying, kPlayingHighest},
  };
  // The banner's video creatives last this long for the row that measures while one plays (its
  // home is warmed with them); the other rows keep the service's short clips.
  constexpr double kVideoPageSeconds = 60;
  bool failed = false;
  std::printf("main-thread CPU, %g s of real time per run, %d runs per screen: median and highest\n", kSeconds, runs);
  const char* only = std::getenv("VEXO_IDLE_ONLY");
  std::set<fs::path> warmed;
  double floorMedian = 0;
  for (const auto& s : screens) {
    const std::string name = s.name;
    if (only && *only && ("," + std::string(only) + ",").find("," + name + ",") == std::string::npos) continue;
    svc.control().setVideoSeconds(name == "feed-video" ? kVideoPageSeconds : 2);
    // A launch before the measured ones: the ad creatives and covers are cached as after a
    // person's earlier use, so that the banner has its video pages from the first run on.
    // (The video row's warming waits for the mini player alone: the video page comes once cached.)
    if (warmed.insert(s.home).second && name != "bare" && name != "floor")
      idleOnce(display, name == "feed-video" ? "feed" : s.name, s.home, settings, 0);
    std::vector<double> shares, rss;
    for (int i = 0; i < runs; ++i) {
      const Reading reading = idleOnce(display, s.name, s.home, settings, kSeconds);
      if (reading.cpuMs < 0) continue;
      shares.push_back(reading.cpuMs / (kSeconds * 1000) * 100);
      rss.push_back(reading.rssMb);
    }
    if (shares.empty()) {
      std::printf("  %-46s no report\n", s.what);
      failed = true;
      continue;
    }
    const double median = bench::median(shares), highest = *std::max_element(shares.begin(), shares.end());
    std::string each;
    for (double v : shares) {
      if (!each.empty()) each += ' ';
      each += fixed(v);
    }
    if (name == "floor") {
      std::printf("  %-46s median %5.2f%%  highest %5.2f%% of a core (no target: the floor)  runs: %s\n", s.what, median,
                  highest, each.c_str());
      floorMedian = median;
      continue;
    }
    std::printf("  %-46s median %5.2f%%  highest %5.2f%% of a core (targets <= %g%%, <= %g%%)  runs: %s\n", s.what,
                median, highest, s.medianTarget, s.highestTarget, each.c_str());
    if ((name == "long" || name == "long-paused") && floorMedian > 0)
      std::printf("  %-46s median %.1fx the floor's\n", "", median / floorMedian);
    bench::summaryValue(std::string("idle: ") + s.what + ", median", median, "% core", s.medianTarget);
    bench::summaryValue(std::string("idle: ") + s.what + ", highest", highest, "% core", s.highestTarget);
    if (shares.size() < static_cast<std::size_t>(runs)) {
      std::printf("  %-46s %zu of %d runs reported\n", "", shares.size(), runs);
      failed = true;
    }
    if (std::string(s.name) == "home") {
      std::printf("  %-46s %8.1f MB resident (median)\n", "", bench::median(rss));
      bench::summaryValue("resident memory at the home feed", bench::median(rss), "MB", 160);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return failed ? 1 : 0;
}
