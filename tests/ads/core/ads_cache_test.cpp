// Preloading and the video cache: file names, the URL map, the player item, and MP4 and HLS
// downloads against the stand-in service on loopback (real HTTP, real files in a temp sandbox).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "HXAAdsManager.h"
#include "HXAAdVideo.h"
#include "HXAAdsModels.h"
#include "plat/asset_package.h"
#include "plat/fake_video.h"
#include "plat/json.h"
#include "plat/net/http_client.h"
#include "plat/net/image_loader.h"
#include "plat/video_player.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"

namespace fs = std::filesystem;
using plat::Json;
using plat::net::NetError;
using vexo::service::StandInService;

namespace {

// Outcome of a download callback: how often it ran and the last location and error it was given.
struct Result {
  int calls = 0;
  std::optional<std::string> location;
  std::optional<NetError> error;
};

// Fixture for the ads manager's video cache. One service serves the whole suite on loopback, each
// test gets its own TestPlatform sandbox, and ads is the shared manager.
class AdsCacheTest : public ::testing::Test {
 protected:
  // The service starts once per suite; SetUp resets its control state, so tests share its base URL
  // but not faults, creatives or request counts.
  static void SetUpTestSuite() {
    svc = new StandInService();
    svc->start();
  }
  static void TearDownTestSuite() {
    delete svc;
    svc = nullptr;
  }
  void SetUp() override { svc->control().reset(); }

  // Created in SetUpTestSuite and deleted in TearDownTestSuite, which also sets it back to
  // nullptr.
  static StandInService* svc;
  plat_test::TestPlatform platform;
  // Initialized after platform because members are initialized in declaration order.
  std::shared_ptr<HXAAdsManager> ads = HXAAdsManager::sharedManager();

  std::string url(const std::string& path) { return svc->baseUrl() + path; }
  // Runs the platform until idle up to turns times and stops as soon as done holds. The final call
  // means a condition first met on the last turn still counts.
  bool waitFor(const std::function<bool()>& done, int turns = 400) {
    for (int i = 0; i < turns && !done(); ++i) platform.runUntilIdle();
    return done();
  }
  // The callback captures r by reference, so r must outlive the download. Each call overwrites
  // location and error, and calls counts every call, so a second answer would show as 2.
  HXAAdsManager::DownloadCallback into(Result& r) {
    return [&r](std::optional<std::string> location, std::optional<NetError> error) {
      ++r.calls;
      r.location = std::move(location);
      r.error = std::move(error);
    };
  }
  // Recursive listing, directories included. The error_code overloads end the walk on a missing
  // folder or a failure instead of throwing, returning what was found.
  std::vector<fs::path> listing(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return out;
  }
  // Packages anywhere under the library folder, recognized by the .movpkg extension.
  std::vector<fs::path> packages() {
    std::vector<fs::path> out;
    for (const auto& p : listing(platform.ctx().sandbox().library()))
      if (p.extension() == ".movpkg") out.push_back(p);
    return out;
  }
  // Builds a finished-looking HLS package by hand: a folder named kFolderPrefix + "test" under the
  // library, holding a playlist that lists one segment and that segment file.
  fs::path makePackage(const std::string& name) {
    fs::path dir = platform.ctx().sandbox().library() / (std::string(plat::asset_package::kFolderPrefix) + "test") / name;
    fs::create_directories(dir);
    std::ofstream(dir / plat::asset_package::kPlaylistName) << "#EXTM3U\n#EXTINF:1,\nsegment_00000.ts\n#EXT-X-ENDLIST\n";
    std::ofstream(dir / "segment_00000.ts") << "ts";
    return dir;
  }
};

StandInService* AdsCacheTest::svc = nullptr;

// File names: the hash of the whole URL, the extension of the path only, "mp4" without one;
// HLS URLs (".m3u8" anywhere, case-sensitive) give "hls_<hash>".
TEST_F(AdsCacheTest, FileNamesComeFromTheURLsPath) {
  // suffix is what must follow the decimal hash; HLS names have no suffix and carry the "hls_"
  // prefix instead.
  struct Case {
    std::string url;
    std::string suffix;  // after the hash
    bool hls;
  };
  // Query and fragment never supply the extension, and a dot in a directory does not count. Case
  // is kept (.M4V), and an encoded slash gives the "mp4" fallback. ".m3u8" in the query marks HLS,
  // but ".M3U8" is only an extension.
  const Case cases[] = {
      {"https://a.example/v/clip.mov?sig=1&x=.mp4", ".mov", false},
      {"https://a.example/v/clip", ".mp4", false},
      {"https://a.example/v.dir/clip", ".mp4", false},
      {"https://a.example/v/clip.webm#t=.m4v", ".webm", false},
      {"https://a.example/v/clip.M4V", ".M4V", false},
      {"https://a.example/v/clip.a%2Fb", ".mp4", false},
      {"https://a.example/", ".mp4", false},
      {"https://a.example/play?src=a.m3u8", "", true},
      {"https://a.example/v/index.m3u8", "", true},
      {"https://a.example/v/index.M3U8", ".M3U8", false},
  };
  std::set<std::string> names;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string name = HXAAdsManager::cacheFileNameForURL(c.url);
    EXPECT_EQ(HXAAdsManager::isHLSVideo(c.url), c.hls);
    // The stem is the part after the four-character "hls_" for HLS, or the name minus the suffix
    // otherwise. For example, "123.mov" with suffix ".mov" gives "123".
    const std::string stem = c.hls ? name.substr(4) : name.substr(0, name.size() - c.suffix.size());
    if (c.hls) {
      EXPECT_EQ(name.substr(0, 4), "hls_");
    } else {
      EXPECT_EQ(name.substr(stem.size()), c.suffix);
    }
    EXPECT_FALSE(stem.empty());
    // npos means every character of the stem is a digit.
    EXPECT_EQ(stem.find_first_not_of("0123456789"), std::string::npos) << "an unsigned decimal hash";
    EXPECT_EQ(name, HXAAdsManager::cacheFileNameForURL(c.url)) << "stable";
    names.insert(name);
  }
  // Ten URLs give ten distinct names.
  EXPECT_EQ(names.size(), std::size(cases));
  // Only the query differs here, so the hash must cover the whole URL.
  EXPECT_NE(HXAAdsManager::cacheFileNameForURL("https://a.example/c.mp4?a=1"),
            HXAAdsManager::cacheFileNameForURL("https://a.example/c.mp4?a=2"));
  EXPECT_FALSE(HXAAdsManager::isHLSVideo(""));
}

// The map and its clean-up: stale files and packages drop their entries on the next lookup.
TEST_F(AdsCacheTest, TheURLMapDropsStaleEntries) {
  // The video cache lives in HXAVideoCache under the sandbox caches folder.
  const fs::path file = ads->getVideoCacheDirectory() / "1.mp4";
  EXPECT_EQ(ads->getVideoCacheDirectory(), platform.ctx().sandbox().caches() / "HXAVideoCache");
  std::ofstream(file) << "mp4";
  const fs::path package = makePackage("hls_1_abc.movpkg");
  // The mappings are: an absolute file path, a bare package name that lookups resolve under the
  // library's asset folder, paths to a missing file and a missing package, an empty key and an
  // empty value.
  ads->saveVideoURLMapping("u-file", file.string());
  ads->saveVideoURLMapping("u-pkg", "hls_1_abc.movpkg");
  ads->saveVideoURLMapping("u-gone", (file.parent_path() / "gone.mp4").string());
  ads->saveVideoURLMapping("u-pkg-gone", "hls_9.movpkg");
  ads->saveVideoURLMapping("", "x");
  ads->saveVideoURLMapping("u-empty", "");

  struct Case {
    std::string url;
    std::optional<std::string> path;
    bool entryAfter;
  };
  // A lookup that finds no target returns nullopt and removes the entry. Empty values and unknown
  // keys behave the same, and entryAfter is read after both lookups.
  const Case cases[] = {
      {"u-file", file.string(), true},
      {"u-pkg", package.string(), true},
      {"u-gone", std::nullopt, false},
      {"u-pkg-gone", std::nullopt, false},
      {"u-empty", std::nullopt, false},
      {"u-none", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ads->getCachedVideoPath(c.url), c.path);
    EXPECT_EQ(ads->isVideoCached(c.url), c.path.has_value());
    EXPECT_EQ(ads->getVideoURLMapping(c.url).has_value(), c.entryAfter);
  }
  // A deleted MP4 file: not cached any more, entry gone.
  fs::remove(file);
  // After the file is deleted, isVideoCached alone drops the entry.
  EXPECT_FALSE(ads->isVideoCached("u-file"));
  EXPECT_FALSE(ads->getVideoURLMapping("u-file"));
  ads->removeVideoURLMapping("u-pkg");
  EXPECT_FALSE(ads->getVideoURLMapping("u-pkg"));
}

// Two threads writing the map 50 times each lose no entry.
TEST_F(AdsCacheTest, ConcurrentMapWritesLoseNothing) {
  // Each thread writes 50 keys with its own prefix. All 100 must end up in the stored dictionary,
  // so concurrent read-modify-write of the map must not lose writes.
  auto write = [this](const std::string& prefix) {
    for (int i = 0; i < 50; ++i) ads->saveVideoURLMapping(prefix + std::to_string(i), "/v/" + prefix + std::to_string(i));
  };
  std::thread a(write, "a");
  std::thread b(write, "b");
  a.join();
  b.join();
  // Reads the stored dictionary straight from preferences under kVideoURLMappingsKey, bypassing
  // the manager.
  auto map = platform.ctx().preferences().dictionaryForKey(HXAAdsManager::kVideoURLMappingsKey);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), 100u);
  for (const char* prefix : {"a", "b"})
    for (int i = 0; i < 50; ++i) EXPECT_EQ(ads->getVideoURLMapping(prefix + std::to_string(i)), "/v/" + std::string(prefix) + std::to_string(i));
}

// Answers keys after a set delay on a global queue.
class DelayedKeyLoader : public plat::media::AssetKeyLoader {
 public:
  // Reports every requested key as Loaded, but only after seconds_ on the global queue, so a case
  // can put key loading on either side of the 1 s limit.
  explicit DelayedKeyLoader(double seconds) : seconds_(seconds) {}
  void load(const plat::media::AssetPtr&, const std::vector<std::string>& keys, std::function<void(Answer)> done) override {
    // keys and done are captured by value because load returns long before the timer fires.
    plat::Context::current().dispatcher().global().after(seconds_, [keys, done] {
      Answer answer;
      for (const auto& k : keys) answer[k] = plat::media::KeyStatus::Loaded;
      done(answer);
    });
  }

 private:
  double seconds_;
};

// The player item: package, file or stream; a package whose keys take over 1 s streams.
TEST_F(AdsCacheTest, ThePlayerItemPrefersLocalCopies) {
  using Kind = plat::media::Asset::Kind;
  // 2.mp4 is written only after the case table; the gone-file case points to gone.mp4 in the same
  // folder.
  const fs::path file = ads->getVideoCacheDirectory() / "2.mp4";
  const fs::path package = makePackage("hls_2_abc.movpkg");
  struct Case {
    const char* name;
    std::optional<std::string> entry;
    double keySeconds;
    Kind kind;
    std::string source;
    bool entryAfter;
  };
  const std::string remote = "https://a.example/hls/index.m3u8";
  // A package plays its index.m3u8 when keys load in 0.9 s; at 1.5 s the item streams the remote
  // URL but keeps the entry. A missing file or package streams and loses its entry.
  const Case cases[] = {
      {"no entry", std::nullopt, 0, Kind::Remote, remote, false},
      {"a file", file.string(), 0, Kind::LocalFile, file.string(), true},
      {"a package whose keys load in time", "hls_2_abc.movpkg", 0.9, Kind::Package, (package / "index.m3u8").string(), true},
      {"a package whose keys take over 1 s", "hls_2_abc.movpkg", 1.5, Kind::Remote, remote, true},
      {"a package that is gone", "hls_3.movpkg", 0, Kind::Remote, remote, false},
      {"a file that is gone", (file.parent_path() / "gone.mp4").string(), 0, Kind::Remote, remote, false},
  };
  std::ofstream(file) << "mp4";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Installs a new loader with this case's delay as the platform service before the item is
    // built.
    platform.ctx().setService<plat::media::AssetKeyLoader>(std::make_shared<DelayedKeyLoader>(c.keySeconds));
    // Each case starts with no entry for the remote URL and then adds only its own.
    ads->removeVideoURLMapping(remote);
    if (c.entry) ads->saveVideoURLMapping(remote, *c.entry);
    const auto before = platform.clock().steadyMs();
    auto item = ads->getPlayerItemForCachedVideo(remote);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind(), c.kind);
    EXPECT_EQ(item->playbackSource(), c.source);
    // getPlayerItemForCachedVideo may wait for keys, but for no more than 1000 ms on the steady
    // clock.
    EXPECT_LE(platform.clock().steadyMs() - before, 1000) << "waits at most 1 s";
    EXPECT_EQ(ads->getVideoURLMapping(remote).has_value(), c.entryAfter);
    // Advances 2 s so a key answer arriving after the limit is delivered before the next case
    // installs its loader.
    platform.advance(2);  // let a late key answer arrive
  }
}

// MP4 downloads: a cached file and its entry, a 404 that stores nothing, an empty URL.
TEST_F(AdsCacheTest, Mp4Downloads) {
  // The query is part of the URL and so of the cache file name.
  const std::string clip = url("/video/clip.mp4?v=1");
  Result first;
  ads->predownloadVideo(clip, into(first));
  ASSERT_TRUE(waitFor([&] { return first.calls > 0; }));
  // The description is streamed only when the assertion fails, that is, when an error is present.
  ASSERT_FALSE(first.error) << first.error->description;
  const fs::path expected = platform.ctx().sandbox().caches() / "HXAVideoCache" / HXAAdsManager::cacheFileNameForURL(clip);
  EXPECT_EQ(first.location, expected.string());
  EXPECT_TRUE(fs::file_size(expected) > 1000);
  EXPECT_EQ(ads->getVideoURLMapping(clip), expected.string());

  // Cached: answered at once, no request.
  const int requests = svc->control().requestCount("video");
  // A second preload of a cached clip calls back synchronously (calls is 1 without pumping) and
  // sends no request to "video".
  Result again;
  ads->predownloadVideo(clip, into(again));
  EXPECT_EQ(again.calls, 1);
  EXPECT_EQ(again.location, expected.string());
  EXPECT_EQ(svc->control().requestCount("video"), requests);

  // The service answers 404 for this path. The error carries domain HXAAdsManager, the HTTP status
  // as its code and a fixed description, and nothing is stored.
  svc->control().setCreative("/video/missing.mp4", {.status = 404, .delayMs = 0});
  Result missing;
  ads->predownloadVideo(url("/video/missing.mp4"), into(missing));
  ASSERT_TRUE(waitFor([&] { return missing.calls > 0; }));
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->domain, "HXAAdsManager");
  EXPECT_EQ(missing.error->code, 404);
  EXPECT_EQ(missing.error->description, "HTTP 状态码错误: 404");
  EXPECT_FALSE(missing.location);
  EXPECT_FALSE(ads->getVideoURLMapping(url("/video/missing.mp4")));
  // The cache folder still holds only the first clip's file.
  EXPECT_EQ(listing(ads->getVideoCacheDirectory()).size(), 1u) << "only the first clip";

  // A loop over one empty string. Both predownloadVideo and downloadHLSVideo call back at once
  // with code -1 and the same description.
  for (const std::string& empty : {std::string()}) {
    Result none;
    ads->predownloadVideo(empty, into(none));
    ASSERT_EQ(none.calls, 1) << "at once";
    EXPECT_EQ(none.error->code, -1);
    EXPECT_EQ(none.error->description, "视频 URL 为空");
    Result noneHls;
    ads->downloadHLSVideo(empty, into(noneHls));
    ASSERT_EQ(noneHls.calls, 1);
    EXPECT_EQ(noneHls.error->description, "视频 URL 为空");
  }
  // No temporary download file remains after the success, the 404 or the empty URLs.
  EXPECT_TRUE(listing(platform.ctx().sandbox().temporary()).empty()) << "no temporary file left";
}

// Faulty creatives: a transfer cut off half way, a 200 with an empty body, a 204, and a file that
// downloads but cannot be played. None leaves a file (cache or temporary folder) or a map entry
// behind, and none is picked for the slot again.
TEST_F(AdsCacheTest, FaultyCreativesLeaveNothingBehindAndAreNotPickedAgain) {
  using vexo::service::CreativeBody;
  // Fake video outputs on the platform dispatcher, so the test can script how playback of a file
  // ends and count outputs still alive.
  auto outputs = std::make_shared<plat::FakeVideoOutputs>(platform.dispatcher());
  platform.ctx().setService<plat::VideoOutputFactory>(outputs);
  struct Case {
    const char* name;
    vexo::service::CreativeFault fault;
    bool downloads;  // the transfer succeeds; the file then fails to play
  };
  // Status 0 keeps the service's normal answer and only the body varies; the 204 row sends a
  // normal body with that status. Only the unplayable row completes its transfer.
  const Case cases[] = {
      {"cut mid-body", {.status = 0, .delayMs = 0, .body = CreativeBody::Cut}, false},
      {"empty 200", {.status = 0, .delayMs = 0, .body = CreativeBody::Empty}, false},
      {"204", {.status = 204, .delayMs = 0, .body = CreativeBody::Normal}, false},
      {"unplayable", {.status = 0, .delayMs = 0, .body = CreativeBody::Unplayable}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/video/fault_" + std::to_string(n++) + ".mp4";
    const std::string clip = url(path);
    svc->control().setCreative(path, c.fault);
    // The splash slot holds a single video item with this creative, so selectAdToShow has only it
    // to pick.
    ads->saveAdsCache(HXAAdsInfoModel::fromJson(Json{{"types", Json::array({{{"type", "splash"},
        {"items", Json::array({{{"ad_id", 1}, {"creative_type", "video"}, {"creative_url", clip}}})}}})}}));
    Result r;
    ads->predownloadVideo(clip, into(r));
    ASSERT_TRUE(waitFor([&] { return r.calls > 0; }));
    if (!c.downloads) {
      ASSERT_TRUE(r.error) << "refused as a failed download";
      EXPECT_FALSE(r.location);
    } else {
      ASSERT_FALSE(r.error) << r.error->description;
      ASSERT_TRUE(r.location);
      // The downloaded creative is picked exactly once, before its playback fails.
      ASSERT_EQ(ads->selectAdToShow("splash"), ads->getAdsType("splash")->items->front()) << "shown once";
      // Scripts playback of the downloaded file to end in failure.
      outputs->script(*r.location, {plat::FakeVideoScript::Outcome::Fail, 0.1, 2});
      auto player = HXAAdVideo::playerForCreative(clip);
      player->play();
      platform.advance(1);
      EXPECT_TRUE(player->hasFailed());
    }
    // Whether the failure came in the download or in playback, no entry, cached state, pick, cache
    // file, temporary file or live output may remain.
    EXPECT_FALSE(ads->getVideoURLMapping(clip));
    EXPECT_FALSE(ads->isVideoCached(clip));
    EXPECT_FALSE(ads->selectAdToShow("splash")) << "never picked (again)";
    EXPECT_TRUE(listing(ads->getVideoCacheDirectory()).empty()) << "no file in the cache";
    EXPECT_TRUE(listing(platform.ctx().sandbox().temporary()).empty()) << "no temporary file";
    EXPECT_EQ(outputs->liveCount(), 0);
  }
}

// Part files of transfers the app did not finish (it ended during them) and the playlist copy
// of a streamed video that was playing go at the next start; finished creatives stay.
TEST_F(AdsCacheTest, PartFilesOfUnfinishedTransfersGoAtStartUp) {
  // Part files are two download temp names, a streamed playlist copy, a ".download" file, a hidden
  // ".copy-" file in the cache and a segment in a ".partial-" folder. Kept files are a finished
  // mp4, a finished package and an unrelated temp file.
  auto& sandbox = platform.ctx().sandbox();
  const fs::path temp = sandbox.temporary(), cache = sandbox.caches() / "HXAVideoCache";
  const fs::path assets = sandbox.library() / (std::string(plat::asset_package::kFolderPrefix) + "test");
  const std::vector<fs::path> parts = {temp / "hxa-ad-video-1.tmp.download", temp / "hxa-ad-video-2.tmp",
                                       temp / (std::string(plat::video::kStreamedPlaylistFilePrefix) + "7.m3u8"),
                                       temp / "other.download", cache / ".copy-3", assets / ".partial-4" / "segment_00000.ts"};
  const std::vector<fs::path> kept = {cache / "5.mp4", assets / "ad_6.movpkg" / "index.m3u8", temp / "notes.txt"};
  for (const auto& p : parts) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "part";
  }
  for (const auto& p : kept) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "kept";
  }
  // The clean-up is expected when the manager is obtained after the restart.
  platform.restart();
  HXAAdsManager::sharedManager();
  for (const auto& p : parts) EXPECT_FALSE(fs::exists(p)) << p;
  // The whole ".partial-4" folder must go, not just its segment.
  EXPECT_FALSE(fs::exists(assets / ".partial-4"));
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

// Two preloads while one MP4 download runs start two downloads; one file stays, with its entry.
TEST_F(AdsCacheTest, TwoPreloadsOfOneMp4DownloadTwice) {
  // A 200 ms delay keeps the first download running when the second preload arrives.
  const std::string clip = url("/video/slow.mp4");
  svc->control().setCreative("/video/slow.mp4", {.status = 0, .delayMs = 200});
  Result a, b;
  ads->predownloadVideo(clip, into(a));
  ads->predownloadVideo(clip, into(b));
  ASSERT_TRUE(waitFor([&] { return a.calls > 0 && b.calls > 0; }));
  // Two requests, because MP4 preloads are not joined as HLS downloads are. Both callbacks still
  // report one location with no error.
  EXPECT_EQ(svc->control().requestCount("video"), 2);
  EXPECT_FALSE(a.error);
  EXPECT_FALSE(b.error);
  EXPECT_EQ(a.location, b.location);
  // Exactly one file, the reported location, remains in the cache folder.
  EXPECT_EQ(listing(ads->getVideoCacheDirectory()), std::vector<fs::path>{fs::path(*a.location)});
  EXPECT_EQ(ads->getCachedVideoPath(clip), a.location);
  EXPECT_TRUE(listing(platform.ctx().sandbox().temporary()).empty());
}

// HLS: one download for two requests, both callbacks in order; the package lies under the
// library's asset folder and its name is the map entry. A failed segment leaves nothing.
TEST_F(AdsCacheTest, HlsDownloads) {
  // The third stream fails because its seg1.ts segment is set to answer 404.
  struct Case {
    const char* name;
    std::string path;
    bool fails;
  };
  const Case cases[] = {
      {"media playlist", "/hls/a/index.m3u8", false},
      {"master playlist", "/hls/b/master.m3u8", false},
      {"a segment answers 404", "/hls/c/index.m3u8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream = url(c.path);
    // Only that segment fails; its playlist still loads.
    if (c.fails) svc->control().setCreative("/hls/c/seg1.ts", {.status = 404, .delayMs = 0});
    const int playlistsBefore = svc->control().requestCount("hls");
    std::vector<std::string> order;
    Result first, second;
    // An HLS video creative counts as cached before anything is downloaded.
    EXPECT_TRUE(ads->isAdCreativeCached(HXAAdsItemModel::fromJson(Json{{"creative_type", "video"}, {"creative_url", stream}})))
        << "an HLS creative counts as cached before its download";
    ads->downloadHLSVideo(stream, [&](auto location, auto error) {
      order.push_back("first");
      into(first)(location, error);
    });
    ads->downloadHLSVideo(stream, [&](auto location, auto error) {
      order.push_back("second");
      into(second)(location, error);
    });
    // Three requests, one without a callback, share one download, so hlsDownloadCount is 1. It is
    // back to 0 once the first callback has run. Callbacks run in call order and get the same
    // location.
    ads->downloadHLSVideo(stream, nullptr);
    EXPECT_EQ(ads->hlsDownloadCount(), 1u);
    ASSERT_TRUE(waitFor([&] { return first.calls > 0; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(second.location, first.location);
    EXPECT_EQ(ads->hlsDownloadCount(), 0u);
    if (c.fails) {
      ASSERT_TRUE(first.error);
      // The error carries the segment's HTTP status. No entry is saved and no ".partial" path is
      // left under the library.
      EXPECT_EQ(first.error->httpStatus, 404);
      EXPECT_FALSE(ads->getVideoURLMapping(stream));
      for (const auto& p : listing(platform.ctx().sandbox().library()))
        EXPECT_EQ(p.filename().string().find(".partial"), std::string::npos) << p;
      continue;
    }
    ASSERT_FALSE(first.error) << first.error->description;
    ASSERT_TRUE(first.location);
    EXPECT_EQ(fs::path(*first.location).extension(), ".movpkg");
    // rfind with position 0 returns 0 only when the location starts with the stream's cache file
    // name.
    EXPECT_EQ(first.location->rfind(HXAAdsManager::cacheFileNameForURL(stream), 0), 0u) << "named after the asset title";
    EXPECT_EQ(ads->getVideoURLMapping(stream), first.location);
    auto path = ads->getCachedVideoPath(stream);
    ASSERT_TRUE(path);
    // The package is <library>/<kFolderPrefix...>/<name>.movpkg, holding index.m3u8 and numbered
    // segment files.
    EXPECT_EQ(fs::path(*path).parent_path().parent_path(), platform.ctx().sandbox().library());
    EXPECT_EQ(fs::path(*path).parent_path().filename().string().rfind(plat::asset_package::kFolderPrefix, 0), 0u);
    EXPECT_TRUE(fs::exists(fs::path(*path) / "index.m3u8"));
    EXPECT_TRUE(fs::exists(fs::path(*path) / "segment_00001.ts"));
    // Cached now: no new download.
    const int requests = svc->control().requestCount("hls");
    Result cached;
    // A cached HLS stream is answered with the package path without any new "hls" request.
    ads->predownloadVideo(stream, into(cached));
    EXPECT_EQ(cached.location, path);
    EXPECT_EQ(svc->control().requestCount("hls"), requests);
    EXPECT_GT(requests, playlistsBefore);
  }
  // The media and master playlists each left one package; the failed stream left none.
  EXPECT_EQ(packages().size(), 2u);
}

// Preloading a whole configuration: images go to the image loader's disk cache, videos to the
// video cache and the packages; empty URLs and unknown types are not fetched; the interstitial
// slot is fetched although it never shows.
TEST_F(AdsCacheTest, PreloadFetchesEverySlotsCreatives) {
  const std::string base = svc->baseUrl();
  // The configuration as the service answers it after the control replaced it ("/…" paths get
  // the base URL).
  svc->control().setAds({{"types",
                          {{{"type", "splash"}, {"items", {{{"ad_id", 1}, {"creative_type", "image"}, {"creative_url", "/img/s.png"}},
                                                           {{"ad_id", 2}, {"creative_type", "video"}, {"creative_url", ""}},
                                                           {{"ad_id", 3}, {"creative_type", "video"}}}}},
                           {{"type", "banner_home"}, {"items", {{{"ad_id", 4}, {"creative_type", "video"}, {"creative_url", "/hls/h/index.m3u8"}}}}},
                           {{"type", "banner_add"}, {"items", {{{"ad_id", 5}, {"creative_type", "gif"}, {"creative_url", "/img/g.png"}}}}},
                           {{"type", "interstitial"}, {"items", {{{"ad_id", 6}, {"creative_type", "video"}, {"creative_url", "/video/i.mp4"}}}}},
                           {{"type", "audio_preroll"}, {"items", {{{"ad_id", 7}, {"creative_type", "image"}, {"creative_url", "/img/a.png"}}}}}}}});
  // Fetches /api/ads over HTTP so items carry the full URLs the service builds from "/…" paths;
  // the parsed answer becomes the manager's configuration.
  std::optional<plat::net::HttpResponse> answer;
  plat::net::HttpRequest request;
  request.url = base + "/api/ads";
  plat::net::httpClient(platform.ctx()).start(request, [&](plat::net::HttpResponse r, std::optional<NetError>) { answer = r; });
  ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
  ads->saveAdsCache(HXAAdsInfoModel::fromJson(Json::parse(answer->body)));
  ASSERT_EQ(*(*ads->getAdsType("splash")->items)[0]->creative_url, base + "/img/s.png");
  // preloadAds should fetch two images (s.png and a.png) and one MP4 (i.mp4), and download the
  // banner_home HLS package. Items with an empty or missing URL are not fetched.
  ads->preloadAds();
  auto& loader = plat::net::imageLoader(platform.ctx());
  ASSERT_TRUE(waitFor([&] {
    return ads->getVideoURLMapping(base + "/video/i.mp4") && ads->getVideoURLMapping(base + "/hls/h/index.m3u8") &&
           loader.diskImageDataExistsWithKey(base + "/img/s.png") && loader.diskImageDataExistsWithKey(base + "/img/a.png");
  }));
  // The gif item is not fetched into the disk image cache, so banner_add's creative counts as not
  // cached.
  EXPECT_FALSE(loader.diskImageDataExistsWithKey(base + "/img/g.png"));
  EXPECT_EQ(svc->control().requestCount("img"), 2);
  EXPECT_EQ(svc->control().requestCount("video"), 1);
  auto item = [&](const std::string& key) { return (*ads->getAdsType(key)->items)[0]; };
  EXPECT_TRUE(ads->isAdCreativeCached(item("splash")));
  EXPECT_TRUE(ads->isAdCreativeCached(item("interstitial")));
  EXPECT_FALSE(ads->isAdCreativeCached(item("banner_add")));
  // The audio_preroll slot's only item has ad_id 7.
  EXPECT_EQ(ads->selectAudioPrerollAd()->ad_id, 7);
}

}  // namespace
