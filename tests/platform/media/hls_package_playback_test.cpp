// An HLS stream downloaded by the asset download session into an offline package plays in
// libmpv (ao=null, no video) from the package alone, with the service stopped, to its end.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_harness.h"
#include "mpv_harness.h"
#include "plat/asset_package.h"
#include "plat/mpv_engine.h"
#include "plat/net/asset_download.h"
#include "plat/player_item.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"

namespace fs = std::filesystem;
namespace ev = plat::engine_event;

namespace media_test {
namespace {

// Records the order of completion callbacks in calls, the package location from the finish
// callback, and each (loaded, expected) progress pair.
class Delegate : public plat::net::AssetDownloadDelegate {
 public:
  void assetDownloadDidFinishDownloadingTo(plat::net::AssetDownloadTask&, const fs::path& location) override {
    calls.push_back("finish");
    this->location = location;
  }
  void assetDownloadDidCompleteWithError(plat::net::AssetDownloadTask&, const std::optional<plat::net::NetError>& e) override {
    calls.push_back(e ? "error" : "complete");
    error = e;
  }
  void assetDownloadDidLoadTimeRange(plat::net::AssetDownloadTask&, double loaded, double expected) override {
    progress.emplace_back(loaded, expected);
  }
  std::vector<std::string> calls;
  fs::path location;
  std::optional<plat::net::NetError> error;
  std::vector<std::pair<double, double>> progress;
};

TEST(HlsPackagePlayback, ADownloadedPackagePlaysOfflineToItsEnd) {
  vexo::service::StandInService svc;
  // The service runs only until the package has been checked. It is stopped before playback, so
  // libmpv can read nothing but the package.
  svc.start();
  plat_test::TestPlatform platform;
  auto delegate = std::make_shared<Delegate>();
  auto session = plat::net::AssetDownloadSession::create(platform.ctx(), {"com.hxa.hls.download"}, delegate);
  auto task = session->makeAssetDownloadTask(svc.baseUrl() + "/hls/clip/master.m3u8", "hls_42");
  task->resume();
  // Runs up to 400 idle rounds and stops at the first delegate call. The assertion then requires
  // that both finish and complete had already arrived by that round.
  for (int i = 0; i < 400 && delegate->calls.empty(); ++i) platform.runUntilIdle();
  ASSERT_EQ(delegate->calls, (std::vector<std::string>{"finish", "complete"}));
  EXPECT_EQ(task->state(), plat::net::AssetDownloadTask::State::Completed);
  EXPECT_EQ(session->runningCount(), 0u);
  ASSERT_FALSE(delegate->progress.empty());
  // The last progress report must show loaded equal to expected, meaning the whole range was
  // fetched.
  EXPECT_DOUBLE_EQ(delegate->progress.back().first, delegate->progress.back().second);

  // The package: under Library/<prefix>…, named after the title, our own file names.
  const fs::path package = delegate->location;
  EXPECT_EQ(package.extension(), plat::asset_package::kExtension);
  // rfind with position 0 is a starts-with test: the name must begin with the task's title,
  // "hls_42_".
  EXPECT_EQ(package.filename().string().rfind("hls_42_", 0), 0u);
  // The package folder sits exactly one level below the sandbox's Library directory.
  EXPECT_EQ(package.parent_path().parent_path(), platform.ctx().sandbox().library());
  EXPECT_EQ(package.parent_path().filename().string().rfind(plat::asset_package::kFolderPrefix, 0), 0u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(package)) names.push_back(e.path().filename().string());
  // Sorting makes the comparison independent of directory iteration order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"index.m3u8", "segment_00000.ts", "segment_00001.ts"}));
  svc.stop();

  auto item = plat::media::PlayerItem::withURL(package.string());
  ASSERT_EQ(item->kind(), plat::media::Asset::Kind::Package);
  EXPECT_TRUE(plat::media::loadKeysWaiting(item->asset(), {"playable", "tracks"}, 1.0));
  EXPECT_EQ(item->asset()->statusOfValue("playable"), plat::media::KeyStatus::Loaded);

  MpvWorld world;
  auto rec = std::make_shared<Recorder>();
  // The "null" audio output lets playback run without a sound device.
  auto engine = plat::makeMpvEngine(*world.dispatcher, plat::MpvOptions{"null", {}});
  engine->configure(world.settings());
  engine->setListener(rec);
  engine->setSource(item->playbackSource());
  engine->prepare();
  ASSERT_TRUE(world.runUntil([&] { return rec->count(ev::kPrepared) > 0 || !rec->errors.empty(); }, 10));
  // gtest evaluates the streamed message only when the assertion fails, so errors.front() is read
  // only when errors is non-empty. The code prints in hex.
  ASSERT_TRUE(rec->errors.empty()) << std::hex << rec->errors.front();
  // The two segments should total about 2000 ms, within 150 ms.
  EXPECT_NEAR(static_cast<double>(engine->duration()), 2000.0, 150.0);
  engine->start();
  // Waits up to 15 s for the package to play to Completed or to fail.
  ASSERT_TRUE(world.runUntil([&] { return rec->countStatus(plat::EngineStatus::Completed) > 0 || !rec->errors.empty(); }, 15));
  EXPECT_TRUE(rec->errors.empty());
  engine->destroy();
}

}  // namespace
}  // namespace media_test
