// The search screen's state without views: keyword cuts, request parameters, hot answers, the
// start page's sections, and which answers still count.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXASearchState.h"
#include "plat/json.h"

namespace {

using plat::Json;
using Face = HXASearchState::Face;
using Opt = std::optional<std::string>;

// Builds a search answer with the given album ids and more-pages flag. The results list is always
// engaged, so an empty id list gives a present but empty list; that is what drives search C to the
// Empty face further down.
std::shared_ptr<HXASearchModel> answer(std::vector<std::string> ids, bool hasMore) {
  auto m = std::make_shared<HXASearchModel>();
  m->has_more = hasMore;
  m->results.emplace();
  for (const auto& id : ids) {
    auto a = std::make_shared<HXAAlbumModel>();
    a->album_id = id;
    m->results->push_back(a);
  }
  return m;
}

// Lists the shown albums' ids in order, with a missing id read as "", so a whole page can be
// compared with one vector.
std::vector<std::string> shownIds(const HXASearchState& s) {
  std::vector<std::string> ids;
  for (const auto& a : s.results()) ids.push_back(a->album_id.value_or(""));
  return ids;
}

// keywordFor refuses only "", keeps blanks and quotes as typed, and cuts at ten UTF-16 units
// without splitting a surrogate pair. Nine letters plus an emoji puts the pair on units 10 and 11,
// so the whole pair goes. Eight letters plus an emoji puts it on units 9 and 10, so it stays and
// only the "x" is cut.
TEST(HXASearchStateTest, KeywordsAreCutToTenUnitsAndOnlyTheEmptyTextIsRefused) {
  struct Case {
    std::string typed;
    Opt keyword;
  } cases[] = {
      {"", std::nullopt},
      {"  ", "  "},                              // blanks are a keyword, untrimmed
      {"abcdefghijkl", "abcdefghij"},            // twelve letters: the first ten
      {"abcdefghi\U0001F600", "abcdefghi"},      // a pair straddling the tenth unit goes whole
      {"abcdefgh\U0001F600x", "abcdefgh\U0001F600"},  // a pair ending on the tenth stays
      {"长夜灯火", "长夜灯火"},
      {"'or'1'='1", "'or'1'='1"},
  };
  for (const auto& c : cases) EXPECT_EQ(HXASearchState::keywordFor(c.typed), c.keyword) << c.typed;
}

// searchParams adds sort_by and sort_order only for sorts that are set, joined by commas with
// updated_at always before count. Updated desc plus count asc gives "updated_at,count" with
// "desc,asc". The status is also added only when set.
TEST(HXASearchStateTest, ParametersCarrySortListsAndStatusOnlyWhenSet) {
  struct Case {
    Opt updated, count, status;
    Json want;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, {{"keyword", "k"}, {"page", 1}}},
      {"desc", "asc", std::nullopt,
       {{"keyword", "k"}, {"page", 1}, {"sort_by", "updated_at,count"}, {"sort_order", "desc,asc"}}},
      {std::nullopt, "asc", std::nullopt, {{"keyword", "k"}, {"page", 1}, {"sort_by", "count"}, {"sort_order", "asc"}}},
      {"asc", std::nullopt, "1",
       {{"keyword", "k"}, {"page", 1}, {"sort_by", "updated_at"}, {"sort_order", "asc"}, {"status", 1}}},
      {std::nullopt, std::nullopt, "0", {{"keyword", "k"}, {"page", 1}, {"status", 0}}},
  };
  for (const auto& c : cases) {
    const Json got = HXASearchState::searchParams("k", 1, c.updated, c.count, c.status);
    EXPECT_EQ(got, c.want) << got.dump();
    // A status passed as the text "1" must reach the request as an integer, not a string.
    if (got.contains("status")) EXPECT_TRUE(got["status"].is_number_integer());
  }

  // The sorts cycle off → desc → asc → off; a status is taken once.
  HXASearchState s;
  std::vector<Opt> seen;
  // Four cycles of the count sort give desc, asc, off, then desc again, so the cycle wraps around.
  for (int i = 0; i < 4; ++i) {
    s.cycleSort(HXASearchState::Sort::Count);
    seen.push_back(s.sortByCount());
  }
  EXPECT_EQ(seen, (std::vector<Opt>{"desc", "asc", std::nullopt, "desc"}));
  EXPECT_FALSE(s.sortByUpdated());
  // selectStatus reports whether the status changed; picking the selected one again returns false.
  EXPECT_TRUE(s.selectStatus("1"));
  EXPECT_FALSE(s.selectStatus("1"));
  s.resetFilters();
  EXPECT_FALSE(s.sortByCount());
  EXPECT_FALSE(s.filterStatus());
}

// Ids 101 to 115 go in, then entry 2 becomes a string and entry 4 loses its id. Only entries 0 to
// 9 are looked at, and the string is skipped, so nine items remain. The id-less object is kept as
// item 3, and item 8 is id 110.
TEST(HXASearchStateTest, HotAnswersKeepObjectsOfTheFirstTenAndIdsOpenAsText) {
  Json day = Json::array();
  for (int i = 1; i <= 15; ++i) day.push_back({{"id", 100 + i}});
  day[2] = "not an object";
  day[4] = Json::object({{"title", "no id"}});
  auto items = HXASearchState::hotItems({{"play", {{"day", day}}}});
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 9u);  // ten looked at, one skipped
  EXPECT_EQ((*items)[0]["id"], 101);
  EXPECT_EQ((*items)[2]["id"], 104);
  EXPECT_EQ((*items)[8]["id"], 110);
  EXPECT_EQ(HXASearchState::hotAlbumId((*items)[3]), std::nullopt);

  // A top level that is not an object, no "play" key, "play" that is not an object, or "day" that
  // is not an array each give no list at all.
  for (const Json& bad : {Json::array(), Json{{"play", Json::array()}}, Json{{"play", {{"day", "x"}}}},
                          Json{{"other", {{"day", Json::array()}}}}, Json()})
    EXPECT_FALSE(HXASearchState::hotItems(bad)) << bad.dump();
  // An empty day array is a valid answer: an engaged list of size zero, not a failure.
  EXPECT_EQ(HXASearchState::hotItems({{"play", {{"day", Json::array()}}}})->size(), 0u);

  // hotAlbumId turns numbers into text (2.5 becomes "2.5") and keeps non-empty strings. An empty
  // string, null, a bool or a missing key gives no id.
  struct IdCase {
    Json item;
    Opt id;
  } ids[] = {{{{"id", 101}}, "101"},           {{{"id", "novel-abc"}}, "novel-abc"}, {{{"id", ""}}, std::nullopt},
             {{{"id", nullptr}}, std::nullopt}, {{{"id", true}}, std::nullopt},        {Json::object(), std::nullopt},
             {{{"id", 2.5}}, "2.5"}};
  for (const auto& c : ids) EXPECT_EQ(HXASearchState::hotAlbumId(c.item), c.id) << c.item.dump();
}

// Each hot item is its own section. A history adds section 0 and shifts every hot index down by
// one. The Empty face shows no sections at all.
TEST(HXASearchStateTest, StartPageSectionsPutTheHistoryFirst) {
  HXASearchState s;
  EXPECT_EQ(s.numberOfSections(), 0);
  s.setHotItems({{{"id", 1}}, {{"id", 2}}});
  EXPECT_EQ(s.numberOfSections(), 2);
  EXPECT_EQ(s.hotIndexForSection(0), 0u);
  s.setHistory({"a", "b"});
  EXPECT_EQ(s.numberOfSections(), 3);
  EXPECT_EQ(s.hotIndexForSection(0), std::nullopt);  // the history row
  EXPECT_EQ(s.hotIndexForSection(1), 0u);
  EXPECT_EQ(s.hotIndexForSection(2), 1u);
  EXPECT_EQ(s.hotIndexForSection(3), std::nullopt);
  s.setFace(Face::Empty);
  EXPECT_EQ(s.numberOfSections(), 0);
}

// Each beginFirstPage starts a new generation, and only answers carrying the newest ticket change
// the face, the results or the page counter.
TEST(HXASearchStateTest, OnlyTheNewestSearchGenerationChangesTheResults) {
  HXASearchState s;
  // beginNextPage gives nothing while no search has been answered.
  EXPECT_FALSE(s.beginNextPage());  // no search yet
  auto a = s.beginFirstPage("A");
  auto b = s.beginFirstPage("B");
  EXPECT_EQ(b.params["keyword"], "B");

  // B answers; A's late answer and failure change nothing.
  auto rb = s.applyFirstPage(b, *answer({"b1", "b2"}, true));
  EXPECT_EQ(rb.outcome, HXASearchState::Outcome::Applied);
  EXPECT_EQ(rb.face, Face::Results);
  EXPECT_FALSE(rb.noMore);
  EXPECT_EQ(s.applyFirstPage(a, *answer({}, false)).outcome, HXASearchState::Outcome::Stale);
  EXPECT_FALSE(s.failFirstPage(a));
  EXPECT_EQ(s.face(), Face::Results);
  EXPECT_EQ(shownIds(s), (std::vector<std::string>{"b1", "b2"}));

  // Pages append; a failed one is asked again.
  auto p2 = s.beginNextPage();
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->params["page"], 2);
  EXPECT_EQ(p2->params["keyword"], "B");
  // A failed next page of the current search returns true and leaves the page at 1, so the next
  // request asks for page 2 again.
  EXPECT_TRUE(s.failNextPage(*p2));
  EXPECT_EQ(s.page(), 1);
  p2 = s.beginNextPage();
  EXPECT_EQ(p2->params["page"], 2);
  auto r2 = s.applyNextPage(*p2, *answer({"b3"}, false));
  // has_more false on the appended page sets noMore.
  EXPECT_TRUE(r2.noMore);
  EXPECT_EQ(shownIds(s), (std::vector<std::string>{"b1", "b2", "b3"}));

  // A next page of an older search appends nothing and keeps the counter.
  auto p3 = s.beginNextPage();
  // p3 was taken under B, so once C begins its answer and its failure are both stale.
  auto c = s.beginFirstPage("C");
  EXPECT_EQ(s.applyNextPage(*p3, *answer({"x"}, true)).outcome, HXASearchState::Outcome::Stale);
  EXPECT_FALSE(s.failNextPage(*p3));
  EXPECT_EQ(s.page(), 1);
  auto rc = s.applyFirstPage(c, *answer({}, false));
  // C's empty first page gives the Empty face, and beginNextPage is refused off the Results face.
  EXPECT_EQ(rc.face, Face::Empty);
  EXPECT_TRUE(s.results().empty());
  EXPECT_FALSE(s.beginNextPage());  // only on the results face
}

}  // namespace
