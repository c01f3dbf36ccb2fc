// The data layer killed hard (SIGKILL) at varied points: a child process (this test program run
// again) saves rows as the player, the sync and a chapter start do, backs the database up to the
// cloud folder and restores the newest backup, and notes every write once it has committed. The parent kills it after a given number
// of notes, or while a restore stands between the copy of the live file and the rename of the
// new one. After each kill the next launch opens the file without deleting it, the integrity
// check answers "ok", and every row whose write had committed is there.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "HXAiCloudBackupManager.h"
#include "backup_fixture.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"

extern char** environ;

namespace fs = std::filesystem;
using plat::store::ObjectStore;

namespace {

constexpr const char* kFolderEnv = "VEXO_HARD_KILL_FOLDER";
constexpr const char* kPipeEnv = "VEXO_HARD_KILL_FD";
constexpr const char* kSwapStepEnv = "VEXO_HARD_KILL_SWAP_STEP";
constexpr const char* kCloudStepEnv = "VEXO_HARD_KILL_CLOUD_STEP";

// The child's notes: one line per committed write, appended with one write() each, and one
// byte per note on the pipe to the parent.
class Notes {
 public:
  Notes(const fs::path& file, int pipe) : fd_(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600)), pipe_(pipe) {}
  ~Notes() { ::close(fd_); }
  void note(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(::write(pipe_, "n", 1), 1);
  }

 private:
  int fd_;
  int pipe_;
};

// The rows the notes say were committed: album speed and subscription time, chapter position.
// Every value written is the number of its round, so a row may hold a larger value (written,
// then killed before its note) but never a smaller one.
struct Rows {
  std::map<std::string, std::int64_t> speed, subscribed;
  std::map<std::pair<std::string, std::int64_t>, std::int64_t> position;
};

// The states the file may be in after the kill: the one the notes end in, and, when the kill
// came during a restore, the backup's as well.
std::vector<Rows> statesAfter(const fs::path& notesFile) {
  std::ifstream in(notesFile);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Rows rows;
  std::map<int, Rows> snapshots;
  std::optional<int> restoring;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (lines.eof() && !text.empty() && text.back() != '\n') break;  // cut off by the kill
    std::istringstream f(line);
    std::string kind;
    f >> kind;
    if (kind == "A") {
      std::string id;
      std::int64_t v;
      f >> id >> v;
      rows.speed[id] = v;
    } else if (kind == "T") {
      std::string id;
      std::int64_t v;
      f >> id >> v;
      rows.subscribed[id] = v;
    } else if (kind == "C") {
      std::string id;
      std::int64_t chapter, v;
      f >> id >> chapter >> v;
      rows.position[{id, chapter}] = v;
    } else if (kind == "S") {
      int k;
      f >> k;
      snapshots[k] = rows;
    } else if (kind == "r") {
      int k;
      f >> k;
      restoring = k;
    } else if (kind == "R") {
      int k;
      f >> k;
      rows = snapshots.at(k);
      restoring.reset();
    }
  }
  std::vector<Rows> states{rows};
  if (restoring) states.push_back(snapshots.at(*restoring));
  return states;
}

// What is missing from the file or older there than `rows` says; empty when nothing.
std::string shortfall(const Rows& rows) {
  std::ostringstream out;
  for (const auto& [id, v] : rows.speed) {
    auto row = HXADBAlbumModel::getAlbumByAlbumId(id);
    if (!row || static_cast<std::int64_t>(row->speed) < v) out << "album " << id << " speed " << v << "; ";
  }
  for (const auto& [id, v] : rows.subscribed) {
    auto row = HXADBAlbumModel::getAlbumByAlbumId(id);
    if (!row || row->subscribe_time < v || !row->subscribe) out << "album " << id << " subscribed " << v << "; ";
  }
  for (const auto& [key, v] : rows.position) {
    auto found = ObjectStore::shared().findAs<HXADBAlbumChaptersModel>(
        {"where BG_album_id=? and BG_chapter_id=?", {key.first, key.second}});
    if (!found || found->empty() || found->front()->c_time < v)
      out << "chapter " << key.first << "/" << key.second << " position " << v << "; ";
  }
  return out.str();
}

std::shared_ptr<HXAAlbumModel> albumModel(const std::string& id) {
  auto a = std::make_shared<HXAAlbumModel>();
  a->album_id = id;
  a->title = "Album " + id;
  return a;
}

std::shared_ptr<HXAAlbumChapterItemModel> chapterModel(std::int64_t id) {
  auto c = std::make_shared<HXAAlbumChapterItemModel>();
  c->chapter_id = id;
  c->index = id;
  c->title = "Chapter " + std::to_string(id);
  return c;
}

// The child's work, run only when the parent starts this program with the folder in the
// environment (disabled in the normal run).
TEST(HardKillChild, DISABLED_Workload) {
  const char* folder = std::getenv(kFolderEnv);
  const char* pipeText = std::getenv(kPipeEnv);
  ASSERT_TRUE(folder && pipeText);
  const int pipe = std::atoi(pipeText);
  plat_test::TestOptions options;
  options.sandboxRoot = folder;
  plat_test::TestPlatform p(options);
  auto db = HXADatabaseManager::sharedManager();
  db->initializeDatabase();
  db->checkAndMigrateDatabase();
  auto& store = ObjectStore::shared();
  if (const char* step = std::getenv(kSwapStepEnv)) {
    // Held at this step of a restore's swap until killed.
    const std::string target = step;
    store.setSwapFaultForTesting([target, pipe](const std::string& s) {
      if (s != target) return false;
      EXPECT_EQ(::write(pipe, "K", 1), 1);
      while (true) ::pause();
      return false;
    });
  }
  Notes notes(fs::path(folder) / "notes.txt", pipe);
  auto cloud = std::make_shared<plat::ScriptedCloudContainer>(p.ctx(), fs::path(folder) / "cloud");
  p.ctx().setService<plat::CloudContainer>(cloud);
  if (const char* step = std::getenv(kCloudStepEnv)) {
    // Held at this step of a backup's copy into the cloud folder until killed.
    const std::string target = step;
    cloud->setHoldForTesting([target, pipe](const std::string& s, const fs::path&) {
      if (s != target) return;
      EXPECT_EQ(::write(pipe, "K", 1), 1);
      while (true) ::pause();
    });
  }
  auto icloud = HXAiCloudBackupManager::sharedManager();
  // Runs a backup or a restore to its completion; true when it succeeded.
  auto runToEnd = [&](const std::function<void(HXAiCloudBackupManager::Completion)>& start) {
    bool done = false, ok = false;
    start([&](bool success, const std::string&) {
      done = true;
      ok = success;
    });
    for (int i = 0; i < 100 && !done; ++i) p.runUntilIdle();
    return ok;
  };
  int snapshots = 0;
  for (std::int64_t round = 1; round <= 400; ++round) {
    const std::string albumId = "a" + std::to_string(round % 7);
    const std::int64_t chapterId = round % 5;
    // A player save: the rows made on first play, then only the player's columns.
    ASSERT_TRUE(HXADBAlbumModel::getOrCreateDBAlbumWithModel(albumModel(albumId)));
    ASSERT_TRUE(HXADBAlbumModel::updateColumns(albumId, [&](HXADBAlbumModel& r) { r.speed = static_cast<double>(round); }));
    notes.note("A " + albumId + " " + std::to_string(round));
    ASSERT_TRUE(HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(albumModel(albumId), chapterModel(chapterId), ""));
    ASSERT_TRUE(HXADBAlbumChaptersModel::updateColumns(albumId, chapterId, [&](HXADBAlbumChaptersModel& r) { r.c_time = round; }));
    notes.note("C " + albumId + " " + std::to_string(chapterId) + " " + std::to_string(round));
    if (round % 4 == 0) {
      // A chapter start: both rows in one commit.
      {
        HXADBAlbumChaptersModel::RowWriteBatch batch;
        HXADBAlbumModel::updateColumns(albumId, [&](HXADBAlbumModel& r) { r.speed = static_cast<double>(round); });
        HXADBAlbumChaptersModel::updateColumns(albumId, chapterId, [&](HXADBAlbumChaptersModel& r) { r.c_time = round; });
      }
      notes.note("A " + albumId + " " + std::to_string(round));
      notes.note("C " + albumId + " " + std::to_string(chapterId) + " " + std::to_string(round));
    }
    if (round % 6 == 0) {
      // A sync step's save: rows read afresh under the row-edit lock, marked, saved in one
      // transaction.
      std::vector<plat::store::RecordPtr> rows;
      std::lock_guard lock(HXADBAlbumChaptersModel::rowEditLock());
      for (int k = 0; k < 3; ++k) {
        auto row = HXADBAlbumModel::getAlbumByAlbumId("a" + std::to_string((round + k) % 7));
        if (!row) continue;
        row->subscribe = true;
        row->subscribe_time = round;
        rows.push_back(row);
      }
      ASSERT_TRUE(store.saveOrUpdate(rows));
      for (const auto& r : rows)
        notes.note("T " + std::static_pointer_cast<HXADBAlbumModel>(r)->album_id.value_or("") + " " + std::to_string(round));
    }
    if (round % 10 == 0) {
      // A cloud backup (its upload watch runs on the virtual clock).
      ASSERT_TRUE(runToEnd([&](HXAiCloudBackupManager::Completion c) { icloud->backupDatabaseToICloud(c); }));
      ++snapshots;
      // Dated by their names, so that the newest is the newest whatever the file system says.
      for (const auto& e : icloud->getICloudBackupList())
        cloud->setModified(e.path, *HXAiCloudBackupManager::dateFromBackupName(e.name));
      notes.note("S " + std::to_string(snapshots));
    }
    if (round % 15 == 0 && snapshots > 0) {
      // A restore of the newest backup.
      notes.note("r " + std::to_string(snapshots));
      ASSERT_TRUE(runToEnd([&](HXAiCloudBackupManager::Completion c) { icloud->restoreDatabaseFromICloud(c); }));
      notes.note("R " + std::to_string(snapshots));
    }
  }
}

class HardKillTest : public ::testing::Test {
 protected:
  struct Run {
    bool killed = false;
    int notes = 0;
  };
  // Runs the child in `folder` and kills it after `notesBeforeKill` notes, or (with a swap step)
  // when it is held at that step of a restore. Reads the pipe only: no timing is involved.
  Run runChild(const fs::path& folder, int notesBeforeKill, const std::string& swapStep) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kFolderEnv) + "=" + folder.string());
    env.push_back(std::string(kPipeEnv) + "=" + std::to_string(fds[1]));
    if (!swapStep.empty()) env.push_back(std::string(kSwapStepEnv) + "=" + swapStep);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=HardKillChild.DISABLED_Workload";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv{self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    Run run;
    char c;
    while (::read(fds[0], &c, 1) == 1) {
      if (c == 'n') ++run.notes;
      if ((swapStep.empty() && run.notes >= notesBeforeKill) || c == 'K') {
        ::kill(pid, SIGKILL);
        break;
      }
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!run.killed) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed on its own";
    }
    return run;
  }
};

TEST_F(HardKillTest, EveryCommittedRowSurvivesAKillAndTheNextLaunchKeepsTheFile) {
  struct Point {
    int notes;             // kill after this many notes
    const char* swapStep;  // or while a restore is held at this step
  };
  // Early rows, a chapter start, a sync's save, around the first backup and the first restore,
  // later rounds; and a restore held between the copy of the live file and the rename.
  const Point points[] = {{1, ""}, {7, ""}, {23, ""}, {52, ""}, {90, ""}, {0, "rename"}, {0, "journal"}};
  for (const auto& point : points) {
    SCOPED_TRACE(std::string("after ") + std::to_string(point.notes) + " notes " + point.swapStep);
    const fs::path folder = plat_test::TestPlatform::makeTempDir("vexo-hard-kill");
    auto run = runChild(folder, point.notes, point.swapStep);
    EXPECT_TRUE(run.killed);
    {
      plat_test::TestOptions options;
      options.sandboxRoot = folder;
      plat_test::TestPlatform next(options);
      auto db = HXADatabaseManager::sharedManager();
      const fs::path file = db->databasePath();
      db->initializeDatabase();
      db->checkAndMigrateDatabase();
      // Opened, not deleted: no copy set aside, the version as it was.
      for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".pre-migration-"), std::string::npos) << entry.path();
      EXPECT_EQ(next.ctx().preferences().integerForKey("DatabaseVersion"), 3);
      auto check = ObjectStore::shared().execute("pragma integrity_check");
      ASSERT_TRUE(check);
      ASSERT_EQ(check->size(), 1u);
      EXPECT_EQ(std::get<std::string>((*check)[0].begin()->second), "ok");
      std::string missing;
      bool whole = false;
      for (const auto& state : statesAfter(folder / "notes.txt")) {
        const std::string gap = shortfall(state);
        if (gap.empty()) whole = true;
        missing += gap;
      }
      EXPECT_TRUE(whole) << missing;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
}

// What a kill leaves behind is gone after the next launch: a backup stopped while it copied
// into the cloud folder (half written) or before its copy took the backup's name, and a restore
// stopped during its swap. No file carries a backup's name unless it is a whole database, no
// temporary copy, staged file, roll-back copy or snapshot stays, and the library is sound.
TEST_F(HardKillTest, AKillDuringABackupOrARestoreLeavesNoShortBackupAndNoLeftoverAfterTheNextLaunch) {
  const struct {
    const char* cloudStep;  // a backup held at this step of its copy into the cloud folder
    const char* swapStep;   // or a restore held at this step of its swap
  } points[] = {{"copy", ""}, {"move", ""}, {"", "rename"}, {"", "journal"}};
  for (const auto& point : points) {
    SCOPED_TRACE(std::string("held at ") + point.cloudStep + point.swapStep);
    const fs::path folder = plat_test::TestPlatform::makeTempDir("vexo-hard-kill");
    if (*point.cloudStep) ::setenv(kCloudStepEnv, point.cloudStep, 1);
    auto run = runChild(folder, *point.cloudStep ? 1 << 30 : 0, point.swapStep);
    ::unsetenv(kCloudStepEnv);
    EXPECT_TRUE(run.killed);
    const fs::path backups = folder / "cloud" / "Documents" / "DatabaseBackups";
    // Half a copy under a name that only the launch cleanup knows, never under a backup's name.
    if (std::string(point.cloudStep) == "copy") {
      bool partial = false;
      for (const auto& entry : fs::directory_iterator(backups))
        partial = partial || entry.path().filename().string().find(".partial-") != std::string::npos;
      EXPECT_TRUE(partial);
    }
    {
      plat_test::TestOptions options;
      options.sandboxRoot = folder;
      plat_test::TestPlatform next(options);
      next.ctx().setService<plat::CloudContainer>(
          std::make_shared<plat::ScriptedCloudContainer>(next.ctx(), folder / "cloud"));
      auto db = HXADatabaseManager::sharedManager();
      db->initializeDatabase();
      db->checkAndMigrateDatabase();
      HXAiCloudBackupManager::sharedManager()->removeLeftoverCopies();
      EXPECT_FALSE(db->damagedFileKeptAside());
      auto check = ObjectStore::shared().execute("pragma integrity_check");
      ASSERT_TRUE(check);
      ASSERT_EQ(check->size(), 1u);
      EXPECT_EQ(std::get<std::string>((*check)[0].begin()->second), "ok");
      const fs::path file = db->databasePath();
      for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "vexo.db" || name == "vexo.db-journal") << "left behind: " << entry.path();
      }
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(next.ctx().sandbox().temporary(), ec))
        EXPECT_EQ(entry.path().filename().string().find("vexo-snapshot-"), std::string::npos) << entry.path();
      std::error_code none;
      for (const auto& entry : fs::directory_iterator(backups, none)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".partial-"), std::string::npos) << "left behind: " << entry.path();
        if (name.rfind("backup_", 0) == 0) {
          EXPECT_EQ(ObjectStore::checkDatabaseFile(entry.path(), HXADatabaseManager::libraryTables()), std::nullopt)
              << entry.path();
        }
      }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
}

}  // namespace
