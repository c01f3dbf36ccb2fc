#include "plat/net/image_loader.h"

#include <atomic>

#include "plat/context.h"
#include "plat/dispatch.h"

namespace plat::net {

namespace {

class LoadOp final : public ImageLoadToken {
 public:
  void cancel() override {
    cancelled = true;
    std::lock_guard lock(mu);
    if (task) task->cancel();
  }
  void setTask(HttpTaskPtr t) {
    std::lock_guard lock(mu);
    task = std::move(t);
    if (cancelled && task) task->cancel();
  }
  std::atomic<bool> cancelled{false};

 private:
  std::mutex mu;
  HttpTaskPtr task;
};

NetError decodeError() { return NetError{kURLErrorDomain, kURLErrorBadServerResponse, "The image data could not be decoded.", 0}; }

NetError tooLargeError(std::pair<int, int> size) {
  return NetError{kResponseErrorDomain, kResponseImageTooLarge,
                  "The image is too large (" + std::to_string(size.first) + " × " + std::to_string(size.second) +
                      " pixels).",
                  0};
}

// The header's size when it is over the budget.
std::optional<std::pair<int, int>> overBudget(std::string_view data, std::int64_t maxPixels) {
  auto size = imageSize(data);
  if (size && static_cast<std::int64_t>(size->first) * size->second > maxPixels) return size;
  return std::nullopt;
}

}  // namespace

ImageLoader::ImageLoader(Context& ctx, HttpClient& client, std::filesystem::path diskFolder)
    : ctx_(ctx), client_(client), disk_(std::move(diskFolder), ctx.dispatcher()) {}

ImagePtr ImageLoader::imageFromMemoryCacheForKey(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = memory_.find(key);
  if (it == memory_.end()) return nullptr;
  auto& self = const_cast<ImageLoader&>(*this);
  self.lru_.splice(self.lru_.begin(), self.lru_, it->second);
  return it->second->second;
}

void ImageLoader::memoryPut(const std::string& key, const ImagePtr& image) {
  std::lock_guard lock(mu_);
  if (auto it = memory_.find(key); it != memory_.end()) {
    memoryBytes_ -= it->second->second->byteCost();
    lru_.erase(it->second);
    memory_.erase(it);
  }
  lru_.emplace_front(key, image);
  memory_[key] = lru_.begin();
  memoryBytes_ += image->byteCost();
  while (memoryBytes_ > memoryLimit_ && lru_.size() > 1) {
    auto& last = lru_.back();
    memoryBytes_ -= last.second->byteCost();
    memory_.erase(last.first);
    lru_.pop_back();
  }
}

ImageLoadTokenPtr ImageLoader::loadImage(const std::string& url, ImageCompletion completion) {
  auto op = std::make_shared<LoadOp>();
  const auto key = cacheKeyForURL(url);
  if (auto image = imageFromMemoryCacheForKey(key)) {
    if (completion) completion(image, std::nullopt, ImageCacheType::Memory);
    return op;
  }
  Queue& main = ctx_.dispatcher().main();
  Queue& background = ctx_.dispatcher().global();
  std::weak_ptr<ImageLoader> weak = weak_from_this();
  auto finish = [op, completion, &main](ImagePtr image, std::optional<NetError> error, ImageCacheType from) {
    main.async([op, completion, image, error, from] {
      if (!op->cancelled && completion) completion(image, error, from);
    });
  };
  background.async([weak, op, url, key, finish, &background, this] {
    auto self = weak.lock();
    if (!self || op->cancelled) return;
    if (auto data = disk_.dataForKey(key)) {
      // An image stored before the budget held (or under a larger one) is dropped, not decoded.
      if (auto size = overBudget(*data, maxPixels_)) {
        disk_.removeObjectForKey(key);
        finish(nullptr, tooLargeError(*size), ImageCacheType::None);
        return;
      }
      if (auto decoded = decodeImage(*data, maxPixels_)) {
        auto image = std::make_shared<const DecodedImage>(std::move(*decoded));
        memoryPut(key, image);
        finish(image, std::nullopt, ImageCacheType::Disk);
        return;
      }
      disk_.removeObjectForKey(key);  // unreadable data is fetched again
    }
    if (url.empty()) {
      finish(nullptr, NetError{kURLErrorDomain, kURLErrorBadURL, "bad URL", 0}, ImageCacheType::None);
      return;
    }
    HttpRequest req;
    req.url = url;
    req.timeout = timeout_;
    req.headers = {{"Accept", "image/*,*/*;q=0.8"}};
    req.maxBodyBytes = maxBodyBytes_;
    op->setTask(client_.start(
        std::move(req),
        [weak, op, key, finish](HttpResponse response, std::optional<NetError> error) {
          auto self = weak.lock();
          if (!self || op->cancelled) return;
          if (!error && (response.status < 200 || response.status > 299)) {
            error = NetError{kResponseErrorDomain, kResponseBadStatus,
                             "Request failed: status " + std::to_string(response.status), response.status};
          }
          if (error) {
            finish(nullptr, error, ImageCacheType::None);
            return;
          }
          // Refused images are never stored.
          const std::int64_t maxPixels = self->maxPixels_;
          if (auto size = overBudget(response.body, maxPixels)) {
            finish(nullptr, tooLargeError(*size), ImageCacheType::None);
            return;
          }
          auto decoded = decodeImage(response.body, maxPixels);
          if (!decoded) {
            finish(nullptr, decodeError(), ImageCacheType::None);
            return;
          }
          auto image = std::make_shared<const DecodedImage>(std::move(*decoded));
          self->disk_.setDataSync(key, response.body);
          self->memoryPut(key, image);
          finish(image, std::nullopt, ImageCacheType::None);
        },
        &background));
  });
  return op;
}

void ImageLoader::setImage(const void* target, const std::string& url, ImagePtr placeholder,
                           std::function<void(ImagePtr)> apply, ImageCompletion done) {
  cancelImageLoad(target);
  if (placeholder && apply) apply(placeholder);
  std::weak_ptr<ImageLoader> weak = weak_from_this();
  auto token = std::make_shared<ImageLoadTokenPtr>();
  auto result = loadImage(url, [weak, target, apply, done, token](ImagePtr image, std::optional<NetError> error,
                                                                  ImageCacheType from) {
    if (auto self = weak.lock()) {
      auto it = self->targets_.find(target);
      if (it != self->targets_.end() && it->second == *token) self->targets_.erase(it);
    }
    if (image && apply) apply(image);
    if (done) done(image, error, from);
  });
  *token = result;
  // A memory hit has already completed.
  if (!imageFromMemoryCacheForKey(cacheKeyForURL(url))) targets_[target] = result;
}

void ImageLoader::cancelImageLoad(const void* target) {
  auto it = targets_.find(target);
  if (it == targets_.end()) return;
  it->second->cancel();
  targets_.erase(it);
}

void ImageLoader::prefetchURLs(const std::vector<std::string>& urls,
                               std::function<void(std::size_t, std::size_t)> completion) {
  struct Counts {
    std::size_t left = 0, finished = 0, skipped = 0;
  };
  auto counts = std::make_shared<Counts>();
  counts->left = urls.size();
  if (urls.empty()) {
    if (completion) ctx_.dispatcher().main().async([completion] { completion(0, 0); });
    return;
  }
  for (const auto& url : urls) {
    auto token = loadImage(url, [counts, completion](ImagePtr image, std::optional<NetError>, ImageCacheType) {
      (image ? counts->finished : counts->skipped)++;
      if (--counts->left == 0 && completion) completion(counts->finished, counts->skipped);
    });
    prefetches_.push_back(token);
  }
  // Forget finished tokens now and then; they are small.
  if (prefetches_.size() > 256) prefetches_.erase(prefetches_.begin(), prefetches_.end() - 256);
}

void ImageLoader::cancelPrefetching() {
  for (auto& t : prefetches_) t->cancel();
  prefetches_.clear();
}

bool ImageLoader::diskImageDataExistsWithKey(const std::string& key) const { return disk_.containsKey(key); }

ImagePtr ImageLoader::imageFromDiskCacheForKey(const std::string& key) {
  auto data = disk_.dataForKey(key);
  if (!data) return nullptr;
  if (overBudget(*data, maxPixels_)) {
    disk_.removeObjectForKey(key);
    return nullptr;
  }
  auto decoded = decodeImage(*data, maxPixels_);
  if (!decoded) return nullptr;
  auto image = std::make_shared<const DecodedImage>(std::move(*decoded));
  memoryPut(key, image);
  return image;
}

void ImageLoader::storeImageData(const std::string& key, const std::string& data) { disk_.setDataSync(key, data); }

std::int64_t ImageLoader::totalDiskSize() const { return disk_.totalCost(); }
std::int64_t ImageLoader::totalDiskCount() const { return disk_.totalCount(); }
void ImageLoader::clearDisk() { disk_.removeAllObjects(); }

void ImageLoader::clearMemory() {
  std::lock_guard lock(mu_);
  lru_.clear();
  memory_.clear();
  memoryBytes_ = 0;
}

void ImageLoader::setMemoryLimit(std::size_t bytes) {
  std::lock_guard lock(mu_);
  memoryLimit_ = bytes;
}

namespace {
struct LoaderGuard {
  std::mutex mu;
};
}  // namespace

ImageLoader& imageLoader(Context& ctx) {
  if (auto l = ctx.service<ImageLoader>()) return *l;
  auto& guard = ctx.state<LoaderGuard>();
  std::lock_guard lock(guard.mu);
  if (auto l = ctx.service<ImageLoader>()) return *l;
  auto made = std::make_shared<ImageLoader>(ctx, httpClient(ctx), ctx.sandbox().caches() / "ImageCache");
  ctx.setService<ImageLoader>(made);
  return *made;
}

}  // namespace plat::net
