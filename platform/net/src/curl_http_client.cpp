// libcurl client over one multi handle, driven through curl's socket interface. Every call into
// curl happens under one lock. The thread that starts a transfer adds it and sends the request
// itself, so nothing waits for another thread before the request leaves; one worker thread
// waits for socket events and curl's timer without the lock and drives the transfers on.
// Finished transfers are posted to their queue; their easy handles are reset and kept for the
// next transfers.
// libcurl is opened (curl_library.h) and the worker started at the first transfer, not when the
// client is made: the worker opens the library, so the transfers started before it is open wait
// for it there while their callers go on; once it is open, callers send as above.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/net/http_client.h"
#include "plat/net/url_policy.h"
#include "plat/strings.h"
#include "curl_library.h"

namespace plat::net {

namespace {
// ASCII case-insensitive equality (field names are ASCII tokens).
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}
}  // namespace

const std::string* findHeader(const HeaderList& headers, std::string_view name) {
  const std::string* found = nullptr;
  for (const auto& [k, v] : headers)
    if (sameName(k, name)) found = &v;
  return found;
}

void setHeader(HeaderList& headers, const std::string& name, const std::string& value) {
  std::erase_if(headers, [&](const auto& kv) { return sameName(kv.first, name); });
  headers.emplace_back(name, value);
}

std::filesystem::path partialDownloadPath(const std::filesystem::path& destination) {
  auto part = destination;
  part += ".download";
  return part;
}

namespace {

NetError errorFor(const CurlLibrary& curl, CURLcode code, const char* detail) {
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
      e.description = curl.easy_strerror(code);
      break;
  }
  if (detail && *detail) e.description += std::string(" (") + detail + ")";
  return e;
}

// libcurl could not be opened: every transfer ends with this error.
NetError unavailableError(const std::string& why) { return NetError{kURLErrorDomain, kURLErrorUnknown, why, 0}; }

NetError cancelledError() { return NetError{kURLErrorDomain, kURLErrorCancelled, "cancelled", 0}; }

NetError tooLargeError(std::int64_t limit) {
  return NetError{kURLErrorDomain, kURLErrorDataLengthExceedsMaximum,
                  "The response is larger than the " + std::to_string(limit) + " bytes allowed.", 0};
}

class CurlClient;

struct Transfer : std::enable_shared_from_this<Transfer> {
  std::uint64_t id = 0;
  const CurlLibrary* curl = nullptr;  // set with easy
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
  // Idle time-out: data seen by the progress callback; checked there and by the worker between waits.
  std::chrono::steady_clock::time_point lastData = std::chrono::steady_clock::now();
  curl_off_t lastNow = -1;
  bool idleTimedOut = false;
  // Seconds without data that end the transfer (0: no such limit).
  double idleTimeout() const { return isDownload ? download.idleTimeout : request.idleTimeout; }

  // Redirects are followed here, one hop at a time, so that every hop passes the address check.
  int redirects = 0;
  std::optional<NetError> refusal;  // the transfer ends with this error instead of its answer

  std::int64_t bodyLimit() const { return isDownload ? download.maxBytes : request.maxBodyBytes; }
  // Whether a Content-Length field announces a body (not for the answer to a HEAD request).
  bool lengthAnnouncesBody = true;
  // Over the body limit: the transfer is stopped and ends with the size error.
  bool overLimit = false;
  std::int64_t bodyBytes = 0;  // decoded bytes of this answer so far

  ~Transfer() {
    if (file) std::fclose(file);
    if (headerList) curl->slist_free_all(headerList);
    if (easy) curl->easy_cleanup(easy);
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
  // Nothing of curl's is opened or started here: that waits for the first transfer.
  CurlClient(Dispatcher& dispatcher, CurlOptions options) : dispatcher_(dispatcher), options_(std::move(options)) {}

  ~CurlClient() override {
    if (worker_.joinable()) {
      stop_ = true;
      wakeWorker();
      worker_.join();
    }
    std::lock_guard lock(mu_);
    for (auto& [easy, t] : active_) {
      curl_->multi_remove_handle(multi_, easy);
      t->op.finish();
    }
    active_.clear();
    for (auto& t : waiting_) t->op.finish();
    waiting_.clear();
    for (CURL* easy : spare_) curl_->easy_cleanup(easy);
    spare_.clear();
    if (multi_) curl_->multi_cleanup(multi_);
    if (epoll_ >= 0) close(epoll_);
    if (wake_ >= 0) close(wake_);
  }

  HttpTaskPtr start(HttpRequest request, HttpCompletion completion, Queue* deliver) override {
    auto t = std::make_shared<Transfer>();
    t->id = ++nextId_;
    t->request = std::move(request);
    t->completion = std::move(completion);
    t->deliver = deliver ? deliver : &dispatcher_.main();
    t->op = dispatcher_.beginExternal();
    if (auto refusal = checkURL(t->request.url)) return refuse(t, *refusal);
    return begin(t);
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
    return begin(t);
  }

  std::size_t activeCount() const override { return activeCount_.load(); }

  // Ends a running transfer at once with the cancelled error; one that has ended is left alone.
  void cancel(std::uint64_t id) {
    std::unique_lock lock(mu_);
    for (auto it = active_.begin(); it != active_.end(); ++it) {
      if (it->second->id != id) continue;
      auto t = it->second;
      end(t, std::nullopt);
      break;
    }
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if ((*it)->id != id) continue;
      auto t = *it;
      waiting_.erase(it);
      finish(t, std::nullopt);
      break;
    }
    unlockAndPost(lock);
  }

 private:
  using Clock = std::chrono::steady_clock;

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

  // A transfer that passed the address check: sent now once libcurl is open; until then it
  // waits for the worker, which is started (and opens the library) at the first one.
  HttpTaskPtr begin(const std::shared_ptr<Transfer>& t) {
    std::unique_lock lock(mu_);
    ++activeCount_;
    lastActive_ = Clock::now();
    switch (state_) {
      case State::Open:
        launch(t);
        break;
      case State::Unavailable:
        fail(t, unavailableError(unavailable_));
        break;
      case State::Closed:
        startWorker();
        [[fallthrough]];
      case State::Opening:
        waiting_.push_back(t);
        break;
    }
    unlockAndPost(lock);
    return std::make_shared<CurlTask>(weak_from_this(), t);
  }

  // Sets the transfer up, adds it and runs curl's due work on this thread: the request goes out
  // now (on a pooled connection) or its connection starts; the worker takes over from the
  // socket. Called with mu_ held, the library open.
  void launch(const std::shared_ptr<Transfer>& t) {
    if (t->isDownload) {
      setupDownload(*t);
    } else {
      setupRequest(*t);
    }
    if (t->idleTimeout() > 0) ++idleWatched_;
    add(t);
    int running = 0;
    curl_->multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    drain();
    wakeWorkerIfLate();
  }

  // Ends a transfer curl never ran with `error`; files on disk are left as they are. Called
  // with mu_ held.
  void fail(const std::shared_ptr<Transfer>& t, NetError error) {
    t->finished = true;
    --activeCount_;
    auto op = std::make_shared<ExternalOp>(std::move(t->op));
    posts_.emplace_back(t->deliver, [op, t, error] {
      op->finish();
      if (t->isDownload) {
        if (t->downloadCompletion) t->downloadCompletion(std::nullopt, 0, error);
      } else if (t->completion) {
        t->completion(HttpResponse{}, error);
      }
    });
  }

  // The first transfer's: the worker's wake-up, then the worker, which opens libcurl. Called
  // with mu_ held.
  void startWorker() {
    state_ = State::Opening;
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    worker_ = std::thread([this] { run(); });
  }

  // On the worker: opens libcurl (the installed one, or the one the options name) and the multi
  // handle. Returns whether curl can be used; otherwise every transfer fails with the reason.
  bool open(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    const CurlLibrary* curl = nullptr;
    if (options_.libraryNames.empty()) {
      curl = &curlLibrary();
    } else {
      curl = &keptCurlLibrary(options_.libraryNames);
    }
    lock.lock();
    if (!curl->usable()) {
      state_ = State::Unavailable;
      unavailable_ = curl->error;
      return false;
    }
    curl_ = curl;
    multi_ = curl_->multi_init();
    // A small pool per host, reused across requests; extra transfers wait for a free connection.
    curl_->multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    curl_->multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, 24L);
    curl_->multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_->multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlClient::onSocket);
    curl_->multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_->multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlClient::onTimer);
    curl_->multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    state_ = State::Open;
    return true;
  }

  void add(const std::shared_ptr<Transfer>& t) {
    t->lastData = Clock::now();
    active_[t->easy] = t;
    curl_->multi_add_handle(multi_, t->easy);
  }

  // Takes the transfer out of curl and ends it (code empty: cancelled). Called with mu_ held.
  void end(const std::shared_ptr<Transfer>& t, std::optional<CURLcode> code) {
    active_.erase(t->easy);
    curl_->multi_remove_handle(multi_, t->easy);
    if (t->idleTimeout() > 0) --idleWatched_;
    finish(t, code);
  }

  // An easy handle for a new transfer: a kept one (reset when it was given back) or a new one.
  CURL* takeEasy() {
    if (spare_.empty()) return curl_->easy_init();
    CURL* easy = spare_.back();
    spare_.pop_back();
    return easy;
  }

  // Gives a transfer's handle back once curl no longer runs it; reset, it holds nothing of the
  // transfer. Connections stay with the multi handle either way.
  void releaseEasy(Transfer& t) {
    if (t.easy) {
      if (spare_.size() < kSpareHandles) {
        curl_->easy_reset(t.easy);
        spare_.push_back(t.easy);
      } else {
        curl_->easy_cleanup(t.easy);
      }
      t.easy = nullptr;
    }
    if (t.headerList) {
      curl_->slist_free_all(t.headerList);
      t.headerList = nullptr;
    }
  }

  // --- curl's socket interface. Both callbacks run inside curl calls, with mu_ held.

  // Socket changes are recorded and applied in order at the end of the locked section
  // (unlockAndPost). curl keeps
  // our mark on a socket it watches (socketp) until it removes it: a socket without one is new.
  static int onSocket(CURL*, curl_socket_t s, int what, void* user, void* socketp) {
    auto* c = static_cast<CurlClient*>(user);
    int op = EPOLL_CTL_MOD;
    if (what == CURL_POLL_REMOVE) {
      op = EPOLL_CTL_DEL;
    } else if (!socketp) {
      op = EPOLL_CTL_ADD;
      c->curl_->multi_assign(c->multi_, s, c);
    }
    const std::uint32_t events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
    c->socketChanges_.push_back(SocketChange{s, op, events});
    return 0;
  }

  void applySocketChanges() {
    for (const auto& change : socketChanges_) {
      epoll_event ev{};
      ev.events = change.events;
      ev.data.fd = change.fd;
      if (change.op == EPOLL_CTL_DEL) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, change.fd, nullptr);
      } else if (epoll_ctl(epoll_, change.op, change.fd, &ev) != 0) {
        // A socket closed and opened again under the same number, or one still listed.
        if (errno == ENOENT) epoll_ctl(epoll_, EPOLL_CTL_ADD, change.fd, &ev);
        if (errno == EEXIST) epoll_ctl(epoll_, EPOLL_CTL_MOD, change.fd, &ev);
      }
    }
    socketChanges_.clear();
  }

  static int onTimer(CURLM*, long ms, void* user) {
    auto* c = static_cast<CurlClient*>(user);
    if (ms < 0) {
      c->timerDue_.reset();
    } else {
      c->timerDue_ = Clock::now() + std::chrono::milliseconds(ms);
    }
    return 0;
  }

  void wakeWorker() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wake_, &one, sizeof one);
  }

  // After curl ran on a caller's thread: wakes the worker when curl's timer now falls before
  // the end of the worker's wait. Called with mu_ held.
  void wakeWorkerIfLate() {
    if (timerDue_ && *timerDue_ < workerWakesAt_) {
      workerWakesAt_ = Clock::time_point::min();
      wakeWorker();
    }
  }

  static size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (str::startsWith(line, "HTTP/")) {
      t->response.headers.clear();  // a new answer (after a redirect or a 100) starts over
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      const auto name = line.substr(0, colon);
      auto value = str::trim(line.substr(colon + 1));
      // A declared length over the limit ends the transfer before any of the body is read
      // (a HEAD answer's length describes a body that does not come).
      if (t->lengthAnnouncesBody && sameName(name, "content-length")) {
        std::int64_t length = -1;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        std::int64_t total = length;
        if (t->isDownload && t->resumeFrom > 0) {
          long status = 0;
          t->curl->easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
          if (status == 206) total += t->resumeFrom;
        }
        if (ec == std::errc() && length >= 0 && total > t->bodyLimit()) {
          t->overLimit = true;
          return 0;
        }
      }
      t->response.headers.emplace_back(std::string(name), std::move(value));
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

  // Room for the announced length at the first piece of a body, so that an answer of a
  // megabyte is not copied over again as it grows. The length is the sender's word: the room is
  // held to the body limit and to kMaxBodyReserve, and the limit still counts what arrives.
  static void reserveBody(Transfer* t) {
    constexpr curl_off_t kMaxBodyReserve = curl_off_t{16} << 20;
    curl_off_t length = -1;
    if (t->curl->easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) return;
    length = std::min({length, kMaxBodyReserve, static_cast<curl_off_t>(t->bodyLimit())});
    if (length > 0) t->response.body.reserve(static_cast<std::size_t>(length));
  }

  static size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!addBody(t, size * n)) return 0;
    if (t->response.body.empty()) reserveBody(t);
    t->response.body.append(data, size * n);
    return size * n;
  }

  static size_t onFileData(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    if (!t->bodyStarted) {
      t->bodyStarted = true;
      long status = 0;
      t->curl->easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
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
        // Unbuffered: what a progress report counts is in the file (curl hands the body over
        // in pieces of up to 16 KiB, so this costs no more writes than a buffer would).
        std::setvbuf(t->file, nullptr, _IONBF, 0);
        curl_off_t length = -1;
        t->curl->easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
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
    if (std::chrono::duration<double>(clock - t->lastData).count() >= t->idleTimeout()) {
      t->idleTimedOut = true;
      return 1;
    }
    return 0;
  }

  void commonOptions(Transfer& t, const std::string& url) {
    t.curl = curl_;
    t.easy = takeEasy();
    CURL* e = t.easy;
    curl_->easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_->easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_->easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    curl_->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caFile.empty()) curl_->easy_setopt(e, CURLOPT_CAINFO, options_.caFile.c_str());
    // The address check runs before each hop; curl itself speaks nothing else either.
    curl_->easy_setopt(e, CURLOPT_PROTOCOLS_STR, loopbackHttpAllowed() ? "http,https" : "https");
    curl_->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_->easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_->easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlClient::onHeader);
    curl_->easy_setopt(e, CURLOPT_HEADERDATA, &t);
  }

  curl_slist* headerSlist(const HeaderList& headers, curl_slist* list) {
    for (const auto& [k, v] : headers) {
      // "Name;" is curl's way to send a field with an empty value instead of dropping it.
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      list = curl_->slist_append(list, line.c_str());
    }
    // No "Expect: 100-continue" round trip before bodies.
    return curl_->slist_append(list, "Expect:");
  }

  void setupRequest(Transfer& t) {
    const auto& r = t.request;
    commonOptions(t, r.url);
    CURL* e = t.easy;
    const auto method = str::upper(r.method);
    t.lengthAnnouncesBody = method != "HEAD";
    if (method == "GET") {
      curl_->easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_->easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (method != "POST") curl_->easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
      if (method == "POST" || !r.body.empty()) {
        curl_->easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
        curl_->easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      }
    }
    t.headerList = headerSlist(r.headers, nullptr);
    curl_->easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    if (r.timeout > 0) curl_->easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(r.timeout * 1000)));
    if (r.idleTimeout > 0) {
      curl_->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
      curl_->easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlClient::onTransferInfo);
      curl_->easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    }
    curl_->easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlClient::onBody);
    curl_->easy_setopt(e, CURLOPT_WRITEDATA, &t);
  }

  void setupDownload(Transfer& t) {
    const auto& d = t.download;
    commonOptions(t, d.url);
    CURL* e = t.easy;
    t.partPath = partialDownloadPath(d.destination);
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
    curl_->easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_->easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    // Idle time-out: no data for that long ends the transfer (curl's own low-speed check
    // averages over several seconds, too coarse for this).
    if (d.idleTimeout > 0) {
      curl_->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
      curl_->easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlClient::onTransferInfo);
      curl_->easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    }
    if (d.totalTimeout > 0)
      curl_->easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(d.totalTimeout * 1000)));
    curl_->easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlClient::onFileData);
    curl_->easy_setopt(e, CURLOPT_WRITEDATA, &t);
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
  // marked to end with the refusal. Called with mu_ held.
  bool followRedirect(const std::shared_ptr<Transfer>& t) {
    const bool follow = t->isDownload || t->request.followRedirects;
    long status = 0;
    curl_->easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_->easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location);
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
    active_.erase(t->easy);
    curl_->multi_remove_handle(multi_, t->easy);
    releaseEasy(*t);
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
      t->lastNow = -1;
      setupRequest(*t);
    }
    add(t);
    return true;
  }

  // Ends a transfer curl no longer runs; its completion is posted when the locked section ends
  // (unlockAndPost). Called with mu_ held.
  void finish(const std::shared_ptr<Transfer>& t, std::optional<CURLcode> code) {
    // code empty: cancelled.
    if (t->easy && code) {
      long status = 0;
      curl_->easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      t->response.status = status;
      char* effective = nullptr;
      curl_->easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
      if (effective) t->response.url = effective;
    }
    releaseEasy(*t);
    lastActive_ = Clock::now();
    std::optional<NetError> error;
    if (!code) {
      error = cancelledError();
    } else if (t->refusal) {
      error = t->refusal;
    } else if (t->overLimit) {
      error = tooLargeError(t->bodyLimit());
      t->response.body.clear();  // never a partial answer
    } else if (*code == CURLE_ABORTED_BY_CALLBACK && t->idleTimedOut) {
      error = errorFor(*curl_, CURLE_OPERATION_TIMEDOUT, "no data received");
    } else if (*code != CURLE_OK) {
      error = errorFor(*curl_, *code, t->errbuf);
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
    posts_.emplace_back(t->deliver, [op, deliver = std::move(deliver)] {
      op->finish();
      deliver();
    });
  }

  // Ends a locked section: applies curl's socket changes, releases mu_, then posts the
  // completions finished in it, so that a queue taking one up at once (and starting the next
  // request) does not find the client still locked.
  void unlockAndPost(std::unique_lock<std::mutex>& lock) {
    applySocketChanges();
    auto posts = std::move(posts_);
    posts_.clear();
    lock.unlock();
    for (auto& [queue, task] : posts) queue->async(std::move(task));
  }

  // Finished transfers: redirects to follow go out again, the others end. Called with mu_ held.
  void drain() {
    int left = 0;
    while (CURLMsg* msg = curl_->multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = active_.find(msg->easy_handle);
      if (it == active_.end()) continue;
      auto t = it->second;
      const CURLcode code = msg->data.result;
      if (code == CURLE_OK && followRedirect(t)) continue;
      end(t, code);
    }
  }

  // Transfers with no data for their idle time-out end with the time-out error.
  void endIdleTransfers() {
    if (idleWatched_ == 0) return;
    const auto now = Clock::now();
    std::vector<std::shared_ptr<Transfer>> idle;
    for (const auto& [easy, t] : active_) {
      if (t->idleTimeout() > 0 && std::chrono::duration<double>(now - t->lastData).count() >= t->idleTimeout())
        idle.push_back(t);
    }
    for (const auto& t : idle) {
      t->idleTimedOut = true;
      end(t, CURLE_ABORTED_BY_CALLBACK);
    }
  }

  // The worker: waits without the lock for socket events, curl's timer or a wake, then drives
  // curl with the lock held.
  void run() {
    std::array<epoll_event, 32> events{};
    std::unique_lock lock(mu_);
    const bool usable = open(lock);
    // The transfers started while the library opened go out now, or fail with the reason.
    for (auto& t : std::exchange(waiting_, {})) {
      if (usable) launch(t);
      else fail(t, unavailableError(unavailable_));
    }
    if (!usable) {
      unlockAndPost(lock);
      return;
    }
    while (!stop_) {
      const auto now = Clock::now();
      auto until = timerDue_.value_or(Clock::time_point::max());
      // Transfers with an idle time-out check it between waits.
      if (idleWatched_ > 0) until = std::min(until, now + std::chrono::milliseconds(100));
      // While transfers run, or ran lately, the worker looks in at least once a second, so a
      // timer a starting transfer sets further out needs no wake; an idle client just waits.
      if (activeCount_ > 0 || now - lastActive_ < std::chrono::seconds(10))
        until = std::min(until, now + std::chrono::seconds(1));
      int timeoutMs = -1;
      if (until != Clock::time_point::max()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        timeoutMs = static_cast<int>(std::clamp<std::int64_t>(wait, 0, 60'000));
      }
      workerWakesAt_ = until;
      unlockAndPost(lock);
      const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeoutMs);
      lock.lock();
      workerWakesAt_ = Clock::time_point::min();  // running: curl's timer is read before the next wait
      int running = 0;
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wake_) {
          std::uint64_t count = 0;
          [[maybe_unused]] auto r = read(wake_, &count, sizeof count);
          continue;
        }
        const auto ev = events[i].events;
        int flags = 0;
        if (ev & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) flags |= CURL_CSELECT_IN;
        if (ev & EPOLLOUT) flags |= CURL_CSELECT_OUT;
        if (ev & EPOLLERR) flags |= CURL_CSELECT_ERR;
        curl_->multi_socket_action(multi_, fd, flags, &running);
      }
      if (timerDue_ && Clock::now() >= *timerDue_) {
        timerDue_.reset();
        curl_->multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
      }
      endIdleTransfers();
      drain();
    }
    unlockAndPost(lock);
  }

  static constexpr int kMaxRedirects = 16;
  static constexpr std::size_t kSpareHandles = 8;

  Dispatcher& dispatcher_;
  CurlOptions options_;
  // libcurl's functions once open (the installed library's, or those of one the options name):
  // set by the worker before state_ turns Open, and read after.
  const CurlLibrary* curl_ = nullptr;
  CURLM* multi_ = nullptr;
  int epoll_ = -1;  // the sockets curl asks to watch, and wake_
  int wake_ = -1;   // eventfd that ends the worker's wait
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> nextId_{0};
  std::atomic<std::size_t> activeCount_{0};
  // Held for every call into curl (whichever thread makes it) and for everything below.
  std::mutex mu_;
  enum class State {
    Closed,       // no transfer yet: no worker, library not opened
    Opening,      // the worker is opening libcurl; transfers wait in waiting_
    Open,         // transfers go to curl
    Unavailable,  // libcurl could not be opened: transfers fail with unavailable_
  };
  State state_ = State::Closed;
  std::string unavailable_;
  std::vector<std::shared_ptr<Transfer>> waiting_;  // started while the library opens
  std::map<CURL*, std::shared_ptr<Transfer>> active_;
  std::vector<CURL*> spare_;  // reset easy handles for the next transfers
  struct SocketChange {
    curl_socket_t fd;
    int op;
    std::uint32_t events;
  };
  std::vector<SocketChange> socketChanges_;     // from curl, not yet applied
  std::vector<std::pair<Queue*, Task>> posts_;  // completions, posted once mu_ is released
  int idleWatched_ = 0;  // transfers with an idle time-out
  std::optional<Clock::time_point> timerDue_;  // when curl wants its timer run
  // End of the worker's current wait; the minimum while the worker runs and reads the timer itself.
  Clock::time_point workerWakesAt_ = Clock::time_point::min();
  Clock::time_point lastActive_ = Clock::now();  // last start or end of a transfer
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
