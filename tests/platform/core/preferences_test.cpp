#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <iterator>
#include <thread>
#include <vector>

#include "plat/file_sync.h"
#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/preferences.h"
#include "plat/sim_dispatcher.h"
#include "plat/thread_dispatcher.h"
#include "plat_test/test_platform.h"

namespace {
std::filesystem::path prefsFile(const plat_test::TempDir& dir) { return dir / "Preferences" / "p.json"; }
}  // namespace

TEST(Preferences, TypedValuesSurviveAReopen) {
  const plat_test::TempDir dir("prefs");
  auto file = prefsFile(dir);
  {
    plat::Preferences p(file);
    p.setInteger("DatabaseVersion", 3);
    p.setDouble("ratio", 1.25);
    p.setBool("HXAPrivacyAgreed", true);
    p.setString("HXA_AUTH_TOKEN", "tok");
    p.setData("blob", plat::Bytes{0, 1, 255});
    p.setObject("list", plat::Json::array({1, "two"}));
    p.setObject("dict", plat::Json{{"k", "v"}});
  }
  plat::Preferences p(file);
  EXPECT_EQ(p.integerForKey("DatabaseVersion"), 3);
  EXPECT_DOUBLE_EQ(p.doubleForKey("ratio"), 1.25);
  EXPECT_TRUE(p.boolForKey("HXAPrivacyAgreed"));
  EXPECT_EQ(p.stringForKey("HXA_AUTH_TOKEN"), "tok");
  EXPECT_EQ(p.dataForKey("blob"), (plat::Bytes{0, 1, 255}));
  EXPECT_EQ(*p.arrayForKey("list"), plat::Json::array({1, "two"}));
  EXPECT_EQ((*p.dictionaryForKey("dict"))["k"], "v");
  EXPECT_FALSE(p.dictionaryForKey("blob"));  // bytes are not a dictionary
}

TEST(Preferences, PlatformCoercions) {
  const plat_test::TempDir dir("prefs");
  plat::Preferences p(prefsFile(dir));
  p.setInteger("n", 42);
  p.setString("s", "17abc");
  p.setDouble("d", 2.5);
  struct Case {
    const char* key;
    std::int64_t integer;
    bool boolean;
    std::optional<std::string> text;
  } cases[] = {
      {"absent", 0, false, std::nullopt},
      {"n", 42, true, "42"},
      {"s", 17, true, "17abc"},
      {"d", 2, true, "2.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.integerForKey(c.key), c.integer) << c.key;
    EXPECT_EQ(p.boolForKey(c.key), c.boolean) << c.key;
    EXPECT_EQ(p.stringForKey(c.key), c.text) << c.key;
  }
  p.remove("n");
  EXPECT_FALSE(p.has("n"));
}

TEST(Preferences, WritesAreAtomicAndPrivate) {
  const plat_test::TempDir dir("prefs");
  auto file = prefsFile(dir);
  {
    plat::Preferences p(file);
    p.setString("k", "old");
    ASSERT_TRUE(p.synchronize());
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A crash mid-write leaves a half-written temporary file beside the real one; the real one
  // is still whole and is what a reopen reads.
  auto tmp = file;
  tmp += ".tmp99999";
  std::ofstream(tmp) << "{\"k\": \"ne";
  plat::Preferences reopened(file);
  EXPECT_EQ(reopened.stringForKey("k"), "old");

  // A write replaces the file by rename: the old inode is never modified in place.
  ino_t before = st.st_ino;
  reopened.setString("k", "new");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_NE(st.st_ino, before);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A file that cannot be read gives empty preferences, and is kept under another name before
// the first write replaces it; the log says where.
TEST(Preferences, UnreadableFileIsKeptAsideAndEmptyPreferencesStart) {
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not json", "not json"},
      {"cut off", "{\"HXAAuthToken\": \"abc\", \"DatabaseVersion\": 3"},
      {"nested too deep", "{\"HXAAuthToken\": \"abc\", \"x\": " + deep + "}"},
      {"an array", "[1, 2]"},
      {"random bytes", std::string("\x00\xff\x13\x37\x80\xfe", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat_test::TestPlatform t;
    t.ctx().log().setCapture(true);
    const plat_test::TempDir dir("prefs");
    auto file = prefsFile(dir);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << c.bytes;
    plat::Preferences p(file);
    EXPECT_TRUE(p.allKeys().empty());
    p.setInteger("a", 1);
    EXPECT_EQ(plat::Preferences(file).integerForKey("a"), 1);
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
      if (entry.path().filename().string().rfind("p.json.unreadable-", 0) == 0) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
    const auto lines = t.ctx().log().captured();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(kept[0].string()) != std::string::npos; }))
        << "the log names where the file went";
  }
}

// A written preferences file is forced to the disk as it is, from any thread, while the
// preferences go on changing; a file that is not there is reported.
TEST(Preferences, TheirFileIsSyncedToDiskAsItStands) {
  const plat_test::TempDir dir("prefs");
  auto file = prefsFile(dir);
  plat::Preferences p(file);
  p.setInteger("HXALaunchCount", 7);
  bool synced = false;
  std::thread worker([&] { synced = plat::syncFileToDisk(p.file()); });
  p.setInteger("HXASplashShowCount", 2);
  worker.join();
  EXPECT_TRUE(synced);
  plat::Preferences reopened(file);
  EXPECT_EQ(reopened.integerForKey("HXALaunchCount"), 7);
  EXPECT_EQ(reopened.integerForKey("HXASplashShowCount"), 2);
  EXPECT_FALSE(plat::syncFileToDisk(file.parent_path() / "absent.json"));
}

// The version a write replaces is freed after the next write, not during the write: at most
// one replaced version is held open at any time, and none once the preferences go.
TEST(Preferences, AtMostOneReplacedVersionStaysOpen) {
  const plat_test::TempDir dir("prefs");
  auto file = prefsFile(dir);
  // Descriptors of this process open on a replaced (unlinked) version of the file.
  auto heldVersions = [&] {
    int held = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      auto target = std::filesystem::read_symlink(entry.path(), ec).string();
      if (!ec && target.rfind(file.string(), 0) == 0 && target.find("(deleted)") != std::string::npos) ++held;
    }
    return held;
  };
  {
    plat::Preferences p(file);
    struct Step {
      const char* key;
      int held;  // after the write
    };
    const Step steps[] = {{"first", 0}, {"second", 1}, {"third", 1}, {"fourth", 1}};
    for (const auto& step : steps) {
      p.setInteger(step.key, 1);
      EXPECT_EQ(heldVersions(), step.held) << step.key;
    }
    EXPECT_TRUE(p.synchronize());
    EXPECT_EQ(heldVersions(), 1);
  }
  EXPECT_EQ(heldVersions(), 0);
  plat::Preferences reopened(file);
  EXPECT_EQ(reopened.allKeys().size(), 4u);
}

// A write of the file that fails (no room for its new version) loses nothing: the values stay in
// memory, the file keeps its last version, and the next synchronize that can write puts them all
// in it.
TEST(Preferences, AFailedWriteKeepsTheValuesForTheNextSynchronize) {
  const plat_test::TempDir dir("prefs");
  auto file = prefsFile(dir);
  plat::Preferences p(file);
  p.setInteger("HXALaunchCount", 1);
  ASSERT_TRUE(p.synchronize());
  // The new version is written beside the file first: something in its place makes it fail.
  auto beside = file;
  beside += ".tmp" + std::to_string(::getpid());
  std::filesystem::create_directory(beside);
  p.setInteger("HXALaunchCount", 2);
  p.setString("language", "en");
  EXPECT_FALSE(p.synchronize());
  EXPECT_EQ(p.integerForKey("HXALaunchCount"), 2);
  EXPECT_EQ(plat::Preferences(file).integerForKey("HXALaunchCount"), 1) << "the file keeps its last version";
  std::filesystem::remove(beside);
  EXPECT_TRUE(p.synchronize());
  plat::Preferences reopened(file);
  EXPECT_EQ(reopened.integerForKey("HXALaunchCount"), 2);
  EXPECT_EQ(reopened.stringForKey("language"), "en");
}

// An entry's version tells a reader that keeps something made from its value whether the value
// is still the stored one: it moves with every change of that entry, whatever made it, and with
// nothing else; no entry of any preferences ever takes a version another had.
TEST(Preferences, AnEntrysVersionMovesWithEveryChangeOfItsValueAndNothingElse) {
  const plat_test::TempDir dir("prefs");
  auto file = prefsFile(dir);
  plat::Preferences p(file);
  EXPECT_EQ(p.version("k"), 0u);  // absent
  const std::uint64_t setVersion = p.setData("k", plat::Bytes{1});
  EXPECT_NE(setVersion, 0u);
  EXPECT_EQ(p.version("k"), setVersion);
  struct Step {
    const char* name;
    std::function<void()> change;
    bool moves;
  };
  const Step steps[] = {
      {"the same bytes again", [&] { p.setData("k", plat::Bytes{1}); }, false},
      {"another entry", [&] { p.setString("other", "x"); }, false},
      {"other bytes", [&] { p.setData("k", plat::Bytes{2}); }, true},
      {"another type", [&] { p.setString("k", "text"); }, true},
      {"staged", [&] { p.stageObject("k", plat::Json{{"a", 1}}); }, true},
      {"removed, then the same value set again", [&] { p.remove("k"); p.stageObject("k", plat::Json{{"a", 1}}); }, true},
  };
  std::vector<std::uint64_t> seen = {setVersion};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const std::uint64_t before = p.version("k");
    step.change();
    EXPECT_EQ(p.version("k") != before, step.moves);
    if (step.moves) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), p.version("k")), 0);
      seen.push_back(p.version("k"));
    }
  }
  p.remove("k");
  EXPECT_EQ(p.version("k"), 0u);
  // The same file opened again: what it holds has a version no entry had before.
  p.setData("k", plat::Bytes{3});
  ASSERT_TRUE(p.synchronize());
  plat::Preferences reopened(file);
  EXPECT_NE(reopened.version("k"), 0u);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), reopened.version("k")), 0);
  EXPECT_NE(reopened.version("k"), p.version("k"));
}

namespace {
// Preferences written on a serial queue of a simulated dispatcher, each write counted with the
// thread it ran on.
struct CoalescedPrefs {
  plat::SimDispatcher dispatcher;
  plat_test::TempDir dir{"prefs"};
  std::filesystem::path file = prefsFile(dir);
  std::unique_ptr<plat::Preferences> prefs =
      std::make_unique<plat::Preferences>(file, dispatcher.serial("preferences"), dispatcher.clock());
  int writes = 0;
  int writesOnMain = 0;
  std::size_t bytes = 0;
  CoalescedPrefs() {
    prefs->setWriteObserver([this](std::size_t size) {
      ++writes;
      bytes += size;
      if (dispatcher.isMainThread()) ++writesOnMain;
    });
  }
  // What another process reading the file now finds.
  plat::Json onDisk() const {
    std::ifstream in(file, std::ios::binary);
    if (!in) return plat::Json();
    return plat::parseJson(std::string(std::istreambuf_iterator<char>(in), {}));
  }
};
}  // namespace

// Changes are in memory at once; the file takes them from a queue of its own, at most once per
// second however many come and however they are spread, and every value reaches it within a
// second of its change.
TEST(Preferences, ChangesAreReadAtOnceAndWrittenAtMostOnceASecondOffTheMainThread) {
  const struct Case {
    const char* name;
    int changes;
    double spacing;  // seconds between two changes (0: all in one turn)
    int maxWrites;
  } cases[] = {
      {"a thousand changes in one turn", 1000, 0, 1},
      {"a change every 10 ms for 3 s", 300, 0.01, 4},
      {"a change every 0.4 s for 4 s", 10, 0.4, 5},
      {"a change every 2 s", 4, 2.0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoalescedPrefs t;
    t.dispatcher.main().async([&] {
      for (int i = 0; i < c.changes; ++i) {
        if (c.spacing == 0) {
          t.prefs->setInteger("api_cache_timestamp_" + std::to_string(i), i);
          t.prefs->synchronize();
        } else {
          t.dispatcher.main().after(c.spacing * i, [&t, i] {
            t.prefs->setInteger("counter", i);
            t.prefs->synchronize();
            EXPECT_EQ(t.prefs->integerForKey("counter"), i) << "read back at once";
          });
        }
      }
      EXPECT_EQ(t.writesOnMain, 0);
    });
    t.dispatcher.runUntilIdle();
    EXPECT_EQ(t.writesOnMain, 0) << "no write on the thread that made the change";
    const double span = c.spacing * c.changes;
    // Every second of simulated time, the file holds every change made over a second before.
    for (double at = 0; at < span + 1.0; at += 0.25) {
      t.dispatcher.advance(0.25);
      if (c.spacing > 0) {
        const double madeBy = at + 0.25 - 1.0;  // changes made by then are in the file
        const int setByThen = madeBy < 0 ? -1 : std::min(c.changes - 1, static_cast<int>(madeBy / c.spacing + 1e-9));
        if (setByThen >= 0) {
          const auto disk = t.onDisk();
          ASSERT_TRUE(disk.is_object()) << "at " << at;
          EXPECT_GE(disk.value("counter", -1), setByThen) << "at " << at;
        }
      }
    }
    t.dispatcher.advance(1.0);
    EXPECT_LE(t.writes, c.maxWrites);
    EXPECT_GE(t.writes, 1);
    EXPECT_EQ(t.writesOnMain, 0);
    const auto disk = t.onDisk();
    if (c.spacing == 0) {
      EXPECT_EQ(disk.size(), static_cast<std::size_t>(c.changes));
    } else {
      EXPECT_EQ(disk.value("counter", -1), c.changes - 1);
    }
  }
}

// The last change before the end reaches the file without waiting for the queue: flush (the
// app's termination) writes it on the calling thread, and so do the preferences when they go.
TEST(Preferences, TheLastChangeReachesTheFileAtFlushAndWhenThePreferencesGo) {
  for (const bool byFlush : {true, false}) {
    SCOPED_TRACE(byFlush ? "flush" : "the preferences go");
    CoalescedPrefs t;
    t.prefs->setInteger("HXA_LaunchCount", 1);
    t.dispatcher.advance(0.5);
    ASSERT_EQ(t.onDisk().value("HXA_LaunchCount", 0), 1);
    t.prefs->setInteger("HXA_LaunchCount", 2);  // due a second after the last write
    t.prefs->setString("language", "en");
    t.dispatcher.runUntilIdle();
    EXPECT_EQ(t.onDisk().value("HXA_LaunchCount", 0), 1) << "coalesced, not written yet";
    if (byFlush) {
      EXPECT_TRUE(t.prefs->flush());
    } else {
      t.prefs.reset();
    }
    EXPECT_EQ(t.onDisk().value("HXA_LaunchCount", 0), 2);
    EXPECT_EQ(t.onDisk().value("language", ""), "en");
    // The write that was due finds nothing left to write.
    const int writes = t.writes;
    t.dispatcher.advance(2.0);
    EXPECT_EQ(t.writes, writes);
  }
}

// A data value made later (a profile of megabytes) is made once: by the writer as it writes the
// file, off the thread that set it, unless a read or a flush needs it first. One set again before
// it is made is never made; a maker that fails leaves the key without a value and the rest written.
TEST(Preferences, ADeferredDataValueIsMadeOnceByTheWriterOrWhoeverNeedsItFirst) {
  const plat::Bytes bytes{'{', '"', 0, 255, '}'};
  const struct Case {
    const char* name;
    std::function<void(CoalescedPrefs&)> after;  // what follows the set, on the main thread
    bool throws;
    int made;          // times the maker ran
    bool madeOnMain;   // where it ran
    std::optional<plat::Bytes> stored;
  } cases[] = {
      {"made by the writer", [](CoalescedPrefs&) {}, false, 1, false, bytes},
      {"read at once", [&](CoalescedPrefs& t) { EXPECT_EQ(t.prefs->dataForKey("HXA_USER_INFO"), bytes); }, false, 1,
       true, bytes},
      {"flushed", [](CoalescedPrefs& t) { EXPECT_TRUE(t.prefs->flush()); }, false, 1, true, bytes},
      {"set again before it was made", [](CoalescedPrefs& t) { t.prefs->setData("HXA_USER_INFO", plat::Bytes{7}); },
       false, 0, false, plat::Bytes{7}},
      {"a maker that throws", [](CoalescedPrefs&) {}, true, 1, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoalescedPrefs t;
    int made = 0;
    bool madeOnMain = false;
    t.dispatcher.main().async([&] {
      const auto version = t.prefs->setDeferredData("HXA_USER_INFO", [&, throws = c.throws] {
        ++made;
        madeOnMain = t.dispatcher.isMainThread();
        if (throws) throw std::runtime_error("no text");
        return bytes;
      });
      EXPECT_EQ(t.prefs->version("HXA_USER_INFO"), version);
      t.prefs->setInteger("HXA_LaunchCount", 3);
      c.after(t);
    });
    t.dispatcher.advance(2.0);
    EXPECT_EQ(t.prefs->dataForKey("HXA_USER_INFO"), c.stored);
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(madeOnMain, c.madeOnMain);
    const auto disk = t.onDisk();
    EXPECT_EQ(disk.value("HXA_LaunchCount", 0), 3);
    plat::Preferences reopened(t.file);
    EXPECT_EQ(reopened.dataForKey("HXA_USER_INFO"), c.stored);
  }
}

// A coalesced write that fails keeps every value in memory and the file's last version, tells
// the next synchronize, and is tried again later, less often while it keeps failing.
TEST(Preferences, AFailedCoalescedWriteIsTriedAgainLater) {
  CoalescedPrefs t;
  t.prefs->setInteger("HXALaunchCount", 1);
  t.dispatcher.advance(1.0);
  auto beside = t.file;
  beside += ".tmp" + std::to_string(::getpid());
  std::filesystem::create_directory(beside);  // the new version cannot be written
  t.prefs->setInteger("HXALaunchCount", 2);
  t.dispatcher.advance(1.0);
  EXPECT_FALSE(t.prefs->synchronize());
  EXPECT_EQ(t.prefs->integerForKey("HXALaunchCount"), 2);
  EXPECT_EQ(t.onDisk().value("HXALaunchCount", 0), 1);
  t.dispatcher.advance(60.0);
  EXPECT_LE(t.dispatcher.pendingCount(), 1u) << "one try waits at a time";
  std::filesystem::remove(beside);
  t.dispatcher.advance(61.0);
  EXPECT_TRUE(t.prefs->synchronize());
  EXPECT_EQ(t.onDisk().value("HXALaunchCount", 0), 2);
}

// A process killed at any moment while its preferences change and are written leaves a file that
// is whole: the old version or the new one, never a mix or a cut.
TEST(Preferences, AKillAtAnyMomentLeavesAWholeFile) {
  for (const int killAfter : {1, 25, 250, 1000}) {
    SCOPED_TRACE(killAfter);
    const plat_test::TempDir dir("prefs");
    const auto file = prefsFile(dir);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      plat::ThreadDispatcher dispatcher(1);
      plat::Preferences p(file, dispatcher.serial("preferences"), dispatcher.clock(), 0.001);
      const std::string pad(16 * 1024, 'x');
      for (int i = 0;; ++i) {
        // Each value names its change and its padding, so a mix of two versions shows.
        p.setObject("state", plat::Json{{"i", i}, {"pad", pad + std::to_string(i)}});
        p.setInteger("i", i);
        p.synchronize();
        if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(1);
      }
    }
    ::close(fds[1]);
    int got = 0, last = -1;
    while (got < killAfter && ::read(fds[0], &last, sizeof last) == sizeof last) ++got;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(fds[0]);
    if (!std::filesystem::exists(file)) continue;  // killed before its first write
    std::ifstream in(file, std::ios::binary);
    const auto disk = plat::parseJson(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(disk.is_object()) << "the file is whole";
    const int i = disk["state"]["i"].get<int>();
    EXPECT_EQ(disk["state"]["pad"], std::string(16 * 1024, 'x') + std::to_string(i));
    EXPECT_GE(disk.value("i", -1), i - 1);
    EXPECT_LE(disk.value("i", -1), i);
    EXPECT_LE(i, last + 1);
  }
}
