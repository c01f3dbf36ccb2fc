// The listener's road while the service misbehaves: the first two mirrors down at the first
// launch, an album whose chapter list answer breaks off, and a chapter whose audio address
// answers 404, each met the way a listener meets it and then recovered from.
#include <gtest/gtest.h>

#include "e2e_fixture.h"

namespace e2e_test {
namespace {

using vexo::service::Fault;
using vexo::service::FileVariant;
using vexo::service::MirrorMode;

constexpr const char* kAlbum = "102";

class FaultRoadTest : public AppRoadTest {
 protected:
  // The first mirror refuses connections (its address is a closed port), the second answers 503.
  void arrangeService() override {
    service().control().setMirror(1, MirrorMode::Refused);
    service().control().setMirror(2, MirrorMode::Status, 503);
  }
};

TEST_F(FaultRoadTest, MirrorsDownDroppedChapterListAndAMissingAudioFile) {
  service().control().setChapterAudio(kAlbum, 20, 8000);
  demoAlbumsFirst({102, 101, 103});

  // First launch: consent, then the mirrors are tried in order; the third one answers.
  launch();
  ASSERT_TRUE(robot().tap(loginScreen()->guestLoginButton()));
  ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  ASSERT_TRUE(advanceUntil([&] { return rootClassName() == "HXASysTabBarController"; }, 3));
  ASSERT_TRUE(waitFor([&] { return manager()->hasSuccessfullyLoadedHeadJson(); }));
  EXPECT_EQ(requestCount("mirror1"), 0);  // refused before it reaches the service
  EXPECT_EQ(requestCount("mirror2"), 1);
  EXPECT_EQ(requestCount("mirror3"), 1);
  EXPECT_EQ(requestCount("mirror4"), 0);
  EXPECT_TRUE(ctx().preferences().has(HXAAppManager::kHeadJsonCache));

  // The chapter list's answer breaks off: the page shows no rows and no message.
  Fault dropped;
  dropped.drop = true;
  dropped.count = 1;
  service().control().setFault("chapters_list", dropped);
  advance(3);  // earlier toasts fade
  auto page = tapAlbumInFeed(kAlbum);
  ASSERT_TRUE(pageLoaded(page));
  runUntilIdle();
  EXPECT_EQ(requestCount("chapters_list"), 1);
  EXPECT_TRUE(page->model().sortedchapters.empty());
  EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 0);
  EXPECT_TRUE(toastTexts().empty()) << ::testing::PrintToString(toastTexts());
  // Opened again, the page loads them.
  ASSERT_TRUE(robot().tap(page->backBtn()));
  robot().settle();
  page.reset();
  ASSERT_TRUE(openFromFeed(kAlbum, 8));
  page = albumPage();

  // Chapter 2's audio answers 404: the play error toast, chapter 2 stays current.
  const std::string audio = "/media/" + std::string(kAlbum) + "/2.wav";
  service().control().setFile(audio, FileVariant::NotFound);
  ASSERT_TRUE(tapChapter(page, 2));
  auto screen = player();
  const std::string message = service().control().document().value("play_error_msg", std::string("?"));
  ASSERT_TRUE(realUntil([&] { return hasToast(message); }, 20)) << ::testing::PrintToString(toastTexts());
  EXPECT_EQ(screen->playIndex_s(), 2);
  EXPECT_EQ(screen->album_id_s(), kAlbum);
  EXPECT_FALSE(screen->getIsPlaying());
  // The file is back: the play button tries the chapter again and it plays.
  service().control().setFile(audio, FileVariant::Normal);
  ASSERT_TRUE(robot().tap(screen->playView()->playBtn()));
  ASSERT_TRUE(realUntil([&] { return screen->getIsPlaying() && position() > 0; }, 20)) << "no second try";
  EXPECT_EQ(screen->playIndex_s(), 2);
}

}  // namespace
}  // namespace e2e_test
