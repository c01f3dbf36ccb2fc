// Idle cost: the main thread's CPU time over 10 s of real time while a still screen is shown in
// a real window (a private Xvfb display), against the stand-in service on loopback: the login
// screen, the home tab (its banner keeps sliding), the settings tab, the paused player, and a
// chapter playing in the player (also with an album title wider than the player's title, which
// runs sideways) and under the mini player (its cover turns) on the settings tab, on the home
// feed (banner sliding, a full list) and on a long downloads list in the dark theme, beside a
// bare window host that drew one plain frame. Prints each as a share of one
// core (targets: at most 1%, the home tab with its banner at most 2%, a chapter playing at most
// 3%) and the resident memory at the home tab (at
// most 160 MB). VEXO_IDLE_RUNS (default 3) runs each screen that many times and keeps the best;
// VEXO_IDLE_ONLY names the one screen to measure; VEXO_IDLE_TRACE prints each run's main-thread
// CPU per quarter second.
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
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// One run of the probe program on a screen: the main thread's CPU milliseconds over kSeconds and
// the resident memory at the end.
Reading idleOnce(const Display& display, const std::string& screen, const fs::path& home, const fs::path& settings) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = spawn({IDLE_APP},
                    {"DISPLAY=" + display.name, "WAYLAND_DISPLAY=", "VEXO_HOME=" + home.string(),
                     "VEXO_SETTINGS=" + settings.string(), "VEXO_AUDIO_OUTPUT=null", "VEXO_IDLE_SCREEN=" + screen,
                     "VEXO_IDLE_SECONDS=" + std::to_string(kSeconds)},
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

// A full downloads list in the dark theme: 50 downloaded chapters (what the list shows at
// most) of 10 albums.
void addDownloads() {
  plat::Context::current().preferences().setInteger(HXAThemeManager::kThemeModeKey, 1);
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
  const fs::path guest = dir / "guest", demo = dir / "demo", library = dir / "library", longTitle = dir / "long";
  bench::prepareHome(svc, guest, false);
  bench::prepareHome(svc, demo, true);
  bench::prepareHome(svc, library, true, [] { addDownloads(); });
  bench::prepareHome(svc, longTitle, true);

  const char* r = std::getenv("VEXO_IDLE_RUNS");
  const int runs = std::max(1, r ? std::atoi(r) : 3);
  struct Screen {
    const char* name;
    const char* what;
    fs::path home;
    double target;
  };
  const std::vector<Screen> screens = {
      {"bare", "bare window host, one plain frame", guest, 1},
      {"login", "login screen", guest, 1},
      {"home", "home tab, banner sliding", demo, 2},
      {"settings", "settings tab", demo, 1},
      {"player", "player, paused", demo, 1},
      {"playing", "player, playing", demo, 3},
      {"long", "player, playing, long title running", longTitle, 3},
      {"mini", "mini player, playing", demo, 3},
      {"feed", "mini player on the home feed", demo, 3},
      {"library", "mini player on a dark library list", library, 3},
  };
  bool ok = true, failed = false;
  std::printf("main-thread CPU while still, %g s of real time, best of %d\n", kSeconds, runs);
  const char* only = std::getenv("VEXO_IDLE_ONLY");
  for (const auto& s : screens) {
    if (only && *only && std::string(only) != s.name) continue;
    double best = -1, rss = 0;
    for (int i = 0; i < runs; ++i) {
      const Reading reading = idleOnce(display, s.name, s.home, settings);
      if (reading.cpuMs >= 0 && (best < 0 || reading.cpuMs < best)) best = reading.cpuMs;
      if (reading.rssMb > 0 && (rss == 0 || reading.rssMb < rss)) rss = reading.rssMb;
    }
    if (best < 0) {
      std::printf("  %-36s no report\n", s.what);
      failed = true;
      continue;
    }
    const double share = best / (kSeconds * 1000) * 100;
    std::printf("  %-36s %8.1f ms  %5.2f%% of a core (target <= %g%%)\n", s.what, best, share, s.target);
    ok = bench::summaryValue(std::string("idle: ") + s.what, share, "% core", s.target) && ok;
    std::printf("  %-36s %8.1f MB resident\n", "", rss);
    if (std::string(s.name) == "home") ok = bench::summaryValue("resident memory at the home tab", rss, "MB", 160) && ok;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return failed ? 1 : 0;
}
