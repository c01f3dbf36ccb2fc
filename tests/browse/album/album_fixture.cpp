/*
 * Sets up each album page test against the service and reads the page back. start brings the app
 * up with consent, the bootstrap document, an optional demo login and a theme, then loads the
 * document's addresses and clears cache timestamps so the page's requests reach the service. push
 * builds a page and pushes it on the top controller's navigation stack, and open waits on that
 * page's model until its rows match. storeRow writes a local album row through the shared
 * ObjectStore, so it must run before push for the page to adopt it. The remaining helpers scroll
 * to rows and look up views by tag.
 */
#include "album_fixture.h"

#include "HXAApiKeyManager.h"
#include "HXAAppManager.h"
#include "plat/json.h"
#include "plat/store/object_store.h"

using namespace plat::ui;

namespace album_test {

// Order matters: consent and the bootstrap document come before the login, and the login comes
// before launch, so the launch's data sync already runs as the demo user.
void AlbumPageTest::start(bool loggedIn, bool dark) {
  setConsent(true);
  storeBootstrapDocument();
  if (loggedIn) logInAs("demo", "demo1234");
  setDarkTheme(dark);
  launch();
  // Requests need the document's addresses in the configuration row.
  HXAAppManager::sharedInstance()->processHeadJsonData(service().control().document());
  // Drains the launch's queued work and the head data processing before the timestamps below are
  // cleared.
  runUntilIdle();
  // The launch's data sync asked for the demo's albums; the page's own requests go to the
  // service again, as on a device whose cached answers have expired.
  HXAApiKeyManager::clearAllCacheTimestamps();
}

std::shared_ptr<HXAAlbumViewController> AlbumPageTest::push(const std::string& albumId, bool settle) {
  auto page = HXAAlbumViewController::initWithAlbumId(albumId);
  auto top = robot().topController();
  // A missing navigation controller is recorded as a non-fatal failure; the page is still
  // returned, unpushed, and the caller's wait then times out.
  EXPECT_TRUE(top && top->navigationController());
  if (top && top->navigationController()) top->navigationController()->pushViewController(page, true);
  // Without settle the caller sees the page right after viewDidLoad, before any answer has
  // arrived.
  if (settle) robot().settle();
  return page;
}

// The wait needs all three conditions together: the album (skipped when albumArrives is false, so
// a failing detail request still passes), chapters no longer loading, and exactly `rows` sorted
// chapters.
std::shared_ptr<HXAAlbumViewController> AlbumPageTest::open(const std::string& albumId, std::size_t rows,
                                                            bool albumArrives) {
  auto page = push(albumId);
  EXPECT_TRUE(waitFor([&] {
    return (!albumArrives || page->model().album) && !page->model().isLoadingChapters &&
           page->model().sortedchapters.size() == rows;
  })) << "album " << albumId << " shows " << page->model().sortedchapters.size() << " rows";
  // Runs the follow-up work that the last answer queued before the test looks at the page.
  runUntilIdle();
  return page;
}

// Fields not set here keep the model's defaults; followed_pool is set explicitly to an empty list.
HXADBAlbumModel::Ptr AlbumPageTest::storeRow(const std::string& albumId, bool subscribe, bool ascending,
                                             std::vector<std::int64_t> played, std::int64_t playedIndex,
                                             std::vector<std::int64_t> downloaded) {
  auto row = std::make_shared<HXADBAlbumModel>();
  row->album_id = albumId;
  row->title = "stored " + albumId;
  row->subscribe = subscribe;
  row->ascending = ascending;
  row->played_pool = std::move(played);
  row->played_index = playedIndex;
  row->downloaded_pool = std::move(downloaded);
  row->followed_pool = std::vector<std::int64_t>{};
  // A failed save is a non-fatal failure; the returned row is the in-memory object, not a re-read.
  EXPECT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(*row));
  return row;
}

std::vector<std::int64_t> AlbumPageTest::shownIndexes(const HXAAlbumViewController& page) {
  std::vector<std::int64_t> out;
  // Follows sortedchapters, so the order is the displayed order after sorting and filtering.
  for (const auto& c : page.model().sortedchapters) out.push_back(c->index);
  return out;
}

TableViewCellPtr AlbumPageTest::cell(const HXAAlbumViewController& page, std::int64_t row) {
  // In the middle of the screen, clear of the navigation overlay at the top.
  auto ip = IndexPath::forRow(row, 0);
  // Scrolling without animation and forcing layout give the table a cell for a row that was off
  // screen, so cellForRowAtIndexPath does not come back empty.
  page.tableView()->scrollToRowAtIndexPath(ip, TableViewScrollPosition::Middle, false);
  page.tableView()->layoutIfNeeded();
  return page.tableView()->cellForRowAtIndexPath(ip);
}

std::shared_ptr<HXAAlbumRowButton> AlbumPageTest::rowButton(const HXAAlbumViewController& page, std::int64_t row,
                                                            std::int64_t tag) {
  auto c = cell(page, row);
  // Null when the row has no cell or when the tagged view is not an HXAAlbumRowButton.
  return c ? std::dynamic_pointer_cast<HXAAlbumRowButton>(c->contentView()->viewWithTag(tag)) : nullptr;
}

ButtonPtr AlbumPageTest::headerButton(const HXAAlbumViewController& page, std::int64_t tag) {
  // Searches only the floating header; null when nothing there has the tag or the view is not a
  // Button.
  return std::dynamic_pointer_cast<Button>(page.floatingHeaderView()->viewWithTag(tag));
}

}  // namespace album_test
