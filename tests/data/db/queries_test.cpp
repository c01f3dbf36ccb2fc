/*
 * Checks the album list queries on rows written straight into the store: play history, the latest
 * played chapter, favourites and downloads grouped by album, and subscriptions. Album rows come
 * from getOrCreateDBAlbumWithModel and are saved again with their flags set, while chapter rows
 * are saved on their own, so a chapter may name an album that has no row.
 */
#include "db_fixture.h"

namespace {

class QueriesTest : public DbTest {
 protected:
  HXADBAlbumModel::Ptr addAlbum(const std::string& id, bool played = false, bool subscribed = false,
                                std::int64_t subscribeTime = 0) {
    auto row = HXADBAlbumModel::getOrCreateDBAlbumWithModel(album(id));
    row->played = played;
    row->subscribe = subscribed;
    row->subscribe_time = subscribeTime;
    EXPECT_TRUE(store().saveOrUpdate(*row));
    return row;
  }
  // ASSERT_TRUE inside this void helper ends only the helper, not the calling test.
  void addChapter(const std::string& albumId, std::int64_t id, std::int64_t playTime, bool played = false,
                  bool follow = false, bool download = false, std::string title = "c") {
    HXADBAlbumChaptersModel row;
    row.album_id = albumId;
    row.chapter_id = id;
    row.title = title;
    row.play_time = playTime;
    row.played = played;
    row.follow = follow;
    row.download = download;
    ASSERT_TRUE(store().saveOrUpdate(row));
  }
  static std::vector<std::string> ids(const std::vector<HXADBAlbumModel::Ptr>& rows) {
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(*r->album_id);
    return out;
  }
  static std::vector<std::int64_t> chapterIds(const std::optional<HXADBAlbumModel::Chapters>& rows) {
    std::vector<std::int64_t> out;
    if (rows)
      for (auto& r : *rows) out.push_back(r->chapter_id);
    return out;
  }
};

// Expected order by newest played chapter: new (200), old (100, its unplayed 900 ignored), none
// (no played chapter). quiet is left out even though its chapter has 999, because the album itself
// is not played.
TEST_F(QueriesTest, HistoryOrdersAlbumsByTheirNewestPlayedChapter) {
  addAlbum("old", true);
  addAlbum("new", true);
  addAlbum("none", true);   // played, but no played chapter: key 0, last
  addAlbum("quiet", false);  // not played: not listed
  addChapter("old", 1, 100, true);
  addChapter("old", 2, 50, true);
  addChapter("old", 3, 900, false);
  addChapter("new", 1, 200, true);
  addChapter("quiet", 1, 999, true);
  auto history = HXADBAlbumModel::getAllAlbumPlayedHistoryWithChapters();
  EXPECT_EQ(ids(history), (std::vector<std::string>{"new", "old", "none"}));
  EXPECT_EQ(chapterIds(history[1]->playedChapters), (std::vector<std::int64_t>{1, 2}));
  // An album with no played chapters still gets a list, empty rather than absent.
  EXPECT_TRUE(history[2]->playedChapters && history[2]->playedChapters->empty());

  EXPECT_EQ(chapterIds(HXADBAlbumModel::getPlayedChaptersByAlbumId("old")), (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(HXADBAlbumModel::getPlayedChaptersByAlbumId("").empty());
}

// Played chapters 0 and 2 have later play times (400, 300) than chapter 1 (100), so getting 1
// shows that the zero id and the empty title are both excluded.
TEST_F(QueriesTest, LatestPlayedChapterSkipsUntitledAndZeroIds) {
  addAlbum("a", true);
  addChapter("a", 1, 100, true);
  addChapter("a", 2, 300, true, false, false, "");  // no title
  addChapter("a", 0, 400, true);                    // chapter id 0
  addChapter("a", 3, 500, false);                   // not played
  auto latest = HXADBAlbumModel::getLatestPlayedChapterByAlbumId("a");
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->chapter_id, 1);
  EXPECT_FALSE(HXADBAlbumModel::getLatestPlayedChapterByAlbumId("b"));
  EXPECT_FALSE(HXADBAlbumModel::getLatestPlayedChapterByAlbumId(std::nullopt));
}

TEST_F(QueriesTest, FavouritesTakeTheNewestChaptersAndGroupThemByAlbum) {
  addAlbum("a");
  addAlbum("b");
  // 60 favourites: a gets play times 1..30, b 31..60, plus one of an album without a row and
  // one without an album id.
  for (int i = 1; i <= 30; ++i) addChapter("a", i, i, false, true);
  for (int i = 31; i <= 60; ++i) addChapter("b", i, i, false, true);
  addChapter("gone", 1, 1000, false, true);
  addChapter("", 2, 1001, false, true);
  auto favourites = HXADBAlbumModel::getAllAlbumWithFavoritedChapters(50);
  // The two orphans count toward the 50 but form no group: one names an album without a row, the
  // other has no album id.
  EXPECT_EQ(ids(favourites), (std::vector<std::string>{"b", "a"}));
  // 50 newest: the two orphans, all 30 of b and 18 of a (play times 30 down to 13).
  EXPECT_EQ(favourites[0]->playedChapters->size(), 30u);
  ASSERT_EQ(favourites[1]->playedChapters->size(), 18u);
  EXPECT_EQ(favourites[1]->playedChapters->front()->chapter_id, 30);
  EXPECT_EQ(favourites[1]->playedChapters->back()->chapter_id, 13);
  // A limit of 0 lifts the cap here, so a keeps all 30 favourites.
  EXPECT_EQ(HXADBAlbumModel::getAllAlbumWithFavoritedChapters(0)[1]->playedChapters->size(), 30u);
}

TEST_F(QueriesTest, DownloadsAreAlwaysLimited) {
  addAlbum("a");
  addAlbum("b");
  addChapter("a", 1, 10, false, false, true);
  addChapter("b", 1, 20, false, false, true);
  addChapter("b", 2, 5, false, false, true);
  // b comes first because its newest download (20) is later than a's (10).
  auto downloads = HXADBAlbumModel::getAllAlbumWithDownloadedChapters(50);
  EXPECT_EQ(ids(downloads), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(chapterIds(downloads[0]->downloadedChapters), (std::vector<std::int64_t>{1, 2}));
  EXPECT_FALSE(downloads[0]->playedChapters);
  // Unlike favourites, a limit of 0 returns no albums at all.
  EXPECT_TRUE(HXADBAlbumModel::getAllAlbumWithDownloadedChapters(0).empty());
}

TEST_F(QueriesTest, SubscriptionsNewestFirstAndAlbumById) {
  addAlbum("a", false, true, 100);
  addAlbum("b", false, true, 300);
  addAlbum("c", false, false, 900);
  // Ordered by subscribe_time, 300 before 100; c is left out despite the largest time, as it is
  // not subscribed.
  EXPECT_EQ(ids(HXADBAlbumModel::getAllAlbumSubscribedWithChapters()), (std::vector<std::string>{"b", "a"}));
  auto a = HXADBAlbumModel::getAlbumByAlbumId("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->subscribe_time, 100);
  EXPECT_FALSE(HXADBAlbumModel::getAlbumByAlbumId("x"));
  EXPECT_FALSE(HXADBAlbumModel::getAlbumByAlbumId(""));
  // A quoted id that would match every row if spliced into SQL finds nothing, so the id is matched
  // as plain text.
  EXPECT_FALSE(HXADBAlbumModel::getAlbumByAlbumId("' OR '1'='1"));
  auto model = a->toAlbumModel();
  EXPECT_EQ(model->album_id, "a");
  EXPECT_EQ(model->title, "T");
}

}  // namespace
