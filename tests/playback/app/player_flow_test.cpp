// The player's screens in the running app, driven through hit testing: from the mini player at
// launch to the full player, its chapter list and back, on libmpv with the null audio output.
#include <gtest/gtest.h>

#include "player_app_fixture.h"
#include "plat/mpv_engine.h"
#include "plat/ui/ui.h"

namespace player_app_test {
namespace {

using namespace plat::ui;

class PlayerFlowTest : public PlayerAppTest {};

TEST_F(PlayerFlowTest, MiniPlayerToPlayerChapterListAndBack) {
  storeHistory();
  installMpv(8);
  start();

  // After the launch animation the mini player shows the history.
  auto bar = mini();
  ASSERT_TRUE(bar->superview()) << "the mini player is on the window";
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->chapterTitleLabel()->text(), "第1集");
  EXPECT_EQ(bar->albumTitleLabel()->text(), "山海异闻录");

  // A tap opens the player, which resumes chapter 1 from its stored 30 s.
  ASSERT_TRUE(robot().tap(bar->tapButton()));
  robot().settle();
  auto screen = player();
  EXPECT_EQ(robot().topController(), screen);
  EXPECT_TRUE(bar->isHidden());
  ASSERT_TRUE(realUntil([&] { return screen->getIsPlaying() && screen->core()->currentPosition() >= 30000; }, 15))
      << "position " << screen->core()->currentPosition();
  EXPECT_EQ(screen->playIndex_s(), 1);
  EXPECT_LT(screen->core()->currentPosition(), 60000);

  // The list button opens the sheet; a tap on chapter 3 plays it and closes the sheet.
  ASSERT_TRUE(realUntil([&] { return screen->allChapters() && !screen->allChapters()->empty(); }, 10));
  ASSERT_TRUE(robot().tap(screen->playView()->listBtn()));
  robot().settle();
  ASSERT_TRUE(screen->chapterSheet());
  auto tables = findViews(screen->chapterSheet()->view(), [](const View& v) {
    return v.tag() == HXAPlayViewController::kChapterListTag;
  });
  ASSERT_EQ(tables.size(), 1u);
  auto table = std::dynamic_pointer_cast<TableView>(tables.front());
  auto row = table->cellForRowAtIndexPath(IndexPath::forRow(2, 0));
  ASSERT_TRUE(row);
  ASSERT_TRUE(robot().tap(row));
  robot().settle();
  EXPECT_FALSE(screen->chapterSheet()) << "the sheet closes";
  EXPECT_FALSE(robot().presented());
  ASSERT_TRUE(realUntil([&] { return screen->playIndex_s() == 3 && screen->getIsPlaying(); }, 15));

  // Back: the mini player shows chapter 3 playing, its disc turning.
  ASSERT_TRUE(robot().tap(screen->playView()->backBtn()));
  robot().settle();
  EXPECT_NE(robot().topController(), screen);
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->chapterTitleLabel()->text(), "第3集");
  EXPECT_TRUE(bar->isPlaying());
  EXPECT_TRUE(bar->playPauseButton()->isSelected());
  double angle = bar->coverImageView()->layer().presentationRotation();
  advance(1);
  EXPECT_GT(bar->coverImageView()->layer().presentationRotation(), angle);

  // After 10 s of audio, play / pause pauses and stores the position.
  ASSERT_TRUE(realUntil([&] { return screen->core()->currentPosition() >= 10500; }, 15));
  ASSERT_TRUE(robot().tap(bar->playPauseButton()));
  ASSERT_TRUE(realUntil([&] { return !screen->getIsPlaying(); }, 5));
  EXPECT_FALSE(bar->isPlaying());
  auto stored = storedChapter(kAlbum, 3);
  ASSERT_TRUE(stored);
  EXPECT_GE(stored->c_time, 10000);
  EXPECT_LT(stored->c_time, 90000);

  // The list button opens the player and, 0.3 s after it has appeared, the sheet.
  ASSERT_TRUE(robot().tap(bar->listButton()));
  robot().settle();
  EXPECT_EQ(robot().topController(), screen);
  EXPECT_FALSE(screen->chapterSheet());
  advance(0.29);
  EXPECT_FALSE(screen->chapterSheet());
  advance(0.02);
  EXPECT_TRUE(screen->chapterSheet());
}

}  // namespace
}  // namespace player_app_test
