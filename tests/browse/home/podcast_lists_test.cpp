// Which lists of a rank answer reach which sub-tab, and how a list becomes albums.
#include "HXAPodcastRankLists.h"

#include <gtest/gtest.h>

#include <map>

#include "plat/json.h"
#include "plat_test/test_platform.h"

namespace {

using plat::Json;

// Builds the smallest album object the mappers read: an id and a title. The id may be a number or
// text, so cases can check that a numeric id compares equal to its text form.
Json album(const Json& id) { return {{"id", id}, {"title", "t"}}; }

// A novel rank answer with four lists. "recommend" is empty and "serial" starts with a text id, so
// one answer covers the empty-list case and the text-id case.
Json novelAnswer() {
  return {{"items",
           {{"latest", {album(1), album(2)}}, {"hot", {album(3)}}, {"recommend", Json::array()}, {"serial", {album("s")}}}}};
}

// Reduces deliveries to their target sub-tabs in order, so the cases compare only where each list
// goes.
std::vector<std::int64_t> tabsOf(const std::vector<podcast_lists::Delivery>& d) {
  std::vector<std::int64_t> tabs;
  for (const auto& x : d) tabs.push_back(x.tab);
  return tabs;
}

// Each case gives the selected sub-tab and the first album id each sub-tab shows. An empty
// expected list means the answer is dropped because the selected list still starts with the shown
// album. For example, with selected 0 showing "1", "latest" starts with album(1), so nothing is
// delivered; showing "2" sends all four lists to sub-tabs 0 to 3.
TEST(PodcastRankLists, NovelAnswersGoToSubTabsZeroToThreeUnlessTheSelectedListIsUnchanged) {
  struct Case {
    const char* name;
    Json answer;
    std::int64_t selected;
    std::map<std::int64_t, std::string> shownFirst;
    std::vector<std::int64_t> tabs;
  } cases[] = {
      {"nothing shown yet", novelAnswer(), 0, {}, {0, 1, 2, 3}},
      {"selected list starts with the shown album", novelAnswer(), 0, {{0, "1"}, {1, "99"}}, {}},
      {"a number id matches its text", novelAnswer(), 1, {{1, "3"}}, {}},
      {"another first album", novelAnswer(), 0, {{0, "2"}}, {0, 1, 2, 3}},
      {"an empty selected list skips the test", novelAnswer(), 2, {{2, "x"}}, {0, 1, 2, 3}},
      {"sub-tab 4 selected distributes all four", novelAnswer(), 4, {{0, "1"}, {4, "1"}}, {0, 1, 2, 3}},
      {"a first element without id", {{"items", {{"latest", {Json{{"title", "x"}}}}}}}, 0, {{0, "1"}}, {0}},
      {"a list that is no array is left out", {{"items", {{"latest", "x"}, {"hot", {album(3)}}}}}, 0, {{0, "1"}}, {1}},
      {"no items", Json{{"latest", {album(1)}}}, 0, {}, {}},
      {"no dictionary", Json::array({1, 2}), 0, {}, {}},
      {"items that are no dictionary", Json{{"items", Json::array()}}, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers the first id shown on a sub-tab, or an empty string when the case names none for it.
    auto firstId = [&](std::int64_t tab) {
      auto it = c.shownFirst.find(tab);
      return it == c.shownFirst.end() ? std::string() : it->second;
    };
    EXPECT_EQ(tabsOf(podcast_lists::novelDeliveries(c.answer, c.selected, firstId)), c.tabs);
  }
}

TEST(PodcastRankLists, PingshuAnswersGoToSubTabFourUnderTheSameTest) {
  Json answer = {{"items", {{"hot", {album(7)}}, {"latest", {album(8)}}}}};
  auto shown = [](std::string id) { return [id](std::int64_t tab) { return tab == 4 ? id : std::string(); }; };
  // Only "hot" reaches sub-tab 4. With "7" shown there, hot's first album matches and the answer
  // is dropped. A non-array list or a non-object answer gives nothing.
  auto d = podcast_lists::pingshuDeliveries(answer, shown(""));
  ASSERT_EQ(tabsOf(d), std::vector<std::int64_t>{4});
  EXPECT_EQ(*d[0].list, answer["items"]["hot"]);
  EXPECT_TRUE(podcast_lists::pingshuDeliveries(answer, shown("7")).empty());
  EXPECT_TRUE(podcast_lists::pingshuDeliveries(Json{{"items", {{"hot", 5}}}}, shown("")).empty());
  EXPECT_TRUE(podcast_lists::pingshuDeliveries(Json("text"), shown("")).empty());
}

TEST(PodcastRankLists, MappingKeepsOrderSkipsNonObjectsAndFillsMissingIds) {
  plat_test::TestPlatform p;
  // Six elements, three of them objects. Those three become albums in order; the one without an id
  // gets "". An object passed instead of an array yields no albums.
  Json list = {album(12), 5, "x", Json{{"title", "no id"}}, Json{{"id", "a7"}, {"cover", "c.png"}}, nullptr};
  auto albums = podcast_lists::mapAlbums(list);
  ASSERT_EQ(albums.size(), 3u);
  EXPECT_EQ(albums[0]->album_id, "12");
  EXPECT_EQ(albums[1]->album_id, "");
  EXPECT_EQ(albums[1]->title, "no id");
  EXPECT_EQ(albums[2]->album_id, "a7");
  EXPECT_EQ(albums[2]->cover_url, "c.png");  // the model's own fix-ups ran
  EXPECT_EQ(albums[2]->teller, "");
  EXPECT_TRUE(podcast_lists::mapAlbums(Json{{"id", 1}}).empty());
}

}  // namespace
