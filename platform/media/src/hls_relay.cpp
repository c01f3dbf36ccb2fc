#include "plat/hls_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <optional>

#include "plat/dispatch.h"
#include "plat/net/asset_download.h"
#include "plat/net/http_client.h"
#include "plat/strings.h"

namespace plat::media {

namespace {

std::atomic<int> gLive{0};

constexpr const char* kPlaylistName = "index.m3u8";
constexpr std::size_t kHeadLimit = 8192;      // a request head larger than this is refused
constexpr std::size_t kProbeBytes = 4096;     // the start of a file looked at before it is served

bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool sendHead(int fd, int status, const char* reason, const char* type, std::int64_t length) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
                     "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  return sendAll(fd, head.data(), head.size());
}

void sendError(int fd, int status, const char* reason) { sendHead(fd, status, reason, "text/plain", 0); }

}  // namespace

// What the relay's thread and the main queue share: the stop flag and the fetch in flight.
struct HlsRelay::Shared {
  std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  net::HttpTaskPtr task;
  // The end of the fetch in flight, and the file it wrote when it succeeded.
  bool done = false;
  std::optional<std::filesystem::path> file;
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
  relay->url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/" + relay->token_ + "/" + kPlaylistName;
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
    task = shared_->task;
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

void HlsRelay::run() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    answer(fd);
    ::close(fd);
    std::lock_guard lock(shared_->mu);
    if (shared_->stopping) return;
  }
}

void HlsRelay::answer(int fd) {
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kHeadLimit) return sendError(fd, 431, "Request Header Fields Too Large");
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // "GET /<token>/<name> HTTP/1.1"
  const auto lineEnd = head.find("\r\n");
  const std::string line = head.substr(0, lineEnd);
  const auto space = line.find(' '), space2 = line.rfind(' ');
  if (space == std::string::npos || space2 <= space) return sendError(fd, 400, "Bad Request");
  const std::string method = line.substr(0, space);
  if (method != "GET") return sendError(fd, 405, "Method Not Allowed");
  std::string target = line.substr(space + 1, space2 - space - 1);
  target = target.substr(0, target.find_first_of("?#"));
  const std::string prefix = "/" + token_ + "/";
  if (!str::startsWith(target, prefix)) return sendError(fd, 404, "Not Found");
  const std::string name = target.substr(prefix.size());
  if (name == kPlaylistName) {
    if (sendHead(fd, 200, "OK", "application/vnd.apple.mpegurl", static_cast<std::int64_t>(playlist_.size())))
      sendAll(fd, playlist_.data(), playlist_.size());
    return;
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (name != names_[i]) continue;
    if (files_[i].remote.empty()) return serveLocal(fd, files_[i].local);
    return serveRemote(fd, files_[i].remote);
  }
  sendError(fd, 404, "Not Found");
}

void HlsRelay::serveRemote(int fd, const std::string& address) {
  if (!client_) return sendError(fd, 502, "Bad Gateway");
  auto shared = shared_;
  {
    std::lock_guard lock(shared->mu);
    if (shared->stopping) return;
    shared->done = false;
    shared->file.reset();
  }
  net::DownloadRequest request;
  request.url = address;
  request.destination = temporary_ / (std::string(kFilePrefix) + str::uuid() + ".part");
  request.resume = false;
  request.maxBytes = fileLimit_;
  net::HttpClient* client = client_;
  Queue* main = &dispatcher_->main();
  main->async([shared, client, main, request] {
    std::lock_guard lock(shared->mu);
    if (shared->stopping) return;
    shared->task = client->download(
        request, nullptr,
        [shared](std::optional<std::filesystem::path> file, long, std::optional<net::NetError> error) {
          {
            std::lock_guard lock(shared->mu);
            shared->task.reset();
            shared->done = true;
            if (file && !error) shared->file = std::move(file);
            // Stopped meanwhile: nobody serves the file, so it goes now.
            if (shared->stopping && shared->file) {
              std::error_code ec;
              std::filesystem::remove(*shared->file, ec);
              shared->file.reset();
            }
          }
          shared->cv.notify_all();
        },
        main);
  });
  std::optional<std::filesystem::path> file;
  {
    std::unique_lock lock(shared->mu);
    shared->cv.wait(lock, [&] { return shared->done || shared->stopping; });
    file = std::exchange(shared->file, std::nullopt);
  }
  if (!file) return sendError(fd, 502, "Bad Gateway");
  serveLocal(fd, *file);
  std::error_code ec;
  std::filesystem::remove(*file, ec);
}

void HlsRelay::serveLocal(int fd, const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  if (ec || !in || static_cast<std::int64_t>(size) > fileLimit_) return sendError(fd, 502, "Bad Gateway");
  std::string chunk(64 * 1024, '\0');
  in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  std::size_t got = static_cast<std::size_t>(in.gcount());
  if (net::isPlaylistBody(std::string_view(chunk.data(), std::min(got, kProbeBytes)))) return sendError(fd, 502, "Bad Gateway");
  if (!sendHead(fd, 200, "OK", "application/octet-stream", static_cast<std::int64_t>(size))) return;
  std::uintmax_t sent = 0;
  while (got > 0 && sent < size) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uintmax_t>(got, size - sent));
    if (!sendAll(fd, chunk.data(), take)) return;
    sent += take;
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    got = static_cast<std::size_t>(in.gcount());
  }
}

}  // namespace plat::media
