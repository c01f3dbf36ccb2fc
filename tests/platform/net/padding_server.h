#pragma once
// A hostile image server of the tests' own on 127.0.0.1: each path answers its head (an image)
// followed by that many bytes of padding, with a Content-Length; a stalling path sends its head
// and then nothing more, holding the connection open until the client leaves. The padding is written in
// pieces as it is sent, never held, so the server adds nothing to the memory a test measures.
// One thread per connection; each answer closes its connection. Header-only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace net_test {

class PaddingServer {
 public:
  struct Body {
    std::string head;
    std::size_t padding = 0;
    char fill = '\0';
    bool stall = false;  // the padding never comes
  };

  PaddingServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("bind");
    port_ = ntohs(addr.sin_port);
    accepter_ = std::thread([this] { acceptLoop(); });
  }

  ~PaddingServer() {
    stop_ = true;
    accepter_.join();
    ::close(fd_);
    std::lock_guard lock(mu_);
    for (auto& t : workers_) t.join();
  }

  PaddingServer(const PaddingServer&) = delete;
  PaddingServer& operator=(const PaddingServer&) = delete;

  // `path` matches any query.
  void on(const std::string& path, Body body) {
    std::lock_guard lock(mu_);
    bodies_[path] = std::make_shared<const Body>(std::move(body));
  }
  int port() const { return port_; }
  static std::string url(int port, const std::string& pathAndQuery) {
    return "http://127.0.0.1:" + std::to_string(port) + pathAndQuery;
  }

 private:
  void acceptLoop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      std::lock_guard lock(mu_);
      workers_.emplace_back([this, client] {
        answer(client);
        ::close(client);
      });
    }
  }

  bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      if (stop_) return false;
      const auto n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void answer(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const auto n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const auto start = request.find(' ') + 1;
    auto path = request.substr(start, request.find(' ', start) - start);
    path = path.substr(0, path.find('?'));
    std::shared_ptr<const Body> body;
    {
      std::lock_guard lock(mu_);
      if (auto it = bodies_.find(path); it != bodies_.end()) body = it->second;
    }
    if (!body) {
      const std::string missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      sendAll(fd, missing.data(), missing.size());
      return;
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                             std::to_string(body->head.size() + body->padding) + "\r\nConnection: close\r\n\r\n";
    if (!sendAll(fd, head.data(), head.size()) || !sendAll(fd, body->head.data(), body->head.size())) return;
    if (body->stall) {
      // Until the client closes its end (or the server ends).
      while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) return;
      }
      return;
    }
    std::string piece(std::min<std::size_t>(body->padding, 64 << 10), body->fill);
    for (std::size_t left = body->padding; left > 0;) {
      const auto n = std::min(left, piece.size());
      if (!sendAll(fd, piece.data(), n)) return;
      left -= n;
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accepter_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
  std::map<std::string, std::shared_ptr<const Body>> bodies_;
};

}  // namespace net_test
