// The database file gone wrong, as the person meets it in the running app against the stand-in
// service: a damaged file replaced by a new one (at the launch, or by the page check after it),
// after which the account's lists come back from the service with the addresses the app had
// and the notice tells what became of them; and a file that cannot be opened at all, which is
// left as it is and told at every launch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "AppDelegate.h"
#include "HXAAppManager.h"
#include "HXADataSyncManager.h"
#include "HXAHomeSubscribeViewController.h"
#include "HXARequestTool.h"
#include "app_service_fixture.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "plat/ui/ui.h"
#include "plat_test/faulty_disk.h"
#include "vexo/config/HXAAppModel.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"

namespace {

namespace fs = std::filesystem;
using plat::store::ObjectStore;

class DatabaseRecoveryTest : public vexo_test::AppServiceTest {
 protected:
  fs::path databaseFile() { return ctx().sandbox().documents() / "vexo.db"; }
  std::shared_ptr<HXADataSyncManager> sync() { return HXADataSyncManager::sharedInstance(); }
  bool listsSynced() {
    return sync()->getSyncStatus(HXADataSyncManager::kSyncTypeSubscriptions) == HXADataSyncManager::kStatusDone &&
           sync()->getSyncStatus(HXADataSyncManager::kSyncTypeFavorites) == HXADataSyncManager::kStatusDone;
  }
  // Ends the running app (its memory goes, files and preferences stay) without a new launch.
  void endApp() {
    robot().settle();
    robot().app().setDelegate(nullptr);
    platform().restart();
    ctx().log().setCapture(true);
  }
  static std::set<std::string> subscribedAlbums() {
    std::set<std::string> ids;
    auto rows = ObjectStore::shared().findAs<HXADBAlbumModel>({"where BG_subscribe=1", {}});
    for (const auto& a : rows.value_or(std::vector<HXADBAlbumModel::Ptr>{})) ids.insert(a->album_id.value_or(""));
    return ids;
  }
  // The subscriptions list as the person opens it.
  std::set<std::string> shownSubscriptions() {
    auto page = HXAHomeSubscribeViewController::create();
    auto nav = robot().topController()->navigationController();
    if (!nav) return {"(no navigation)"};
    nav->pushViewController(page, false);
    robot().settle();
    page->collectionView()->layoutIfNeeded();
    std::set<std::string> ids;
    for (const auto& album : page->albums()) ids.insert(album->album_id.value_or(""));
    nav->popViewControllerAnimated(false);
    robot().settle();
    return ids;
  }
  // Every regular file below the sandbox that holds an SQLite database.
  std::vector<fs::path> databaseFilesInSandbox() {
    std::vector<fs::path> found;
    for (const auto& folder : {ctx().sandbox().documents(), ctx().sandbox().library(), ctx().sandbox().temporary()}) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        char head[16] = {};
        if (in.read(head, sizeof head) && std::string(head, sizeof head) == std::string("SQLite format 3\0", 16))
          found.push_back(it->path());
      }
    }
    return found;
  }
};

// Damage the file, the account's list changed on the service in between: the lists come back
// from the service (every list request reaches it, no cached answer stands in), with the API
// addresses the app had, and the notice says whether they came back.
struct ReplacedCase {
  const char* name;
  const char* account;
  const char* password;
  bool latePage;    // damage in a late page of a big library (the background check finds it)
  bool listFails;   // the service fails the subscription list after the damage
  std::set<std::string> before;  // the account's subscriptions at the first launch
  const char* added;             // subscribed on the service after the first sync
};

void PrintTo(const ReplacedCase& c, std::ostream* os) { *os << c.name; }

std::set<std::string> manySubscriptions() {
  std::set<std::string> ids;
  for (int id = 2001; id < 2001 + 250; ++id) ids.insert(std::to_string(id));
  return ids;
}

class ReplacedDatabaseTest : public DatabaseRecoveryTest, public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(ReplacedDatabaseTest, ListsComeBackFromTheServiceWithTheAddressesKept) {
  const auto& c = GetParam();
  setConsent(true);
  storeBootstrapDocument();
  logInAs(c.account, c.password);
  launch();
  ASSERT_TRUE(waitFor([&] { return listsSynced(); }, 20000)) << "the first launch's sync";
  EXPECT_EQ(subscribedAlbums(), c.before);

  // The account subscribes to one more album on the service after its list answer was cached.
  bool subscribed = false;
  HXARequestTool::issueSubscribeAlbum(c.added, true, [&](const plat::Json&) { subscribed = true; },
                                      [](const std::string&, const std::string&) {});
  ASSERT_TRUE(waitFor([&] { return subscribed; }));
  if (c.listFails) service().control().setFault("user_subscribe_list", serviceFault(500, "stand-in fault", 0, -1));
  const int subscribeLists = requestCount("user_subscribe_list");
  const int favouriteLists = requestCount("user_favorite_list");
  endApp();

  {
    const auto file = databaseFile();
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(out);
    std::int64_t at = 0, length = 100;  // the header
    if (c.latePage) {
      const auto size = static_cast<std::int64_t>(fs::file_size(file));
      length = 4096;
      at = size - length;
      ASSERT_GT(size / length, 16) << "a big library";
    }
    out.seekp(at);
    out << std::string(static_cast<std::size_t>(length), '\x5a');
  }
  if (c.latePage) {
    ASSERT_EQ(ObjectStore::inspectFile(databaseFile(), ObjectStore::CheckDepth::Structure).verdict,
              ObjectStore::FileVerdict::Sound)
        << "the launch's own check does not see it";
    ASSERT_EQ(ObjectStore::inspectFile(databaseFile()).verdict, ObjectStore::FileVerdict::Damaged);
  }

  launch();
  ASSERT_TRUE(waitFor([&] { return sheet() != nullptr; }, 20000)) << "the notice";
  EXPECT_EQ(HXADatabaseManager::sharedManager()->damagedFileKeptAside().has_value(), true);

  // The lists were asked of the service.
  EXPECT_GT(requestCount("user_subscribe_list"), subscribeLists);
  EXPECT_GT(requestCount("user_favorite_list"), favouriteLists);
  // With the addresses the app had: held in memory and stored in the new file.
  const plat::Json urls = HXAAppManager::sharedInstance()->getConfig("urls");
  EXPECT_TRUE(urls.is_object() && urls.contains("user_subscribe_list")) << urls.dump();
  auto rows = ObjectStore::shared().findAs<HXAAppModel>();
  ASSERT_TRUE(rows && rows->size() == 1u);
  EXPECT_NE(rows->front()->urls_json.value_or("{}"), "{}");
  for (const auto& line : logLines()) EXPECT_EQ(line.find(L("error.endpoint")), std::string::npos) << line;

  std::set<std::string> expected = c.before;
  expected.insert(c.added);
  if (c.listFails) expected.clear();
  EXPECT_EQ(subscribedAlbums(), expected);
  EXPECT_EQ(sheet()->contentText(),
            L(c.listFails ? "database.damaged_replaced_later" : "database.damaged_replaced_synced"));
  ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  EXPECT_EQ(shownSubscriptions(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, ReplacedDatabaseTest,
    ::testing::Values(ReplacedCase{"AtLaunch", "demo", "demo1234", false, false, {"101", "104"}, "103"},
                      ReplacedCase{"LatePageOfABigLibrary", "many", "many1234", true, false, manySubscriptions(), "101"},
                      ReplacedCase{"AtLaunchListFails", "demo", "demo1234", false, true, {"101", "104"}, "103"}),
    [](const ::testing::TestParamInfo<ReplacedCase>& info) { return std::string(info.param.name); });

// A database file that cannot be opened, or written, is left as it is, nothing is written
// anywhere in its place, and the person is told why once per launch.
TEST_F(DatabaseRecoveryTest, AFileThatCannotBeOpenedIsLeftAloneAndToldOncePerLaunch) {
  // A full disk, as SQLite meets it: every write to the library's files fails with SQLITE_FULL.
  std::optional<plat_test::FaultyDisk> fullDisk;
  // The person's library, made by a launch of its own.
  auto library = [this](const fs::path& file) {
    launch();
    endApp();
    return fs::is_regular_file(file) && fs::file_size(file) > 0;
  };
  auto journalFolder = [library](const char* suffix) {
    return [library, suffix](const fs::path& file) {
      return library(file) && fs::create_directory(file.string() + suffix);
    };
  };
  struct Case {
    const char* name;
    // Puts the unopenable thing at `file`; false when this run cannot (the reason is printed).
    std::function<bool(const fs::path& file)> make;
    std::string reason;
    const char* madeBeside = nullptr;  // a name beside the file that the case itself made
  };
  const fs::path file = databaseFile();
  const Case cases[] = {
      {"a folder", [](const fs::path& file) { return fs::create_directory(file); }, L("database.unavailable_folder")},
      {"no permission (mode 000)",
       [](const fs::path& file) {
         if (::geteuid() == 0) {
           std::cout << "[ SKIPPED ROW ] mode 000: running as root, who may open any file; "
                        "the loop of links stands in for a file this process cannot open\n";
           return false;
         }
         std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
         fs::permissions(file, fs::perms::none);
         return true;
       },
       L("database.unavailable_permission")},
      {"a loop of links",
       [](const fs::path& file) {
         fs::create_symlink(file.filename(), file);
         return true;
       },
       std::generic_category().message(ELOOP)},
      // Opening through it would make a new database where it points.
      {"a link to nothing",
       [](const fs::path& file) {
         fs::create_symlink("vexo-library.db", file);
         return true;
       },
       std::generic_category().message(ENOENT)},
      // Reading it would wait for ever for a writer.
      {"a FIFO", [](const fs::path& file) { return ::mkfifo(file.c_str(), 0600) == 0; }, L("database.unavailable_not_file")},
      {"a folder where the journal goes", journalFolder("-journal"),
       plat::str::fmt(L("database.unavailable_journal"), file.string() + "-journal"), "vexo.db-journal"},
      {"a folder where the write-ahead log goes", journalFolder("-wal"),
       plat::str::fmt(L("database.unavailable_journal"), file.string() + "-wal"), "vexo.db-wal"},
      {"a full disk",
       [&](const fs::path& file) {
         const bool made = library(file);
         fullDisk.emplace(plat_test::FaultyDisk::Fault::Full);
         return made;
       },
       L("database.unavailable_disk_full")},
  };
  auto bytesOf = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(file.parent_path());
    if (!c.make(file)) continue;
    const auto before = fs::symlink_status(file);
    const bool isLibrary = before.type() == fs::file_type::regular && before.permissions() != fs::perms::none;
    const std::string content = isLibrary ? bytesOf(file) : std::string();
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "first launch" : "next launch");
      run == 0 ? launch() : (endApp(), launch());
      advance(3);  // the page check after the launch animation
      runUntilIdle();
      auto notice = sheet();
      ASSERT_TRUE(notice);
      EXPECT_EQ(notice->contentText(), plat::str::fmt(L("database.unavailable"), file.string(), c.reason));
      ASSERT_TRUE(tapSheetAction(L("common.confirm")));
      advance(3);
      EXPECT_FALSE(sheet()) << "told once";
      // Left as it was, and no database made anywhere in its place.
      EXPECT_EQ(fs::symlink_status(file).type(), before.type());
      if (before.type() == fs::file_type::directory) {
        EXPECT_TRUE(fs::is_empty(file));
      }
      if (isLibrary) {
        EXPECT_TRUE(bytesOf(file) == content) << "the library is unchanged";
      }
      EXPECT_EQ(databaseFilesInSandbox(), isLibrary ? std::vector<fs::path>{file} : std::vector<fs::path>{})
          << ::testing::PrintToString(databaseFilesInSandbox());
      for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name.rfind("vexo", 0) != 0 || name == "vexo.db" || (c.madeBeside && name == c.madeBeside)) << name;
      }
    }
    endApp();
    fullDisk.reset();
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_all, ec);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove_all(file.string() + suffix, ec);
  }
}

}  // namespace
