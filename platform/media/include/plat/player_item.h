#pragma once
// What an ad video player plays: an asset (a local file, an offline package made by the asset
// download session, or a remote URL) and the player item over it. An asset loads the values of
// named keys ("playable", "tracks") asynchronously through the context's key loader; a caller
// that needs them before it goes on waits for the answer with a bound (loadKeysWaiting).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/object.h"

namespace plat {
class Context;
}

namespace plat::media {

enum class KeyStatus { Unknown, Loading, Loaded, Failed };

class Asset : public std::enable_shared_from_this<Asset> {
 public:
  enum class Kind { LocalFile, Package, Remote };

  // A remote http(s) URL, a "file://" URL or a plain path; a path ending ".movpkg" (or a
  // directory) is a package.
  static std::shared_ptr<Asset> withURL(const std::string& urlOrPath);

  Kind kind() const { return kind_; }
  bool isLocal() const { return kind_ != Kind::Remote; }
  // The path (local kinds) or the URL (remote).
  const std::string& location() const { return location_; }
  // What a player opens: the package's playlist, the file's path, or the remote URL.
  std::string playbackSource() const;

  // Asks the context's key loader for the keys; `completion` runs once, on a global queue,
  // when every key has an answer. Keys already asked for are asked again.
  void loadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> completion);
  KeyStatus statusOfValue(const std::string& key) const;

 private:
  Kind kind_ = Kind::Remote;
  std::string location_;
  mutable std::mutex mu_;
  std::map<std::string, KeyStatus> status_;
};
using AssetPtr = std::shared_ptr<Asset>;

// Answers key values for assets. The context's loader is the installed service, else the
// default one: a local file is playable when it exists and is not empty; a package when its
// playlist and every file it names exist; a remote asset is taken as playable. Answers come
// on a global queue.
class AssetKeyLoader {
 public:
  virtual ~AssetKeyLoader() = default;
  using Answer = std::map<std::string, KeyStatus>;
  virtual void load(const AssetPtr& asset, const std::vector<std::string>& keys,
                    std::function<void(Answer)> done) = 0;
};
std::shared_ptr<AssetKeyLoader> makeDefaultAssetKeyLoader(Context& ctx);
AssetKeyLoader& assetKeyLoader(Context& ctx);

// Loads the keys and blocks the calling thread until they are answered or `timeoutSeconds`
// pass; true when the answer came in time (whatever the loaded values are).
bool loadKeysWaiting(const AssetPtr& asset, const std::vector<std::string>& keys, double timeoutSeconds);

class PlayerItem : public plat::Object {
 public:
  static std::shared_ptr<PlayerItem> withAsset(AssetPtr asset);
  static std::shared_ptr<PlayerItem> withURL(const std::string& urlOrPath);
  std::string className() const override { return "AVPlayerItem"; }

  const AssetPtr& asset() const { return asset_; }
  Asset::Kind kind() const { return asset_->kind(); }
  std::string playbackSource() const { return asset_->playbackSource(); }

 private:
  AssetPtr asset_;
};
using PlayerItemPtr = std::shared_ptr<PlayerItem>;

}  // namespace plat::media
