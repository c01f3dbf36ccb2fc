#include "plat/net/image_loader.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>

#include "plat/context.h"
#include "plat/dispatch.h"

namespace plat::net {

namespace {

class LoadOp final : public ImageLoadToken {
 public:
  void cancel() override {
    if (cancelled.exchange(true)) return;
    std::function<void()> hook;
    {
      std::lock_guard lock(mu);
      hook = std::move(onCancel);
    }
    if (hook) hook();
  }
  // What the loader does once the load is cancelled (at once when it already is).
  void setOnCancel(std::function<void()> hook) {
    {
      std::lock_guard lock(mu);
      if (!cancelled) {
        onCancel = std::move(hook);
        return;
      }
    }
    hook();
  }
  std::atomic<bool> cancelled{false};

 private:
  std::mutex mu;
  std::function<void()> onCancel;
};

NetError decodeError() { return NetError{kURLErrorDomain, kURLErrorBadServerResponse, "The image data could not be decoded.", 0}; }

NetError noRoomError() {
  return NetError{kResponseErrorDomain, kResponseNoRoom, "No room is left for the image in the ad creatives' cache.", 0};
}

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
  std::size_t running = 0, peak = 0, started = 0;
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
  {
    std::lock_guard lock(state->mu);
    ++state->started;
  }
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
std::size_t DecodeQueue::started() const {
  std::lock_guard lock(state_->mu);
  return state_->started;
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

// One caller of a load (loadImage, a prefetch): its token, what it asks for, and its end.
struct ImageLoader::Asker {
  std::shared_ptr<LoadOp> op;
  DecodeSize size;
  std::string memoryKey;
  bool decodes = true;  // false: the data is only kept on disk (prefetchToDisk)
  ImagePurpose purpose = ImagePurpose::Content;
  // Posts the end to the main queue, where it runs unless the asker was cancelled by then. One
  // that only keeps the data on disk gets neither an image nor an error once it is stored.
  std::function<void(ImagePtr, std::optional<NetError>, ImageCacheType)> finish;
  bool live() const { return !op->cancelled; }
};

// One decode of an address's data at one size: the askers of that size share it.
struct ImageLoader::Decode {
  DecodeSize size;
  std::string memoryKey;
  std::vector<Asker> askers;  // others join until it ends
  bool ended = false;         // stopped (no asker left) or done: nobody joins it any more
};

// The loads of one address under way: one read of the disk cache or one fetch, then a decode
// for each size asked for. The data, and its bytes of the body budget, are held until its last
// decode ends.
struct ImageLoader::Flight {
  std::string url, key;
  bool ad = false;             // its bytes count within the ads' share of the body budget
  std::vector<Asker> waiting;  // askers until the data is there
  bool closed = false;         // nobody joins: abandoned, failed, or its data did not decode
  HttpTaskPtr task;            // the fetch
  std::shared_ptr<const std::string> data;  // set once, when it is there
  ImageCacheType from = ImageCacheType::None;
  bool stored = false;  // the data is in the disk cache
  std::shared_ptr<ByteBudget::Hold> hold;
  std::map<std::string, std::shared_ptr<Decode>> decodes;  // under way, by memory key
};

// The flights under way, by cache key. One lock guards it and everything in its flights and
// their decodes; the decodes' stop requests take it from the decoding threads.
struct ImageLoader::Flights {
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<Flight>> byKey;

  // Takes the flight out of the table (when it is still there): later askers start anew.
  void closeLocked(const std::shared_ptr<Flight>& flight) {
    flight->closed = true;
    auto it = byKey.find(flight->key);
    if (it != byKey.end() && it->second == flight) byKey.erase(it);
  }

  // Ends a flight before its data came once none of its askers is left: its fetch is cancelled.
  static void prune(const std::shared_ptr<Flights>& table, const std::shared_ptr<Flight>& flight) {
    HttpTaskPtr task;
    {
      std::lock_guard lock(table->mu);
      if (flight->data || flight->closed) return;
      if (std::any_of(flight->waiting.begin(), flight->waiting.end(), [](const Asker& a) { return a.live(); })) return;
      table->closeLocked(flight);
      task = std::move(flight->task);
    }
    if (task) task->cancel();
  }
};

ImageLoader::ImageLoader(Context& ctx, HttpClient& client, std::filesystem::path diskFolder)
    : ctx_(ctx),
      client_(client),
      disk_(diskFolder, ctx.dispatcher(), kImageDiskCacheBytes - kAdImageDiskShare),
      adDisk_(diskFolder.parent_path() / ("Ad" + diskFolder.filename().string()), ctx.dispatcher(), kAdImageDiskShare),
      flights_(std::make_shared<Flights>()),
      decodes_(kConcurrentImageDecodes, [&background = ctx.dispatcher().global()](std::function<void()> job) {
        background.async(std::move(job));
      }),
      adDecodes_(kConcurrentAdImageDecodes, [&background = ctx.dispatcher().global()](std::function<void()> job) {
        background.async(std::move(job));
      }),
      bodies_(
          kImageBodyBudget,
          [&background = ctx.dispatcher().global()](std::function<void()> job) { background.async(std::move(job)); },
          kAdImageBodyShare) {}

ImageLoader::~ImageLoader() { ending_->store(true); }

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
  Asker asker;
  asker.op = op;
  asker.size = size;
  asker.memoryKey = memoryKey(cacheKeyForURL(url), size);
  asker.purpose = purpose;
  if (auto image = imageFromMemoryCacheForKey(asker.memoryKey)) {
    if (completion) completion(image, std::nullopt, ImageCacheType::Memory);
    return op;
  }
  Queue& main = ctx_.dispatcher().main();
  asker.finish = [op, completion = std::move(completion), &main](ImagePtr image, std::optional<NetError> error,
                                                                 ImageCacheType from) {
    main.async([op, completion, image = std::move(image), error, from] {
      if (!op->cancelled && completion) completion(image, error, from);
    });
  };
  join(url, std::move(asker));
  return op;
}

// Adds the asker to the address's flight, or starts one (which reads the disk cache or fetches
// off the main thread).
void ImageLoader::join(const std::string& url, Asker asker) {
  const std::string key = cacheKeyForURL(url);
  std::shared_ptr<Flight> flight;
  std::vector<std::shared_ptr<Decode>> start;
  bool fresh = false;
  {
    std::lock_guard lock(flights_->mu);
    auto& slot = flights_->byKey[key];
    if (!slot) {
      slot = std::make_shared<Flight>();
      slot->url = url;
      slot->key = key;
      slot->ad = asker.purpose == ImagePurpose::Ad;
      fresh = true;
    }
    flight = slot;
    if (flight->data) serveLocked(flight, asker, start);
    else flight->waiting.push_back(asker);
  }
  // An asker cancelled before the data comes may leave the flight without askers: it then ends.
  std::weak_ptr<Flight> weakFlight = flight;
  asker.op->setOnCancel([table = flights_, weakFlight] {
    if (auto f = weakFlight.lock()) Flights::prune(table, f);
  });
  submitDecodes(flight, start);
  if (!fresh) return;
  std::weak_ptr<ImageLoader> weak = weak_from_this();
  ctx_.dispatcher().global().async([weak, flight] {
    if (auto self = weak.lock(); self && !self->isClosed(flight)) self->readOrFetch(flight);
  });
}

bool ImageLoader::isClosed(const std::shared_ptr<Flight>& flight) const {
  std::lock_guard lock(flights_->mu);
  return flight->closed;
}

// An asker of a flight whose data is there: one that keeps it on disk is done; one that decodes
// joins the decode of its size under way, or is served from the memory cache, or starts one.
void ImageLoader::serveLocked(const std::shared_ptr<Flight>& flight, const Asker& asker,
                              std::vector<std::shared_ptr<Decode>>& start) {
  if (!asker.live()) return;
  if (!asker.decodes) {
    if (flight->stored) asker.finish(nullptr, std::nullopt, flight->from);
    else asker.finish(nullptr, decodeError(), ImageCacheType::None);
    return;
  }
  auto it = flight->decodes.find(asker.memoryKey);
  if (it != flight->decodes.end() && !it->second->ended) {
    it->second->askers.push_back(asker);
    return;
  }
  if (auto image = imageFromMemoryCacheForKey(asker.memoryKey)) {
    asker.finish(image, std::nullopt, ImageCacheType::Memory);
    return;
  }
  if (auto size = overUseLimit(*flight->data, asker.size)) {
    asker.finish(nullptr, tooLargeError(*size), ImageCacheType::None);
    return;
  }
  auto decode = std::make_shared<Decode>();
  decode->size = asker.size;
  decode->memoryKey = asker.memoryKey;
  decode->askers.push_back(asker);
  flight->decodes[asker.memoryKey] = decode;  // in the place of an ended one, if any
  start.push_back(decode);
}

// Reads the disk cache's data once its bytes fit the body budget; the network answers what the
// disk does not have (or has unreadable).
void ImageLoader::readOrFetch(const std::shared_ptr<Flight>& flight) {
  DiskCache* cache = holding(flight->key, flight->ad);
  std::error_code ec;
  const auto stored = cache ? std::filesystem::file_size(cache->pathForKey(flight->key), ec) : 0;
  if (!cache || ec) {
    fetch(flight);
    return;
  }
  std::weak_ptr<ImageLoader> weak = weak_from_this();
  const auto bytes = std::min(static_cast<std::int64_t>(stored), bodies_.limit());
  bodies_.acquire(bytes, [weak, flight, cache](ByteBudget::HoldPtr hold) {
    auto self = weak.lock();
    if (!self || self->isClosed(flight)) return;
    auto data = cache->dataForKey(flight->key);
    if (!data) {
      hold.reset();
      self->fetch(flight);
      return;
    }
    hold->resize(static_cast<std::int64_t>(data->size()));
    // An image stored before the budget held (or under a larger one) is dropped, not decoded.
    if (auto size = overBudget(*data, self->maxPixels_)) {
      cache->removeObjectForKey(flight->key);
      self->fail(flight, tooLargeError(*size));
      return;
    }
    self->arrived(flight, std::move(*data), ImageCacheType::Disk, std::move(hold));
  }, flight->ad);
}

// Fetches once the body limit fits the body budget; the hold shrinks to the body that came and
// lasts until the flight's decodes end.
void ImageLoader::fetch(const std::shared_ptr<Flight>& flight) {
  if (flight->url.empty()) {
    fail(flight, NetError{kURLErrorDomain, kURLErrorBadURL, "bad URL", 0});
    return;
  }
  std::weak_ptr<ImageLoader> weak = weak_from_this();
  bodies_.acquire(
      std::min<std::int64_t>(maxBodyBytes_, bodies_.limit()),
      [weak, flight](ByteBudget::HoldPtr hold) {
        if (auto self = weak.lock(); self && !self->isClosed(flight)) self->startFetch(flight, std::move(hold));
      },
      flight->ad);
}

std::optional<std::int64_t> ImageLoader::holdAdRoom(const std::shared_ptr<Flight>& flight,
                                                    std::shared_ptr<ByteBudget::Hold>& hold) {
  {
    std::lock_guard lock(adRoomMu_);
    const std::int64_t limit = maxBodyBytes_;
    const std::int64_t room = adShare_ - adDisk_.totalCost() - adReserved_;
    if (room >= limit || (room > 0 && adReserved_ == 0)) {
      const std::int64_t cap = std::min(room, limit);
      adReserved_ += cap;
      return cap;
    }
    // The creatives on their way may leave room (they may be smaller than the room held for them,
    // or fail): this one waits for them, holding its place in the body budget.
    if (adReserved_ > 0) {
      adWaiting_.emplace_back(flight, std::move(hold));
      return std::nullopt;
    }
  }
  hold.reset();
  fail(flight, noRoomError());
  return std::nullopt;
}

void ImageLoader::releaseAdRoom(std::int64_t bytes) {
  std::vector<std::pair<std::shared_ptr<Flight>, std::shared_ptr<ByteBudget::Hold>>> waiting;
  {
    std::lock_guard lock(adRoomMu_);
    adReserved_ -= bytes;
    waiting.swap(adWaiting_);
  }
  // Each asks again, in the order they came (those that still find no room wait again).
  for (auto& [flight, hold] : waiting)
    if (!isClosed(flight)) startFetch(flight, std::move(hold));
}

std::size_t ImageLoader::adRoomWaiting() const {
  std::lock_guard lock(adRoomMu_);
  return adWaiting_.size();
}

void ImageLoader::setAdDiskShare(std::int64_t bytes) {
  adShare_ = bytes;
  adDisk_.setCostLimit(bytes);
}

void ImageLoader::keepOnlyAdImages(const std::vector<std::string>& urls) {
  std::vector<std::string> keys;
  keys.reserve(urls.size());
  for (const auto& url : urls) keys.push_back(cacheKeyForURL(url));
  adDisk_.removeAllExcept(keys);
}

DiskCache* ImageLoader::holding(const std::string& key, bool ad) {
  DiskCache* order[] = {ad ? &adDisk_ : &disk_, ad ? &disk_ : &adDisk_};
  for (auto* cache : order)
    if (cache->containsKey(key)) return cache;
  return nullptr;
}

const DiskCache* ImageLoader::holding(const std::string& key, bool ad) const {
  return const_cast<ImageLoader*>(this)->holding(key, ad);
}

void ImageLoader::startFetch(const std::shared_ptr<Flight>& flight, std::shared_ptr<ByteBudget::Hold> held) {
  // An ad creative is fetched only with room held for it in the ads' disk share, its body
  // bounded by that room.
  std::int64_t bodyCap = maxBodyBytes_;
  std::int64_t adRoom = 0;
  if (flight->ad) {
    auto cap = holdAdRoom(flight, held);
    if (!cap) return;
    bodyCap = adRoom = *cap;
  }
  Queue& background = ctx_.dispatcher().global();
  std::weak_ptr<ImageLoader> weak = weak_from_this();
  std::weak_ptr<Flight> weakFlight = flight;  // the flight keeps the task, which keeps this
  HttpRequest req;
  req.url = flight->url;
  req.timeout = timeout_;
  // A body that stalls gives its bytes of the budget back after this long, not at the end of
  // the whole exchange's time.
  req.idleTimeout = stallTimeout_;
  req.headers = {{"Accept", "image/*,*/*;q=0.8"}};
  req.maxBodyBytes = bodyCap;
  // The room held in the ads' share goes back once the data is stored or the fetch has failed,
  // or with the task when its completion never runs.
  struct RoomHold {
    std::weak_ptr<ImageLoader> loader;
    std::int64_t bytes = 0;
    void release() {
      if (bytes <= 0) return;
      const auto given = std::exchange(bytes, 0);
      if (auto self = loader.lock()) self->releaseAdRoom(given);
    }
    ~RoomHold() { release(); }
  };
  auto room = std::make_shared<RoomHold>();
  room->loader = weak;
  room->bytes = adRoom;
  const bool capped = flight->ad && bodyCap < maxBodyBytes_;
  auto task = client_.start(
      std::move(req),
      // The hold is taken out of the completion when it runs; a completion that never runs
      // gives it back when the task goes.
      [weak, weakFlight, held = std::move(held), room, capped](HttpResponse response,
                                                               std::optional<NetError> error) mutable {
        auto hold = std::move(held);
        struct ReleaseAtEnd {
          std::shared_ptr<RoomHold> room;
          ~ReleaseAtEnd() { room->release(); }
        } releaseAtEnd{room};
        auto self = weak.lock();
        auto flight = weakFlight.lock();
        if (!self || !flight || self->isClosed(flight)) return;
        if (!error && (response.status < 200 || response.status > 299)) {
          error = NetError{kResponseErrorDomain, kResponseBadStatus,
                           "Request failed: status " + std::to_string(response.status), response.status};
        }
        // A creative larger than the room it was given (less than the body limit) is refused for
        // room, not for its size.
        if (error && capped && error->domain == kURLErrorDomain && error->code == kURLErrorDataLengthExceedsMaximum)
          error = noRoomError();
        if (error) {
          self->fail(flight, *error);
          return;
        }
        // Refused images and what is no image are never stored.
        if (auto size = overBudget(response.body, self->maxPixels_)) {
          self->fail(flight, tooLargeError(*size));
          return;
        }
        if (!imageSize(response.body)) {
          self->fail(flight, decodeError());
          return;
        }
        hold->resize(static_cast<std::int64_t>(response.body.size()));
        self->arrived(flight, std::move(response.body), ImageCacheType::None, std::move(hold));
      },
      &background);
  bool cancel = false;
  {
    std::lock_guard lock(flights_->mu);
    cancel = flight->closed;
    flight->task = task;
  }
  if (cancel && task) task->cancel();
}

// The flight's data is there: fetched data is stored on disk (unless every use refuses it), and
// the askers are served.
void ImageLoader::arrived(const std::shared_ptr<Flight>& flight, std::string data, ImageCacheType from,
                          std::shared_ptr<ByteBudget::Hold> hold) {
  auto shared = std::make_shared<const std::string>(std::move(data));
  bool store = false;
  if (from == ImageCacheType::None) {
    std::vector<Asker> askers;
    {
      std::lock_guard lock(flights_->mu);
      askers = flight->waiting;
    }
    store = std::any_of(askers.begin(), askers.end(), [&](const Asker& a) {
      return a.live() && (!a.decodes || !overUseLimit(*shared, a.size));
    });
    if (store) (flight->ad ? adDisk_ : disk_).setDataSync(flight->key, *shared);
  }
  std::vector<std::shared_ptr<Decode>> start;
  std::shared_ptr<ByteBudget::Hold> release;
  {
    std::lock_guard lock(flights_->mu);
    if (flight->closed) return;
    flight->data = shared;
    flight->from = from;
    flight->stored = from == ImageCacheType::Disk || store;
    flight->hold = std::move(hold);
    auto askers = std::move(flight->waiting);
    flight->waiting.clear();
    for (const auto& asker : askers) serveLocked(flight, asker, start);
    if (flight->decodes.empty()) release = endLocked(flight);
  }
  submitDecodes(flight, start);
}

// A flight whose last decode has ended: nobody joins it any more, and its data and bytes go
// (given back by the caller, once the lock is released).
std::shared_ptr<ByteBudget::Hold> ImageLoader::endLocked(const std::shared_ptr<Flight>& flight) {
  flights_->closeLocked(flight);
  flight->data.reset();
  return std::move(flight->hold);
}

// The flight ends before its data came: every asker gets the error.
void ImageLoader::fail(const std::shared_ptr<Flight>& flight, const NetError& error) {
  std::vector<Asker> askers;
  {
    std::lock_guard lock(flights_->mu);
    flights_->closeLocked(flight);
    askers = std::move(flight->waiting);
    flight->waiting.clear();
  }
  for (const auto& asker : askers) asker.finish(nullptr, error, ImageCacheType::None);
}

// Each decode goes through the queue of its kind: content decodes never wait behind ad decodes.
void ImageLoader::submitDecodes(const std::shared_ptr<Flight>& flight, const std::vector<std::shared_ptr<Decode>>& decodes) {
  std::weak_ptr<ImageLoader> weak = weak_from_this();
  for (const auto& decode : decodes) {
    bool content = false;
    std::shared_ptr<const std::string> data;
    {
      std::lock_guard lock(flights_->mu);
      content = std::any_of(decode->askers.begin(), decode->askers.end(),
                            [](const Asker& a) { return a.purpose == ImagePurpose::Content; });
      data = flight->data;  // held by the flight while the decode is under way
    }
    (content ? decodes_ : adDecodes_).submit([weak, table = flights_, flight, decode, data] {
      auto self = weak.lock();
      if (!self) return;
      const std::int64_t maxPixels = self->maxPixels_;
      DecodeLimits limits;
      // It stops once none of its askers is left, or the loader ends.
      limits.stop = [table, decode, ending = self->ending_] {
        if (ending->load()) return true;
        std::lock_guard lock(table->mu);
        if (std::none_of(decode->askers.begin(), decode->askers.end(), [](const Asker& a) { return a.live(); }))
          decode->ended = true;
        return decode->ended;
      };
      self.reset();  // the loader may end while this decodes: the decode then stops
      std::optional<DecodedImage> decoded;
      if (!limits.stop()) decoded = decodeImage(*data, maxPixels, decode->size, limits);
      self = weak.lock();
      if (self) self->decoded(flight, decode, std::move(decoded));
    });
  }
}

// A decode has ended: its askers get the image; when the data did not decode, it leaves the disk
// cache, and the askers of content read from there ask again (the network answers), the others
// (ad creatives among them) get the error.
void ImageLoader::decoded(const std::shared_ptr<Flight>& flight, const std::shared_ptr<Decode>& decode,
                          std::optional<DecodedImage> result) {
  ImagePtr image;
  if (result) {
    image = std::make_shared<const DecodedImage>(std::move(*result));
    memoryPut(decode->memoryKey, image);
  }
  std::vector<Asker> askers;
  std::shared_ptr<ByteBudget::Hold> release;
  bool asked = false;
  {
    std::lock_guard lock(flights_->mu);
    decode->ended = true;
    askers = std::move(decode->askers);
    decode->askers.clear();
    if (auto it = flight->decodes.find(decode->memoryKey); it != flight->decodes.end() && it->second == decode)
      flight->decodes.erase(it);
    asked = std::any_of(askers.begin(), askers.end(), [](const Asker& a) { return a.live(); });
    // Data that does not decode is not served to anyone else.
    if (!image && asked) flights_->closeLocked(flight);
    if (flight->decodes.empty()) release = endLocked(flight);
  }
  release.reset();
  if (image) {
    for (const auto& asker : askers) asker.finish(image, std::nullopt, flight->from);
    return;
  }
  if (!asked) return;  // stopped: nobody is left to tell
  disk_.removeObjectForKey(flight->key);
  adDisk_.removeObjectForKey(flight->key);
  for (auto& asker : askers) {
    if (!asker.live()) continue;
    // An ad creative is not fetched again for it: it was fetched once already, and a creative
    // that does not decode would be fetched again at each showing.
    if (flight->from == ImageCacheType::Disk && asker.purpose == ImagePurpose::Content) join(flight->url, std::move(asker));
    else asker.finish(nullptr, decodeError(), ImageCacheType::None);
  }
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

namespace {
// The counts of one prefetch, on main: its completion runs once every URL has ended.
struct PrefetchCounts {
  std::size_t left = 0, finished = 0, skipped = 0;
  std::function<void(std::size_t, std::size_t)> completion;
  void end(bool ok) {
    (ok ? finished : skipped)++;
    if (--left == 0 && completion) completion(finished, skipped);
  }
};
}  // namespace

void ImageLoader::prefetchURLs(const std::vector<std::string>& urls,
                               std::function<void(std::size_t, std::size_t)> completion, DecodeSize size,
                               ImagePurpose purpose) {
  auto counts = std::make_shared<PrefetchCounts>();
  counts->left = urls.size();
  counts->completion = std::move(completion);
  if (urls.empty()) {
    ctx_.dispatcher().main().async([counts] {
      if (counts->completion) counts->completion(0, 0);
    });
    return;
  }
  for (const auto& url : urls) {
    auto token = loadImage(url, [counts](ImagePtr image, std::optional<NetError>, ImageCacheType) {
      counts->end(image != nullptr);
    }, size, purpose);
    prefetches_.push_back(token);
  }
  // Forget finished tokens now and then; they are small.
  if (prefetches_.size() > 256) prefetches_.erase(prefetches_.begin(), prefetches_.end() - 256);
}

void ImageLoader::prefetchToDisk(const std::vector<std::string>& urls,
                                 std::function<void(std::size_t, std::size_t)> completion, ImagePurpose purpose) {
  auto counts = std::make_shared<PrefetchCounts>();
  counts->completion = std::move(completion);
  Queue& main = ctx_.dispatcher().main();
  for (const auto& url : urls) {
    if (!url.empty() && holding(cacheKeyForURL(url), purpose == ImagePurpose::Ad)) {
      ++counts->finished;
      continue;
    }
    ++counts->left;
    // Ends are posted to main: none runs before this loop is over.
    prefetchOneToDisk(url, [counts](std::optional<NetError> error) { counts->end(!error); }, purpose);
  }
  if (counts->left == 0) {
    main.async([counts] {
      if (counts->completion) counts->completion(counts->finished, 0);
    });
  }
}

void ImageLoader::prefetchOneToDisk(const std::string& url, std::function<void(std::optional<NetError>)> done,
                                    ImagePurpose purpose) {
  Queue& main = ctx_.dispatcher().main();
  if (!url.empty() && holding(cacheKeyForURL(url), purpose == ImagePurpose::Ad)) {
    main.async([done] {
      if (done) done(std::nullopt);
    });
    return;
  }
  auto op = std::make_shared<LoadOp>();
  Asker asker;
  asker.op = op;
  asker.decodes = false;
  asker.purpose = purpose;
  asker.finish = [op, done, &main](ImagePtr, std::optional<NetError> error, ImageCacheType) {
    main.async([op, done, error] {
      if (!op->cancelled && done) done(error);
    });
  };
  join(url, std::move(asker));
  prefetches_.push_back(op);
  if (prefetches_.size() > 256) prefetches_.erase(prefetches_.begin(), prefetches_.end() - 256);
}

void ImageLoader::cancelPrefetching() {
  for (auto& t : prefetches_) t->cancel();
  prefetches_.clear();
}

bool ImageLoader::diskImageDataExistsWithKey(const std::string& key) const { return holding(key, false) != nullptr; }

ImagePtr ImageLoader::imageFromDiskCacheForKey(const std::string& key, DecodeSize size) {
  DiskCache* cache = holding(key, false);
  auto data = cache ? cache->dataForKey(key) : std::nullopt;
  if (!data) return nullptr;
  if (overBudget(*data, maxPixels_)) {
    cache->removeObjectForKey(key);
    return nullptr;
  }
  auto decoded = decodeImage(*data, maxPixels_, size);
  if (!decoded) return nullptr;
  auto image = std::make_shared<const DecodedImage>(std::move(*decoded));
  memoryPut(memoryKey(key, size), image);
  return image;
}

void ImageLoader::storeImageData(const std::string& key, const std::string& data) { disk_.setDataSync(key, data); }

std::int64_t ImageLoader::totalDiskSize() const { return disk_.totalCost() + adDisk_.totalCost(); }
std::int64_t ImageLoader::totalDiskCount() const { return disk_.totalCount() + adDisk_.totalCount(); }
void ImageLoader::clearDisk() {
  disk_.removeAllObjects();
  adDisk_.removeAllObjects();
}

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
