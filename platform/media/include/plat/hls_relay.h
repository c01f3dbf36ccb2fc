#pragma once
// The video player's stream relay: a small HTTP server on 127.0.0.1 that serves one checked HLS
// media playlist, written by the app, and each file it names. The video output opens only the
// relay's address, so the demuxer fetches nothing but what the app listed and fetched itself:
//   - a remote file is downloaded through the platform's HTTP client (address check on every
//     hop) into a private file of the temporary folder, its body bounded by the per-file limit,
//     and answered from that file as its bytes arrive (chunked, its length being unknown until
//     the download ends), then removed; a slow host's bytes reach the demuxer as they come
//     instead of after the whole file. A download that fails once the answer has begun ends the
//     connection without the body's end, so the demuxer never takes it for a whole file;
//   - a local file (an offline package's) is served from its path, held to the same limit;
//   - a file whose start is a further list of addresses (a nested playlist, a manifest) is
//     refused, like a failed fetch: the demuxer gets an error answer, never the body.
// Requests are answered one at a time on the relay's own thread, each on a connection that
// closes after its answer; downloads start on the main queue and end there. A request head must
// be whole within a few seconds of the connection (heads are read from every connection at
// once, so a peer that trickles its request holds no other), a peer that takes nothing of an
// answer for some seconds is dropped, and the relay's end stops it at once, whatever its peers
// do.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plat {
class Dispatcher;
namespace net {
class HttpClient;
struct HlsPlaylist;
}
}  // namespace plat

namespace plat::media {

class HlsRelay {
 public:
  // A file the playlist names: a remote address, or (when `remote` is empty) a local path.
  struct File {
    std::string remote;
    std::filesystem::path local;
  };
  // Starts serving a list written anew from the checked `media` playlist, whose initialisation
  // map (when it has one) and segments are `files` in that order; none when no loopback socket
  // could be opened. `client` may be null when every file is local.
  // Downloads go to `temporary` under kFilePrefix (a file left by an app that ended meanwhile
  // goes at the ads manager's next start).
  static std::unique_ptr<HlsRelay> start(Dispatcher& dispatcher, net::HttpClient* client, const net::HlsPlaylist& media,
                                         std::vector<File> files, std::int64_t fileLimit,
                                         const std::filesystem::path& temporary);
  static constexpr const char* kFilePrefix = "vexo-video-playlist-";
  // The name of file i in the served list (relative to the list's address): its index and the
  // extension of its own name ("ts" when it has none), which the demuxer asks of a segment.
  static std::string fileName(std::size_t index, const File& file);
  ~HlsRelay();
  HlsRelay(const HlsRelay&) = delete;
  HlsRelay& operator=(const HlsRelay&) = delete;

  // The playlist's address: http://127.0.0.1:<port>/<random token>/index.m3u8.
  const std::string& url() const { return url_; }
  // Whether `source` is a relay's playlist address (what an output may open over plain http).
  static bool isRelayAddress(const std::string& source);
  // "http://127.0.0.1:<port>" of a relay's address (empty for any other address): the proxy
  // through which an output playing it reaches every address, so that nothing but the relay
  // is ever connected to.
  static std::string originOf(const std::string& relayAddress);
  // Relays alive in this process (each holds a socket and a thread).
  static int liveCount();

 private:
  struct Shared;
  struct Fetch;
  HlsRelay() = default;
  void run();
  void answer(int fd, const std::string& head);
  void serveRemote(int fd, const std::string& address);
  void serveLocal(int fd, const std::filesystem::path& path);

  std::shared_ptr<Shared> shared_;
  Dispatcher* dispatcher_ = nullptr;
  net::HttpClient* client_ = nullptr;
  std::string playlist_;
  std::vector<File> files_;
  std::vector<std::string> names_;
  std::int64_t fileLimit_ = 0;
  std::filesystem::path temporary_;
  std::string token_;
  std::string origin_;
  std::string url_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace plat::media
