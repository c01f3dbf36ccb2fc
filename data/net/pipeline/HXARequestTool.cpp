#include "HXARequestTool.h"

#include "HXAApiKeyManager.h"
#include "HXARequestEnvironment.h"
#include "HXARequestPaths.h"
#include "QVNetwork.h"
#include "plat/net/disk_cache.h"
#include "net/HXACryptoUtil.h"
#include "net/HXAFingerprintUtil.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/strings.h"
#include "vexo/models/mapper.h"

#include <atomic>
#include <unordered_map>

namespace {

using plat::Json;

// A text of the language tables, through the app's environment.
std::string localized(const std::string& key) { return HXARequestEnvironment::localizedText(key); }

std::string networkErrorText() { return localized("error.network"); }

// The failures found before anything is sent are worded as they are, in every language.
constexpr const char* kNoEndpointText = "未找到端点";
constexpr const char* kSerializeFailedText = "参数序列化失败";
constexpr const char* kEncryptFailedText = "请求加密失败";

plat::Queue& mainQueue() { return plat::Context::current().dispatcher().main(); }

struct PayloadSettings {
  std::string keyHex;
  std::int64_t version = 0;
  std::vector<std::string> urls;
};

PayloadSettings payloadSettings(const Json& payload) {
  PayloadSettings s;
  if (!payload.is_object()) return s;
  if (auto k = payload.find("key"); k != payload.end() && k->is_string()) s.keyHex = k->get<std::string>();
  if (auto v = payload.find("version"); v != payload.end()) {
    if (v->is_number()) s.version = v->get<std::int64_t>();
    else if (v->is_string()) s.version = plat::str::integerValue(v->get<std::string>());
  }
  if (auto u = payload.find("urls"); u != payload.end() && u->is_array())
    for (const auto& e : *u)
      if (e.is_string()) s.urls.push_back(e.get<std::string>());
  return s;
}

// Maps the data to the named class; an empty result stands for nil.
HXARequestResult mapResult(const Json& whole, const Json& data, bool isObj, const std::string& className) {
  HXARequestResult r;
  if (className == "NSDictionary") {
    r.json = std::make_shared<const Json>(whole);
    return r;
  }
  const vexo::models::Mapping* mapping = vexo::models::mappingForClass(className);
  if (!mapping) return r;
  if (isObj) {
    r.object = vexo::models::map(*mapping, data);
  } else if (data.is_array()) {
    r.isArray = true;
    for (const auto& e : data)
      if (auto m = vexo::models::map(*mapping, e)) r.array.push_back(m);
  }
  return r;
}

bool hasModel(const HXARequestResult& r) { return r.object || r.json || r.isArray; }

bool isPerUserList(std::int64_t method) {
  return method == HXAApiKeyUserSubscribeList || method == HXAApiKeyUserFavoriteList;
}

// Remembers where a per-user answer is stored so that it can be removed for the next user.
void rememberPerUserCacheKey(const std::string& key) {
  auto& prefs = plat::Context::current().preferences();
  Json keys = prefs.arrayForKey(HXARequestTool::kPerUserCacheKeys).value_or(Json::array());
  for (const auto& k : keys)
    if (k == key) return;
  keys.push_back(key);
  prefs.setObject(HXARequestTool::kPerUserCacheKeys, keys);
  prefs.synchronize();
}

struct Blocks {
  HXARequestBlock succeed, cache;
  HXAFailedBlock failed;
};

void fail(const HXAFailedBlock& failed, const std::string& message, const std::string& code) {
  if (failed) failed(message, code);
}

// Request callbacks live on the main thread: a request's blocks (which may hold screens) are
// parked here under a number when it is sent, and only that number travels with the answer
// through the worker queues. They are taken out, run and released on the main queue.
struct ParkedBlocks {
  std::atomic<std::uint64_t> next{0};
  std::unordered_map<std::uint64_t, Blocks> byId;  // main thread only
};

std::uint64_t park(Blocks blocks) {
  auto& ctx = plat::Context::current();
  auto& parked = ctx.state<ParkedBlocks>();
  const std::uint64_t id = ++parked.next;
  if (ctx.dispatcher().isMainThread()) {
    parked.byId.emplace(id, std::move(blocks));
  } else {
    // A caller on another queue (the data sync): the blocks move to the main queue before any
    // answer can arrive there (answers are posted to it later).
    ctx.dispatcher().main().async([&ctx, id, blocks = std::move(blocks)]() mutable {
      ctx.state<ParkedBlocks>().byId.emplace(id, std::move(blocks));
    });
  }
  return id;
}

// Main thread: the request's blocks, removed from the park (released by the caller's scope).
Blocks takeParked(std::uint64_t id) {
  auto& byId = plat::Context::current().state<ParkedBlocks>().byId;
  auto it = byId.find(id);
  if (it == byId.end()) return {};
  Blocks blocks = std::move(it->second);
  byId.erase(it);
  return blocks;
}

// One request as it goes out, kept to send it again when a cached entry turns out unusable or
// an envelope did not open. It holds no callbacks: those stay parked on the main thread under
// blocksId.
struct Outgoing {
  std::int64_t method = 0;
  Json callerParams;
  bool isObj = true;
  std::optional<std::string> dataField;
  std::string className;
  std::string keyHex;
  std::int64_t payloadVersion = 0;
  bool isRetry = false;  // sent again after the configuration was fetched anew
  std::uint64_t blocksId = 0;
  std::string url;
  Json headers;
  bool isPost = false;
  bool encrypted = false;
  Json sendParams;  // plain requests
  std::string encryptedBody, cacheKeyBody;
};
using OutgoingPtr = std::shared_ptr<const Outgoing>;

void send(const OutgoingPtr& out, QVCachePolicy policy);

// The request built from the configuration in force (sending steps 3 to 6), or the text of an
// early failure.
struct Built {
  std::shared_ptr<Outgoing> out;
  std::string failure;
};
Built build(std::int64_t method, const Json& parameters, bool isObj, const std::optional<std::string>& dataField,
            const std::string& className);

// An answer showed that an envelope did not open: the service could not read the request's
// (HTTP 400 whose detail says so, see `envelopeRefused`) or the answer's payload cannot be read
// with the key in use. Both mean a payload key that the service no longer uses, as after a
// restart of the service with new keys. Main thread. The bootstrap document is fetched again,
// once per request; when it brings other payload settings the request is sent again with them,
// otherwise (or for a request already sent again) `report` reports the failure.
void retryWithFreshConfiguration(const OutgoingPtr& out, std::function<void()> report) {
  if (out->isRetry) {
    report();
    return;
  }
  auto resendIfChanged = [out, report = std::move(report)] {
    PayloadSettings now = payloadSettings(HXARequestEnvironment::current()->getConfig("payload"));
    if (now.keyHex == out->keyHex && now.version == out->payloadVersion) {
      report();
      return;
    }
    Built again = build(out->method, out->callerParams, out->isObj, out->dataField, out->className);
    if (!again.out) {
      fail(takeParked(out->blocksId).failed, again.failure, "-1");
      return;
    }
    again.out->isRetry = true;
    again.out->blocksId = out->blocksId;
    send(again.out, QVCachePolicyNetworkOnly);
  };
  // Another request may have brought the new settings already.
  PayloadSettings now = payloadSettings(HXARequestEnvironment::current()->getConfig("payload"));
  if (now.keyHex != out->keyHex || now.version != out->payloadVersion) {
    resendIfChanged();
    return;
  }
  HXARequestEnvironment::current()->refetchConfiguration(std::move(resendIfChanged));
}

// A 400 to an encrypted request whose detail says that the service could not open its
// envelope (the envelope itself, or the payload version it was sealed for). Any other 400 (a
// wrong password, a missing field) is the service's answer to what was asked, and no new key
// would change it.
bool envelopeRefused(const OutgoingPtr& out, std::int64_t status, const std::optional<std::string>& detail) {
  if (status != 400 || !out->encrypted || !detail) return false;
  const std::string text = plat::str::lower(*detail);
  return text.find("envelope") != std::string::npos || text.find("payload") != std::string::npos;
}


void handleAnswer(const OutgoingPtr& out, QVResponseObject response, bool isCache, const QVError& error) {
  auto sd = HXARequestPaths::statusAndDetail(response.get(), error.has_value());
  if (error) {
    // The HTTP status carried by the error, else the answer's "_statusCode", else 0.
    std::int64_t status = 0;
    if (error->httpStatus > 0) status = error->httpStatus;
    else if (response && response->is_object() && response->contains("_statusCode")) status = sd.status;
    std::string message = sd.detail.value_or(networkErrorText());
    auto report = [out, message, status] { fail(takeParked(out->blocksId).failed, message, std::to_string(status)); };
    if (envelopeRefused(out, status, sd.detail)) {
      retryWithFreshConfiguration(out, std::move(report));
      return;
    }
    report();
    return;
  }
  if (!response) {
    mainQueue().async([out] { fail(takeParked(out->blocksId).failed, networkErrorText(), "-1"); });
    return;
  }
  std::int64_t status = sd.status;
  plat::Context& ctx = plat::Context::current();
  ctx.dispatcher().global().async([&ctx, out, response, isCache, status] {
    // The answer as it came, or the decrypted payload that replaces it.
    const Json* data = response.get();
    Json opened;
    if (data->is_object()) {
      auto p = data->find("payload");
      if (p != data->end() && p->is_string() && !p->get_ref<const std::string&>().empty()) {
        HXAPayloadError error;
        auto plain = HXAPayload::decryptPayloadFromResponse(*data, Json(out->keyHex), &error);
        if (!plain) {
          // The failure carries the payload error's own description.
          ctx.dispatcher().main().async([out, isCache, description = error.description] {
            auto report = [out, description] { fail(takeParked(out->blocksId).failed, description, "-1"); };
            if (isCache) report();
            else retryWithFreshConfiguration(out, std::move(report));
          });
          return;
        }
        opened = std::move(*plain);
        data = &opened;
      }
    }
    HXARequestResult result;
    if (status == 200) {
      const Json* toMap = data;
      Json empty;
      if (out->dataField) {
        toMap = &empty;
        if (data->is_object())
          if (auto it = data->find(*out->dataField); it != data->end()) toMap = &*it;
      }
      result = mapResult(*data, *toMap, out->isObj, out->className);
    }
    auto detail = HXARequestPaths::detailOf(data);
    ctx.dispatcher().main().async([&ctx, out, isCache, status, result = std::move(result), detail]() mutable {
      bool ok = status == 200 && hasModel(result);
      if (isCache && !ok) {
        // A stored entry that maps to no model is a miss: the request goes to the network,
        // where it ends in succeed or failed.
        send(out, QVCachePolicyNetworkOnly);
        return;
      }
      Blocks blocks = takeParked(out->blocksId);
      if (!isCache) {
        if (!ok) {
          fail(blocks.failed, detail.value_or(networkErrorText()), "0");
          return;
        }
        HXAApiKeyManager::updateCacheTimestampForApiKey(out->method, out->callerParams);
        if (blocks.succeed) blocks.succeed(result);
      } else if (blocks.cache) {
        blocks.cache(result);
      }
      // Models the callbacks did not keep (thousands for a long album) are freed off the main thread.
      ctx.dispatcher().global().async([released = std::move(result)] {});
    });
  });
}

void send(const OutgoingPtr& out, QVCachePolicy policy) {
  auto handler = [out](QVResponseObject response, bool isCache, const QVError& error) {
    handleAnswer(out, std::move(response), isCache, error);
  };
  if (out->encrypted) {
    QVNetwork::POSTWithURL(out->url, Json(out->encryptedBody), Json(out->cacheKeyBody), out->headers, policy, handler);
  } else if (out->isPost) {
    QVNetwork::POSTWithURL(out->url, out->sendParams, out->headers, policy, handler);
  } else {
    QVNetwork::GETWithURL(out->url, out->sendParams, out->headers, policy, handler);
  }
}

}  // namespace

namespace {

Built build(std::int64_t method, const Json& parameters, bool isObj, const std::optional<std::string>& dataField,
            const std::string& className) {
  std::string httpMethod = HXAApiKeyManager::httpMethodForApiKey(method);
  auto name = HXAApiKeyManager::stringForApiKey(method);
  auto url = HXAApiKeyManager::urlForApiKey(method);
  if (!url) return {nullptr, kNoEndpointText};
  Json sendParams = parameters;
  if (name)
    if (auto rewritten = HXARequestPaths::rewriteStaticURL(*name, *url, parameters)) {
      url = rewritten;
      sendParams = Json::object();
    }

  auto app = HXARequestEnvironment::current();
  PayloadSettings payload = payloadSettings(app->getConfig("payload"));
  auto config = HXAPayloadConfig::create(payload.keyHex, payload.version);
  bool encrypt = HXACryptoUtil::shouldEncryptURL(*url, payload.urls, payload.keyHex);

  auto out = std::make_shared<Outgoing>();
  out->method = method;
  out->callerParams = parameters;
  out->isObj = isObj;
  out->dataField = dataField;
  out->className = className;
  out->keyHex = payload.keyHex;
  out->payloadVersion = payload.version;
  out->url = *url;
  out->isPost = httpMethod == "POST";

  Json& headers = out->headers;
  headers = Json::object();
  headers["User-Agent"] = app->userAgent();
  std::string cookie = HXAFingerprintUtil::buildFingerprintCookie();
  if (!cookie.empty()) headers["Cookie"] = "dfp=" + cookie;
  auto token = app->getAuthToken();
  if (token && !token->empty()) {
    headers["Authorization"] = "Bearer " + *token;
  } else if (app->isGuestMode()) {
    auto guest = app->getGuestAuthToken();
    if (guest && !guest->empty()) headers["Authorization"] = "Bearer " + *guest;
  }

  if (out->isPost && encrypt && !sendParams.is_null()) {
    std::string body;
    try {
      body = sendParams.dump();
    } catch (const std::exception&) {
      return {nullptr, kSerializeFailedText};
    }
    auto sealed = HXACryptoUtil::encryptRequestWithCacheKey(body, *config);
    if (!sealed) return {nullptr, kEncryptFailedText};
    headers["Content-Type"] = "text/plain";
    headers["X-Payload-Version"] = std::to_string(payload.version);
    out->encrypted = true;
    out->encryptedBody = sealed->encrypted;
    out->cacheKeyBody = sealed->cacheKey;
    if (isPerUserList(method)) rememberPerUserCacheKey(QVNetwork::cacheKeyWithURLEncryptedBody(*url, Json(sealed->cacheKey)));
  } else {
    headers["Content-Type"] = "application/json";
    out->sendParams = std::move(sendParams);
    if (isPerUserList(method)) rememberPerUserCacheKey(QVNetwork::cacheKeyWithURLParameters(*url, out->sendParams));
  }
  return {out, ""};
}

}  // namespace

void HXARequestTool::requestWithMethod(std::int64_t method, const plat::Json& parameters, bool isObj,
                                       const std::optional<std::string>& dataField,
                                       const std::optional<std::string>& dataClassName, HXARequestBlock succeed,
                                       HXARequestBlock cache, HXAFailedBlock failed) {
  QVCachePolicy policy = HXAApiKeyManager::cachePolicyForApiKey(method, parameters);
  Built built = build(method, parameters, isObj, dataField, dataClassName.value_or("NSDictionary"));
  if (!built.out) {
    fail(failed, built.failure, "-1");
    return;
  }
  built.out->blocksId = park(Blocks{std::move(succeed), std::move(cache), std::move(failed)});
  send(built.out, policy);
}

void HXARequestTool::clearPerUserResponseCache() {
  auto& prefs = plat::Context::current().preferences();
  auto keys = prefs.arrayForKey(kPerUserCacheKeys);
  if (!keys) return;
  for (const auto& k : *keys)
    if (k.is_string()) QVNetwork::responseCache().removeObjectForKey(k.get<std::string>());
  prefs.remove(kPerUserCacheKeys);
  prefs.synchronize();
}

std::optional<plat::Json> HXARequestTool::decryptPayloadFromResponse(const plat::Json& response,
                                                                     const std::string& keyHex,
                                                                     std::string* errorDescription) {
  HXAPayloadError error;
  error.description.clear();
  auto opened = HXAPayload::decryptPayloadFromResponse(response, Json(keyHex), &error);
  if (!opened && errorDescription) *errorDescription = error.description;
  return opened;
}

std::string HXARequestTool::bytesToHex(const std::string& data) { return plat::str::hex(data); }

std::string HXARequestTool::jsonStringFromDictionary(const plat::Json* dictionary) {
  if (!dictionary) return "nil";
  try {
    return dictionary->dump(2);
  } catch (const std::exception& e) {
    return plat::str::fmt("转换失败: %@", e.what());
  }
}

std::string HXARequestTool::stringFromCachePolicy(std::uint64_t policy) {
  static const char* const names[] = {"QVCachePolicyIgnoreCache",      "QVCachePolicyCacheOnly",
                                      "QVCachePolicyNetworkOnly",      "QVCachePolicyCacheElseNetwork",
                                      "QVCachePolicyNetworkElseCache", "QVCachePolicyCacheThenNetwork"};
  return policy < 6 ? names[policy] : "QVCachePolicyUnknown";
}

void HXARequestTool::feedbackWithParam(const plat::Json&, HXAJsonBlock, HXAFailedBlock) {}
void HXARequestTool::noticeWithParam(const plat::Json&, HXAJsonBlock, HXAFailedBlock) {}
