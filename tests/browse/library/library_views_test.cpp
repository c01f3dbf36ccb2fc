// The library lists' state without views (groups, selection by identity, the badge rule, card
// sizes) and their shared views: the edit bar, the list header and the empty state.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXAAlbumGroupListState.h"
#include "HXACollectionHeaderView.h"
#include "HXAEditToolbar.h"
#include "HXAEmptyStateView.h"
#include "HXAHomeSubscribeViewController.h"
#include "HXALocalizationManager.h"
#include "plat/strings.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;

// Builds a chapter row whose index equals its id; the title defaults to "c", and passing
// std::nullopt makes an untitled chapter, which the history grouping below drops.
std::shared_ptr<HXADBAlbumChaptersModel> chapter(const std::string& albumId, std::int64_t id,
                                                 std::optional<std::string> title = "c") {
  auto c = std::make_shared<HXADBAlbumChaptersModel>();
  c->album_id = albumId;
  c->chapter_id = id;
  c->index = id;
  c->title = std::move(title);
  return c;
}

// Each id becomes one played chapter of album `id`, kept in the order given.
std::shared_ptr<HXADBAlbumModel> albumRow(const std::string& id, std::vector<std::int64_t> chapterIds) {
  auto a = std::make_shared<HXADBAlbumModel>();
  a->album_id = id;
  HXADBAlbumModel::Chapters list;
  for (auto c : chapterIds) list.push_back(chapter(id, c));
  a->playedChapters = list;
  return a;
}

// Both ends are included, so range(1, 60) yields 60 ids; a `from` above `to` yields an empty
// vector.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> v;
  for (auto i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// groupsFromRows keeps at most 50 chapters per group while totalChapterCount still reports all 60,
// and groups start collapsed; historyGroupsFromRows also caps at 50.
TEST(HXAAlbumGroupListStateTest, GroupsCapAndHistoryDropsUntitledAndZeroIds) {
  auto big = albumRow("a", range(1, 60));
  auto groups = HXAAlbumGroupListState::groupsFromRows({big}, false);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->chapters.size(), 50u);
  EXPECT_EQ(groups[0]->totalChapterCount, 60);
  EXPECT_FALSE(groups[0]->isExpanded);

  // In history, chapter id 0 and the untitled chapter 5 go, leaving "b" with chapter 4 alone; "c"
  // has nothing left and disappears, so three rows give two groups.
  auto mixed = albumRow("b", {0, 4});
  mixed->playedChapters->push_back(chapter("b", 5, std::nullopt));
  auto onlyBad = albumRow("c", {0});
  auto history = HXAAlbumGroupListState::historyGroupsFromRows({big, mixed, onlyBad});
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]->chapters.size(), 50u);
  EXPECT_EQ(history[0]->totalChapterCount, 60);
  ASSERT_EQ(history[1]->chapters.size(), 1u);
  EXPECT_EQ(history[1]->chapters[0]->chapter_id, 4);
}

// Selection is tied to album and chapter identity, not to positions, so a reload that shifts
// groups moves the selection with them.
TEST(HXAAlbumGroupListStateTest, SelectionFollowsChaptersAcrossReorderingReloads) {
  HXAAlbumGroupListState s;
  s.setGroups(HXAAlbumGroupListState::groupsFromRows({albumRow("a", {1, 2}), albumRow("b", {3})}, false));
  // A collapsed group's header selects its chapters.
  s.setGroupSelected(1, true);
  EXPECT_TRUE(s.isHeaderSelected(1));
  EXPECT_EQ(s.selectedCount(), 1);
  // Row 0 is the group header, so row 2 of group 0 is its second chapter; selecting one of "a"'s
  // two chapters leaves its header unselected.
  ASSERT_TRUE(s.toggleSelection(0, 2));
  EXPECT_FALSE(s.isHeaderSelected(0));
  EXPECT_FALSE(s.toggleSelection(0, 0));  // the header row is no chapter

  // A newer album comes first and "b" loses nothing; "a" chapter 2 is no longer listed.
  s.setGroups(HXAAlbumGroupListState::groupsFromRows({albumRow("n", {9}), albumRow("b", {3}), albumRow("a", {1})}, false));
  // The one remaining pick is "b"'s chapter 3, now in group 1; "a"'s chapter 2 is not listed, so
  // its pick is dropped rather than moved to another row.
  EXPECT_EQ(s.selectedCount(), 1);
  EXPECT_FALSE(s.isSelected(0, 1));
  EXPECT_TRUE(s.isSelected(1, 1));
  // chosen marks a group wholeGroup when every listed chapter of it is picked; "b" has just one.
  auto chosen = s.chosen();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(*chosen[0].group->album->album_id, "b");
  EXPECT_TRUE(chosen[0].wholeGroup);

  s.selectAll(true);
  EXPECT_TRUE(s.isAllSelected());
  s.selectAll(false);
  EXPECT_EQ(s.selectedCount(), 0);
  // With no groups, isAllSelected reports false instead of a vacuous true.
  HXAAlbumGroupListState empty;
  EXPECT_FALSE(empty.isAllSelected());
}

TEST(HXASubscribeListStateTest, BadgeAfterOneDayAndSelectionById) {
  HXADBAlbumModel row;
  row.subscribe = true;
  // The stamps differ from now by one day in milliseconds, 86400000, or by one less; exactly a day
  // shows the badge, while a zero stamp never does although it is far older.
  const std::int64_t now = 10'000'000'000;
  struct Case {
    bool subscribe;
    std::int64_t stamp;
    bool badge;
  } cases[] = {{true, now - 86399999, false}, {true, now - 86400000, true}, {true, 0, false}, {false, now - 86400000, false}};
  for (const auto& c : cases) {
    row.subscribe = c.subscribe;
    row.subscribe_time = c.stamp;
    EXPECT_EQ(HXASubscribeListState::shouldShowUpdateBadge(&row, now), c.badge) << c.stamp;
  }
  // A null row never shows a badge.
  EXPECT_FALSE(HXASubscribeListState::shouldShowUpdateBadge(nullptr, now));

  HXASubscribeListState s;
  // Picks are kept by album id: "b" is at index 1 before and after the reload to {"c", "b"}.
  s.setAlbumIds({"a", "b", "c"});
  s.toggleSelection(1);
  s.setAlbumIds({"c", "b"});
  EXPECT_TRUE(s.isSelected(1));
  EXPECT_EQ(s.chosen(), std::vector<std::string>{"b"});
  s.selectAll(true);
  EXPECT_TRUE(s.isAllSelected());
  // The albums go (and the service hears of them) from the last shown to the first.
  EXPECT_EQ(s.chosen(), (std::vector<std::string>{"b", "c"}));

  // 351 of the 375 points are used; the grid splits them into two columns with a 12 pt gap, (351 -
  // 12) / 2 = 169.5 wide and 150 high, and the list takes all 351 at 76 high.
  const auto grid = HXAHomeSubscribeViewController::itemSize(375, true);
  const auto list = HXAHomeSubscribeViewController::itemSize(375, false);
  EXPECT_DOUBLE_EQ(grid.width, (351 - 12) / 2.0);
  EXPECT_DOUBLE_EQ(grid.height, 150);
  EXPECT_DOUBLE_EQ(list.width, 351);
  EXPECT_DOUBLE_EQ(list.height, 76);
}

TEST(HXAEditToolbarTest, CountDeleteStateAndSlide) {
  plat_test::TestPlatform p;
  auto bar = HXAEditToolbar::create({0, 0, 375, 60});
  // Before the first setSelectedCount the delete button keeps full alpha; a count of 0 empties the
  // label, disables the button and halves its alpha.
  EXPECT_DOUBLE_EQ(bar->deleteButton()->alpha(), 1);  // before any count
  bar->setSelectedCount(0);
  EXPECT_EQ(bar->countLabel()->text(), "");
  EXPECT_FALSE(bar->deleteButton()->isEnabled());
  EXPECT_DOUBLE_EQ(bar->deleteButton()->alpha(), 0.5);
  bar->setSelectedCount(12);
  EXPECT_EQ(bar->countLabel()->text(), plat::str::fmt(HXALocalized("collection.selected_count"), 12));
  EXPECT_TRUE(bar->deleteButton()->isEnabled());

  // hide(false) applies at once, so the transform is already identity; show(true) animates, which
  // is why the start offset is read from the presentation layer.
  bar->hide(false);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(bar->transform(), Transform::identity());
  bar->show(true);
  EXPECT_FALSE(bar->isHidden());
  // The slide starts b + 60 below; without a bottom safe area b is 0.
  EXPECT_DOUBLE_EQ(animTransform(bar->layer().presentationValue("transform")).ty, 60);
}

TEST(HXACollectionHeaderViewTest, EditWidthDescriptionAndToggle) {
  plat_test::TestPlatform p;
  // The first argument is widened to at least 16 and given 4 more, then the second plus 8 is
  // added: 0 and 16 both give 20 + 30 + 8, while 20 gives 24 + 30 + 8 = 62.
  EXPECT_DOUBLE_EQ(HXACollectionHeaderView::editButtonWidth(0, 30), 20 + 30 + 8);
  EXPECT_DOUBLE_EQ(HXACollectionHeaderView::editButtonWidth(16, 30), 20 + 30 + 8);
  EXPECT_DOUBLE_EQ(HXACollectionHeaderView::editButtonWidth(20, 30), 24 + 30 + 8);
  // Type 0 gets the layout toggle and type 1 does not; an unknown type such as 7 has an empty
  // description, and type 0's description inset is 40 pt larger than type 1's.
  auto subs = HXACollectionHeaderView::create({0, 0, 375, 50}, 0);
  auto favs = HXACollectionHeaderView::create({0, 0, 375, 50}, 1);
  auto other = HXACollectionHeaderView::create({0, 0, 375, 50}, 7);
  ASSERT_TRUE(subs->layoutToggleButton());
  EXPECT_FALSE(favs->layoutToggleButton());
  EXPECT_EQ(other->getDescriptionText(), "");
  EXPECT_DOUBLE_EQ(subs->descriptionInset() - favs->descriptionInset(), 40);
  subs->setHasData(false);
  EXPECT_TRUE(subs->editButton()->isHidden());
  EXPECT_TRUE(subs->layoutToggleButton()->isHidden());
  // The title switches to "done" only once updateLanguageText reapplies the texts for the editing
  // state.
  subs->updateEditButtonState(true);
  subs->updateLanguageText();
  EXPECT_EQ(subs->editButton()->currentTitle(), HXALocalized("collection.done"));
}

TEST(HXACollectionHeaderViewTest, EditButtonContentSitsAgainstItsRightEdge) {
  plat_test::TestPlatform p;
  struct Case {
    std::int64_t type;
    bool editing;
  };
  // Every type and editing state must place the button's right edge at 375 - 16 = 359 and keep the
  // image starting 8 pt in.
  for (const auto& c : {Case{0, false}, Case{0, true}, Case{1, false}, Case{2, true}}) {
    SCOPED_TRACE(std::to_string(c.type) + (c.editing ? " editing" : ""));
    auto header = HXACollectionHeaderView::create({0, 0, 375, 50}, c.type);
    header->updateEditButtonState(c.editing);
    header->layoutIfNeeded();
    const auto& button = header->editButton();
    button->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(button->frame().maxX(), 375 - 16);
    const Rect title = button->titleLabel()->frame();
    ASSERT_GT(title.width(), 0);
    // The title ends where the button ends; the image sits 4 pt left of it; the free room of
    // the button's width lies at its left.
    EXPECT_DOUBLE_EQ(title.maxX(), button->bounds().width());
    ASSERT_TRUE(button->currentImage());
    const Rect image = button->imageView()->frame();
    EXPECT_DOUBLE_EQ(image.maxX() + 4, title.minX());
    EXPECT_DOUBLE_EQ(image.minX(), 8);
  }
}

TEST(HXAEmptyStateViewTest, ContentByTypeAndLogin) {
  plat_test::TestPlatform p;
  for (std::int64_t type : {0, 1, 2}) {
    // Logged out, each of types 0 to 2 shows the lock icon and the login title.
    auto v = HXAEmptyStateView::create(type, false);
    EXPECT_EQ(v->iconName(), "lock.circle");
    EXPECT_EQ(v->titleLabel()->text(), HXALocalized("empty.login.title"));
  }
  auto fav = HXAEmptyStateView::create(1, false);
  fav->setIsUserLoggedIn(true);
  EXPECT_EQ(fav->iconName(), "heart");
  // Unknown type 5, logged in, gets no icon name, image or title, yet its button still reports its
  // own type.
  auto odd = HXAEmptyStateView::create(5, true);
  EXPECT_EQ(odd->iconName(), "");
  EXPECT_FALSE(odd->iconImageView()->image());
  EXPECT_EQ(odd->actionButton()->currentTitle().value_or(""), "");
  // Starts at -1, so a callback that never runs fails the check.
  std::int64_t reported = -1;
  odd->setActionButtonTappedBlock([&](std::int64_t t) { reported = t; });
  odd->actionButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
  EXPECT_EQ(reported, 5);
}

}  // namespace
