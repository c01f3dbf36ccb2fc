// The backup and restore cards as a new user meets them: both confirmations, the HUD, the
// result, the file in the cloud folder; a cancelled confirmation; no cloud store; a restore
// that ends in a new tab bar over the restored rows.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "HXALocalizationManager.h"
#include "HXASysTabBarController.h"
#include "backup_test_support.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "vexo/db/HXADBAlbumModel.h"

using plat::store::ObjectStore;

namespace {

class BackupFlowTest : public backup_test::BackupCardsTest {
 protected:
  // Empty when no HUD is on the screen's view, so comparing it against a label fails if the HUD is
  // absent.
  std::string hudLabel() const {
    auto hud = plat::kits::ProgressHUD::HUDForView(screen()->view());
    return hud ? hud->label()->text() : std::string();
  }
  // Album ids of the subscribed albums, with a missing id counted as "". As a set, order does not
  // matter and duplicates collapse.
  static std::set<std::string> subscribed() {
    std::set<std::string> ids;
    for (const auto& a : HXADBAlbumModel::getAllAlbumSubscribedWithChapters()) ids.insert(a->album_id.value_or(""));
    return ids;
  }
};

TEST_F(BackupFlowTest, ABackupGoesThroughTwoConfirmationsAndTheHudIntoTheCloudFolder) {
  setLanguage(2);  // English
  auto s = openProfile();
  ASSERT_TRUE(s);
  ASSERT_TRUE(tapCard("profile.backup"));
  robot().settle();
  auto first = sheet();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->titleText(), L("backup.security_info_title"));
  const std::string size = HXADatabaseManager::sharedManager()->getDatabaseFileSize();
  // A non-zero size makes the format check below prove that the real size was inserted into the
  // message.
  EXPECT_NE(size, "0 KB");
  EXPECT_EQ(first->contentText(), plat::str::fmt(L("backup.security_info_message"), size));
  EXPECT_NE(first->contentText().find(size), std::string::npos);
  EXPECT_NE(first->contentText().find("library"), std::string::npos);  // the English text
  EXPECT_DOUBLE_EQ(first->cornerRadius(), 12);
  ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  robot().settle();

  auto second = sheet();
  ASSERT_TRUE(second);
  // The second confirmation must be a new sheet, not the first one retitled.
  EXPECT_NE(second, first);
  EXPECT_EQ(second->titleText(), L("backup.title"));
  EXPECT_EQ(second->contentText(), L("backup.confirm_icloud"));
  // While the upload is watched the HUD covers the page.
  std::vector<std::string> hudWhileWatching;
  // Called on each status poll of the cloud folder, so this records what the HUD shows at every
  // poll.
  cloud->onStatus = [&] { hudWhileWatching.push_back(hudLabel()); };
  ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  robot().settle();

  // The folder reports the file uploaded at once: two polls, 2 s apart.
  ASSERT_TRUE(advanceUntil([&] { return hasToast(L("backup.success")); }, 5));
  // At least one poll has to happen while the HUD is up for the loop below to check anything.
  ASSERT_FALSE(hudWhileWatching.empty());
  for (const auto& label : hudWhileWatching) EXPECT_EQ(label, L("backup.uploading"));
  EXPECT_TRUE(hudGone());
  auto files = backupFiles();
  ASSERT_EQ(files.size(), 1u);
  // rfind at position 0 tests for a prefix.
  EXPECT_EQ(files[0].filename().string().rfind("backup_", 0), 0u);
  EXPECT_FALSE(ObjectStore::checkDatabaseFile(files[0], HXADatabaseManager::libraryTables()));
  EXPECT_EQ(rootClassName(), "HXASysTabBarController");  // the screens stay
}

TEST_F(BackupFlowTest, CancellingEitherConfirmationStartsNothing) {
  auto s = openProfile();
  ASSERT_TRUE(s);
  // 1 cancels the first sheet; 2 confirms the first and then cancels the second.
  for (int cancelAt : {1, 2}) {
    SCOPED_TRACE(cancelAt);
    ASSERT_TRUE(tapCard("profile.backup"));
    robot().settle();
    if (cancelAt == 2) {
      ASSERT_TRUE(tapSheetAction(L("common.confirm")));
      robot().settle();
      EXPECT_EQ(sheet()->titleText(), L("backup.title"));
    }
    ASSERT_TRUE(tapSheetAction(L("common.cancel")));
    robot().settle();
    EXPECT_FALSE(sheet());
    EXPECT_TRUE(hudGone());
    // Five seconds is more than the 2-second poll spacing, so a backup started by mistake would
    // leave a file or a toast by now.
    advance(5);
    EXPECT_TRUE(backupFiles().empty());
    EXPECT_TRUE(toastTexts().empty());
  }
}

TEST_F(BackupFlowTest, WithoutACloudStoreEachCardShowsItsToastOnly) {
  auto s = openProfile(/*cloudAvailable=*/false);
  ASSERT_TRUE(s);
  const std::pair<const char*, const char*> cards[] = {{"profile.backup", "backup.icloud_unavailable"},
                                                       {"profile.restore", "restore.icloud_unavailable"}};
  for (const auto& [card, toast] : cards) {
    SCOPED_TRACE(card);
    ASSERT_TRUE(tapCard(card));
    robot().settle();
    EXPECT_FALSE(sheet());
    EXPECT_TRUE(hasToast(L(toast)));
    EXPECT_TRUE(hudGone());
    // Cleared so the next card's check cannot match the previous card's toast.
    clearToasts();
  }
}

TEST_F(BackupFlowTest, AFailedRestoreFromTheCardToastsItsMessageAndChangesNoScreen) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string toast;  // the start of the toast
  };
  const Case cases[] = {
      {"no backup", [] {}, L("restore.no_backups")},
      {"a backup that is no database",
       [this] {
         std::filesystem::create_directories(backupsDir());
         // A file in the backups folder that holds text, so the restore has something to open but
         // fails on it.
         std::ofstream(backupsDir() / "vexo_backup_20260101_000000.db") << "not a database";
       },
       L("restore.failed") + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the fixture so each case starts from a fresh profile and store.
    TearDown();
    SetUp();
    auto s = openProfile();
    ASSERT_TRUE(s);
    c.arrange();
    const auto oldRoot = robot().app().keyWindow()->rootViewController();
    const auto rows = subscribed();
    ASSERT_TRUE(tapCard("profile.restore"));
    robot().settle();
    ASSERT_TRUE(tapSheetAction(L("common.confirm")));
    robot().settle();
    ASSERT_TRUE(tapSheetAction(L("common.confirm")));
    robot().settle();
    // Polls until some toast starts with the case's prefix; on failure, every toast text is
    // printed.
    ASSERT_TRUE(waitFor([&] {
      for (const auto& t : toastTexts())
        if (t.rfind(c.toast, 0) == 0) return true;
      return false;
    })) << ::testing::PrintToString(toastTexts());
    EXPECT_TRUE(hudGone());
    EXPECT_FALSE(sheet());
    // Gives any delayed root swap a second to happen before asserting that none did.
    advance(1);
    EXPECT_EQ(robot().app().keyWindow()->rootViewController(), oldRoot);
    EXPECT_EQ(subscribed(), rows);
    // A successful tap shows that nothing left over is blocking the page.
    EXPECT_TRUE(robot().tap(s->optionCard("profile.history")));  // the page still takes taps
  }
}

TEST_F(BackupFlowTest, ARestoreEndsInTheOneButtonAlertAndANewTabBarOverTheRestoredRows) {
  auto s = openProfile();
  ASSERT_TRUE(s);
  ASSERT_EQ(subscribed(), (std::set<std::string>{"101", "104"}));  // the demo's sync
  // A backup, then the subscriptions go.
  ASSERT_TRUE(tapCard("profile.backup"));
  robot().settle();
  tapSheetAction(L("common.confirm"));
  robot().settle();
  tapSheetAction(L("common.confirm"));
  ASSERT_TRUE(advanceUntil([&] { return hasToast(L("backup.success")); }, 5));
  clearToasts();
  // Dropping the subscriptions after the backup means the restore must bring 101 and 104 back.
  ASSERT_TRUE(ObjectStore::shared().execute("update album set BG_subscribe=0"));
  ASSERT_TRUE(subscribed().empty());
  const auto oldRoot = robot().app().keyWindow()->rootViewController();

  ASSERT_TRUE(tapCard("profile.restore"));
  robot().settle();
  EXPECT_EQ(sheet()->titleText(), L("restore.security_info_title"));
  EXPECT_EQ(sheet()->contentText(), L("restore.security_info_message"));
  ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  robot().settle();
  EXPECT_EQ(sheet()->titleText(), L("restore.final_confirm_title"));
  EXPECT_EQ(sheet()->contentText(), L("restore.final_confirm_message"));
  ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  robot().settle();
  ASSERT_TRUE(waitFor([&] {
    auto done = sheet();
    return done && done->titleText() == L("restore.title");
  }));
  EXPECT_TRUE(hudGone());
  auto done = sheet();
  EXPECT_EQ(done->contentText(), L("restore.success"));
  // The result sheet offers exactly one button.
  ASSERT_EQ(done->actions().size(), 1u);
  EXPECT_EQ(done->actions()[0].title, L("common.confirm"));
  // The screens built so far stay until the button is tapped.
  EXPECT_EQ(robot().app().keyWindow()->rootViewController(), oldRoot);
  // The rows already read as restored before the button is tapped.
  EXPECT_EQ(subscribed(), (std::set<std::string>{"101", "104"}));

  ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  // The new tab bar is put in place after the tap, so time is advanced before the root is read.
  advance(0.5);
  robot().settle();
  auto newRoot = robot().app().keyWindow()->rootViewController();
  EXPECT_NE(newRoot, oldRoot);
  EXPECT_EQ(rootClassName(), "HXASysTabBarController");
  // The new tabs read the restored file, and the configuration row held from the old file is
  // not written over it.
  EXPECT_EQ(subscribed(), (std::set<std::string>{"101", "104"}));
  EXPECT_GT(ObjectStore::shared().generation(), 0u);
}

}  // namespace
