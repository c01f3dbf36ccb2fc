#include "HXAAdsManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>

#include "HXAAdCreativeImage.h"
#include "HXAAdImageRecord.h"
#include "HXAApiKeyManager.h"
#include "HXASplashAdViewController.h"
#include "plat/asset_package.h"
#include "plat/context.h"
#include "plat/file_sync.h"
#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/log.h"
#include "plat/net/http_client.h"
#include "plat/net/image_loader.h"
#include "plat/random.h"
#include "plat/strings.h"
#include "plat/video_player.h"

namespace fs = std::filesystem;
using plat::net::NetError;

namespace {

constexpr const char* kTypeImage = "image";
constexpr const char* kTypeVideo = "video";
constexpr std::int64_t kSplashBackgroundMs = 15000;
constexpr double kPackageKeysWait = 1.0;

NetError adsError(std::int64_t code, std::string description) {
  return NetError{HXAAdsManager::kErrorDomain, code, std::move(description), 0};
}

// The extension of the last component of the URL's path (no query, no fragment); empty when
// it has none or when it holds anything but letters, digits, "-" and "_".
std::string pathExtension(const std::string& url) {
  std::string rest = url.substr(0, url.find_first_of("?#"));
  if (auto scheme = rest.find("://"); scheme != std::string::npos) {
    rest = rest.substr(scheme + 3);
    auto slash = rest.find('/');
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  }
  const std::string last = rest.substr(rest.find_last_of('/') == std::string::npos ? 0 : rest.find_last_of('/') + 1);
  const auto dot = last.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = last.substr(dot + 1);
  for (char c : ext)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return {};
  return ext;
}

// Whether a downloaded file can be a video at all: not empty, and opening as an ISO media file
// (MP4, MOV: a box type such as "ftyp" at offset 4), an MPEG transport stream (sync byte 0x47
// every 188 bytes) or a Matroska/WebM file (its EBML magic).
bool looksLikeVideo(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[377] = {};
  in.read(head, sizeof head);
  const std::streamsize n = in.gcount();
  if (n < 8) return false;
  const std::string box(head + 4, 4);
  for (const char* type : {"ftyp", "moov", "mdat", "free", "wide", "skip", "pnot"})
    if (box == type) return true;
  if (head[0] == 0x47 && (n < 189 || head[188] == 0x47)) return true;
  const unsigned char ebml[] = {0x1A, 0x45, 0xDF, 0xA3};
  return std::equal(ebml, ebml + 4, reinterpret_cast<const unsigned char*>(head));
}

// A path below a folder (by their resolved forms).
bool isInside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const auto rel = p.lexically_relative(f);
  return !rel.empty() && *rel.begin() != "..";
}

bool isType(const HXAAdsManager::ItemPtr& item, const char* type) {
  return item && item->creative_type && *item->creative_type == type;
}

std::string creativeURL(const HXAAdsManager::ItemPtr& item) {
  return item && item->creative_url ? *item->creative_url : std::string();
}

}  // namespace

// ---- creation ----

std::shared_ptr<HXAAdsManager> HXAAdsManager::sharedManager() { return plat::Context::current().shared<HXAAdsManager>(); }

std::shared_ptr<HXAAdsManager> HXAAdsManager::create() {
  auto manager = std::make_shared<HXAAdsManager>();
  manager->removeUnfinishedDownloads();
  manager->setUpHLSSession();
  return manager;
}

void HXAAdsManager::removeUnfinishedDownloads() {
  auto& sandbox = plat::Context::current().sandbox();
  std::error_code ec;
  std::vector<fs::path> doomed;
  // MP4 transfers land in the temporary folder (the HTTP client's "*.download" part file, then
  // the finished temporary file) before they move into the cache folder; a streamed video's
  // player keeps its checked playlist there while it plays.
  for (fs::directory_iterator it(sandbox.temporary(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (plat::str::endsWith(name, kPartFileSuffix) || plat::str::startsWith(name, kVideoTempPrefix) ||
        plat::str::startsWith(name, plat::video::kStreamedPlaylistFilePrefix))
      doomed.push_back(it->path());
  }
  // A copy into the cache folder that did not reach its rename.
  ec.clear();
  for (fs::directory_iterator it(sandbox.caches() / kVideoCacheFolder, ec), end; !ec && it != end; it.increment(ec))
    if (plat::str::startsWith(it->path().filename().string(), kCacheCopyPrefix)) doomed.push_back(it->path());
  // HLS downloads build their package in a ".partial-" folder beside the finished packages.
  ec.clear();
  for (fs::directory_iterator it(sandbox.library(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!plat::str::startsWith(it->path().filename().string(), plat::asset_package::kFolderPrefix)) continue;
    std::error_code listError;
    for (fs::directory_iterator p(it->path(), listError), pend; !listError && p != pend; p.increment(listError))
      if (plat::str::startsWith(p->path().filename().string(), kPackagePartPrefix)) doomed.push_back(p->path());
  }
  for (const auto& path : doomed) fs::remove_all(path, ec);
}

void HXAAdsManager::setUpHLSSession() {
  plat::net::AssetDownloadConfiguration configuration;
  configuration.identifier = kHLSSessionIdentifier;
  configuration.discretionary = false;
  configuration.sendsLaunchEvents = true;
  std::weak_ptr<plat::net::AssetDownloadDelegate> delegate = sharedAs<HXAAdsManager>();
  hlsDownloadSession_ = plat::net::AssetDownloadSession::create(plat::Context::current(), configuration, delegate);
}

// ---- configuration ----

bool HXAAdsManager::saveCachedObject(const plat::Object& object, const std::string& key,
                                     const vexo::models::Mapping& modelClass, const std::string& logName) {
  (void)logName;
  std::string text;
  try {
    text = vexo::models::jsonForm(object, modelClass).dump();
  } catch (const std::exception&) {
    return false;  // not serialisable (text that is not UTF-8): the stored entry stays
  }
  auto& prefs = plat::Context::current().preferences();
  prefs.setData(key, plat::Bytes(text.begin(), text.end()));
  prefs.synchronize();
  return true;
}

plat::ObjectPtr HXAAdsManager::getCachedObjectForKey(const std::string& key, const vexo::models::Mapping& modelClass,
                                                     const std::string& logName) {
  (void)logName;
  auto data = plat::Context::current().preferences().dataForKey(key);
  if (!data) return nullptr;
  plat::Json json = plat::parseJson(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (json.is_discarded()) return nullptr;
  return vexo::models::map(modelClass, json);
}

void HXAAdsManager::saveAdsCache(std::shared_ptr<HXAAdsInfoModel> model) {
  adsInfoModel_ = std::move(model);
  if (adsInfoModel_) saveCachedObject(*adsInfoModel_, kAdsInfoKey, HXAAdsInfoModel::mapping(), "ads info");
}

std::shared_ptr<HXAAdsInfoModel> HXAAdsManager::getAdsCache() {
  adsInfoModel_ =
      std::dynamic_pointer_cast<HXAAdsInfoModel>(getCachedObjectForKey(kAdsInfoKey, HXAAdsInfoModel::mapping(), "ads info"));
  return adsInfoModel_;
}

std::shared_ptr<HXAAdsTypeModel> HXAAdsManager::getAdsType(const std::string& key) {
  if (!adsInfoModel_) getAdsCache();
  return adsInfoModel_ ? adsInfoModel_->adType(key) : nullptr;
}

// ---- launch counters and the splash decision ----

void HXAAdsManager::initialize() {
  checkFirstLaunch();
  initializeSplashAdCounters();
}

void HXAAdsManager::checkFirstLaunch() {
  auto& prefs = plat::Context::current().preferences();
  if (prefs.boolForKey(kHasLaunchedBeforeKey)) {
    isFirstLaunch_ = false;
    return;
  }
  isFirstLaunch_ = true;
  prefs.setBool(kHasLaunchedBeforeKey, true);
  prefs.synchronize();
}

void HXAAdsManager::initializeSplashAdCounters() {
  auto& prefs = plat::Context::current().preferences();
  launchCount_ = prefs.integerForKey(kLaunchCountKey) + 1;
  prefs.setInteger(kLaunchCountKey, launchCount_);
  splashShowCount_ = prefs.integerForKey(kSplashShowCountKey);
  splashSkipCount_ = prefs.integerForKey(kSplashSkipCountKey);
  if (splashSkipCount_ == 0) {
    splashSkipCount_ = 3;
    prefs.setInteger(kSplashSkipCountKey, splashSkipCount_);
  }
  currentLaunchSplashCount_ = 0;
  // Each change above rewrote the preferences file whole and renamed it into place, so a kill
  // keeps the counts. Forcing them to the disk waits for it: a worker does that, not the launch.
  plat::Context::current().dispatcher().global(plat::Priority::Background).async(
      [file = prefs.file()] { plat::syncFileToDisk(file); });
}

void HXAAdsManager::recordEnterBackground() {
  backgroundEnterTime_ = plat::Context::current().clock().wallSeconds();
  backgroundRecorded_ = true;
}

bool HXAAdsManager::shouldShowSplashAdFromBackground() const {
  // In whole milliseconds, so that exactly 15 s counts; a clock set back gives a negative span.
  const std::int64_t now = plat::Context::current().clock().wallMs();
  const auto entered = static_cast<std::int64_t>(std::llround(backgroundEnterTime_ * 1000.0));
  return now - entered >= kSplashBackgroundMs;
}

void HXAAdsManager::showSplashAdIfNeeded(bool fromBackground, Completion completion) {
  splashChecks_.push_back(fromBackground);
  auto finish = [&completion] {
    if (completion) completion();
  };
  if (isFirstLaunch_) {
    isFirstLaunch_ = false;
    finish();
    return;
  }
  if (fromBackground && !shouldShowSplashAdFromBackground()) return finish();
  if (!getAdsType("splash")) return finish();
  auto item = selectAdToShow("splash");
  if (!item) return finish();

  // Counted at the pick, before the screen shows.
  recordAdShown("splash", item);
  // An image is decoded from here on, so that the screen finds it ready (or under way).
  if (isType(item, kTypeImage)) HXAAdCreativeImage::decodeForSplash(creativeURL(item));

  SplashPresenter presenter = splashPresenter_;
  if (!presenter) presenter = [](const ItemPtr& ad, Completion onClose) {
    HXASplashAdViewController::showSplashAdWithItem(ad, std::move(onClose));
  };
  auto present = [presenter, item, completion = std::move(completion)] {
    presenter(item, [completion] {
      if (completion) completion();
    });
  };
  if (fromBackground) {
    present();
  } else {
    plat::Context::current().dispatcher().main().after(0.1, present);
  }
}

void HXAAdsManager::recordAdShown(const std::string& key, const ItemPtr& item) {
  (void)item;
  if (key != "splash") return;
  ++splashShowCount_;
  ++currentLaunchSplashCount_;
  auto& prefs = plat::Context::current().preferences();
  prefs.setInteger(kSplashShowCountKey, splashShowCount_);
  prefs.synchronize();
}

void HXAAdsManager::recordAdClicked(const std::string& key, const ItemPtr& item) {
  (void)key;
  (void)item;
}

// ---- preloading ----

void HXAAdsManager::preloadAds() {
  keepNamedImageCreatives();
  preloadSplashAds();
  preloadBanners();
  preloadInterstitialAds();
  preloadAudioAds();
}

void HXAAdsManager::preloadItems(const ItemList& items) {
  for (const auto& item : items) {
    const std::string url = creativeURL(item);
    if (url.empty()) continue;
    if (isType(item, kTypeImage)) {
      // One that failed or found no room is not asked for again meanwhile.
      if (isImageCreativeRefused(url)) continue;
      // Kept on disk only: a creative is decoded when it is shown (the splash's ahead, at its
      // pick), for the place it is shown in.
      std::weak_ptr<HXAAdsManager> weak = std::static_pointer_cast<HXAAdsManager>(shared_from_this());
      plat::net::imageLoader(plat::Context::current())
          .prefetchOneToDisk(
              url,
              [weak, url](std::optional<plat::net::NetError> error) {
                if (auto self = weak.lock()) self->recordImageCreativeEnd(url, error);
              },
              plat::net::ImagePurpose::Ad);
    } else if (isType(item, kTypeVideo)) {
      predownloadVideo(url, nullptr);
    }
  }
}

void HXAAdsManager::preloadSplashAds() {
  if (auto type = getAdsType("splash"); type && type->items) preloadItems(*type->items);
}

void HXAAdsManager::preloadBanners() {
  ItemList all;
  for (const char* key : {"banner_home", "banner_add"})
    if (auto type = getAdsType(key); type && type->items) all.insert(all.end(), type->items->begin(), type->items->end());
  preloadItems(all);
}

void HXAAdsManager::preloadInterstitialAds() {
  if (auto type = getAdsType("interstitial"); type && type->items) preloadItems(*type->items);
}

void HXAAdsManager::preloadAudioAds() {
  if (auto type = getAdsType("audio_preroll"); type && type->items) preloadItems(*type->items);
}

bool HXAAdsManager::isHLSVideo(const std::string& url) { return !url.empty() && url.find(".m3u8") != std::string::npos; }

void HXAAdsManager::setVideoDownloadOptions(const VideoDownloadOptions& options) {
  std::lock_guard lock(optionsMu_);
  downloadOptions_ = options;
}

HXAAdsManager::VideoDownloadOptions HXAAdsManager::videoDownloadOptions() const {
  std::lock_guard lock(optionsMu_);
  return downloadOptions_;
}

namespace {

// Bytes of the regular files below a folder (links are not followed), leaving out the entries
// of the folder itself whose names begin with `skipPrefix` (when given).
std::int64_t folderBytes(const fs::path& folder, const char* skipPrefix = nullptr) {
  std::int64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (skipPrefix && it.depth() == 0 && plat::str::startsWith(it->path().filename().string(), skipPrefix)) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code sizeError;
    if (!it->is_regular_file(sizeError) || it->is_symlink(sizeError)) continue;
    const auto size = it->file_size(sizeError);
    if (!sizeError) total += static_cast<std::int64_t>(size);
  }
  return total;
}

}  // namespace

std::int64_t HXAAdsManager::videoCacheBytes() const {
  std::int64_t total = folderBytes(plat::Context::current().sandbox().caches() / kVideoCacheFolder);
  if (hlsDownloadSession_) total += folderBytes(hlsDownloadSession_->assetsFolder());
  return total;
}

std::int64_t HXAAdsManager::restingVideoCacheBytes() const {
  ++cacheScans_;
  // A copy into the cache folder before its rename is a download's, as is a package under
  // construction: their reservations hold room for them.
  std::int64_t total = folderBytes(plat::Context::current().sandbox().caches() / kVideoCacheFolder, kCacheCopyPrefix);
  if (hlsDownloadSession_) total += folderBytes(hlsDownloadSession_->assetsFolder(), kPackagePartPrefix);
  return total;
}

std::int64_t HXAAdsManager::restingVideoCacheBytesNow() {
  const std::uint64_t changes = cacheChanges_;
  if (restingCountedAt_ != changes) {
    restingBytes_ = restingVideoCacheBytes();
    restingCountedAt_ = changes;
  }
  return restingBytes_;
}

std::int64_t HXAAdsManager::videoCacheReservedBytes() const {
  std::lock_guard lock(budgetMu_);
  return reservedBytes_;
}

std::int64_t HXAAdsManager::videoCachePeakBytes() const {
  std::lock_guard lock(budgetMu_);
  return peakBytes_;
}

bool HXAAdsManager::fitsVideoCacheBudget(std::int64_t moreBytes) const {
  return videoCacheBytes() + moreBytes <= videoDownloadOptions().cacheBudgetBytes;
}

std::set<std::string> HXAAdsManager::namedCreativeURLs() const {
  std::set<std::string> named;
  if (!adsInfoModel_ || !adsInfoModel_->types) return named;
  for (const auto& type : *adsInfoModel_->types) {
    if (!type || !type->items) continue;
    for (const auto& item : *type->items)
      if (item && item->creative_url && !item->creative_url->empty()) named.insert(*item->creative_url);
  }
  return named;
}

const std::set<std::string>& HXAAdsManager::namedURLs() {
  // What the cache's room depends on is which creatives the configuration names; its other
  // fields (times, counters) may differ from one answer to the next.
  if (fingerprintedModel_ != adsInfoModel_) {
    namedURLs_ = namedCreativeURLs();
    std::string text;
    for (const auto& url : namedURLs_) text += url + "\n";
    fingerprint_ = std::to_string(HXAApiKeyManager::stableHash(text));
    fingerprintedModel_ = adsInfoModel_;
  }
  return namedURLs_;
}

std::string HXAAdsManager::configurationFingerprint() {
  if (!adsInfoModel_) getAdsCache();
  if (!adsInfoModel_) return {};
  namedURLs();
  return fingerprint_;
}

static_assert(HXAAdsManager::VideoDownloadOptions{}.maxRefusalsByName == HXAAdsManager::kMaxRememberedRefusals &&
              HXAAdsManager::VideoDownloadOptions{}.maxCompactRefusals == HXAAdsManager::kMaxCompactRefusals);

std::string HXAAdsManager::refusalName(const std::string& url) {
  if (url.size() <= kMaxRefusalURLBytes) return url;
  return "hash:" + std::to_string(HXAApiKeyManager::stableHash(url));
}

std::uint64_t HXAAdsManager::refusalKey(const std::string& name) {
  // A long URL's name is already its hash; lookups and records go through the same name, so a
  // short URL that happens to read "hash:<number>" is keyed the same way on both sides.
  constexpr std::string_view kHashPrefix = "hash:";
  if (name.size() > kHashPrefix.size() && name.compare(0, kHashPrefix.size(), kHashPrefix) == 0) {
    std::uint64_t value = 0;
    const char* first = name.data() + kHashPrefix.size();
    const char* last = name.data() + name.size();
    if (auto [end, ec] = std::from_chars(first, last, value); ec == std::errc() && end == last) return value;
  }
  return HXAApiKeyManager::stableHash(name);
}

namespace {

constexpr std::uint32_t kCompactWhateverTheRoom = 0xFFFFFFFFu;

std::uint32_t compactSeconds(std::int64_t ms) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms / 1000, 0, 0xFFFFFFFFLL));
}

std::uint32_t compactRoom(std::int64_t room) {
  if (room == HXAAdsManager::kRefusedWhateverTheRoom) return kCompactWhateverTheRoom;
  if (room <= 0) return 0;
  const std::int64_t kib = room / 1024 + (room % 1024 != 0);
  return static_cast<std::uint32_t>(std::min<std::int64_t>(kib, kCompactWhateverTheRoom - 1));
}

std::int64_t roomOfCompact(std::uint32_t room) {
  return room == kCompactWhateverTheRoom ? HXAAdsManager::kRefusedWhateverTheRoom : std::int64_t{room} * 1024;
}

void putLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint64_t getLittleEndian(const char* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

}  // namespace

HXAAdsManager::Refusal HXAAdsManager::compacted(const Refusal& refusal) {
  // The room rounds up and the time down: the creative is not asked for again with no more room
  // than refused it, and its refusal never outlives its day.
  return Refusal{roomOfCompact(compactRoom(refusal.room)), std::int64_t{compactSeconds(refusal.atMs)} * 1000};
}

bool HXAAdsManager::refusalExpired(const Refusal& refusal, std::int64_t nowMs) {
  // A time ahead of the clock (the clock was set back) says nothing of the refusal's age.
  const std::int64_t age = nowMs - refusal.atMs;
  return age < 0 || age >= kRefusalLifetimeMs;
}

std::string HXAAdsManager::compactRefusalsText(std::int64_t nowMs) const {
  std::string bytes;
  bytes.reserve(compactRefusals_.size() * kCompactRefusalBytes);
  for (const auto& [key, refusal] : compactRefusals_) {
    if (refusalExpired(refusal, nowMs)) continue;
    putLittleEndian(bytes, key, 8);
    putLittleEndian(bytes, compactSeconds(refusal.atMs), 4);
    putLittleEndian(bytes, compactRoom(refusal.room), 4);
  }
  return plat::str::base64Encode(bytes);
}

void HXAAdsManager::loadCompactRefusals(const std::string& text, std::int64_t nowMs) {
  const auto bytes = plat::str::base64Decode(text);
  if (!bytes || bytes->size() % kCompactRefusalBytes != 0) return;
  for (std::size_t at = 0; at < bytes->size() && compactRefusals_.size() < videoDownloadOptions().maxCompactRefusals; at += kCompactRefusalBytes) {
    const char* record = bytes->data() + at;
    const Refusal refusal{roomOfCompact(static_cast<std::uint32_t>(getLittleEndian(record + 12, 4))),
                          static_cast<std::int64_t>(getLittleEndian(record + 8, 4)) * 1000};
    if (!refusalExpired(refusal, nowMs)) compactRefusals_[getLittleEndian(record, 8)] = refusal;
  }
}

void HXAAdsManager::loadRefusals() {
  if (refusalsLoaded_) return;
  refusalsLoaded_ = true;
  auto record = plat::Context::current().preferences().dictionaryForKey(kVideoCacheRefusalsKey);
  if (!record || !(*record)["configuration"].is_string() || !(*record)["creatives"].is_object()) return;
  refusalsConfiguration_ = (*record)["configuration"].get<std::string>();
  const std::int64_t now = plat::Context::current().clock().wallMs();
  for (const auto& [name, entry] : (*record)["creatives"].items()) {
    if (!entry.is_object() || !entry.contains("room") || !entry.contains("at") || !entry["room"].is_number_integer() ||
        !entry["at"].is_number_integer())
      continue;
    Refusal refusal{entry["room"].get<std::int64_t>(), entry["at"].get<std::int64_t>()};
    if (!refusalExpired(refusal, now)) refusals_[name] = refusal;
  }
  if (record->contains("compact") && (*record)["compact"].is_string())
    loadCompactRefusals((*record)["compact"].get<std::string>(), now);
  if (record->contains("pastRecordAt") && (*record)["pastRecordAt"].is_number_integer()) {
    const std::int64_t at = (*record)["pastRecordAt"].get<std::int64_t>();
    if (!refusalExpired(Refusal{0, at}, now)) refusalsPastRecordAtMs_ = at;
  }
}

bool HXAAdsManager::refusalsPastRecord(const std::string& configuration) {
  loadRefusals();
  if (!refusalsPastRecordAtMs_ || configuration != refusalsConfiguration_) return false;
  if (!refusalExpired(Refusal{0, *refusalsPastRecordAtMs_}, plat::Context::current().clock().wallMs())) return true;
  refusalsPastRecordAtMs_.reset();
  return false;
}

std::optional<std::int64_t> HXAAdsManager::refusedRoom(const std::string& url, const std::string& configuration) {
  loadRefusals();
  if (configuration != refusalsConfiguration_) return std::nullopt;
  const std::int64_t now = plat::Context::current().clock().wallMs();
  const std::string name = refusalName(url);
  if (auto it = refusals_.find(name); it != refusals_.end() && !refusalExpired(it->second, now)) return it->second.room;
  if (auto it = compactRefusals_.find(refusalKey(name)); it != compactRefusals_.end() && !refusalExpired(it->second, now))
    return it->second.room;
  return std::nullopt;
}

void HXAAdsManager::rememberRefusal(const std::string& url, const std::string& configuration, std::int64_t room) {
  if (url.empty()) return;
  loadRefusals();
  // Refusals of another configuration are forgotten with it.
  if (configuration != refusalsConfiguration_) {
    refusals_.clear();
    compactRefusals_.clear();
    refusalsPastRecordAtMs_.reset();
    refusalsConfiguration_ = configuration;
  }
  // Its video creatives are no longer asked for: the refusals of those still under way add
  // nothing.
  if (refusalsPastRecord(configuration)) return;
  const std::int64_t now = plat::Context::current().clock().wallMs();
  const std::string name = refusalName(url);
  const std::uint64_t key = refusalKey(name);
  const VideoDownloadOptions options = videoDownloadOptions();
  auto expired = [now](const auto& entry) { return refusalExpired(entry.second, now); };
  std::erase_if(refusals_, expired);
  if (!refusals_.count(name) && !compactRefusals_.count(key) && refusals_.size() >= options.maxRefusalsByName &&
      compactRefusals_.size() >= options.maxCompactRefusals) {
    std::erase_if(compactRefusals_, expired);
    if (compactRefusals_.size() >= options.maxCompactRefusals) {
      // A configuration naming more refused creatives than the record holds is hostile: rather
      // than forget some refusals (whose creatives would be asked for again at every launch), the
      // record keeps what it holds and the configuration's video creatives are not preloaded.
      refusalsPastRecordAtMs_ = now;
      plat::log("⚠️ 广告配置被拒的视频素材过多，今日不再预加载其视频");
      scheduleRefusalsWrite();
      return;
    }
  }
  compactRefusals_.erase(key);
  refusals_[name] = Refusal{room, now};
  // The oldest by name move to the compact form; past its bound (when the bound was made
  // smaller) the oldest of that go.
  while (refusals_.size() > options.maxRefusalsByName) {
    auto oldest = std::min_element(refusals_.begin(), refusals_.end(),
                                   [](const auto& a, const auto& b) { return a.second.atMs < b.second.atMs; });
    compactRefusals_[refusalKey(oldest->first)] = compacted(oldest->second);
    refusals_.erase(oldest);
  }
  if (compactRefusals_.size() > options.maxCompactRefusals) {
    // A sixteenth of the bound goes at once: a host refused without end costs one pass over the
    // compact refusals per so many of its creatives, not one per creative.
    std::vector<std::pair<std::int64_t, std::uint64_t>> byAge;
    byAge.reserve(compactRefusals_.size());
    for (const auto& [key, refusal] : compactRefusals_) byAge.emplace_back(refusal.atMs, key);
    const std::size_t drop = byAge.size() - (options.maxCompactRefusals - options.maxCompactRefusals / 16);
    std::nth_element(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(drop), byAge.end());
    for (std::size_t i = 0; i < drop; ++i) compactRefusals_.erase(byAge[i].second);
  }
  scheduleRefusalsWrite();
}

void HXAAdsManager::scheduleRefusalsWrite() {
  if (refusalsWriteScheduled_) return;
  refusalsWriteScheduled_ = true;
  std::weak_ptr<HXAAdsManager> weak = sharedAs<HXAAdsManager>();
  plat::Context::current().dispatcher().main().async([weak] {
    if (auto self = weak.lock()) self->writeRefusals();
  });
}

void HXAAdsManager::writeRefusals() {
  refusalsWriteScheduled_ = false;
  auto& ctx = plat::Context::current();
  const std::int64_t now = ctx.clock().wallMs();
  std::erase_if(compactRefusals_, [now](const auto& entry) { return refusalExpired(entry.second, now); });
  plat::Json creatives = plat::Json::object();
  for (const auto& [name, refusal] : refusals_) creatives[name] = plat::Json{{"room", refusal.room}, {"at", refusal.atMs}};
  plat::Json record{{"configuration", refusalsConfiguration_}, {"creatives", std::move(creatives)}};
  if (!compactRefusals_.empty()) record["compact"] = compactRefusalsText(now);
  if (refusalsPastRecordAtMs_) record["pastRecordAt"] = *refusalsPastRecordAtMs_;
  // The whole preferences file is written (and synced) once for the turn's changes, in order,
  // off the main thread; a write that has not run when the context goes is dropped with it.
  ctx.dispatcher().serial("com.hxa.ads.refusals").async([context = &ctx, record = std::move(record)] {
    if (plat::Context::currentOrNull() != context) return;
    auto& prefs = context->preferences();
    prefs.stageObject(kVideoCacheRefusalsKey, record);
    prefs.synchronize();
  });
}

std::int64_t HXAAdsManager::evictUnnamedVideos(std::int64_t bytes) {
  if (bytes <= 0) return 0;
  // Nothing has changed since nothing could go: nothing can go now either.
  const std::uint64_t changes = cacheChanges_;
  if (nothingToEvictAt_ == changes && nothingToEvictModel_ == adsInfoModel_) return 0;
  ++cacheScans_;
  std::optional<plat::Json> map;
  {
    std::lock_guard lock(mapMu_);
    map = plat::Context::current().preferences().dictionaryForKey(kVideoURLMappingsKey);
  }
  struct Victim {
    bool orphan = false;  // no entry leads to it: nothing can ever play it
    fs::file_time_type written;
    std::string url, entry;
    fs::path path;
    std::int64_t size = 0;
  };
  std::vector<Victim> victims;
  const fs::path cacheFolder = getVideoCacheDirectory();
  std::set<fs::path> mappedFiles;
  std::set<std::string> mappedPackages;
  if (map) {
    for (const auto& [url, value] : map->items()) {
      if (!value.is_string()) continue;
      const std::string entry = value.get<std::string>();
      if (plat::str::endsWith(entry, plat::asset_package::kExtension)) {
        mappedPackages.insert(entry);
      } else {
        std::error_code ec;
        mappedFiles.insert(fs::weakly_canonical(entry, ec));
      }
    }
  }

  // Files and packages with no entry: a file whose entry was lost (preferences reset, an entry
  // replaced by another download of a changed name), or a package whose finish the app never
  // saw. They count against the budget, so they go first. Copies and packages under
  // construction belong to downloads in flight, as do the packages of the HLS downloads running.
  std::error_code listError;
  for (fs::directory_iterator it(cacheFolder, listError), end; !listError && it != end; it.increment(listError)) {
    std::error_code ec;
    const fs::path path = it->path();
    if (plat::str::startsWith(path.filename().string(), kCacheCopyPrefix)) continue;
    if (it->is_symlink(ec) || !it->is_regular_file(ec) || mappedFiles.count(fs::weakly_canonical(path, ec))) continue;
    Victim victim{true, {}, {}, {}, path, static_cast<std::int64_t>(it->file_size(ec))};
    if (ec) continue;
    victim.written = it->last_write_time(ec);
    victims.push_back(std::move(victim));
  }
  std::vector<std::string> packagesInFlight;
  for (const auto& [url, task] : hlsDownloadTasks_) packagesInFlight.push_back(cacheFileNameForURL(url) + "_");
  if (hlsDownloadSession_) {
    listError.clear();
    for (fs::directory_iterator it(hlsDownloadSession_->assetsFolder(), listError), end; !listError && it != end;
         it.increment(listError)) {
      std::error_code ec;
      const std::string name = it->path().filename().string();
      if (plat::str::startsWith(name, kPackagePartPrefix) || !plat::str::endsWith(name, plat::asset_package::kExtension) ||
          it->is_symlink(ec) || !it->is_directory(ec) || mappedPackages.count(name))
        continue;
      bool inFlight = false;
      for (const auto& prefix : packagesInFlight) inFlight = inFlight || plat::str::startsWith(name, prefix);
      if (inFlight) continue;
      Victim victim{true, {}, {}, {}, it->path(), folderBytes(it->path())};
      victim.written = it->last_write_time(ec);
      victims.push_back(std::move(victim));
    }
  }

  // Creatives the configuration no longer names; without a configuration nothing tells which
  // creatives are still wanted.
  if (map && adsInfoModel_) {
    const std::set<std::string>& named = namedURLs();
    for (const auto& [url, value] : map->items()) {
      if (named.count(url) || !value.is_string()) continue;
      Victim victim{false, {}, url, value.get<std::string>(), {}, 0};
      std::error_code ec;
      if (plat::str::endsWith(victim.entry, plat::asset_package::kExtension)) {
        auto path = findMovpkgPath(victim.entry);
        if (!path) continue;
        victim.path = *path;
        victim.size = folderBytes(victim.path);
      } else {
        // Only files of the cache folder are the cache's to delete.
        if (!isInside(victim.entry, cacheFolder) || !fs::is_regular_file(victim.entry, ec)) continue;
        victim.path = victim.entry;
        victim.size = static_cast<std::int64_t>(fs::file_size(victim.path, ec));
        if (ec) continue;
      }
      victim.written = fs::last_write_time(victim.path, ec);
      victims.push_back(std::move(victim));
    }
  }
  std::sort(victims.begin(), victims.end(), [](const Victim& a, const Victim& b) {
    if (a.orphan != b.orphan) return a.orphan;
    if (a.written != b.written) return a.written < b.written;
    return a.url != b.url ? a.url < b.url : a.path < b.path;
  });
  std::int64_t freed = 0;
  for (const auto& victim : victims) {
    if (freed >= bytes) break;
    std::error_code ec;
    fs::remove_all(victim.path, ec);
    if (ec) continue;
    if (!victim.orphan) removeVideoURLMapping(victim.url, victim.entry);
    videoCacheChanged();
    freed += victim.size;
  }
  if (freed == 0) {
    nothingToEvictAt_ = changes;
    nothingToEvictModel_ = adsInfoModel_;
  }
  return freed;
}

HXAAdsManager::Admission HXAAdsManager::admitVideoDownload(const std::string& url, std::int64_t limit) {
  ++admissions_;
  Admission out;
  out.limit = limit;
  out.configuration = configurationFingerprint();
  const std::int64_t budget = videoDownloadOptions().cacheBudgetBytes;
  // Against the ends of MP4 downloads, which move their files in off main.
  std::lock_guard admit(admitMu_);
  const auto refused = refusedRoom(url, out.configuration);
  // Larger than its own limit: no room would take it, so nothing is made for it.
  if (refused == kRefusedWhateverTheRoom) return out;
  // More of its creatives refused than the record holds: the configuration is not preloaded.
  if (refusalsPastRecord(out.configuration)) return out;
  std::int64_t room = budget - restingVideoCacheBytesNow();
  const std::int64_t shortBy = limit - (room - videoCacheReservedBytes());
  if (shortBy > 0 && evictUnnamedVideos(shortBy) > 0) room = budget - restingVideoCacheBytesNow();
  out.cap = room;
  if (refused && room <= *refused) return out;
  {
    std::lock_guard lock(budgetMu_);
    if (room - reservedBytes_ >= limit) {
      out.cap = limit;
    } else if (reservedBytes_ > 0) {
      out.kind = Admission::Wait;  // the downloads in flight may leave room when they end
      return out;
    }
    // Otherwise less than its limit is left and nothing is in flight: a small creative may
    // still fit in what is left.
    if (out.cap > 0) {
      out.kind = Admission::Start;
      reservedBytes_ += out.cap;
      peakBytes_ = std::max(peakBytes_, budget - room + reservedBytes_);
      return out;
    }
  }
  rememberRefusal(url, out.configuration, room);
  return out;
}

void HXAAdsManager::releaseVideoReservation(std::int64_t bytes) {
  {
    std::lock_guard lock(budgetMu_);
    reservedBytes_ -= bytes;
  }
  videoCacheChanged();
  std::weak_ptr<HXAAdsManager> weak = sharedAs<HXAAdsManager>();
  plat::Context::current().dispatcher().main().async([weak] {
    if (auto self = weak.lock()) self->startWaitingDownloads();
  });
}

void HXAAdsManager::startWaitingDownloads() {
  if (waitingDownloads_.empty()) return;
  std::vector<WaitingDownload> waiting;
  waiting.swap(waitingDownloads_);
  // Each tries again in request order; one that still finds no room waits again, and so do the
  // ones of its kind after it (the same limit finds the same room) without being asked, so that
  // each end of a download costs a few decisions, not one for every download waiting.
  bool mp4Waits = false, hlsWaits = false;
  for (auto& download : waiting) {
    bool& waits = download.hls ? hlsWaits : mp4Waits;
    if (waits) {
      waitingDownloads_.push_back(std::move(download));
      continue;
    }
    const std::size_t before = waitingDownloads_.size();
    if (download.hls) {
      hlsWaiting_.erase(download.url);
      admitHLSDownload(download.url);
    } else {
      predownloadVideo(download.url, std::move(download.completion));
    }
    waits = waitingDownloads_.size() > before;
  }
}

std::optional<std::int64_t> HXAAdsManager::refusalToRemember(const std::optional<NetError>& error,
                                                             const Admission& admission) {
  if (!error || error->domain != plat::net::kURLErrorDomain || error->code != plat::net::kURLErrorDataLengthExceedsMaximum)
    return std::nullopt;
  return admission.cap < admission.limit ? admission.cap : kRefusedWhateverTheRoom;
}

fs::path HXAAdsManager::getVideoCacheDirectory() const {
  fs::path dir = plat::Context::current().sandbox().caches() / kVideoCacheFolder;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) fs::create_directories(dir, ec);
  return dir;
}

std::string HXAAdsManager::cacheFileNameForURL(const std::string& url) {
  const std::string hash = std::to_string(HXAApiKeyManager::stableHash(url));
  if (isHLSVideo(url)) return "hls_" + hash;
  std::string ext = pathExtension(url);
  return hash + "." + (ext.empty() ? std::string("mp4") : ext);
}

void HXAAdsManager::predownloadVideo(const std::string& url, DownloadCallback completion) {
  auto& ctx = plat::Context::current();
  if (url.empty()) {
    if (completion) completion(std::nullopt, adsError(-1, "视频 URL 为空"));
    return;
  }
  if (isHLSVideo(url)) return downloadHLSVideo(url, std::move(completion));
  if (auto path = getCachedVideoPath(url)) {
    if (completion) completion(path, std::nullopt);
    return;
  }
  // No room for it: the ad stays uncached, as after a failed download.
  const Admission admission = admitVideoDownload(url, videoDownloadOptions().maxVideoBytes);
  if (admission.kind == Admission::Wait) {
    waitingDownloads_.push_back({url, std::move(completion), false});
    return;
  }
  if (admission.kind == Admission::Refuse) {
    if (completion) completion(std::nullopt, adsError(-1, kCacheFullMessage));
    return;
  }
  // Each download lands in a temporary file of its own, so two downloads of one URL never
  // share partial data; the finished file is then moved into the cache folder. The transfer
  // stops (and leaves no file) once the decoded body passes the room held for it.
  plat::net::DownloadRequest request;
  request.url = url;
  request.destination = ctx.sandbox().temporary() / (kVideoTempPrefix + plat::str::uuid() + ".tmp");
  request.resume = false;
  request.maxBytes = admission.cap;
  std::weak_ptr<HXAAdsManager> weak = sharedAs<HXAAdsManager>();
  auto& queue = ctx.dispatcher().global();
  auto& main = ctx.dispatcher().main();
  auto reply = [&main, completion](std::optional<std::string> location, std::optional<NetError> error) {
    if (!completion) return;
    main.async([completion, location = std::move(location), error = std::move(error)] { completion(location, error); });
  };
  plat::net::httpClient(ctx).download(
      std::move(request), nullptr,
      [weak, url, reply, admission, &main](std::optional<fs::path> file, long status, std::optional<NetError> error) {
        std::error_code ec;
        auto self = weak.lock();
        // Every end gives the room held for the download back; one that ran out of room, or
        // past its own limit, is remembered, so that it is not fetched again while nothing
        // changes.
        auto fail = [&](NetError failure) {
          if (file) fs::remove(*file, ec);
          if (self) {
            if (auto refused = refusalToRemember(failure, admission)) {
              main.async([weak, url, admission, room = *refused] {
                if (auto manager = weak.lock()) manager->rememberRefusal(url, admission.configuration, room);
              });
            }
            self->releaseVideoReservation(admission.cap);
          }
          reply(std::nullopt, std::move(failure));
        };
        const long answered = error && error->httpStatus ? error->httpStatus : status;
        if (error && !(error->domain == plat::net::kResponseErrorDomain && answered > 0))
          return fail(*error);  // transport error
        if (answered != 200)
          return fail(adsError(answered, plat::str::fmt("HTTP 状态码错误: %ld", static_cast<long>(answered))));
        if (!self || !file) {
          if (file) fs::remove(*file, ec);
          if (self) self->releaseVideoReservation(admission.cap);
          return;
        }
        // A 200 whose body is empty or is no video is no creative: nothing is kept.
        if (!looksLikeVideo(*file)) return fail(adsError(-1, "下载的视频为空或无效"));
        const fs::path folder = self->getVideoCacheDirectory();
        const fs::path destination = folder / cacheFileNameForURL(url);
        std::optional<NetError> moveError;
        {
          // The budget again, now that the size is known (room held for this download covers
          // it unless the cache grew by other means meanwhile).
          std::lock_guard admit(self->admitMu_);
          std::error_code sizeError;
          const auto size = static_cast<std::int64_t>(fs::file_size(*file, sizeError));
          const std::int64_t replaced =
              fs::is_regular_file(destination, ec) ? static_cast<std::int64_t>(fs::file_size(destination, ec)) : 0;
          if (sizeError || !self->fitsVideoCacheBudget(size - replaced)) {
            moveError = adsError(-1, kCacheFullMessage);
          } else {
            fs::remove(destination, ec);
            fs::rename(*file, destination, ec);
            if (ec) {
              // Another file system: a copy under a temporary name in the cache folder, renamed
              // once whole, so that the cache never holds half a file under a creative's name.
              const fs::path copy = folder / (kCacheCopyPrefix + plat::str::uuid());
              std::error_code copyError;
              fs::copy_file(*file, copy, fs::copy_options::overwrite_existing, copyError);
              if (!copyError) fs::rename(copy, destination, copyError);
              fs::remove(*file, ec);
              if (copyError) {
                fs::remove(copy, ec);
                moveError = NetError{"NSCocoaErrorDomain", copyError.value(), copyError.message(), 0};
              }
            }
            if (!moveError) self->saveVideoURLMapping(url, destination.string());
          }
        }
        if (moveError) return fail(*moveError);
        // The file counts at rest now: its room goes back.
        self->releaseVideoReservation(admission.cap);
        reply(destination.string(), std::nullopt);
      },
      &queue);
}

void HXAAdsManager::downloadHLSVideo(const std::string& url, DownloadCallback completion) {
  if (url.empty()) {
    if (completion) completion(std::nullopt, adsError(-1, "视频 URL 为空"));
    return;
  }
  if (auto path = getCachedVideoPath(url)) {
    if (completion) completion(path, std::nullopt);
    return;
  }
  if (hlsDownloadTasks_.count(url) || hlsWaiting_.count(url)) {
    if (!completion) return;
    auto waiting = hlsDownloadCompletions_.find(url);
    if (waiting == hlsDownloadCompletions_.end()) {
      hlsDownloadCompletions_[url] = std::move(completion);
    } else {
      DownloadCallback earlier = std::move(waiting->second);
      waiting->second = [earlier, completion](std::optional<std::string> location, std::optional<NetError> error) {
        earlier(location, error);
        completion(location, error);
      };
    }
    return;
  }
  if (completion) hlsDownloadCompletions_[url] = std::move(completion);
  admitHLSDownload(url);
}

void HXAAdsManager::admitHLSDownload(const std::string& url) {
  const Admission admission = admitVideoDownload(url, videoDownloadOptions().maxPackageBytes);
  if (admission.kind == Admission::Wait) {
    hlsWaiting_.insert(url);
    waitingDownloads_.push_back({url, nullptr, true});
    return;
  }
  if (admission.kind == Admission::Refuse) {
    if (DownloadCallback waiting = endHLSDownload(url)) waiting(std::nullopt, adsError(-1, kCacheFullMessage));
    return;
  }
  startHLSDownload(url, admission);
}

void HXAAdsManager::startHLSDownload(const std::string& url, const Admission& admission) {
  plat::net::AssetDownloadOptions options;
  options.minimumRequiredMediaBitrate = 0;
  options.maxSegments = videoDownloadOptions().maxPackageSegments;
  options.maxBytes = admission.cap;
  hlsAdmissions_[url] = admission;
  auto task = hlsDownloadSession_->makeAssetDownloadTask(url, cacheFileNameForURL(url), options);
  hlsDownloadTasks_[url] = task;
  task->resume();
}

std::optional<std::string> HXAAdsManager::findURLForDownloadTask(const plat::net::AssetDownloadTask& task) const {
  for (const auto& [url, recorded] : hlsDownloadTasks_)
    if (recorded.get() == &task) return url;
  return std::nullopt;
}

HXAAdsManager::DownloadCallback HXAAdsManager::endHLSDownload(const std::string& url) {
  DownloadCallback waiting;
  if (auto it = hlsDownloadCompletions_.find(url); it != hlsDownloadCompletions_.end()) {
    waiting = std::move(it->second);
    hlsDownloadCompletions_.erase(it);
  }
  hlsDownloadTasks_.erase(url);
  if (auto it = hlsAdmissions_.find(url); it != hlsAdmissions_.end()) {
    const std::int64_t held = it->second.cap;
    hlsAdmissions_.erase(it);
    releaseVideoReservation(held);
  }
  return waiting;
}

void HXAAdsManager::assetDownloadDidFinishDownloadingTo(plat::net::AssetDownloadTask& task, const fs::path& location) {
  auto url = findURLForDownloadTask(task);
  if (!url) return;
  DownloadCallback waiting = endHLSDownload(*url);
  std::error_code ec;
  if (fs::is_directory(location, ec)) {
    // The package is in the cache already: over the budget (downloads that ran side by side
    // took the room), it goes again.
    bool fits = true;
    {
      std::lock_guard admit(admitMu_);
      fits = fitsVideoCacheBudget(0);
      if (!fits) fs::remove_all(location, ec);
      videoCacheChanged();
    }
    if (!fits) {
      if (waiting) waiting(std::nullopt, adsError(-1, kCacheFullMessage));
      return;
    }
    const std::string name = location.filename().string();
    saveVideoURLMapping(*url, name);
    if (waiting) waiting(name, std::nullopt);
  } else if (waiting) {
    waiting(std::nullopt, adsError(-1, "下载的 .movpkg 目录不存在"));
  }
}

void HXAAdsManager::assetDownloadDidCompleteWithError(plat::net::AssetDownloadTask& task,
                                                      const std::optional<NetError>& error) {
  if (!error) return;
  auto url = findURLForDownloadTask(task);
  if (!url) return;
  // A package that ran out of the room held for it, or past its own limit, is remembered, so
  // that it is not fetched again while nothing changes.
  if (auto admission = hlsAdmissions_.find(*url); admission != hlsAdmissions_.end()) {
    if (auto refused = refusalToRemember(error, admission->second))
      rememberRefusal(*url, admission->second.configuration, *refused);
  }
  if (DownloadCallback waiting = endHLSDownload(*url)) waiting(std::nullopt, error);
}

void HXAAdsManager::assetDownloadDidLoadTimeRange(plat::net::AssetDownloadTask& task, double loadedSeconds,
                                                  double expectedSeconds) {
  (void)task;
  (void)loadedSeconds;
  (void)expectedSeconds;
}

// ---- the URL map ----

void HXAAdsManager::saveVideoURLMapping(const std::string& url, const std::string& localPath) {
  if (url.empty() || localPath.empty()) return;
  auto& prefs = plat::Context::current().preferences();
  std::lock_guard lock(mapMu_);
  lostVideos_.erase(url);
  plat::Json map = prefs.dictionaryForKey(kVideoURLMappingsKey).value_or(plat::Json::object());
  map[url] = localPath;
  prefs.setObject(kVideoURLMappingsKey, map);
  videoCacheChanged();
  prefs.synchronize();
}

std::optional<std::string> HXAAdsManager::getVideoURLMapping(const std::string& url) const {
  if (url.empty()) return std::nullopt;
  std::lock_guard lock(mapMu_);
  auto map = plat::Context::current().preferences().dictionaryForKey(kVideoURLMappingsKey);
  if (!map) return std::nullopt;
  auto it = map->find(url);
  if (it == map->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void HXAAdsManager::removeVideoURLMapping(const std::string& url, const std::optional<std::string>& onlyIf) {
  if (url.empty()) return;
  auto& prefs = plat::Context::current().preferences();
  std::lock_guard lock(mapMu_);
  auto map = prefs.dictionaryForKey(kVideoURLMappingsKey);
  if (!map || !map->contains(url)) return;
  // A download that finished meanwhile may have stored a new entry: that one stays.
  if (onlyIf && !((*map)[url].is_string() && (*map)[url].get<std::string>() == *onlyIf)) return;
  map->erase(url);
  prefs.setObject(kVideoURLMappingsKey, *map);
  videoCacheChanged();
  prefs.synchronize();
}

std::optional<std::string> HXAAdsManager::findMovpkgPath(const std::string& packageName) const {
  if (packageName.empty()) return std::nullopt;
  std::error_code ec;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(plat::Context::current().sandbox().library(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (plat::str::startsWith(name, plat::asset_package::kFolderPrefix) && it->is_directory(ec)) folders.push_back(it->path());
  }
  if (ec) return std::nullopt;
  std::sort(folders.begin(), folders.end());
  for (const auto& folder : folders) {
    std::error_code listError;
    for (fs::directory_iterator it(folder, listError), end; !listError && it != end; it.increment(listError)) {
      if (it->path().filename() == packageName && it->is_directory(listError)) return it->path().string();
    }
  }
  return std::nullopt;
}

std::optional<std::string> HXAAdsManager::getCachedVideoPath(const std::string& url) {
  auto entry = getVideoURLMapping(url);
  if (!entry) return std::nullopt;
  if (plat::str::endsWith(*entry, plat::asset_package::kExtension)) {
    if (auto path = findMovpkgPath(*entry)) return path;
    removeVideoURLMapping(url, entry);
    return std::nullopt;
  }
  std::error_code ec;
  if (fs::exists(*entry, ec)) return entry;
  removeVideoURLMapping(url, entry);
  return std::nullopt;
}

bool HXAAdsManager::isVideoCached(const std::string& url) { return getCachedVideoPath(url).has_value(); }

bool HXAAdsManager::isAdCreativeCached(const ItemPtr& item) {
  const std::string url = creativeURL(item);
  if (isType(item, kTypeImage)) {
    if (url.empty()) return false;
    auto& loader = plat::net::imageLoader(plat::Context::current());
    return loader.diskImageDataExistsWithKey(loader.cacheKeyForURL(url));
  }
  if (isType(item, kTypeVideo)) return isHLSVideo(url) ? !playsNothing(url) || isVideoCached(url) : isVideoCached(url);
  return false;
}

std::shared_ptr<plat::media::PlayerItem> HXAAdsManager::getPlayerItemForCachedVideo(const std::string& url) {
  using plat::media::Asset;
  using plat::media::PlayerItem;
  // Without a local copy a creative streams its address (an HLS stream is checked and bounded by
  // the player), but one that proved unplayable (or an MP4 whose copy went missing), or a package
  // the cache refused, gets an item with nothing to play rather than its remote files, fetched
  // again at every show.
  auto remote = [this, &url] { return PlayerItem::withURL(playsNothing(url) ? std::string() : url); };
  auto entry = getVideoURLMapping(url);
  if (!entry) return remote();
  if (plat::str::endsWith(*entry, plat::asset_package::kExtension)) {
    auto path = findMovpkgPath(*entry);
    if (!path) {
      removeVideoURLMapping(url, entry);
      return remote();
    }
    auto asset = Asset::withURL(*path);
    if (plat::media::loadKeysWaiting(asset, {"playable", "tracks"}, kPackageKeysWait)) return PlayerItem::withAsset(asset);
    return remote();
  }
  std::error_code ec;
  if (fs::exists(*entry, ec)) return PlayerItem::withURL(*entry);
  removeVideoURLMapping(url, entry);
  // A missing MP4 has only its unbounded remote file to fall back on; an HLS stream is bounded.
  if (!isHLSVideo(url)) {
    std::lock_guard lock(mapMu_);
    lostVideos_.insert(url);
  }
  return remote();
}

bool HXAAdsManager::playsNothing(const std::string& url) {
  {
    std::lock_guard lock(mapMu_);
    if (lostVideos_.count(url)) return true;
  }
  return isHLSVideo(url) && refusedRoom(url, configurationFingerprint()).has_value();
}

void HXAAdsManager::dropUnplayableVideo(const std::string& url, const std::string& entry) {
  if (url.empty()) return;
  // A stream that failed (no entry then): it is not streamed again, unless a download has cached
  // the creative meanwhile.
  if (entry.empty()) {
    if (getVideoURLMapping(url)) return;
    std::lock_guard lock(mapMu_);
    lostVideos_.insert(url);
    return;
  }
  if (getVideoURLMapping(url) != entry) return;
  removeVideoURLMapping(url, entry);
  {
    std::lock_guard lock(mapMu_);
    lostVideos_.insert(url);
  }
  // The local copy goes with its entry (a package is found by name under the asset folders).
  std::error_code ec;
  if (plat::str::endsWith(entry, plat::asset_package::kExtension)) {
    if (auto path = findMovpkgPath(entry)) fs::remove_all(*path, ec);
  } else if (isInside(entry, getVideoCacheDirectory())) {
    fs::remove(entry, ec);
  }
  videoCacheChanged();
  plat::log("⚠️ 广告视频无法播放，已移出缓存: " + url);
}

// ---- selection ----

std::uint64_t HXAAdsManager::randomBelow(std::uint64_t bound) {
  return plat::random(plat::Context::current()).uniform(bound);
}

HXAAdsManager::ItemList HXAAdsManager::filterCachedAds(const ItemList& items) {
  ItemList out;
  for (const auto& item : items)
    if (item && isAdCreativeCached(item)) out.push_back(item);
  return out;
}

HXAAdsManager::ItemPtr HXAAdsManager::selectAdToShow(const std::string& key) {
  auto type = getAdsType(key);
  if (!type || !type->items || type->items->empty()) return nullptr;
  ItemList candidates = filterCachedAds(*type->items);
  if (candidates.empty()) return nullptr;
  ItemList pool = candidates;
  if (candidates.size() >= 2) {
    if (auto last = lastShownAdIds_.find(key); last != lastShownAdIds_.end()) {
      ItemList others;
      for (const auto& item : candidates)
        if (item->ad_id != last->second) others.push_back(item);
      if (!others.empty()) pool = std::move(others);
    }
  }
  ItemPtr picked = pool[randomBelow(pool.size())];
  lastShownAdIds_[key] = picked->ad_id;
  return picked;
}

HXAAdsManager::ItemPtr HXAAdsManager::selectAudioPrerollAd() {
  auto type = getAdsType("audio_preroll");
  if (!type || !type->items || type->items->empty()) return nullptr;
  if (filterCachedAds(*type->items).empty()) return nullptr;
  return selectAdToShow("audio_preroll");
}

HXAAdsManager::ItemList HXAAdsManager::getBannerAds(const std::vector<std::string>& keys) {
  ItemList result;
  for (const auto& key : keys) {
    auto type = getAdsType(key);
    if (!type || !type->items) continue;
    for (const auto& item : *type->items) {
      if (!item || !item->creative_url) continue;
      if ((isType(item, kTypeImage) && !isImageCreativeRefused(*item->creative_url)) ||
          (isType(item, kTypeVideo) && isAdCreativeCached(item)))
        result.push_back(item);
    }
  }
  if (result.empty()) return {};
  return sortAds(result);
}

HXAAdsManager::ItemList HXAAdsManager::sortAds(const ItemList& items) {
  if (items.empty()) return {};
  const bool anyOrder = std::any_of(items.begin(), items.end(), [](const ItemPtr& i) { return i->order > 0; });
  if (anyOrder) return sortAdsByOrder(items);
  const bool anyWeight = std::any_of(items.begin(), items.end(), [](const ItemPtr& i) { return i->weight > 0; });
  if (anyWeight) {
    ItemList rest = items, out;
    while (!rest.empty()) {
      ItemPtr drawn = selectAdByWeight(rest);
      out.push_back(drawn);
      rest.erase(std::find(rest.begin(), rest.end(), drawn));
    }
    return out;
  }
  ItemList out = items;
  for (std::size_t i = out.size() - 1; i >= 1; --i) std::swap(out[i], out[randomBelow(i + 1)]);
  return out;
}

HXAAdsManager::ItemList HXAAdsManager::sortAdsByOrder(const ItemList& items) {
  ItemList out = items;
  std::stable_sort(out.begin(), out.end(), [](const ItemPtr& a, const ItemPtr& b) { return a->order < b->order; });
  return out;
}

HXAAdsManager::ItemPtr HXAAdsManager::selectAdByWeight(const ItemList& items) {
  if (items.empty()) return nullptr;
  // Negative weights count as 0; sums saturate at the 64-bit limit instead of wrapping.
  auto weightOf = [](const ItemPtr& item) { return static_cast<std::uint64_t>(std::max<std::int64_t>(item->weight, 0)); };
  auto add = [](std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
  };
  std::uint64_t total = 0;
  for (const auto& item : items) total = add(total, weightOf(item));
  if (total == 0) return items[randomBelow(items.size())];
  const std::uint64_t r = randomBelow(total);
  std::uint64_t running = 0;
  for (const auto& item : items) {
    running = add(running, weightOf(item));
    if (running > r) return item;
  }
  return items.front();
}

// ---- image creatives that failed or found no room ----

bool HXAAdsManager::isImageCreativeRefused(const std::string& url) {
  auto& ctx = plat::Context::current();
  return ctx.state<HXAAdImageRecord>().refused(url, configurationFingerprint(), ctx.clock().wallMs());
}

void HXAAdsManager::recordImageCreativeEnd(const std::string& url, const std::optional<plat::net::NetError>& error) {
  auto& ctx = plat::Context::current();
  ctx.state<HXAAdImageRecord>().record(url, error, configurationFingerprint(), ctx.clock().wallMs());
}

void HXAAdsManager::keepNamedImageCreatives() {
  if (!adsInfoModel_) getAdsCache();
  if (!adsInfoModel_) return;
  const auto named = namedCreativeURLs();
  plat::net::imageLoader(plat::Context::current()).keepOnlyAdImages({named.begin(), named.end()});
}
