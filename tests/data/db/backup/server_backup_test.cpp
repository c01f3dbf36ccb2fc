// The server backup against the stand-in service: a backup comes back with its rows, and bytes
// that are no library database are refused with nothing lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "HXALocalizationManager.h"
#include "HXARequestTool.h"
#include "HXAiServerBackupManager.h"
#include "app_service_fixture.h"
#include "plat/json.h"
#include "plat/store/object_store.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"

using plat::store::ObjectStore;

namespace {

// Before each test, turns consent on, stores the bootstrap document, launches and signs in, in
// that order.
class ServerBackupTest : public vexo_test::AppServiceTest {
 protected:
  void SetUp() override {
    AppServiceTest::SetUp();
    setConsent(true);
    storeBootstrapDocument();
    launch();
    logInAs("demo", "demo1234");
  }
  struct Result {
    int calls = 0;
    bool ok = false;
    std::string message;
  };
  // The Result sits behind a shared_ptr held by the completion, so a completion that arrives after
  // waitFor gives up still writes into live memory. The copy returned to the caller is a snapshot.
  Result run(const std::function<void(HXAiServerBackupManager::Completion)>& start) {
    auto r = std::make_shared<Result>();
    start([r](bool ok, const std::string& message) {
      r->calls++;
      r->ok = ok;
      r->message = message;
    });
    EXPECT_TRUE(waitFor([&] { return r->calls > 0; }));
    return *r;
  }
  static void album(const std::string& id) {
    HXADBAlbumModel a;
    a.album_id = id;
    a.subscribe = true;
    ASSERT_TRUE(ObjectStore::shared().saveOrUpdate(a));
  }
  static std::set<std::string> albums() {
    std::set<std::string> ids;
    auto rows = ObjectStore::shared().findAs<HXADBAlbumModel>();
    // An album with no id is counted under the empty string.
    for (const auto& a : rows.value()) ids.insert(a->album_id.value_or(""));
    return ids;
  }
  // The id of the newest backup the service keeps for the user.
  std::string newestBackupId() {
    // Keeps the id of the last item in the answer. If the list is empty or the request fails, the
    // result is empty, which the first test rejects.
    std::string id;
    bool done = false;
    HXARequestTool::issueViewDownloadDatabase(
        [&](const plat::Json& answer) {
          for (const auto& item : answer["items"]) id = item["backup_id"].get<std::string>();
          done = true;
        },
        [&](const std::string&, const std::string&) { done = true; });
    EXPECT_TRUE(waitFor([&] { return done; }));
    return id;
  }
  static std::string fileBytes() {
    // Closes the store before reading, so the comparison sees the file with no connection open.
    ObjectStore::shared().close();
    std::ifstream in(HXADatabaseManager::sharedManager()->databasePath(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::shared_ptr<HXAiServerBackupManager> manager() { return HXAiServerBackupManager::sharedManager(); }
};

TEST_F(ServerBackupTest, ABackupComesBackWithItsRows) {
  album("kept");
  auto backup = run([&](auto c) { manager()->backupDatabaseToServer(c); });
  EXPECT_TRUE(backup.ok);
  EXPECT_EQ(backup.message, HXALocalized("backup.success"));
  // The upload request carries the signed-in user's id as the string "1".
  EXPECT_EQ(lastRequest("backup_upload")["user"], "1");
  const std::string id = newestBackupId();
  ASSERT_FALSE(id.empty());

  // Rows are replaced after the backup, so a working restore must bring back "kept" and drop
  // "later".
  ObjectStore::shared().deleteAll(HXADBAlbumModel::storeSchema());
  album("later");
  auto restore = run([&](auto c) { manager()->restoreDatabaseFromServer(id, c); });
  EXPECT_TRUE(restore.ok);
  EXPECT_EQ(restore.message, HXALocalized("restore.success"));
  EXPECT_TRUE(albums().count("kept"));
  EXPECT_FALSE(albums().count("later"));

  // An id the service does not know ends in failure with the service's own reason appended.
  auto missing = run([&](auto c) { manager()->restoreDatabaseFromServer("no-such-backup", c); });
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.message, HXALocalized("restore.failed") + ": 备份不存在");
}

TEST_F(ServerBackupTest, BytesThatAreNoDatabaseAreRefusedAndNothingIsLost) {
  album("kept");
  bool uploaded = false;
  // Uploads the bytes directly through the request tool, bypassing the manager, so the service
  // holds a backup that is not a database.
  HXARequestTool::issueUploadDatabase(
      "these bytes are not SQLite", [&](const plat::Json&) { uploaded = true; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return uploaded; }));
  const std::string id = newestBackupId();
  const std::string before = fileBytes();

  auto restore = run([&](auto c) { manager()->restoreDatabaseFromServer(id, c); });
  EXPECT_FALSE(restore.ok);
  // Refused bytes leave the file, its rows and any roll-back copy untouched.
  EXPECT_EQ(restore.message, HXALocalized("restore.write_failed"));
  EXPECT_EQ(fileBytes(), before);
  EXPECT_EQ(albums(), (std::set<std::string>{"kept"}));
  EXPECT_FALSE(std::filesystem::exists(HXADatabaseManager::sharedManager()->databasePath().string() + ".backup"));
}

// A failure found before any request (no database file), on a caller's thread that is not the
// main one, still reaches the completion on the main thread.
TEST_F(ServerBackupTest, AnEarlyFailureIsReportedOnTheMainThread) {
  auto m = manager();
  ObjectStore::shared().close();
  std::filesystem::remove(HXADatabaseManager::sharedManager()->databasePath());
  int calls = 0;
  bool onMain = false;
  std::string message;
  // The caller thread is joined before waiting, so the completion's thread is the one checked, not
  // the thread that started the backup.
  std::thread caller([&] {
    m->backupDatabaseToServer([&](bool, const std::string& text) {
      calls++;
      onMain = ctx().dispatcher().isMainThread();
      message = text;
    });
  });
  caller.join();
  ASSERT_TRUE(waitFor([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(onMain);
  // A missing database file is reported with the backup's not-found text, and only once.
  EXPECT_EQ(message, HXALocalized("backup.db_not_found"));
}

}  // namespace
