/*
 * Tests plat::Context through plat_test::TestPlatform. Shared instances are made once per context
 * and destroyed with it. Services freed during teardown can no longer find other services. A
 * restart keeps sandbox files and preferences but drops instances held in memory. Settings are
 * read from a JSON file. CountingManager's static counters record construction and destruction, so
 * tests reset them before relying on them.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "plat/json.h"
#include "plat_test/test_platform.h"

namespace {
struct CountingManager {
  static int made;
  static int freed;
  CountingManager() { ++made; }
  ~CountingManager() { ++freed; }
  int value = 0;
};
int CountingManager::made = 0;
int CountingManager::freed = 0;
}  // namespace

TEST(Context, SharedInstancesAreMadeOnceAndFreedWithTheContext) {
  // The counters are static and carry over from earlier tests in the same process.
  CountingManager::made = CountingManager::freed = 0;
  {
    plat_test::TestPlatform p;
    auto a = p.ctx().shared<CountingManager>();
    a->value = 7;
    // While p is alive, Context::current() reaches the same context as p.ctx(), and so the same
    // instance.
    EXPECT_EQ(plat::Context::current().shared<CountingManager>()->value, 7);
    EXPECT_EQ(CountingManager::made, 1);
  }
  EXPECT_EQ(CountingManager::freed, 1);
  // Destroying the platform frees the shared instance once and leaves no current context.
  EXPECT_EQ(plat::Context::currentOrNull(), nullptr);
  // The next test's context starts fresh.
  plat_test::TestPlatform q;
  EXPECT_EQ(q.ctx().shared<CountingManager>()->value, 0);
}

namespace {
// A service whose destructor looks services up again, as views freed by a service do.
struct LookingBackService {
  ~LookingBackService() {
    // currentOrNull is used because this destructor runs while the context is being torn down.
    if (auto* ctx = plat::Context::currentOrNull()) {
      sawOther = ctx->service<CountingManager>() != nullptr;
      lookedUp = true;
    }
  }
  static bool lookedUp, sawOther;
};
// sawOther starts as true, so the check below passes only if the destructor ran and found no
// CountingManager.
bool LookingBackService::lookedUp = false, LookingBackService::sawOther = true;
}  // namespace

TEST(Context, ServicesFreedWithTheContextFindNoServicesLeft) {
  LookingBackService::lookedUp = false;
  {
    plat_test::TestPlatform p;
    p.ctx().setService<CountingManager>(std::make_shared<CountingManager>());
    p.ctx().setService<LookingBackService>(std::make_shared<LookingBackService>());
  }
  EXPECT_TRUE(LookingBackService::lookedUp);
  // The context was still current during teardown, since lookedUp is set, but the other service
  // could no longer be looked up.
  EXPECT_FALSE(LookingBackService::sawOther);
}

TEST(Context, RestartKeepsFilesAndPreferencesButNotMemory) {
  plat_test::TestPlatform p;
  p.ctx().shared<CountingManager>()->value = 3;
  p.ctx().preferences().setString("HXA_USER_ID", "u1");
  auto docs = p.ctx().sandbox().documents();
  EXPECT_TRUE(std::filesystem::is_directory(docs));
  p.restart();
  EXPECT_EQ(p.ctx().preferences().stringForKey("HXA_USER_ID"), "u1");
  // After restart, the shared instance is a new default one (value 0), while the preference set
  // before the restart survives.
  EXPECT_EQ(p.ctx().shared<CountingManager>()->value, 0);
  EXPECT_EQ(p.ctx().sandbox().documents(), docs);
}

TEST(Context, SettingsComeFromTheSettingsFile) {
  plat_test::TestPlatform p;
  EXPECT_EQ(p.ctx().settings().string(plat::Settings::kFingerprintSalt), "0123456789");
  EXPECT_FALSE(p.ctx().settings().string("no_such_value"));
  const plat_test::TempDir dir("settings");
  auto file = dir / "s.json";
  // The number 5 in the mirrors array is not a string, and strings() skips it.
  std::ofstream(file) << R"({"mirrors": ["http://127.0.0.1:1/a", 5, "http://127.0.0.1:1/b"]})";
  auto s = plat::Settings::load(file);
  EXPECT_EQ(s.strings("mirrors"), (std::vector<std::string>{"http://127.0.0.1:1/a", "http://127.0.0.1:1/b"}));
  // A missing settings file gives empty settings instead of an error.
  EXPECT_TRUE(plat::Settings::load(file.parent_path() / "missing.json").raw().empty());
}
