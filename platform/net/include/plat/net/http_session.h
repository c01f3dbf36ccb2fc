#pragma once
// A session over the HTTP client that speaks JSON: parameters go into the query (GET, HEAD,
// DELETE) or the body (JSON or form), default headers come first and per-request fields replace
// them, answers are checked (status 200–299, accepted content types) and parsed.
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "plat/json_fwd.h"
#include "plat/net/http_client.h"

namespace plat::net {

enum class RequestSerialization { JSON, Form };
enum class ResponseSerialization { JSON, Raw };

// object: the parsed answer (empty when there is none; Raw answers are a JSON binary value).
// An answer with a bad status comes with its parsed body and an error carrying the status.
using SessionCompletion =
    std::function<void(std::shared_ptr<const Json> object, const HttpResponse& response, std::optional<NetError> error)>;

class HttpSession {
 public:
  // parse: where answers are checked and parsed before their completion is posted to deliver
  // (a serial queue keeps completions in the order the transfers ended); none: on deliver.
  HttpSession(HttpClient& client, Queue& deliver, Queue* parse = nullptr);

  void setDefaultHeader(const std::string& name, const std::string& value);
  void removeDefaultHeader(const std::string& name);
  HeaderList defaultHeaders() const;
  void setTimeout(double seconds);
  double timeout() const;
  void setRequestSerialization(RequestSerialization s);
  void setResponseSerialization(ResponseSerialization s);
  void setAcceptableContentTypes(std::set<std::string> types);

  // params: a JSON object, or null for none. headers: fields over the defaults (may be null).
  HttpTaskPtr dataTask(const std::string& method, const std::string& url, const Json& params,
                       const HeaderList* headers, SessionCompletion completion);
  // Sends the body bytes unchanged with method POST (or the given method).
  HttpTaskPtr bodyTask(const std::string& method, const std::string& url, std::string body,
                       const HeaderList* headers, SessionCompletion completion);

  // The URL a dataTask would request (query included), for matching live tasks.
  std::string requestURL(const std::string& method, const std::string& url, const Json& params) const;

  // Parses and checks an answer as the session does (exposed for tests and other transports).
  void serialize(const HttpResponse& response, std::optional<NetError> transportError,
                 std::shared_ptr<const Json>& object, std::optional<NetError>& error) const;

 private:
  // The answer settings a request starts with; the type list is shared, not copied, per request.
  struct Settings {
    ResponseSerialization mode = ResponseSerialization::JSON;
    std::shared_ptr<const std::set<std::string>> acceptable;
  };
  static void serializeWith(const Settings& settings, const HttpResponse& response,
                            std::optional<NetError> transportError, std::shared_ptr<const Json>& object,
                            std::optional<NetError>& error);
  HttpTaskPtr run(HttpRequest request, SessionCompletion completion);

  HttpClient& client_;
  Queue& deliver_;
  Queue* parse_;
  mutable std::mutex mu_;
  HeaderList defaults_;
  double timeout_ = 30;
  RequestSerialization requestSerialization_ = RequestSerialization::JSON;
  ResponseSerialization responseSerialization_ = ResponseSerialization::JSON;
  std::shared_ptr<const std::set<std::string>> acceptable_ = std::make_shared<const std::set<std::string>>(
      std::set<std::string>{"application/json", "text/html", "text/json", "text/plain", "text/javascript", "text/xml",
                            "image/*"});
};

// Query text of a parameter object: keys sorted, nested objects as key[sub], arrays as key[],
// values percent-encoded.
std::string queryString(const Json& params);

}  // namespace plat::net
