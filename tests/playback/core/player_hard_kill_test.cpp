// The player killed hard (SIGKILL) while a chapter plays, with no save of its own: a child
// process (this test program run again) plays a ten-minute chapter on the fake engine and the
// virtual clock, reporting the engine's position after every second of play and then waiting for
// the parent's go-ahead. The parent kills it at a given report, so the kill point is known
// exactly. The next launch reads the chapter row from the file the child left: its position lies
// within one checkpoint interval before the kill, also just after a seek.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "player_core_fixture.h"
#include "plat/media_fakes.h"

extern char** environ;

namespace player_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReportFdEnv = "VEXO_PLAYER_KILL_REPORT_FD";
constexpr const char* kGoFdEnv = "VEXO_PLAYER_KILL_GO_FD";
constexpr std::int64_t kChapterMs = 600000;
// The child's seek: after this many reports, the slider is let go here.
constexpr int kSeekAfterReports = 30;
constexpr std::int64_t kSeekTarget = 300000;
constexpr std::int64_t kTick = 250;  // the fake engine's report interval
// The most a kill may lose: one checkpoint interval, or, early in the chapter, the positions
// too early to be stored at all; plus one report interval.
constexpr std::int64_t kMostLost =
    std::max(HXAPlayerCore::kCheckpointIntervalMs, HXAPlayerCore::kMinSavedPosition) + kTick;

void writeLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// One line from the pipe; false at its end.
bool readLine(int fd, std::string& line) {
  line.clear();
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

class PlayerHardKillChild : public PlayerCoreTest {};

// The child's work, run only when the parent starts this program with its pipes in the
// environment (disabled in the normal run).
TEST_F(PlayerHardKillChild, DISABLED_PlaysUntilKilled) {
  const char* reportText = std::getenv(kReportFdEnv);
  const char* goText = std::getenv(kGoFdEnv);
  ASSERT_TRUE(reportText && goText);
  const int report = std::atoi(reportText);
  const int go = std::atoi(goText);
  auto media = plat::FakeMedia::install(ctx());
  makeCore();
  service().control().setChapterAudio("109", 20, 8000);
  plat::FakeSource source;
  source.durationMs = kChapterMs;
  media.engines->addSource(mediaUrl("109", 1), source);
  writeLine(report, "D " + platform().sandboxRoot().string());
  core->play(album("109"), chapter("109", 1), false);
  ASSERT_TRUE(advanceUntil([&] { return core->isPlaying(); }, 5));
  for (int reports = 1;; ++reports) {
    if (reports == kSeekAfterReports + 1) {
      core->sliderTouchDown(kSeekTarget);
      core->sliderTouchUp(kSeekTarget);
    }
    advance(1.0);
    writeLine(report, "P " + std::to_string(media.engines->current()->position()));
    char c;
    if (::read(go, &c, 1) != 1) return;
  }
}

struct Killed {
  fs::path sandbox;
  std::int64_t position = -1;  // the engine's position at the kill
  bool killed = false;
};

// Runs the child and kills it once it has sent `reports` positions (it is then waiting for the
// go-ahead: nothing runs between the report and the kill).
Killed runAndKill(int reports) {
  int toParent[2], toChild[2];
  EXPECT_EQ(::pipe2(toParent, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
  // The child keeps its ends across the exec.
  ::fcntl(toParent[1], F_SETFD, 0);
  ::fcntl(toChild[0], F_SETFD, 0);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kReportFdEnv) + "=" + std::to_string(toParent[1]));
  env.push_back(std::string(kGoFdEnv) + "=" + std::to_string(toChild[0]));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=PlayerHardKillChild.DISABLED_PlaysUntilKilled";
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv{self.data(), filter.data(), disabled.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toParent[1]);
  ::close(toChild[0]);
  Killed out;
  int seen = 0;
  std::string line;
  while (readLine(toParent[0], line)) {
    if (line.rfind("D ", 0) == 0) {
      out.sandbox = line.substr(2);
      continue;
    }
    if (line.rfind("P ", 0) != 0) continue;
    if (++seen >= reports) {
      out.position = std::stoll(line.substr(2));
      ::kill(pid, SIGKILL);
      break;
    }
    EXPECT_EQ(::write(toChild[1], "g", 1), 1);
  }
  ::close(toParent[0]);
  ::close(toChild[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return out;
}

TEST(PlayerHardKill, TheStoredPositionIsWithinOneCheckpointOfTheKill) {
  struct Point {
    const char* name;
    int reports;
  };
  // Before the first position worth storing, around the first checkpoints, later in the chapter,
  // just after the seek and some way past it.
  const Point points[] = {{"3 s", 3},
                          {"12 s", 12},
                          {"26 s", 26},
                          {"1 s after the seek", kSeekAfterReports + 1},
                          {"14 s after the seek", kSeekAfterReports + 14}};
  for (const auto& point : points) {
    SCOPED_TRACE(point.name);
    const Killed run = runAndKill(point.reports);
    ASSERT_TRUE(run.killed) << "the child ended on its own";
    ASSERT_FALSE(run.sandbox.empty());
    ASSERT_GT(run.position, 0);
    std::int64_t stored = -1;
    {
      plat_test::TestOptions options;
      options.sandboxRoot = run.sandbox;
      plat_test::TestPlatform next(options);
      HXADatabaseManager::sharedManager()->initializeDatabase();
      auto found = plat::store::ObjectStore::shared().findAs<HXADBAlbumChaptersModel>(
          {"where BG_album_id=? and BG_chapter_id=?", {std::string("109"), std::int64_t{109 * 1000 + 1 + 500}}});
      ASSERT_TRUE(found && found->size() == 1);
      stored = found->front()->c_time;
    }
    EXPECT_LE(stored, run.position);
    EXPECT_LE(run.position - stored, kMostLost)
        << "killed at " << run.position << ", stored " << stored;
    std::error_code ec;
    fs::remove_all(run.sandbox, ec);
  }
}

}  // namespace
}  // namespace player_test
