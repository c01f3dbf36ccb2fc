#include "HXAPlayerCore.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "HXAAppManager.h"
#include "HXARequestTool.h"
#include "plat/audio_session.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/log.h"
#include "plat/net/image_loader.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/models/models.h"

namespace fs = std::filesystem;
using plat::Json;

namespace {

// The rows written while a chapter starts are committed off the main thread: its syncs to the
// disk take milliseconds, in which the main thread hands the service's answer to the engine
// and the engine's events on (the next store operation waits for the commit).
constexpr auto kRowCommit = plat::store::ObjectStore::Commit::Background;

// Where a relative seek of `offsetSeconds` from `positionMs` lands in a chapter of `lengthMs`
// (0 or less: unknown): the offset in ms saturates at the 64-bit limits, the sum saturates
// instead of overflowing, and the result is kept within [0, length].
std::int64_t relativeSeekTarget(std::int64_t positionMs, double offsetSeconds, std::int64_t lengthMs) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const double offsetMs = std::round(offsetSeconds * 1000.0);
  std::int64_t offset = 0;
  if (offsetMs >= 9.2e18) {
    offset = kMax;
  } else if (offsetMs <= -9.2e18) {
    offset = kMin;
  } else if (std::isfinite(offsetMs)) {
    offset = static_cast<std::int64_t>(offsetMs);
  }
  std::int64_t target = 0;
  if (__builtin_add_overflow(positionMs, offset, &target)) target = offset > 0 ? kMax : kMin;
  if (lengthMs > 0) target = std::min(target, lengthMs);
  return std::max<std::int64_t>(0, target);
}

plat::Context& ctx() { return plat::Context::current(); }

bool isEmpty(const std::optional<std::string>& s) { return !s || s->empty(); }

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The integer reading of a JSON number, boolean or text (junk reads 0).
std::int64_t integerOf(const Json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number()) return static_cast<std::int64_t>(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) return plat::str::integerValue(v.get<std::string>());
  return 0;
}

std::string configText(const std::string& key, const std::string& fallback) {
  try {
    Json v = HXAAppManager::sharedInstance()->getConfig(key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
  } catch (const std::exception&) {
  }
  return fallback;
}

// Makes Documents/<name> a folder when nothing (or no folder) is there; failures stay silent.
std::string folderInDocuments(const char* name) {
  fs::path path = ctx().sandbox().documents() / name;
  std::error_code ec;
  if (!fs::is_directory(path, ec)) fs::create_directories(path, ec);
  return path.string();
}

// A file URL of a local path (spaces, "%" and the like escaped).
std::string fileUrl(const std::string& path) { return "file://" + plat::str::percentEncode(path); }

}  // namespace

struct HXAPlayerCore::Impl {
  std::vector<plat::NotificationCenter::Token> observers;
  std::shared_ptr<plat::RemoteCommandCenter> remote;
  std::vector<std::pair<plat::RemoteCommand, plat::RemoteCommandCenter::Token>> remoteTargets;
  // The targets removeRemoteEvents added (answering there is no such content): they go again
  // when remote control comes back.
  std::vector<std::pair<plat::RemoteCommand, plat::RemoteCommandCenter::Token>> refusingTargets;
  // The now-playing artwork: the cover whose cached data was last read and checked (off the main
  // thread: a hostile picture costs its decode there, never the window), and the data found; a
  // cover with none is looked for again at the next publication.
  std::string artworkCover;
  std::shared_ptr<const std::string> artworkData;
  bool artworkChecking = false;
};

// ---- construction ----

HXAPlayerCore::HXAPlayerCore() : impl_(std::make_unique<Impl>()) {}

HXAPlayerCore::~HXAPlayerCore() {
  if (auto* c = plat::Context::currentOrNull()) {
    for (auto token : impl_->observers) c->notifications().removeObserver(token);
  }
  if (impl_->remote) {
    for (auto& [command, token] : impl_->remoteTargets) impl_->remote->removeTarget(command, token);
  }
  if (player_) player_->setListener({});
}

std::shared_ptr<HXAPlayerCore> HXAPlayerCore::create(std::weak_ptr<HXAPlayerCoreHost> host,
                                                     const void* notificationObject) {
  auto core = std::make_shared<HXAPlayerCore>();
  core->host_ = std::move(host);
  core->notificationObject_ = notificationObject ? notificationObject : core.get();
  core->setupPlayer();
  core->setupSystemStatus();
  core->remotePlayControl();
  core->addPlayerObserver();
  return core;
}

std::string HXAPlayerCore::album_id_s() const {
  return album_ && album_->album_id ? *album_->album_id : std::string();
}

std::int64_t HXAPlayerCore::playIndex_s() const { return playChapter_ ? playChapter_->index : 0; }

// ---- play addresses ----

std::string HXAPlayerCore::encodePlayUrl(const std::string& url) {
  // The URL-query set; an escape that is already there stays as it is, so that encoding twice
  // changes nothing.
  std::string out;
  out.reserve(url.size());
  std::size_t from = 0;
  for (std::size_t i = 0; i + 2 < url.size(); ++i) {
    if (url[i] != '%' || !isHexDigit(url[i + 1]) || !isHexDigit(url[i + 2])) continue;
    out += plat::str::percentEncode(std::string_view(url).substr(from, i - from));
    out += url.substr(i, 3);
    from = i + 3;
    i += 2;
  }
  out += plat::str::percentEncode(std::string_view(url).substr(from));
  return out;
}

// ---- engine ----

std::int64_t HXAPlayerCore::cacheSizeMB(const plat::Json& value) {
  if (value.is_null()) return 100;
  return integerOf(value);
}

std::string HXAPlayerCore::userAgent() {
  auto& c = ctx();
  std::string version = c.bundle().shortVersion();
  if (version.empty()) version = c.bundle().bundleVersion();
  const auto& p = c.profile();
  return plat::str::fmt("%@/%@ (%@; iOS %@; Scale/%0.2f)", std::string(), version, p.model, p.systemVersion,
                        p.scale);
}

plat::EngineSettings HXAPlayerCore::engineSettings() {
  plat::EngineSettings s;
  s.buffer.maxBufferDuration = 7200000;
  s.buffer.highBufferDuration = 1000;
  s.buffer.startBufferDuration = 1000;
  s.buffer.networkTimeout = 1500;
  s.buffer.networkRetryCount = 3;
  s.buffer.enableSEI = false;
  s.buffer.userAgent = userAgent();
  s.cache.enable = true;
  s.cache.maxDuration = 7200000;
  Json size;
  try {
    size = HXAAppManager::sharedInstance()->getConfig("cache_size");
  } catch (const std::exception&) {
  }
  s.cache.maxSizeMB = cacheSizeMB(size);
  s.cache.path = createPlayerCachePath();
  s.accurateSeekTolerance = 1;
  s.fastStart = true;
  return s;
}

void HXAPlayerCore::setupPlayer() {
  if (player_) return;
  auto factory = ctx().service<plat::MediaEngineFactory>();
  if (!factory) return;
  factory->setConsoleLogging(false);
  auto engine = factory->create(kEngineTraceId);
  if (!engine) return;
  engine->configure(engineSettings());
  engine->setListener(weak_from_this());
  player_ = std::move(engine);
}

plat::MediaEnginePtr HXAPlayerCore::player() {
  setupPlayer();
  return player_;
}

void HXAPlayerCore::playTest() {
  auto engine = player();
  if (!engine) return;
  engine->setSource("");
  engine->prepare();
}

std::string HXAPlayerCore::createPlayerCachePath() { return folderInDocuments(kPlayCacheFolder); }

std::string HXAPlayerCore::createDownloadCachePath() { return folderInDocuments(kDownloadFolder); }

void HXAPlayerCore::cleanPlayCache() {
  std::error_code ec;
  fs::remove_all(ctx().sandbox().documents() / kPlayCacheFolder, ec);
  if (isPlaying_) {
    playerPause();
    isNetWorkError_ = true;
  }
}

void HXAPlayerCore::cleanDownloadCache() {
  std::error_code ec;
  fs::remove_all(ctx().sandbox().documents() / kDownloadFolder, ec);
}

// ---- rows ----

// The held rows are never saved whole: they may come from a file that a restore has replaced
// since, and would carry its marks into the new one. The row is read afresh and only the
// player's columns change, so that what other screens saved meanwhile (subscription, download
// marks, settings) survives. A row that is gone (the restored file lacks it) is made again as a
// first play makes it, from the album and chapter themselves, while they play; otherwise
// nothing is written.
void HXAPlayerCore::saveAlbumColumns(const std::function<void(HXADBAlbumModel&)>& edit) {
  if (!dbAlbum_) return;
  edit(*dbAlbum_);
  const std::string albumId = dbAlbum_->album_id.value_or("");
  auto fresh = HXADBAlbumModel::updateColumns(albumId, edit);
  if (!fresh && isPlaying_ && album_ && album_->album_id == dbAlbum_->album_id &&
      HXADBAlbumModel::getOrCreateDBAlbumWithModel(album_)) {
    fresh = HXADBAlbumModel::updateColumns(albumId, edit);
  }
  if (fresh) dbAlbum_ = fresh;
}

void HXAPlayerCore::saveChapterColumns(const std::function<void(HXADBAlbumChaptersModel&)>& edit) {
  if (!dbPlayChapter_) return;
  edit(*dbPlayChapter_);
  const std::string albumId = dbPlayChapter_->album_id.value_or("");
  const std::int64_t chapterId = dbPlayChapter_->chapter_id;
  auto fresh = HXADBAlbumChaptersModel::updateColumns(albumId, chapterId, edit);
  if (!fresh && isPlaying_ && album_ && playChapter_ && album_->album_id == dbPlayChapter_->album_id &&
      playChapter_->chapter_id == chapterId &&
      HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album_, playChapter_, std::string())) {
    fresh = HXADBAlbumChaptersModel::updateColumns(albumId, chapterId, edit);
  }
  if (fresh) dbPlayChapter_ = fresh;
}

// ---- chapter start ----

void HXAPlayerCore::play(const std::shared_ptr<HXAAlbumModel>& albumIn,
                         const std::shared_ptr<HXAAlbumChapterItemModel>& chapterIn, bool isHistoryPlay) {
  if (!albumIn || !chapterIn) return;
  // Copies: the arguments may be this core's own fields.
  auto album = albumIn;
  auto chapter = chapterIn;
  // A play after the session ended (the next login's first) takes remote commands again.
  restoreRemoteControl();
  ++startSerial_;
  startWhenPrepared_ = true;
  const bool same = album_ && playChapter_ && album_->album_id == album->album_id && playChapter_->index == chapter->index;

  {
    // The outgoing and the incoming rows are written in one commit: one set of syncs to the disk
    // instead of one per write. The commit is made off the main thread once the address is asked
    // for (or a stored one or a file handed to the engine), so that the request is on its way,
    // or the engine loading, while the disk syncs, and the answer is taken up meanwhile.
    HXADBAlbumChaptersModel::RowWriteBatch rows(kRowCommit);
    // The outgoing chapter's progress is saved while the engine still holds its position.
    if (album_ && playChapter_) updateAlbumChapter();
    setupPlayer();
    playerStop();
    outroDone_ = false;
    isSeekPrepare_ = false;
    lastReportedPosition_ = 0;
    resetCheckpoint();
    if (!same) {
      resetProperty();
      album_ = album;
      playChapter_ = chapter;
      isHistoryPlay_ = isHistoryPlay;
    }
    loadDBPlayChapter();
    // A chapter with nothing at hand to play (no downloaded file, no stored address) has its
    // address asked for at once: the service answers while the rows are read and written. Any
    // other source is handed to the engine once the album's settings are read.
    const bool asksAddress = needsAddressRequest();
    if (asksAddress) getPlayUrl();
    loadDBAlbum();
    updateAlbumChapter();
    // The chapter last started is the one the history and the mini player offer after a
    // relaunch, also when it replays an address it already had.
    const std::int64_t now = ctx().clock().wallMs();
    saveChapterColumns([now](HXADBAlbumChaptersModel& row) { row.play_time = now; });
    insertDataToView();
    if (!same) loadAllChaptersIfNeed({});
    if (!asksAddress) getPlayUrl();
  }
  insertDataToRemoteCenter();
  refreshTabBarPlayerView();
  if (auto h = host()) h->coreEnsureTabBarPlayViewVisible();
}

void HXAPlayerCore::loadDBAlbum() {
  // Before the first chapter there is no album and so no row to read.
  if (!album_) return;
  dbAlbum_ = HXADBAlbumModel::getOrCreateDBAlbumWithModel(album_);
  if (dbAlbum_) {
    volume_ = dbAlbum_->volume == 0 ? 1.0 : dbAlbum_->volume;
    speed_ = dbAlbum_->speed == 0 ? 1.0 : dbAlbum_->speed;
    head_time_ = dbAlbum_->head_time;
    foot_time_ = dbAlbum_->foot_time;
  }
  if (auto engine = player()) {
    engine->setVolume(volume_);
    engine->setRate(speed_);
  }
  // The desktop's player shows the album's speed as its rate.
  if (remoteDic_ && remoteDic_->playbackRate != speed_) {
    remoteDic_->playbackRate = speed_;
    if (auto center = ctx().service<plat::NowPlayingInfoCenter>()) center->setNowPlayingInfo(remoteDic_);
  }
}

void HXAPlayerCore::loadDBPlayChapter() {
  dbPlayChapter_ = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album_, playChapter_, std::string());
}

void HXAPlayerCore::insertDataToView() {
  if (auto h = host()) h->coreShowRows(dbAlbum_, dbPlayChapter_);
}

void HXAPlayerCore::loadAllChaptersIfNeed(std::function<void()> completion) {
  const std::string albumId = album_id_s();
  if (albumId.empty()) return;
  std::weak_ptr<HXAPlayerCore> weak = weak_from_this();
  auto apply = [weak, albumId, completion](std::shared_ptr<HXAAlbumChapterModel> answer) {
    auto self = weak.lock();
    // A list of an album that is no longer current changes nothing.
    if (!self || !answer || self->album_id_s() != albumId) return;
    self->allChapters_ = answer->chapters;
    if (completion) completion();
  };
  HXARequestTool::issueGetAlbumChapters(albumId, apply, apply, {});
}

bool HXAPlayerCore::checkHasFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::exists(path, ec);
}

std::optional<std::string> HXAPlayerCore::getCachePlayFilePath(const std::string& url) {
  if (url.empty()) return std::nullopt;
  auto engine = player();
  if (!engine) return std::nullopt;
  std::string path = engine->cacheFilePath(url);
  if (!checkHasFile(path)) return std::nullopt;
  return path;
}

bool HXAPlayerCore::needsAddressRequest() const {
  const auto& row = dbPlayChapter_;
  if (row && row->download && !isEmpty(row->download_path)) return false;
  return !row || isEmpty(row->play_url);
}

void HXAPlayerCore::getPlayUrl() {
  auto row = dbPlayChapter_;
  if (row && row->download && !isEmpty(row->download_path)) {
    if (checkHasFile(*row->download_path)) {
      playWithFilePath(*row->download_path);
      return;
    }
    // The downloaded file is gone: both the chapter row and the album's download mark are
    // cleared, so that the album page offers the download again.
    auto rows = HXADBAlbumModel::clearChapterDownload(row->album_id.value_or(""), row->chapter_id);
    if (rows.chapter) {
      dbPlayChapter_ = rows.chapter;
    } else {
      // No stored row to clear: only the held copy changes.
      row->download = false;
      row->download_path = "";
    }
    if (rows.album) dbAlbum_ = rows.album;
    requestPlayUrlWithCheckCache(false);
    checkChapterFollowState();
    return;
  }
  const std::string stored = row && row->play_url ? *row->play_url : std::string();
  const std::string encoded = encodePlayUrl(stored);
  if (auto cached = getCachePlayFilePath(encoded)) {
    playWithFilePath(*cached);
  } else if (!stored.empty()) {
    playUrl_ = encoded;
    playWithUrl(playUrl_);
    playsStoredUrl_ = true;
  } else {
    requestPlayUrlWithCheckCache(false);
  }
  checkChapterFollowState();
}

void HXAPlayerCore::playWithUrl(const std::string& url) {
  auto engine = player();
  if (!engine) return;
  playType_ = 1;
  isSeekPrepare_ = false;
  playsStoredUrl_ = false;
  engine->setTitle(streamTitle());
  engine->setSource(url);
  engine->prepare();
}

void HXAPlayerCore::playWithFilePath(const std::string& path) {
  auto engine = player();
  if (!engine) return;
  playType_ = 0;
  isSeekPrepare_ = false;
  playsStoredUrl_ = false;
  engine->setTitle(streamTitle());
  engine->setSource(fileUrl(path));
  engine->prepare();
}

std::string HXAPlayerCore::streamTitle() const {
  if (playChapter_ && !isEmpty(playChapter_->title)) return *playChapter_->title;
  if (album_ && !isEmpty(album_->title)) return *album_->title;
  return std::string();
}

bool HXAPlayerCore::playCacheFromPlayUrl() {
  auto cached = getCachePlayFilePath(playUrl_);
  if (!cached) return false;
  playWithFilePath(*cached);
  isSeekPrepare_ = true;
  startWhenPrepared_ = true;
  return true;
}

bool HXAPlayerCore::isCurrentStart(std::uint64_t serial, const std::string& albumId, std::int64_t index) const {
  return serial == startSerial_ && playChapter_ && album_id_s() == albumId && playChapter_->index == index;
}

void HXAPlayerCore::playUrlRequestFailed(const std::string& message, const std::string& code) {
  if (auto h = host()) h->coreSetIsBuffering(false);
  isNetWorkError_ = true;
  setIsLoading(false);
  auto h = host();
  if (!h) return;
  if (code == "-302") {
    h->coreCheckVersion(false);
  } else if (code != "-429") {
    h->coreShowMsg(message);
  }
}

void HXAPlayerCore::requestPlayUrlWithCheckCache(bool /*checkCache*/) {
  if (!album_ || !playChapter_) return;
  if (auto h = host()) h->coreSetIsBuffering(true);
  const std::string albumId = album_id_s();
  const std::int64_t index = playChapter_->index;
  const std::uint64_t serial = startSerial_;
  std::weak_ptr<HXAPlayerCore> weak = weak_from_this();
  Json params = {{"album_id", albumId}, {"chapter_idx", plat::str::fmt("%ld", index)}};
  HXARequestTool::issuePlayChapterWithParam(
      params,
      [weak, albumId, index, serial](const Json& answer) {
        auto self = weak.lock();
        // An answer for a chapter the player has left (or restarted since) is dropped.
        if (!self || !self->isCurrentStart(serial, albumId, index)) return;
        const Json* url = answer.is_object() && answer.contains("play_url") ? &answer["play_url"] : nullptr;
        if (!url || !url->is_string() || url->get<std::string>().empty()) {
          // A success without an address is a failure: nothing could be played.
          self->playUrlRequestFailed(configText("play_error_msg", "播放错误"), "-1");
          return;
        }
        const std::string received = url->get<std::string>();
        if (auto h = self->host()) h->coreSetIsBuffering(false);
        self->playUrl_ = encodePlayUrl(received);
        // The engine starts preparing first: the row write overlaps its loading.
        self->playWithUrl(self->playUrl_);
        self->savePlayHistoryChapter(received);
      },
      [weak, albumId, index, serial](const std::string& message, const std::string& code) {
        auto self = weak.lock();
        if (!self || !self->isCurrentStart(serial, albumId, index)) return;
        self->playUrlRequestFailed(message, code);
      });
}

void HXAPlayerCore::savePlayHistoryChapter(const std::string& url) {
  if (!album_ || !playChapter_ || url.empty()) return;
  const std::int64_t index = playChapter_->index;
  const std::int64_t now = ctx().clock().wallMs();
  HXADBAlbumChaptersModel::RowWriteBatch rows(kRowCommit);
  saveChapterColumns([&](HXADBAlbumChaptersModel& row) {
    row.index = index;
    row.play_time = now;
    row.play_url = url;
  });
}

void HXAPlayerCore::checkChapterFollowState() {
  if (!album_ || !playChapter_) return;
  const std::string albumId = album_id_s();
  const std::int64_t index = playChapter_->index;
  const std::uint64_t serial = startSerial_;
  std::weak_ptr<HXAPlayerCore> weak = weak_from_this();
  HXARequestTool::issueCheckFavoriteStatus(
      albumId, Json(std::to_string(index)),
      [weak, albumId, index, serial](const Json& answer) {
        auto self = weak.lock();
        if (!self || !self->isCurrentStart(serial, albumId, index)) return;
        const bool favorited = answer.is_object() && answer.contains("favorited") && integerOf(answer["favorited"]) == 1;
        if (self->dbPlayChapter_ && favorited != self->dbPlayChapter_->follow) {
          self->saveAlbumChapterFollow(favorited);
          self->insertDataToView();
        }
      },
      {});
}

void HXAPlayerCore::saveAlbumChapterFollow(bool follow) {
  if (!dbPlayChapter_) return;
  saveChapterColumns([follow](HXADBAlbumChaptersModel& row) { row.follow = follow; });
  if (auto h = host()) h->coreMiniSetIsFavorite(follow);
}

void HXAPlayerCore::refreshTabBarPlayerView() {
  auto h = host();
  if (!h) return;
  h->coreMiniSetRows(dbAlbum_, dbPlayChapter_);
  h->coreMiniSetIsFavorite(dbPlayChapter_ && dbPlayChapter_->follow);
}

// ---- engine events ----

void HXAPlayerCore::onEvent(int type) {
  switch (type) {
    case plat::engine_event::kPrepared: playerPrepareDone(); break;
    case plat::engine_event::kFirstOutput: playerSeekAction(); break;
    case plat::engine_event::kCompleted: playerNext(); break;
    case plat::engine_event::kLoadingStart: setIsLoading(true); break;
    case plat::engine_event::kLoadingEnd: setIsLoading(false); break;
    default: break;
  }
}

void HXAPlayerCore::onStatus(plat::EngineStatus status) { setIsPlaying(status == plat::EngineStatus::Started); }

void HXAPlayerCore::onStringEvent(int type) {
  if (type == plat::kStringEventWhollyCached) changePlayType_ = true;
}

void HXAPlayerCore::onError(std::int64_t code) {
  if (code == plat::kErrorEmptySource) return;
  // A failed engine may read 0 (libmpv does): the save point is then the last position it
  // reported, so the retry resumes where the listener was. Both saves below use it.
  auto saveAfterFailure = [this] {
    const std::int64_t read = player_ ? player_->position() : 0;
    const std::int64_t position = read > 0 ? read : lastReportedPosition_;
    const std::int64_t length = player_ && player_->duration() > 0 ? player_->duration() : duration_;
    saveProgressAt(position, length);
  };
  if (player_) player_->pause();
  saveAfterFailure();
  setIsLoading(false);
  isNetWorkError_ = true;
  // An address kept from an earlier start may have expired: it is dropped, so that the retry
  // asks the service for a new one instead of failing on it again.
  if (playsStoredUrl_) {
    playsStoredUrl_ = false;
    saveChapterColumns([](HXADBAlbumChaptersModel& row) { row.play_url = ""; });
  }
  if (auto h = host()) h->coreShowMsg(configText("play_error_msg", "播放错误"));
  saveAfterFailure();
}

void HXAPlayerCore::onPosition(std::int64_t position) {
  lastReportedPosition_ = position;
  const std::int64_t length = player_ ? player_->duration() : 0;
  if (!isSliderTouchDown_) {
    setCurrentPosition(position);
    setDuration(length);
    if (remoteDic_) {
      remoteDic_->elapsedPlaybackTime = static_cast<double>(position / 1000);
      remoteDic_->playbackDuration = static_cast<double>(length / 1000);
      if (auto center = ctx().service<plat::NowPlayingInfoCenter>()) center->setNowPlayingInfo(remoteDic_);
    }
  }
  // The outro is skipped once per chapter start, on short chapters too (where the intro never
  // is), and only when the length is known and the outro is shorter than it.
  const std::int64_t outro = outroToSkip(length);
  if (isPlaying_ && !outroDone_ && outro > 0 && position > length - outro) {
    outroDone_ = true;
    playerNext();
    return;
  }
  if (!hasPreloadedNextChapter_ && length >= 1 &&
      static_cast<double>(position) / static_cast<double>(length) >= kFetchAheadShare) {
    preloadNextChapter();
    hasPreloadedNextChapter_ = true;
  }
  checkpointPosition(position, length);
}

void HXAPlayerCore::resetCheckpoint() {
  checkpointBase_ = -1;
  checkpointAfterSeek_ = false;
}

void HXAPlayerCore::checkpointPosition(std::int64_t position, std::int64_t length) {
  // Nothing moves while paused (the pause itself saved); a seek made meanwhile is stored once
  // playing goes on.
  if (!isPlaying_ || !dbPlayChapter_) return;
  if (checkpointBase_ < 0 && !checkpointAfterSeek_) {
    checkpointBase_ = position;
    return;
  }
  const std::int64_t moved = position > checkpointBase_ ? position - checkpointBase_ : checkpointBase_ - position;
  if (!checkpointAfterSeek_ && moved < kCheckpointIntervalMs) return;
  checkpointAfterSeek_ = false;
  // The same columns and rule as a pause's save; a position too early to store writes nothing
  // and the next report tries again.
  const bool finished = isFinishedAt(position, length);
  if (!finished && position <= kMinSavedPosition) return;
  checkpointBase_ = position;
  saveChapterColumns([position, length, finished](HXADBAlbumChaptersModel& row) {
    row.c_time = finished ? 0 : position;
    if (length > 0) row.t_time = length;
    row.played = true;
  });
}

void HXAPlayerCore::onBufferedPosition(std::int64_t ms) {
  if (playType_ != 1) {
    setLoadProgress(1.0);
    return;
  }
  const std::int64_t length = player_ ? player_->duration() : 0;
  if (length <= 0) {
    setLoadProgress(0);
    return;
  }
  setLoadProgress(std::clamp(static_cast<double>(ms) / static_cast<double>(length), 0.0, 1.0));
}

void HXAPlayerCore::playerPrepareDone() {
  setIsLoading(false);
  // Nothing of ours was prepared (the engine's warm-up source).
  if (!playChapter_) return;
  auto sleep = host() ? host()->coreSleepPartType() : std::nullopt;
  const bool sleepNow = sleep && *sleep == 1;
  // The engine starts its output before the rows' batch opens: opening it waits for a commit
  // of this chapter start that may still be under way.
  const std::int64_t length = sleepNow ? 0 : startPrepared(startWhenPrepared_);
  {
    // The chapter's length and the album's played mark reach the file in one commit, while the
    // engine starts its output.
    HXADBAlbumChaptersModel::RowWriteBatch rows(kRowCommit);
    if (sleepNow) {
      sleepStop();
    } else {
      saveChapterLength(length);
    }
    addIndexToHistoryPlayedPool(playChapter_->index);
  }
  ctx().notifications().post(kChapterPlayNotification, notificationObject_,
                             Json{{"album_id", album_id_s()}, {"indexRow", listIndexRow_}});
}

void HXAPlayerCore::sleepStop() {
  if (auto h = host()) h->coreHideSleepReminder();
  saveChapterColumns([](HXADBAlbumChaptersModel& row) { row.c_time = 0; });
  if (player_) {
    auto engine = std::move(player_);
    player_ = nullptr;
    engine->stop();
    engine->destroy();
  }
  isNetWorkError_ = true;
}

void HXAPlayerCore::playerPlay(bool start) { saveChapterLength(startPrepared(start)); }

std::int64_t HXAPlayerCore::startPrepared(bool start) {
  auto engine = player_;
  if (!engine) return 0;
  const std::int64_t length = engine->duration();
  if (start) engine->start();
  setDuration(length);
  insertDataToRemoteCenter();
  engine->setVolume(volume_);
  engine->setRate(speed_);
  return length;
}

void HXAPlayerCore::saveChapterLength(std::int64_t length) {
  if (length > 0) saveChapterColumns([length](HXADBAlbumChaptersModel& row) { row.duration = length / 1000; });
}

void HXAPlayerCore::addIndexToHistoryPlayedPool(std::int64_t index) {
  saveAlbumColumns([index](HXADBAlbumModel& row) {
    row.played_index = index;
    auto pool = row.played_pool.value_or(std::vector<std::int64_t>{});
    if (std::find(pool.begin(), pool.end(), index) == pool.end()) {
      pool.push_back(index);
      row.played_pool = std::move(pool);
    }
  });
}

void HXAPlayerCore::playerSeekAction() {
  // A re-prepare made for a slider release lands where the slider was let go.
  if (isSeekPrepare_ && changePlayType_) {
    playerSeek(seekTo_);
    changePlayType_ = false;
    return;
  }
  if (isHistoryPlay_ || isNetWorkError_) {
    std::int64_t stored = dbPlayChapter_ ? dbPlayChapter_->c_time : 0;
    std::int64_t length = player_ ? player_->duration() : 0;
    if (length <= 0 && dbPlayChapter_) length = dbPlayChapter_->t_time;
    // A position kept at the end of a chapter that was heard out starts it again rather than
    // landing on its end (which would complete it at once).
    if (isFinishedAt(stored, length)) stored = 0;
    playerSeek(stored);
    // The retry has used the failure mark; the next press of play pauses again.
    isNetWorkError_ = false;
    return;
  }
  if (changePlayType_) {
    playerSeek(seekTo_);
    changePlayType_ = false;
    return;
  }
  const std::int64_t length = player_ ? player_->duration() : 0;
  if (checkIsCanJump(length) && head_time_ > 0) playerSeek(head_time_);
}

bool HXAPlayerCore::checkIsCanJump(std::int64_t length) const {
  const std::int64_t head = head_time_;
  const std::int64_t foot = foot_time_;
  return head + foot < length && length - head - foot >= 60000 && length >= 60000;
}

std::int64_t HXAPlayerCore::outroToSkip(std::int64_t length) const {
  // Unlike the intro, the outro is skipped on a chapter of any length; only an unknown length
  // or an outro that covers the whole chapter (which would move on at once) skips nothing.
  if (foot_time_ <= 0 || length <= 0 || foot_time_ >= length) return 0;
  return foot_time_;
}

bool HXAPlayerCore::isFinishedAt(std::int64_t position, std::int64_t length) const {
  return length > 0 && position > 0 && position >= length - outroToSkip(length);
}

void HXAPlayerCore::updateAlbumChapter() {
  saveProgressAt(player_ ? player_->position() : 0, player_ ? player_->duration() : 0);
}

void HXAPlayerCore::saveProgressAt(std::int64_t position, std::int64_t length) {
  if (dbAlbum_) saveAlbumColumns([](HXADBAlbumModel& row) { row.played = true; });
  if (dbPlayChapter_) {
    // A chapter heard out (completed, or its outro reached) keeps no position: the next resume
    // plays it from its start instead of stopping at its end.
    const bool finished = isFinishedAt(position, length);
    saveChapterColumns([position, length, finished](HXADBAlbumChaptersModel& row) {
      if (finished) {
        row.c_time = 0;
      } else if (position > kMinSavedPosition) {
        row.c_time = position;
      }
      if (length > 0) row.t_time = length;
      row.played = true;
    });
  }
}

void HXAPlayerCore::preloadNextChapter() {
  if (!allChapters_ || allChapters_->empty() || !playChapter_) return;
  const std::size_t p = findArrayIndexByChapterIndex(playChapter_->index);
  if (p == npos || p + 1 >= allChapters_->size()) return;
  auto next = (*allChapters_)[p + 1];
  auto row = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album_, next, std::string());
  if (row && row->download && !isEmpty(row->download_path) && checkHasFile(*row->download_path)) return;
  if (row && !isEmpty(row->play_url) && getCachePlayFilePath(encodePlayUrl(*row->play_url))) return;
  requestNextChapterPlayUrl(next);
}

void HXAPlayerCore::requestNextChapterPlayUrl(const std::shared_ptr<HXAAlbumChapterItemModel>& chapter) {
  if (!album_ || !chapter) return;
  auto album = album_;
  Json params = {{"album_id", album_id_s()}, {"chapter_idx", plat::str::fmt("%ld", chapter->index)}};
  // Fetching ahead is the player's own business: a play limit it meets shows no popup.
  HXARequestTool::issuePlayChapterQuietly(
      params,
      [album, chapter](const Json& answer) {
        const Json* url = answer.is_object() && answer.contains("play_url") ? &answer["play_url"] : nullptr;
        if (!url || !url->is_string() || url->get<std::string>().empty()) return;
        // The row asked for is written, whatever plays now; the address is kept as received.
        const std::string received = url->get<std::string>();
        auto row = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album, chapter, received);
        if (!row) return;
        HXADBAlbumChaptersModel::updateColumns(row->album_id.value_or(""), row->chapter_id,
                                               [&](HXADBAlbumChaptersModel& r) { r.play_url = received; });
      },
      {});
}

void HXAPlayerCore::sliderTouchDown(double /*value*/) { isSliderTouchDown_ = true; }

void HXAPlayerCore::sliderTouchUp(double value) {
  isSliderTouchDown_ = false;
  if (remoteDic_) {
    remoteDic_->elapsedPlaybackTime = value / 1000.0;
    remoteDic_->playbackDuration = static_cast<double>((player_ ? player_->duration() : 0) / 1000);
    if (auto center = ctx().service<plat::NowPlayingInfoCenter>()) center->setNowPlayingInfo(remoteDic_);
  }
  seekTo_ = static_cast<std::int64_t>(value);
  // Once the stream lies wholly in the cache file, the seek re-prepares from that file; without
  // one the seek goes to the source that plays.
  if (changePlayType_ && playCacheFromPlayUrl()) return;
  playerSeek(seekTo_);
}

// ---- transport ----

void HXAPlayerCore::playAction() {
  if (isNetWorkError_) {
    auto album = album_;
    auto chapter = playChapter_;
    if (album && chapter) play(album, chapter, true);
    return;
  }
  if (isPlaying_) {
    playerPause();
    return;
  }
  // The ad slot is the player screen's business: its play button runs it after a resume, the
  // mini player and the remote commands do not.
  playerResume();
}

void HXAPlayerCore::playerResume() {
  startWhenPrepared_ = true;
  // A resume after the session ended takes remote commands again and publishes the chapter.
  if (remoteControlEnded_) {
    restoreRemoteControl();
    if (album_ && playChapter_) insertDataToRemoteCenter();
  }
  if (auto engine = player()) engine->start();
}

void HXAPlayerCore::playerPause() {
  // An engine still loading the chapter has nothing to pause yet: the pause holds the start
  // its prepared event would make, so that a chapter paused while it loads (at a logout, by
  // the sleep timer, an unplugged headset) stays paused once it has loaded.
  startWhenPrepared_ = false;
  if (player_) player_->pause();
  updateAlbumChapter();
}

void HXAPlayerCore::playerStop() {
  if (player_) player_->stop();
}

void HXAPlayerCore::playerSeek(std::int64_t ms) {
  if (!player_) return;
  player_->seek(ms, plat::SeekMode::Fast);
  noteSeekForCheckpoint();
}

void HXAPlayerCore::addTime() {
  if (player_) playerSeek(player_->position() + kSkipStepMs);
}

void HXAPlayerCore::removeTime() {
  if (player_) playerSeek(player_->position() - kSkipStepMs);
}

void HXAPlayerCore::playerNext() { moveInList(+1); }

void HXAPlayerCore::playerLast() { moveInList(-1); }

void HXAPlayerCore::moveInList(int step) {
  // By position in the list as the service ordered it, never by index arithmetic.
  auto h = host();
  const std::size_t p = playChapter_ ? findArrayIndexByChapterIndex(playChapter_->index) : npos;
  if (p == npos) {
    if (h) h->coreShowMsg(kNoChapterToast);
    return;
  }
  if (step < 0 && p == 0) {
    if (h) h->coreShowMsg(kFirstChapterToast);
    return;
  }
  if (step > 0 && p + 1 >= allChapters_->size()) {
    if (h) h->coreShowMsg(kLastChapterToast);
    return;
  }
  auto album = album_;
  auto target = (*allChapters_)[step > 0 ? p + 1 : p - 1];
  play(album, target, false);
}

std::size_t HXAPlayerCore::findArrayIndexByChapterIndex(std::int64_t index) const {
  if (!allChapters_) return npos;
  for (std::size_t i = 0; i < allChapters_->size(); ++i) {
    if ((*allChapters_)[i] && (*allChapters_)[i]->index == index) return i;
  }
  return npos;
}

std::shared_ptr<HXAAlbumChapterItemModel> HXAPlayerCore::getChapterByArrayIndex(std::int64_t position) const {
  if (!allChapters_ || position < 0 || position >= static_cast<std::int64_t>(allChapters_->size())) return nullptr;
  return (*allChapters_)[static_cast<std::size_t>(position)];
}

void HXAPlayerCore::insertDataToRemoteCenter() {
  // After the session ended nothing is published until the listener plays again.
  if (remoteControlEnded_) return;
  plat::NowPlayingInfo info;
  if (album_ && album_->title) info.title = *album_->title;
  if (playChapter_ && playChapter_->title) info.artist = *playChapter_->title;
  auto artwork = std::make_shared<plat::NowPlayingArtwork>();
  artwork->width = 75;
  artwork->height = 100;
  std::weak_ptr<HXAPlayerCore> weak = weak_from_this();
  // The size the shell asks for is ignored: the artwork is always made at 75 × 100.
  artwork->imageForSize = [weak](double, double) {
    auto self = weak.lock();
    if (!self) return plat::ArtworkImage{std::string(), 0xE7EEF8, 75, 100};
    return self->imageFromSdcache(75, 100);
  };
  info.artwork = artwork;
  info.playbackDuration = static_cast<double>(player_ ? player_->duration() : 0) / 1000.0;
  info.elapsedPlaybackTime = static_cast<double>(player_ ? player_->position() : 0) / 1000.0;
  info.playbackRate = speed_;
  remoteDic_ = info;
  if (auto center = ctx().service<plat::NowPlayingInfoCenter>()) center->setNowPlayingInfo(remoteDic_);
  checkArtworkCover();
}

// Reads the album's cover from the image loader's disk cache and checks that it decodes, on a
// background queue; back on the main queue, a cover found is published (a new artwork, which
// the shell asks for again).
void HXAPlayerCore::checkArtworkCover() {
  if (!album_ || isEmpty(album_->cover_url)) return;
  const std::string url = *album_->cover_url;
  if (impl_->artworkCover == url && (impl_->artworkData || impl_->artworkChecking)) return;
  impl_->artworkCover = url;
  impl_->artworkData.reset();
  impl_->artworkChecking = true;
  plat::net::imageLoader(ctx());
  std::weak_ptr<plat::net::ImageLoader> loader = ctx().service<plat::net::ImageLoader>();
  std::weak_ptr<HXAPlayerCore> weak = weak_from_this();
  plat::Queue& main = ctx().dispatcher().main();
  ctx().dispatcher().global().async([loader, weak, url, &main] {
    std::shared_ptr<const std::string> found;
    if (auto l = loader.lock()) {
      auto data = l->diskCache().dataForKey(l->cacheKeyForURL(url));
      const auto maxPixels = l->maxPixels();
      l.reset();
      // Only whether the data decodes matters: it is read row by row into a single pixel. The
      // decode stops when the loader ends (the app's end does not wait for it).
      plat::net::DecodeLimits limits;
      limits.stop = [loader] { return loader.expired(); };
      if (data && plat::net::decodeImage(*data, maxPixels, plat::net::DecodeSize{1, 1}, limits))
        found = std::make_shared<const std::string>(std::move(*data));
    }
    main.async([weak, url, found] {
      auto self = weak.lock();
      if (!self || self->impl_->artworkCover != url) return;
      self->impl_->artworkChecking = false;
      self->impl_->artworkData = found;
      if (found && self->remoteDic_ && !self->remoteControlEnded_) self->insertDataToRemoteCenter();
    });
  });
}

plat::ArtworkImage HXAPlayerCore::imageFromSdcache(double width, double height) const {
  plat::ArtworkImage image;
  image.width = width;
  image.height = height;
  image.plainColor = 0xE7EEF8;
  // The cover as the last check found it; nothing is read or decoded here (the shell asks on
  // the main thread).
  if (album_ && !isEmpty(album_->cover_url) && impl_->artworkData && impl_->artworkCover == *album_->cover_url)
    image.encoded = *impl_->artworkData;
  return image;
}

void HXAPlayerCore::remotePlayControl() {
  auto remote = ctx().service<plat::RemoteCommandCenter>();
  if (!remote) return;
  impl_->remote = remote;
  std::weak_ptr<HXAPlayerCore> weak = weak_from_this();
  using plat::RemoteCommand;
  using plat::RemoteCommandStatus;
  auto add = [&](RemoteCommand command, std::function<void(HXAPlayerCore&, const plat::RemoteCommandEvent&)> action) {
    auto token = remote->addTarget(command, [weak, action](const plat::RemoteCommandEvent& e) {
      if (auto self = weak.lock()) action(*self, e);
      return RemoteCommandStatus::Success;
    });
    impl_->remoteTargets.emplace_back(command, token);
  };
  // Play starts only what is not playing and pause stops only what plays, so that a desktop
  // client's explicit play or pause never does the opposite; the toggle flips.
  add(RemoteCommand::Play, [](HXAPlayerCore& c, const auto&) {
    if (!c.isPlaying_) c.playAction();
  });
  add(RemoteCommand::Pause, [](HXAPlayerCore& c, const auto&) {
    if (c.isPlaying_) c.playerPause();
  });
  add(RemoteCommand::PreviousTrack, [](HXAPlayerCore& c, const auto&) { c.playerLast(); });
  add(RemoteCommand::NextTrack, [](HXAPlayerCore& c, const auto&) { c.playerNext(); });
  add(RemoteCommand::TogglePlayPause, [](HXAPlayerCore& c, const auto&) { c.playAction(); });
  add(RemoteCommand::ChangePlaybackPosition, [](HXAPlayerCore& c, const plat::RemoteCommandEvent& e) {
    const auto seconds = static_cast<std::int64_t>(std::trunc(e.positionTime));
    if (!c.player_) return;
    c.player_->seek(seconds * 1000, plat::SeekMode::Exact);
    c.noteSeekForCheckpoint();
  });
  // A desktop's relative seek, from the engine's exact position and within the chapter: a jump
  // past the end lands on the end (the engine then completes the chapter, as when it plays out)
  // and one before the start on 0, whatever the size of the offset.
  // Without a length from the engine (which then cannot seek at all) the chapter's listed length
  // tells whether the jump passes the end: then the chapter ends as when it plays out; a shorter
  // jump forward is dropped rather than turned into a jump back to 0.
  add(RemoteCommand::SeekBy, [](HXAPlayerCore& c, const plat::RemoteCommandEvent& e) {
    if (!c.player_) return;
    const std::int64_t position = c.player_->position();
    const std::int64_t engineLength = c.player_->duration();
    if (engineLength > 0) {
      c.player_->seek(relativeSeekTarget(position, e.positionTime, engineLength), plat::SeekMode::Exact);
      c.noteSeekForCheckpoint();
      return;
    }
    const std::int64_t listed = c.playChapter_ && c.playChapter_->duration > 0 &&
                                        c.playChapter_->duration < std::numeric_limits<std::int64_t>::max() / 1000
                                    ? c.playChapter_->duration * 1000
                                    : 0;
    const std::int64_t target = relativeSeekTarget(position, e.positionTime, listed);
    if (listed > 0 && target >= listed) return c.playerNext();
    if (target > position) return;
    c.player_->seek(target, plat::SeekMode::Exact);
    c.noteSeekForCheckpoint();
  });
}

void HXAPlayerCore::removeRemoteEvents() {
  auto remote = impl_->remote ? impl_->remote : ctx().service<plat::RemoteCommandCenter>();
  if (!remote) return;
  impl_->remote = remote;
  remote->endReceivingRemoteControlEvents();
  // The toggle and the position change answer that there is nothing to control.
  for (auto command : {plat::RemoteCommand::TogglePlayPause, plat::RemoteCommand::ChangePlaybackPosition}) {
    auto token = remote->addTarget(command, [](const plat::RemoteCommandEvent&) {
      return plat::RemoteCommandStatus::NoSuchContent;
    });
    impl_->remoteTargets.emplace_back(command, token);
    impl_->refusingTargets.emplace_back(command, token);
  }
}

void HXAPlayerCore::endRemoteControl() {
  if (remoteControlEnded_) return;
  remoteControlEnded_ = true;
  removeRemoteEvents();
  remoteDic_.reset();
  if (auto center = ctx().service<plat::NowPlayingInfoCenter>()) {
    center->setNowPlayingInfo(std::nullopt);
    center->setPlaybackState(plat::NowPlayingPlaybackState::Stopped);
  }
}

void HXAPlayerCore::restoreRemoteControl() {
  if (!remoteControlEnded_) return;
  remoteControlEnded_ = false;
  if (auto remote = impl_->remote) {
    for (const auto& [command, token] : impl_->refusingTargets) {
      remote->removeTarget(command, token);
      std::erase(impl_->remoteTargets, std::make_pair(command, token));
    }
    remote->beginReceivingRemoteControlEvents();
  }
  impl_->refusingTargets.clear();
}

void HXAPlayerCore::setupSystemStatus() {
  if (auto session = ctx().service<plat::AudioSession>()) {
    session->setCategory(plat::AudioSessionCategory::Playback);
    session->setActive(true);
  }
}

void HXAPlayerCore::addPlayerObserver() {
  auto& center = ctx().notifications();
  std::weak_ptr<HXAPlayerCore> weak = weak_from_this();
  auto session = ctx().service<plat::AudioSession>();
  impl_->observers.push_back(center.addObserver(plat::kAudioSessionRouteChangeNotification, nullptr, nullptr,
                                                [weak](const plat::Notification& n) {
                                                  if (auto self = weak.lock()) self->playerAudioRouteChange(n);
                                                }));
  impl_->observers.push_back(center.addObserver(plat::kAudioSessionInterruptionNotification, session.get(), nullptr,
                                                [weak](const plat::Notification& n) {
                                                  if (auto self = weak.lock()) self->playerAudioBeInterrupted(n);
                                                }));
  impl_->observers.push_back(center.addObserver(plat::kAudioSessionSilenceSecondaryAudioHintNotification, nullptr,
                                                nullptr, [weak](const plat::Notification& n) {
                                                  if (auto self = weak.lock()) self->playerSecondaryAudioHint(n);
                                                }));
}

void HXAPlayerCore::playerAudioRouteChange(const plat::Notification& n) {
  if (integerOf(n.info(plat::kAudioSessionRouteChangeReasonKey)) == plat::route_change_reason::kOldDeviceUnavailable) {
    playerPause();
  }
}

void HXAPlayerCore::playerAudioBeInterrupted(const plat::Notification& n) {
  if (integerOf(n.info(plat::kAudioSessionInterruptionTypeKey)) == plat::interruption_type::kBegan) {
    setIsPlaying(false);
    updateAlbumChapter();
  }
}

void HXAPlayerCore::playerSecondaryAudioHint(const plat::Notification& /*n*/) {
  if (isPlaying_) playerPause();
}

// ---- state ----

void HXAPlayerCore::resetProperty() {
  setIsLoading(true);
  setIsPlaying(false);
  isNetWorkError_ = false;
  setDuration(0);
  setCurrentPosition(0);
  setLoadProgress(0);
  isHistoryPlay_ = false;
  lastReportedPosition_ = 0;
  isSliderTouchDown_ = false;
  changePlayType_ = false;
  seekTo_ = 0;
  hasPreloadedNextChapter_ = false;
  resetPlayerProperty();
  if (remoteControlEnded_) return;
  if (auto center = ctx().service<plat::NowPlayingInfoCenter>()) {
    center->setPlaybackState(plat::NowPlayingPlaybackState::Paused);
  }
}

void HXAPlayerCore::resetPlayerProperty() {
  speed_ = 1.0;
  volume_ = 1.0;
  head_time_ = 0;
  foot_time_ = 0;
}

void HXAPlayerCore::setIsLoading(bool loading) {
  isLoading_ = loading;
  if (auto h = host()) h->coreSetIsLoad(loading);
}

void HXAPlayerCore::setIsPlaying(bool playing) {
  isPlaying_ = playing;
  if (auto h = host()) {
    h->coreSetIsPlay(playing);
    h->coreMiniSetIsPlaying(playing);
  }
  if (remoteControlEnded_) return;
  if (auto center = ctx().service<plat::NowPlayingInfoCenter>()) {
    center->setPlaybackState(playing ? plat::NowPlayingPlaybackState::Playing : plat::NowPlayingPlaybackState::Paused);
  }
}

void HXAPlayerCore::setDuration(std::int64_t ms) {
  duration_ = ms;
  if (auto h = host()) h->coreSetTotalTime(static_cast<double>(ms));
}

void HXAPlayerCore::setCurrentPosition(std::int64_t ms) {
  currentPosition_ = ms;
  if (auto h = host()) h->coreSetCurrentTime(static_cast<double>(ms));
}

void HXAPlayerCore::setLoadProgress(double progress) {
  loadProgress_ = progress;
  if (auto h = host()) h->coreSetLoadProgress(progress);
}
