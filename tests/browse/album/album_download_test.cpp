// Chapter downloads from the album page against the stand-in service: the token request, the
// transfer into the download folder, both rows, the refusals and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "HXAAlbumChapterDownloads.h"
#include "HXAAppManager.h"
#include "HXALoginViewController.h"
#include "album_fixture.h"
#include "plat/json.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"

using namespace plat::ui;
namespace fs = std::filesystem;

namespace album_test {
namespace {

// Each test opens an album page against the service, taps chapter rows and then checks three
// things: the file under the sandbox, the chapter row and the album row's downloaded pool.
class AlbumDownloadTest : public AlbumPageTest {
 protected:
  // Made absolute because the first test expects the stored download path to match this folder's
  // file exactly and to be absolute.
  fs::path folder() { return fs::absolute(ctx().sandbox().documents() / "dche"); }
  // One file per chapter, named by chapter id: album "101", chapter 3 gives <folder>/101/3.m3u8.
  fs::path fileOf(const std::string& album, std::int64_t chapterId) {
    return folder() / album / (std::to_string(chapterId) + ".m3u8");
  }
  // Looks the chapter row up by album id and chapter id, using the schema's column names; null
  // when the query fails or matches nothing, so tests can assert a row is absent.
  static HXADBAlbumChaptersModel::Ptr chapterRow(const std::string& album, std::int64_t chapterId) {
    const auto& s = HXADBAlbumChaptersModel::storeSchema();
    auto rows = plat::store::ObjectStore::shared().findAs<HXADBAlbumChaptersModel>(
        {"where " + s.column("album_id") + "=? and " + s.column("chapter_id") + "=?", {album, chapterId}});
    return rows && !rows->empty() ? rows->front() : nullptr;
  }
  // The album row's downloaded pool, or an empty vector when the row or its pool is missing, so
  // tests can compare against {} without null checks.
  static std::vector<std::int64_t> pool(const std::string& album) {
    auto r = row(album);
    return r && r->downloaded_pool ? *r->downloaded_pool : std::vector<std::int64_t>{};
  }
  // Taps the row's download button (through hit testing) and lets the transfer end.
  void tapDownload(const HXAAlbumViewController& page, std::int64_t rowIndex) {
    auto b = rowButton(page, rowIndex, HXAAlbumViewController::kDownloadButtonTag);
    ASSERT_TRUE(b);
    ASSERT_TRUE(robot().tap(b));
    // The predicate is never true, so the wait runs its whole limit of 20 and gives the token
    // request, the transfer and the row writes time to finish.
    waitFor([] { return false; }, 20);
  }
  // Gives "" for a chapter without a title, which is also what the failure toast would then name.
  static std::string title(const HXAAlbumViewController& page, std::int64_t rowIndex) {
    return page.model().sortedchapters[static_cast<std::size_t>(rowIndex)]->title.value_or("");
  }
  // Plants a kept file of an exact size, creating the album folder first so the stream can open.
  static void writeFile(const fs::path& f, std::size_t bytes) {
    fs::create_directories(f.parent_path());
    std::ofstream(f, std::ios::binary) << std::string(bytes, 'x');
  }
};

// Row index 2 is the chapter whose index is 3, so 3 is the pool value checked below.
TEST_F(AlbumDownloadTest, ADownloadStoresTheFileAndRecordsItInBothRows) {
  start();
  auto page = open("101", 12);
  const auto chapter = page->model().sortedchapters[2];
  tapDownload(*page, 2);
  const fs::path f = fileOf("101", chapter->chapter_id);
  auto stored = chapterRow("101", chapter->chapter_id);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->download);
  ASSERT_TRUE(stored->download_path);
  EXPECT_EQ(*stored->download_path, f.string());
  EXPECT_TRUE(fs::path(*stored->download_path).is_absolute());
  EXPECT_TRUE(stored->download_path->ends_with("/" + std::to_string(chapter->chapter_id) + ".m3u8"));
  // A finished file must be larger than the size at which a kept file counts as complete, or a
  // later tap would fetch it again.
  EXPECT_GT(fs::file_size(f), HXAAlbumChapterDownloads::kFinishedSize);
  EXPECT_EQ(pool("101"), std::vector<std::int64_t>{3});
  EXPECT_TRUE(hasToast(L("album.download_success")));
  auto b = rowButton(*page, 2, HXAAlbumViewController::kDownloadButtonTag);
  // A finished row shows "✓" and is disabled, so it cannot be tapped again.
  EXPECT_EQ(b->currentTitle(), "✓");
  EXPECT_FALSE(b->isEnabled());
  // The transfer carries none of the request pipeline's headers.
  const auto headers = lastRequest("download")["headers"];
  EXPECT_FALSE(headers.contains("Authorization"));
  EXPECT_FALSE(headers.contains("Cookie"));
}

// Each case breaks the token step in its own way; no transfer may follow, and the button must
// return to "↓".
TEST_F(AlbumDownloadTest, TokenFailuresAndUselessAnswersToastAndResetTheButton) {
  start();
  auto page = open("102", 8);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // For example, "not a dictionary" expects exactly the message formatted with the chapter
    // title, while "status 500" expects the message carrying some other detail.
    bool withTitle;  // the toast names the chapter rather than the failure
  } cases[] = {
      {"status 500", [&] { service().control().setFault("download_token", fault([](auto& f) { f.status = 500, f.detail = "no token"; })); }, false},
      {"download limit",
       [&] { service().control().setLimits([] { vexo::service::Limits l; l.download = 0; return l; }()); }, false},
      {"not a dictionary", [&] { service().control().setFault("download_token", fault([](auto& f) { f.body = vexo::service::FaultBody::Array; })); },
       true},
      {"no download_url", [&] { service().control().setFault("download_token", fault([](auto& f) { f.dropMember = "download_url"; })); }, true},
      {"empty download_url", [&] { service().control().setFault("download_token", fault([](auto& f) { f.emptyMember = "download_url"; })); },
       true},
  };
  // Each case taps the next row, so a button left in a bad state by one case cannot hide a failure
  // in the next.
  std::int64_t rowIndex = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // (A reset would also end the demo user's session.)
    service().control().clearFaults();
    // Empty limits lift the download limit that the "download limit" case set.
    service().control().setLimits({});
    k.arrange();
    const int transfers = requestCount("download");
    tapDownload(*page, rowIndex);
    // The message formatted with an empty argument; a toast that starts with it and adds text
    // other than the title carries the failure's own detail.
    const std::string prefix = plat::str::format(L("album.download_failed"), {""});
    const std::string withTitle = plat::str::format(L("album.download_failed"), {title(*page, rowIndex)});
    bool toasted = false;
    for (const auto& t : toastTexts())
      toasted |= k.withTitle ? t == withTitle : (t.starts_with(prefix) && t != prefix && t != withTitle);
    EXPECT_TRUE(toasted) << ::testing::PrintToString(toastTexts());
    // The count is unchanged: a failed token step never reaches the transfer.
    EXPECT_EQ(requestCount("download"), transfers);
    auto b = rowButton(*page, rowIndex, HXAAlbumViewController::kDownloadButtonTag);
    EXPECT_EQ(b->currentTitle(), "↓");
    EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(pool("102").empty());
    // The download-limit answer also brought the limit popup; close whatever is presented.
    EXPECT_EQ(robot().presented() != nullptr, std::string(k.name) == "download limit");
    if (auto shown = robot().presented()) shown->dismissViewControllerAnimated(false);
    advance(2.5);  // the toast goes
    ++rowIndex;
  }
}

TEST_F(AlbumDownloadTest, AKeptFileAboveTheLimitIsUsedAndOneAtTheLimitIsFetchedAgain) {
  start();
  auto page = open("103", 20);
  struct Case {
    std::int64_t row;
    std::size_t size;
    bool fetched;
  } cases[] = {{0, 100001, false}, {1, 100000, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.size);
    const auto chapter = page->model().sortedchapters[static_cast<std::size_t>(k.row)];
    const fs::path f = fileOf("103", chapter->chapter_id);
    writeFile(f, k.size);
    const int transfers = requestCount("download");
    tapDownload(*page, k.row);
    EXPECT_EQ(requestCount("download"), transfers + (k.fetched ? 1 : 0));
    // The file keeps its planted size exactly when nothing was fetched.
    EXPECT_EQ(fs::file_size(f) == k.size, !k.fetched);
    // After either path the file is above the boundary.
    EXPECT_GT(fs::file_size(f), 100000u);
    EXPECT_TRUE(chapterRow("103", chapter->chapter_id)->download);
  }
  // Both rows end up recorded, even the one that was never fetched.
  EXPECT_EQ(pool("103"), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(AlbumDownloadTest, AnErrorPageIsNotSavedAsADownload) {
  start();
  auto page = open("104", 30);
  const auto chapter = page->model().sortedchapters[2];
  // Row 2 is chapter index 3, so the service answers that chapter's transfer with a not-found
  // page.
  service().control().setFile("/dl/104/3", vexo::service::FileVariant::NotFound);
  tapDownload(*page, 2);
  // The error body is not kept as a file, and neither row records it.
  EXPECT_FALSE(fs::exists(fileOf("104", chapter->chapter_id)));
  EXPECT_FALSE(chapterRow("104", chapter->chapter_id)->download);
  EXPECT_TRUE(pool("104").empty());
  EXPECT_FALSE(hasToast(L("album.download_success")));
  auto b = rowButton(*page, 2, HXAAlbumViewController::kDownloadButtonTag);
  EXPECT_EQ(b->currentTitle(), "↓");
  EXPECT_TRUE(b->isEnabled());
}

TEST_F(AlbumDownloadTest, RefusalsBeforeAnyRequest) {
  start();
  auto page = open("105", 15);
  const auto chapter = page->model().sortedchapters[0];

  // Already downloaded in the chapter row (while the pool lacks it): nothing is asked.
  auto stored = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(page->model().album, chapter, std::string());
  stored->download = true;
  stored->download_path = "/somewhere/file.m3u8";
  plat::store::ObjectStore::shared().saveOrUpdate(*stored);
  const int tokens = requestCount("download_token");
  tapDownload(*page, 0);
  EXPECT_TRUE(hasToast(L("album.already_downloaded")));
  EXPECT_EQ(requestCount("download_token"), tokens);

  // Logged out: the login screen; coming back the button still shows "↓".
  HXAAppManager::sharedInstance()->clearUserInfo();
  tapDownload(*page, 1);
  robot().settle();
  auto login = std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
  ASSERT_TRUE(login);
  EXPECT_TRUE(login->showBackButton());
  EXPECT_TRUE(hasToast(L("album.please_login")));
  // Popping the login screen returns to the album page so its button state can be checked.
  login->navigationController()->popViewControllerAnimated(false);
  robot().settle();
  EXPECT_EQ(rowButton(*page, 1, HXAAlbumViewController::kDownloadButtonTag)->currentTitle(), "↓");
  EXPECT_EQ(requestCount("download_token"), tokens);
}

TEST_F(AlbumDownloadTest, AlbumIdsThatAreNotOnePlainFolderNameAreRefused) {
  start();
  // Each id breaks a plain single folder name: dot entries, a slash, an embedded NUL (kept by
  // giving the length 3), 256 characters, and a path that climbs out.
  const std::string ids[] = {".", "..", "a/b", std::string("a\0b", 3), std::string(256, 'x'), "../../etc"};
  for (const auto& id : ids) {
    // Long ids are traced as "long" to keep the trace readable.
    SCOPED_TRACE(id.size() > 20 ? "long" : id);
    storeRow(id, false, true);
    auto page = push(id);
    waitFor([&] { return !page->model().isLoadingAlbum && !page->model().isLoadingChapters; });
    // A hand-built button drives the click directly, since the page may list no rows for these
    // ids.
    auto button = HXAAlbumRowButton::create();
    button->chapter = std::make_shared<HXAAlbumChapterItemModel>();
    button->chapter->chapter_id = 77;
    button->chapter->index = 1;
    button->chapter->title = "第1集";
    button->indexRow = 0;
    const int tokens = requestCount("download_token");
    page->downloadButtonClicked(button);
    runUntilIdle();
    EXPECT_EQ(requestCount("download_token"), tokens);
    EXPECT_TRUE(hasToast(plat::str::format(L("album.download_failed"), {"第1集"})));
    // Nothing may be created under the download folder: it is either absent or empty.
    EXPECT_FALSE(fs::exists(folder()) && !fs::is_empty(folder()));
    // The refusal leaves the button's title untouched.
    EXPECT_EQ(button->currentTitle().value_or(""), "");
    robot().tap(page->backBtn());
    robot().settle();
    advance(2.5);
  }
  // 255 characters is still accepted, 256 above is refused, and an apostrophe is allowed.
  EXPECT_TRUE(HXAAlbumChapterDownloads::isPlainFolderName(std::string(255, 'x')));
  EXPECT_TRUE(HXAAlbumChapterDownloads::isPlainFolderName("o'brien"));
  EXPECT_FALSE(HXAAlbumChapterDownloads::isPlainFolderName(""));
}

TEST_F(AlbumDownloadTest, AFolderThatCannotBeMadeFailsLikeARefusedId) {
  start();
  auto page = open("102", 8);
  // A plain file where the album's folder belongs.
  fs::create_directories(folder());
  // A file named like the album blocks creating the album folder, so the download must fail before
  // any transfer.
  std::ofstream(folder() / "102") << "in the way";
  tapDownload(*page, 0);
  EXPECT_TRUE(hasToast(plat::str::format(L("album.download_failed"), {title(*page, 0)})));
  EXPECT_EQ(requestCount("download"), 0);
  EXPECT_TRUE(pool("102").empty());
  EXPECT_EQ(rowButton(*page, 0, HXAAlbumViewController::kDownloadButtonTag)->currentTitle(), "↓");
}

TEST_F(AlbumDownloadTest, WithoutAnAlbumNothingIsRequestedOrCreated) {
  start();
  service().control().setFault("album_detail", failing(500));
  // The album detail fails, so the page has chapters but no album.
  auto page = open("106", 6, /*albumArrives=*/false);
  const int tokens = requestCount("download_token");
  tapDownload(*page, 0);
  EXPECT_EQ(requestCount("download_token"), tokens);
  // The tap reports the load failure the page kept.
  EXPECT_TRUE(hasToast(plat::str::format(L("album.load_failed"), {*page->model().albumLoadFailure})));
  // Neither a chapter row nor an album row may be created without the album.
  EXPECT_FALSE(chapterRow("106", page->model().sortedchapters[0]->chapter_id));
  EXPECT_FALSE(row("106"));
}

TEST_F(AlbumDownloadTest, TwoAtOnceAddBothIndexesOnceAndARunningOneIsNotStartedTwice) {
  start();
  auto page = open("107", 10);
  auto first = rowButton(*page, 0, HXAAlbumViewController::kDownloadButtonTag);
  auto second = rowButton(*page, 1, HXAAlbumViewController::kDownloadButtonTag);
  // Both taps before either transfer ends; the first chapter tapped twice.
  page->downloadButtonClicked(first);
  page->downloadButtonClicked(second);
  // A second click on a running chapter must start nothing; the request counts below stay at 2.
  page->downloadButtonClicked(first);
  EXPECT_EQ(first->currentTitle(), "⏳");
  EXPECT_FALSE(first->isEnabled());
  waitFor([] { return false; }, 20);
  auto both = pool("107");  // in the order the transfers ended
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(requestCount("download_token"), 2);
  EXPECT_EQ(requestCount("download"), 2);
}

TEST_F(AlbumDownloadTest, ADownloadOutlivesAPoppedPageAndStillWritesItsRows) {
  start();
  auto page = open("108", 40);
  const auto chapter = page->model().sortedchapters[4];
  auto button = rowButton(*page, 4, HXAAlbumViewController::kDownloadButtonTag);
  page->downloadButtonClicked(button);
  page->navigationController()->popViewControllerAnimated(false);
  // The weak pointer shows whether anything besides the test still holds the page.
  std::weak_ptr<HXAAlbumViewController> gone = page;
  page.reset();
  button.reset();
  // The page is gone, yet the transfer below still writes its rows and file.
  EXPECT_TRUE(gone.expired());
  waitFor([] { return false; }, 20);
  EXPECT_TRUE(chapterRow("108", chapter->chapter_id)->download);
  EXPECT_EQ(pool("108"), std::vector<std::int64_t>{5});
  EXPECT_TRUE(fs::exists(fileOf("108", chapter->chapter_id)));
}

TEST_F(AlbumDownloadTest, ATransferEndsOnTheRowOfAReopenedPageAndAChapterRowThatIsGoneFailsIt) {
  struct Case {
    const char* name;
    bool reopen;   // the page is left and opened again while the transfer runs; its row is tapped
    bool rowGone;  // the chapter row is deleted before the transfer ends
    std::string button;
  } cases[] = {
      {"same page, the chapter row gone", false, true, "↓"},
      {"reopened page", true, false, "✓"},
      {"reopened page, the chapter row gone", true, true, "↓"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh fixture per case, because every case downloads the same chapter of album "101".
    TearDown();
    SetUp();
    start();
    auto page = open("101", 12);
    const auto chapter = page->model().sortedchapters[2];
    // The transfer is held back 800 ms so the page can be left, or the row deleted, while it runs.
    service().control().setCreative("/dl/101/3", {.status = 0, .delayMs = 800});
    platform().dispatcher().setExternalWaitLimit(0.02);
    ASSERT_TRUE(robot().tap(rowButton(*page, 2, HXAAlbumViewController::kDownloadButtonTag)));
    // The transfer request has reached the service before the page is left or the row is deleted.
    ASSERT_TRUE(waitFor([] { return requestCount("download") == 1; }));
    if (k.reopen) {
      robot().tap(page->backBtn());
      robot().settle();
      page = open("101", 12);
      auto b = rowButton(*page, 2, HXAAlbumViewController::kDownloadButtonTag);
      EXPECT_EQ(b->currentTitle(), "↓");
      ASSERT_TRUE(robot().tap(b));
      // The reopened page shows the running transfer, though at 804 no second request was made.
      EXPECT_EQ(b->currentTitle(), "⏳");
    }
    if (k.rowGone) {
      const auto& schema = HXADBAlbumChaptersModel::storeSchema();
      ASSERT_TRUE(plat::store::ObjectStore::shared().deleteWhere(
          schema, {"where " + schema.column("album_id") + "=? and " + schema.column("chapter_id") + "=?",
                   {std::string("101"), chapter->chapter_id}}));
    }
    platform().dispatcher().setExternalWaitLimit(30);
    waitFor([] { return false; }, 20);
    EXPECT_EQ(requestCount("download"), 1);  // the second tap started nothing
    auto b = rowButton(*page, 2, HXAAlbumViewController::kDownloadButtonTag);
    EXPECT_EQ(b->currentTitle(), k.button);
    // The button is enabled only when it shows the arrow.
    EXPECT_EQ(b->isEnabled(), k.button == "↓");
    // A deleted chapter row fails the transfer, so nothing is added to the pool.
    EXPECT_EQ(pool("101"), k.rowGone ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{3});
    EXPECT_FALSE(hasToast(L("album.download_success")));
    // The failure toast is checked only on the page that started the transfer.
    if (!k.reopen) {
      EXPECT_TRUE(hasToast(plat::str::format(L("album.download_failed"), {title(*page, 2)})));
    }
  }
}

TEST_F(AlbumDownloadTest, AfterAClearThePageShowsTheArrowAndATapReusesTheFile) {
  start();
  auto page = open("109", 5);
  const auto chapter = page->model().sortedchapters[1];
  tapDownload(*page, 1);
  ASSERT_EQ(pool("109"), std::vector<std::int64_t>{2});
  // The downloads list clears both rows and keeps the file.
  HXADBAlbumModel::clearChapterDownload("109", chapter->chapter_id);
  EXPECT_TRUE(fs::exists(fileOf("109", chapter->chapter_id)));
  robot().tap(page->backBtn());
  robot().settle();
  page = open("109", 5);
  EXPECT_EQ(rowButton(*page, 1, HXAAlbumViewController::kDownloadButtonTag)->currentTitle(), "↓");
  const int transfers = requestCount("download");
  tapDownload(*page, 1);
  // The kept file is reused: no new transfer, but both rows are recorded again.
  EXPECT_EQ(requestCount("download"), transfers);
  EXPECT_EQ(pool("109"), std::vector<std::int64_t>{2});
  EXPECT_EQ(rowButton(*page, 1, HXAAlbumViewController::kDownloadButtonTag)->currentTitle(), "✓");
}

TEST_F(AlbumDownloadTest, PageWritesKeepWhatThePlayerSavedMeanwhile) {
  start();
  storeRow("101", false, true);
  auto page = open("101", 12);
  // The player saves its marks and a confirmed speed after the page read the row.
  auto playerRow = row("101");
  // These values are written after the page read the row; the page's own writes must merge them in
  // and not overwrite them with its stale copy.
  playerRow->played_pool = std::vector<std::int64_t>{1, 4};
  playerRow->played_index = 4;
  playerRow->speed = 1.5;
  playerRow->head_time = 12000;
  plat::store::ObjectStore::shared().saveOrUpdate(*playerRow);

  robot().tap(headerButton(*page, 102));  // flip
  runUntilIdle();
  tapDownload(*page, 0);                  // download (writes the pool)
  auto after = row("101");
  EXPECT_FALSE(after->ascending);
  EXPECT_EQ(after->played_pool, (std::vector<std::int64_t>{1, 4}));
  EXPECT_EQ(after->played_index, 4);
  EXPECT_DOUBLE_EQ(after->speed, 1.5);
  EXPECT_EQ(after->head_time, 12000);
  // After the flip to descending order, row 0 of twelve chapters is chapter 12.
  EXPECT_EQ(after->downloaded_pool, std::vector<std::int64_t>{12});
  // The page adopted the saved row: the player's marks show.
  EXPECT_EQ(page->model().playedIndex(), 4);
}

}  // namespace
}  // namespace album_test
