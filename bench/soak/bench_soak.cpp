// A long session in one run of the app against the stand-in service, driven through hit
// testing as a listener would: a demo login, then five rounds of album pages opened and left,
// chapters started on libmpv (null audio output), the player with its chapter sheet, theme
// switches, a language change, the home banner cycling and a return from the background (with
// its splash). After each round it prints the process's resident memory, its heap, its threads,
// the live views and the live libmpv instances; the figures are end / first round (chapter
// engines and ad videos) (targets: memory at most 1.05x, threads and libmpv instances back to
// the first round's, views equal).
//
// The memory figure is the resident size once the allocator has given its free pages back (as
// the app does on entering the background). Before that, it carries whatever free space the
// arenas still hold resident from the last video's decoder: with the heap in use, the arenas,
// threads, views and libmpv instances level from round to round, that part alone moved the
// resident size by several megabytes up and down between rounds, which says nothing about
// what the session keeps. Both are printed.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <string>

#include "HXALocalizationManager.h"
#include "HXAThemeManager.h"
#include "e2e_fixture.h"
#include "plat/kits/nav_bar.h"
#include "plat/memory.h"
#include "plat/mpv_engine.h"
#include "plat/video_output.h"
#include "plat/ui/diagnostics.h"
#include "support/summary.h"

namespace {

using namespace plat::ui;

// The program sets its heap up before any thread starts (plat::render::runApp); so does this run.
[[maybe_unused]] const bool heapSetUp = (plat::setUpHeap(), true);

constexpr int kRounds = 5;
constexpr int kAlbumOpensPerRound = 20;
constexpr int kChapterStartsPerRound = 10;
constexpr int kPlayerOpensPerRound = 4;
constexpr int kThemeSwitchesPerRound = 2;
constexpr const char* kAlbums[] = {"101", "102", "103", "104", "105"};

// A line of /proc/self/status as a number ("VmRSS", "Threads").
double procStatus(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1));
  }
  return 0;
}

// The process's threads by name, for telling which kind grew between two points.
std::string threadNames() {
  std::map<std::string, int> count;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    ++count[name];
  }
  std::string out;
  for (const auto& [name, n] : count) out += name + " x" + std::to_string(n) + "  ";
  return out;
}

struct Figures {
  std::string threadNames;
  // Resident before and after the allocator's free pages go back (see the top of the file).
  double untrimmedMb = 0, rssMb = 0, anonMb = 0, fileMb = 0;
  double heapMb = 0, arenaMb = 0, mappedMb = 0, threads = 0, views = 0, engines = 0;
};

class SoakRun : public e2e_test::AppRoadTest {
 protected:
  void SetUp() override {
    AppRoadTest::SetUp();
    // The program keeps no log lines; the tests' capture would grow with the session.
    ctx().log().setCapture(false);
  }

  Figures figures() {
    // A video on show (the banner's video page, a splash) holds a libmpv instance and its
    // threads until it ends or is left: the figures are taken once none is open, so that both
    // rounds are counted in the same state (an output that never closes shows in the count).
    if (auto videos = ctx().service<plat::VideoOutputFactory>()) realUntil([&] { return videos->liveCount() == 0; }, 30);
    // What was released in the last turns is gone before counting.
    runUntilIdle();
    Figures f;
    f.untrimmedMb = procStatus("VmRSS") / 1024;
    const auto heap = mallinfo2();
    f.heapMb = static_cast<double>(heap.uordblks) / (1024 * 1024);
    f.mappedMb = static_cast<double>(heap.hblkhd) / (1024 * 1024);
    f.arenaMb = static_cast<double>(heap.arena) / (1024 * 1024);
    plat::releaseFreeMemory();
    f.rssMb = procStatus("VmRSS") / 1024;
    f.anonMb = procStatus("RssAnon") / 1024;
    f.fileMb = procStatus("RssFile") / 1024;
    f.threads = procStatus("Threads");
    f.threadNames = threadNames();
    f.views = static_cast<double>(plat::ui::liveViewCount());
    f.engines = static_cast<double>(plat::liveMpvHandles());
    return f;
  }

  bool back() {
    auto nav = std::dynamic_pointer_cast<plat::kits::NavBarNavigationController>(
        robot().topController() ? robot().topController()->navigationController() : nullptr);
    if (!nav || nav->viewControllers().size() < 2) return false;
    nav->popViewControllerAnimated(true);
    robot().settle();
    return true;
  }

  void round(int r) {
    for (int i = 0; i < kAlbumOpensPerRound; ++i) {
      auto page = tapAlbumInFeed(kAlbums[i % std::size(kAlbums)]);
      ASSERT_TRUE(pageLoaded(page)) << "round " << r << " album " << i;
      ASSERT_TRUE(back());
    }
    for (int i = 0; i < kChapterStartsPerRound; ++i) {
      auto page = tapAlbumInFeed("102");
      ASSERT_TRUE(pageLoaded(page));
      ASSERT_TRUE(tapChapter(page, 1 + i % 8)) << "round " << r << " chapter " << i;
      auto screen = player();
      ASSERT_TRUE(realUntil([&] { return screen->getIsPlaying() && position() > 0; }, 20)) << "no audio";
      // The chapter sheet on some of the player's openings.
      if (i < kPlayerOpensPerRound) {
        ASSERT_TRUE(realUntil([&] { return screen->allChapters() && !screen->allChapters()->empty(); }, 10));
        ASSERT_TRUE(robot().tap(screen->playView()->listBtn()));
        robot().settle();
        if (screen->chapterSheet() && robot().presented()) {
          robot().presented()->dismissViewControllerAnimated(true, nullptr);
          robot().settle();
        }
      }
      ASSERT_TRUE(robot().tap(screen->playView()->backBtn()));
      robot().settle();
      ASSERT_TRUE(back());
    }
    // Paused before the app goes to the background.
    if (player()->getIsPlaying()) player()->playerPause();
    for (int i = 0; i < kThemeSwitchesPerRound; ++i) {
      HXAThemeManager::sharedManager()->setThemeMode(i % 2 ? 1 : 2);
      robot().settle();
    }
    if (r < 4) {
      HXALocalizationManager::sharedManager()->setCurrentLanguage(r % 3 + 1);
      robot().settle();
    }
    // The banner cycles on the home tab; then a return from the background with its splash.
    robot().tapTab(0);
    advance(15);
    robot().enterBackground();
    advance(60);
    robot().becomeActive();
    advance(10);
    robot().settle();
    // A video splash closes at its video's end, which libmpv reaches in real time.
    ASSERT_TRUE(realUntil([&] { return !robot().presented(); }, 30)) << "round " << r << ": the splash closes";
  }
};

TEST_F(SoakRun, LongSession) {
  service().control().setChapterAudio("102", 20, 8000);
  demoAlbumsFirst({101, 102, 103, 104, 105});
  useDemoAds();
  setConsent(true);
  storeBootstrapDocument();
  logInAs("demo", "demo1234");
  launch();
  ASSERT_EQ(rootClassName(), "HXASysTabBarController");
  // The launch splash runs its course.
  advance(10);
  robot().settle();
  ASSERT_TRUE(realUntil([&] { return !robot().presented(); }, 30)) << "the launch splash closes";
  Figures first, last;
  for (int r = 0; r < kRounds; ++r) {
    round(r);
    if (HasFatalFailure()) return;
    last = figures();
    if (r == 0) first = last;
    std::printf("round %d: resident %.1f MB (%.1f before free pages go back; anonymous %.1f, files %.1f), "
                "heap in use %.1f MB, arenas %.1f MB, large blocks %.1f MB, threads %.0f, views %.0f, "
                "libmpv instances %.0f\n",
                r + 1, last.rssMb, last.untrimmedMb, last.anonMb, last.fileMb, last.heapMb, last.arenaMb, last.mappedMb,
                last.threads, last.views, last.engines);
    std::fflush(stdout);
  }
  std::printf("\n%-22s %12s %12s\n", "", "first round", "end");
  std::printf("%-22s %12.1f %12.1f\n", "resident memory (MB)", first.rssMb, last.rssMb);
  std::printf("%-22s %12.1f %12.1f\n", "  before trim (MB)", first.untrimmedMb, last.untrimmedMb);
  std::printf("%-22s %12.1f %12.1f\n", "  anonymous (MB)", first.anonMb, last.anonMb);
  std::printf("%-22s %12.1f %12.1f\n", "  files (MB)", first.fileMb, last.fileMb);
  std::printf("%-22s %12.1f %12.1f\n", "heap in use (MB)", first.heapMb, last.heapMb);
  std::printf("%-22s %12.1f %12.1f\n", "heap arenas (MB)", first.arenaMb, last.arenaMb);
  std::printf("%-22s %12.1f %12.1f\n", "large blocks (MB)", first.mappedMb, last.mappedMb);
  std::printf("%-22s %12.0f %12.0f\n", "threads", first.threads, last.threads);
  std::printf("  first round: %s\n  end: %s\n", first.threadNames.c_str(), last.threadNames.c_str());
  std::printf("%-22s %12.0f %12.0f\n", "live views", first.views, last.views);
  std::printf("%-22s %12.0f %12.0f\n", "live libmpv instances", first.engines, last.engines);
  bench::summaryRatio("soak: resident memory, end / first round", last.rssMb, first.rssMb, "MB", 1.05);
  bench::summaryRatio("soak: threads, end / first round", last.threads, first.threads, "", 1.0);
  bench::summaryRatio("soak: live views, end / first round", last.views, first.views, "", 1.0);
  bench::summaryValue("soak: live libmpv instances beyond the first round's", last.engines - first.engines, "", 0);
}

}  // namespace
