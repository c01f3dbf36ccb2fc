#pragma once
// The player's logic without any view: the media engine and its settings, the current album and
// chapter with their rows, the source order of a chapter (downloaded file, the engine's cache
// copy, the stored address, the service's "play_token"), the engine's events, position memory,
// intro and outro skipping, fetching the next chapter's address ahead, transport, chapter
// navigation, now-playing information, remote commands and the audio session.
//
// The player controller owns one core and implements its host; tests drive a core alone.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/json_fwd.h"
#include "plat/media_engine.h"
#include "plat/notification.h"
#include "plat/now_playing.h"

class HXAAlbumModel;
class HXAAlbumChapterItemModel;
class HXADBAlbumModel;
class HXADBAlbumChaptersModel;

// What the core reports to its owner: the full-screen view's and the mini player's state,
// toasts and the shell's calls. Every operation is optional.
class HXAPlayerCoreHost {
 public:
  virtual ~HXAPlayerCoreHost() = default;
  virtual void coreSetIsLoad(bool /*loading*/) {}
  virtual void coreSetIsPlay(bool /*playing*/) {}
  virtual void coreSetIsBuffering(bool /*buffering*/) {}
  virtual void coreSetTotalTime(double /*ms*/) {}
  virtual void coreSetCurrentTime(double /*ms*/) {}
  virtual void coreSetLoadProgress(double /*progress*/) {}
  // The rows now current (full-screen view).
  virtual void coreShowRows(const std::shared_ptr<HXADBAlbumModel>& /*album*/,
                            const std::shared_ptr<HXADBAlbumChaptersModel>& /*chapter*/) {}
  virtual void coreHideSleepReminder() {}
  // Mini player.
  virtual void coreMiniSetRows(const std::shared_ptr<HXADBAlbumModel>& /*album*/,
                               const std::shared_ptr<HXADBAlbumChaptersModel>& /*chapter*/) {}
  virtual void coreMiniSetIsFavorite(bool /*favorite*/) {}
  virtual void coreMiniSetIsPlaying(bool /*playing*/) {}
  // Shell.
  virtual void coreShowMsg(const std::string& /*text*/) {}
  virtual void coreCheckVersion(bool /*showMsg*/) {}
  virtual void coreEnsureTabBarPlayViewVisible() {}
  // The sleep timer's answer at a prepare (0 none, 1 the episode count ran out, 2 a countdown);
  // none while no sleep-timer screen exists.
  virtual std::optional<int> coreSleepPartType() { return std::nullopt; }
};

class HXAPlayerCore : public plat::EngineListener, public std::enable_shared_from_this<HXAPlayerCore> {
 public:
  static constexpr const char* kChapterPlayNotification = "player_chapter_play";
  static constexpr const char* kPlayCacheFolder = "pche";
  static constexpr const char* kDownloadFolder = "dche";
  static constexpr const char* kEngineTraceId = "DisableAnalytics";
  // Progress below or at this position (ms) is not stored.
  static constexpr std::int64_t kMinSavedPosition = 10000;
  // While a chapter plays its position is also stored this often (ms of the chapter): with the
  // engine's reports a quarter second apart, a process killed without a save loses under 10 s.
  static constexpr std::int64_t kCheckpointIntervalMs = 9500;
  // The next chapter's address is fetched once this share has played.
  static constexpr double kFetchAheadShare = 0.6;
  static constexpr std::int64_t kSkipStepMs = 15000;
  static constexpr const char* kLastChapterToast = "已经是最后一集了";
  static constexpr const char* kFirstChapterToast = "已经是第一集了";
  static constexpr const char* kNoChapterToast = "播放出错";

  // Sets the engine up, the audio session, the remote commands and the session's observers.
  // `notificationObject` is the sender of "player_chapter_play" (the controller).
  static std::shared_ptr<HXAPlayerCore> create(std::weak_ptr<HXAPlayerCoreHost> host,
                                               const void* notificationObject = nullptr);
  HXAPlayerCore();
  ~HXAPlayerCore() override;
  HXAPlayerCore(const HXAPlayerCore&) = delete;
  HXAPlayerCore& operator=(const HXAPlayerCore&) = delete;

  // ---- chapter start ----
  void play(const std::shared_ptr<HXAAlbumModel>& album, const std::shared_ptr<HXAAlbumChapterItemModel>& chapter,
            bool isHistoryPlay);
  void loadDBAlbum();
  void loadDBPlayChapter();
  void loadAllChaptersIfNeed(std::function<void()> completion);
  void getPlayUrl();
  // Whether getPlayUrl will ask the service: the chapter's row has neither a downloaded file nor
  // a stored address.
  bool needsAddressRequest() const;
  void playWithUrl(const std::string& url);
  void playWithFilePath(const std::string& path);
  // What the sound server lists the chapter's stream as: the chapter's title (the album's
  // without one).
  std::string streamTitle() const;
  // Re-prepares from the cache file of the playing address; false when there is none.
  bool playCacheFromPlayUrl();
  // The engine's cache file of a stream address when it exists, else none.
  std::optional<std::string> getCachePlayFilePath(const std::string& url);
  static bool checkHasFile(const std::string& path);
  void requestPlayUrlWithCheckCache(bool checkCache);
  // A failed "play_token" request: buffering and loading off, the retry mark set, then by code:
  // "-302" the store version check, "-429" nothing (the limit popup was shown), else a toast.
  void playUrlRequestFailed(const std::string& message, const std::string& code);
  void savePlayHistoryChapter(const std::string& url);
  void checkChapterFollowState();
  void saveAlbumChapterFollow(bool follow);
  void refreshTabBarPlayerView();
  void insertDataToView();

  // ---- engine ----
  void setupPlayer();
  // The engine, made with all its settings when there is none.
  plat::MediaEnginePtr player();
  // The settings a new engine gets (cache cap from "cache_size", user agent).
  plat::EngineSettings engineSettings();
  static std::string userAgent();
  // The engine's cache cap (MB) from the configuration's "cache_size": none reads 100, a text
  // its integer reading (the engine reads 0 or less as 100).
  static std::int64_t cacheSizeMB(const plat::Json& value);
  // A play address percent-encoded with the URL-query set; escapes already there are kept, so
  // encoding an encoded address changes nothing.
  static std::string encodePlayUrl(const std::string& url);
  void playTest();
  std::string createPlayerCachePath();
  std::string createDownloadCachePath();
  void cleanPlayCache();
  void cleanDownloadCache();

  // ---- engine events ----
  void onEvent(int type) override;
  void onStatus(plat::EngineStatus status) override;
  void onStringEvent(int type) override;
  void onError(std::int64_t code) override;
  void onPosition(std::int64_t ms) override;
  void onBufferedPosition(std::int64_t ms) override;
  void playerPrepareDone();
  // The prepared chapter's length, now-playing information, volume and rate, and the length
  // stored (in seconds) when known; the engine starts unless told not to (a pause came while
  // the chapter was loading).
  void playerPlay(bool start = true);
  void addIndexToHistoryPlayedPool(std::int64_t index);
  void playerSeekAction();
  bool checkIsCanJump(std::int64_t length) const;
  // The outro skipped on a chapter of this length: the album's outro when the length is known
  // and the outro is shorter than it, else 0. The intro's length rule (checkIsCanJump) does not
  // apply to it.
  std::int64_t outroToSkip(std::int64_t length) const;
  // A position at or past the chapter's end less its skipped outro: the chapter was heard out.
  bool isFinishedAt(std::int64_t position, std::int64_t length) const;
  void updateAlbumChapter();
  void saveDbAlbumAndChapter() { updateAlbumChapter(); }
  void preloadNextChapter();
  void requestNextChapterPlayUrl(const std::shared_ptr<HXAAlbumChapterItemModel>& chapter);
  void sliderTouchDown(double value);
  void sliderTouchUp(double value);

  // ---- transport ----
  void playAction();
  void playerResume();
  void playerPause();
  void playerStop();
  void playerSeek(std::int64_t ms);
  void addTime();
  void removeTime();
  void playerNext();
  void playerLast();
  // The first position in the chapter list whose index matches; npos when none.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t findArrayIndexByChapterIndex(std::int64_t index) const;
  std::shared_ptr<HXAAlbumChapterItemModel> getChapterByArrayIndex(std::int64_t position) const;
  void insertDataToRemoteCenter();
  // The album's cover from the image loader's disk cache, as its last check found it (a check
  // runs off the main thread at each publication until a cover is found); else a plain image.
  plat::ArtworkImage imageFromSdcache(double width, double height) const;
  void remotePlayControl();
  // Ends the app's reception of remote-control events (a desktop's player controls stop taking
  // commands) and adds toggle and position handlers that answer there is no such content.
  void removeRemoteEvents();
  // The end of a session (logout, or a session the service no longer knows): remote commands
  // are no longer taken (removeRemoteEvents) and the now-playing information is cleared, until
  // the next play or resume (restoreRemoteControl) takes commands and publishes again.
  void endRemoteControl();
  void restoreRemoteControl();
  bool isRemoteControlEnded() const { return remoteControlEnded_; }
  void setupSystemStatus();
  void addPlayerObserver();
  void playerAudioRouteChange(const plat::Notification& n);
  void playerAudioBeInterrupted(const plat::Notification& n);
  void playerSecondaryAudioHint(const plat::Notification& n);

  // ---- state ----
  void resetProperty();
  void resetPlayerProperty();
  void setIsLoading(bool loading);
  void setIsPlaying(bool playing);
  void setDuration(std::int64_t ms);
  void setCurrentPosition(std::int64_t ms);
  void setLoadProgress(double progress);
  // The sleep timer's stop at a prepare: no engine, the chapter's position back to 0.
  void sleepStop();

  bool isLoading() const { return isLoading_; }
  bool isPlaying() const { return isPlaying_; }
  bool isSliderTouchDown() const { return isSliderTouchDown_; }
  bool isNetWorkError() const { return isNetWorkError_; }
  void setIsNetWorkError(bool error) { isNetWorkError_ = error; }
  bool isHistoryPlay() const { return isHistoryPlay_; }
  bool hasPreloadedNextChapter() const { return hasPreloadedNextChapter_; }
  bool changePlayType() const { return changePlayType_; }
  // The last prepare was made only to land a slider seek in the cache file (the sleep timer's
  // episode count skips it).
  bool isSeekPrepare() const { return isSeekPrepare_; }
  void setListIndexRow(int row) { listIndexRow_ = row; }
  int listIndexRow() const { return listIndexRow_; }
  std::int64_t duration() const { return duration_; }
  std::int64_t currentPosition() const { return currentPosition_; }
  double loadProgress() const { return loadProgress_; }
  std::int64_t head_time() const { return head_time_; }
  std::int64_t foot_time() const { return foot_time_; }
  double speed() const { return speed_; }
  double volume() const { return volume_; }
  int playType() const { return playType_; }
  std::int64_t seekTo() const { return seekTo_; }
  const std::string& playUrl() const { return playUrl_; }
  const std::shared_ptr<HXAAlbumModel>& album() const { return album_; }
  const std::shared_ptr<HXAAlbumChapterItemModel>& playChapter() const { return playChapter_; }
  std::string album_id_s() const;
  std::int64_t playIndex_s() const;
  const std::vector<std::shared_ptr<HXAAlbumChapterItemModel>>* allChapters() const {
    return allChapters_ ? &*allChapters_ : nullptr;
  }
  const std::shared_ptr<HXADBAlbumModel>& dbAlbum() const { return dbAlbum_; }
  const std::shared_ptr<HXADBAlbumChaptersModel>& dbPlayChapter() const { return dbPlayChapter_; }
  const std::optional<plat::NowPlayingInfo>& remoteDic() const { return remoteDic_; }
  // The engine now held (none after a sleep stop), without making one.
  const plat::MediaEnginePtr& currentEngine() const { return player_; }

 private:
  struct Impl;
  void checkArtworkCover();
  std::shared_ptr<HXAPlayerCoreHost> host() const { return host_.lock(); }
  // Saves the player's columns onto a fresh read of the row and adopts the saved row.
  void saveAlbumColumns(const std::function<void(HXADBAlbumModel&)>& edit);
  void saveChapterColumns(const std::function<void(HXADBAlbumChaptersModel&)>& edit);
  // Whether an answer asked for at this start still belongs to the current chapter.
  bool isCurrentStart(std::uint64_t serial, const std::string& albumId, std::int64_t index) const;
  // Plays the chapter one position after (+1) or before (-1) the current one in the list.
  void moveInList(int step);
  // The progress save with the position to store.
  void saveProgressAt(std::int64_t position, std::int64_t length);
  // Position checkpoints: on a position report while playing, the chapter's position is stored
  // when it has moved a checkpoint interval from the last one stored or a seek was made since.
  void checkpointPosition(std::int64_t position, std::int64_t length);
  void noteSeekForCheckpoint() { checkpointAfterSeek_ = true; }
  void resetCheckpoint();
  // playerPlay's two halves: the engine's start (the length it read, 0 without an engine) and
  // the length's save.
  std::int64_t startPrepared(bool start = true);
  void saveChapterLength(std::int64_t length);

  std::weak_ptr<HXAPlayerCoreHost> host_;
  const void* notificationObject_ = nullptr;
  std::unique_ptr<Impl> impl_;

  bool isLoading_ = false;
  bool isPlaying_ = false;
  bool isSliderTouchDown_ = false;
  bool isNetWorkError_ = false;
  bool isHistoryPlay_ = false;
  bool hasPreloadedNextChapter_ = false;
  bool changePlayType_ = false;
  bool isSeekPrepare_ = false;
  bool outroDone_ = false;
  // The session ended: no remote commands, no now-playing information (endRemoteControl).
  bool remoteControlEnded_ = false;
  // The engine plays the address stored in the chapter row (not one fetched for this start).
  bool playsStoredUrl_ = false;
  int listIndexRow_ = 0;
  plat::MediaEnginePtr player_;
  std::shared_ptr<HXAAlbumModel> album_;
  std::shared_ptr<HXAAlbumChapterItemModel> playChapter_;
  std::optional<std::vector<std::shared_ptr<HXAAlbumChapterItemModel>>> allChapters_;
  std::optional<plat::NowPlayingInfo> remoteDic_;
  std::shared_ptr<HXADBAlbumModel> dbAlbum_;
  std::shared_ptr<HXADBAlbumChaptersModel> dbPlayChapter_;
  std::string playUrl_;
  std::int64_t duration_ = 0;
  std::int64_t currentPosition_ = 0;
  // The engine's last position report for this start: the save point when a failed engine
  // reads 0.
  std::int64_t lastReportedPosition_ = 0;
  double loadProgress_ = 0;
  std::int64_t head_time_ = 0;
  std::int64_t foot_time_ = 0;
  double speed_ = 1.0;
  double volume_ = 1.0;
  int playType_ = 0;
  std::int64_t seekTo_ = 0;
  // The position of the last checkpoint of this start (-1: none yet), and a seek made since.
  std::int64_t checkpointBase_ = -1;
  bool checkpointAfterSeek_ = false;
  // Whether the next prepared event starts the engine: set at every chapter start, a re-prepare
  // and a resume, cleared by a pause (one that comes while the chapter loads holds its start).
  bool startWhenPrepared_ = true;
  // Bumped at every chapter start: answers of requests made for an earlier start are dropped.
  std::uint64_t startSerial_ = 0;
};
