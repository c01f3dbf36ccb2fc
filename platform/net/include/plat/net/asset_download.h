#pragma once
// The asset download session: downloads an HLS stream (its playlist and every segment) over
// http(s) into an offline package, a directory ending ".movpkg" inside a folder of the library
// directory whose name begins with plat::asset_package::kFolderPrefix. The package holds a
// playlist of our own (kPlaylistName) that names the local files; local file names are made
// here, never taken from the remote playlist. A package appears only once it is complete.
//
// The delegate hears, on the main queue: progress while segments arrive; on success, finished
// downloading to the package's location and then completed without error; on failure,
// completed with the error only.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/net/error.h"
#include "plat/net/http_client.h"

namespace plat {
class Context;
}

namespace plat::net {

class AssetDownloadTask;

class AssetDownloadDelegate {
 public:
  virtual ~AssetDownloadDelegate() = default;
  virtual void assetDownloadDidFinishDownloadingTo(AssetDownloadTask& task, const std::filesystem::path& location) {
    (void)task;
    (void)location;
  }
  virtual void assetDownloadDidCompleteWithError(AssetDownloadTask& task, const std::optional<NetError>& error) {
    (void)task;
    (void)error;
  }
  // Seconds of media loaded so far and expected in all.
  virtual void assetDownloadDidLoadTimeRange(AssetDownloadTask& task, double loadedSeconds, double expectedSeconds) {
    (void)task;
    (void)loadedSeconds;
    (void)expectedSeconds;
  }
};

struct AssetDownloadOptions {
  // Variants below this bandwidth are not chosen (0: any; the first variant listed is taken).
  std::int64_t minimumRequiredMediaBitrate = 0;
  // Limits of one package: a media playlist listing more segments is refused, and the files
  // together may not exceed maxBytes (each download is stopped at what is left).
  std::size_t maxSegments = 2000;
  std::int64_t maxBytes = 256LL << 20;
};

// Size limit of a playlist's body.
inline constexpr std::int64_t kPlaylistBodyLimit = 1LL << 20;

struct AssetDownloadConfiguration {
  std::string identifier;          // names the session and its folder of packages
  bool discretionary = false;      // kept for the record; downloads always start at once
  bool sendsLaunchEvents = true;   // kept for the record
};

class AssetDownloadSession;

class AssetDownloadTask : public std::enable_shared_from_this<AssetDownloadTask> {
 public:
  enum class State { Suspended, Running, Completed, Cancelled };

  const std::string& url() const { return url_; }
  const std::string& title() const { return title_; }
  std::uint64_t identifier() const { return identifier_; }
  State state() const { return state_; }
  // Starts the download (once; later calls do nothing).
  void resume();
  // Ends it with a cancelled error; no package is left.
  void cancel();

 private:
  friend class AssetDownloadSession;
  struct Job;
  AssetDownloadTask(std::weak_ptr<AssetDownloadSession> session, std::string url, std::string title,
                    AssetDownloadOptions options, std::uint64_t identifier);

  std::weak_ptr<AssetDownloadSession> session_;
  std::string url_;
  std::string title_;
  AssetDownloadOptions options_;
  std::uint64_t identifier_;
  State state_ = State::Suspended;
  std::shared_ptr<Job> job_;
};
using AssetDownloadTaskPtr = std::shared_ptr<AssetDownloadTask>;

class AssetDownloadSession : public std::enable_shared_from_this<AssetDownloadSession> {
 public:
  // client: the transport (when null, the context's HTTP client, taken when the first
  // download starts). Main thread.
  static std::shared_ptr<AssetDownloadSession> create(Context& ctx, AssetDownloadConfiguration configuration,
                                                      std::weak_ptr<AssetDownloadDelegate> delegate,
                                                      HttpClient* client = nullptr);

  const AssetDownloadConfiguration& configuration() const { return configuration_; }
  // A new task for an HLS playlist URL; `title` names the package (made safe for a file name).
  AssetDownloadTaskPtr makeAssetDownloadTask(const std::string& url, const std::string& title,
                                             AssetDownloadOptions options = {});
  // Library/<prefix><suffix of the identifier>, where finished packages go (made when needed).
  std::filesystem::path assetsFolder() const;
  // Tasks started and not yet ended.
  std::size_t runningCount() const;

 private:
  friend class AssetDownloadTask;
  AssetDownloadSession(Context& ctx, AssetDownloadConfiguration configuration,
                       std::weak_ptr<AssetDownloadDelegate> delegate, HttpClient* client);
  HttpClient& client();
  void start(const AssetDownloadTaskPtr& task);
  void fetchPlaylist(const AssetDownloadTaskPtr& task, const std::string& url);
  void fetchNext(const AssetDownloadTaskPtr& task);
  void finish(const AssetDownloadTaskPtr& task, std::optional<NetError> error);

  Context& ctx_;
  AssetDownloadConfiguration configuration_;
  std::weak_ptr<AssetDownloadDelegate> delegate_;
  HttpClient* client_;
  std::filesystem::path library_;
  std::uint64_t nextIdentifier_ = 1;
  std::size_t running_ = 0;
};

// Parsing of HLS playlists (exposed for tests).
struct HlsPlaylist {
  bool isMaster = false;
  // Master: variant playlist URIs with their bandwidths, in playlist order.
  std::vector<std::pair<std::string, std::int64_t>> variants;
  // Media: the header values a written list carries again (each read as a bounded decimal
  // number; a value that is not one is left out), each segment's duration (0 when it gave none
  // within a day) and URI, the initialisation map's URI and whether the list ends.
  std::optional<std::int64_t> version;
  std::optional<std::int64_t> targetDuration;
  std::optional<std::int64_t> mediaSequence;
  bool independentSegments = false;
  std::vector<std::pair<double, std::string>> segments;
  std::optional<std::string> mapURI;
  bool unsupported = false;  // encrypted or byte-range segments: no offline package
  bool ended = false;
};
// None when the text is not a playlist (no "#EXTM3U" first line). Lines end where the player's
// demuxer ends them: at "\n", "\r\n", a lone "\r" and a NUL byte, each without its trailing
// white space.
std::optional<HlsPlaylist> parseHlsPlaylist(const std::string& text);
// The most one file of a checked media playlist (a segment or the initialisation map) may hold
// when it is streamed: the package's byte limit shared out over the `files` the list names.
std::int64_t segmentBodyLimit(const AssetDownloadOptions& options, std::size_t files);
// The start of a segment's body that the check below looks at: the ID3v2 tags in front, which a
// demuxer skips before it looks at what a body is (each gives its size in its header), then
// kSegmentProbeBytes. Tags running past kMaxSegmentTagBytes are not followed.
inline constexpr std::size_t kSegmentProbeBytes = 4096;
inline constexpr std::size_t kMaxSegmentTagBytes = 256 * 1024;
// How much of a body the check needs, given its start `head` as read so far: the tags as far as
// `head` shows them and kSegmentProbeBytes after them (ask again once that much is read, as a
// further tag may come to light), or no more than `head` when the tags already run past
// kMaxSegmentTagBytes.
std::size_t segmentHeadBytes(std::string_view head);
// The start of a segment's file as the check needs it (the whole file when shorter).
std::string readSegmentHead(std::istream& in);
// Whether the start of a segment's body (at least segmentHeadBytes of it, or all of it) is a
// list of further addresses rather than media: an HLS playlist (also behind ID3 tags, however
// many in a row), an XML manifest or a concat script; or whether its tags hide what follows
// them (they end at or past the body's end, or run past kMaxSegmentTagBytes), which is refused
// alike.
bool isPlaylistBody(std::string_view head);
// `reference` resolved against `base` (absolute URL, absolute path, or relative path).
std::string resolveURL(const std::string& base, const std::string& reference);

// A media playlist that passed the package limits, with the address it was fetched from.
struct CheckedMediaPlaylist {
  std::string url;  // the media playlist's own address (a variant's, after a master)
  HlsPlaylist playlist;
};
// The checked media playlist as a list of its own, for a player that must not fetch it again:
// its header values, a VOD type and the end marker, and every segment and the
// initialisation map as absolute addresses (a quote in the map's address is percent-encoded).
std::string standaloneMediaPlaylist(const CheckedMediaPlaylist& checked);
// The absolute addresses of the files a checked media playlist names: the initialisation map
// first when there is one, then the segments in order.
std::vector<std::string> mediaPlaylistFiles(const CheckedMediaPlaylist& checked);
// A media playlist written anew from its checked entries: the header values, a VOD type,
// the map and the segments named by `nameOf` (of their index in the order above), the end marker.
std::string writeMediaPlaylist(const HlsPlaylist& media, const std::function<std::string(std::size_t)>& nameOf);
using MediaPlaylistCompletion =
    std::function<void(std::optional<CheckedMediaPlaylist> playlist, std::optional<NetError> error)>;

// Fetches an HLS playlist over http(s) within the package limits: a body of at most
// kPlaylistBodyLimit; a master playlist leads to its first variant at the required bitrate (one
// level only); the media playlist must list at least one segment and at most
// options.maxSegments, end with its end marker (a live list never ends), name no encrypted or
// byte-range segments and no segment that is itself a playlist, and every segment (and its
// initialisation map) must be one word of printable characters that resolves to an address the
// platform's address check allows. Anything else ends in an error. `current` holds
// the request in flight (so that it can be cancelled); the completion runs once, on `deliver`
// (the main queue when null). Both the offline packages and a player streaming HLS go through
// it, so a stream is held to the same limits as a package.
void fetchMediaPlaylist(HttpClient& client, const std::string& url, const AssetDownloadOptions& options,
                        std::shared_ptr<HttpTaskPtr> current, MediaPlaylistCompletion completion,
                        Queue* deliver = nullptr);

}  // namespace plat::net
