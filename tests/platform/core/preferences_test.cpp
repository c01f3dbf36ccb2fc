#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "plat/file_sync.h"
#include "plat/json.h"
#include "plat/preferences.h"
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
