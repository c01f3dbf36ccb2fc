#pragma once
// The ads manager: the one object of the advertising folder that the rest of the app talks to.
// It holds the ad configuration and its stored copy ("HXA_ADS_INFO"), counts launches and
// splash shows, remembers when the app went to the background and decides when the splash ad
// shows; it preloads creatives (images into the image loader's disk cache, MP4 videos into
// Caches/"HXAVideoCache", HLS videos as offline packages of the asset download session) and
// keeps the URL map ("HXA_VideoURLMappings") of where each video lies; it picks single ads and
// orders the home banner.
//
// Everything runs on the main thread, but for the URL map, which the MP4 downloads also write
// from their own queue: every read-change-write of the map is serialised.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "HXAAdsModels.h"
#include "plat/json_fwd.h"
#include "plat/net/asset_download.h"
#include "plat/net/error.h"
#include "plat/object.h"
#include "plat/player_item.h"

class HXAAdsManager : public plat::Object, public plat::net::AssetDownloadDelegate {
 public:
  using Completion = std::function<void()>;
  using ItemPtr = std::shared_ptr<HXAAdsItemModel>;
  using ItemList = std::vector<ItemPtr>;
  // A download's end: the local location (full path of an MP4 file or of a package, or a
  // package's directory name for a freshly finished HLS download) or an error.
  using DownloadCallback =
      std::function<void(std::optional<std::string> location, std::optional<plat::net::NetError> error)>;
  // Shows the splash screen for an item and runs the callback when that screen closes.
  using SplashPresenter = std::function<void(const ItemPtr& item, Completion onClose)>;

  static std::shared_ptr<HXAAdsManager> sharedManager();
  // A new manager (its HLS download session made), as the shared instance is made.
  static std::shared_ptr<HXAAdsManager> create();
  std::string className() const override { return "HXAAdsManager"; }

  // ---- configuration ----
  // Keeps the configuration in memory; a configuration (not none) is also stored as its JSON
  // form under "HXA_ADS_INFO". None clears the one in memory only.
  void saveAdsCache(std::shared_ptr<HXAAdsInfoModel> model);
  // The stored copy (none when absent or unreadable); it becomes the configuration in use.
  std::shared_ptr<HXAAdsInfoModel> getAdsCache();
  // The slot of that key from the configuration in use (the stored copy is read first when
  // none is in memory); none without a configuration or such a slot.
  std::shared_ptr<HXAAdsTypeModel> getAdsType(const std::string& key);
  // The generic pair behind the two above: a model's JSON form as data under a preference
  // key (false, and the entry left as it was, when it cannot be written), and a model of the
  // class read back (none when absent, not JSON or not mappable).
  bool saveCachedObject(const plat::Object& object, const std::string& key, const vexo::models::Mapping& modelClass,
                        const std::string& logName);
  plat::ObjectPtr getCachedObjectForKey(const std::string& key, const vexo::models::Mapping& modelClass,
                                        const std::string& logName);
  const std::shared_ptr<HXAAdsInfoModel>& adsInfoModel() const { return adsInfoModel_; }

  // ---- launch counters and the splash decision ----
  // checkFirstLaunch, then initializeSplashAdCounters.
  void initialize();
  void checkFirstLaunch();
  void initializeSplashAdCounters();
  // The background time, in seconds since 1970.
  void recordEnterBackground();
  // Fifteen seconds or more since the background time.
  bool shouldShowSplashAdFromBackground() const;
  // The splash decision: the completion (may be empty) runs once, at once when no splash
  // shows, else when the splash screen closes. The show is counted at the pick, before the
  // screen shows (also when the screen then fails to show its creative).
  void showSplashAdIfNeeded(bool fromBackground, Completion completion);
  // "splash" shows are counted (and stored); other keys change nothing.
  void recordAdShown(const std::string& key, const ItemPtr& item);
  void recordAdClicked(const std::string& key, const ItemPtr& item);
  // Who shows the splash screen (default: HXASplashAdViewController); tests record instead.
  void setSplashPresenter(SplashPresenter presenter) { splashPresenter_ = std::move(presenter); }

  bool isFirstLaunch() const { return isFirstLaunch_; }
  std::int64_t launchCount() const { return launchCount_; }
  std::int64_t splashShowCount() const { return splashShowCount_; }
  std::int64_t splashSkipCount() const { return splashSkipCount_; }
  std::int64_t currentLaunchSplashCount() const { return currentLaunchSplashCount_; }
  double backgroundEnterTime() const { return backgroundEnterTime_; }
  // The background time when one was recorded in this run.
  std::optional<double> enterBackgroundTime() const {
    return backgroundRecorded_ ? std::optional<double>(backgroundEnterTime_) : std::nullopt;
  }
  // The fromBackground flag of every splash request so far, in order (a record for tests).
  const std::vector<bool>& splashChecks() const { return splashChecks_; }
  const std::map<std::string, std::int64_t>& lastShownAdIds() const { return lastShownAdIds_; }

  // ---- preloading and the video cache ----
  // Limits of the video creatives' downloads. Sizes are of what lands on disk (decoded, after
  // the transfer's own decompression). A download that would pass a limit ends in an error and
  // leaves nothing behind.
  //
  // The budget counts what is in flight as well as what is cached: a download starts only
  // with room held for its worst case, which is the creative's (or package's) limit, or the
  // room left at rest when that is less and nothing else is in flight (the transfer is then
  // stopped there, and an answer announcing a longer body is refused before its body). Without
  // that room the download waits for the ones in flight to end. To make room, cached videos
  // (map entries with their files or packages) that the configuration in use no longer names go
  // first, oldest first and no more than needed; what it still names stays. A creative refused
  // for room is remembered with the room it had, for as long as the configuration names the
  // same creatives (also across launches) but no longer than kRefusalLifetimeMs, and is not
  // asked for again meanwhile until more room is left at rest; one past its own limit is not
  // asked for again meanwhile whatever the room. The newest kMaxRememberedRefusals are
  // remembered by name, older ones in a compact form (kCompactRefusalBytes each; at most
  // kMaxCompactRefusals), so that however many creatives a host gets refused, each is asked for
  // once a day. A configuration with more refused creatives than that record holds is hostile:
  // the refusal past the record is not kept, but from then on, for kRefusalLifetimeMs (or until
  // the configuration changes), none of its video creatives is asked for, in this launch or the
  // next. The changes of one main-loop turn reach the preferences in one write, made on a
  // background queue. The cache's folders are listed again only after the cache changed (a file
  // or package in or out, a URL map entry, room given back), not for each creative decided on.
  struct VideoDownloadOptions {
    std::int64_t maxVideoBytes = 64LL << 20;      // one MP4 (or other single-file) creative
    std::int64_t maxPackageBytes = 256LL << 20;   // one HLS package
    std::size_t maxPackageSegments = 2000;        // segments of one HLS package
    std::int64_t cacheBudgetBytes = 512LL << 20;  // the cached files and packages together
    // What the refusal record holds (tests make it small): refusals by name, then compact ones.
    std::size_t maxRefusalsByName = 200;
    std::size_t maxCompactRefusals = 20000;
  };
  void setVideoDownloadOptions(const VideoDownloadOptions& options);
  VideoDownloadOptions videoDownloadOptions() const;
  // Bytes the ad video cache holds now: the files of the cache folder and the packages (finished
  // or under construction) of the HLS download session's folder. Safe from any thread.
  std::int64_t videoCacheBytes() const;
  // Bytes held for the video downloads in flight, and the most that the cache at rest and those
  // downloads together have taken of the budget at once since start. Safe from any thread.
  std::int64_t videoCacheReservedBytes() const;
  std::int64_t videoCachePeakBytes() const;
  // How many times the cache's folders were listed to count what they hold at rest or to find
  // what can make room (a count for tests: it follows the changes of the cache, not the number
  // of creatives asked for).
  std::uint64_t videoCacheScanCount() const { return cacheScans_; }
  // How many start decisions video downloads have had (each asked for, and each waiting one
  // asked again); a count for tests.
  std::uint64_t videoAdmissionCount() const { return admissions_; }

  // Splash, banners, interstitial and audio creatives, in this order, once the image creatives
  // the configuration in use no longer names have left the ads' share of the image disk cache.
  // An image creative is not fetched while isImageCreativeRefused.
  void preloadAds();
  void preloadSplashAds();
  void preloadBanners();
  void preloadInterstitialAds();
  void preloadAudioAds();
  // Caches one video, MP4 or HLS; the callback (may be empty) gets the end.
  void predownloadVideo(const std::string& url, DownloadCallback completion);
  void downloadHLSVideo(const std::string& url, DownloadCallback completion);
  static bool isHLSVideo(const std::string& url);
  // Caches/"HXAVideoCache", made when missing.
  std::filesystem::path getVideoCacheDirectory() const;
  // "<hash>.<extension of the URL's path>" ("mp4" without one); "hls_<hash>" for HLS URLs.
  static std::string cacheFileNameForURL(const std::string& url);
  // The URL map; safe from any thread. Saving does nothing when either text is empty.
  void saveVideoURLMapping(const std::string& url, const std::string& localPath);
  std::optional<std::string> getVideoURLMapping(const std::string& url) const;
  // Removes the entry; with `onlyIf`, only while the entry is still that text (a download that
  // finished meanwhile keeps its new entry).
  void removeVideoURLMapping(const std::string& url, const std::optional<std::string>& onlyIf = std::nullopt);
  // A cached video that failed to play: its entry (while still `entry`) and its local copy go,
  // so the creative counts as not cached and is not picked again until a new download. An empty
  // `entry`: a streamed creative failed to play (while it is still not cached), and is not
  // streamed again until a download caches it.
  void dropUnplayableVideo(const std::string& url, const std::string& entry);
  // Full path of a package directory of that name under the library's asset folders.
  std::optional<std::string> findMovpkgPath(const std::string& packageName) const;
  // Full path of a video's local copy; a stale map entry is dropped.
  std::optional<std::string> getCachedVideoPath(const std::string& url);
  bool isVideoCached(const std::string& url);
  // Whether the item can be shown now: images on disk, MP4 videos cached, HLS videos cached or
  // streamable (not after a failure to play, nor when the cache refused the package).
  bool isAdCreativeCached(const ItemPtr& item);
  // The item an ad player plays: the package or file when there is one, else the stream; an item
  // with nothing to play for a creative that failed to play or whose package was refused.
  // Blocks up to 1 s while a package's keys load.
  std::shared_ptr<plat::media::PlayerItem> getPlayerItemForCachedVideo(const std::string& url);
  // The URL under which an HLS task is recorded.
  std::optional<std::string> findURLForDownloadTask(const plat::net::AssetDownloadTask& task) const;
  const std::shared_ptr<plat::net::AssetDownloadSession>& hlsDownloadSession() const { return hlsDownloadSession_; }
  // HLS downloads under way, and those waiting for room.
  std::size_t hlsDownloadCount() const { return hlsDownloadTasks_.size() + hlsWaiting_.size(); }
  // Video downloads waiting for room (MP4 and HLS).
  std::size_t waitingVideoDownloadCount() const { return waitingDownloads_.size(); }

  // Asset download delegate (main queue).
  void assetDownloadDidFinishDownloadingTo(plat::net::AssetDownloadTask& task,
                                           const std::filesystem::path& location) override;
  void assetDownloadDidCompleteWithError(plat::net::AssetDownloadTask& task,
                                         const std::optional<plat::net::NetError>& error) override;
  void assetDownloadDidLoadTimeRange(plat::net::AssetDownloadTask& task, double loadedSeconds,
                                     double expectedSeconds) override;

  // ---- image creatives that failed or found no room (see HXAAdImageRecord) ----
  // Whether the image creative is not to be fetched or shown now: its answer failed, was no image
  // or did not decode within the last day (the network itself failed in this session), or the ads'
  // share of the image disk cache had no room for it under the configuration in use within the
  // last day.
  bool isImageCreativeRefused(const std::string& url);
  // The end of a fetch or load of an image creative, as the image loader reported it.
  void recordImageCreativeEnd(const std::string& url, const std::optional<plat::net::NetError>& error);

  // ---- selection ----
  ItemList filterCachedAds(const ItemList& items);
  // One cached creative of the slot, avoiding the last one picked for it when there is a choice.
  ItemPtr selectAdToShow(const std::string& key);
  // The single pick for the player's ad slot ("audio_preroll"), or none.
  ItemPtr selectAudioPrerollAd();
  // The home banner's items of those slots, in banner order (no image creative that is refused).
  ItemList getBannerAds(const std::vector<std::string>& keys);
  ItemList sortAds(const ItemList& items);
  ItemList sortAdsByOrder(const ItemList& items);
  // One item drawn by weight (negative weights count as 0); none for an empty list.
  ItemPtr selectAdByWeight(const ItemList& items);

  static constexpr const char* kAdsInfoKey = "HXA_ADS_INFO";
  static constexpr const char* kVideoURLMappingsKey = "HXA_VideoURLMappings";
  static constexpr const char* kHasLaunchedBeforeKey = "HasLaunchedBefore";
  static constexpr const char* kLaunchCountKey = "HXA_LaunchCount";
  static constexpr const char* kSplashShowCountKey = "HXA_SplashShowCount";
  static constexpr const char* kSplashSkipCountKey = "HXA_SplashSkipCount";
  static constexpr const char* kVideoCacheFolder = "HXAVideoCache";
  static constexpr const char* kHLSSessionIdentifier = "com.hxa.hls.download";
  static constexpr const char* kErrorDomain = "HXAAdsManager";
  static constexpr double kSplashBackgroundSeconds = 15;
  // Names of unfinished transfers, removed at start-up: temporary MP4 downloads, the HTTP
  // client's part files, copies into the cache folder before their rename, HLS package folders
  // under construction.
  static constexpr const char* kVideoTempPrefix = "hxa-ad-video-";
  static constexpr const char* kPartFileSuffix = ".download";
  static constexpr const char* kCacheCopyPrefix = ".copy-";
  static constexpr const char* kPackagePartPrefix = ".partial-";
  static constexpr const char* kCacheFullMessage = "广告视频缓存已满";
  // Creatives refused for room or for their own limit: {"configuration": fingerprint of the
  // configuration they were refused under, "creatives": {creative: {"room": room left at rest
  // when refused, kRefusedWhateverTheRoom for one larger than its own limit; "at": when, in
  // milliseconds since 1970}}}. A creative is named by its URL, or by "hash:" and the URL's
  // hash when the URL is longer than kMaxRefusalURLBytes. An entry of another form (an earlier
  // version's bare room) counts as expired. Past the creatives by name, "compact": base64 of
  // kCompactRefusalBytes a refusal, little-endian: the 64-bit hash of the creative's name (its
  // number for a "hash:" name), when in whole seconds since 1970 (rounded down, so it expires
  // up to a second early), and the room in KiB rounded up (so no less room counts as more),
  // 0xFFFFFFFF for kRefusedWhateverTheRoom. At kMaxCompactRefusals that is 320,000 bytes,
  // about 427 KB of text in the preferences, and about 1.1 MB in memory. "pastRecordAt" (when
  // the configuration's refusals passed what the record holds, in milliseconds since 1970) is
  // present while its video creatives are not preloaded.
  static constexpr const char* kVideoCacheRefusalsKey = "HXA_VideoCacheRefusals";
  static constexpr std::int64_t kRefusedWhateverTheRoom = INT64_MAX;
  static constexpr std::size_t kMaxRememberedRefusals = 200;
  static constexpr std::size_t kMaxCompactRefusals = 20000;
  static constexpr std::size_t kCompactRefusalBytes = 16;
  static constexpr std::size_t kMaxRefusalURLBytes = 256;
  static constexpr std::int64_t kRefusalLifetimeMs = 24LL * 60 * 60 * 1000;

 private:
  void setUpHLSSession();
  // Whether the cache stays within its budget with `moreBytes` added to it (the test at the end
  // of a download).
  bool fitsVideoCacheBudget(std::int64_t moreBytes) const;
  // Bytes of the finished files and packages (not the packages under construction, which
  // their downloads' reservations cover).
  std::int64_t restingVideoCacheBytes() const;
  // The start decision of a video download whose worst case is `limit`: start with `cap` held
  // for it (and the transfer bounded by it), wait for room, or refuse it for room.
  struct Admission {
    enum Kind { Start, Wait, Refuse } kind = Refuse;
    std::int64_t cap = 0;
    std::int64_t limit = 0;
    std::string configuration;  // fingerprint of the configuration it was decided under
  };
  Admission admitVideoDownload(const std::string& url, std::int64_t limit);
  // Gives back a download's room and lets the waiting downloads try again. Any thread.
  void releaseVideoReservation(std::int64_t bytes);
  void startWaitingDownloads();
  // Removes cached videos that no entry of the URL map leads to (first), then those that the
  // configuration in use does not name (only with a configuration), oldest first, until `bytes`
  // are freed or none is left; answers the bytes freed.
  std::int64_t evictUnnamedVideos(std::int64_t bytes);
  // The configuration in use (the stored copy read when none is in memory) and its fingerprint.
  std::string configurationFingerprint();
  // Refusals of the configuration of that fingerprint that have not expired (main thread).
  std::optional<std::int64_t> refusedRoom(const std::string& url, const std::string& configuration);
  // Whether a creative without a local copy gets nothing to play: it failed to play (or, an MP4,
  // its copy went missing), or (HLS) the cache refused its package under the configuration in use.
  bool playsNothing(const std::string& url);
  void rememberRefusal(const std::string& url, const std::string& configuration, std::int64_t room);
  struct Refusal {
    std::int64_t room = 0;
    std::int64_t atMs = 0;  // wall clock
  };
  static std::string refusalName(const std::string& url);
  // The compact form's key of a creative by its name, and what that form keeps of a refusal.
  static std::uint64_t refusalKey(const std::string& name);
  static Refusal compacted(const Refusal& refusal);
  static bool refusalExpired(const Refusal& refusal, std::int64_t nowMs);
  // The compact refusals that have not expired, as stored.
  std::string compactRefusalsText(std::int64_t nowMs) const;
  void loadCompactRefusals(const std::string& text, std::int64_t nowMs);
  // Reads the stored refusals once, at first use.
  void loadRefusals();
  // Hands the refusals to a background queue at the end of this turn, once whatever the number
  // of changes made in it.
  void scheduleRefusalsWrite();
  void writeRefusals();
  // Starts an HLS download for which room is held (its callback already waits).
  void startHLSDownload(const std::string& url, const Admission& admission);
  // Room held for an HLS download, or the decision to wait or refuse.
  void admitHLSDownload(const std::string& url);
  // What a download that passed its bound leaves on record: the room it had when the bound was
  // less than the creative's limit (refused for room), kRefusedWhateverTheRoom when the bound was
  // the limit itself; nothing for any other end.
  static std::optional<std::int64_t> refusalToRemember(const std::optional<plat::net::NetError>& error,
                                                       const Admission& admission);
  // The creative URLs of every slot of the configuration in use.
  std::set<std::string> namedCreativeURLs() const;
  // The same, made once per configuration (with its fingerprint).
  const std::set<std::string>& namedURLs();
  // restingVideoCacheBytes, listed again only when the cache changed since it was last listed.
  std::int64_t restingVideoCacheBytesNow();
  // Whether the refusals of that configuration passed what the record holds, within a day.
  bool refusalsPastRecord(const std::string& configuration);
  void removeUnfinishedDownloads();
  // Removes from the ads' image disk cache the creatives the configuration in use does not name.
  void keepNamedImageCreatives();
  void preloadItems(const ItemList& items);
  // Drops the records of an HLS download and hands back the callback waiting for it.
  DownloadCallback endHLSDownload(const std::string& url);
  std::uint64_t randomBelow(std::uint64_t bound);

  std::shared_ptr<HXAAdsInfoModel> adsInfoModel_;
  bool isFirstLaunch_ = false;
  std::int64_t launchCount_ = 0;
  std::int64_t splashShowCount_ = 0;
  std::int64_t splashSkipCount_ = 0;
  std::int64_t currentLaunchSplashCount_ = 0;
  double backgroundEnterTime_ = 0;
  bool backgroundRecorded_ = false;
  std::map<std::string, std::int64_t> lastShownAdIds_;
  std::shared_ptr<plat::net::AssetDownloadSession> hlsDownloadSession_;
  std::map<std::string, plat::net::AssetDownloadTaskPtr> hlsDownloadTasks_;
  std::map<std::string, DownloadCallback> hlsDownloadCompletions_;
  std::vector<bool> splashChecks_;
  SplashPresenter splashPresenter_;
  // Serialises every read-change-write of the URL map (MP4 downloads write it off main).
  mutable std::mutex mapMu_;
  // Creatives whose cached copy (or stream) proved unplayable, and MP4 creatives whose copy went
  // missing (guarded by mapMu_): they play nothing until a download caches them again, never
  // their remote files.
  std::set<std::string> lostVideos_;
  // The download limits (read by MP4 downloads off main), and the end of every download that
  // puts a new creative into the cache (the budget test and the move), so that two downloads
  // ending together cannot both take the last room.
  mutable std::mutex optionsMu_;
  VideoDownloadOptions downloadOptions_;
  std::mutex admitMu_;
  // Room held for the downloads in flight (MP4 downloads give theirs back off main).
  mutable std::mutex budgetMu_;
  std::int64_t reservedBytes_ = 0;
  std::int64_t peakBytes_ = 0;
  // Downloads waiting for room, in request order (main thread): the MP4 ones with their
  // callbacks; the HLS ones by URL only, their callbacks waiting in hlsDownloadCompletions_.
  struct WaitingDownload {
    std::string url;
    DownloadCallback completion;
    bool hls = false;
  };
  std::vector<WaitingDownload> waitingDownloads_;
  std::set<std::string> hlsWaiting_;
  // The room held by each HLS download, with what decided it.
  std::map<std::string, Admission> hlsAdmissions_;
  // The remembered refusals (main thread): the configuration's fingerprint and, by creative,
  // what refused it; the stored copy follows them (see scheduleRefusalsWrite).
  bool refusalsLoaded_ = false;
  bool refusalsWriteScheduled_ = false;
  std::string refusalsConfiguration_;
  std::map<std::string, Refusal> refusals_;
  // The older refusals by key, with what the compact form keeps (see compacted).
  std::unordered_map<std::uint64_t, Refusal> compactRefusals_;
  // The fingerprint of the configuration in use, made once per configuration.
  std::shared_ptr<HXAAdsInfoModel> fingerprintedModel_;
  std::string fingerprint_;
  mutable std::atomic<std::uint64_t> cacheScans_{0};
  std::uint64_t admissions_ = 0;
  // The creative URLs of the fingerprinted configuration (see namedURLs).
  std::set<std::string> namedURLs_;
  // Counts the changes of what the cache holds or holds room for: a file or package in or out,
  // an entry of the URL map, room given back (any thread). What was counted of the cache at one
  // count holds until the next: every file that comes in does so under room held for it (which
  // the count of room already has) and is followed by a change once that room goes back.
  std::atomic<std::uint64_t> cacheChanges_{0};
  void videoCacheChanged() { ++cacheChanges_; }
  // The bytes at rest at a count of changes, and the count (and configuration) at which nothing
  // could be removed to make room (main thread).
  std::optional<std::uint64_t> restingCountedAt_;
  std::int64_t restingBytes_ = 0;
  std::optional<std::uint64_t> nothingToEvictAt_;
  std::shared_ptr<HXAAdsInfoModel> nothingToEvictModel_;
  // When the configuration's refusals passed what the record holds (wall clock, ms): its video
  // creatives are not asked for until a day has passed or the configuration changes.
  std::optional<std::int64_t> refusalsPastRecordAtMs_;
};
