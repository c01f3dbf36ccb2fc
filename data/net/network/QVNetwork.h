#pragma once
// QVNetwork: the app's one HTTP helper. Class operations over state kept per context: the
// session (default headers, time-out, serialisers), the response cache on disk, the filtered
// cache keys, the base URL and parameters, the live tasks (one lock) and reachability.
//
// Every request operation ends in exactly one call of its callback (twice under
// QVCachePolicyCacheThenNetwork: the cache answer, then the network answer). Callbacks run on
// the main queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/json_fwd.h"
#include "plat/net/error.h"
#include "plat/net/http_client.h"

namespace plat::net {
class DiskCache;
class HttpSession;
struct DecodedImage;
}  // namespace plat::net

enum QVCachePolicy : std::uint64_t {
  QVCachePolicyIgnoreCache = 0,
  QVCachePolicyCacheOnly = 1,
  QVCachePolicyNetworkOnly = 2,
  QVCachePolicyCacheElseNetwork = 3,
  QVCachePolicyNetworkElseCache = 4,
  QVCachePolicyCacheThenNetwork = 5,
};

enum QVRequestMethod : std::uint64_t {
  QVRequestMethodGET = 0,
  QVRequestMethodPOST = 1,
  QVRequestMethodHEAD = 2,
  QVRequestMethodPUT = 3,
  QVRequestMethodPATCH = 4,
  QVRequestMethodDELETE = 5,
};

// Values handed to the reachability block.
enum QVNetworkStatus : std::int64_t {
  QVNetworkStatusUnknown = 0,
  QVNetworkStatusNotReachable = 1,
  QVNetworkStatusReachableViaWWAN = 2,
  QVNetworkStatusReachableViaWiFi = 3,
};

// A response object: a parsed JSON value, or empty (nil).
using QVResponseObject = std::shared_ptr<const plat::Json>;
using QVError = std::optional<plat::net::NetError>;
using QVSessionTask = plat::net::HttpTaskPtr;
// (response object, came from the response cache, error)
using QVHttpRequest = std::function<void(QVResponseObject responseObject, bool isCache, const QVError& error)>;
using QVHttpProgress = std::function<void(std::int64_t completed, std::int64_t total)>;
using QVNetworkStatusBlock = std::function<void(QVNetworkStatus status)>;
using QVDownloadCallback = std::function<void(std::optional<std::string> path, const QVError& error)>;
// Decides whether a stored entry may answer a request (url, entry); runs off the main thread.
using QVCacheValidator = std::function<bool(const std::string& url, const plat::Json& entry)>;

class QVNetwork {
 public:
  // --- settings ---
  static void setHeadr(const plat::Json& headers);  // dictionary of header name to text value
  static void setValue(const std::string& value, const std::string& field);  // setValue:forHTTPHeaderField:
  static void clearAuthorizationHeader();
  static void setFiltrationCacheKey(const std::vector<std::string>& keys);
  static void setCostLimit(std::int64_t bytes);
  static void setLogEnabled(bool enabled);  // has no effect
  static void setRequestTimeoutInterval(double seconds);
  static void setBaseURL(const std::string& baseURL);
  static void setBaseParameters(const plat::Json& parameters);
  static void setCacheVersion(const std::string& version);
  static void setCacheVersionEnabled(bool enabled);
  static void setRequestSerializer(std::uint64_t serializer);   // 1 form, else JSON
  static void setResponseSerializer(std::uint64_t serializer);  // 1 raw data, else JSON
  // Remembers the certificate; peer and host verification stay on whatever is passed.
  static void setSecurityPolicyWithCerPath(const std::string& cerPath, bool validatesDomainName);
  static void openNetworkActivityIndicator(bool open);
  static plat::net::HttpSession& sessionManager();
  static plat::net::DiskCache& responseCache();
  // A stored entry the validator refuses is treated as a miss (the request goes on to the
  // network where its policy has a network step). The request pipeline sets it.
  static void setCacheValidator(QVCacheValidator validator);

  // --- requests --- (parameters: a dictionary, or null for none; headers: a dictionary of
  // fields over the defaults, or null)
  static QVSessionTask GETWithURL(const std::string& url, const plat::Json& parameters, QVCachePolicy cachePolicy,
                                  QVHttpRequest callback);
  static QVSessionTask GETWithURL(const std::string& url, const plat::Json& parameters, const plat::Json& headers,
                                  QVCachePolicy cachePolicy, QVHttpRequest callback);
  static QVSessionTask POSTWithURL(const std::string& url, const plat::Json& parameters, QVCachePolicy cachePolicy,
                                   QVHttpRequest callback);
  static QVSessionTask POSTWithURL(const std::string& url, const plat::Json& parameters, const plat::Json& headers,
                                   QVCachePolicy cachePolicy, QVHttpRequest callback);
  // Encrypted POST: body and cache-key body are texts (sent as UTF-8) or binary JSON values.
  static QVSessionTask POSTWithURL(const std::string& url, const plat::Json& encryptedBody,
                                   const plat::Json& cacheKeyBody, const plat::Json& headers,
                                   QVCachePolicy cachePolicy, QVHttpRequest callback);
  static QVSessionTask HEADWithURL(const std::string& url, const plat::Json& parameters, QVCachePolicy cachePolicy,
                                   QVHttpRequest callback);
  static QVSessionTask HEADWithURL(const std::string& url, const plat::Json& parameters, const plat::Json& headers,
                                   QVCachePolicy cachePolicy, QVHttpRequest callback);
  static QVSessionTask PUTWithURL(const std::string& url, const plat::Json& parameters, QVCachePolicy cachePolicy,
                                  QVHttpRequest callback);
  static QVSessionTask PUTWithURL(const std::string& url, const plat::Json& parameters, const plat::Json& headers,
                                  QVCachePolicy cachePolicy, QVHttpRequest callback);
  static QVSessionTask PATCHWithURL(const std::string& url, const plat::Json& parameters, QVCachePolicy cachePolicy,
                                    QVHttpRequest callback);
  static QVSessionTask PATCHWithURL(const std::string& url, const plat::Json& parameters, const plat::Json& headers,
                                    QVCachePolicy cachePolicy, QVHttpRequest callback);
  static QVSessionTask DELETEWithURL(const std::string& url, const plat::Json& parameters, QVCachePolicy cachePolicy,
                                     QVHttpRequest callback);
  static QVSessionTask DELETEWithURL(const std::string& url, const plat::Json& parameters, const plat::Json& headers,
                                     QVCachePolicy cachePolicy, QVHttpRequest callback);
  static QVSessionTask HTTPWithMethod(std::uint64_t method, const std::string& url, const plat::Json& parameters,
                                      QVCachePolicy cachePolicy, QVHttpRequest callback);
  static QVSessionTask HTTPWithMethod(std::uint64_t method, const std::string& url, const plat::Json& parameters,
                                      const plat::Json& headers, QVCachePolicy cachePolicy, QVHttpRequest callback);
  static QVSessionTask httpEncryptedPostWithURL(const std::string& url, const std::string& body,
                                                const plat::Json& headers, QVHttpRequest callback);

  // --- transfers ---
  static QVSessionTask uploadFileWithURL(const std::string& url, const plat::Json& parameters, const std::string& name,
                                         const std::string& filePath, QVHttpProgress progress, QVHttpRequest callback);
  static QVSessionTask uploadFileWithURL(const std::string& url, const plat::Json& parameters, const plat::Json& headers,
                                         const std::string& name, const std::string& filePath,
                                         QVHttpProgress progress, QVHttpRequest callback);
  // Each image goes out JPEG-encoded at quality 0.5 as "<fileName><index>.<type or jpeg>" with
  // the MIME type "image/<type or jpeg>", all under the form field `name`.
  static QVSessionTask uploadImageURL(const std::string& url, const plat::Json& parameters,
                                      const std::vector<std::shared_ptr<const plat::net::DecodedImage>>& images,
                                      const std::string& name, const std::string& fileName,
                                      const std::optional<std::string>& mimeType, QVHttpProgress progress,
                                      QVHttpRequest callback);
  static QVSessionTask uploadImageURL(const std::string& url, const plat::Json& parameters, const plat::Json& headers,
                                      const std::vector<std::shared_ptr<const plat::net::DecodedImage>>& images,
                                      const std::string& name, const std::string& fileName,
                                      const std::optional<std::string>& mimeType, QVHttpProgress progress,
                                      QVHttpRequest callback);
  static QVSessionTask downloadWithURL(const std::string& url, const std::string& fileDir, QVHttpProgress progress,
                                       QVDownloadCallback callback);

  // --- response cache ---
  static std::string cacheKeyWithURLParameters(const std::string& url, const plat::Json& parameters);
  static std::string cacheKeyWithURLEncryptedBody(const std::string& url, const plat::Json& body);
  static void setHttpCache(const plat::Json& httpData, const std::string& url, const plat::Json& parameters);
  static void httpCacheForURL(const std::string& url, const plat::Json& parameters,
                              std::function<void(QVResponseObject)> block);
  static std::int64_t getAllHttpCacheSize();
  static void getAllHttpCacheSizeBlock(std::function<void(std::int64_t count)> block);
  static void removeAllHttpCache();
  static void removeAllHttpCacheBlock(std::function<void(std::int64_t removed, std::int64_t total)> progress,
                                      std::function<void(bool error)> end);
  static std::string md5StringFromString(const std::string& string);
  static std::string jsonToString(const QVResponseObject& object);
  static std::string cachePolicyStr(std::uint64_t cachePolicy);
  static std::string getMethodStr(std::uint64_t method);

  // --- reachability ---
  static void getNetworkStatusWithBlock(QVNetworkStatusBlock block);
  static bool isNetwork();
  static bool isWWANNetwork();
  static bool isWiFiNetwork();

  // --- live tasks ---
  static std::vector<QVSessionTask> allSessionTask();
  static void cancelAllRequest();
  static void cancelRequestWithURL(const std::optional<std::string>& url);
};
