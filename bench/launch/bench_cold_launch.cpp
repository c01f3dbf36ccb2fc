// Cold launch of the program: from process start to the first frame that draws the home tab,
// headless, logged in as the demo user, with the stored bootstrap document, against the
// stand-in service on loopback. Run alternately over a home folder whose database holds
// 2 000 albums and 100 000 chapters and over one with an empty database; prints both medians
// and the ratio (target: under 200 ms, the big database at most 1.2 times the empty one).
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HXAAppManager.h"
#include "plat/json.h"
#include "plat/preferences.h"
#include "plat/store/object_store.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"
#include "vexo/models/models.h"

// The parent's environment, copied into each child's after the variables that the launch sets or
// clears have been dropped.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// With 50 chapters each, the big home holds 2000 album rows and 100 000 chapter rows, which is 102
// 000 records.
constexpr int kAlbums = 2000;
constexpr int kChaptersPerAlbum = 50;
// An odd count, so the median is the middle run of the nine (index 4 after sorting).
constexpr int kRuns = 9;

// Microseconds on CLOCK_MONOTONIC, the clock the child's probe prints in its frame line, so the
// two values can be subtracted.
std::int64_t monotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A home folder as the program leaves it after a login: consent given, the bootstrap document
// stored, the demo user's token and profile, and (when big) a listening library in its database.
void prepareHome(vexo::service::StandInService& svc, const fs::path& home, bool big) {
  plat_test::TestOptions options;
  options.sandboxRoot = home;
  options.settings = plat::Settings::fromJson(svc.appSettings());
  // The test platform is rooted at the given home folder, so the preferences and the database
  // written below belong to that folder.
  plat_test::TestPlatform platform(options);
  auto& prefs = platform.ctx().preferences();
  prefs.setBool(HXAAppManager::kPrivacyAgreed, true);
  const std::string document = svc.control().document().dump();
  // The service's bootstrap document is stored as raw bytes under the cache key, as a logged-in
  // program would have left it.
  prefs.setData(HXAAppManager::kHeadJsonCache, plat::Bytes(document.begin(), document.end()));

  httplib::Client client("127.0.0.1", svc.port());
  auto login = client.Post("/api/login", plat::Json{{"account", "demo"}, {"password", "demo1234"}}.dump(), "application/json");
  // Any transport error or non-200 status throws, which ends the benchmark before any launch; the
  // profile request is handled the same way.
  if (!login || login->status != 200) throw std::runtime_error("login failed");
  auto answer = plat::Json::parse(login->body);
  const std::string token = answer.value("auth_token", "");
  httplib::Headers auth{{"Authorization", "Bearer " + token}};
  auto profile = client.Post("/api/profile", auth, "{}", "application/json");
  if (!profile || profile->status != 200) throw std::runtime_error("profile failed");
  auto manager = HXAAppManager::sharedInstance();
  manager->saveAuthToken(token);
  manager->saveUserInfo(HXAUserProfile::fromJson(plat::Json::parse(profile->body)));
  // The user id may come back as a string or a number; a number is saved as its JSON text, e.g. 42
  // becomes "42".
  const auto& id = answer["user_id"];
  manager->savePersistUserId(id.is_string() ? id.get<std::string>() : id.dump());

  auto db = HXADatabaseManager::sharedManager();
  // Both homes get a created and migrated database, so the empty home differs from the big one
  // only by its rows.
  db->initializeDatabase();
  db->checkAndMigrateDatabase();
  if (!big) return;
  std::vector<plat::store::RecordPtr> rows;
  // One album row plus 50 chapter rows per album: 2000 × 51 = 102 000 slots.
  rows.reserve(kAlbums * (kChaptersPerAlbum + 1));
  for (int a = 1; a <= kAlbums; ++a) {
    auto album = std::make_shared<HXADBAlbumModel>();
    album->album_id = std::to_string(100000 + a);
    album->title = "专辑 " + std::to_string(a);
    // Every seventh album is subscribed (285 of 2000) and every tenth is played (200); each played
    // album also has its first two chapters played.
    album->subscribe = a % 7 == 0;
    album->subscribe_time = album->subscribe ? 1'700'000'000'000 + a : 0;
    album->played = a % 10 == 0;
    album->played_pool = std::vector<std::int64_t>{1, 2};
    rows.push_back(album);
    for (int c = 1; c <= kChaptersPerAlbum; ++c) {
      auto chapter = std::make_shared<HXADBAlbumChaptersModel>();
      chapter->album_id = album->album_id;
      // Chapter ids are the album number × 1000 + the chapter number, e.g. album 3, chapter 7
      // gives 3007; they stay unique because c never exceeds 50.
      chapter->chapter_id = static_cast<std::int64_t>(a) * 1000 + c;
      chapter->index = c;
      chapter->title = "第" + std::to_string(c) + "集";
      chapter->played = album->played && c <= 2;
      chapter->follow = c % 100 == 0;
      chapter->c_time = chapter->played ? 15000 : 0;
      chapter->t_time = 1'800'000;
      rows.push_back(chapter);
    }
  }
  // All the rows go to the store in one call, and a failure throws.
  if (!plat::store::ObjectStore::shared().saveOrUpdate(rows)) throw std::runtime_error("rows not stored");
}

// One launch: microseconds from the spawn to the probe's frame.
double launchOnce(const fs::path& home, const fs::path& settings) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and the child closes its copy of the read
  // end.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    // Inherited display and session-bus variables are dropped along with the three the launch
    // sets, so the child finds no display or bus in its environment; the three are then added with
    // this run's values.
    if (v.rfind("VEXO_HOME=", 0) == 0 || v.rfind("VEXO_SETTINGS=", 0) == 0 || v.rfind("VEXO_AUDIO_OUTPUT=", 0) == 0 ||
        v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.push_back("VEXO_HOME=" + home.string());
  env.push_back("VEXO_SETTINGS=" + settings.string());
  env.push_back("VEXO_AUDIO_OUTPUT=null");
  std::vector<char*> envp;
  // envp points into env's strings, so env must stay alive until posix_spawn returns.
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  const std::string shot = (home / "shot.png").string();
  const char* argv[] = {COLD_LAUNCH_APP, "--headless", "--after", "30", "--screenshot", shot.c_str(), nullptr};
  pid_t pid = 0;
  // The start is read just before the spawn, so the time covers process creation and everything up
  // to the probe's frame.
  const std::int64_t start = monotonicMicros();
  int rc = posix_spawn(&pid, COLD_LAUNCH_APP, &actions, nullptr, const_cast<char**>(argv), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end so that read sees end of file once the child exits;
  // otherwise the loop below would wait forever.
  close(out[1]);
  if (rc != 0) throw std::runtime_error("spawn failed");
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  // Reaps the child; success is decided by the frame line in its output.
  waitpid(pid, &status, 0);
  auto at = text.find("frame ");
  if (at == std::string::npos) throw std::runtime_error("no frame reported: " + text);
  // Takes the number after "frame " minus the start, e.g. 5 180 000 - 5 000 000 = 180 000 us.
  return static_cast<double>(std::stoll(text.substr(at + 6)) - start);
}

// The vector is taken by value, so sorting leaves the caller's runs in order; with nine runs it
// returns the fifth smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  vexo::service::StandInService svc;
  svc.start();
  const fs::path dir = plat_test::TestPlatform::makeTempDir("vexo-cold-launch");
  const fs::path settings = dir / "settings.json";
  std::ofstream(settings) << svc.appSettings().dump();
  const fs::path empty = dir / "empty", big = dir / "big";
  prepareHome(svc, empty, false);
  prepareHome(svc, big, true);

  // One launch of each first, so that both start from a warm file cache.
  launchOnce(empty, settings);
  // These two warm-up launches are not recorded.
  launchOnce(big, settings);
  std::vector<double> emptyUs, bigUs;
  // Empty and big alternate within each round, so slow drift over the runs affects both series
  // alike.
  for (int i = 0; i < kRuns; ++i) {
    emptyUs.push_back(launchOnce(empty, settings));
    bigUs.push_back(launchOnce(big, settings));
  }
  // The medians are converted from microseconds to milliseconds.
  const double e = median(emptyUs) / 1000, b = median(bigUs) / 1000;
  std::printf("cold launch to the home tab's first frame (median of %d)\n", kRuns);
  std::printf("  empty database:                        %8.1f ms\n", e);
  std::printf("  %d albums, %d chapters:            %8.1f ms\n", kAlbums, kAlbums * kChaptersPerAlbum, b);
  // The ratio is big over empty, e.g. 168 ms over 160 ms prints 1.05, within the 1.2 target.
  std::printf("  ratio big / empty: %.2f (target <= 1.2); big under 200 ms: %s\n", b / e, b < 200 ? "yes" : "no");
  // A failure to remove the folder is caught in ec and ignored; the run still returns 0.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
