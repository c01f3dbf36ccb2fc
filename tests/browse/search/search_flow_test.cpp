// The search screen in the running app against the stand-in service, opened from the home
// tab's pill and driven through hit testing; the parameters are read from the service's log and
// the history from the real database file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXAAlbumListTableViewCell.h"
#include "HXAAlbumViewController.h"
#include "HXAHomeViewController.h"
#include "HXALocalizationManager.h"
#include "HXASearchViewController.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "app_service_fixture.h"
#include "plat/json.h"
#include "plat/strings.h"
#include "plat/kits/empty_placeholder.h"
#include "plat/kits/progress_hud.h"
#include "plat/kits/refresh.h"
#include "plat/ui/ui.h"
#include "plat_test/scroll_robot.h"

namespace {

using namespace plat::ui;
using plat::Json;
using plat::kits::RefreshState;
using Face = HXASearchState::Face;
using Screen = std::shared_ptr<HXASearchViewController>;

// Search (3000) and ranking (3001) answers stay this long in the response cache.
constexpr double kPastResponseCache = 3601;

class SearchFlowTest : public vexo_test::AppServiceTest {
 protected:
  // Logged in, launched, the pill tapped; waits for the ranking.
  Screen open() {
    setConsent(true);
    logInAs("demo", "demo1234");
    launch();
    // The pill (the container around the label) takes the tap.
    auto pill = robot().findTag(HXAHomeViewController::kSearchLabelTag);
    EXPECT_TRUE(pill && robot().tap(pill->superview()));
    runUntilIdle();
    auto screen = std::dynamic_pointer_cast<HXASearchViewController>(robot().topController());
    if (screen) waitFor([&] { return !screen->state().hotItemsShown().empty(); });
    return screen;
  }
  static const TextFieldPtr& field(const Screen& s) { return s->searchView()->textField(); }
  static bool busy(const Screen& s) {
    for (const auto& hud : findViewsOf<plat::kits::ProgressHUD>(s->view()))
      if (!hud->isHiding()) return true;
    return false;
  }
  // Types the text into an emptied field and presses return, 1 ms after the last search (the
  // history orders by creation time); waits for the answer.
  void search(const Screen& s, const std::string& text) {
    advance(0.001);
    field(s)->setText("");
    if (!text.empty()) robot().type(field(s), text);
    robot().pressReturn(field(s));
    waitFor([&] { return !busy(s); });
  }
  void tap(const ViewPtr& v) {
    ASSERT_TRUE(robot().tap(v));
    waitFor([] { return true; });
  }
  // Taps a filter button and waits for the answer.
  void tapFilter(const Screen& s, const ButtonPtr& b) {
    ASSERT_TRUE(robot().tap(b));
    waitFor([&] { return !busy(s); });
  }
  static Json lastParams() { return lastRequest("search")["params"]; }
  static std::vector<std::string> shownIds(const Screen& s) {
    std::vector<std::string> ids;
    for (const auto& a : s->state().results()) ids.push_back(a->album_id.value_or(""));
    return ids;
  }
  // The tags of the history row on the start page.
  static std::vector<std::string> shownTags(const Screen& s) {
    std::vector<std::string> tags;
    if (!s->state().hasHistorySection()) return tags;
    auto cell = std::dynamic_pointer_cast<HXASearchTagTableViewCell>(
        s->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    if (!cell) return tags;
    for (const auto& b : cell->tagView()->tagButtons()) tags.push_back(b->currentTitle().value_or(""));
    return tags;
  }
  static RefreshState footerState(const Screen& s) {
    auto f = plat::kits::footer(s->tableView());
    return f ? f->state() : RefreshState::Idle;
  }
  // One pull-up: the list placed 40 pt before its end, then dragged exactly to it and held
  // still, so the release neither flings nor bounces into a second pull-up.
  void pullUp(const Screen& s) {
    const auto& table = s->tableView();
    const double end = table->maxContentOffset().y;
    ASSERT_GT(end, 40);
    table->setContentOffset({0, end - 40});
    plat_test::dragScroll(robot(), table, -40);
    waitFor([&] { return !plat::kits::footer(table)->isRefreshing(); });
  }
  void pullDown(const Screen& s) {
    plat_test::pullToRefresh(robot(), s->tableView());
    waitFor([&] { return !busy(s) && !plat::kits::header(s->tableView())->isRefreshing(); });
  }
  // Runs `act` with the loop waiting only briefly for transfers, so answers stay in flight.
  void keepInFlight(const std::function<void()>& act) {
    platform().dispatcher().setExternalWaitLimit(0.02);
    act();
    platform().dispatcher().setExternalWaitLimit(30);
  }
};

TEST_F(SearchFlowTest, KeywordsAreCutStoredAsTypedAndKeptTenNewestFirst) {
  auto s = open();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tableViewStyle(), Face::Start);
  EXPECT_FALSE(s->state().hasHistorySection());
  EXPECT_FALSE(field(s)->isFirstResponder());  // the keyboard stays closed

  // The empty text: the window toast, nothing sent.
  search(s, "");
  EXPECT_TRUE(hasToast(L("search.keyword.empty")));
  EXPECT_EQ(requestCount("search"), 0);
  EXPECT_TRUE(s->searchView()->isSearchMode());  // the bar passed the search on all the same

  struct Case {
    std::string typed, keyword;
  } cases[] = {
      {"abcdefghijkl", "abcdefghij"},                // twelve letters: the first ten
      {"abcdefghi\U0001F600", "abcdefghi"},          // a character straddling the tenth unit goes
      {"  ", "  "},                                  // blanks are a search, untrimmed
      {"'", "'"}, {"''", "''"}, {"'or'1'='1", "'or'1'='1"},  // quotes stay text
  };
  for (const auto& c : cases) {
    search(s, c.typed);
    EXPECT_EQ(lastParams()["keyword"], c.keyword) << c.typed;
    EXPECT_EQ(field(s)->text(), c.keyword);
    EXPECT_EQ(s->state().history().front(), c.keyword);
  }
  EXPECT_EQ(requestCount("search"), 6);
  const std::vector<std::string> six = {"'or'1'='1", "''", "'", "  ", "abcdefghi", "abcdefghij"};
  EXPECT_EQ(s->state().history(), six);

  // A repeat moves to the top and stays one entry, the others unchanged.
  search(s, "'");
  EXPECT_EQ(s->state().history(), (std::vector<std::string>{"'", "'or'1'='1", "''", "  ", "abcdefghi", "abcdefghij"}));

  // The eleventh distinct keyword drops the oldest; ten tags, newest first.
  for (int i = 1; i <= 5; ++i) search(s, "k" + std::to_string(i));
  EXPECT_EQ(s->state().history().size(), 10u);
  EXPECT_EQ(s->state().history().back(), "abcdefghi");
  EXPECT_EQ(s->state().history().front(), "k5");

  // The start page shows the tags as stored; a tag searches its title.
  ASSERT_TRUE(robot().tap(s->searchView()->searchBtn()));  // cancel
  runUntilIdle();
  EXPECT_EQ(s->tableViewStyle(), Face::Start);
  const auto tags = shownTags(s);
  ASSERT_EQ(tags.size(), 10u);
  EXPECT_EQ(tags.front(), "k5");
  EXPECT_EQ(tags[6], "'or'1'='1");
  auto cell = std::dynamic_pointer_cast<HXASearchTagTableViewCell>(
      s->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  advance(kPastResponseCache);  // the earlier answer of that keyword has left the cache
  tap(cell->tagView()->tagButtons()[6]);
  waitFor([&] { return !busy(s); });
  EXPECT_EQ(lastParams()["keyword"], "'or'1'='1");
  EXPECT_EQ(field(s)->text(), "'or'1'='1");
  EXPECT_EQ(s->state().history().front(), "'or'1'='1");
  EXPECT_EQ(s->state().history().size(), 10u);

  // Delete-all empties the table: the hot title moves to section 0, whose row is rank 1.
  ASSERT_TRUE(robot().tap(s->searchView()->searchBtn()));
  runUntilIdle();
  auto header = std::dynamic_pointer_cast<HXASearchTableViewHeader>(s->tableView()->headerViewForSection(0));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->title(), L("search.search_history"));
  tap(header->deleteBtn());
  EXPECT_FALSE(s->state().hasHistorySection());
  EXPECT_TRUE(HXASearchState::readHistory().empty());
  header = std::dynamic_pointer_cast<HXASearchTableViewHeader>(s->tableView()->headerViewForSection(0));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->title(), L("search.hot_search"));
  EXPECT_FALSE(header->useDelete());
  auto hot = std::dynamic_pointer_cast<HXAHotSearchAlbumItemCell>(s->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
  ASSERT_TRUE(hot);
  EXPECT_EQ(hot->rankNumber(), 1);
}

// Bytes that are not UTF-8, typed (one key's text, as the window hands it over) or pasted, come
// in as U+FFFD: the search is sent and the history stores the text as it shows.
TEST_F(SearchFlowTest, TextThatIsNotUtf8ComesInReplacedAndIsSearchedAndStored) {
  auto s = open();
  ASSERT_TRUE(s);
  const std::string bad = "\uFFFD";
  struct Case {
    const char* name;
    std::string bytes, keyword;
    bool pasted;
  } cases[] = {
      {"a lone continuation byte, typed", "a\x80" "b", "a" + bad + "b", false},
      {"a truncated sequence, pasted", "星\xE6\xB2", "星" + bad, true},
      {"an overlong form, typed", "\xC0\xAFx", bad + "x", false},
      {"a surrogate, pasted", "\xED\xA0\x80y", bad + "y", true},
      {"past U+10FFFF, typed", "z\xF4\x90\x80\x80", "z" + bad, false},
  };
  int sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    advance(0.001);
    field(s)->setText("");
    if (c.pasted) {
      robot().paste(field(s), c.bytes);
    } else {
      robot().tap(field(s));
      field(s)->insertText(c.bytes);
    }
    EXPECT_EQ(field(s)->text(), c.keyword);
    robot().pressReturn(field(s));
    waitFor([&] { return !busy(s); });
    EXPECT_EQ(requestCount("search"), ++sent) << "not sent";
    EXPECT_EQ(lastParams()["keyword"], c.keyword);
    ASSERT_FALSE(s->state().history().empty());
    EXPECT_EQ(s->state().history().front(), c.keyword);
  }
  // As stored in the database.
  const auto stored = HXASearchState::readHistory();
  ASSERT_FALSE(stored.empty());
  for (const auto& keyword : stored) EXPECT_TRUE(plat::str::isValidUtf8(keyword)) << keyword;
  EXPECT_EQ(stored.front(), cases[4].keyword);
}

TEST_F(SearchFlowTest, FiltersSendSortListsAndStatusAndANewKeywordResetsThem) {
  auto s = open();
  ASSERT_TRUE(s);
  search(s, "生成专辑");
  ASSERT_EQ(s->tableViewStyle(), Face::Results);
  EXPECT_EQ(lastParams(), (Json{{"keyword", "生成专辑"}, {"page", 1}}));

  // Each step waits past the response cache, so a repeat of earlier parameters reaches the log.
  struct Step {
    std::function<ButtonPtr()> button;
    Json sortBy, sortOrder, status;  // null: absent
    std::string updateTitle;
  } steps[] = {
      {[&] { return s->updateButton(); }, "updated_at", "desc", nullptr, L("search.filter.update") + " ↓"},
      {[&] { return s->countButton(); }, "updated_at,count", "desc,desc", nullptr, L("search.filter.update") + " ↓"},
      {[&] { return s->countButton(); }, "updated_at,count", "desc,asc", nullptr, L("search.filter.update") + " ↓"},
      {[&] { return s->updateButton(); }, "updated_at,count", "asc,asc", nullptr, L("search.filter.update") + " ↑"},
      {[&] { return s->updateButton(); }, "count", "asc", nullptr, L("search.filter.update")},
      {[&] { return s->countButton(); }, nullptr, nullptr, nullptr, L("search.filter.update")},
      {[&] { return s->ongoingButton(); }, nullptr, nullptr, 1, L("search.filter.update")},
      {[&] { return s->completedButton(); }, nullptr, nullptr, 0, L("search.filter.update")},
      {[&] { return s->allStatusButton(); }, nullptr, nullptr, nullptr, L("search.filter.update")},
  };
  int sent = requestCount("search");
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    advance(kPastResponseCache);
    tapFilter(s, steps[i].button());
    EXPECT_EQ(requestCount("search"), ++sent);
    const Json p = lastParams();
    EXPECT_EQ(p.value("sort_by", Json()), steps[i].sortBy);
    EXPECT_EQ(p.value("sort_order", Json()), steps[i].sortOrder);
    EXPECT_EQ(p.value("status", Json()), steps[i].status);
    EXPECT_EQ(p["page"], 1);
    EXPECT_EQ(s->updateButton()->currentTitle(), steps[i].updateTitle);
  }
  EXPECT_TRUE(s->allStatusButton()->isSelected());
  EXPECT_TRUE(s->allStatusButton()->layer().borderColor()->near(colorFromHexString("#4681F2")));
  EXPECT_FALSE(s->ongoingButton()->isSelected());

  // Tapping the selected status sends nothing.
  tapFilter(s, s->allStatusButton());
  EXPECT_EQ(requestCount("search"), sent);

  // A pull-down keeps the filters; a new keyword resets them before its request.
  tapFilter(s, s->ongoingButton());
  tapFilter(s, s->countButton());
  advance(kPastResponseCache);
  pullDown(s);
  EXPECT_EQ(lastParams(), (Json{{"keyword", "生成专辑"}, {"page", 1}, {"sort_by", "count"}, {"sort_order", "desc"}, {"status", 1}}));
  search(s, "评书");
  EXPECT_EQ(lastParams(), (Json{{"keyword", "评书"}, {"page", 1}}));
  EXPECT_TRUE(s->allStatusButton()->isSelected());
  EXPECT_FALSE(s->ongoingButton()->isSelected());
  EXPECT_FALSE(s->countButton()->isSelected());
  EXPECT_EQ(s->countButton()->currentTitle(), L("search.filter.count"));
  EXPECT_FALSE(s->state().sortByCount());
  EXPECT_FALSE(s->state().filterStatus());
}

TEST_F(SearchFlowTest, FacesFollowTheAnswersAndPagesAppend) {
  auto s = open();
  ASSERT_TRUE(s);
  const auto& table = s->tableView();
  auto placeholder = plat::kits::EmptyPlaceholder::of(table);

  // Results: face 1 with the filter bar and the footer, ready for more.
  search(s, "生成专辑");
  EXPECT_EQ(s->tableViewStyle(), Face::Results);
  runUntilIdle();
  EXPECT_FALSE(s->filterBar()->isHidden());
  EXPECT_EQ(s->filterBar()->frame().height(), 50);
  EXPECT_DOUBLE_EQ(table->frame().y(), s->filterBar()->frame().maxY());
  ASSERT_TRUE(plat::kits::footer(table));
  EXPECT_EQ(footerState(s), RefreshState::Idle);
  EXPECT_EQ(table->numberOfSections(), 10);

  // The next page appends (the scroll closes the keyboard); a failed one toasts, keeps the
  // list and is asked again.
  field(s)->becomeFirstResponder();
  pullUp(s);
  EXPECT_FALSE(field(s)->isFirstResponder());
  EXPECT_EQ(lastParams()["page"], 2);
  EXPECT_EQ(s->state().results().size(), 20u);
  service().control().setFault("search", serviceFault(500, "翻页失败"));
  pullUp(s);
  EXPECT_EQ(lastParams()["page"], 3);
  EXPECT_TRUE(hasToast("翻页失败"));
  EXPECT_EQ(s->state().results().size(), 20u);
  EXPECT_EQ(s->state().page(), 2);
  EXPECT_EQ(s->tableViewStyle(), Face::Results);
  advance(2.5);
  pullUp(s);
  EXPECT_EQ(lastParams()["page"], 3);
  EXPECT_EQ(s->state().results().size(), 30u);
  EXPECT_EQ(table->numberOfSections(), 30);

  // One page only: no more data.
  search(s, "星河");
  EXPECT_EQ(shownIds(s), (std::vector<std::string>{"101"}));
  EXPECT_EQ(footerState(s), RefreshState::NoMoreData);

  // A filter change without results: face 2, no filter bar, no footer, the placeholder.
  tapFilter(s, s->completedButton());
  runUntilIdle();
  EXPECT_EQ(lastParams()["status"], 0);
  EXPECT_EQ(s->tableViewStyle(), Face::Empty);
  EXPECT_TRUE(s->filterBar()->isHidden());
  EXPECT_FALSE(plat::kits::footer(table));
  EXPECT_TRUE(placeholder->isShowing());
  EXPECT_EQ(table->numberOfSections(), 0);

  // None: face 2; a pull-down there only ends the header.
  search(s, "zzzz");
  runUntilIdle();
  EXPECT_EQ(s->tableViewStyle(), Face::Empty);
  EXPECT_TRUE(placeholder->isShowing());
  const int sent = requestCount("search");
  advance(kPastResponseCache);
  pullDown(s);
  EXPECT_EQ(requestCount("search"), sent);
  EXPECT_FALSE(plat::kits::header(table)->isRefreshing());

  // A later search with more pages can page again.
  search(s, "生成专辑");
  EXPECT_EQ(footerState(s), RefreshState::Idle);
  pullUp(s);
  EXPECT_EQ(s->state().results().size(), 20u);

  // clear: the start page again, the history read and the ranking asked for again; keyword,
  // results and filters stay in memory.
  tapFilter(s, s->ongoingButton());
  const int ranks = requestCount("rank");
  advance(kPastResponseCache);
  robot().tapClear(field(s));
  waitFor([&] { return requestCount("rank") == ranks + 1; });
  runUntilIdle();
  EXPECT_EQ(s->tableViewStyle(), Face::Start);
  EXPECT_FALSE(s->searchView()->isSearchMode());
  EXPECT_TRUE(s->filterBar()->isHidden());
  EXPECT_FALSE(plat::kits::footer(table));
  EXPECT_EQ(s->state().history().front(), "生成专辑");
  EXPECT_EQ(s->state().searchKeyword(), "生成专辑");
  EXPECT_FALSE(s->state().results().empty());
  EXPECT_EQ(s->state().filterStatus(), "1");
  EXPECT_TRUE(s->ongoingButton()->isSelected());
}

// The empty list's text follows the last first page: "error.empty" after an answer without
// results, "error.network" after a failed search (whatever the face) and on the start page; a
// language change reaches it.
TEST_F(SearchFlowTest, ThePlaceholderSaysNoResultsOnlyAfterAnAnswerWithoutThem) {
  auto s = open();
  ASSERT_TRUE(s);
  auto placeholder = plat::kits::EmptyPlaceholder::of(s->tableView());
  ASSERT_TRUE(placeholder);
  struct Step {
    const char* name;
    std::function<void()> act;
    Face face;
    bool showing;
    std::string textKey;
  };
  const Step steps[] = {
      {"an answer without results", [&] { search(s, "zzzz"); }, Face::Empty, true, "error.empty"},
      {"a failed search there",
       [&] {
         service().control().setFault("search", serviceFault(500, "搜索失败"));
         search(s, "星河");
         service().control().clearFaults();
       },
       Face::Empty, true, "error.network"},
      {"no results again", [&] { search(s, "zzzz"); }, Face::Empty, true, "error.empty"},
      {"results", [&] { search(s, "星河"); }, Face::Results, false, "error.network"},
      {"back to the start page", [&] { robot().tapClear(field(s)); }, Face::Start, false, "error.network"},
      {"no results from the start page", [&] { search(s, "zzzz"); }, Face::Empty, true, "error.empty"},
      {"in English", [&] { HXALocalizationManager::sharedManager()->setCurrentLanguage(2); }, Face::Empty, true,
       "error.empty"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    runUntilIdle();
    EXPECT_EQ(s->tableViewStyle(), step.face);
    EXPECT_EQ(placeholder->isShowing(), step.showing);
    EXPECT_EQ(placeholder->effectiveText(), L(step.textKey));
    if (step.showing) {
      EXPECT_EQ(placeholder->label()->text(), L(step.textKey));
    }
  }
}

TEST_F(SearchFlowTest, AnotherSortOrStatusShowsItsFirstPageFromTheTop) {
  auto s = open();
  ASSERT_TRUE(s);
  const auto& table = s->tableView();
  search(s, "生成专辑");
  // Scrolled past page 1, then another sort or status: the new first page is what shows.
  for (const auto& button : {s->countButton(), s->ongoingButton(), s->updateButton(), s->completedButton()}) {
    SCOPED_TRACE(button->currentTitle().value_or(""));
    pullUp(s);
    ASSERT_EQ(s->state().results().size(), 20u);
    table->setContentOffset(table->maxContentOffset());
    tapFilter(s, button);
    runUntilIdle();
    ASSERT_EQ(s->state().results().size(), 10u);
    EXPECT_EQ(table->contentOffset(), table->minContentOffset());
    auto rows = table->indexPathsForVisibleRows();
    ASSERT_FALSE(rows.empty()) << "the list shows nothing";
    EXPECT_EQ(rows.front().section, 0);
  }
}

TEST_F(SearchFlowTest, FailuresKeepTheScreenAndLateAnswersOfAnEarlierKeywordAreDropped) {
  auto s = open();
  ASSERT_TRUE(s);
  search(s, "评书");
  tapFilter(s, s->ongoingButton());
  ASSERT_EQ(shownIds(s), (std::vector<std::string>{"105"}));

  // A failed search: its message, and face, results, filters and keyword as they were.
  service().control().setFault("search", serviceFault(500, "搜索失败"));
  search(s, "星河");
  EXPECT_TRUE(hasToast("搜索失败"));
  EXPECT_FALSE(busy(s));
  EXPECT_EQ(s->tableViewStyle(), Face::Results);
  EXPECT_EQ(shownIds(s), (std::vector<std::string>{"105"}));
  EXPECT_EQ(s->state().searchKeyword(), "星河");  // the keyword of the last request
  EXPECT_EQ(field(s)->text(), "星河");
  EXPECT_EQ(s->state().filterStatus(), std::nullopt);  // the new keyword's reset stays
  EXPECT_TRUE(s->allStatusButton()->isSelected());
  service().control().setFault("search", serviceFault(500, "筛选失败"));
  tapFilter(s, s->ongoingButton());
  EXPECT_TRUE(hasToast("筛选失败"));
  EXPECT_EQ(s->state().filterStatus(), "1");
  EXPECT_TRUE(s->ongoingButton()->isSelected());
  EXPECT_EQ(s->tableViewStyle(), Face::Results);
  EXPECT_EQ(shownIds(s), (std::vector<std::string>{"105"}));

  // A slow answer for A arrives after B's: B's results and face stay.
  advance(kPastResponseCache);
  service().control().setFault("search", serviceFault(0, "", 800));
  keepInFlight([&] {
    advance(0.001);
    field(s)->setText("江湖");
    robot().pressReturn(field(s));
    advance(0.001);
    field(s)->setText("zzzz");
    robot().pressReturn(field(s));
  });
  waitFor([&] { return requestCount("search") >= 4 && !busy(s); });
  runUntilIdle();
  ASSERT_TRUE(waitFor([&] { return s->state().face() == Face::Empty; }));
  // Give A's answer every chance to arrive.
  for (int i = 0; i < 5; ++i) runUntilIdle();
  EXPECT_EQ(s->tableViewStyle(), Face::Empty);
  EXPECT_TRUE(s->state().results().empty());
  EXPECT_EQ(s->state().searchKeyword(), "zzzz");
  EXPECT_EQ(requestCount("search"), 6);

  // A failed or misshapen ranking changes nothing and shows nothing.
  robot().tapClear(field(s));
  runUntilIdle();
  const auto before = s->state().hotItemsShown();
  ASSERT_FALSE(before.empty());
  for (int shape = 0; shape < 2; ++shape) {
    advance(kPastResponseCache);
    if (shape == 0) {
      service().control().setFault("rank", serviceFault(500, "榜单失败"));
    } else {
      service().control().setRankList("rank", "day", "not a list");
    }
    const int ranks = requestCount("rank");
    robot().tapClear(field(s));
    waitFor([&] { return requestCount("rank") > ranks; });
    runUntilIdle();
    EXPECT_EQ(s->state().hotItemsShown(), before) << shape;
    EXPECT_FALSE(hasToast("榜单失败"));
  }
}

TEST_F(SearchFlowTest, LeavingTheResultsDropsThePageInFlight) {
  struct Row {
    const char* name;
    bool nextPage;      // a next page in flight, else a first page
    bool cancelButton;  // the bar's cancel button in search mode, else the field's clear button
  };
  const Row rows[] = {
      {"first page, cancel", false, true},
      {"first page, clear", false, false},
      {"next page, cancel", true, true},
      {"next page, clear", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    auto s = open();
    ASSERT_TRUE(s);
    const auto& table = s->tableView();
    if (row.nextPage) {
      search(s, "生成专辑");
      ASSERT_EQ(s->state().results().size(), 10u);
    }
    const std::size_t shown = s->state().results().size();
    const int sent = requestCount("search");
    service().control().setFault("search", serviceFault(0, "", 800));
    keepInFlight([&] {
      if (row.nextPage) {
        table->setContentOffset({0, table->maxContentOffset().y - 40});
        plat_test::dragScroll(robot(), table, -40);
      } else {
        advance(0.001);
        field(s)->setText("");
        robot().type(field(s), "星河");
        robot().pressReturn(field(s));
      }
      ASSERT_TRUE(waitFor([&] { return requestCount("search") == sent + 1; }));
      ASSERT_TRUE(s->searchView()->isSearchMode());
      if (row.cancelButton && !row.nextPage) {
        // A first page loads under the busy indicator, which takes the tap; the button's own
        // action still leaves the results as a tap would.
        ASSERT_TRUE(busy(s));
        EXPECT_FALSE(robot().tap(s->searchView()->searchBtn()));
        EXPECT_TRUE(s->searchView()->isSearchMode());
        s->searchView()->searchBtn()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
        runUntilIdle();
      } else if (row.cancelButton) {
        ASSERT_TRUE(robot().tap(s->searchView()->searchBtn()));
      } else {
        robot().tapClear(field(s));
      }
    });
    EXPECT_EQ(s->tableViewStyle(), Face::Start);
    EXPECT_FALSE(busy(s));
    // The late answer arrives and changes nothing.
    for (int i = 0; i < 5; ++i) runUntilIdle();
    advance(0.5);
    runUntilIdle();
    EXPECT_EQ(s->tableViewStyle(), Face::Start);
    EXPECT_EQ(s->state().results().size(), shown);
    EXPECT_FALSE(busy(s));
    EXPECT_TRUE(s->filterBar()->isHidden());
    EXPECT_FALSE(plat::kits::footer(table));
    EXPECT_TRUE(toastTexts().empty());
  }
}

TEST_F(SearchFlowTest, AReusedHotRowWithoutACoverShowsThePlaceholderAndDropsTheEarlierLoad) {
  // The first six entries have slow covers, the last four none.
  Json day = Json::array();
  for (int i = 0; i < 10; ++i) {
    Json item = {{"id", 101 + i % 9}, {"title", "热门 " + std::to_string(i + 1)}, {"status", 1}};
    if (i < 6) {
      const std::string path = "/img/hot_slow_" + std::to_string(i) + ".png";
      item["cover_url"] = service().baseUrl() + path;
      service().control().setCreative(path, {.status = 0, .delayMs = 1500});
    }
    day.push_back(item);
  }
  service().control().setRankList("rank", "day", day);
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_EQ(s->state().hotItemsShown().size(), 10u);
  const auto& table = s->tableView();
  keepInFlight([&] {
    // The top rows start their cover loads; scrolled to the end, their rows are reused for
    // the entries without a cover while those loads are still pending.
    table->layoutIfNeeded();
    ASSERT_TRUE(table->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    table->setContentOffset({0, table->maxContentOffset().y});
    table->layoutIfNeeded();
  });
  // The slow covers arrive.
  for (int i = 0; i < 5; ++i) runUntilIdle();
  int checked = 0;
  for (std::int64_t section = 6; section < 10; ++section) {
    auto row = std::dynamic_pointer_cast<HXAHotSearchAlbumItemCell>(table->cellForRowAtIndexPath(IndexPath::forRow(0, section)));
    if (!row) continue;
    ++checked;
    EXPECT_EQ(row->titleLabel()->text(), "热门 " + std::to_string(section + 1));
    auto image = row->coverImageView()->image();
    ASSERT_TRUE(image) << section;
    EXPECT_EQ(image->name().find("hot_slow"), std::string::npos) << section << " shows " << image->name();
    EXPECT_DOUBLE_EQ(image->size().width, 45);
  }
  EXPECT_GT(checked, 0);
}

TEST_F(SearchFlowTest, HotItemsAndResultsOpenTheAlbumPage) {
  // Fifteen entries: the first ten are looked at, a non-object skipped, one without "id".
  Json day = Json::array();
  for (int i = 0; i < 15; ++i)
    day.push_back({{"id", 101 + i % 9}, {"title", "热门 " + std::to_string(i + 1)}, {"status", 1}, {"count", 10 + i}});
  day[1] = "skipped";
  day[2].erase("id");
  day[3]["id"] = "novel-abc";
  service().control().setRankList("rank", "day", day);
  auto s = open();
  ASSERT_TRUE(s);
  ASSERT_EQ(s->state().hotItemsShown().size(), 9u);
  EXPECT_EQ(s->tableView()->numberOfSections(), 9);
  auto third = std::dynamic_pointer_cast<HXAHotSearchAlbumItemCell>(s->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 1)));
  ASSERT_TRUE(third);
  EXPECT_EQ(third->titleLabel()->text(), "热门 3");
  EXPECT_EQ(third->rankNumber(), 2);

  // No "id": nothing opens.
  auto nav = s->navigationController();
  tap(third);
  robot().settle();
  EXPECT_EQ(robot().topController(), s);

  // A number and a text open that album, animated; back pops without animation.
  struct Case {
    std::int64_t section;
    std::string albumId;
  } cases[] = {{0, "101"}, {2, "novel-abc"}};
  for (const auto& c : cases) {
    tap(s->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, c.section)));
    EXPECT_TRUE(nav->isTransitioning());
    robot().settle();
    auto page = std::dynamic_pointer_cast<HXAAlbumViewController>(robot().topController());
    ASSERT_TRUE(page) << c.albumId;
    EXPECT_EQ(page->album_id_s(), c.albumId);
    EXPECT_FALSE(page->hidesBottomBarWhenPushed());
    page->navigationController()->popViewControllerAnimated(true);
    robot().settle();
    ASSERT_EQ(robot().topController(), s);
  }

  // A result opens its album.
  search(s, "江湖");
  auto cell = std::dynamic_pointer_cast<HXAAlbumListTableViewCell>(s->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->albumContentView()->titleLabel()->text(), "江湖夜话");
  tap(cell);
  EXPECT_TRUE(nav->isTransitioning());
  robot().settle();
  auto page = std::dynamic_pointer_cast<HXAAlbumViewController>(robot().topController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->album_id_s(), "106");
  nav->popViewControllerAnimated(true);
  robot().settle();

  // The bar's back button pops the search screen without animation.
  tap(s->searchView()->backBtn());
  EXPECT_FALSE(nav->isTransitioning());
  EXPECT_EQ(robot().topController()->className(), "HXAHomeViewController");
}

TEST_F(SearchFlowTest, ThemeAndLanguageChangesReachTheScreen) {
  auto s = open();
  ASSERT_TRUE(s);
  search(s, "评书");
  const std::string updateTitle = s->updateButton()->currentTitle().value_or("");

  // Dark: page, field and filter borders repaint; the selected status stays blue.
  HXAThemeManager::sharedManager()->setThemeMode(1);
  runUntilIdle();
  EXPECT_TRUE(s->view()->backgroundColor()->near(colorFromHexString("#1C1C1E")));
  EXPECT_TRUE(field(s)->backgroundColor()->near(colorFromHexString("#2C2C2E")));
  EXPECT_TRUE(s->allStatusButton()->layer().borderColor()->near(colorFromHexString("#4681F2")));
  EXPECT_TRUE(s->ongoingButton()->layer().borderColor()->near(colorFromHexString("#999999")));
  EXPECT_TRUE(s->ongoingButton()->titleColorForState(ControlState::Normal)->near(Color::whiteColor()));
  EXPECT_TRUE(s->searchView()->searchBtn()->layer().borderColor()->near(colorFromHexString("#999999")));
  // The result cards handed out again after the theme's reload take the dark colours.
  auto card = std::dynamic_pointer_cast<HXAAlbumListTableViewCell>(s->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->albumContentView()->titleLabel()->textColor().near(Color::whiteColor()));
  EXPECT_TRUE(card->albumContentView()->authorLabel()->textColor().near(colorFromHexString("#999999")));

  // English: the section titles follow at once; the bar and the filter titles keep theirs.
  HXALocalizationManager::sharedManager()->setCurrentLanguage(2);
  runUntilIdle();
  robot().tapClear(field(s));
  runUntilIdle();
  auto header = std::dynamic_pointer_cast<HXASearchTableViewHeader>(s->tableView()->headerViewForSection(0));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->title(), "Recent searches");
  EXPECT_EQ(s->updateButton()->currentTitle(), updateTitle);
  auto hot = std::dynamic_pointer_cast<HXAHotSearchAlbumItemCell>(s->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 1)));
  ASSERT_TRUE(hot);
  EXPECT_TRUE(hot->cardBgView()->backgroundColor()->near(colorFromHexString("#2C2C2E")));
}

}  // namespace
