#pragma once
// A small HTTP server on 127.0.0.1 for network tests: routes answer with scripted replies, and
// every request is logged. The server runs on its own threads; replies may stall to test
// time-outs (bounded, and released when the server stops).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace net_test {

struct Request {
  std::string method;
  std::string path;
  std::string target;  // path with query
  std::map<std::string, std::string> query;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  struct Part {
    std::string name, filename, contentType, content;
  };
  std::vector<Part> parts;  // multipart form bodies, parsed
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
  bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) > 0; }
};

struct Reply {
  Reply(int status = 200, std::string body = {}, std::string contentType = "application/json")
      : status(status), body(std::move(body)), contentType(std::move(contentType)) {}
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Sends this many bytes of the body, then stalls (no data) until the server stops or stallSeconds pass.
  long stallAfter = -1;
  double stallSeconds = 10;
  // With stallAfter: the stall ends early when the test opens this gate (open()), and the rest
  // of the body follows.
  std::string gate;
  // With stallAfter: the body is sent chunked, without a length.
  bool chunked = false;
  // Chunks of the body sent with a pause between them (steady slow data).
  double chunkPause = 0;
  std::size_t chunkSize = 0;
  bool acceptRanges = false;  // answer Range requests with 206
  // The body (64 KiB of 'x' when empty) is sent over and over, chunked and without a length,
  // until the client hangs up.
  bool endless = false;
};

using Handler = std::function<Reply(const Request&)>;

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void on(const std::string& method, const std::string& path, Handler handler);
  std::string url(const std::string& pathAndQuery = "/") const;
  int port() const;
  std::vector<Request> requests() const;
  std::size_t count(const std::string& path) const;
  // Bytes of reply bodies handed to the connections since the start or the last clearLog()
  // (a body the client hung up on before reading it may be counted whole).
  std::int64_t bodyBytesSent() const;
  void clearLog();
  // Lets the replies stalled at `gate` send the rest of their bodies (now and from then on).
  void open(const std::string& gate);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Accepts one connection, keeps the raw request head and answers 200 "{}".
class RawCapture {
 public:
  RawCapture();
  ~RawCapture();
  std::string url(const std::string& path = "/") const;
  std::string raw();  // waits for the request (bounded)

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string raw_;
};

// A URL on loopback where nothing listens (connection refused).
std::string refusedURL(const std::string& path = "/");

}  // namespace net_test
