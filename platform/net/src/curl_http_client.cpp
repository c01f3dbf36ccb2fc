// libcurl client: one multi handle owned by one worker thread. Callers hand transfers over
// through a locked inbox and wake the worker; finished transfers are posted to their queue.
#include <curl/curl.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/net/http_client.h"
#include "plat/net/url_policy.h"
#include "plat/strings.h"

namespace plat::net {

const std::string* findHeader(const HeaderList& headers, std::string_view name) {
  const std::string* found = nullptr;
  for (const auto& [k, v] : headers)
    if (str::lower(k) == str::lower(name)) found = &v;
  return found;
}

void setHeader(HeaderList& headers, const std::string& name, const std::string& value) {
  const auto key = str::lower(name);
  std::erase_if(headers, [&](const auto& kv) { return str::lower(kv.first) == key; });
  headers.emplace_back(name, value);
}

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
// Process-wide libcurl initialisation; it holds no state of ours.
void ensureCurlGlobal() {
  static const CurlGlobal once;
  (void)once;
}

NetError errorFor(CURLcode code, const char* detail) {
  NetError e;
  e.domain = kURLErrorDomain;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      e.code = kURLErrorTimedOut;
      e.description = "The request timed out.";
      break;
    case CURLE_COULDNT_CONNECT:
      e.code = kURLErrorCannotConnectToHost;
      e.description = "Could not connect to the server.";
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      e.code = kURLErrorCannotFindHost;
      e.description = "A server with the specified hostname could not be found.";
      break;
    case CURLE_URL_MALFORMAT:
      e.code = kURLErrorBadURL;
      e.description = "bad URL";
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      e.code = kURLErrorUnsupportedURL;
      e.description = "unsupported URL";
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      e.code = kURLErrorSecureConnectionFailed;
      e.description = "An SSL error has occurred and a secure connection to the server cannot be made.";
      break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      e.code = kURLErrorNetworkConnectionLost;
      e.description = "The network connection was lost.";
      break;
    case CURLE_WRITE_ERROR:
      e.code = kURLErrorCannotWriteToFile;
      e.description = "The file could not be written.";
      break;
    default:
      e.code = kURLErrorUnknown;
      e.description = curl_easy_strerror(code);
      break;
  }
  if (detail && *detail) e.description += std::string(" (") + detail + ")";
  return e;
}

NetError cancelledError() { return NetError{kURLErrorDomain, kURLErrorCancelled, "cancelled", 0}; }

NetError tooLargeError(std::int64_t limit) {
  return NetError{kURLErrorDomain, kURLErrorDataLengthExceedsMaximum,
                  "The response is larger than the " + std::to_string(limit) + " bytes allowed.", 0};
}

class CurlClient;

struct Transfer : std::enable_shared_from_this<Transfer> {
  std::uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  HttpRequest request;
  HttpResponse response;
  HttpCompletion completion;
  Queue* deliver = nullptr;
  ExternalOp op;
  std::atomic<bool> finished{false};
  char errbuf[CURL_ERROR_SIZE] = {0};

  // Downloads.
  bool isDownload = false;
  DownloadRequest download;
  DownloadProgress progress;
  DownloadCompletion downloadCompletion;
  std::filesystem::path partPath;
  std::FILE* file = nullptr;
  std::int64_t resumeFrom = 0;
  bool bodyRefused = false;  // answer is not 2xx: its body is dropped
  bool bodyStarted = false;
  bool writeFailed = false;
  std::atomic<std::int64_t> written{0};
  std::atomic<std::int64_t> expected{-1};
  std::atomic<bool> progressPending{false};
  // Idle time-out, checked by the transfer's progress callback on the worker thread.
  std::chrono::steady_clock::time_point lastData = std::chrono::steady_clock::now();
  curl_off_t lastNow = -1;
  bool idleTimedOut = false;

  // Redirects are followed here, one hop at a time, so that every hop passes the address check.
  int redirects = 0;
  std::optional<NetError> refusal;  // the transfer ends with this error instead of its answer

  std::int64_t bodyLimit() const { return isDownload ? download.maxBytes : request.maxBodyBytes; }
  // Over the body limit: the transfer is stopped and ends with the size error.
  bool overLimit = false;
  std::int64_t bodyBytes = 0;  // decoded bytes of this answer so far

  ~Transfer() {
    if (file) std::fclose(file);
    if (headerList) curl_slist_free_all(headerList);
    if (easy) curl_easy_cleanup(easy);
  }
};

class CurlTask final : public HttpTask {
 public:
  CurlTask(std::weak_ptr<CurlClient> client, std::shared_ptr<Transfer> t)
      : client_(std::move(client)), transfer_(t), url_(t->isDownload ? t->download.url : t->request.url), id_(t->id) {}
  void cancel() override;
  const std::string& url() const override { return url_; }
  std::uint64_t identifier() const override { return id_; }
  bool isFinished() const override {
    auto t = transfer_.lock();
    return !t || t->finished.load();
  }

 private:
  std::weak_ptr<CurlClient> client_;
  std::weak_ptr<Transfer> transfer_;
  std::string url_;
  std::uint64_t id_;
};

class CurlClient final : public HttpClient, public std::enable_shared_from_this<CurlClient> {
 public:
  CurlClient(Dispatcher& dispatcher, CurlOptions options) : dispatcher_(dispatcher), options_(std::move(options)) {
    ensureCurlGlobal();
    multi_ = curl_multi_init();
    // A small pool per host, reused across requests; extra transfers wait for a free connection.
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, 24L);
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    worker_ = std::thread([this] { run(); });
  }

  ~CurlClient() override {
    stop_ = true;
    curl_multi_wakeup(multi_);
    worker_.join();
    for (auto& [easy, t] : active_) {
      curl_multi_remove_handle(multi_, easy);
      t->op.finish();
    }
    active_.clear();
    for (auto& t : inbox_) t->op.finish();
    inbox_.clear();
    curl_multi_cleanup(multi_);
  }

  HttpTaskPtr start(HttpRequest request, HttpCompletion completion, Queue* deliver) override {
    auto t = std::make_shared<Transfer>();
    t->id = ++nextId_;
    t->request = std::move(request);
    t->completion = std::move(completion);
    t->deliver = deliver ? deliver : &dispatcher_.main();
    t->op = dispatcher_.beginExternal();
    if (auto refusal = checkURL(t->request.url)) return refuse(t, *refusal);
    setupRequest(*t);
    return enqueue(t);
  }

  HttpTaskPtr download(DownloadRequest request, DownloadProgress progress, DownloadCompletion completion,
                       Queue* deliver) override {
    auto t = std::make_shared<Transfer>();
    t->id = ++nextId_;
    t->isDownload = true;
    t->download = std::move(request);
    t->progress = std::move(progress);
    t->downloadCompletion = std::move(completion);
    t->deliver = deliver ? deliver : &dispatcher_.main();
    t->op = dispatcher_.beginExternal();
    if (auto refusal = checkURL(t->download.url)) return refuse(t, *refusal);
    setupDownload(*t);
    return enqueue(t);
  }

  std::size_t activeCount() const override { return activeCount_.load(); }

  void cancel(std::uint64_t id) {
    {
      std::lock_guard lock(mu_);
      cancels_.push_back(id);
    }
    curl_multi_wakeup(multi_);
  }

 private:
  // An address the check refuses ends the task with that error; nothing is sent.
  HttpTaskPtr refuse(const std::shared_ptr<Transfer>& t, NetError error) {
    t->finished = true;
    auto op = std::make_shared<ExternalOp>(std::move(t->op));
    t->deliver->async([op, t, error] {
      op->finish();
      if (t->isDownload) {
        if (t->downloadCompletion) t->downloadCompletion(std::nullopt, 0, error);
      } else if (t->completion) {
        t->completion(HttpResponse{}, error);
      }
    });
    return std::make_shared<CurlTask>(weak_from_this(), t);
  }

  HttpTaskPtr enqueue(const std::shared_ptr<Transfer>& t) {
    ++activeCount_;
    {
      std::lock_guard lock(mu_);
      inbox_.push_back(t);
    }
    curl_multi_wakeup(multi_);
    return std::make_shared<CurlTask>(weak_from_this(), t);
  }

  static size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (str::startsWith(line, "HTTP/")) {
      t->response.headers.clear();  // a new answer (after a redirect or a 100) starts over
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
      auto name = line.substr(0, colon);
      auto value = str::trim(line.substr(colon + 1));
      // A declared length over the limit ends the transfer before any of the body is read
      // (a HEAD answer's length describes a body that does not come).
      if (str::lower(name) == "content-length" && !(!t->isDownload && str::upper(t->request.method) == "HEAD")) {
        std::int64_t length = -1;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        std::int64_t total = length;
        if (t->isDownload && t->resumeFrom > 0) {
          long status = 0;
          curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
          if (status == 206) total += t->resumeFrom;
        }
        if (ec == std::errc() && length >= 0 && total > t->bodyLimit()) {
          t->overLimit = true;
          return 0;
        }
      }
      t->response.headers.emplace_back(std::move(name), std::move(value));
    }
    return size * n;
  }

  // Counts decoded bytes (curl has already undone any content encoding).
  static bool addBody(Transfer* t, std::size_t len) {
    t->bodyBytes += static_cast<std::int64_t>(len);
    if (t->bodyBytes > t->bodyLimit()) {
      t->overLimit = true;
      return false;
    }
    return true;
  }

  static size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!addBody(t, size * n)) return 0;
    t->response.body.append(data, size * n);
    return size * n;
  }

  static size_t onFileData(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    if (!t->bodyStarted) {
      t->bodyStarted = true;
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200 || status > 299) {
        t->bodyRefused = true;
      } else {
        // A 200 to a range request means the server sent the whole file again.
        const bool append = status == 206 && t->resumeFrom > 0;
        if (!append) t->resumeFrom = 0;
        std::error_code ec;
        std::filesystem::create_directories(t->partPath.parent_path(), ec);
        t->file = std::fopen(t->partPath.c_str(), append ? "ab" : "wb");
        if (!t->file) {
          t->writeFailed = true;
          return 0;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        t->expected = length >= 0 ? length + t->resumeFrom : -1;
        t->written = t->resumeFrom;
      }
    }
    if (t->bodyRefused) return len;
    if (t->written + static_cast<std::int64_t>(len) > t->download.maxBytes) {
      t->overLimit = true;
      return 0;
    }
    if (std::fwrite(data, 1, len, t->file) != len) {
      t->writeFailed = true;
      return 0;
    }
    t->written += static_cast<std::int64_t>(len);
    postProgress(t->shared_from_this());
    return len;
  }

  static int onTransferInfo(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const auto clock = std::chrono::steady_clock::now();
    if (now != t->lastNow) {
      t->lastNow = now;
      t->lastData = clock;
      return 0;
    }
    if (std::chrono::duration<double>(clock - t->lastData).count() >= t->download.idleTimeout) {
      t->idleTimedOut = true;
      return 1;
    }
    return 0;
  }

  void commonOptions(Transfer& t, const std::string& url) {
    t.easy = curl_easy_init();
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.caFile.c_str());
    // The address check runs before each hop; curl itself speaks nothing else either.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, loopbackHttpAllowed() ? "http,https" : "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlClient::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  }

  static curl_slist* headerSlist(const HeaderList& headers, curl_slist* list) {
    for (const auto& [k, v] : headers) {
      // "Name;" is curl's way to send a field with an empty value instead of dropping it.
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      list = curl_slist_append(list, line.c_str());
    }
    // No "Expect: 100-continue" round trip before bodies.
    return curl_slist_append(list, "Expect:");
  }

  void setupRequest(Transfer& t) {
    const auto& r = t.request;
    commonOptions(t, r.url);
    CURL* e = t.easy;
    const auto method = str::upper(r.method);
    if (method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
      if (method == "POST" || !r.body.empty()) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      }
    }
    t.headerList = headerSlist(r.headers, nullptr);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    if (r.timeout > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(r.timeout * 1000)));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlClient::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  }

  void setupDownload(Transfer& t) {
    const auto& d = t.download;
    commonOptions(t, d.url);
    CURL* e = t.easy;
    t.partPath = d.destination;
    t.partPath += ".download";
    HeaderList headers = d.headers;
    std::error_code ec;
    if (d.resume && std::filesystem::is_regular_file(t.partPath, ec)) {
      auto size = std::filesystem::file_size(t.partPath, ec);
      if (!ec && size > 0) {
        t.resumeFrom = static_cast<std::int64_t>(size);
        setHeader(headers, "Range", "bytes=" + std::to_string(size) + "-");
      }
    }
    t.headerList = headerSlist(headers, nullptr);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    // Idle time-out: no data for that long ends the transfer (curl's own low-speed check
    // averages over several seconds, too coarse for this).
    if (d.idleTimeout > 0) {
      curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlClient::onTransferInfo);
      curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    }
    if (d.totalTimeout > 0)
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(d.totalTimeout * 1000)));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlClient::onFileData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  }

  static void postProgress(const std::shared_ptr<Transfer>& t) {
    if (!t->progress || t->progressPending.exchange(true)) return;
    t->deliver->async([t] {
      t->progressPending = false;
      t->progress(t->written.load(), t->expected.load());
    });
  }

  static bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  }

  // When the answer is a redirect to follow: the next hop is queued (true), or the transfer is
  // marked to end with the refusal. Runs on the worker thread.
  bool followRedirect(const std::shared_ptr<Transfer>& t) {
    const bool follow = t->isDownload || t->request.followRedirects;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location);
    if (!follow || !isRedirect(status) || !location) return false;
    const std::string from = t->isDownload ? t->download.url : t->request.url;
    const std::string to = location;
    if (!isAllowedRedirect(from, to)) {
      t->refusal = refusedURLError(to);
      return false;
    }
    if (++t->redirects > kMaxRedirects) {
      t->refusal = NetError{kURLErrorDomain, kURLErrorHTTPTooManyRedirects, "too many HTTP redirects", 0};
      return false;
    }
    // Credentials stay with the origin they were meant for.
    const bool crossOrigin = originOf(from) != originOf(to);
    auto strip = [&](HeaderList& headers) {
      if (!crossOrigin) return;
      std::erase_if(headers, [](const auto& kv) {
        const auto name = str::lower(kv.first);
        return name == "authorization" || name == "cookie";
      });
    };
    curl_multi_remove_handle(multi_, t->easy);
    curl_easy_cleanup(t->easy);
    t->easy = nullptr;
    curl_slist_free_all(t->headerList);
    t->headerList = nullptr;
    t->response = HttpResponse{};
    t->bodyBytes = 0;
    t->errbuf[0] = 0;
    if (t->isDownload) {
      t->download.url = to;
      strip(t->download.headers);
      t->bodyStarted = t->bodyRefused = t->writeFailed = false;
      t->resumeFrom = 0;
      t->written = 0;
      t->expected = -1;
      t->lastNow = -1;
      setupDownload(*t);
    } else {
      auto& r = t->request;
      r.url = to;
      strip(r.headers);
      // As browsers do: 303 turns into a GET, and so do 301 and 302 after a POST.
      const auto method = str::upper(r.method);
      if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
        r.method = "GET";
        r.body.clear();
        std::erase_if(r.headers, [](const auto& kv) { return str::lower(kv.first) == "content-type"; });
      }
      setupRequest(*t);
    }
    t->lastData = std::chrono::steady_clock::now();
    active_[t->easy] = t;
    curl_multi_add_handle(multi_, t->easy);
    return true;
  }

  void finish(const std::shared_ptr<Transfer>& t, std::optional<CURLcode> code) {
    // code empty: cancelled.
    if (t->easy && code) {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      t->response.status = status;
      char* effective = nullptr;
      curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
      if (effective) t->response.url = effective;
    }
    std::optional<NetError> error;
    if (!code) {
      error = cancelledError();
    } else if (t->refusal) {
      error = t->refusal;
    } else if (t->overLimit) {
      error = tooLargeError(t->bodyLimit());
      t->response.body.clear();  // never a partial answer
    } else if (*code == CURLE_ABORTED_BY_CALLBACK && t->idleTimedOut) {
      error = errorFor(CURLE_OPERATION_TIMEDOUT, "no data received");
    } else if (*code != CURLE_OK) {
      error = errorFor(*code, t->errbuf);
      if (t->isDownload && t->writeFailed && !t->file) {
        error = NetError{kURLErrorDomain, kURLErrorCannotCreateFile, "The file could not be created.", 0};
      }
    }
    if (t->file) {
      std::fclose(t->file);
      t->file = nullptr;
    }
    Task deliver;
    if (t->isDownload) {
      std::optional<std::filesystem::path> path;
      const long status = t->response.status;
      std::error_code ec;
      if (!error && (status < 200 || status > 299)) {
        error = NetError{kResponseErrorDomain, kResponseBadStatus,
                         "Request failed: status " + std::to_string(status), status};
      }
      if (!error) {
        if (!t->bodyStarted) {
          // An empty body still makes an (empty) file.
          std::filesystem::create_directories(t->partPath.parent_path(), ec);
          if (std::FILE* f = std::fopen(t->partPath.c_str(), t->resumeFrom > 0 ? "ab" : "wb")) std::fclose(f);
        }
        std::filesystem::rename(t->partPath, t->download.destination, ec);
        if (ec) {
          error = NetError{kURLErrorDomain, kURLErrorCannotWriteToFile, ec.message(), status};
          std::filesystem::remove(t->partPath, ec);
        } else {
          path = t->download.destination;
        }
      } else {
        // Keep partial data of a good answer for a later resume; anything else leaves no file.
        const bool keep = t->download.resume && t->bodyStarted && !t->bodyRefused && !t->overLimit &&
                          !error->isCancelled() &&
                          error->domain == kURLErrorDomain && t->written > 0;
        if (!keep) std::filesystem::remove(t->partPath, ec);
        if (error->httpStatus == 0 && status > 0 && t->bodyRefused) error->httpStatus = status;
      }
      deliver = [t, path, status, error] {
        // The last progress report covers the whole file.
        if (path && t->progress) t->progress(t->written.load(), t->expected.load() >= 0 ? t->expected.load() : t->written.load());
        if (t->downloadCompletion) t->downloadCompletion(path, status, error);
      };
    } else {
      deliver = [t, error]() mutable {
        if (t->completion) t->completion(std::move(t->response), error);
      };
    }
    t->finished = true;
    --activeCount_;
    // The external-operation token travels with the completion and ends when the completion
    // starts: a waiting main loop wakes once, for the completion, not again for the token.
    auto op = std::make_shared<ExternalOp>(std::move(t->op));
    t->deliver->async([op, deliver = std::move(deliver)] {
      op->finish();
      deliver();
    });
  }

  void run() {
    while (!stop_) {
      std::vector<std::shared_ptr<Transfer>> adds;
      std::vector<std::uint64_t> cancels;
      {
        std::lock_guard lock(mu_);
        adds.swap(inbox_);
        cancels.swap(cancels_);
      }
      for (auto& t : adds) {
        t->lastData = std::chrono::steady_clock::now();
        if (t->isDownload) ++downloads_;
        active_[t->easy] = t;
        curl_multi_add_handle(multi_, t->easy);
      }
      for (auto id : cancels) {
        for (auto it = active_.begin(); it != active_.end(); ++it) {
          if (it->second->id != id) continue;
          auto t = it->second;
          curl_multi_remove_handle(multi_, t->easy);
          active_.erase(it);
          if (t->isDownload) --downloads_;
          finish(t, std::nullopt);
          break;
        }
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = active_.find(msg->easy_handle);
        if (it == active_.end()) continue;
        auto t = it->second;
        const CURLcode code = msg->data.result;
        active_.erase(it);
        if (code == CURLE_OK && followRedirect(t)) continue;
        curl_multi_remove_handle(multi_, t->easy);
        if (t->isDownload) --downloads_;
        finish(t, code);
      }
      // Downloads check their idle time-out between waits, so wait less while any runs.
      curl_multi_poll(multi_, nullptr, 0, downloads_ > 0 ? 100 : 1000, nullptr);
    }
  }

  static constexpr int kMaxRedirects = 16;

  Dispatcher& dispatcher_;
  CurlOptions options_;
  CURLM* multi_ = nullptr;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> nextId_{0};
  std::atomic<std::size_t> activeCount_{0};
  std::mutex mu_;
  std::vector<std::shared_ptr<Transfer>> inbox_;
  std::vector<std::uint64_t> cancels_;
  std::map<CURL*, std::shared_ptr<Transfer>> active_;  // worker thread only
  int downloads_ = 0;                                  // worker thread only
};

void CurlTask::cancel() {
  auto t = transfer_.lock();
  if (!t || t->finished) return;
  if (auto c = client_.lock()) c->cancel(id_);
}

}  // namespace

std::shared_ptr<HttpClient> makeCurlHttpClient(Dispatcher& dispatcher, CurlOptions options) {
  return std::make_shared<CurlClient>(dispatcher, std::move(options));
}

namespace {
struct DefaultClientGuard {
  std::mutex mu;
};
}  // namespace

HttpClient& httpClient(Context& ctx) {
  if (auto c = ctx.service<HttpClient>()) return *c;
  auto& guard = ctx.state<DefaultClientGuard>();
  std::lock_guard lock(guard.mu);
  if (auto c = ctx.service<HttpClient>()) return *c;
  auto made = makeCurlHttpClient(ctx.dispatcher());
  ctx.setService<HttpClient>(made);
  return *made;
}

}  // namespace plat::net
