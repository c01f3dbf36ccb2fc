#include "plat/net/image_loader.h"

#include <algorithm>
#include <atomic>
#include <deque>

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

// The header's size when the image decodes at full size first into a buffer too large for its
// use (fullSizeDecodeRefused): it is refused for that use, and kept for others.
std::optional<std::pair<int, int>> overUseLimit(std::string_view data, DecodeSize box) {
  auto size = imageSize(data);
  if (size && fullSizeDecodeRefused(data, size->first, size->second, box)) return size;
  return std::nullopt;
}

}  // namespace

// ---- DecodeQueue ----

struct DecodeQueue::State {
  std::size_t limit;
  Dispatch dispatch;
  mutable std::mutex mu;
  std::size_t running = 0, peak = 0;
  std::deque<std::function<void()>> waiting;
};

DecodeQueue::DecodeQueue(std::size_t limit, Dispatch dispatch) : state_(std::make_shared<State>()) {
  state_->limit = std::max<std::size_t>(limit, 1);
  state_->dispatch = std::move(dispatch);
}

void DecodeQueue::submit(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->running >= state_->limit) {
      state_->waiting.push_back(std::move(job));
      return;
    }
    state_->peak = std::max(state_->peak, ++state_->running);
  }
  start(state_, std::move(job));
}

// Dispatches a job already counted as running; when it ends, the first waiting job takes its place.
void DecodeQueue::start(const std::shared_ptr<State>& state, std::function<void()> job) {
  state->dispatch([state, job = std::move(job)]() mutable {
    struct Done {
      std::shared_ptr<State> state;
      ~Done() {
        std::function<void()> next;
        {
          std::lock_guard lock(state->mu);
          if (state->waiting.empty()) {
            --state->running;
            return;
          }
          next = std::move(state->waiting.front());
          state->waiting.pop_front();
        }
        start(state, std::move(next));
      }
    } done{state};
    std::exchange(job, nullptr)();  // what the job holds (its data) goes before the next starts
  });
}

std::size_t DecodeQueue::limit() const { return state_->limit; }
std::size_t DecodeQueue::running() const {
  std::lock_guard lock(state_->mu);
  return state_->running;
}
std::size_t DecodeQueue::waiting() const {
  std::lock_guard lock(state_->mu);
  return state_->waiting.size();
}
std::size_t DecodeQueue::peakRunning() const {
  std::lock_guard lock(state_->mu);
  return state_->peak;
}

// ---- ByteBudget ----

struct ByteBudget::Hold::State {
  std::int64_t limit;
  std::int64_t cap;  // bytes capped work may hold together
  Dispatch dispatch;
  mutable std::mutex mu;
  std::int64_t held = 0, cappedHeld = 0, peak = 0;
  struct Waiting {
    std::int64_t bytes;
    Job job;
  };
  std::deque<Waiting> waiting[2];  // [0] the other work, [1] capped work
  bool closed = false;             // the budget has ended: holds still out admit nothing more

  // Work alone in the budget runs whatever its size; other work fits beside what is held, and
  // capped work also beside the capped work held, within the cap.
  bool admitsLocked(std::int64_t bytes, bool capped) const {
    if (held == 0) return true;
    if (held + bytes > limit) return false;
    return !capped || cappedHeld + bytes <= cap;
  }
  void takeLocked(std::int64_t bytes, bool capped) {
    held += bytes;
    if (capped) cappedHeld += bytes;
    peak = std::max(peak, held);
  }

  // Gives `bytes` back, then starts the waiting work that fits now, in order: the other work
  // first, then capped work.
  static void release(const std::shared_ptr<State>& state, std::int64_t bytes, bool capped) {
    std::vector<std::pair<Waiting, bool>> admitted;
    {
      std::lock_guard lock(state->mu);
      state->held -= bytes;
      if (capped) state->cappedHeld -= bytes;
      for (const bool c : {false, true}) {
        auto& queue = state->waiting[c ? 1 : 0];
        while (!state->closed && !queue.empty() && state->admitsLocked(queue.front().bytes, c)) {
          state->takeLocked(queue.front().bytes, c);
          admitted.emplace_back(std::move(queue.front()), c);
          queue.pop_front();
        }
      }
    }
    for (auto& [work, c] : admitted) {
      // Made here, so that the bytes go back even when the dispatched work never runs.
      auto hold = std::shared_ptr<Hold>(new Hold(state, work.bytes, c));
      state->dispatch([hold = std::move(hold), job = std::move(work.job)]() mutable {
        HoldPtr mine(new Hold(hold->state_, std::exchange(hold->bytes_, 0), hold->capped_));
        hold.reset();
        job(std::move(mine));
      });
    }
  }
};

ByteBudget::Hold::~Hold() {
  if (state_ && bytes_ != 0) State::release(state_, bytes_, capped_);
}

void ByteBudget::Hold::resize(std::int64_t bytes) {
  bytes = std::max<std::int64_t>(bytes, 0);
  const std::int64_t change = bytes - bytes_;
  bytes_ = bytes;
  if (change < 0) {
    State::release(state_, -change, capped_);
  } else if (change > 0) {
    std::lock_guard lock(state_->mu);
    state_->takeLocked(change, capped_);
  }
}

ByteBudget::ByteBudget(std::int64_t limit, Dispatch dispatch, std::int64_t cap)
    : state_(std::make_shared<Hold::State>()) {
  state_->limit = std::max<std::int64_t>(limit, 1);
  state_->cap = cap > 0 ? std::min(cap, state_->limit) : state_->limit;
  state_->dispatch = std::move(dispatch);
}

void ByteBudget::acquire(std::int64_t bytes, Job job, bool capped) {
  bytes = std::max<std::int64_t>(bytes, 0);
  {
    std::lock_guard lock(state_->mu);
    auto& queue = state_->waiting[capped ? 1 : 0];
    if (!queue.empty() || !state_->admitsLocked(bytes, capped)) {
      queue.push_back({bytes, std::move(job)});
      return;
    }
    state_->takeLocked(bytes, capped);
  }
  job(HoldPtr(new Hold(state_, bytes, capped)));
}

ByteBudget::~ByteBudget() {
  std::deque<Hold::State::Waiting> dropped[2];
  std::lock_guard lock(state_->mu);
  state_->closed = true;
  for (int i = 0; i < 2; ++i) dropped[i].swap(state_->waiting[i]);  // destroyed once the lock is released
}

std::int64_t ByteBudget::limit() const { return state_->limit; }
std::int64_t ByteBudget::cap() const { return state_->cap; }
std::int64_t ByteBudget::held() const {
  std::lock_guard lock(state_->mu);
  return state_->held;
}
std::int64_t ByteBudget::cappedHeld() const {
  std::lock_guard lock(state_->mu);
  return state_->cappedHeld;
}
std::int64_t ByteBudget::peakHeld() const {
  std::lock_guard lock(state_->mu);
  return state_->peak;
}
std::size_t ByteBudget::waiting() const {
  std::lock_guard lock(state_->mu);
  return state_->waiting[0].size() + state_->waiting[1].size();
}

// ---- ImageLoader ----

// One load on its way: what its steps off the main thread share.
struct ImageLoader::Load {
  std::shared_ptr<LoadOp> op;
  std::string url, key, memoryKey;
  DecodeSize size;
  ImagePurpose purpose = ImagePurpose::Content;
  std::function<void(ImagePtr, std::optional<NetError>, ImageCacheType)> finish;
};

ImageLoader::ImageLoader(Context& ctx, HttpClient& client, std::filesystem::path diskFolder)
    : ctx_(ctx),
      client_(client),
      disk_(std::move(diskFolder), ctx.dispatcher(), kImageDiskCacheBytes),
      decodes_(kConcurrentImageDecodes, [&background = ctx.dispatcher().global()](std::function<void()> job) {
        background.async(std::move(job));
      }),
      bodies_(
          kImageBodyBudget,
          [&background = ctx.dispatcher().global()](std::function<void()> job) { background.async(std::move(job)); },
          kAdImageBodyShare) {}

ImageLoader::~ImageLoader() { ending_->store(true); }

namespace {
// The limits of a load's decode: it stops once the load is cancelled or the loader ends.
DecodeLimits decodeLimitsFor(const std::shared_ptr<LoadOp>& op, const std::shared_ptr<std::atomic<bool>>& ending) {
  DecodeLimits limits;
  limits.stop = [op, ending] { return op->cancelled.load() || ending->load(); };
  return limits;
}
}  // namespace

std::string ImageLoader::memoryKey(const std::string& key, DecodeSize size) {
  if (!size.bounded()) return key;
  return key + "#" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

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

ImageLoadTokenPtr ImageLoader::loadImage(const std::string& url, ImageCompletion completion, DecodeSize size,
                                         ImagePurpose purpose) {
  auto op = std::make_shared<LoadOp>();
  auto load = std::make_shared<Load>();
  load->op = op;
  load->url = url;
  load->key = cacheKeyForURL(url);
  load->memoryKey = memoryKey(load->key, size);
  load->size = size;
  load->purpose = purpose;
  if (auto image = imageFromMemoryCacheForKey(load->memoryKey)) {
    if (completion) completion(image, std::nullopt, ImageCacheType::Memory);
    return op;
  }
  Queue& main = ctx_.dispatcher().main();
  Queue& background = ctx_.dispatcher().global();
  std::weak_ptr<ImageLoader> weak = weak_from_this();
  load->finish = [op, completion, &main](ImagePtr image, std::optional<NetError> error, ImageCacheType from) {
    main.async([op, completion, image = std::move(image), error, from] {
      if (!op->cancelled && completion) completion(image, error, from);
    });
  };
  background.async([weak, load] {
    if (auto self = weak.lock(); self && !load->op->cancelled) self->readOrFetch(load);
  });
  return op;
}

// Reads the disk cache's data once its bytes fit the body budget, and decodes it; the network
// answers what the disk does not have (or has unreadable).
void ImageLoader::readOrFetch(const std::shared_ptr<Load>& load) {
  std::error_code ec;
  const auto stored = std::filesystem::file_size(disk_.pathForKey(load->key), ec);
  if (ec) {
    fetch(load);
    return;
  }
  std::weak_ptr<ImageLoader> weak = weak_from_this();
  const auto bytes = std::min(static_cast<std::int64_t>(stored), bodies_.limit());
  bodies_.acquire(bytes, [weak, load](ByteBudget::HoldPtr hold) {
    auto self = weak.lock();
    if (!self || load->op->cancelled) return;
    auto data = self->disk_.dataForKey(load->key);
    if (!data) {
      hold.reset();
      self->fetch(load);
      return;
    }
    hold->resize(static_cast<std::int64_t>(data->size()));
    // An image stored before the budget held (or under a larger one) is dropped, not decoded.
    if (auto size = overBudget(*data, self->maxPixels_)) {
      self->disk_.removeObjectForKey(load->key);
      load->finish(nullptr, tooLargeError(*size), ImageCacheType::None);
      return;
    }
    if (auto size = overUseLimit(*data, load->size)) {
      load->finish(nullptr, tooLargeError(*size), ImageCacheType::None);
      return;
    }
    self->decodes_.submit([weak, load, data = std::make_shared<std::string>(std::move(*data)),
                           hold = std::shared_ptr<ByteBudget::Hold>(std::move(hold))]() mutable {
      auto self = weak.lock();
      if (!self || load->op->cancelled) return;
      const std::int64_t maxPixels = self->maxPixels_;
      const auto limits = decodeLimitsFor(load->op, self->ending_);
      self.reset();  // the loader may end while this decodes: the decode then stops
      auto decoded = decodeImage(*data, maxPixels, load->size, limits);
      data.reset();
      hold.reset();
      self = weak.lock();
      if (!self || load->op->cancelled) return;
      if (decoded) {
        auto image = std::make_shared<const DecodedImage>(std::move(*decoded));
        self->memoryPut(load->memoryKey, image);
        load->finish(image, std::nullopt, ImageCacheType::Disk);
        return;
      }
      self->disk_.removeObjectForKey(load->key);  // unreadable data is fetched again
      self->fetch(load);
    });
  }, load->purpose == ImagePurpose::Ad);
}

// Fetches once the body limit fits the body budget; the hold shrinks to the body that came and
// lasts until its decode ends.
void ImageLoader::fetch(const std::shared_ptr<Load>& load) {
  if (load->url.empty()) {
    load->finish(nullptr, NetError{kURLErrorDomain, kURLErrorBadURL, "bad URL", 0}, ImageCacheType::None);
    return;
  }
  std::weak_ptr<ImageLoader> weak = weak_from_this();
  bodies_.acquire(
      std::min<std::int64_t>(maxBodyBytes_, bodies_.limit()),
      [weak, load](ByteBudget::HoldPtr hold) {
        if (auto self = weak.lock(); self && !load->op->cancelled) self->startFetch(load, std::move(hold));
      },
      load->purpose == ImagePurpose::Ad);
}

void ImageLoader::startFetch(const std::shared_ptr<Load>& load, ByteBudget::HoldPtr held) {
  Queue& background = ctx_.dispatcher().global();
  std::weak_ptr<ImageLoader> weak = weak_from_this();
  HttpRequest req;
  req.url = load->url;
  req.timeout = timeout_;
  // A body that stalls gives its bytes of the budget back after this long, not at the end of
  // the whole exchange's time.
  req.idleTimeout = stallTimeout_;
  req.headers = {{"Accept", "image/*,*/*;q=0.8"}};
  req.maxBodyBytes = maxBodyBytes_;
  load->op->setTask(client_.start(
      std::move(req),
      // The task keeps its completion as long as the load's token lives: the hold is taken out
      // of it when it runs.
      [weak, load, held = std::shared_ptr<ByteBudget::Hold>(std::move(held))](
          HttpResponse response, std::optional<NetError> error) mutable {
        auto hold = std::move(held);
        auto self = weak.lock();
        if (!self || load->op->cancelled) return;
        if (!error && (response.status < 200 || response.status > 299)) {
          error = NetError{kResponseErrorDomain, kResponseBadStatus,
                           "Request failed: status " + std::to_string(response.status), response.status};
        }
        if (error) {
          load->finish(nullptr, error, ImageCacheType::None);
          return;
        }
        // Refused images are never stored.
        if (auto size = overBudget(response.body, self->maxPixels_)) {
          load->finish(nullptr, tooLargeError(*size), ImageCacheType::None);
          return;
        }
        if (auto size = overUseLimit(response.body, load->size)) {
          load->finish(nullptr, tooLargeError(*size), ImageCacheType::None);
          return;
        }
        hold->resize(static_cast<std::int64_t>(response.body.size()));
        auto body = std::make_shared<std::string>(std::move(response.body));
        self->decodes_.submit([weak, load, body, hold = std::move(hold)]() mutable {
          auto self = weak.lock();
          if (!self || load->op->cancelled) return;
          const std::int64_t maxPixels = self->maxPixels_;
          const auto limits = decodeLimitsFor(load->op, self->ending_);
          self.reset();  // the loader may end while this decodes: the decode then stops
          auto decoded = decodeImage(*body, maxPixels, load->size, limits);
          self = weak.lock();
          if (!self || load->op->cancelled) return;
          if (!decoded) {
            load->finish(nullptr, decodeError(), ImageCacheType::None);
            return;
          }
          auto image = std::make_shared<const DecodedImage>(std::move(*decoded));
          self->disk_.setDataSync(load->key, *body);
          body.reset();
          hold.reset();
          self->memoryPut(load->memoryKey, image);
          load->finish(image, std::nullopt, ImageCacheType::None);
        });
      },
      &background));
}

void ImageLoader::setImage(const void* target, const std::string& url, ImagePtr placeholder,
                           std::function<void(ImagePtr)> apply, ImageCompletion done, DecodeSize size,
                           ImagePurpose purpose) {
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
  }, size, purpose);
  *token = result;
  // A memory hit has already completed.
  if (!imageFromMemoryCacheForKey(memoryKey(cacheKeyForURL(url), size))) targets_[target] = result;
}

void ImageLoader::cancelImageLoad(const void* target) {
  auto it = targets_.find(target);
  if (it == targets_.end()) return;
  it->second->cancel();
  targets_.erase(it);
}

void ImageLoader::prefetchURLs(const std::vector<std::string>& urls,
                               std::function<void(std::size_t, std::size_t)> completion, DecodeSize size,
                               ImagePurpose purpose) {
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
    }, size, purpose);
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

ImagePtr ImageLoader::imageFromDiskCacheForKey(const std::string& key, DecodeSize size) {
  auto data = disk_.dataForKey(key);
  if (!data) return nullptr;
  if (overBudget(*data, maxPixels_)) {
    disk_.removeObjectForKey(key);
    return nullptr;
  }
  auto decoded = decodeImage(*data, maxPixels_, size);
  if (!decoded) return nullptr;
  auto image = std::make_shared<const DecodedImage>(std::move(*decoded));
  memoryPut(memoryKey(key, size), image);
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
