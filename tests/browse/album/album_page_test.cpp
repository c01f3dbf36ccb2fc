// The album page's loading, header, list, marks, filter, subscription and sheets, driven in the
// running app against the stand-in service on loopback with real SQLite files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "HXAAlbumPageModel.h"
#include "HXAAppManager.h"
#include "HXAFeedBackViewController.h"
#include "HXALoginViewController.h"
#include "HXAPlayViewController.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "album_fixture.h"
#include "plat/fake_engine.h"
#include "plat/json.h"
#include "plat/strings.h"
#include "plat/kits/alert_sheet.h"
#include "plat/store/object_store.h"
#include "plat/ui/ui.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"

using namespace plat::ui;

namespace album_test {
namespace {

Color hex(const char* t) { return colorFromHexString(t); }

// False when the colour is absent, so an unset background never matches.
bool near(const OptColor& c, const Color& want) { return c && c->near(want); }

// Inclusive at both ends and counts down when from > to: range(12, 1) gives 12, 11, …, 1, and
// range(4, 4) gives just {4}.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> out;
  // Both the test and the step follow the direction fixed by from and to, so one loop covers both
  // orders.
  for (std::int64_t i = from; from <= to ? i <= to : i >= to; from <= to ? ++i : --i) out.push_back(i);
  return out;
}

// Labels below a view, by their text.
LabelPtr labelWithText(const ViewPtr& root, const std::string& text) {
  // Returns the first match in findViewsOf order, or null when no label has exactly this text.
  for (auto& l : findViewsOf<Label>(root))
    if (l->text() == text) return l;
  return nullptr;
}

// ---- loading ---------------------------------------------------------------------------------------

TEST_F(AlbumPageTest, TheLocalRowIsAdoptedBeforeAnyAnswerAndTheHeaderAndListFollow) {
  start();
  // Row 101: not subscribed, descending, chapters 2 and 5 played with 5 last played, chapter 3
  // downloaded.
  storeRow("101", /*subscribe=*/false, /*ascending=*/false, {2, 5}, 5, {3});
  // Not settled, so the checks below see the stored row's values before the service answers.
  auto page = push("101", /*settle=*/false);
  // Before any answer: the row's order and flag, skeleton header and (queued) skeleton rows.
  EXPECT_FALSE(page->model().isAscending);
  EXPECT_FALSE(page->model().isSubscribed);
  EXPECT_TRUE(page->model().isLoadingAlbum);
  // No subscribe button exists until the album arrives.
  EXPECT_FALSE(page->subscribeBtn());

  // Twelve chapters and the album both have to be in before the list and the header can be
  // checked.
  ASSERT_TRUE(waitFor([&] { return page->model().album && page->model().sortedchapters.size() == 12; }));
  runUntilIdle();
  // Right after idle the scroll toast has not come yet; it needs the settle below.
  EXPECT_FALSE(hasToast(L("album.scroll_to_last_chapter")));
  robot().settle();
  EXPECT_EQ(shownIndexes(*page), range(12, 1));  // the row's decreasing order
  EXPECT_EQ(page->navTitleLabel()->text(), "星河旅人");
  ASSERT_TRUE(page->subscribeBtn());
  // The demo user is subscribed to 101 on the service: the row and the button follow it.
  EXPECT_TRUE(page->model().isSubscribed);
  EXPECT_TRUE(row("101")->subscribe);
  EXPECT_GT(row("101")->subscribe_time, 0);
  EXPECT_EQ(page->subscribeBtn()->currentTitle().value_or(""), L("album.subscribed"));
  // Header button 102 shows the order, which comes from the stored row.
  EXPECT_EQ(headerButton(*page, 102)->currentTitle().value_or(""), L("album.descending"));

  // Marks: played background (also on the last-played row), clock and moved cover, "✓".
  struct Mark {
    std::int64_t index;
    bool played, clock, downloaded;
  } marks[] = {{2, true, false, false}, {5, true, true, false}, {3, false, false, true}, {7, false, false, false}};
  for (const auto& m : marks) {
    SCOPED_TRACE(m.index);
    // Maps a chapter index to a table row; in the 12 to 1 order, chapter 5 is row 7.
    auto r = page->findRowIndexForChapterIndex(m.index);
    ASSERT_TRUE(r);
    auto c = cell(*page, static_cast<std::int64_t>(*r));
    ASSERT_TRUE(c);
    // Layout has to run first, or the cover's frame would not reflect the clock yet.
    c->layoutIfNeeded();
    EXPECT_TRUE(near(c->contentView()->backgroundColor(), m.played ? Color::white(0.9) : Color::whiteColor()));
    auto clock = c->contentView()->viewWithTag(HXAAlbumViewController::kClockTag);
    EXPECT_EQ(clock->isHidden(), !m.clock);
    // The clock moves the cover from x 15 to x 47.
    EXPECT_DOUBLE_EQ(c->contentView()->viewWithTag(HXAAlbumViewController::kCoverTag)->frame().x(), m.clock ? 47 : 15);
    auto d = rowButton(*page, static_cast<std::int64_t>(*r), HXAAlbumViewController::kDownloadButtonTag);
    EXPECT_EQ(d->currentTitle().value_or(""), m.downloaded ? "✓" : "↓");
    // A downloaded chapter's button shows "✓" and is disabled, so it cannot be downloaded again.
    EXPECT_EQ(d->isEnabled(), !m.downloaded);
  }
  // The last-played chapter was scrolled to 0.3 s after the list, with its toast.
  EXPECT_TRUE(hasToast(L("album.scroll_to_last_chapter")));
  // A positive offset shows that the list scrolled away from the top to the last-played row.
  EXPECT_GT(page->tableView()->contentOffset().y, 0);
}

TEST_F(AlbumPageTest, ACachedListKeepsTheSkeletonRowsForAThirdOfASecond) {
  start();
  // The first visit fills the response cache for album 102.
  auto first = open("102", 8);
  EXPECT_EQ(first->tableView()->numberOfRowsInSection(0), 8);
  robot().tap(first->backBtn());
  robot().settle();
  // Drops the test's reference to the first page before opening the second.
  first.reset();

  auto page = push("102", /*settle=*/false);
  // The cached answer arrives almost at once, while the skeleton rows are still up.
  ASSERT_TRUE(waitFor([&] { return page->model().allChapters.size() == 8; }));
  runUntilIdle();
  // Answered from the response cache: skeleton rows until 0.3 s have passed.
  EXPECT_TRUE(page->model().isLoadingChapters);
  EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), HXAAlbumViewController::kSkeletonRows);
  // At 0.29 s the skeleton rows are still shown; the next 0.02 s crosses the 0.3 s mark.
  advance(0.29);
  EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), HXAAlbumViewController::kSkeletonRows);
  advance(0.02);
  runUntilIdle();
  EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 8);
}

TEST_F(AlbumPageTest, LongListsShowTheirFirstHundredRowsFirstAndTheLatestSortWins) {
  start();
  // open waits for 100 rows, the first step of a 101-chapter list.
  auto page = open("122", 100);
  EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 100);
  // Half a second later the delayed second step adds the last row.
  advance(0.5);
  runUntilIdle();
  EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 101);

  // A flip inside the first half second of a reopened long list is not undone by the delayed
  // second step.
  robot().tap(page->backBtn());
  robot().settle();
  page = push("122");
  // Moves time in 0.01 s steps, for at most 1 s, until the first 100 rows show, so the flip below
  // falls inside the half second before the second step.
  ASSERT_TRUE(advanceUntil([&] { return page->model().sortedchapters.size() == 100; }, 1.0, 0.01));
  // Button 102 flips the order; the flip already shows all 101 chapters, in descending order.
  robot().tap(headerButton(*page, 102));
  runUntilIdle();
  EXPECT_EQ(shownIndexes(*page), range(101, 1));
  // Goes past the delayed step; the step must not bring back the older order.
  advance(0.6);
  runUntilIdle();
  EXPECT_EQ(shownIndexes(*page), range(101, 1));
  // The flip is written to the stored row.
  EXPECT_FALSE(row("122")->ascending);
}

TEST_F(AlbumPageTest, FailuresLeaveTheSkeletonHeaderOrAnEmptyList) {
  start(/*loggedIn=*/true);
  // Only the detail request fails, with status 500 and a detail text; the chapter list still
  // loads.
  service().control().setFault("album_detail", fault([](auto& f) { f.status = 500, f.detail = "detail down"; }));
  auto page = open("103", 20, /*albumArrives=*/false);
  EXPECT_FALSE(page->model().isLoadingAlbum);
  EXPECT_FALSE(page->model().album);
  EXPECT_FALSE(page->subscribeBtn());
  // With no album, the info block keeps the skeleton height of 249.
  EXPECT_DOUBLE_EQ(page->infoHeight(), 249);  // the skeleton stays
  // Without an album (service or local row) a row tap plays nothing and says why.
  robot().tap(cell(*page, 0));
  robot().settle();
  // The tap pushed nothing, so the page is still on top.
  EXPECT_EQ(robot().topController(), page);
  ASSERT_TRUE(page->model().albumLoadFailure);
  EXPECT_TRUE(hasToast(plat::str::format(L("album.load_failed"), {*page->model().albumLoadFailure})));
  // Creating a chapter row from null models returns nothing, so no row is stored for the tap.
  EXPECT_FALSE(HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(nullptr, nullptr, std::nullopt));

  service().control().clearFaults();
  // This time the album loads and only the chapter list fails.
  service().control().setFault("chapters_list", failing(500));
  auto empty = push("104");
  ASSERT_TRUE(waitFor([&] { return empty->model().album && !empty->model().isLoadingChapters; }));
  runUntilIdle();
  // A failed list ends with zero rows, not the skeleton rows.
  EXPECT_EQ(empty->tableView()->numberOfRowsInSection(0), 0);
}

// ---- header --------------------------------------------------------------------------------------

TEST_F(AlbumPageTest, TheOverlayFadesInOverTheLastFortyFourPoints) {
  start();
  auto page = open("108", 40);
  // The alpha is linear from offset 176 to 220 and clamped outside that range: (198 − 176) / 44 =
  // 0.5; 175 gives 0 and 400 gives 1.
  const std::pair<double, double> cases[] = {{175, 0}, {176, 0}, {198, 0.5}, {220, 1}, {400, 1}};
  for (const auto& [offset, alpha] : cases) {
    page->tableView()->setContentOffset(Point{0, offset});
    EXPECT_DOUBLE_EQ(page->navBarBackgroundView()->alpha(), alpha) << offset;
    EXPECT_DOUBLE_EQ(page->navTitleLabel()->alpha(), alpha) << offset;
  }
}

TEST_F(AlbumPageTest, TheHeaderIsLaidOutOnA390PointScreen) {
  start();
  // Every width below depends on this 390-point profile.
  ASSERT_DOUBLE_EQ(ctx().profile().width, 390);
  auto page = push("101", /*settle=*/false);
  // Skeleton: three pills 56 wide, info lines, 249 high.
  std::vector<double> pills;
  // Picks out the skeleton pills by height 30, width under 100 and corner radius 4.
  for (auto& v : findViews(page->floatingHeaderView(), [](const View& v) { return v.frame().height() == 30 && v.frame().width() < 100 && v.layer().cornerRadius() == 4; }))
    pills.push_back(v->frame().width());
  ASSERT_EQ(pills.size(), 3u);
  for (double w : pills) EXPECT_DOUBLE_EQ(w, 56);
  std::vector<double> lines;
  for (auto& v : page->infoHeaderView()->subviews()) lines.push_back(v->frame().width());
  // The widths of the skeleton info lines, in subview order.
  EXPECT_EQ(lines, (std::vector<double>{290, 240, 290, 240, 290, 360, 360, 190, 80}));
  EXPECT_DOUBLE_EQ(page->infoHeight(), 249);

  ASSERT_TRUE(waitFor([&] { return page->model().album != nullptr; }));
  runUntilIdle();
  // Four buttons 60.25 wide with gaps of 8: tag 102 starts at 2 × 68.25 = 136.5.
  for (int tag = 100; tag <= 103; ++tag) {
    auto b = headerButton(*page, tag);
    ASSERT_TRUE(b) << tag;
    EXPECT_DOUBLE_EQ(b->frame().width(), 60.25);
    EXPECT_DOUBLE_EQ(b->frame().x(), (tag - 100) * (60.25 + 8));
  }
  EXPECT_EQ(headerButton(*page, 100)->currentTitle(), L("album.details"));
  auto narrator = labelWithText(page->infoHeaderView(), L("album.narrator") + "：陈朗");
  ASSERT_TRUE(narrator);
  EXPECT_FALSE(narrator->isHidden());
  auto status = labelWithText(page->infoHeaderView(), L("album.status") + "：" + L("album.status.ongoing"));
  ASSERT_TRUE(status);
  // An ongoing status is drawn in green (#388D5A).
  EXPECT_TRUE(status->textColor().near(hex("#388D5A")));
  // One synopsis line: the block is its height + 139.
  auto synopsis = labelWithText(page->infoHeaderView(), "星河旅人 的简介。");
  ASSERT_TRUE(synopsis);
  // The block height follows the synopsis: one line of at most 60 points plus a fixed 139.
  EXPECT_DOUBLE_EQ(page->infoHeight(), synopsis->frame().height() + 139);
  EXPECT_LE(synopsis->frame().height(), 60);

  // Without a teller the narrator is hidden; a completed album shows its status in blue.
  auto other = open("120", 9);
  // Album 120 has an empty narrator, so the label holds only the prefix and stays hidden.
  auto hidden = labelWithText(other->infoHeaderView(), L("album.narrator") + "：");
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->isHidden());
  auto completed = open("102", 8);
  auto done = labelWithText(completed->infoHeaderView(), L("album.status") + "：" + L("album.status.completed"));
  ASSERT_TRUE(done);
  // A completed status is drawn in blue (#5B96C5).
  EXPECT_TRUE(done->textColor().near(hex("#5B96C5")));
}

TEST_F(AlbumPageTest, TheUpdateDateIsTheLocalDate) {
  // 101 was updated at 2025-12-27 00:00 UTC.
  const char* saved = std::getenv("TZ");
  // Keeps the caller's TZ so it can be restored after the cases.
  const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  start();
  struct Case {
    const char* zone;
    const char* date;
  } cases[] = {{"UTC0", "2025/12/27"}, {"EST5", "2025/12/26"}, {"JST-9", "2025/12/27"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    auto page = open("101", 12);
    EXPECT_TRUE(labelWithText(page->infoHeaderView(), L("album.updated_at") + "：" + c.date));
    // Going back lets each case push a fresh page that formats with the new zone.
    robot().tap(page->backBtn());
    robot().settle();
  }
  // Puts TZ back, or removes it when it was unset, so later tests keep the caller's zone.
  if (before) {
    ::setenv("TZ", before->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST_F(AlbumPageTest, AThemeSwitchWhileLoadingKeepsTheSkeletonAndRebuildsTheLoadedHeader) {
  start(true, /*dark=*/false);
  // Not settled, so the header is still the skeleton when the theme changes.
  auto page = push("105", /*settle=*/false);
  auto skeletonColours = [&] {
    std::vector<Color> out;
    // A subview with no background counts as clear.
    for (auto& v : page->infoHeaderView()->subviews()) out.push_back(v->backgroundColor().value_or(Color::clear()));
    return out;
  };
  const auto before = skeletonColours();
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(before.front().near(Color::white(0.85)));
  // Mode 1 gives the dark colours checked below (#1C1C1E page background); the skeleton keeps its
  // count and its grey 0.85.
  HXAThemeManager::sharedManager()->setThemeMode(1);
  EXPECT_EQ(skeletonColours().size(), before.size());
  EXPECT_TRUE(skeletonColours().front().near(Color::white(0.85)));
  EXPECT_TRUE(near(page->view()->backgroundColor(), hex("#1C1C1E")));

  ASSERT_TRUE(waitFor([&] { return page->model().album != nullptr; }));
  runUntilIdle();
  // The album has 15 chapters; in dark mode the label text is white.
  auto count = labelWithText(page->infoHeaderView(), L("album.episode_count") + "：15");
  ASSERT_TRUE(count);
  EXPECT_TRUE(count->textColor().near(Color::whiteColor()));
  HXAThemeManager::sharedManager()->setThemeMode(0);
  // Looked up again because the theme switch rebuilt the loaded header.
  count = labelWithText(page->infoHeaderView(), L("album.episode_count") + "：15");
  ASSERT_TRUE(count);
  EXPECT_TRUE(count->textColor().near(hex("#333333")));
  EXPECT_TRUE(near(page->navBarBackgroundView()->backgroundColor(), hex("#4681F2")));
}

// ---- list ----------------------------------------------------------------------------------------

TEST_F(AlbumPageTest, JumpingAndThePlayersNotificationTouchOnlyTheirRows) {
  start();
  auto page = open("108", 40);
  const double top = page->tableView()->contentOffset().y;
  // Both -1 and 99 lie outside the 40 rows, so neither scrolls.
  page->jumpTo(-1);
  page->jumpTo(99);
  advance(0.5);
  EXPECT_DOUBLE_EQ(page->tableView()->contentOffset().y, top);
  // jumpTo(30) brings row 29 to the top, so the argument counts from 1.
  page->jumpTo(30);
  advance(0.5);
  EXPECT_DOUBLE_EQ(page->tableView()->contentOffset().y,
                   page->tableView()->rectForRowAtIndexPath(IndexPath::forRow(29, 0)).y());

  auto& nc = ctx().notifications();
  // The first post names another album and the second has no album_id; each writes its own log
  // line, counted below.
  nc.post(HXAAlbumViewController::kChapterPlayNotification, nullptr, plat::Json{{"album_id", "999"}, {"indexRow", 0}});
  nc.post(HXAAlbumViewController::kChapterPlayNotification, nullptr, plat::Json{{"indexRow", 0}});
  runUntilIdle();
  int other = 0, missing = 0;
  for (const auto& l : logLines()) {
    other += l.find("章节播放回调，不是当前专辑") != std::string::npos;
    missing += l.find("章节播放回调，但未找到关联的chapter或playIndex对象") != std::string::npos;
  }
  EXPECT_EQ(other, 1);
  EXPECT_EQ(missing, 1);

  // The player recorded a chapter as played: the page re-reads the row, marks the new
  // last-played row and unmarks the old one, also when "indexRow" is the row the page handed
  // over earlier and the player has moved on since.
  struct Report {
    std::int64_t played, indexRow, previousRow;  // previousRow: -1 for none
  } reports[] = {{3, 2, -1}, {5, 2, 2}};
  // Back at the top, so the rows are on screen and only a redraw changes them.
  page->tableView()->setContentOffset({0, 0});
  page->tableView()->layoutIfNeeded();
  for (const auto& r : reports) {
    SCOPED_TRACE(r.played);
    auto stored = row("108");
    ASSERT_TRUE(stored);
    // Writes the row the way the player does, before posting the notification.
    stored->played_index = r.played;
    stored->played_pool = std::vector<std::int64_t>{3, 5};
    plat::store::ObjectStore::shared().saveOrUpdate(*stored);
    nc.post(HXAAlbumViewController::kChapterPlayNotification, nullptr, plat::Json{{"album_id", "108"}, {"indexRow", r.indexRow}});
    runUntilIdle();
    // The page re-read the stored row on the notification.
    EXPECT_EQ(page->model().playedIndex(), r.played);
    auto c = cell(*page, *page->findRowIndexForChapterIndex(r.played));
    EXPECT_FALSE(c->contentView()->viewWithTag(HXAAlbumViewController::kClockTag)->isHidden());
    if (r.previousRow >= 0) {
      EXPECT_TRUE(cell(*page, r.previousRow)->contentView()->viewWithTag(HXAAlbumViewController::kClockTag)->isHidden());
    }
  }
}

TEST_F(AlbumPageTest, TheCoverAndDownloadAreaDoNotHighlightTheRow) {
  start();
  auto page = open("101", 12);
  auto c = cell(*page, 1);
  ASSERT_TRUE(c);
  c->layoutIfNeeded();
  // Taps on the cover or on the download area must not highlight the row; taps on the title must.
  auto& table = *page->tableView();
  struct Case {
    const char* where;
    ViewPtr view;
    bool highlight;
  } cases[] = {{"cover", c->contentView()->viewWithTag(HXAAlbumViewController::kCoverTag), false},
               {"download area", c->contentView()->viewWithTag(HXAAlbumViewController::kDownloadAreaTag), false},
               {"title", c->contentView()->viewWithTag(HXAAlbumViewController::kTextContainerTag), true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.where);
    // The table reads the touch from its pan gesture: begin a touch at the view's centre.
    Point p = k.view->convertPointTo(Point{k.view->bounds().width() / 2, k.view->bounds().height() / 2}, nullptr);
    Touch t;
    // A touch that has not moved: start, previous and current location are the same point.
    t.location = t.previous = t.start = p;
    t.window = robot().window().get();
    table.panGestureRecognizer()->touchBegan(t);
    EXPECT_EQ(page->shouldHighlightRowAtIndexPath(table, IndexPath::forRow(1, 0)), k.highlight);
    // Cancelling clears the gesture so each case starts from a fresh touch.
    table.panGestureRecognizer()->touchCancelled();
  }
}

TEST_F(AlbumPageTest, ARowTapAndItsPlayButtonPlayTheChapterAndThePlayersReportMarksIt) {
  // The engine factory is registered before start so the player's engines come from it.
  auto engines = plat::FakeEngineFactory::create(platform().dispatcher());
  ctx().setService<plat::MediaEngineFactory>(engines);
  start();
  auto page = open("107", 10);
  auto player = HXAAppManager::sharedInstance()->playViewController();

  struct Case {
    const char* how;
    std::int64_t row;
    bool logged;
  } cases[] = {{"row", 3, true}, {"play button", 5, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.how);
    const auto chapter = page->model().sortedchapters[static_cast<std::size_t>(k.row)];
    // Only log lines written after this point are scanned.
    const auto before = logLines().size();
    if (k.logged)
      robot().tap(cell(*page, k.row)->contentView()->viewWithTag(HXAAlbumViewController::kTextContainerTag));
    else
      robot().tap(rowButton(*page, k.row, HXAAlbumViewController::kPlayButtonTag));
    robot().settle();
    ASSERT_EQ(robot().topController(), player);
    // The player was opened from the list and given the tapped row as listIndexRow.
    EXPECT_TRUE(player->isListPush());
    EXPECT_EQ(player->listIndexRow(), k.row);
    EXPECT_EQ(player->album_id_s(), "107");
    EXPECT_EQ(player->playIndex_s(), chapter->index);
    bool logged = false;
    const auto lines = logLines();
    for (auto i = before; i < lines.size(); ++i) logged |= lines[i] == "点击章节: " + chapter->title.value_or("");
    EXPECT_EQ(logged, k.logged);

    // The engine gets ready: the player records the chapter and reports it; the page marks it.
    ASSERT_TRUE(engines->current());
    // Reporting the engine ready is what makes the player record the chapter and notify the page.
    engines->current()->emitPrepared(10000);
    runUntilIdle();
    // Popped without animation, so the page is on top straight after settling.
    player->navigationController()->popViewControllerAnimated(false);
    robot().settle();
    ASSERT_EQ(robot().topController(), page);
    EXPECT_EQ(page->model().playedIndex(), chapter->index);
    auto c = cell(*page, k.row);
    EXPECT_FALSE(c->contentView()->viewWithTag(HXAAlbumViewController::kClockTag)->isHidden());
  }
}

TEST_F(AlbumPageTest, TheRunningAppReachesThePageFromDiscoverAndTheListenerPlaysSubscribesDownloadsAndGoesBack) {
  auto engines = plat::FakeEngineFactory::create(platform().dispatcher());
  ctx().setService<plat::MediaEngineFactory>(engines);
  start();
  // The discover tab needs the filter model before its cards can be tapped.
  ASSERT_TRUE(waitFor([] { return HXAAppManager::sharedInstance()->filterModel() != nullptr; }));
  // Discover → a category card's type → the category list → its first album.
  ASSERT_TRUE(robot().tapTab(1));
  robot().settle();
  ViewPtr tile = robot().findText("历史");
  while (tile && !std::dynamic_pointer_cast<CollectionViewCell>(tile)) tile = tile->superview();
  ASSERT_TRUE(robot().tap(tile));
  robot().settle();
  auto list = robot().topController();
  ASSERT_TRUE(list);
  auto table = findViewsOf<TableView>(list->view());
  ASSERT_FALSE(table.empty());
  // The first album sits at row 0 of section 1.
  ASSERT_TRUE(waitFor([&] { return table.front()->cellForRowAtIndexPath(IndexPath::forRow(0, 1)) != nullptr; }));
  ASSERT_TRUE(robot().tap(table.front()->cellForRowAtIndexPath(IndexPath::forRow(0, 1))));
  robot().settle();
  auto page = std::dynamic_pointer_cast<HXAAlbumViewController>(robot().topController());
  ASSERT_TRUE(page);
  ASSERT_TRUE(waitFor([&] { return page->model().album && page->model().sortedchapters.size() == 5; }));
  runUntilIdle();
  // Moves past the page's delayed steps before interacting.
  advance(0.5);

  // Play: the player comes in; back returns to the page.
  robot().tap(cell(*page, 0)->contentView()->viewWithTag(HXAAlbumViewController::kTextContainerTag));
  robot().settle();
  auto player = HXAAppManager::sharedInstance()->playViewController();
  ASSERT_EQ(robot().topController(), player);
  EXPECT_EQ(player->album_id_s(), page->album_id_s());
  player->navigationController()->popViewControllerAnimated(true);
  robot().settle();
  ASSERT_EQ(robot().topController(), page);

  // Subscribe, then download a chapter.
  const bool subscribed = page->model().isSubscribed;
  robot().tap(page->subscribeBtn());
  ASSERT_TRUE(waitFor([&] { return page->model().isSubscribed != subscribed; }));
  auto download = rowButton(*page, 1, HXAAlbumViewController::kDownloadButtonTag);
  robot().tap(download);
  // The predicate never holds, so this wait runs its full length and gives the download time to
  // finish; the result is ignored.
  waitFor([] { return false; }, 20);
  EXPECT_EQ(rowButton(*page, 1, HXAAlbumViewController::kDownloadButtonTag)->currentTitle(), "✓");

  // Back to the list.
  robot().tap(page->backBtn());
  robot().settle();
  EXPECT_EQ(robot().topController(), list);
}

// ---- filter ----------------------------------------------------------------------------------------

// The episode filter sheet as the listener sees it.
class FilterSheet {
 public:
  FilterSheet(plat_test::Robot& r, std::shared_ptr<HXAAlbumViewController> page) : r_(r), page_(std::move(page)) {}
  void open() {
    // Header button 101 opens the filter sheet.
    r_.tap(std::dynamic_pointer_cast<Button>(page_->floatingHeaderView()->viewWithTag(101)));
    r_.settle();
    r_.runUntilIdle();
    // Null when what is presented is not an AlertSheet.
    sheet_ = std::dynamic_pointer_cast<plat::kits::AlertSheet>(r_.presented());
  }
  // The sheet while it is on screen.
  std::shared_ptr<plat::kits::AlertSheet> sheet() const {
    // Null once the sheet is closing or out of the window, so after a confirm it tells whether the
    // sheet closed.
    return sheet_ && sheet_->isViewLoaded() && sheet_->view()->window() && !sheet_->isClosing() ? sheet_ : nullptr;
  }
  ViewPtr content() const { return sheet_->view(); }
  std::shared_ptr<TextField> field(const char* id) const {
    for (auto& f : findViewsOf<TextField>(content()))
      if (f->accessibilityIdentifier() == id) return f;
    return nullptr;
  }
  ButtonPtr choice(std::int64_t tag) const { return std::dynamic_pointer_cast<Button>(content()->viewWithTag(tag)); }
  // Any background other than clear counts as chosen, with a near-zero tolerance.
  bool chosen(std::int64_t tag) const {
    auto bg = choice(tag)->backgroundColor();
    return bg && !bg->near(Color::clear(), 1e-9);
  }
  // Taps every action with this title, then settles once.
  static void tapAction(plat_test::Robot& r, const std::shared_ptr<plat::kits::AlertSheet>& s, const std::string& title) {
    for (std::size_t i = 0; i < s->actions().size(); ++i)
      if (s->actions()[i].title == title) r.tap(s->buttonForAction(i));
    r.settle();
  }
  void action(const std::string& title) { tapAction(r_, sheet_, title); }

 private:
  plat_test::Robot& r_;
  std::shared_ptr<HXAAlbumViewController> page_;
  std::shared_ptr<plat::kits::AlertSheet> sheet_;
};

TEST_F(AlbumPageTest, TheFilterSheetNarrowsTheListByRangeAndConditions) {
  start();
  // Row 103: ascending, chapters 1, 2, 3 and 10 played, 2 and 4 downloaded.
  storeRow("103", false, true, {1, 2, 3, 10}, 3, {2, 4});
  auto page = open("103", 20);
  FilterSheet sheet(robot(), page);

  struct Case {
    const char* start;
    const char* end;
    std::int64_t played, downloaded;  // choice tags tapped (0: none)
    std::vector<std::int64_t> shown;   // empty with refused: the range is refused
    bool refused;
  } cases[] = {
      {"1", "1", 0, 0, {}, true},
      {"1", "2", 0, 0, {1, 2}, false},
      {"", "5", 0, 0, {1, 2, 3, 4, 5}, false},
      {"18", "", 0, 0, {18, 19, 20}, false},
      {"21", "", 0, 0, {}, true},
      {"x", "3", 0, 0, {1, 2, 3}, false},  // junk reads 0: every index up to 3
      {"99999999999999999999", "", 0, 0, {}, true},
      {"", "", 2001, 0, {1, 2, 3, 10}, false},
      {"", "", 2002, 2011, {4}, false},
      {"2", "10", 2001, 2012, {3, 10}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.start) + "-" + k.end);
    sheet.open();
    ASSERT_TRUE(sheet.sheet());
    // Start from no conditions.
    for (std::int64_t tag : {2001, 2002, 2011, 2012, 2021, 2022})
      if (sheet.chosen(tag)) robot().tap(sheet.choice(tag));
    sheet.field("AlbumFilterStart")->setText(k.start);
    sheet.field("AlbumFilterEnd")->setText(k.end);
    for (std::int64_t tag : {k.played, k.downloaded})
      if (tag) robot().tap(sheet.choice(tag));
    // Taken before the confirm so the test can tell whether the confirm began a new list change.
    const std::uint64_t listChange = page->model().currentListChange();
    sheet.action(L("album.confirm"));
    // Only a confirm that passes its range check begins a list change (a sort still on its
    // way stays valid after a refusal).
    EXPECT_EQ(page->model().isCurrentListChange(listChange), k.refused);
    if (k.refused) {
      auto alert = std::dynamic_pointer_cast<plat::kits::AlertSheet>(robot().presented());
      ASSERT_TRUE(alert && alert != sheet.sheet());
      EXPECT_EQ(alert->titleText(), L("album.hint"));
      EXPECT_EQ(alert->contentText(), L("album.error_range"));
      // After a refusal the model keeps the start text exactly as typed.
      EXPECT_EQ(page->model().filterStartEpisode.value_or("?"), k.start);
      FilterSheet::tapAction(robot(), alert, L("album.confirm"));
      ASSERT_TRUE(sheet.sheet());  // the sheet stays open
      // Reset brings all 20 chapters back.
      sheet.action(L("album.reset"));
      EXPECT_EQ(page->model().sortedchapters.size(), 20u);
      continue;
    }
    EXPECT_FALSE(sheet.sheet());
    EXPECT_EQ(shownIndexes(*page), k.shown);
  }

  // The last conditions reappear; a flip shows everything again in the new order.
  sheet.open();
  EXPECT_EQ(sheet.field("AlbumFilterStart")->text(), "2");
  EXPECT_TRUE(sheet.chosen(2001));
  EXPECT_TRUE(sheet.chosen(2012));
  EXPECT_FALSE(sheet.chosen(2011));
  sheet.action(L("album.confirm"));
  robot().tap(headerButton(*page, 102));
  runUntilIdle();
  // The flip shows all 20 again in descending order, while the played condition stays stored.
  EXPECT_EQ(shownIndexes(*page), range(20, 1));
  EXPECT_EQ(page->model().filterPlayedState, 1);

  // After a reset the sheet reopens empty; in decreasing order a confirm keeps the service's
  // order, and the next flip shows every chapter again.
  sheet.open();
  sheet.action(L("album.reset"));
  runUntilIdle();
  sheet.open();
  ASSERT_TRUE(sheet.sheet());
  EXPECT_EQ(sheet.field("AlbumFilterStart")->text(), "");
  EXPECT_EQ(sheet.field("AlbumFilterEnd")->text(), "");
  for (std::int64_t tag : {2001, 2002, 2011, 2012, 2021, 2022}) EXPECT_FALSE(sheet.chosen(tag)) << tag;
  // The page is still descending from the flip above.
  ASSERT_FALSE(page->model().isAscending);
  sheet.field("AlbumFilterStart")->setText("4");
  sheet.field("AlbumFilterEnd")->setText("7");
  sheet.action(L("album.confirm"));
  EXPECT_FALSE(sheet.sheet());
  EXPECT_EQ(shownIndexes(*page), range(4, 7));
  robot().tap(headerButton(*page, 102));
  runUntilIdle();
  // The next flip goes back to ascending and drops the range.
  EXPECT_EQ(shownIndexes(*page), range(1, 20));
}

TEST_F(AlbumPageTest, TheFilterSheetKeepsBothColumnsInsideTheSheet) {
  start();
  auto page = open("103", 20);
  FilterSheet sheet(robot(), page);
  sheet.open();
  ASSERT_TRUE(sheet.sheet());
  // The sheet's custom view: the scroll view holding the fields.
  ScrollViewPtr custom;
  // The scroll view that holds the start field is the sheet's custom view.
  for (auto& s : findViewsOf<ScrollView>(sheet.content()))
    if (sheet.field("AlbumFilterStart")->isDescendantOfView(s.get())) custom = s;
  ASSERT_TRUE(custom);
  const Rect visible = custom->convertRectTo(custom->bounds(), nullptr);
  auto onScreen = [](const ViewPtr& v) { return v->convertRectTo(v->bounds(), nullptr); };
  // Each row's two halves: equal, apart, inside the sheet, the right one ending where the
  // heading does.
  std::vector<std::pair<ViewPtr, ViewPtr>> rows = {{sheet.field("AlbumFilterStart"), sheet.field("AlbumFilterEnd")}};
  // The pairs 2001/2002, 2011/2012 and 2021/2022 follow the fields' row.
  for (std::int64_t row : {200, 201, 202}) rows.push_back({sheet.choice(row * 10 + 1), sheet.choice(row * 10 + 2)});
  // The right column ends 15 points inside the visible edge.
  const double right = visible.maxX() - 15;
  for (const auto& [left, second] : rows) {
    ASSERT_TRUE(left && second);
    const Rect a = onScreen(left), b = onScreen(second);
    SCOPED_TRACE(std::to_string(a.minX()) + ".." + std::to_string(b.maxX()));
    EXPECT_GE(a.minX(), visible.minX());
    EXPECT_NEAR(b.maxX(), right, 0.5);
    EXPECT_NEAR(a.width(), b.width(), 0.5);
    EXPECT_GT(b.minX(), a.maxX());
  }
  // The right-hand choice takes a tap at its right end.
  auto notPlayed = sheet.choice(2002);
  // Taps 4 points in from the right end and 20 down, in window coordinates.
  robot().tap(notPlayed->convertPointTo(Point{notPlayed->bounds().width() - 4, 20}, nullptr));
  EXPECT_TRUE(sheet.chosen(2002));
  // Reset leaves no conditions behind.
  sheet.action(L("album.reset"));
}

TEST_F(AlbumPageTest, TheFavouriteConditionReadsTheStoredFavouritesOfThisAlbumOnly) {
  start();
  // Favourites of "o'brien" (a quote in the id) and one of another album with the same chapter id.
  auto page = open("o'brien", 5);
  auto& store = plat::store::ObjectStore::shared();
  auto fav = [&](const std::string& album, std::int64_t chapterId) {
    auto r = std::make_shared<HXADBAlbumChaptersModel>();
    r->album_id = album;
    r->chapter_id = chapterId;
    r->follow = true;
    store.saveOrUpdate(*r);
  };
  const auto& chapters = page->model().allChapters;
  // Only chapters[1] is a favourite of this album; the favourite on chapters[3] belongs to "other"
  // and must not count.
  fav("o'brien", chapters[1]->chapter_id);
  fav("other", chapters[3]->chapter_id);
  HXAAlbumPageModel::FilterInput in;
  in.favorited = 1;
  // A model built directly, apart from the page, with the page's chapters.
  HXAAlbumPageModel model("o'brien");
  model.allChapters = chapters;
  // The favourite ids come through a callback, read from the store when the filter runs.
  ASSERT_EQ(model.applyFilter(in, [&] { return model.favouriteChapterIds(); }), HXAAlbumPageModel::FilterOutcome::Applied);
  ASSERT_EQ(model.sortedchapters.size(), 1u);
  EXPECT_EQ(model.sortedchapters[0]->index, 2);
  // Condition 2 keeps the chapters that are not favourites: the other 4 of 5.
  in.favorited = 2;
  model.applyFilter(in, [&] { return model.favouriteChapterIds(); });
  EXPECT_EQ(model.sortedchapters.size(), 4u);
  // Without favourites the condition leaves nothing.
  HXAAlbumPageModel none("109");
  none.allChapters = chapters;
  in.favorited = 1;
  none.applyFilter(in, [&] { return none.favouriteChapterIds(); });
  EXPECT_TRUE(none.sortedchapters.empty());
}

// ---- subscribe --------------------------------------------------------------------------------------

TEST_F(AlbumPageTest, SubscribingNeedsAnAccountAndKeepsTheRowOnFailure) {
  start();
  storeRow("102", false, true);
  auto page = open("102", 8);
  EXPECT_FALSE(page->model().isSubscribed);  // the demo user is not subscribed to 102

  robot().tap(page->subscribeBtn());
  ASSERT_TRUE(waitFor([&] { return page->model().isSubscribed; }));
  EXPECT_TRUE(row("102")->subscribe);
  const auto firstTime = row("102")->subscribe_time;
  EXPECT_GT(firstTime, 0);
  EXPECT_EQ(page->subscribeBtn()->currentTitle(), L("album.subscribed"));

  // Moving time on 1 s makes the next subscribe_time strictly greater.
  advance(1);
  robot().tap(page->subscribeBtn());
  ASSERT_TRUE(waitFor([&] { return !page->model().isSubscribed; }));
  EXPECT_FALSE(row("102")->subscribe);
  EXPECT_GT(row("102")->subscribe_time, firstTime);

  struct Case {
    bool subscribedBefore;
    std::string filler;
  } cases[] = {{false, L("album.subscribe")}, {true, "取消订阅"}};
  for (const auto& k : cases) {
    if (page->model().isSubscribed != k.subscribedBefore) {
      robot().tap(page->subscribeBtn());
      ASSERT_TRUE(waitFor([&] { return page->model().isSubscribed == k.subscribedBefore; }));
    }
    const auto stored = row("102")->subscribe_time;
    // Only the next subscribe request fails.
    service().control().setFault("user_subscribe", fault([](auto& f) { f.status = 500, f.count = 1; }));
    robot().tap(page->subscribeBtn());
    const std::string want = plat::str::format(L("album.subscribe_failed"), {k.filler});
    ASSERT_TRUE(waitFor([&] { return hasToast(want); })) << want;
    EXPECT_EQ(page->model().isSubscribed, k.subscribedBefore);
    EXPECT_EQ(row("102")->subscribe, k.subscribedBefore);
    // A failed request leaves the stored row's flag and time unchanged.
    EXPECT_EQ(row("102")->subscribe_time, stored);
    advance(2.5);
  }
}

TEST_F(AlbumPageTest, ALoggedOutListenerIsSentToTheLoginScreen) {
  start(/*loggedIn=*/false);
  // Logged out the root is the login stack: the page is pushed over the login screen.
  auto page = open("101", 12);
  // Counted before the tap to show that no subscribe request is sent.
  const int before = requestCount("user_subscribe");
  robot().tap(page->subscribeBtn());
  robot().settle();
  EXPECT_TRUE(hasToast(L("album.please_login")));
  auto login = std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
  ASSERT_TRUE(login);
  // The login screen shows a back button when it is pushed like this.
  EXPECT_TRUE(login->showBackButton());
  EXPECT_EQ(requestCount("user_subscribe"), before);
}

// ---- sheets before the album arrives -----------------------------------------------------------

TEST_F(AlbumPageTest, SynopsisAndFeedbackOpenBeforeTheAlbumArrives) {
  start();
  service().control().setFault("album_detail", failing(500));
  // With the detail failing, the sheets below have no album to read from.
  auto page = open("106", 6, /*albumArrives=*/false);
  page->showDetailAction();
  robot().settle();
  auto sheet = std::dynamic_pointer_cast<plat::kits::AlertSheet>(robot().presented());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->titleText(), L("album.detail_title"));
  // Without an album the synopsis is empty.
  EXPECT_EQ(sheet->contentText(), "");
  ASSERT_TRUE(robot().findText(L("album.close")));
  robot().tap(robot().findText(L("album.close")));
  robot().settle();
  EXPECT_FALSE(robot().presented());

  page->feedback();
  robot().settle();
  auto form = std::dynamic_pointer_cast<HXAFeedBackViewController>(robot().topController());
  ASSERT_TRUE(form);
  EXPECT_EQ(form->albumId(), "106");
  // The feedback form gets the page's id and an empty name.
  EXPECT_EQ(form->albumName(), "");
}

TEST_F(AlbumPageTest, TheRewardSheetRefusesAmountsBelowOneCentAndSendsNothing) {
  start();
  auto page = open("101", 12);
  page->showRewardAction();
  robot().settle();
  auto sheet = std::dynamic_pointer_cast<plat::kits::AlertSheet>(robot().presented());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->titleText(), plat::str::format(L("album.reward_title"), {"星河旅人"}));
  // Tag 301 is the ¥3 amount; after the tap it alone is filled blue.
  auto amount = std::dynamic_pointer_cast<Button>(sheet->view()->viewWithTag(301));
  ASSERT_TRUE(amount);
  EXPECT_EQ(amount->currentTitle(), "¥3");
  robot().tap(amount);
  EXPECT_TRUE(near(amount->backgroundColor(), hex("#4681F2")));
  EXPECT_FALSE(near(std::dynamic_pointer_cast<Button>(sheet->view()->viewWithTag(300))->backgroundColor(), hex("#4681F2")));

  auto fields = findViewsOf<TextField>(sheet->view());
  ASSERT_EQ(fields.size(), 2u);
  // 0.001 is below one cent and is refused.
  fields[0]->setText("0.001");
  auto confirm = [&](const std::shared_ptr<plat::kits::AlertSheet>& s) {
    for (std::size_t i = 0; i < s->actions().size(); ++i)
      if (s->actions()[i].title == L("album.reward_confirm")) robot().tap(s->buttonForAction(i));
    robot().settle();
  };
  confirm(sheet);
  auto refusal = std::dynamic_pointer_cast<plat::kits::AlertSheet>(robot().presented());
  ASSERT_TRUE(refusal && refusal != sheet);
  EXPECT_EQ(refusal->contentText(), L("album.reward_error_min"));
  // Dismisses the refusal so the reward sheet is back in front.
  robot().tap(refusal->buttonForAction(0));
  robot().settle();

  const int before = requestCount("reward_options");
  // With the custom field empty the chosen ¥3 is used; the log line shows it as 3.00 with the
  // message.
  fields[0]->setText("");
  fields[1]->setText("加油");
  confirm(sheet);
  EXPECT_FALSE(robot().presented());
  bool logged = false;
  for (const auto& l : logLines()) logged |= l == "打赏金额: 3.00, 留言: 加油";
  EXPECT_TRUE(logged);
  // A confirmed reward is only logged; no reward request reaches the service.
  EXPECT_EQ(requestCount("reward_options"), before);
}

}  // namespace
}  // namespace album_test
