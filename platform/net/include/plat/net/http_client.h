#pragma once
// The platform's HTTP client: raw requests and downloads to a file over one shared connection
// pool. Completions are delivered on the queue the caller names (the main queue by default).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plat/net/error.h"

namespace plat {
class Context;
class Dispatcher;
class Queue;
}  // namespace plat

namespace plat::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Header lookup ignoring case; the last field of that name wins.
const std::string* findHeader(const HeaderList& headers, std::string_view name);
// Sets a field, replacing every field of that name (case-insensitive).
void setHeader(HeaderList& headers, const std::string& name, const std::string& value);

// Limits on the size of a decoded body (after the transfer's own decompression), per kind of
// caller. An answer over its limit fails with kURLErrorDataLengthExceedsMaximum, never as a
// partial answer; a Content-Length over it fails before the body is read.
inline constexpr std::int64_t kApiBodyLimit = 16LL << 20;         // JSON answers (the default)
inline constexpr std::int64_t kImageBodyLimit = 16LL << 20;       // images
inline constexpr std::int64_t kDownloadBodyLimit = 2048LL << 20;  // files written to disk

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;       // sent in order; an empty value is sent as an empty field
  std::string body;         // sent when non-empty or when the method carries a body
  double timeout = 60;      // seconds for the whole exchange
  double idleTimeout = 0;   // seconds without data that end the exchange (0: none)
  bool followRedirects = true;
  std::int64_t maxBodyBytes = kApiBodyLimit;  // decoded body size allowed
};

struct HttpResponse {
  long status = 0;          // 0 when no HTTP answer arrived
  HeaderList headers;
  std::string body;
  std::string url;          // the URL answered, after redirects
  const std::string* header(std::string_view name) const { return findHeader(headers, name); }
};

// One transfer in flight. cancel() ends it with a cancelled error (delivered once, like any end).
class HttpTask {
 public:
  virtual ~HttpTask() = default;
  virtual void cancel() = 0;
  virtual const std::string& url() const = 0;
  virtual std::uint64_t identifier() const = 0;
  virtual bool isFinished() const = 0;
};
using HttpTaskPtr = std::shared_ptr<HttpTask>;

using HttpCompletion = std::function<void(HttpResponse response, std::optional<NetError> error)>;

struct DownloadRequest {
  std::string url;
  HeaderList headers;
  std::filesystem::path destination;  // final file; partial data lives beside it until done
                                      // (partialDownloadPath)
  double idleTimeout = 30;            // seconds without data
  double totalTimeout = 120;          // seconds for the whole transfer
  bool resume = true;                 // continue a partial file when the server supports ranges
  std::int64_t maxBytes = kDownloadBodyLimit;  // size the whole file may reach
};

// (written bytes so far, expected total or -1). Delivered on the completion queue. Every byte
// counted is in the partial file by then, so a reader may follow the file as it grows.
using DownloadProgress = std::function<void(std::int64_t written, std::int64_t expected)>;
// On success the file path; on failure the error. A non-2xx answer leaves no file.
using DownloadCompletion =
    std::function<void(std::optional<std::filesystem::path> file, long status, std::optional<NetError> error)>;

// Where a download to `destination` writes until it ends: renamed to `destination` when it
// succeeds, removed when it fails (unless kept for a resume).
std::filesystem::path partialDownloadPath(const std::filesystem::path& destination);

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Starts a request; completion runs once on `deliver` (the main queue when null).
  virtual HttpTaskPtr start(HttpRequest request, HttpCompletion completion, Queue* deliver = nullptr) = 0;
  virtual HttpTaskPtr download(DownloadRequest request, DownloadProgress progress, DownloadCompletion completion,
                               Queue* deliver = nullptr) = 0;
  // Number of transfers in flight (test aid).
  virtual std::size_t activeCount() const = 0;
};

struct CurlOptions {
  // A CA bundle trusted instead of the system's (tests trust the stand-in service's test CA).
  std::filesystem::path caFile;
  // The names libcurl is opened under, the first that opens; empty: the installed libcurl.
  std::vector<std::string> libraryNames;
};

// The libcurl client: one multi handle; the starting thread sends a request, one worker thread
// waits on the sockets and drives the transfers on; TLS verification always on. libcurl is not
// linked: it is opened, and the worker started, at the first transfer, so a program that makes
// a client pays for neither until it sends something. Without the library every transfer fails
// with an error that says so.
// Every address, and every redirect hop, passes the address check (plat/net/url_policy.h)
// before anything is sent; a hop to another origin drops the Authorization and Cookie fields.
std::shared_ptr<HttpClient> makeCurlHttpClient(Dispatcher& dispatcher, CurlOptions options = {});

// The context's HTTP client, made (curl) and installed on first use.
HttpClient& httpClient(Context& ctx);

}  // namespace plat::net
