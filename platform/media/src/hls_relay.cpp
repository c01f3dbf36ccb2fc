#include "plat/hls_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <fstream>
#include <optional>
#include <vector>

#include "plat/dispatch.h"
#include "plat/net/asset_download.h"
#include "plat/net/http_client.h"
#include "plat/strings.h"

namespace plat::media {

namespace {

std::atomic<int> gLive{0};

constexpr const char* kPlaylistName = "index.m3u8";
constexpr std::size_t kHeadLimit = 8192;      // a request head larger than this is refused
constexpr int kHeadSeconds = 3;               // a request head must be whole this long after the connection
constexpr int kSendSeconds = 5;               // a peer that takes nothing of an answer for this long is dropped
constexpr std::size_t kMaxWaitingHeads = 16;  // connections whose heads are coming in; the oldest goes first

// The connection being answered, and the relay's wake descriptor (readable once it stops).
struct Peer {
  int fd;
  int wake;

  // Sends all of `data`; false when the peer is gone, takes nothing for the time-out, or the
  // relay stops meanwhile, so that a send never holds the relay's end.
  bool send(std::string_view data) const {
    while (!data.empty()) {
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
      pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
      const int ready = ::poll(fds, 2, kSendSeconds * 1000);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || fds[1].revents) return false;
    }
    return true;
  }

  bool sendHead(int status, const char* reason, const char* type, std::int64_t length) const {
    return send(head(status, reason, type, "Content-Length: " + std::to_string(length)));
  }

  void sendError(int status, const char* reason) const { sendHead(status, reason, "text/plain", 0); }

  // Ends the connection with a reset rather than a plain close once it is closed, so that a body
  // cut short reads as a broken connection, not as the end of the data.
  void resetOnClose() const {
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }

  static std::string head(int status, const char* reason, const char* type, const std::string& framing) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type + "\r\n" + framing +
           "\r\nConnection: close\r\n\r\n";
  }
};

// One piece of a chunked body; nothing for no data (a piece of size zero ends the body).
std::string chunkOf(std::string_view data) {
  if (data.empty()) return {};
  char size[20];
  const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string out;
  out.reserve(static_cast<std::size_t>(n) + data.size() + 2);
  out.append(size, static_cast<std::size_t>(n)).append(data).append("\r\n");
  return out;
}

constexpr std::string_view kLastChunk = "0\r\n\r\n";

}  // namespace

// One download of a remote file, followed by the relay's thread while the main queue reports
// on it; guarded by Shared::mu.
struct HlsRelay::Fetch {
  net::HttpTaskPtr task;
  std::int64_t written = 0;  // bytes in the partial file, as the last progress report counted
  bool ended = false;
  std::optional<std::filesystem::path> file;  // the whole file, once the download has succeeded
  // The relay is done with it: a file the download leaves at its end goes at once.
  bool abandoned = false;
};

// What the relay's thread and the main queue share: the stop flag and the fetch in flight.
struct HlsRelay::Shared {
  std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  std::shared_ptr<Fetch> fetch;
};

std::string HlsRelay::fileName(std::size_t index, const File& file) {
  std::string name = file.remote.empty() ? file.local.filename().string() : file.remote.substr(0, file.remote.find_first_of("?#"));
  name = name.substr(name.find_last_of('/') + 1);
  const auto dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : str::lower(name.substr(dot + 1));
  bool plain = !extension.empty() && extension.size() <= 5;
  for (char c : extension) plain = plain && std::isalnum(static_cast<unsigned char>(c));
  return "file-" + std::to_string(index) + "." + (plain ? extension : std::string("ts"));
}

int HlsRelay::liveCount() { return gLive.load(); }

bool HlsRelay::isRelayAddress(const std::string& source) {
  if (!str::startsWith(source, "http://127.0.0.1:")) return false;
  return str::endsWith(source, std::string("/") + kPlaylistName);
}

std::string HlsRelay::originOf(const std::string& relayAddress) {
  if (!isRelayAddress(relayAddress)) return {};
  return relayAddress.substr(0, relayAddress.find('/', std::string("http://").size()));
}

std::unique_ptr<HlsRelay> HlsRelay::start(Dispatcher& dispatcher, net::HttpClient* client, const net::HlsPlaylist& media,
                                          std::vector<File> files, std::int64_t fileLimit,
                                          const std::filesystem::path& temporary) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return nullptr;
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<HlsRelay> relay(new HlsRelay());
  relay->shared_ = std::make_shared<Shared>();
  relay->dispatcher_ = &dispatcher;
  relay->client_ = client;
  relay->files_ = std::move(files);
  for (std::size_t i = 0; i < relay->files_.size(); ++i) relay->names_.push_back(fileName(i, relay->files_[i]));
  relay->playlist_ = net::writeMediaPlaylist(media, [r = relay.get()](std::size_t i) { return r->names_.at(i); });
  relay->fileLimit_ = fileLimit;
  relay->temporary_ = temporary;
  relay->token_ = str::lower(str::uuid());
  relay->origin_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  relay->url_ = relay->origin_ + "/" + relay->token_ + "/" + kPlaylistName;
  relay->listenFd_ = fd;
  relay->wakeFd_ = wake;
  ++gLive;
  relay->thread_ = std::thread([r = relay.get()] { r->run(); });
  return relay;
}

HlsRelay::~HlsRelay() {
  net::HttpTaskPtr task;
  {
    std::lock_guard lock(shared_->mu);
    shared_->stopping = true;
    if (shared_->fetch) task = shared_->fetch->task;
  }
  shared_->cv.notify_all();
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  if (task) task->cancel();
  ::close(listenFd_);
  ::close(wakeFd_);
  --gLive;
}

// Heads are read from every connection at once, each within its own time; connections whose
// heads are whole are answered in turn, so a peer that trickles its request never holds
// another's answer, and the relay's stop ends the loop whatever the peers do.
void HlsRelay::run() {
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    int fd;
    Clock::time_point deadline;
    std::string head;
  };
  std::vector<Waiting> waiting;
  auto stopping = [this] {
    std::lock_guard lock(shared_->mu);
    return shared_->stopping;
  };
  while (!stopping()) {
    auto now = Clock::now();
    int timeout = -1;
    for (const auto& w : waiting) {
      const auto left = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(w.deadline - now).count() + 1);
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    std::vector<pollfd> fds = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (const auto& w : waiting) fds.push_back({w.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    // What came in of each head; a connection whose head is whole (or too large), or that ended,
    // or whose time is up, leaves the waiting ones.
    now = Clock::now();
    std::vector<Waiting> ready;
    std::vector<Waiting> still;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      Waiting& w = waiting[i];
      bool ended = false;
      if (fds[i + 2].revents) {
        char buffer[1024];
        const ssize_t n = ::recv(w.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          w.head.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
          ended = true;
        }
      }
      if (!ended && (w.head.find("\r\n\r\n") != std::string::npos || w.head.size() > kHeadLimit)) {
        ready.push_back(std::move(w));
      } else if (ended || w.deadline <= now) {
        ::close(w.fd);
      } else {
        still.push_back(std::move(w));
      }
    }
    waiting = std::move(still);
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // A streamed file goes out in the pieces it arrives in, each at once.
        const int noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        if (waiting.size() >= kMaxWaitingHeads) {
          ::close(waiting.front().fd);
          waiting.erase(waiting.begin());
        }
        waiting.push_back({fd, Clock::now() + std::chrono::seconds(kHeadSeconds), {}});
      }
    }
    for (const auto& r : ready) {
      if (!stopping()) answer(r.fd, r.head);
      ::close(r.fd);
    }
  }
  for (const auto& w : waiting) ::close(w.fd);
}

void HlsRelay::answer(int fd, const std::string& head) {
  const Peer peer{fd, wakeFd_};
  if (head.find("\r\n\r\n") == std::string::npos) return peer.sendError(431, "Request Header Fields Too Large");
  // "GET /<token>/<name> HTTP/1.1"
  const auto lineEnd = head.find("\r\n");
  const std::string line = head.substr(0, lineEnd);
  const auto space = line.find(' '), space2 = line.rfind(' ');
  if (space == std::string::npos || space2 <= space) return peer.sendError(400, "Bad Request");
  const std::string method = line.substr(0, space);
  if (method != "GET") return peer.sendError(405, "Method Not Allowed");
  std::string target = line.substr(space + 1, space2 - space - 1);
  target = target.substr(0, target.find_first_of("?#"));
  // The output reaches every address through the relay as its proxy: a request names the whole
  // address, which must be the relay's own; any other host is never reached.
  if (str::startsWith(target, "http://")) {
    if (!str::startsWith(target, origin_ + "/")) return peer.sendError(404, "Not Found");
    target.erase(0, origin_.size());
  }
  const std::string prefix = "/" + token_ + "/";
  if (!str::startsWith(target, prefix)) return peer.sendError(404, "Not Found");
  const std::string name = target.substr(prefix.size());
  if (name == kPlaylistName) {
    if (peer.sendHead(200, "OK", "application/vnd.apple.mpegurl", static_cast<std::int64_t>(playlist_.size())))
      peer.send(playlist_);
    return;
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (name != names_[i]) continue;
    if (files_[i].remote.empty()) return serveLocal(fd, files_[i].local);
    return serveRemote(fd, files_[i].remote);
  }
  peer.sendError(404, "Not Found");
}

// The download runs on the main queue and reports there; this thread follows its file as it
// grows. Once its start is in as far as the check needs (its ID3 tags and some bytes after
// them), or the download has ended, the start is checked, then the head goes out and the body
// follows as it is written, chunked. The answer is whole (ends with the last chunk) only when
// the download succeeded and every byte it wrote was sent.
void HlsRelay::serveRemote(int fd, const std::string& address) {
  const Peer peer{fd, wakeFd_};
  if (!client_) return peer.sendError(502, "Bad Gateway");
  auto shared = shared_;
  auto fetch = std::make_shared<Fetch>();
  {
    std::lock_guard lock(shared->mu);
    if (shared->stopping) return;
    shared->fetch = fetch;
  }
  net::DownloadRequest request;
  request.url = address;
  request.destination = temporary_ / (std::string(kFilePrefix) + str::uuid() + ".part");
  request.resume = false;
  request.maxBytes = fileLimit_;
  const auto partial = net::partialDownloadPath(request.destination);
  net::HttpClient* client = client_;
  Queue* main = &dispatcher_->main();
  // Progress reports and the end are delivered on the main queue too.
  main->async([shared, fetch, client, main, request] {
    std::lock_guard lock(shared->mu);
    if (shared->stopping || fetch->abandoned) return;
    fetch->task = client->download(
        request,
        [shared, fetch](std::int64_t written, std::int64_t) {
          {
            std::lock_guard lock(shared->mu);
            fetch->written = std::max(fetch->written, written);
          }
          shared->cv.notify_all();
        },
        [shared, fetch](std::optional<std::filesystem::path> file, long, std::optional<net::NetError> error) {
          {
            std::lock_guard lock(shared->mu);
            fetch->task.reset();
            fetch->ended = true;
            if (file && !error) fetch->file = std::move(file);
            // Nobody serves the file any more, so it goes now.
            if ((fetch->abandoned || shared->stopping) && fetch->file) {
              std::error_code ec;
              std::filesystem::remove(*fetch->file, ec);
              fetch->file.reset();
            }
          }
          shared->cv.notify_all();
        },
        main);
  });

  // Ends this thread's part in the fetch: a transfer still running is cancelled (which removes
  // what it wrote), a whole file is removed.
  auto abandon = [&] {
    net::HttpTaskPtr task;
    std::optional<std::filesystem::path> file;
    {
      std::lock_guard lock(shared->mu);
      if (fetch->abandoned) return;
      fetch->abandoned = true;
      task = fetch->task;
      file = std::exchange(fetch->file, std::nullopt);
      if (shared->fetch == fetch) shared->fetch.reset();
    }
    if (task) task->cancel();
    if (file) {
      std::error_code ec;
      std::filesystem::remove(*file, ec);
    }
  };

  int in = -1;              // the file being followed
  std::string start;        // its first bytes, checked before anything is sent
  bool answering = false;   // the head has gone out
  bool whole = false;       // the body's end has gone out
  std::int64_t sent = 0;    // bytes of the file sent
  std::int64_t seen = 0;    // the progress count last acted on
  std::string buffer(64 * 1024, '\0');
  // Reads up to `size` bytes of the file into `buffer`: the count, 0 at its current end, -1 on
  // an error.
  auto readSome = [&](std::size_t size) -> ssize_t {
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), size);
      if (n >= 0 || errno != EINTR) return n;
    }
  };
  for (;;) {
    std::int64_t written = 0;
    bool ended = false, succeeded = false;
    {
      std::unique_lock lock(shared->mu);
      // Woken by each progress report, by the download's end and by the relay's stop.
      shared->cv.wait(lock, [&] { return shared->stopping || fetch->ended || fetch->written != seen; });
      if (shared->stopping) break;
      seen = written = fetch->written;
      ended = fetch->ended;
      succeeded = fetch->file.has_value();
    }
    if (ended && !succeeded) break;
    if (!answering && !ended && written < static_cast<std::int64_t>(net::segmentHeadBytes(start))) continue;
    if (in < 0) {
      // While the download runs its bytes are in the partial file; once whole it is renamed to
      // the destination (possibly before its end is reported here).
      in = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0) in = ::open(request.destination.c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0) {
        if (ended) break;
        continue;  // gone meanwhile: the download is failing, its end follows
      }
    }
    if (!answering) {
      bool failed = false;
      while (start.size() < net::segmentHeadBytes(start)) {
        const ssize_t n = readSome(std::min(buffer.size(), net::segmentHeadBytes(start) - start.size()));
        if (n <= 0) {
          failed = n < 0;
          break;
        }
        start.append(buffer.data(), static_cast<std::size_t>(n));
      }
      if (failed) break;
      if (start.size() < net::segmentHeadBytes(start) && !ended) continue;
      // A further list of addresses is refused like a failed fetch.
      if (net::isPlaylistBody(start)) break;
      if (!peer.send(Peer::head(200, "OK", "application/octet-stream", "Transfer-Encoding: chunked") + chunkOf(start)))
        break;
      answering = true;
      sent = static_cast<std::int64_t>(start.size());
    }
    // Everything the file holds by now.
    ssize_t n = 0;
    while ((n = readSome(buffer.size())) > 0 && peer.send(chunkOf(std::string_view(buffer.data(), static_cast<std::size_t>(n)))))
      sent += n;
    if (n != 0) break;
    if (!ended) continue;
    if (sent != written) break;
    // The file goes before the body's end is sent: nothing of it stays once the answer is whole.
    abandon();
    whole = peer.send(kLastChunk);
    break;
  }
  if (in >= 0) ::close(in);
  abandon();
  if (whole) return;
  if (!answering) return peer.sendError(502, "Bad Gateway");
  peer.resetOnClose();
}

void HlsRelay::serveLocal(int fd, const std::filesystem::path& path) {
  const Peer peer{fd, wakeFd_};
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in || static_cast<std::int64_t>(size) > fileLimit_) return peer.sendError(502, "Bad Gateway");
  const std::string start = net::readSegmentHead(in);
  if (net::isPlaylistBody(start)) return peer.sendError(502, "Bad Gateway");
  if (!peer.sendHead(200, "OK", "application/octet-stream", static_cast<std::int64_t>(size))) return;
  std::uintmax_t sent = std::min<std::uintmax_t>(start.size(), size);
  if (!peer.send(std::string_view(start.data(), static_cast<std::size_t>(sent)))) return;
  std::string chunk(64 * 1024, '\0');
  in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  std::size_t got = static_cast<std::size_t>(in.gcount());
  while (got > 0 && sent < size) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uintmax_t>(got, size - sent));
    if (!peer.send(std::string_view(chunk.data(), take))) return;
    sent += take;
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    got = static_cast<std::size_t>(in.gcount());
  }
}

}  // namespace plat::media
