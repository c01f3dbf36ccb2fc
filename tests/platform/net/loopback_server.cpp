/*
 * Runs an HTTP test server on a loopback port in a background thread. Every request goes to
 * handlers registered per method and path, is logged, and has its body bytes counted. Replies can
 * be plain, sent in timed pieces, endless, or stalled after a byte offset until a timeout or a
 * named gate opens. Stalls and gates share one mutex and condition variable with the destructor,
 * so stopping wakes them. RawCapture accepts one connection and keeps the raw request head it
 * read, and refusedURL gives a URL on a port just released.
 */
#include "loopback_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net_test {

// State shared by the server thread, its workers and the public methods; mu guards stopping,
// routes, openGates and log, while bodyBytes is atomic so content providers update it without the
// lock.
struct LoopbackServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  // Signalled both when the server stops and when a gate opens, so each waiter rechecks its own
  // predicate.
  std::condition_variable stopCv;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::set<std::string> openGates;
  std::vector<Request> log;
  std::atomic<std::int64_t> bodyBytes{0};

  // Waits up to `seconds` or until the server stops; true when stopping.
  bool pause(double seconds) {
    std::unique_lock lock(mu);
    // With zero seconds this only tests the stopping flag without waiting.
    return stopCv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping; });
  }

  // Waits up to `seconds` for `gate` to open; true when it did (and the server goes on).
  bool passGate(const std::string& gate, double seconds) {
    std::unique_lock lock(mu);
    stopCv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping || openGates.count(gate) > 0; });
    // Rechecked after the wait because wait_for also returns on timeout; stopping wins even if the
    // gate is open.
    return !stopping && openGates.count(gate) > 0;
  }

  // Copies the httplib request into a Request and logs it before routing, so unrouted requests are
  // counted too. It then picks one body mode from the Reply in this order: stall, endless, chunked
  // pieces, plain.
  void handle(const httplib::Request& hreq, httplib::Response& hres) {
    Request req;
    req.method = hreq.method;
    req.path = hreq.path;
    req.target = hreq.target;
    for (const auto& [k, v] : hreq.params) req.query[k] = v;
    for (const auto& [k, v] : hreq.headers) {
      std::string lower = k;
      // Header names are lowercased so tests can look them up in one case.
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      req.headers.emplace(lower, v);
    }
    req.body = hreq.body;
    for (const auto& [key, f] : hreq.files) req.parts.push_back({f.name, f.filename, f.content_type, f.content});
    // Copied out under the lock and called after release, so a handler may call on() or open()
    // without deadlocking on the non-recursive mu.
    Handler handler;
    {
      std::lock_guard lock(mu);
      log.push_back(req);
      auto it = routes.find({hreq.method, hreq.path});
      if (it != routes.end()) handler = it->second;
    }
    if (!handler) {
      // Lookup is by exact method and path, and the path excludes the query string.
      hres.status = 404;
      hres.set_content("{\"detail\":\"no route\"}", "application/json");
      return;
    }
    Reply reply = handler(req);
    // Left unset, a 200 becomes a 206 when the request asked for a range.
    if (reply.status != 200) hres.status = reply.status;
    for (const auto& [k, v] : reply.headers) hres.set_header(k, v);
    if (reply.stallAfter >= 0) {
      // Shared so the provider, which httplib keeps and calls after handle returns, still owns the
      // body.
      auto body = std::make_shared<std::string>(reply.body);
      // Clamped to the body: a 10-byte body with stallAfter 50 sends all 10 bytes before stalling.
      const auto stallAfter = std::min(static_cast<std::size_t>(reply.stallAfter), body->size());
      const double stallSeconds = reply.stallSeconds;
      const bool chunked = reply.chunked;
      // httplib calls this repeatedly with offset equal to bytes already written. For a 100-byte
      // body with stallAfter 40, the first call writes 40 bytes. The second call either waits
      // stallSeconds and aborts (no gate), or waits for the gate and writes the other 60.
      auto provide = [this, body, stallAfter, stallSeconds, chunked, gate = reply.gate](size_t offset, httplib::DataSink& sink) {
        const auto send = [&](std::size_t end) {
          const auto n = end - offset;
          if (!sink.write(body->data() + offset, n)) return false;
          bodyBytes += static_cast<std::int64_t>(n);
          return true;
        };
        if (offset < stallAfter) return send(stallAfter);
        if (gate.empty()) {
          pause(stallSeconds);
          return false;
        }
        // The offset check skips a zero-length write when the stall point is the body's end.
        if (!passGate(gate, stallSeconds) || (offset < body->size() && !send(body->size()))) return false;
        // A chunked stream needs done() to end; a fixed-length one ends when offset reaches its
        // length.
        if (chunked) sink.done();
        return true;
      };
      if (chunked) {
        hres.set_chunked_content_provider(reply.contentType, provide);
      } else {
        hres.set_content_provider(body->size(), reply.contentType,
                                  [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
      }
      return;
    }
    if (reply.endless) {
      // An empty body defaults to 65536 'x' bytes. The stream ends only when the server stops or a
      // write fails.
      auto body = std::make_shared<std::string>(reply.body.empty() ? std::string(1 << 16, 'x') : reply.body);
      hres.set_chunked_content_provider(reply.contentType, [this, body](size_t, httplib::DataSink& sink) {
        if (pause(0)) return false;  // the server is stopping
        if (!sink.write(body->data(), body->size())) return false;
        bodyBytes += static_cast<std::int64_t>(body->size());
        return true;
      });
      return;
    }
    // Fixed length, written in pieces of at most chunkSize with a pause before each piece but the
    // first: a 10-byte body with chunk 4 goes out as 4, 4, 2 with two pauses.
    if (reply.chunkSize > 0) {
      auto body = std::make_shared<std::string>(reply.body);
      const auto chunk = reply.chunkSize;
      const double chunkPause = reply.chunkPause;
      hres.set_content_provider(body->size(), reply.contentType,
                                [this, body, chunk, chunkPause](size_t offset, size_t, httplib::DataSink& sink) {
                                  if (offset > 0 && pause(chunkPause)) return false;
                                  const auto n = std::min(chunk, body->size() - offset);
                                  if (!sink.write(body->data() + offset, n)) return false;
                                  bodyBytes += static_cast<std::int64_t>(n);
                                  return true;
                                });
      return;
    }
    // A plain body is counted when it is set, before httplib writes it.
    bodyBytes += static_cast<std::int64_t>(reply.body.size());
    hres.set_content(reply.body, reply.contentType);
  }
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
  auto* impl = impl_.get();
  // Sixteen workers; each stalled or endless reply holds one until it ends.
  impl->server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  impl->server.set_keep_alive_timeout(1);
  impl->server.set_keep_alive_max_count(100000);
  impl->server.set_tcp_nodelay(true);
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  // One regex matches every path for these six methods, and handle does the exact route lookup
  // itself.
  const std::string any = R"(/.*)";
  impl->server.Get(any, handler);
  impl->server.Post(any, handler);
  impl->server.Put(any, handler);
  impl->server.Patch(any, handler);
  impl->server.Delete(any, handler);
  impl->server.Options(any, handler);
  // Binds an ephemeral port on loopback only.
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // Waits at most 500 × 2 ms, about one second, for the listen loop; the constructor returns
  // either way.
  for (int i = 0; i < 500 && !impl->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Sets stopping and notifies first so providers stuck in pause or passGate return false and free
// their workers; only then stop the server and join.
LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stopCv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void LoopbackServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  // Replaces any handler for the same pair; later requests see it since handle reads routes under
  // mu.
  impl_->routes[{method, path}] = std::move(handler);
}

std::string LoopbackServer::url(const std::string& pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + pathAndQuery;
}

int LoopbackServer::port() const { return impl_->port; }

std::vector<Request> LoopbackServer::requests() const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy taken under the lock.
  return impl_->log;
}

std::int64_t LoopbackServer::bodyBytesSent() const { return impl_->bodyBytes.load(); }

// Counts logged requests whose path matches exactly, query excluded.
std::size_t LoopbackServer::count(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  std::size_t n = 0;
  for (const auto& r : impl_->log)
    if (r.path == path) ++n;
  return n;
}

void LoopbackServer::open(const std::string& gate) {
  {
    std::lock_guard lock(impl_->mu);
    // Gates stay open for the server's lifetime; nothing removes them.
    impl_->openGates.insert(gate);
  }
  impl_->stopCv.notify_all();
}

void LoopbackServer::clearLog() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
  // Routes and open gates are kept.
  impl_->bodyBytes = 0;
}

// Listens on an ephemeral loopback port with backlog 1. A thread accepts one connection, reads
// until the blank line ending the headers, sends a fixed 200 reply with body {} and closes.
RawCapture::RawCapture() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  ::listen(fd_, 1);
  thread_ = std::thread([this] {
    // On Linux this timeout also bounds accept, so with no client the thread gives up after five
    // seconds and raw_ stays empty.
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    // raw_ may also hold body bytes that came in the same reads, and stops short on timeout or
    // close.
    while (raw_.find("\r\n\r\n") == std::string::npos) {
      auto n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      raw_.append(buf, static_cast<std::size_t>(n));
    }
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(c);
  });
}

RawCapture::~RawCapture() {
  ::shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

std::string RawCapture::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::string RawCapture::raw() {
  // Blocks until the capture thread ends, so raw_ is read only after its writer finished.
  if (thread_.joinable()) thread_.join();
  return raw_;
}

std::string refusedURL(const std::string& path) {
  // Bind a port, then close it: nothing listens there afterwards.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, read back by getsockname.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + path;
}

}  // namespace net_test
