// The player core on the fake engine and the virtual clock, against the stand-in service on
// loopback and real SQLite: settings, source order, play addresses, first output, outro,
// fetching ahead, transport, save points, stale answers, errors and the audio session.
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "player_core_fixture.h"
#include "plat/audio_session.h"
#include "plat/media_fakes.h"
#include "plat/net/image_loader.h"

namespace player_test {
namespace {

namespace fs = std::filesystem;

class CoreFakeTest : public PlayerCoreTest {
 protected:
  void SetUp() override {
    PlayerCoreTest::SetUp();
    media = plat::FakeMedia::install(ctx());
    makeCore();
    // Two albums of long chapters, as the service lists them and the fake engine plays them.
    service().control().setChapterAudio("109", 20, 8000);
    service().control().setChapterAudio("102", 90, 8000);
    for (std::int64_t i = 1; i <= 8; ++i) {
      media.engines->addSource(mediaUrl("109", i), source(20000));
      media.engines->addSource(mediaUrl("102", i), source(90000, 1.0));
    }
  }
  std::shared_ptr<plat::FakeEngine> engine() { return media.engines->current(); }
  int calls(const std::string& call) {
    auto e = engine();
    return e ? static_cast<int>(std::count(e->calls().begin(), e->calls().end(), call)) : 0;
  }
  // Starts a chapter and waits until it plays (or the core gives up).
  void start(const std::string& albumId, std::int64_t index, bool history = false) {
    core->play(album(albumId), chapter(albumId, index), history);
    advanceUntil(
        [&] {
          auto e = engine();
          return (e && e->status() == plat::EngineStatus::Started && core->isPlaying()) || core->isNetWorkError();
        },
        5);
  }
  // Loads the album's chapter list into the core.
  void loadList() {
    bool loaded = false;
    core->loadAllChaptersIfNeed([&] { loaded = true; });
    ASSERT_TRUE(waitFor([&] { return loaded; }));
  }
  void position(std::int64_t ms) {
    engine()->emitPosition(ms);
    runUntilIdle();
  }
  static plat::FakeSource source(std::int64_t ms, double cacheLatency = 0.5) {
    plat::FakeSource s;
    s.durationMs = ms;
    s.cacheLatency = cacheLatency;
    return s;
  }
  static vexo::service::Fault failing(int status) {
    vexo::service::Fault f;
    f.status = status;
    f.detail = "服务忙";
    return f;
  }
  static vexo::service::Fault delayedOnce(int ms) {
    vexo::service::Fault f;
    f.delayMs = ms;
    f.count = 1;
    return f;
  }
  static vexo::service::Limits playLimit(int plays) {
    vexo::service::Limits l;
    l.play = plays;
    return l;
  }
  static std::string playErrorText() {
    return HXAAppManager::sharedInstance()->getConfig("play_error_msg").get<std::string>();
  }
  std::string cacheFileOf(const std::string& url) { return engine()->cacheFilePath(url); }

  plat::FakeMedia media;
};

TEST_F(CoreFakeTest, EngineSettingsAndOneEngineUntilASleepStop) {
  HXAAppManager::sharedInstance()->setConfigWithKey("cache_size", "500");
  core.reset();
  makeCore();
  auto e = engine();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->traceId(), "DisableAnalytics");
  EXPECT_FALSE(media.engines->consoleLogging());
  const auto& s = e->settings();
  EXPECT_EQ(s.buffer.maxBufferDuration, 7200000);
  EXPECT_EQ(s.buffer.highBufferDuration, 1000);
  EXPECT_EQ(s.buffer.startBufferDuration, 1000);
  EXPECT_EQ(s.buffer.networkTimeout, 1500);
  EXPECT_EQ(s.buffer.networkRetryCount, 3);
  EXPECT_FALSE(s.buffer.enableSEI);
  EXPECT_TRUE(s.cache.enable);
  EXPECT_EQ(s.cache.maxDuration, 7200000);
  EXPECT_EQ(s.cache.maxSizeMB, 500);  // the configuration's "cache_size"
  EXPECT_EQ(s.cache.path, (ctx().sandbox().documents() / "pche").string());
  EXPECT_TRUE(fs::is_directory(s.cache.path));
  EXPECT_EQ(s.accurateSeekTolerance, 1);
  EXPECT_TRUE(s.fastStart);
  // The user agent begins with "/" and the short version.
  const std::string version = ctx().bundle().shortVersion();
  EXPECT_EQ(s.buffer.userAgent.rfind("/" + version + " (", 0), 0u) << s.buffer.userAgent;
  EXPECT_NE(s.buffer.userAgent.find("Scale/3.00)"), std::string::npos) << s.buffer.userAgent;

  struct Case {
    plat::Json value;
    std::int64_t mb;
  };
  for (const Case& c : {Case{"500", 500}, Case{plat::Json(), 100}, Case{"abc", 0}, Case{"64", 64}, Case{32, 32}}) {
    EXPECT_EQ(HXAPlayerCore::cacheSizeMB(c.value), c.mb) << c.value.dump();
  }

  EXPECT_EQ(core->player(), core->player());
  EXPECT_EQ(media.engines->createdCount(), 2);
  core->sleepStop();
  EXPECT_FALSE(core->currentEngine());
  auto again = core->player();
  EXPECT_EQ(media.engines->createdCount(), 3);
  EXPECT_EQ(engine()->settings().cache.maxSizeMB, 500);
}

TEST_F(CoreFakeTest, PlayAddressesKeepTheirEscapes) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {Case{"http://h/a b", "http://h/a%20b"}, Case{"http://h/o%27brien/1.wav", "http://h/o%27brien/1.wav"},
                        Case{"http://h/x?q=1&r=%zz", "http://h/x?q=1&r=%25zz"}, Case{"http://h/o'brien#1", "http://h/o'brien%231"},
                        Case{"http://h/%", "http://h/%25"}, Case{"http://h/中", "http://h/%E4%B8%AD"}}) {
    EXPECT_EQ(HXAPlayerCore::encodePlayUrl(c.in), c.out) << c.in;
    EXPECT_EQ(HXAPlayerCore::encodePlayUrl(c.out), c.out) << c.out;
  }
}

TEST_F(CoreFakeTest, SourceOrder) {
  const std::string stored = mediaUrl("109", 2);
  const std::string docs = ctx().sandbox().documents().string();
  struct Case {
    const char* name;
    bool downloaded;  // download YES with a path
    bool fileExists;
    bool storedUrl;
    bool cached;      // the engine's cache holds a copy of the stored URL
    const char* source;  // "file", "cache", "stored", "token"
    bool tokenAsked;
  };
  const Case cases[] = {
      {"downloaded file", true, true, true, true, "file", false},
      {"vanished download with a cache copy", true, false, true, true, "token", true},
      {"cached copy of the stored URL", false, false, true, true, "cache", false},
      {"stored URL", false, false, true, false, "stored", false},
      {"nothing stored", false, false, false, false, "token", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on its own chapter of album 130, from a fresh core.
    ++n;
    const std::int64_t index = n <= 4 ? n : 1;
    const std::string id = n <= 4 ? "109" : "102";
    const std::string url = mediaUrl(id, index);
    const std::string file = docs + "/dche/" + id + "/" + std::to_string(index) + ".m3u8";
    plat::FakeEngineFactory::writeMediaFile(file, 20000);
    if (!c.fileExists) fs::remove(file);
    if (c.cached) plat::FakeEngineFactory::writeMediaFile(cacheFileOf(url), 20000);
    storeChapter(id, index, [&](HXADBAlbumChaptersModel& r) {
      r.download = c.downloaded;
      r.download_path = c.downloaded ? file : "";
      r.play_url = c.storedUrl ? url : "";
    });
    if (c.downloaded) HXADBAlbumModel::recordChapterDownload(id, chapter(id, index)->chapter_id, file);
    const int tokens = requestCount("play_token");
    const int follows = requestCount("user_favorite_status");
    start(id, index);
    ASSERT_TRUE(core->isPlaying());
    const std::string source = engine()->source();
    const std::string kind = source == "file://" + file                ? "file"
                             : source == "file://" + cacheFileOf(url) ? "cache"
                             : source == url && c.storedUrl && !c.tokenAsked ? "stored"
                             : source == url                           ? "token"
                                                                       : source;
    EXPECT_EQ(kind, c.source);
    EXPECT_EQ(requestCount("play_token") - tokens, c.tokenAsked ? 1 : 0);
    EXPECT_EQ(requestCount("user_favorite_status") - follows, std::string(c.source) == "file" ? 0 : 1);
    if (c.downloaded && !c.fileExists) {
      // Both rows are cleared; the file's name stays free for a new download.
      auto row = chapterRow(id, index);
      EXPECT_FALSE(row->download);
      EXPECT_EQ(row->download_path, "");
      auto pool = albumRow(id)->downloaded_pool.value_or(std::vector<std::int64_t>{});
      EXPECT_EQ(std::count(pool.begin(), pool.end(), index), 0);
    }
    if (c.tokenAsked) {
      EXPECT_EQ(chapterRow(id, index)->play_url, url);  // stored as received
    }
  }
}

// The sound server lists the engine's stream by what it plays: the chapter's title, the album's
// for a chapter without one, and the next chapter's once it moves on by itself.
TEST_F(CoreFakeTest, TheEnginesStreamIsNamedByTheChapterItPlays) {
  struct Case {
    const char* name;
    std::int64_t index;
    std::optional<std::string> title;  // the chapter's, as listed
    std::string streamName;
  };
  const Case cases[] = {
      {"a titled chapter", 3, "第3集 山口", "第3集 山口"},
      {"a chapter without a title", 4, std::nullopt, "九十秒长章"},
      {"an empty title", 5, "", "九十秒长章"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = chapter("102", c.index);
    item->title = c.title;
    core->play(album("102", "九十秒长章"), item, false);
    ASSERT_TRUE(advanceUntil([&] { return engine() && engine()->status() == plat::EngineStatus::Started; }, 5));
    EXPECT_EQ(engine()->title(), c.streamName);
  }
  loadList();
  engine()->emitEvent(plat::engine_event::kCompleted);
  ASSERT_TRUE(advanceUntil([&] { return core->playChapter()->index == 6 && core->isPlaying(); }, 10));
  ASSERT_TRUE(core->playChapter()->title);
  EXPECT_EQ(engine()->title(), *core->playChapter()->title);
}

TEST_F(CoreFakeTest, TheSameChapterAgainKeepsItsFlagsAndList) {
  start("109", 1, true);
  loadList();
  position(12500);  // 62 %: fetched ahead
  ASSERT_TRUE(core->hasPreloadedNextChapter());
  const int lists = requestCount("chapters_list");
  const int prepares = calls("prepare");
  core->play(album("109"), chapter("109", 1), false);
  EXPECT_TRUE(core->isHistoryPlay());
  EXPECT_TRUE(core->hasPreloadedNextChapter());
  EXPECT_EQ(calls("prepare"), prepares + 1);
  advanceUntil([&] { return core->isPlaying(); }, 5);
  EXPECT_EQ(requestCount("chapters_list"), lists);
  ASSERT_TRUE(core->allChapters());
  EXPECT_EQ(core->allChapters()->size(), 5u);
}

TEST_F(CoreFakeTest, PlayTokenFailures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string code;  // driven straight into the failure path when not empty
    bool toast;
    bool versionCheck;
  };
  const Case cases[] = {
      {"play limit (-429)", [&] { service().control().setLimits(playLimit(0)); }, "", false, false},
      {"other code", [&] { service().control().setFault("play_token", failing(500)); }, "", true, false},
      {"-302", [] {}, "-302", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service().control().clearFaults();
    service().control().setLimits({});
    host->toasts.clear();
    host->versionChecks.clear();
    c.arrange();
    if (c.code.empty()) {
      core->play(album("109"), chapter("109", 1), false);
      ASSERT_TRUE(waitFor([&] { return core->isNetWorkError(); }));
    } else {
      core->playUrlRequestFailed("升级", c.code);
    }
    EXPECT_TRUE(core->isNetWorkError());
    EXPECT_FALSE(core->isLoading());
    EXPECT_FALSE(host->isBuffering);
    EXPECT_EQ(host->toasts.size(), c.toast ? 1u : 0u) << (host->toasts.empty() ? "" : host->toasts[0]);
    EXPECT_EQ(host->versionChecks, c.versionCheck ? std::vector<bool>{false} : std::vector<bool>{});
    // Leave the chapter so that the next case starts afresh.
    core->play(album("102"), chapter("102", 4), false);
    waitFor([&] { return !core->isLoading() || core->isNetWorkError(); });
  }
}

TEST_F(CoreFakeTest, AnAnswerWithoutAnAddressIsAFailure) {
  // A success without "play_url" (or with an empty one, or no object at all) plays nothing: it
  // fails like a failed request, with the configured play-error text.
  vexo::service::Fault dropped, emptied, array;
  dropped.dropMember = "play_url";
  emptied.emptyMember = "play_url";
  array.body = vexo::service::FaultBody::Array;
  int n = 0;
  for (const auto& fault : {dropped, emptied, array}) {
    SCOPED_TRACE(n);
    host->toasts.clear();
    service().control().setFault("play_token", fault);
    core->play(album("109"), chapter("109", ++n), false);
    ASSERT_TRUE(waitFor([&] { return core->isNetWorkError(); }));
    advance(1);
    EXPECT_EQ(host->toasts, std::vector<std::string>{playErrorText()});
    EXPECT_FALSE(core->isLoading());
    EXPECT_FALSE(host->isBuffering);
    EXPECT_EQ(calls("prepare"), 0);
    EXPECT_EQ(chapterRow("109", n)->play_url, "");
  }
}

TEST_F(CoreFakeTest, FirstOutput) {
  struct Case {
    const char* name;
    std::int64_t length;
    std::int64_t head, foot;
    bool history;
    std::int64_t cTime;
    std::optional<std::int64_t> seek;
  };
  const Case cases[] = {
      {"resume at 83000", 90000, 20000, 5000, true, 83000, 83000},
      {"resume at 0 skips no intro", 90000, 20000, 10000, true, 0, 0},
      {"intro skipped", 90000, 20000, 10000, false, 0, 20000},
      {"remainder under 60000", 90000, 20000, 15000, false, 0, std::nullopt},
      {"short chapter", 50000, 20000, 0, false, 0, std::nullopt},
      {"no intro", 90000, 0, 0, false, 0, std::nullopt},
      // A position kept at the end of a chapter heard out (by an earlier version) starts it again.
      {"resume at the end", 90000, 0, 0, true, 90000, 0},
      {"resume inside the skipped outro", 90000, 0, 10000, true, 85000, 0},
      {"resume before the outro", 90000, 0, 10000, true, 79000, 79000},
      // The outro counts on short chapters too, where the intro is never skipped.
      {"resume inside the outro of a short chapter", 50000, 0, 5000, true, 47000, 0},
      {"resume inside an outro the intro rule would refuse", 90000, 20000, 15000, true, 80000, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::to_string(200 + n++);
    media.engines->addSource(mediaUrl(id, 1), source(c.length));
    storeAlbum(id, [&](HXADBAlbumModel& r) {
      r.head_time = c.head;
      r.foot_time = c.foot;
    });
    storeChapter(id, 1, [&](HXADBAlbumChaptersModel& r) {
      r.c_time = c.cTime;
      r.play_url = mediaUrl(id, 1);
    });
    if (engine()) engine()->clearCalls();
    start(id, 1, c.history);
    advance(0.2);
    std::vector<std::string> seeks;
    for (const auto& call : engine()->calls())
      if (call.rfind("seek(", 0) == 0) seeks.push_back(call);
    if (c.seek) {
      EXPECT_EQ(seeks, std::vector<std::string>{"seek(" + std::to_string(*c.seek) + ",fast)"});
    } else {
      EXPECT_TRUE(seeks.empty()) << seeks.front();
    }
  }
}

TEST_F(CoreFakeTest, SliderAfterTheWhollyCachedNotice) {
  // A resumed chapter: the re-prepare from the cache file lands on the slider, not on c_time.
  storeChapter("102", 1, [](HXADBAlbumChaptersModel& r) { r.c_time = 30000; });
  start("102", 1, true);
  advance(0.2);
  EXPECT_EQ(calls("seek(30000,fast)"), 1);
  core->sliderTouchDown(0);
  core->sliderTouchUp(45000);  // before the notice: a seek in the stream
  EXPECT_EQ(calls("seek(45000,fast)"), 1);
  advanceUntil([&] { return core->changePlayType(); }, 3);
  ASSERT_TRUE(core->changePlayType());
  const std::string cacheFile = cacheFileOf(mediaUrl("102", 1));
  ASSERT_TRUE(fs::exists(cacheFile));
  core->sliderTouchUp(70000);
  EXPECT_EQ(engine()->source(), "file://" + cacheFile);
  EXPECT_TRUE(core->isSeekPrepare());
  advanceUntil([&] { return calls("seek(70000,fast)") == 1; }, 2);
  EXPECT_EQ(calls("seek(70000,fast)"), 1);
  EXPECT_EQ(calls("seek(30000,fast)"), 1);
  EXPECT_FALSE(core->changePlayType());

  // The notice came, but the cache file is gone: the seek goes to the source that plays.
  start("102", 2);
  advanceUntil([&] { return core->changePlayType(); }, 3);
  fs::remove(cacheFileOf(mediaUrl("102", 2)));
  const auto source = engine()->source();
  core->sliderTouchUp(50000);
  EXPECT_EQ(engine()->source(), source);
  EXPECT_EQ(calls("seek(50000,fast)"), 1);
}

TEST_F(CoreFakeTest, OutroFetchAheadAndNavigation) {
  // Without a list: next and previous cannot move.
  service().control().setFault("chapters_list", failing(500));
  start("109", 1);
  service().control().clearFaults();
  core->playerNext();
  core->playerLast();
  EXPECT_EQ(host->toasts, (std::vector<std::string>{"播放出错", "播放出错"}));
  host->toasts.clear();
  loadList();
  core->playerLast();
  EXPECT_EQ(host->toasts, std::vector<std::string>{"已经是第一集了"});

  // Fetching ahead: not at 59 %, once at 60 %, never again for this start.
  const int tokens = requestCount("play_token");
  position(11800);
  EXPECT_FALSE(core->hasPreloadedNextChapter());
  position(12000);
  EXPECT_TRUE(core->hasPreloadedNextChapter());
  ASSERT_TRUE(waitFor([&] { return requestCount("play_token") == tokens + 1; }));
  ASSERT_TRUE(waitFor([&] { return !chapterRow("109", 2)->play_url->empty(); }));
  EXPECT_EQ(chapterRow("109", 2)->play_url, mediaUrl("109", 2));
  position(5000);
  position(15000);
  runUntilIdle();
  EXPECT_EQ(requestCount("play_token"), tokens + 1);

  // ±15 s go to the engine unclamped.
  engine()->setPosition(5000);
  core->removeTime();
  engine()->setPosition(5000);
  core->addTime();
  EXPECT_EQ(calls("seek(-10000,fast)"), 1);
  EXPECT_EQ(calls("seek(20000,fast)"), 1);

  // An outro of 10 s on 90 s moves on once; chapter 2 plays the address fetched ahead.
  storeAlbum("102", [](HXADBAlbumModel& r) { r.foot_time = 10000; });
  start("102", 1);
  loadList();
  position(60000);
  ASSERT_TRUE(waitFor([&] { return !chapterRow("102", 2)->play_url->empty(); }));
  const int starts = requestCount("play_token");
  position(80500);
  EXPECT_EQ(core->playChapter()->index, 2);
  EXPECT_EQ(requestCount("play_token"), starts);

  // The last chapter: the outro and completion toast once, nothing is fetched ahead.
  start("102", 8);
  host->toasts.clear();
  const int before = requestCount("play_token");
  for (std::int64_t p = 80100; p < 90000; p += 250) position(p);
  EXPECT_EQ(host->toasts, std::vector<std::string>{"已经是最后一集了"});
  EXPECT_EQ(requestCount("play_token"), before);

  // With the length unknown (0) the outro rule stays quiet.
  start("102", 3);
  engine()->setDuration(0);
  position(100);
  EXPECT_EQ(core->playChapter()->index, 3);
}

TEST_F(CoreFakeTest, SavePoints) {
  storeAlbum("109", [](HXADBAlbumModel& r) { r.speed = 1.5; });
  storeChapter("109", 1, [](HXADBAlbumChaptersModel& r) { r.c_time = 7000; });
  start("109", 1);
  loadList();
  // Another screen subscribes meanwhile; the player's saves keep it.
  storeAlbum("109", [](HXADBAlbumModel& r) { r.subscribe = true; });

  struct Case {
    const char* name;
    std::int64_t at;
    std::function<void()> act;
    std::int64_t stored;
  };
  const Case cases[] = {
      {"pause at 10000", 10000, [&] { core->playerPause(); }, 7000},
      {"pause at 10001", 10001, [&] { core->playerPause(); }, 10001},
      {"engine error, the engine keeps its position", 12000, [&] { engine()->emitError(plat::kErrorNetwork); runUntilIdle(); }, 12000},
      // A failed engine that reads 0: the last position it reported is the save point.
      {"engine failure, the engine reads 0", 12500, [&] { position(12500); engine()->failNow(plat::kErrorNetwork); runUntilIdle(); }, 12500},
      {"pause at the end of the chapter", 20000, [&] { core->playerPause(); }, 0},
      {"interruption began", 13000, [&] { media.session->simulateInterruption(plat::interruption_type::kBegan); }, 13000},
      {"termination", 14000, [&] { core->saveDbAlbumAndChapter(); }, 14000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!core->isPlaying()) {
      start("109", 1, true);
      advance(0.2);
    }
    engine()->setPosition(c.at);
    c.act();
    EXPECT_EQ(chapterRow("109", 1)->c_time, c.stored);
    EXPECT_TRUE(chapterRow("109", 1)->played);
    EXPECT_EQ(chapterRow("109", 1)->t_time, 20000);
    EXPECT_TRUE(albumRow("109")->subscribe);
    EXPECT_EQ(albumRow("109")->speed, 1.5);
  }

  // A chapter switch saves the outgoing chapter before the engine stops.
  start("109", 1, true);
  engine()->setPosition(16000);
  core->playerNext();
  EXPECT_EQ(chapterRow("109", 1)->c_time, 16000);
  advanceUntil([&] { return core->isPlaying(); }, 3);
  EXPECT_EQ(chapterRow("109", 2)->c_time, 0);
  auto a = albumRow("109");
  EXPECT_EQ(a->played_index, 2);
  EXPECT_EQ(a->played_pool, (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(a->played);
  EXPECT_TRUE(a->subscribe);
  EXPECT_EQ(chapterRow("109", 2)->duration, 20);
}

// While a chapter plays, its position reaches the row every checkpoint interval (under 10 s) of
// the chapter and after every seek, so that a process killed without any save loses at most one interval; nothing is written
// while paused, and a ten-minute chapter writes about once per interval, not once per report.
TEST_F(CoreFakeTest, PositionCheckpointsWhilePlaying) {
  constexpr std::int64_t kTick = 250;  // the fake engine's report interval
  // The most a kill may lose: one checkpoint interval, or, early in the chapter, the positions
  // too early to be stored at all; plus one report interval.
  constexpr std::int64_t kMostLost =
      std::max(HXAPlayerCore::kCheckpointIntervalMs, HXAPlayerCore::kMinSavedPosition) + kTick;
  media.engines->addSource(mediaUrl("109", 3), source(600000));
  start("109", 3);
  loadList();
  auto& store = plat::store::ObjectStore::shared();
  const auto commitsAtStart = store.commitCount();
  std::int64_t worstLag = 0;
  int reports = 0;
  host->onChange = [&] { ++reports; };
  // Up to shortly before the end (the completion moves on to the next chapter).
  while (engine()->position() < 595000) {
    advance(1.0);
    worstLag = std::max(worstLag, engine()->position() - chapterRow("109", 3)->c_time);
  }
  host->onChange = nullptr;
  const auto writes = store.commitCount() - commitsAtStart;
  EXPECT_GT(reports, 2000);
  // One checkpoint per interval, and the next chapter's address fetched ahead once (its row and
  // its address).
  const std::uint64_t expected = 595000 / HXAPlayerCore::kCheckpointIntervalMs + 2;
  EXPECT_GE(writes, expected - 2);
  EXPECT_LE(writes, expected + 2);
  EXPECT_LE(worstLag, kMostLost);

  // Paused: the pause saves, then nothing however long it lasts.
  core->playerPause();
  runUntilIdle();
  const auto commitsPaused = store.commitCount();
  advance(60);
  EXPECT_EQ(store.commitCount(), commitsPaused);

  // Every way of seeking stores the new position at the next report, also one made while
  // paused once playing goes on.
  media.engines->addSource(mediaUrl("109", 2), source(600000));
  start("109", 2);
  advance(3);
  struct Case {
    const char* name;
    std::function<void()> seek;
    bool paused;
  };
  const Case cases[] = {
      {"slider", [&] { core->sliderTouchDown(100000); core->sliderTouchUp(100000); }, false},
      {"15 s forward", [&] { core->addTime(); }, false},
      {"15 s back", [&] { core->removeTime(); }, false},
      {"desktop position", [&] { media.remote->fire(plat::RemoteCommand::ChangePlaybackPosition, 200.0); }, false},
      {"desktop relative seek", [&] { media.remote->fire(plat::RemoteCommand::SeekBy, 4.0); }, false},
      {"15 s forward while paused", [&] { core->addTime(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.paused) {
      core->playerPause();
      runUntilIdle();
    }
    const auto before = chapterRow("109", 2)->c_time;
    c.seek();
    advance(1.0);
    if (c.paused) {
      EXPECT_EQ(chapterRow("109", 2)->c_time, before) << "written while paused";
      core->playAction();
      advance(0.3);
    }
    const std::int64_t now = engine()->position();
    ASSERT_GT(now, HXAPlayerCore::kMinSavedPosition);
    EXPECT_NE(chapterRow("109", 2)->c_time, before);
    EXPECT_LE(now - chapterRow("109", 2)->c_time, 1000 + kTick);
    EXPECT_GE(now, chapterRow("109", 2)->c_time);
  }
}

// A restore puts in a file without the playing album's rows. The rows the core holds come from
// the old file: a save never writes them whole into the new one (the old subscription would
// come back). While the album plays its rows are made again with only the player's columns;
// when nothing plays nothing is written.
TEST_F(CoreFakeTest, SavesAfterARestoreWriteOnlyThePlayersColumnsOrNothing) {
  struct Case {
    const char* name;
    bool playing;
  };
  for (const Case c : {Case{"playing", true}, Case{"paused", false}}) {
    SCOPED_TRACE(c.name);
    auto& store = plat::store::ObjectStore::shared();
    store.deleteAll(HXADBAlbumModel::storeSchema());
    store.deleteAll(HXADBAlbumChaptersModel::storeSchema());
    // The backup: another album only.
    storeAlbum("102", [](HXADBAlbumModel& r) { r.speed = 2; });
    auto snapshot = HXADatabaseManager::sharedManager()->snapshotDatabase();
    ASSERT_TRUE(snapshot);
    store.deleteAll(HXADBAlbumModel::storeSchema());

    storeAlbum("109", [](HXADBAlbumModel& r) { r.speed = 1.5; });
    start("109", 1);
    storeAlbum("109", [](HXADBAlbumModel& r) { r.subscribe = true; });
    engine()->setPosition(14000);
    if (!c.playing) {
      core->playerPause();
      runUntilIdle();
    }
    ASSERT_EQ(core->isPlaying(), c.playing);
    ASSERT_FALSE(HXADatabaseManager::sharedManager()->installDatabaseFile(*snapshot));
    std::filesystem::remove(*snapshot);

    core->saveDbAlbumAndChapter();
    EXPECT_EQ(albumRow("102")->speed, 2);
    auto album = albumRow("109");
    auto chapters = HXADBAlbumModel::getAllChaptersByAlbumId("109", true);
    if (!c.playing) {
      EXPECT_FALSE(album);
      EXPECT_EQ(*store.count(HXADBAlbumChaptersModel::storeSchema()), 0);
      continue;
    }
    ASSERT_TRUE(album);
    EXPECT_FALSE(album->subscribe);  // not the old file's mark
    EXPECT_EQ(album->speed, HXADBAlbumModel::newRow(*this->album("109"))->speed);  // nor its settings
    EXPECT_TRUE(album->played);
    ASSERT_EQ(chapters.size(), 1u);
    EXPECT_EQ(chapters[0]->c_time, 14000);
    EXPECT_TRUE(chapters[0]->played);
  }
}

TEST_F(CoreFakeTest, StaleAnswersChangeNothing) {
  // A's address arrives after the move to B: B plays its own address, A's row stays empty.
  service().control().setFault("play_token", delayedOnce(400));
  core->play(album("109"), chapter("109", 1), false);
  core->play(album("102"), chapter("102", 1), false);
  advanceUntil([&] { return core->isPlaying(); }, 5);
  ASSERT_TRUE(waitFor([&] { return requestCount("play_token") == 2; }));
  advance(1);
  EXPECT_EQ(engine()->source(), mediaUrl("102", 1));
  EXPECT_EQ(core->playChapter()->index, 1);
  EXPECT_EQ(core->album_id_s(), "102");
  EXPECT_EQ(chapterRow("102", 1)->play_url, mediaUrl("102", 1));
  EXPECT_EQ(chapterRow("109", 1)->play_url, "");

  // An old album's chapter list arriving late leaves the new album's list.
  service().control().setFault("chapters_list", delayedOnce(400));
  core->play(album("106"), chapter("106", 1), false);
  core->play(album("109"), chapter("109", 2), false);
  advanceUntil([&] { return core->allChapters() && core->allChapters()->size() == 5; }, 3);
  ASSERT_TRUE(waitFor([&] { return requestCount("chapters_list") >= 3; }));
  advance(1);
  ASSERT_TRUE(core->allChapters());
  EXPECT_EQ(core->allChapters()->size(), 5u);  // album 109 has 5 chapters, 106 has 6
}

TEST_F(CoreFakeTest, EngineErrors) {
  // A failure saves the progress with the pause and once more after its toast, each time at the
  // engine's position, or at the last one it reported when the failed engine reads 0. (The
  // engine moving on at the toast shows the second save.)
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::int64_t stored;
  };
  const Case cases[] = {
      {"the engine keeps its position", [&] { engine()->emitError(plat::kErrorNetwork); }, 16000},
      {"the engine reads 0", [&] { engine()->failNow(plat::kErrorNetwork); }, 12500},
  };
  std::int64_t index = 4;  // a chapter of its own per case
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start("102", index);
    ASSERT_TRUE(core->isPlaying());
    engine()->setPosition(12500);
    position(12500);
    host->onToast = [&] {
      if (engine()->position() > 0) engine()->setPosition(16000);
    };
    c.fail();
    runUntilIdle();
    host->onToast = nullptr;
    EXPECT_TRUE(core->isNetWorkError());
    EXPECT_EQ(chapterRow("102", index++)->c_time, c.stored);
  }
  host->toasts.clear();

  storeChapter("109", 1, [&](HXADBAlbumChaptersModel& r) { r.play_url = mediaUrl("109", 1); });
  start("109", 1);
  engine()->emitError(plat::kErrorEmptySource);
  runUntilIdle();
  EXPECT_TRUE(core->isPlaying());
  EXPECT_FALSE(core->isNetWorkError());
  EXPECT_TRUE(host->toasts.empty());

  engine()->setPosition(15000);
  engine()->emitError(plat::kErrorNetwork);
  runUntilIdle();
  EXPECT_FALSE(core->isPlaying());
  EXPECT_TRUE(core->isNetWorkError());
  EXPECT_EQ(host->toasts, std::vector<std::string>{playErrorText()});
  EXPECT_EQ(chapterRow("109", 1)->c_time, 15000);

  // The next press restarts with a resume; the one after pauses.
  const int prepares = calls("prepare");
  core->playAction();
  advanceUntil([&] { return core->isPlaying(); }, 3);
  advance(0.2);
  EXPECT_EQ(calls("prepare"), prepares + 1);
  EXPECT_EQ(calls("seek(15000,fast)"), 1);
  EXPECT_FALSE(core->isNetWorkError());
  core->playAction();
  runUntilIdle();
  EXPECT_FALSE(core->isPlaying());
  EXPECT_EQ(calls("prepare"), prepares + 1);
}

TEST_F(CoreFakeTest, AudioSessionCacheCleaningAndArtwork) {
  // Before any play: no album row, nothing breaks.
  core->loadDBAlbum();
  EXPECT_EQ(*plat::store::ObjectStore::shared().count(HXADBAlbumModel::storeSchema()), 0);
  EXPECT_EQ(media.session->category(), plat::AudioSessionCategory::Playback);
  EXPECT_TRUE(media.session->isActive());

  start("109", 1);
  struct Case {
    const char* name;
    std::function<void()> act;
    bool playing;
  };
  const Case cases[] = {
      {"route change 1", [&] { media.session->simulateRouteChange(1); }, true},
      {"route change 2", [&] { media.session->simulateRouteChange(2); }, false},
      {"interruption ended", [&] { media.session->simulateInterruption(plat::interruption_type::kEnded); }, true},
      {"interruption began", [&] { media.session->simulateInterruption(plat::interruption_type::kBegan); }, false},
      {"secondary-audio hint", [&] { media.session->simulateSecondaryHint(plat::secondary_audio_hint::kBegin); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!core->isPlaying()) {
      core->playAction();
      runUntilIdle();
    }
    ASSERT_TRUE(core->isPlaying());
    engine()->setPosition(12000);
    c.act();
    runUntilIdle();
    EXPECT_EQ(core->isPlaying(), c.playing);
    if (!c.playing) {
      EXPECT_EQ(chapterRow("109", 1)->c_time, 12000);
    }
  }

  // Cleaning the engine's cache while playing pauses, saves and marks a retry.
  core->playAction();
  runUntilIdle();
  ASSERT_TRUE(core->isPlaying());
  engine()->setPosition(13000);
  core->cleanPlayCache();
  runUntilIdle();
  EXPECT_FALSE(fs::exists(ctx().sandbox().documents() / "pche"));
  EXPECT_FALSE(core->isPlaying());
  EXPECT_TRUE(core->isNetWorkError());
  EXPECT_EQ(chapterRow("109", 1)->c_time, 13000);

  // The download folder: the same path made or found; cleaning removes it.
  const auto dir = core->createDownloadCachePath();
  EXPECT_EQ(core->createDownloadCachePath(), dir);
  EXPECT_TRUE(fs::is_directory(dir));
  core->cleanDownloadCache();
  EXPECT_FALSE(fs::exists(dir));

  // Now-playing: album as title, chapter as artist, a plain "#E7EEF8" artwork without a
  // cached cover.
  const auto& info = media.nowPlaying->nowPlayingInfo();
  ASSERT_TRUE(info && info->artwork);
  EXPECT_EQ(info->title, "专辑");
  EXPECT_EQ(info->artist, "第1集");
  auto art = info->artwork->imageForSize(300, 300);
  EXPECT_TRUE(art.encoded.empty());
  EXPECT_EQ(art.plainColor, 0xE7EEF8u);
  EXPECT_EQ(art.width, 75);
  EXPECT_EQ(art.height, 100);
}

// The now-playing artwork: the album's cover cached on disk is read and checked off the main
// thread, then published; the shell's request (on the main thread) only hands out what the check
// found, so a cover that is slow to decode never holds the window.
TEST_F(CoreFakeTest, TheArtworkCoverIsCheckedOffTheMainThread) {
  plat::net::DecodedImage picture{4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 200)};
  const auto cover = plat::net::encodeJPEG(picture, 90);
  ASSERT_TRUE(cover);
  struct Case {
    const char* name;
    const char* albumId;
    std::string url;
    std::string data;
    bool shown;
  } cases[] = {
      {"a cover", "109", "https://img.example/cover.jpg", *cover, true},
      {"data that does not decode", "102", "https://img.example/broken.jpg", "not a picture", false},
  };
  auto& loader = plat::net::imageLoader(ctx());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loader.storeImageData(loader.cacheKeyForURL(c.url), c.data);
    auto a = album(c.albumId);
    a->cover_url = c.url;
    core->play(a, chapter(c.albumId, 1), false);
    auto artwork = [&] {
      const auto& info = media.nowPlaying->nowPlayingInfo();
      return info && info->artwork ? info->artwork->imageForSize(75, 100) : plat::ArtworkImage{};
    };
    EXPECT_TRUE(artwork().encoded.empty());  // nothing read or decoded on the main thread
    runUntilIdle();
    EXPECT_EQ(artwork().encoded, c.shown ? c.data : std::string());
    EXPECT_EQ(artwork().plainColor, 0xE7EEF8u);
  }
}

TEST_F(CoreFakeTest, RemoteCommands) {
  using plat::RemoteCommand;
  start("109", 1);
  loadList();
  struct Case {
    const char* name;
    RemoteCommand command;
    double position;
    bool playingAfter;
  };
  const Case cases[] = {
      {"play while playing", RemoteCommand::Play, 0, true},
      {"pause", RemoteCommand::Pause, 0, false},
      {"pause while paused", RemoteCommand::Pause, 0, false},
      {"play", RemoteCommand::Play, 0, true},
      {"toggle", RemoteCommand::TogglePlayPause, 0, false},
      {"toggle again", RemoteCommand::TogglePlayPause, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media.remote->fire(c.command, c.position), plat::RemoteCommandStatus::Success);
    runUntilIdle();
    EXPECT_EQ(core->isPlaying(), c.playingAfter);
  }
  media.remote->fire(RemoteCommand::ChangePlaybackPosition, 13.7);
  EXPECT_EQ(calls("seek(13000,exact)"), 1);
  media.remote->fire(RemoteCommand::NextTrack);
  EXPECT_EQ(core->playChapter()->index, 2);
  media.remote->fire(RemoteCommand::PreviousTrack);
  EXPECT_EQ(core->playChapter()->index, 1);

  // Once the player ends its remote-control events no command reaches it: each answers that
  // there is no such content, and the chapter plays on untouched.
  advanceUntil([&] { return core->isPlaying(); }, 3);
  ASSERT_TRUE(core->isPlaying());
  core->removeRemoteEvents();
  EXPECT_FALSE(media.remote->isReceivingRemoteControlEvents());
  engine()->clearCalls();
  for (auto command : {RemoteCommand::Play, RemoteCommand::Pause, RemoteCommand::TogglePlayPause,
                       RemoteCommand::NextTrack, RemoteCommand::PreviousTrack,
                       RemoteCommand::ChangePlaybackPosition, RemoteCommand::SeekBy}) {
    SCOPED_TRACE(static_cast<int>(command));
    EXPECT_EQ(media.remote->fire(command, 30), plat::RemoteCommandStatus::NoSuchContent);
    runUntilIdle();
    EXPECT_TRUE(core->isPlaying());
    EXPECT_EQ(core->playChapter()->index, 1);
  }
  EXPECT_TRUE(engine()->calls().empty()) << engine()->calls().front();
}

// A desktop's relative seek (MPRIS Seek, any 64-bit offset in microseconds) stays within the
// chapter: one past its end takes the chapter's normal end (the next chapter plays), one before
// its start goes to 0; the largest offsets included. Without a length from the engine, the
// chapter's listed length tells where the end is, and a shorter jump forward never lands on 0.
TEST_F(CoreFakeTest, RelativeSeeksOfAnySizeStayWithinTheChapter) {
  using plat::RemoteCommand;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t offsetUs;  // as the bus carries it
    bool engineKnowsLength;
    std::optional<std::int64_t> seekMs;  // where the engine is sent, if anywhere
    std::int64_t chapterAfter;
  } cases[] = {
      {5'000'000, true, 12'000, 1},  {-60'000'000, true, 0, 1},     {kMin, true, 0, 1},
      {60'000'000, true, 20'000, 2}, {kMax, true, 20'000, 2},       {kMax, false, std::nullopt, 2},
      {5'000'000, false, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offsetUs << (c.engineKnowsLength ? "" : " without a length"));
    start("109", 1);
    loadList();
    core->playChapter()->duration = 20;  // seconds, as the chapter list gives it
    engine()->seek(7000, plat::SeekMode::Exact);
    if (!c.engineKnowsLength) engine()->setDuration(0);
    runUntilIdle();
    engine()->clearCalls();
    auto before = engine();
    media.remote->fire(RemoteCommand::SeekBy, static_cast<double>(c.offsetUs) / 1e6);
    runUntilIdle();
    const auto& calls = before->calls();
    const auto seeks = std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("seek(", 0) == 0; });
    if (c.seekMs) {
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "seek(" + std::to_string(*c.seekMs) + ",exact)"), 1);
    } else {
      EXPECT_EQ(seeks, 0) << "the engine is not sent anywhere";
    }
    advanceUntil([&] { return core->playChapter()->index == c.chapterAfter && core->isPlaying(); }, 5);
    EXPECT_EQ(core->playChapter()->index, c.chapterAfter);
    EXPECT_TRUE(core->isPlaying());
  }
}

TEST_F(CoreFakeTest, LoadProgressAndViewState) {
  start("109", 1);
  // A stream: buffered ÷ length, clamped; nothing while the length is 0.
  host->loadProgress.clear();
  engine()->emitBufferedPosition(5000);
  engine()->emitBufferedPosition(40000);
  runUntilIdle();
  engine()->setDuration(0);
  engine()->emitBufferedPosition(5000);
  runUntilIdle();
  EXPECT_EQ(host->loadProgress, (std::vector<double>{0.25, 1.0, 0.0}));
  EXPECT_TRUE(host->isPlay);
  EXPECT_TRUE(host->miniPlaying);
  EXPECT_EQ(host->shownChapter->index, 1);
  EXPECT_EQ(host->miniChapter->index, 1);
  EXPECT_GE(host->ensureVisible, 1);
  EXPECT_EQ(media.nowPlaying->playbackState(), plat::NowPlayingPlaybackState::Playing);
}

}  // namespace
}  // namespace player_test

namespace player_test {
namespace {

TEST_F(CoreFakeTest, PreparedRecordsAndAnnouncesAlsoAtASleepStop) {
  std::vector<plat::Json> posts;
  auto token = ctx().notifications().addObserver("player_chapter_play", nullptr, nullptr,
                                                 [&](const plat::Notification& n) { posts.push_back(*n.userInfo); });
  core->setListIndexRow(3);
  start("109", 1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0], (plat::Json{{"album_id", "109"}, {"indexRow", 3}}));

  // The episode count has run out at the next prepare: nothing plays, the engine goes, the
  // chapter's position returns to 0, and the chapter is still recorded and announced.
  storeChapter("109", 2, [](HXADBAlbumChaptersModel& r) { r.c_time = 30000; });
  host->sleepPartType = 1;
  core->play(album("109"), chapter("109", 2), true);
  advanceUntil([&] { return posts.size() == 2; }, 5);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_FALSE(core->currentEngine());
  EXPECT_FALSE(core->isPlaying());
  EXPECT_TRUE(core->isNetWorkError());
  EXPECT_EQ(chapterRow("109", 2)->c_time, 0);
  EXPECT_EQ(albumRow("109")->played_pool, (std::vector<std::int64_t>{1, 2}));
  ctx().notifications().removeObserver(token);
}

// A pause that comes while the engine still loads the chapter (the logout's pause, before the
// login screen shows) holds the start the prepared event would make; the pause's save is the
// usual one. A resume, or another chapter's start, lifts the hold; without a pause the prepared
// chapter starts as ever.
TEST_F(CoreFakeTest, APauseWhileTheChapterLoadsHoldsItsStart) {
  struct Case {
    const char* name;
    std::function<void(const std::string& albumId)> whileLoading;
    bool starts;
  };
  const Case cases[] = {
      {"no pause", [](const std::string&) {}, true},
      {"a pause", [&](const std::string&) { core->playerPause(); }, false},
      {"a pause, then a resume",
       [&](const std::string&) {
         core->playerPause();
         core->playAction();
       },
       true},
      {"a pause, then the next chapter",
       [&](const std::string& id) {
         core->playerPause();
         core->play(album(id), chapter(id, 2), true);
       },
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::to_string(300 + n++);
    for (std::int64_t index : {1, 2}) {
      auto slow = source(90000);
      slow.prepareLatency = 1.0;
      media.engines->addSource(mediaUrl(id, index), slow);
      storeChapter(id, index, [&](HXADBAlbumChaptersModel& r) {
        r.c_time = 30000;
        r.play_url = mediaUrl(id, index);
      });
    }
    core->play(album(id), chapter(id, 1), true);
    runUntilIdle();
    // Handed its source, still preparing.
    ASSERT_TRUE(engine());
    ASSERT_EQ(engine()->status(), plat::EngineStatus::Initialized);
    engine()->clearCalls();
    c.whileLoading(id);
    advance(1.5);
    const bool started = engine()->status() == plat::EngineStatus::Started;
    EXPECT_EQ(started, c.starts);
    EXPECT_EQ(core->isPlaying(), c.starts);
    EXPECT_EQ(host->isPlay, c.starts);
    EXPECT_EQ(chapterRow(id, 1)->c_time, 30000);
    if (!c.starts) {
      // Prepared and held: no start at all, the length known; a tap on play starts it.
      EXPECT_EQ(calls("start"), 0);
      EXPECT_EQ(engine()->status(), plat::EngineStatus::Prepared);
      EXPECT_EQ(core->duration(), 90000);
      core->playAction();
      advance(0.2);
      EXPECT_EQ(engine()->status(), plat::EngineStatus::Started);
      EXPECT_TRUE(core->isPlaying());
    }
  }
}

// What the app manager shows: toasts and alerts (the play-limit popup is one of them).
struct RecordingAppUI : HXAAppManagerUI {
  void showMsg(const std::string& text) override { shown.push_back(text); }
  void showAlert(const Alert& alert) override { shown.push_back(alert.message); }
  std::vector<std::string> shown;
};

// The outro is skipped on chapters of any length, also where the intro rule refuses to skip the
// intro; a chapter left in its outro counts as heard out and keeps no position.
TEST_F(CoreFakeTest, TheOutroMovesOnAtAnyLength) {
  struct Case {
    const char* name;
    const char* albumId;  // 109: chapters of 20 s, 102: of 90 s
    std::int64_t head, foot, at;
    bool movesOn;
  };
  const Case cases[] = {
      {"10 s outro of a 90 s chapter", "102", 0, 10000, 80500, true},
      {"outro of a 20 s chapter", "109", 0, 4000, 16500, true},
      {"intro and outro leave under 60 s", "102", 20000, 15000, 80500, true},
      {"just before the outro", "109", 0, 4000, 16000, false},
      {"no outro", "102", 0, 0, 89900, false},
      {"outro as long as the chapter", "109", 0, 20000, 500, false},
      {"outro longer than the chapter", "102", 0, 300000, 80500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeAlbum(c.albumId, [&](HXADBAlbumModel& r) {
      r.head_time = c.head;
      r.foot_time = c.foot;
    });
    storeChapter(c.albumId, 1, [](HXADBAlbumChaptersModel& r) { r.c_time = 7000; });
    start(c.albumId, 1);
    loadList();
    engine()->setPosition(c.at);
    position(c.at);
    EXPECT_EQ(core->playChapter()->index, c.movesOn ? 2 : 1);
    if (c.movesOn) {
      EXPECT_EQ(chapterRow(c.albumId, 1)->c_time, 0);
    }
    // Leave the album so that the next case starts afresh.
    start("106", 1);
  }
}

TEST_F(CoreFakeTest, AChapterHeardOutResumesFromItsStart) {
  // The last chapter plays to its end: the toast, and a pause there (the mini player's) keeps no
  // position, so the history's resume after a relaunch plays it from the start.
  start("109", 5);
  loadList();
  host->toasts.clear();
  advance(21);
  EXPECT_EQ(host->toasts, std::vector<std::string>{"已经是最后一集了"});
  core->playerPause();
  EXPECT_EQ(chapterRow("109", 5)->c_time, 0);
  EXPECT_EQ(chapterRow("109", 5)->t_time, 20000);

  // A chapter whose outro was skipped keeps no position either.
  storeAlbum("102", [](HXADBAlbumModel& r) { r.foot_time = 10000; });
  start("102", 1);
  loadList();
  engine()->setPosition(70000);
  core->playerPause();
  runUntilIdle();
  EXPECT_EQ(chapterRow("102", 1)->c_time, 70000);
  core->playAction();
  runUntilIdle();
  engine()->setPosition(80500);
  position(80500);
  EXPECT_EQ(core->playChapter()->index, 2);
  EXPECT_EQ(chapterRow("102", 1)->c_time, 0);

  core.reset();
  makeCore();
  start("109", 5, true);
  advance(0.5);
  EXPECT_EQ(calls("seek(0,fast)"), 1);
  EXPECT_TRUE(core->isPlaying());
  EXPECT_EQ(core->playChapter()->index, 5);
  EXPECT_GT(engine()->position(), 0);
  EXPECT_LT(engine()->position(), 1000);
}

TEST_F(CoreFakeTest, AStoredAddressThatFailsIsAskedForAgain) {
  // An address kept from an earlier session no longer answers (it expired).
  const std::string url = mediaUrl("102", 3);
  storeChapter("102", 3, [&](HXADBAlbumChaptersModel& r) {
    r.play_url = url;
    r.c_time = 30000;
  });
  plat::FakeSource expired;
  expired.errorCode = plat::kErrorNetwork;
  media.engines->addSource(url, expired);
  const int tokens = requestCount("play_token");
  start("102", 3, true);
  ASSERT_TRUE(core->isNetWorkError());
  EXPECT_EQ(requestCount("play_token"), tokens);
  EXPECT_EQ(chapterRow("102", 3)->play_url, "");
  EXPECT_EQ(chapterRow("102", 3)->c_time, 30000);

  // The retry asks for a new address once and plays it from the kept position.
  media.engines->addSource(url, source(90000));
  core->playAction();
  advanceUntil([&] { return core->isPlaying(); }, 5);
  advance(0.2);
  EXPECT_TRUE(core->isPlaying());
  EXPECT_EQ(requestCount("play_token"), tokens + 1);
  EXPECT_EQ(chapterRow("102", 3)->play_url, url);
  EXPECT_EQ(calls("seek(30000,fast)"), 1);

  // A fresh address that fails keeps its row: only a kept address is suspected of expiring.
  engine()->failNow(plat::kErrorNetwork);
  runUntilIdle();
  EXPECT_EQ(chapterRow("102", 3)->play_url, url);
}

TEST_F(CoreFakeTest, FetchingAheadAtAPlayLimitShowsNothing) {
  auto ui = std::make_shared<RecordingAppUI>();
  HXAAppManager::sharedInstance()->setUI(ui);
  service().control().setLimits(playLimit(1));
  start("109", 1);
  loadList();
  const int tokens = requestCount("play_token");
  position(12000);
  ASSERT_TRUE(waitFor([&] { return requestCount("play_token") == tokens + 1; }));
  advance(1);
  EXPECT_TRUE(ui->shown.empty()) << ui->shown.front();
  EXPECT_TRUE(host->toasts.empty());
  EXPECT_EQ(chapterRow("109", 2)->play_url, "");
  EXPECT_TRUE(core->isPlaying());
  HXAAppManager::sharedInstance()->setUI(nullptr);
}

// A chapter start writes its rows at once and leaves their commit (the disk's syncs) to a
// background queue: play() returns without one, and the rows are in the file once it ran.
TEST_F(CoreFakeTest, AChapterStartCommitsItsRowsOffTheMainThread) {
  start("109", 1);
  auto& store = plat::store::ObjectStore::shared();
  const auto before = store.commitCount();
  core->play(album("109"), chapter("109", 2), false);
  EXPECT_EQ(store.commitCount(), before);
  advanceUntil([&] { return core->isPlaying(); }, 5);
  ASSERT_TRUE(core->isPlaying());
  EXPECT_GT(store.commitCount(), before);
  EXPECT_EQ(chapterRow("109", 2)->play_url, mediaUrl("109", 2));
  EXPECT_EQ(albumRow("109")->played_pool, (std::vector<std::int64_t>{1, 2}));
}

TEST_F(CoreFakeTest, TheChapterLastStartedIsTheLatestPlayed) {
  // Chapter 1 gets its address, then chapter 2, then chapter 1 again reusing its address: the
  // history's latest chapter is chapter 1.
  start("102", 1);
  advance(1);
  start("102", 2);
  advance(1);
  const int tokens = requestCount("play_token");
  start("102", 1);
  EXPECT_EQ(requestCount("play_token"), tokens);
  auto latest = HXADBAlbumModel::getLatestPlayedChapterByAlbumId(std::string("102"));
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->index, 1);
}

}  // namespace
}  // namespace player_test
