/*
 * Turns a URL or path into an Asset of one of three kinds: Remote, Package or LocalFile. Loading
 * an asset's keys marks them Loading under the asset's mutex, then passes them to the
 * AssetKeyLoader service in the current context. When that service is absent, the default loader
 * is installed; it checks the asset's files on the global queue and gives every key one shared
 * status. loadKeysWaiting blocks on a semaphore until that answer arrives, and PlayerItem wraps an
 * asset for playback.
 */
#include "plat/player_item.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plat/asset_package.h"
#include "plat/context.h"
#include "plat/strings.h"

namespace fs = std::filesystem;

namespace plat::media {

namespace {

std::string pathFromFileURL(const std::string& url) {
  if (!str::startsWith(url, "file://")) return url;
  std::string path = url.substr(7);
  // Percent escapes of a file URL.
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A '%' without two characters after it, or one whose pair unhex rejects, is copied as it is.
    if (path[i] == '%' && i + 2 < path.size()) {
      if (auto byte = str::unhex(path.substr(i + 1, 2))) {
        out += *byte;
        i += 2;
        continue;
      }
    }
    out += path[i];
  }
  return out;
}

// Any other scheme counts as remote; plain paths and file URLs stay local.
bool isRemote(const std::string& url) { return url.find("://") != std::string::npos && !str::startsWith(url, "file://"); }

// A package is playable when its playlist and every file the playlist names exist.
bool packagePlayable(const fs::path& package) {
  std::ifstream in(package / asset_package::kPlaylistName);
  if (!in) return false;
  std::string line;
  bool any = false;
  std::error_code ec;
  while (std::getline(in, line)) {
    line = str::trim(line);
    if (line.empty() || line[0] == '#') continue;
    // An entry that names a scheme or holds ".." makes the whole package unplayable, as does any
    // entry that is not a regular file.
    if (line.find("://") != std::string::npos || line.find("..") != std::string::npos) return false;
    if (!fs::is_regular_file(package / line, ec)) return false;
    any = true;
  }
  // A playlist with only blank or '#' lines gives false.
  return any;
}

class DefaultKeyLoader final : public AssetKeyLoader {
 public:
  explicit DefaultKeyLoader(Context& ctx) : ctx_(ctx) {}
  void load(const AssetPtr& asset, const std::vector<std::string>& keys, std::function<void(Answer)> done) override {
    // The check and the call to done both run on the global queue, never on the caller's thread.
    ctx_.dispatcher().global().async([asset, keys, done = std::move(done)] {
      std::error_code ec;
      bool playable = true;
      switch (asset->kind()) {
        case Asset::Kind::Package: playable = packagePlayable(asset->location()); break;
        case Asset::Kind::LocalFile:
          playable = fs::is_regular_file(asset->location(), ec) && fs::file_size(asset->location(), ec) > 0;
          break;
        // A remote asset is not probed here, so all its keys load.
        case Asset::Kind::Remote: playable = true; break;
      }
      Answer answer;
      for (const auto& key : keys) answer[key] = playable ? KeyStatus::Loaded : KeyStatus::Failed;
      done(std::move(answer));
    });
  }

 private:
  Context& ctx_;
};

}  // namespace

std::shared_ptr<Asset> Asset::withURL(const std::string& urlOrPath) {
  auto asset = std::make_shared<Asset>();
  if (isRemote(urlOrPath)) {
    asset->kind_ = Kind::Remote;
    asset->location_ = urlOrPath;
    return asset;
  }
  asset->location_ = pathFromFileURL(urlOrPath);
  std::error_code ec;
  // An existing directory counts as a package even without the package extension.
  const bool package = str::endsWith(asset->location_, asset_package::kExtension) || fs::is_directory(asset->location_, ec);
  asset->kind_ = package ? Kind::Package : Kind::LocalFile;
  return asset;
}

std::string Asset::playbackSource() const {
  if (kind_ == Kind::Package) return (fs::path(location_) / asset_package::kPlaylistName).string();
  return location_;
}

void Asset::loadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> completion) {
  {
    std::lock_guard lock(mu_);
    // Keys read Loading from here until the loader answers; self keeps the asset alive until the
    // callback runs.
    for (const auto& key : keys) status_[key] = KeyStatus::Loading;
  }
  auto self = shared_from_this();
  assetKeyLoader(Context::current()).load(self, keys, [self, completion = std::move(completion)](AssetKeyLoader::Answer answer) {
    {
      std::lock_guard lock(self->mu_);
      // A key missing from the answer stays Loading.
      for (const auto& [key, status] : answer) self->status_[key] = status;
    }
    // The completion runs on the loader's thread, after the lock is released.
    if (completion) completion();
  });
}

KeyStatus Asset::statusOfValue(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = status_.find(key);
  // A key never requested reads as Unknown.
  return it == status_.end() ? KeyStatus::Unknown : it->second;
}

std::shared_ptr<AssetKeyLoader> makeDefaultAssetKeyLoader(Context& ctx) { return std::make_shared<DefaultKeyLoader>(ctx); }

AssetKeyLoader& assetKeyLoader(Context& ctx) {
  // The first call installs the default loader; later calls use whatever loader the context
  // already holds.
  if (auto loader = ctx.service<AssetKeyLoader>()) return *loader;
  ctx.setService<AssetKeyLoader>(makeDefaultAssetKeyLoader(ctx));
  return *ctx.service<AssetKeyLoader>();
}

bool loadKeysWaiting(const AssetPtr& asset, const std::vector<std::string>& keys, double timeoutSeconds) {
  auto semaphore = Context::current().dispatcher().semaphore(0);
  asset->loadValuesAsynchronously(keys, [semaphore] { semaphore->signal(); });
  // On timeout this returns the wait's result while the load goes on, so keys may still read
  // Loading.
  return semaphore->wait(timeoutSeconds);
}

std::shared_ptr<PlayerItem> PlayerItem::withAsset(AssetPtr asset) {
  auto item = std::make_shared<PlayerItem>();
  item->asset_ = std::move(asset);
  return item;
}

std::shared_ptr<PlayerItem> PlayerItem::withURL(const std::string& urlOrPath) { return withAsset(Asset::withURL(urlOrPath)); }

}  // namespace plat::media
