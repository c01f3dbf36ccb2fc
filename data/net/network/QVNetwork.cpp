/*
 * Wraps one HTTP session and one disk response cache behind static request, upload, download,
 * cache and reachability helpers. The setters write into a state object shared per context, and
 * each request reads those settings under a lock. For a request, HTTPWithMethod builds the full
 * URL and the merged parameters, derives a cache key, and passes a network step to runPolicy.
 * runPolicy then decides from the cache policy whether the answer comes from the cache, the
 * network, or both. Every transfer is registered as a live task before it starts and removed in
 * its completion handler, so the transfers can be listed or cancelled by URL prefix.
 */
#include "QVNetwork.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/net/disk_cache.h"
#include "plat/net/http_session.h"
#include "plat/net/image_loader.h"
#include "plat/net/reachability.h"
#include "plat/net/util.h"
#include "plat/strings.h"

namespace fs = std::filesystem;
using plat::Json;
using plat::net::NetError;

namespace {

// Base folder name of the response cache. With versioning on, the version is added to it, so each
// version gets its own folder under the caches directory.
constexpr const char* kCacheName = "QVNetworkResponseCache";

// One live task: the entry exists before its transfer starts, so a completion that arrives
// before the starter has stored the task still finds and removes it.
struct LiveTask {
  std::mutex mu;
  QVSessionTask task;
  // Set by cancel(). It lets a cancel that arrives before attach() still stop the task once the
  // task is stored.
  bool cancelled = false;

  // If cancel() already ran, the task is cancelled as soon as it is stored, so a cancel that lands
  // between addLive and attach is not lost.
  void attach(QVSessionTask t) {
    std::lock_guard lock(mu);
    task = std::move(t);
    if (cancelled && task) task->cancel();
  }
  // Both steps run under mu, so cancel cannot interleave with attach and miss a task being stored.
  void cancel() {
    std::lock_guard lock(mu);
    cancelled = true;
    if (task) task->cancel();
  }
  // Returns null until attach has run; every caller skips null entries.
  QVSessionTask get() {
    std::lock_guard lock(mu);
    return task;
  }
};
using LiveTaskPtr = std::shared_ptr<LiveTask>;

struct QVNetworkState {
  plat::Context& ctx;
  std::unique_ptr<plat::net::HttpSession> session;
  std::mutex settingsMu;  // guards the settings below
  std::unique_ptr<plat::net::DiskCache> cache;
  // Caches replaced by a version switch stay alive: writes queued for them and references
  // handed out earlier still point at them.
  std::vector<std::unique_ptr<plat::net::DiskCache>> retired;
  // Parameter names erased from object parameters before cacheKeyWithURLParameters hashes them, so
  // these values never change a key.
  std::vector<std::string> filteredKeys;
  std::string baseURL;
  // Merged into the parameters of every general request; a base value overrides a caller value
  // with the same name.
  Json baseParameters = Json::object();
  // When empty while versioning is on, openCache uses the bundle's short version instead.
  std::string cacheVersion;
  bool cacheVersionEnabled = false;
  // Handed to a newly opened cache only when it is positive.
  std::int64_t costLimit = 0;
  bool activityIndicator = true;
  std::string pinnedCertificate;
  // Optional check on a stored entry; an entry it refuses is read as a miss.
  QVCacheValidator validator;

  std::mutex liveMu;  // the one lock, around the live tasks
  std::vector<LiveTaskPtr> live;

  // Sets a 30 second timeout, opens the first cache, and starts the reachability monitoring that
  // the status queries at the end read.
  QVNetworkState() : ctx(plat::Context::current()) {
    auto& client = plat::net::httpClient(ctx);
    // Answers are parsed off the main thread, in the order they arrive; callbacks stay on main.
    session = std::make_unique<plat::net::HttpSession>(client, ctx.dispatcher().main(),
                                                       &ctx.dispatcher().serial("vexo.network.answers"));
    session->setTimeout(30);
    openCache();
    plat::net::reachability(ctx).startMonitoring();
  }

  // Names the cache from the versioning settings and swaps it in. The setters call it with
  // settingsMu held. The previous cache moves to retired and is not freed while the state lives.
  void openCache() {
    std::string name = kCacheName;
    if (cacheVersionEnabled) {
      auto version = cacheVersion.empty() ? ctx.bundle().shortVersion() : cacheVersion;
      name = plat::str::fmt("%@(%@)", std::string(kCacheName), version);
    }
    if (cache) retired.push_back(std::move(cache));
    cache = std::make_unique<plat::net::DiskCache>(ctx.sandbox().caches() / name, ctx.dispatcher());
    if (costLimit > 0) cache->setCostLimit(costLimit);
  }
};

// Every entry point reaches the state of the current context through this.
QVNetworkState& state() { return plat::Context::current().state<QVNetworkState>(); }

// Only the pointer read is locked. The reference stays usable after a version switch because the
// replaced cache is kept in retired.
plat::net::DiskCache& cache(QVNetworkState& s) {
  std::lock_guard lock(s.settingsMu);
  return *s.cache;
}

// String values are taken as they are, and other values become their JSON text, so {"X-Id": 5}
// gives ("X-Id", "5"). Anything but an object gives an empty list.
plat::net::HeaderList headerList(const Json& headers) {
  plat::net::HeaderList out;
  if (!headers.is_object()) return out;
  for (auto it = headers.begin(); it != headers.end(); ++it)
    out.emplace_back(it.key(), it->is_string() ? it->get<std::string>() : it->dump());
  return out;
}

std::string methodName(std::uint64_t method) { return QVNetwork::getMethodStr(method); }

// Registers an empty entry before the transfer exists; the completion handler later removes it by
// pointer identity.
LiveTaskPtr addLive(QVNetworkState& s) {
  auto live = std::make_shared<LiveTask>();
  std::lock_guard lock(s.liveMu);
  s.live.push_back(live);
  return live;
}

// Erasing an entry that is already gone, for example after cancelAllRequest cleared the list,
// changes nothing.
void removeLive(QVNetworkState& s, const LiveTaskPtr& live) {
  std::lock_guard lock(s.liveMu);
  std::erase(s.live, live);
}

// Bytes of an encrypted body or cache-key body: a text as UTF-8, binary data unchanged.
std::optional<std::string> bodyBytes(const Json& body) {
  if (body.is_string()) return body.get<std::string>();
  if (body.is_binary()) {
    const auto& b = body.get_binary();
    return std::string(b.begin(), b.end());
  }
  // Objects, numbers, null and other types have no bytes; callers treat this as invalid input or
  // as an empty body.
  return std::nullopt;
}

// Bytes that are not valid UTF-8 are Base64-encoded first. The key is the MD5 hex of the URL
// followed by that text.
std::string keyForEncryptedBody(const std::string& url, const std::string& bytes) {
  const std::string text = plat::str::isValidUtf8(bytes) ? bytes : plat::str::base64Encode(bytes);
  return plat::net::md5Hex(url + text);
}

// Looks the key up away from the main thread and answers on the main queue.
void cacheRead(QVNetworkState& s, const std::string& url, const std::string& key,
               std::function<void(QVResponseObject)> done) {
  // The validator is copied under settingsMu, so a later setCacheValidator cannot change it while
  // this read is in flight.
  QVCacheValidator validator;
  {
    std::lock_guard lock(s.settingsMu);
    validator = s.validator;
  }
  std::function<bool(const Json&)> accept;
  // The validator is bound to this request's URL, so it can judge the entry per URL.
  if (validator) accept = [validator, url](const Json& entry) { return validator(url, entry); };
  cache(s).objectForKey(key, std::move(done), nullptr, std::move(accept));
}

void cacheStore(QVNetworkState& s, const std::string& key, const QVResponseObject& object) {
  // A null object is never stored, so a failed request cannot overwrite a good entry with nothing.
  if (object) cache(s).setObject(key, object);
}

// The network step of one request; `done` gets (object, error) on the main queue.
using NetworkDone = std::function<void(QVResponseObject, const QVError&)>;
using NetworkStep = std::function<QVSessionTask(NetworkDone)>;

// Runs the policy table over a network step and a cache key. The general path stores only
// answers without an error (its errors come without an object); the encrypted path
// (`storeWithError`) stores every answer that has an object, the body of an error answer
// included, which then carries its "_statusCode".
QVSessionTask runPolicy(QVNetworkState& s, std::uint64_t policy, const std::string& url, const std::string& key,
                        NetworkStep network, QVHttpRequest callback, bool storeWithError = false) {
  // Every branch below can call this without checking for a callback.
  auto call = [callback = std::move(callback)](QVResponseObject object, bool isCache, const QVError& error) {
    if (callback) callback(std::move(object), isCache, error);
  };
  auto succeeded = [](const QVResponseObject& object, const QVError& error) { return object && !error; };
  auto& st = s;
  // By default only error-free answers are stored. With storeWithError, any answer that has an
  // object is stored.
  auto store = [key, storeWithError, &st](const QVResponseObject& object, const QVError& error) {
    if (!error || storeWithError) cacheStore(st, key, object);
  };
  switch (policy) {
    // Only the cache is read. A miss reaches the callback as a null object with no error, and no
    // task exists, so null is returned.
    case QVCachePolicyCacheOnly:
      cacheRead(s, url, key, [call](QVResponseObject entry) { call(entry, true, std::nullopt); });
      return nullptr;
    // The cache is never read; the answer is stored under the key and then handed on.
    case QVCachePolicyNetworkOnly:
      return network([call, store](QVResponseObject object, const QVError& error) {
        store(object, error);
        call(object, false, error);
      });
    // The network step starts inside the cache callback, after this function returned, so no task
    // can be returned.
    case QVCachePolicyCacheElseNetwork:
      // A hit ends the request; a miss (or an entry the validator refuses) goes to the network.
      cacheRead(s, url, key, [call, store, network](QVResponseObject entry) {
        if (entry) {
          call(entry, true, std::nullopt);
          return;
        }
        network([call, store](QVResponseObject object, const QVError& error) {
          store(object, error);
          call(object, false, error);
        });
      });
      return nullptr;
    // On success the network answer is used. Otherwise the stored entry is returned with the error
    // dropped, so a miss on that path gives a null object and no error.
    case QVCachePolicyNetworkElseCache:
      return network([call, key, url, succeeded, store, &st](QVResponseObject object, const QVError& error) {
        store(object, error);
        if (succeeded(object, error)) {
          call(object, false, std::nullopt);
          return;
        }
        cacheRead(st, url, key, [call](QVResponseObject entry) { call(entry, true, std::nullopt); });
      });
    // The callback runs twice: first with the cache entry, which may be null, then with the
    // network answer. The network starts only after the cache read answers.
    case QVCachePolicyCacheThenNetwork:
      cacheRead(s, url, key, [call, store, network](QVResponseObject entry) {
        call(entry, true, std::nullopt);
        network([call, store](QVResponseObject object, const QVError& error) {
          store(object, error);
          call(object, false, error);
        });
      });
      return nullptr;
    // Network only; nothing is read from or written to the cache.
    default:  // QVCachePolicyIgnoreCache and unknown values
      return network(
          [call = std::move(call)](QVResponseObject object, const QVError& error) { call(std::move(object), false, error); });
  }
}

}  // namespace

// ---------------------------------------------------------------- settings

void QVNetwork::setHeadr(const Json& headers) {
  // Each pair becomes a session default header on every later request. A non-object adds nothing.
  for (const auto& [k, v] : headerList(headers)) state().session->setDefaultHeader(k, v);
}
void QVNetwork::setValue(const std::string& value, const std::string& field) {
  state().session->setDefaultHeader(field, value);
}
void QVNetwork::clearAuthorizationHeader() { state().session->removeDefaultHeader("Authorization"); }

void QVNetwork::setFiltrationCacheKey(const std::vector<std::string>& keys) {
  auto& s = state();
  std::lock_guard lock(s.settingsMu);
  s.filteredKeys = keys;
}

// Applied to the current cache at once and remembered, so a cache reopened by a version switch
// gets the limit too when it is positive.
void QVNetwork::setCostLimit(std::int64_t bytes) {
  auto& s = state();
  std::lock_guard lock(s.settingsMu);
  s.costLimit = bytes;
  s.cache->setCostLimit(bytes);
}

void QVNetwork::setLogEnabled(bool) {}

void QVNetwork::setRequestTimeoutInterval(double seconds) { state().session->setTimeout(seconds); }

void QVNetwork::setBaseURL(const std::string& baseURL) {
  auto& s = state();
  std::lock_guard lock(s.settingsMu);
  s.baseURL = baseURL;
}

void QVNetwork::setBaseParameters(const Json& parameters) {
  auto& s = state();
  std::lock_guard lock(s.settingsMu);
  // A non-object resets the base parameters to empty, which turns off merging in HTTPWithMethod.
  s.baseParameters = parameters.is_object() ? parameters : Json::object();
}

// Turns versioning on and switches caches right away; entries kept under the previous name are no
// longer read.
void QVNetwork::setCacheVersion(const std::string& version) {
  auto& s = state();
  std::lock_guard lock(s.settingsMu);
  s.cacheVersion = version;
  s.cacheVersionEnabled = true;
  s.openCache();
}

void QVNetwork::setCacheVersionEnabled(bool enabled) {
  auto& s = state();
  std::lock_guard lock(s.settingsMu);
  s.cacheVersionEnabled = enabled;
  s.openCache();
}

// Only 1 selects form encoding; every other value selects JSON.
void QVNetwork::setRequestSerializer(std::uint64_t serializer) {
  state().session->setRequestSerialization(serializer == 1 ? plat::net::RequestSerialization::Form
                                                           : plat::net::RequestSerialization::JSON);
}

// Only 1 selects raw bodies; every other value selects JSON parsing.
void QVNetwork::setResponseSerializer(std::uint64_t serializer) {
  state().session->setResponseSerialization(serializer == 1 ? plat::net::ResponseSerialization::Raw
                                                            : plat::net::ResponseSerialization::JSON);
}

void QVNetwork::setSecurityPolicyWithCerPath(const std::string& cerPath, bool) {
  auto& s = state();
  std::lock_guard lock(s.settingsMu);
  s.pinnedCertificate = cerPath;
}

void QVNetwork::openNetworkActivityIndicator(bool open) {
  auto& s = state();
  std::lock_guard lock(s.settingsMu);
  s.activityIndicator = open;
}

plat::net::HttpSession& QVNetwork::sessionManager() { return *state().session; }
plat::net::DiskCache& QVNetwork::responseCache() { return cache(state()); }

// Affects cache reads started afterwards; reads already running keep the validator they copied.
void QVNetwork::setCacheValidator(QVCacheValidator validator) {
  auto& s = state();
  std::lock_guard lock(s.settingsMu);
  s.validator = std::move(validator);
}

// ---------------------------------------------------------------- requests

QVSessionTask QVNetwork::GETWithURL(const std::string& url, const Json& parameters, QVCachePolicy cachePolicy,
                                    QVHttpRequest callback) {
  return HTTPWithMethod(QVRequestMethodGET, url, parameters, cachePolicy, std::move(callback));
}
QVSessionTask QVNetwork::GETWithURL(const std::string& url, const Json& parameters, const Json& headers,
                                    QVCachePolicy cachePolicy, QVHttpRequest callback) {
  return HTTPWithMethod(QVRequestMethodGET, url, parameters, headers, cachePolicy, std::move(callback));
}
QVSessionTask QVNetwork::POSTWithURL(const std::string& url, const Json& parameters, QVCachePolicy cachePolicy,
                                     QVHttpRequest callback) {
  return HTTPWithMethod(QVRequestMethodPOST, url, parameters, cachePolicy, std::move(callback));
}
QVSessionTask QVNetwork::POSTWithURL(const std::string& url, const Json& parameters, const Json& headers,
                                     QVCachePolicy cachePolicy, QVHttpRequest callback) {
  return HTTPWithMethod(QVRequestMethodPOST, url, parameters, headers, cachePolicy, std::move(callback));
}
QVSessionTask QVNetwork::HEADWithURL(const std::string& url, const Json& parameters, QVCachePolicy cachePolicy,
                                     QVHttpRequest callback) {
  return HTTPWithMethod(QVRequestMethodHEAD, url, parameters, cachePolicy, std::move(callback));
}
QVSessionTask QVNetwork::HEADWithURL(const std::string& url, const Json& parameters, const Json& headers,
                                     QVCachePolicy cachePolicy, QVHttpRequest callback) {
  return HTTPWithMethod(QVRequestMethodHEAD, url, parameters, headers, cachePolicy, std::move(callback));
}
QVSessionTask QVNetwork::PUTWithURL(const std::string& url, const Json& parameters, QVCachePolicy cachePolicy,
                                    QVHttpRequest callback) {
  return HTTPWithMethod(QVRequestMethodPUT, url, parameters, cachePolicy, std::move(callback));
}
QVSessionTask QVNetwork::PUTWithURL(const std::string& url, const Json& parameters, const Json& headers,
                                    QVCachePolicy cachePolicy, QVHttpRequest callback) {
  return HTTPWithMethod(QVRequestMethodPUT, url, parameters, headers, cachePolicy, std::move(callback));
}
QVSessionTask QVNetwork::PATCHWithURL(const std::string& url, const Json& parameters, QVCachePolicy cachePolicy,
                                      QVHttpRequest callback) {
  return HTTPWithMethod(QVRequestMethodPATCH, url, parameters, cachePolicy, std::move(callback));
}
QVSessionTask QVNetwork::PATCHWithURL(const std::string& url, const Json& parameters, const Json& headers,
                                      QVCachePolicy cachePolicy, QVHttpRequest callback) {
  return HTTPWithMethod(QVRequestMethodPATCH, url, parameters, headers, cachePolicy, std::move(callback));
}
QVSessionTask QVNetwork::DELETEWithURL(const std::string& url, const Json& parameters, QVCachePolicy cachePolicy,
                                       QVHttpRequest callback) {
  return HTTPWithMethod(QVRequestMethodDELETE, url, parameters, cachePolicy, std::move(callback));
}
QVSessionTask QVNetwork::DELETEWithURL(const std::string& url, const Json& parameters, const Json& headers,
                                       QVCachePolicy cachePolicy, QVHttpRequest callback) {
  return HTTPWithMethod(QVRequestMethodDELETE, url, parameters, headers, cachePolicy, std::move(callback));
}
// Overloads without headers pass a null JSON. headerList turns that into an empty list, and
// useHeaders into no header list at all.
QVSessionTask QVNetwork::HTTPWithMethod(std::uint64_t method, const std::string& url, const Json& parameters,
                                        QVCachePolicy cachePolicy, QVHttpRequest callback) {
  return HTTPWithMethod(method, url, parameters, Json(), cachePolicy, std::move(callback));
}

QVSessionTask QVNetwork::HTTPWithMethod(std::uint64_t method, const std::string& url, const Json& parameters,
                                        const Json& headers, QVCachePolicy cachePolicy, QVHttpRequest callback) {
  auto& s = state();
  std::string fullURL = url;
  Json params = parameters;
  {
    std::lock_guard lock(s.settingsMu);
    // Plain concatenation, so an absolute url still gets the base prefixed.
    if (!s.baseURL.empty()) fullURL = s.baseURL + url;
    // Example: params {"a":1} and base {"a":2,"t":"x"} give {"a":2,"t":"x"}. Non-object params are
    // replaced by the base set.
    if (!s.baseParameters.empty()) {
      Json merged = params.is_object() ? params : Json::object();
      for (auto it = s.baseParameters.begin(); it != s.baseParameters.end(); ++it) merged[it.key()] = *it;
      params = std::move(merged);
    }
  }
  // Only the cache policies read or write the response cache, so only they need its key.
  const bool cached = cachePolicy >= QVCachePolicyCacheOnly && cachePolicy <= QVCachePolicyCacheThenNetwork;
  // The key uses the full URL and merged parameters, so base parameters and baseURL are part of
  // it.
  const auto key = cached ? cacheKeyWithURLParameters(fullURL, params) : std::string();
  // Converted once and shared by pointer, because under cache-first policies the step runs later
  // from a callback.
  auto hdrs = std::make_shared<const plat::net::HeaderList>(headerList(headers));
  const bool useHeaders = headers.is_object();
  // URL and parameters are captured by value, since the step may run after this function has
  // returned.
  NetworkStep network = [&s, method, fullURL, params, hdrs, useHeaders](NetworkDone done) -> QVSessionTask {
    if (method > QVRequestMethodDELETE) {
      // No request can be made; the caller still hears the end of it.
      s.ctx.dispatcher().main().async(
          [done] { done(nullptr, NetError{"QVNetwork", -1, "Invalid HTTP method", 0}); });
      return nullptr;
    }
    auto live = addLive(s);
    auto task = s.session->dataTask(
        methodName(method), fullURL, params, useHeaders ? hdrs.get() : nullptr,
        [&s, live, done = std::move(done)](std::shared_ptr<const Json> object, const plat::net::HttpResponse&,
                                           std::optional<NetError> error) {
          // Unregistered first, so allSessionTask no longer lists the task when done runs.
          removeLive(s, live);
          // On error the object is dropped, so the caller sees either an object or an error.
          if (error) {
            done(nullptr, error);
          } else {
            done(object, std::nullopt);
          }
        });
    live->attach(task);
    return task;
  };
  return runPolicy(s, cachePolicy, fullURL, key, std::move(network), std::move(callback));
}

// The key comes from cacheKeyBody, not the sent bytes, so two sends whose encrypted bodies differ
// but share a cacheKeyBody use one cache entry.
QVSessionTask QVNetwork::POSTWithURL(const std::string& url, const Json& encryptedBody, const Json& cacheKeyBody,
                                     const Json& headers, QVCachePolicy cachePolicy, QVHttpRequest callback) {
  auto& s = state();
  std::string fullURL = url;
  {
    std::lock_guard lock(s.settingsMu);
    if (!s.baseURL.empty()) fullURL = s.baseURL + url;
  }
  // No request can be made; the caller hears it on the main thread, as every other answer.
  auto invalid = [&s, &callback](const char* description) -> QVSessionTask {
    if (callback)
      s.ctx.dispatcher().main().async([callback, description = std::string(description)] {
        callback(nullptr, false, NetError{"QVNetwork", -1, description, 0});
      });
    return nullptr;
  };
  // A body that is neither text nor binary stops the request before the cache or the network is
  // touched.
  auto body = bodyBytes(encryptedBody);
  if (!body) return invalid("Invalid body data type");
  auto keyBody = bodyBytes(cacheKeyBody);
  if (!keyBody) return invalid("Invalid cache key body data type");
  const auto key = keyForEncryptedBody(fullURL, *keyBody);
  // fullURL already carries the base URL, and httpEncryptedPostWithURL adds none.
  NetworkStep network = [fullURL, body = *body, headers](NetworkDone done) -> QVSessionTask {
    return httpEncryptedPostWithURL(fullURL, body, headers,
                                    [done](QVResponseObject object, bool, const QVError& error) { done(object, error); });
  };
  // An answer is stored whenever it has an object, also when an error came with it: the body of
  // an error answer is stored with its "_statusCode", which the request pipeline reads as a
  // miss when a later request finds it.
  return runPolicy(s, cachePolicy, fullURL, key, std::move(network), std::move(callback), true);
}

// No base URL or base parameters are applied. An answer parsed to a JSON object is copied with
// "_statusCode" added, so a 404 body {"msg":"x"} arrives as {"msg":"x","_statusCode":404}. Other
// answers pass unchanged, and the error travels alongside the object.
QVSessionTask QVNetwork::httpEncryptedPostWithURL(const std::string& url, const std::string& body, const Json& headers,
                                                  QVHttpRequest callback) {
  auto& s = state();
  // A non-object gives an empty header list.
  auto hdrs = headerList(headers);
  auto live = addLive(s);
  auto task = s.session->bodyTask(
      "POST", url, body, &hdrs,
      [&s, live, callback](std::shared_ptr<const Json> object, const plat::net::HttpResponse& response,
                           std::optional<NetError> error) {
        QVResponseObject answer = object;
        if (object && object->is_object()) {
          auto copy = std::make_shared<Json>(*object);
          (*copy)["_statusCode"] = static_cast<std::int64_t>(response.status);
          answer = copy;
        }
        // The callback runs before the live entry is removed, so during the callback
        // allSessionTask still lists the task.
        if (callback) callback(answer, false, error);
        removeLive(s, live);
      });
  live->attach(task);
  return task;
}

// ---------------------------------------------------------------- transfers

QVSessionTask QVNetwork::uploadFileWithURL(const std::string& url, const Json& parameters, const std::string& name,
                                           const std::string& filePath, QVHttpProgress progress,
                                           QVHttpRequest callback) {
  return uploadFileWithURL(url, parameters, Json(), name, filePath, std::move(progress), std::move(callback));
}

namespace {

// One file of a multipart body, held fully in memory.
struct FilePart {
  std::string fileName;
  std::string mimeType;
  std::string data;
};

// A multipart POST of the parameters and the file parts; progress reports the sent body at the end.
QVSessionTask postMultipart(const std::string& url, const Json& parameters, const Json& headers,
                            const std::string& name, const std::vector<FilePart>& parts, QVHttpProgress progress,
                            QVHttpRequest callback) {
  auto& s = state();
  // A fresh UUID per request keeps the boundary from also appearing inside a part.
  const std::string boundary = "Boundary+" + plat::str::uuid();
  std::string body;
  // Each parameter becomes a form field; non-string values are written as their JSON text.
  if (parameters.is_object()) {
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + it.key() + "\"\r\n\r\n";
      body += it->is_string() ? it->get<std::string>() : it->dump();
      body += "\r\n";
    }
  }
  // Every file part uses the same form field name; only filename differs.
  for (const auto& part : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
            part.fileName + "\"\r\nContent-Type: " + part.mimeType + "\r\n\r\n";
    body += part.data;
    body += "\r\n";
  }
  // The closing delimiter, the boundary followed by two dashes, ends the body.
  body += "--" + boundary + "--\r\n";
  auto hdrs = headerList(headers);
  // Set after the caller's headers are converted, because the Content-Type has to name this
  // boundary.
  plat::net::setHeader(hdrs, "Content-Type", "multipart/form-data; boundary=" + boundary);
  // Taken before the body is moved into the task.
  const auto total = static_cast<std::int64_t>(body.size());
  auto live = addLive(s);
  auto task = s.session->bodyTask(
      "POST", url, std::move(body), &hdrs,
      [&s, live, callback, progress, total](std::shared_ptr<const Json> object, const plat::net::HttpResponse&,
                                            std::optional<NetError> error) {
        removeLive(s, live);
        // Progress is reported once, as (total, total), and only on success; nothing is reported
        // while sending.
        if (!error && progress) progress(total, total);
        if (callback) callback(error ? nullptr : object, false, error);
      });
  live->attach(task);
  return task;
}

}  // namespace

QVSessionTask QVNetwork::uploadFileWithURL(const std::string& url, const Json& parameters, const Json& headers,
                                           const std::string& name, const std::string& filePath,
                                           QVHttpProgress progress, QVHttpRequest callback) {
  // The file is named by a path or a file URL text.
  std::string path = filePath;
  if (plat::str::startsWith(path, "file://")) path = path.substr(7);
  std::ifstream in(path, std::ios::binary);
  // An unreadable file is reported to the callback before this returns, with no task and no live
  // entry.
  if (!in) {
    if (callback)
      callback(nullptr, false,
               NetError{plat::net::kURLErrorDomain, plat::net::kURLErrorCannotCreateFile,
                        "The file could not be read: " + fs::path(path).filename().string(), 0});
    return nullptr;
  }
  // The whole file is read into memory for the multipart body.
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return postMultipart(url, parameters, headers, name,
                       {FilePart{fs::path(path).filename().string(), "application/octet-stream", std::move(data)}},
                       std::move(progress), std::move(callback));
}

QVSessionTask QVNetwork::uploadImageURL(const std::string& url, const Json& parameters,
                                        const std::vector<std::shared_ptr<const plat::net::DecodedImage>>& images,
                                        const std::string& name, const std::string& fileName,
                                        const std::optional<std::string>& mimeType, QVHttpProgress progress,
                                        QVHttpRequest callback) {
  return uploadImageURL(url, parameters, Json(), images, name, fileName, mimeType, std::move(progress),
                        std::move(callback));
}

QVSessionTask QVNetwork::uploadImageURL(const std::string& url, const Json& parameters, const Json& headers,
                                        const std::vector<std::shared_ptr<const plat::net::DecodedImage>>& images,
                                        const std::string& name, const std::string& fileName,
                                        const std::optional<std::string>& mimeType, QVHttpProgress progress,
                                        QVHttpRequest callback) {
  // An absent or empty type becomes "jpeg".
  const std::string type = mimeType && !mimeType->empty() ? *mimeType : "jpeg";
  std::vector<FilePart> parts;
  // i counts skipped images too, so names can have gaps: with the middle of three images null,
  // parts 0 and 2 are sent.
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Every image is encoded as JPEG at quality 50; type only shapes the file name and the
    // Content-Type.
    auto jpeg = images[i] ? plat::net::encodeJPEG(*images[i], 50) : std::nullopt;
    if (!jpeg) continue;  // an image that cannot be encoded is left out
    parts.push_back(FilePart{plat::str::fmt("%@%lu.%@", fileName, static_cast<unsigned long>(i), type),
                             "image/" + type, std::move(*jpeg)});
  }
  return postMultipart(url, parameters, headers, name, parts, std::move(progress), std::move(callback));
}

QVSessionTask QVNetwork::downloadWithURL(const std::string& url, const std::string& fileDir, QVHttpProgress progress,
                                         QVDownloadCallback callback) {
  auto& s = state();
  // An empty fileDir means the "QVDownloader" folder under documents.
  fs::path folder = fileDir.empty() ? s.ctx.sandbox().documents() / "QVDownloader" : fs::path(fileDir);
  // The file takes the URL's last path component; a name that could leave the folder
  // (empty, ".", "..") is replaced by the URL's digest.
  std::string path = url;
  if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
  if (auto scheme = path.find("://"); scheme != std::string::npos) {
    auto slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? std::string() : path.substr(slash);
  }
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  // A name containing a backslash is also replaced by the digest.
  if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos)
    name = plat::net::md5Hex(url);
  const fs::path target = folder / name;
  std::error_code ec;
  if (fs::exists(target, ec)) {
    if (callback) callback(target.string(), std::nullopt);
    return nullptr;
  }
  // The folder is created with all missing parents; a failure goes to the callback with the error
  // code and message.
  fs::create_directories(folder, ec);
  if (ec) {
    if (callback)
      callback(std::nullopt, NetError{"NSCocoaErrorDomain", ec.value(), ec.message(), 0});
    return nullptr;
  }
  plat::net::DownloadRequest req;
  req.url = url;
  req.destination = target;
  // The idle timeout follows the session timeout.
  req.idleTimeout = s.session->timeout();
  req.totalTimeout = 0;
  req.headers = s.session->defaultHeaders();
  auto live = addLive(s);
  auto task = plat::net::httpClient(s.ctx).download(
      std::move(req),
      [progress](std::int64_t written, std::int64_t expected) {
        if (progress) progress(written, expected);
      },
      [&s, live, callback](std::optional<fs::path> file, long, std::optional<NetError> error) {
        removeLive(s, live);
        if (!callback) return;
        if (file) {
          callback("file://" + file->string(), std::nullopt);
        } else {
          callback(std::nullopt, error);
        }
      });
  live->attach(task);
  return task;
}

// ---------------------------------------------------------------- response cache

std::string QVNetwork::cacheKeyWithURLParameters(const std::string& url, const Json& parameters) {
  // Null parameters give the raw URL as the key, not a digest.
  if (parameters.is_null()) return url;
  Json params = parameters;
  {
    auto& s = state();
    std::lock_guard lock(s.settingsMu);
    // Filtering applies only to objects: with filteredKeys ["t"], {"t":1,"p":2} is hashed as url +
    // {"p":2}.
    if (params.is_object())
      for (const auto& k : s.filteredKeys) params.erase(k);
  }
  // Object keys are kept sorted, so equal parameter sets give the same text.
  return plat::net::md5Hex(url + params.dump());
}

// A body of another type hashes as empty bytes, so the key is the MD5 of the URL alone.
std::string QVNetwork::cacheKeyWithURLEncryptedBody(const std::string& url, const Json& body) {
  auto bytes = bodyBytes(body);
  return keyForEncryptedBody(url, bytes ? *bytes : std::string());
}

// To write the entry a request later reads, pass the full URL and merged parameters, because
// HTTPWithMethod keys on those.
void QVNetwork::setHttpCache(const Json& httpData, const std::string& url, const Json& parameters) {
  if (httpData.is_null()) return;
  cache(state()).setObject(cacheKeyWithURLParameters(url, parameters), httpData);
}

void QVNetwork::httpCacheForURL(const std::string& url, const Json& parameters,
                                std::function<void(QVResponseObject)> block) {
  // No validator is applied to this read.
  cache(state()).objectForKey(cacheKeyWithURLParameters(url, parameters), std::move(block));
}

std::int64_t QVNetwork::getAllHttpCacheSize() { return cache(state()).totalCost(); }

void QVNetwork::getAllHttpCacheSizeBlock(std::function<void(std::int64_t)> block) {
  auto& s = state();
  auto& c = cache(s);
  // The count is taken on the global queue, and the block is called on the main queue.
  s.ctx.dispatcher().global().async([&c, &s, block] {
    const auto count = c.totalCount();
    s.ctx.dispatcher().main().async([block, count] {
      if (block) block(count);
    });
  });
}

void QVNetwork::removeAllHttpCache() { cache(state()).removeAllObjects(); }

// Progress is reported once, after removal, with the count taken before removal as both values.
void QVNetwork::removeAllHttpCacheBlock(std::function<void(std::int64_t, std::int64_t)> progress,
                                        std::function<void(bool)> end) {
  auto& s = state();
  auto& c = cache(s);
  s.ctx.dispatcher().global().async([&c, &s, progress, end] {
    const auto total = c.totalCount();
    c.removeAllObjects();
    s.ctx.dispatcher().main().async([progress, end, total] {
      if (progress) progress(total, total);
      if (end) end(false);
    });
  });
}

std::string QVNetwork::md5StringFromString(const std::string& string) { return plat::net::md5Hex(string); }

// A null object gives a fixed placeholder text; anything else is pretty-printed with a two-space
// indent.
std::string QVNetwork::jsonToString(const QVResponseObject& object) {
  if (!object) return "空";
  return object->dump(2);
}

// Returns a fixed Chinese description for each policy number from 0 to 5, and a default text for
// any other value.
std::string QVNetwork::cachePolicyStr(std::uint64_t cachePolicy) {
  switch (cachePolicy) {
    case 0: return "只从网络获取数据，且数据不会缓存在本地";
    case 1: return "只从缓存读数据，如果缓存没有数据，返回一个空";
    case 2: return "先从网络获取数据，同时会在本地缓存数据";
    case 3: return "先从缓存读取数据，如果没有再从网络获取";
    case 4: return "先从网络获取数据，如果没有再从缓存读取数据";
    case 5: return "先从缓存读取数据，然后再从网络获取数据，Block将产生两次调用";
    default: return "未知缓存策略，采用QVCachePolicyIgnoreCache策略";
  }
}

// Unknown numbers fall back to "GET".
std::string QVNetwork::getMethodStr(std::uint64_t method) {
  switch (method) {
    case 1: return "POST";
    case 2: return "HEAD";
    case 3: return "PUT";
    case 4: return "PATCH";
    case 5: return "DELETE";
    default: return "GET";
  }
}

// ---------------------------------------------------------------- reachability

namespace {
QVNetworkStatus toStatus(plat::net::ReachabilityStatus s) {
  switch (s) {
    case plat::net::ReachabilityStatus::NotReachable: return QVNetworkStatusNotReachable;
    case plat::net::ReachabilityStatus::ViaWWAN: return QVNetworkStatusReachableViaWWAN;
    case plat::net::ReachabilityStatus::ViaWiFi: return QVNetworkStatusReachableViaWiFi;
    default: return QVNetworkStatusUnknown;
  }
}
}  // namespace

// The block is handed to reachability and called with the mapped status on each change.
void QVNetwork::getNetworkStatusWithBlock(QVNetworkStatusBlock block) {
  auto& s = state();
  plat::net::reachability(s.ctx).setStatusChangeBlock([block](plat::net::ReachabilityStatus st) {
    if (block) block(toStatus(st));
  });
}
bool QVNetwork::isNetwork() { return plat::net::reachability(state().ctx).isReachable(); }
bool QVNetwork::isWWANNetwork() { return plat::net::reachability(state().ctx).isReachableViaWWAN(); }
bool QVNetwork::isWiFiNetwork() { return plat::net::reachability(state().ctx).isReachableViaWiFi(); }

// ---------------------------------------------------------------- live tasks

std::vector<QVSessionTask> QVNetwork::allSessionTask() {
  auto& s = state();
  std::lock_guard lock(s.liveMu);
  std::vector<QVSessionTask> out;
  for (auto& l : s.live)
    if (auto t = l->get()) out.push_back(t);
  return out;
}

// Each entry is cancelled and the list cleared; completions that follow find nothing left to
// remove.
void QVNetwork::cancelAllRequest() {
  auto& s = state();
  std::lock_guard lock(s.liveMu);
  for (auto& l : s.live) l->cancel();
  s.live.clear();
}

void QVNetwork::cancelRequestWithURL(const std::optional<std::string>& url) {
  if (!url) return;
  auto& s = state();
  std::lock_guard lock(s.liveMu);
  for (auto it = s.live.begin(); it != s.live.end(); ++it) {
    auto t = (*it)->get();
    if (t && plat::str::startsWith(t->url(), *url)) {
      (*it)->cancel();
      // Returning right after erase keeps the loop from using the erased iterator, so at most one
      // task is cancelled per call.
      s.live.erase(it);
      return;
    }
  }
}
