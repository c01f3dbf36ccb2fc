#pragma once
// The image loader: fetches images by URL through a memory cache, then a disk cache, then the
// network; decodes PNG, JPEG, GIF (first frame) and WebP to RGBA; delivers on the main queue.
// Loads of one address under way share one read or fetch of its data and, at one size, one
// decode; each caller gets its own end, and cancelling one leaves the others' load going.
// Views load through setImage(target, …), which shows the placeholder at once and cancels the
// target's previous load; a failure keeps the placeholder.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plat/net/disk_cache.h"
#include "plat/net/error.h"
#include "plat/net/http_client.h"

namespace plat {
class Context;
}

namespace plat::net {

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row by row
  std::size_t byteCost() const { return rgba.size(); }
};
using ImagePtr = std::shared_ptr<const DecodedImage>;

// Pixels an image may have by default (4096 × 4096): a bigger one is refused before decoding.
inline constexpr std::int64_t kDefaultMaxImagePixels = 4096LL * 4096LL;

// The largest size, in pixels, a use shows an image at (a zero side: no bound). An image is
// decoded no bigger than it needs to fill that box: scaled down, aspect kept, to the smallest
// size that still covers the box, never up.
struct DecodeSize {
  int width = 0;
  int height = 0;
  bool bounded() const { return width > 0 && height > 0; }
  bool operator==(const DecodeSize&) const = default;
};

// The size an image of width × height decodes to for `box`.
std::pair<int, int> scaledSize(int width, int height, DecodeSize box);

// The box of a use shown at most at width × height points on a screen of `scale` pixels a point.
DecodeSize decodeSizeForPoints(double width, double height, double scale);

// Width and height read from the image header alone (nothing is decoded); none when the data is
// not an image of a known format.
std::optional<std::pair<int, int>> imageSize(std::string_view bytes);

// Whether decoding the image takes a buffer of its full size before it can be scaled down,
// read from the header alone: GIF, BMP, interlaced PNG, lossless WebP and JPEG in more than one
// scan (progressive).
bool decodesAtFullSizeFirst(std::string_view bytes);

// Pixels an image that decodes at full size first may have at least, whatever its use
// (2048 × 2048: its buffer is a few tens of MB at most).
inline constexpr std::int64_t kFullSizeDecodePixels = 2048LL * 2048LL;

// The most pixels an image of width × height that decodes at full size first may have for a
// use of `box`: the pixels it is shown at (scaledSize), or kFullSizeDecodePixels when more.
std::int64_t fullSizeDecodeLimit(int width, int height, DecodeSize box);

// The largest coefficient buffer a JPEG read in more than one scan may take, whatever its
// pixels: two bytes a sample, chroma subsampled or not. It lets a progressive cover of the usual
// 3000 × 3000 (27–54 MB) decode while a CMYK one of that size (72 MB) or a 4096² one of full
// chroma stays refused.
inline constexpr std::int64_t kFullSizeJpegCoefficientBytes = 64LL << 20;

// Whether an image of width × height (read from its header) is refused for a use of `box`
// because it decodes at full size first into too large a buffer: more pixels than
// fullSizeDecodeLimit, unless it is a JPEG whose coefficient buffer stays within
// kFullSizeJpegCoefficientBytes.
bool fullSizeDecodeRefused(std::string_view bytes, int width, int height, DecodeSize box);

// Scans a JPEG may be read in. Each scan of a progressive picture costs the decoder a pass over
// all the blocks of its components, however few bytes it carries, so a file of thousands of
// tiny scans costs minutes while staying small. The usual scripts send 10 scans (6 for grey),
// encoders that search for the smallest script about a dozen; 64 leaves room to several times
// that and bounds a hostile file to 64 passes.
inline constexpr int kMaxJpegScans = 64;

// Processor time, in seconds of the decoding thread, one decode may take, whatever its format:
// it ends whatever else stays slow within the pixel and scan limits. A cover at the pixel budget
// decodes in a fraction of it.
inline constexpr double kImageDecodeCpuSeconds = 4;

// What ends a decode before it is done (it then fails): its processor time, and a request to stop
// from a load that was cancelled or a loader that is ending. Every decoder asks them from the
// decoding thread between its steps: JPEG between scans and rows of blocks (libjpeg's progress
// hook), PNG before each row of each pass, WebP before each 16 KB of data handed to its
// incremental decoder, GIF and BMP at every 4 KB the decoder reads.
struct DecodeLimits {
  double cpuSeconds = kImageDecodeCpuSeconds;  // 0 or less: none
  std::function<bool()> stop;
};

// Decodes PNG, JPEG, GIF, BMP and WebP data to 8-bit RGBA, at most at the size `box` asks for;
// none when the data is not such an image, when its header claims more than maxPixels pixels,
// or when it decodes at full size first into too large a buffer (fullSizeDecodeRefused; both
// checked before anything is decoded). PNG and JPEG are read row by row, 16-bit samples reduced
// to 8 bits as they come, and scaled down on the way (a JPEG in its DCT first): no full-size
// buffer is kept beside the result. Interlaced PNG and the other formats are decoded whole at 8
// bits, then scaled down, and that buffer is released at once. A JPEG in more than
// kMaxJpegScans scans, or any decode that passes `limits`, fails.
std::optional<DecodedImage> decodeImage(std::string_view bytes, std::int64_t maxPixels = kDefaultMaxImagePixels,
                                        DecodeSize box = {}, const DecodeLimits& limits = {});

// Runs jobs at most `limit` at a time through `dispatch` (a background queue); the others wait
// in the order they were submitted. Decodes go through it, so that a burst of large images does
// not hold a full-size buffer each at once. Thread-safe; its counts are for tests and benches.
class DecodeQueue {
 public:
  using Dispatch = std::function<void(std::function<void()>)>;
  DecodeQueue(std::size_t limit, Dispatch dispatch);
  void submit(std::function<void()> job);
  std::size_t limit() const;
  std::size_t running() const;      // dispatched and not yet finished
  std::size_t waiting() const;      // submitted, not yet dispatched
  std::size_t peakRunning() const;  // the most ever running at once
  std::size_t started() const;      // jobs dispatched so far

 private:
  struct State;
  static void start(const std::shared_ptr<State>& state, std::function<void()> job);
  std::shared_ptr<State> state_;
};

// Decodes of content (covers and the other pictures of the app) the image loader runs at once.
inline constexpr std::size_t kConcurrentImageDecodes = 2;

// Decodes of ad creatives the image loader runs at once, in places of their own: content never
// waits behind them.
inline constexpr std::size_t kConcurrentAdImageDecodes = 1;

// Admits work by the bytes it will hold, at most `limit` bytes at once; the rest waits in the
// order it came. Work acquired as capped holds at most `cap` bytes together, so that the rest of
// the limit stays for the other work, which never waits behind capped work. Work alone in the
// budget may hold more than the limit, so that nothing waits for ever. Thread-safe; its counts
// are for tests and benches.
class ByteBudget {
 public:
  // Bytes admitted; they go back to the budget when the hold ends.
  class Hold {
   public:
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Holds `bytes` instead (a smaller amount lets waiting work in; a larger one waits for none).
    void resize(std::int64_t bytes);
    std::int64_t bytes() const { return bytes_; }

   private:
    friend class ByteBudget;
    struct State;
    Hold(std::shared_ptr<State> state, std::int64_t bytes, bool capped)
        : state_(std::move(state)), bytes_(bytes), capped_(capped) {}
    std::shared_ptr<State> state_;
    std::int64_t bytes_;
    bool capped_;
  };
  using HoldPtr = std::unique_ptr<Hold>;
  using Job = std::function<void(HoldPtr)>;
  using Dispatch = std::function<void(std::function<void()>)>;

  // `cap` 0 or less: the limit.
  ByteBudget(std::int64_t limit, Dispatch dispatch, std::int64_t cap = 0);
  // Waiting work is dropped; holds still out give their bytes back and start nothing.
  ~ByteBudget();
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;
  // Runs `job` with a hold of `bytes`: at once, on the calling thread, when they fit beside the
  // bytes held and nothing of its kind waits; otherwise through `dispatch` once they do.
  void acquire(std::int64_t bytes, Job job, bool capped = false);
  std::int64_t limit() const;
  std::int64_t cap() const;
  std::int64_t held() const;
  std::int64_t cappedHeld() const;
  std::int64_t peakHeld() const;  // the most ever held at once
  std::size_t waiting() const;

 private:
  std::shared_ptr<Hold::State> state_;
};

// Bytes of image bodies the loader holds at once: those fetched or being fetched (counted at the
// body limit until they have arrived) and those read from its disk cache, each until its decode
// ends. Loads past it wait, in the order they came, before they fetch or read anything.
inline constexpr std::int64_t kImageBodyBudget = 64LL << 20;

// Of the body budget, the bytes ad creatives may hold together: the rest stays for covers and
// the other pictures of the app, which never wait behind creatives.
inline constexpr std::int64_t kAdImageBodyShare = 32LL << 20;

// Seconds an image body may go without a byte before its load fails and gives its bytes of the
// body budget back.
inline constexpr double kImageStallTimeout = 5;

// What a picture is loaded for: ads hold their share of the body budget only, and decode in
// places of their own. Loads of one address share the budget's part of the first one asked.
enum class ImagePurpose { Content, Ad };

// Bytes the image loader's disk caches keep together. Ad creatives keep theirs in a cache of
// their own (its folder beside the loader's, named "Ad" and the loader's folder name), at most
// kAdImageDiskShare of it; the rest is for covers and the other pictures of the app, of which the
// least recently used go past it. So creatives never push covers out, nor covers creatives.
inline constexpr std::int64_t kImageDiskCacheBytes = 256LL << 20;
// Of the disk cache, the bytes ad creatives may take. A creative is fetched only with room held
// for it in that share: its body is bounded by the room left (of the share, less what the
// creatives on disk and those on their way hold) when that is less than the body limit; without
// room, and while other creatives are on their way, it waits for them to end; without room and
// with none on its way, it fails with kResponseNoRoom without being fetched, and so does one
// whose body passes the room it was given. Nothing is evicted for it: the creatives that the ads
// no longer name are removed by keepOnlyAdImages.
inline constexpr std::int64_t kAdImageDiskShare = 64LL << 20;

// JPEG bytes of an image at the given quality (1–100); none when it cannot be encoded.
std::optional<std::string> encodeJPEG(const DecodedImage& image, int quality);

enum class ImageCacheType { None, Disk, Memory };

// image on success, error on failure (never both). `from` tells which cache answered.
using ImageCompletion = std::function<void(ImagePtr image, std::optional<NetError> error, ImageCacheType from)>;

class ImageLoadToken {
 public:
  virtual ~ImageLoadToken() = default;
  virtual void cancel() = 0;  // a cancelled load calls nothing
};
using ImageLoadTokenPtr = std::shared_ptr<ImageLoadToken>;

class ImageLoader : public std::enable_shared_from_this<ImageLoader> {
 public:
  ImageLoader(Context& ctx, HttpClient& client, std::filesystem::path diskFolder);
  // Decodes still running stop (and fail).
  ~ImageLoader();

  // The cache key of a URL: the URL text itself.
  std::string cacheKeyForURL(const std::string& url) const { return url; }

  // The memory cache's key of an image decoded for `size`: the cache key, with the size when
  // the decode is bounded (one picture decoded for two sizes is kept once for each).
  static std::string memoryKey(const std::string& key, DecodeSize size);

  // memory → disk → network. A memory hit completes at once (on the calling main thread).
  // The image is decoded at most at `size` (see DecodeSize); the disk keeps the data as it came.
  ImageLoadTokenPtr loadImage(const std::string& url, ImageCompletion completion, DecodeSize size = {},
                              ImagePurpose purpose = ImagePurpose::Content);

  // Loads into a view-like target: cancels its previous load, applies the placeholder at once
  // (when given), applies the image when it arrives; `done` (optional) gets the end either way.
  void setImage(const void* target, const std::string& url, ImagePtr placeholder,
                std::function<void(ImagePtr)> apply, ImageCompletion done = {}, DecodeSize size = {},
                ImagePurpose purpose = ImagePurpose::Content);
  void cancelImageLoad(const void* target);

  // Fetches each URL not yet on disk into the memory (decoded for `size`) and disk caches;
  // failures are silent. `completion` (optional) gets the counts of finished and skipped
  // (failed) URLs on main.
  void prefetchURLs(const std::vector<std::string>& urls,
                    std::function<void(std::size_t finished, std::size_t skipped)> completion = {},
                    DecodeSize size = {}, ImagePurpose purpose = ImagePurpose::Content);
  // Fetches each URL not yet on disk into the disk cache only: nothing is read back or decoded
  // (an image is decoded when it is loaded to be shown). An answer that is no image by its
  // header, or one over the pixel budget, is not stored. `completion` as for prefetchURLs.
  void prefetchToDisk(const std::vector<std::string>& urls,
                      std::function<void(std::size_t finished, std::size_t skipped)> completion = {},
                      ImagePurpose purpose = ImagePurpose::Content);
  // One URL as prefetchToDisk does, its end (none once the data is on disk, else the error: a
  // cancelled load calls nothing) on main.
  void prefetchOneToDisk(const std::string& url, std::function<void(std::optional<NetError>)> done,
                         ImagePurpose purpose = ImagePurpose::Content);
  void cancelPrefetching();
  // Removes from the ad creatives' disk cache every image but those of `urls`.
  void keepOnlyAdImages(const std::vector<std::string>& urls);
  // The bytes of the disk cache that ad creatives may take (kAdImageDiskShare), and those they
  // take now (at rest).
  void setAdDiskShare(std::int64_t bytes);
  std::int64_t adDiskShare() const { return adShare_; }
  std::int64_t adDiskSize() const { return adDisk_.totalCost(); }
  // Creatives waiting for room in that share.
  std::size_t adRoomWaiting() const;

  // Synchronous, any thread: an image counts as cached only when its disk data exists.
  bool diskImageDataExistsWithKey(const std::string& key) const;
  // Decodes on the calling thread: never the main thread (loadImage decodes off it).
  ImagePtr imageFromDiskCacheForKey(const std::string& key, DecodeSize size = {});
  // `key` is a memory key (memoryKey); a plain cache key finds the image decoded without bound.
  ImagePtr imageFromMemoryCacheForKey(const std::string& key) const;
  void storeImageData(const std::string& key, const std::string& data);

  // Both disk caches (content and ads) together.
  std::int64_t totalDiskSize() const;
  std::int64_t totalDiskCount() const;
  void clearDisk();
  void clearMemory();
  void setMemoryLimit(std::size_t bytes);
  void setTimeout(double seconds) { timeout_ = seconds; }
  // Seconds a body may go without a byte before its load fails (kImageStallTimeout).
  void setStallTimeout(double seconds) { stallTimeout_ = seconds; }
  // Pixel budget of one image. A bigger one fails with kResponseImageTooLarge, is not stored,
  // and one already in the disk cache is dropped.
  void setMaxPixels(std::int64_t pixels) { maxPixels_ = pixels; }
  std::int64_t maxPixels() const { return maxPixels_; }
  // Size limit of an image answer's body.
  void setMaxBodyBytes(std::int64_t bytes) { maxBodyBytes_ = bytes; }
  DiskCache& diskCache() { return disk_; }
  DiskCache& adDiskCache() { return adDisk_; }
  // The decodes of content go through this queue (kConcurrentImageDecodes at once), those of
  // ads through their own (kConcurrentAdImageDecodes at once). A decode asked for both goes
  // through the content one.
  const DecodeQueue& decodeQueue() const { return decodes_; }
  const DecodeQueue& adDecodeQueue() const { return adDecodes_; }
  // The bodies of loads and prefetches are held within this budget (kImageBodyBudget), those of
  // ads within its capped share (kAdImageBodyShare).
  const ByteBudget& bodyBudget() const { return bodies_; }

 private:
  struct Asker;
  struct Decode;
  struct Flight;
  struct Flights;
  void memoryPut(const std::string& key, const ImagePtr& image);
  void join(const std::string& url, Asker asker);
  bool isClosed(const std::shared_ptr<Flight>& flight) const;
  void serveLocked(const std::shared_ptr<Flight>& flight, const Asker& asker,
                   std::vector<std::shared_ptr<Decode>>& start);
  void readOrFetch(const std::shared_ptr<Flight>& flight);
  void fetch(const std::shared_ptr<Flight>& flight);
  void startFetch(const std::shared_ptr<Flight>& flight, std::shared_ptr<ByteBudget::Hold> hold);
  // The body cap of an ad fetch with room held for it in the ads' disk share; none when it waits
  // (kept in adWaiting_) or fails for room.
  std::optional<std::int64_t> holdAdRoom(const std::shared_ptr<Flight>& flight, std::shared_ptr<ByteBudget::Hold>& hold);
  void releaseAdRoom(std::int64_t bytes);
  // The disk cache that holds the key's data (the ads' first for an ad load), if any.
  DiskCache* holding(const std::string& key, bool ad);
  const DiskCache* holding(const std::string& key, bool ad) const;
  void arrived(const std::shared_ptr<Flight>& flight, std::string data, ImageCacheType from,
               std::shared_ptr<ByteBudget::Hold> hold);
  std::shared_ptr<ByteBudget::Hold> endLocked(const std::shared_ptr<Flight>& flight);
  void fail(const std::shared_ptr<Flight>& flight, const NetError& error);
  void submitDecodes(const std::shared_ptr<Flight>& flight, const std::vector<std::shared_ptr<Decode>>& decodes);
  void decoded(const std::shared_ptr<Flight>& flight, const std::shared_ptr<Decode>& decode,
               std::optional<DecodedImage> result);

  Context& ctx_;
  HttpClient& client_;
  DiskCache disk_;
  DiskCache adDisk_;
  std::atomic<std::int64_t> adShare_{kAdImageDiskShare};
  // Room of the ads' disk share held by the ad fetches under way, and the fetches waiting for it
  // with their holds of the body budget.
  mutable std::mutex adRoomMu_;
  std::int64_t adReserved_ = 0;
  std::vector<std::pair<std::shared_ptr<Flight>, std::shared_ptr<ByteBudget::Hold>>> adWaiting_;
  double timeout_ = 15;
  double stallTimeout_ = kImageStallTimeout;
  // Set when the loader ends: decodes still running stop.
  std::shared_ptr<std::atomic<bool>> ending_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<std::int64_t> maxPixels_{kDefaultMaxImagePixels};
  std::atomic<std::int64_t> maxBodyBytes_{kImageBodyLimit};
  mutable std::mutex mu_;
  std::size_t memoryLimit_ = 64u << 20;
  std::size_t memoryBytes_ = 0;
  std::list<std::pair<std::string, ImagePtr>> lru_;  // most recent first
  std::unordered_map<std::string, std::list<std::pair<std::string, ImagePtr>>::iterator> memory_;
  std::map<const void*, ImageLoadTokenPtr> targets_;   // main thread only
  std::vector<ImageLoadTokenPtr> prefetches_;          // main thread only
  std::shared_ptr<Flights> flights_;                   // loads under way, by cache key
  DecodeQueue decodes_;
  DecodeQueue adDecodes_;
  ByteBudget bodies_;
};

// The shared loader of the context (disk folder "ImageCache" under the caches folder, holding at
// most kImageDiskCacheBytes).
ImageLoader& imageLoader(Context& ctx);

}  // namespace plat::net
