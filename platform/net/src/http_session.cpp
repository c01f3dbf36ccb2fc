/*
 * Builds HTTP requests for a session and turns their answers into JSON or raw bytes. dataTask and
 * bodyTask copy the default headers and timeout under mu_, add the query or body, and hand the
 * request to run, which starts it on the client. The answer then goes through serializeWith, which
 * checks the status and content type and parses the body. With a parse queue, parsing runs there
 * using settings captured when the request starts, and only the completion is posted to the
 * delivery queue. Without one, serialize reads the settings current when the answer arrives.
 */
#include "plat/net/http_session.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/strings.h"

namespace plat::net {

namespace {

// Everything but unreserved characters and '/' '?' is escaped in query names and values.
std::string escape(std::string_view s) {
  static const char* hexdig = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // Each byte outside this set becomes %XX with upper-case hex: a space gives "%20", the UTF-8
    // bytes C3 A9 give "%C3%A9", and '[' gives "%5B".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/' || c == '?') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high nibble comes first, then the low one: 0x20 gives '2' then '0'.
      out += hexdig[c >> 4];
      out += hexdig[c & 15];
    }
  }
  return out;
}

std::string valueText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  // Booleans are sent as "1" and "0", not as "true" and "false".
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return str::numberText(v.get<double>());
  return v.dump();
}

// Flattens a value into escaped name=value pairs recursively. For example,
// {"b":[1,2],"a":{"x":null}} gives "a%5Bx%5D", then "b%5B%5D=1", then "b%5B%5D=2". Empty objects
// and arrays add nothing.
void appendPairs(std::vector<std::string>& out, const std::string& key, const Json& value) {
  if (value.is_object()) {
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
    // Keys are sorted so the same parameters always give the same query, whatever the object's own
    // order.
    std::sort(keys.begin(), keys.end());
    // At the top level the key is empty, so member names stand alone instead of being wrapped as
    // "[k]".
    for (const auto& k : keys) appendPairs(out, key.empty() ? k : key + "[" + k + "]", value[k]);
  } else if (value.is_array()) {
    for (const auto& v : value) appendPairs(out, key + "[]", v);
  } else if (value.is_null()) {
    // A null value gives a bare name with no '='.
    out.push_back(escape(key));
  } else {
    out.push_back(escape(key) + "=" + escape(valueText(value)));
  }
}

bool bodyInQuery(const std::string& method) {
  const auto m = str::upper(method);
  // Matched case-insensitively; for these methods the parameters go into the URL rather than the
  // body.
  return m == "GET" || m == "HEAD" || m == "DELETE";
}

std::string statusText(long status) {
  switch (status) {
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 403: return "forbidden";
    case 404: return "not found";
    case 500: return "internal server error";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    // Codes not listed read as, for example, "status 418", so the final message is "Request
    // failed: status 418 (418)".
    default: return "status " + std::to_string(status);
  }
}

// Whether the body holds more than white space (as str::trim counts it). Most bodies start with
// a visible ASCII character after a little ASCII white space, which settles it without walking a
// large answer; anything else takes the full check.
bool hasText(const std::string& body) {
  const auto first = body.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  const auto c = static_cast<unsigned char>(body[first]);
  if (c > 0x20 && c < 0x7f) return true;
  return !str::trim(body).empty();
}

// Json::parse(text, nullptr, false), faster for answers holding long plain string values (an
// encrypted payload, a base64 blob): the JSON reader takes some 20 ns a character inside a
// string. Every string value of at least kLongString characters that are all printable ASCII
// without escapes is cut out of the text and stands in as a short marker string; the reader
// parses the rest, and the cut-out values then replace their markers. Such a value is a valid
// string token before and after, so what the reader accepts or refuses does not change. Keys
// are never cut out.
constexpr std::size_t kLongString = 4096;

Json parseAnswerText(const std::string& text) {
  // A text nested too deeply is refused before any parsing, in the same form as a parse failure.
  if (!jsonDepthWithin(text)) return Json(Json::value_t::discarded);
  // A text shorter than kLongString cannot hold a string long enough to cut.
  if (text.size() < kLongString) return Json::parse(text, nullptr, false);
  std::vector<std::pair<std::size_t, std::size_t>> cuts;  // offset and length of each value
  std::string reduced;
  std::string marker;  // "\u0000" + a fresh identifier + "#", then the cut's index
  std::size_t copied = 0, i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const std::size_t open = text.find('"', i);
    if (open == std::string::npos) break;
    std::size_t j = open + 1;
    bool plain = true;
    while (j < n) {
      const auto c = static_cast<unsigned char>(text[j]);
      if (c == '"') break;
      // An escape skips two characters, so an escaped quote does not end the string, and it marks
      // the string as not plain.
      if (c == '\\') {
        plain = false;
        j += 2;
        continue;
      }
      // Control or non-ASCII bytes also mark the string as not plain, because the raw bytes would
      // differ from the decoded value.
      if (c < 0x20 || c > 0x7e) plain = false;
      ++j;
    }
    if (j >= n) break;  // unterminated: the reader reports it
    const std::size_t length = j - open - 1;
    if (plain && length >= kLongString) {
      // A string followed by ':' is a key and stays in place.
      const auto next = text.find_first_not_of(" \t\r\n", j + 1);
      if (next == std::string::npos || text[next] != ':') {
        if (marker.empty()) marker = "\\u0000" + str::uuid() + "#";
        if (reduced.empty()) reduced.reserve(n / 4);
        // Copies up to and including the opening quote, then writes the marker and the cut's
        // index. Setting copied = j makes the closing quote the next thing copied. For example, in
        // {"k":"AAAA…"} with 5000 A's, the opening quote is at offset 5, so cuts[0] = (6, 5000).
        reduced.append(text, copied, open + 1 - copied);
        reduced += marker;
        reduced += std::to_string(cuts.size());
        cuts.emplace_back(open + 1, length);
        copied = j;
      }
    }
    i = j + 1;
  }
  // When nothing was cut, the original text is parsed as is.
  if (cuts.empty()) return Json::parse(text, nullptr, false);
  reduced.append(text, copied, std::string::npos);
  Json parsed = Json::parse(reduced, nullptr, false);
  // If the reduced text is refused, the original would have been refused too, so the discarded
  // value is returned.
  if (parsed.is_discarded()) return parsed;
  // The marker as the reader decoded it: a NUL character in place of the escape.
  const std::string decoded = std::string(1, '\0') + marker.substr(6);
  // Walks every value, including object members and array elements, with an explicit stack. Keys
  // are never visited.
  std::vector<Json*> pending{&parsed};
  while (!pending.empty()) {
    Json* v = pending.back();
    pending.pop_back();
    if (v->is_structured()) {
      for (auto& child : *v) pending.push_back(&child);
    } else if (v->is_string()) {
      const auto& s = v->get_ref<const std::string&>();
      // A string is restored only if it starts with the decoded marker and everything after it
      // reads as an index below cuts.size(). For example, NUL + id + "#0" is replaced by
      // text.substr(6, 5000). Any other string stays untouched.
      if (s.size() > decoded.size() && s.compare(0, decoded.size(), decoded) == 0) {
        std::size_t index = 0;
        const char* end = s.data() + s.size();
        const auto [at, ec] = std::from_chars(s.data() + decoded.size(), end, index);
        if (ec == std::errc() && at == end && index < cuts.size())
          *v = text.substr(cuts[index].first, cuts[index].second);
      }
    }
  }
  return parsed;
}

}  // namespace

std::string queryString(const Json& params) {
  // Anything other than an object gives an empty query. For example, {"a":1,"b":"x y"} gives
  // "a=1&b=x%20y".
  if (!params.is_object()) return {};
  std::vector<std::string> pairs;
  appendPairs(pairs, "", params);
  std::string out;
  for (const auto& p : pairs) {
    if (!out.empty()) out += '&';
    out += p;
  }
  return out;
}

HttpSession::HttpSession(HttpClient& client, Queue& deliver, Queue* parse)
    : client_(client), deliver_(deliver), parse_(parse) {}

void HttpSession::setDefaultHeader(const std::string& name, const std::string& value) {
  std::lock_guard lock(mu_);
  setHeader(defaults_, name, value);
}
void HttpSession::removeDefaultHeader(const std::string& name) {
  std::lock_guard lock(mu_);
  const auto key = str::lower(name);
  // Names are compared case-insensitively, and every matching entry is removed.
  std::erase_if(defaults_, [&](const auto& kv) { return str::lower(kv.first) == key; });
}
HeaderList HttpSession::defaultHeaders() const {
  std::lock_guard lock(mu_);
  return defaults_;
}
void HttpSession::setTimeout(double seconds) {
  std::lock_guard lock(mu_);
  timeout_ = seconds;
}
double HttpSession::timeout() const {
  std::lock_guard lock(mu_);
  return timeout_;
}
void HttpSession::setRequestSerialization(RequestSerialization s) {
  std::lock_guard lock(mu_);
  requestSerialization_ = s;
}
void HttpSession::setResponseSerialization(ResponseSerialization s) {
  std::lock_guard lock(mu_);
  responseSerialization_ = s;
}
void HttpSession::setAcceptableContentTypes(std::set<std::string> types) {
  std::lock_guard lock(mu_);
  // The set is held as a shared pointer to a const value. Requests that already captured the old
  // settings keep using it while it is replaced.
  acceptable_ = std::make_shared<const std::set<std::string>>(std::move(types));
}

std::string HttpSession::requestURL(const std::string& method, const std::string& url, const Json& params) const {
  if (!bodyInQuery(method) || !params.is_object()) return url;
  auto query = queryString(params);
  if (query.empty()) return url;
  // Adds '&' instead of '?' when the URL already has a query: "/a?x=1" with {"y":2} gives
  // "/a?x=1&y=2".
  return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

HttpTaskPtr HttpSession::dataTask(const std::string& method, const std::string& url, const Json& params,
                                  const HeaderList* headers, SessionCompletion completion) {
  HttpRequest req;
  req.method = str::upper(method);
  req.url = requestURL(method, url, params);
  {
    std::lock_guard lock(mu_);
    req.headers = defaults_;
    req.timeout = timeout_;
    // Only methods that carry a body, and only non-null parameters, get a body. In form mode a
    // parameter that is not an object serializes to an empty body.
    if (!bodyInQuery(method) && !params.is_null()) {
      if (requestSerialization_ == RequestSerialization::JSON) {
        req.body = params.dump();
        // Content-Type is set only when the default headers lack one.
        if (!findHeader(req.headers, "Content-Type")) setHeader(req.headers, "Content-Type", "application/json");
      } else {
        req.body = queryString(params);
        if (!findHeader(req.headers, "Content-Type"))
          setHeader(req.headers, "Content-Type", "application/x-www-form-urlencoded");
      }
    }
  }
  // Per-call headers are applied last, so they override both the defaults and the Content-Type
  // chosen above.
  if (headers)
    for (const auto& [k, v] : *headers) setHeader(req.headers, k, v);
  return run(std::move(req), std::move(completion));
}

HttpTaskPtr HttpSession::bodyTask(const std::string& method, const std::string& url, std::string body,
                                  const HeaderList* headers, SessionCompletion completion) {
  HttpRequest req;
  req.method = str::upper(method);
  req.url = url;
  // The body is sent exactly as given, and no Content-Type is added.
  req.body = std::move(body);
  {
    std::lock_guard lock(mu_);
    req.headers = defaults_;
    req.timeout = timeout_;
  }
  if (headers)
    for (const auto& [k, v] : *headers) setHeader(req.headers, k, v);
  return run(std::move(req), std::move(completion));
}

HttpTaskPtr HttpSession::run(HttpRequest request, SessionCompletion completion) {
  if (!parse_) {
    // Here the callback captures this, so the session must outlive the request. The settings are
    // read when the answer arrives.
    return client_.start(
        std::move(request),
        [this, completion = std::move(completion)](HttpResponse response, std::optional<NetError> transport) {
          std::shared_ptr<const Json> object;
          std::optional<NetError> error;
          serialize(response, std::move(transport), object, error);
          if (completion) completion(object, response, error);
        },
        &deliver_);
  }
  // Large answers take milliseconds to parse: that happens on the parse queue, and only the
  // completion runs on the delivery queue. The answer settings are taken when the request starts.
  Settings settings;
  {
    std::lock_guard lock(mu_);
    settings = Settings{responseSerialization_, acceptable_};
  }
  return client_.start(
      std::move(request),
      [&deliver = deliver_, settings = std::move(settings), completion = std::move(completion)](
          HttpResponse response, std::optional<NetError> transport) mutable {
        std::shared_ptr<const Json> object;
        std::optional<NetError> error;
        serializeWith(settings, response, std::move(transport), object, error);
        deliver.async([completion = std::move(completion), object = std::move(object), response = std::move(response),
                       error = std::move(error)] {
          if (completion) completion(object, response, error);
        });
      },
      parse_);
}

void HttpSession::serialize(const HttpResponse& response, std::optional<NetError> transportError,
                            std::shared_ptr<const Json>& object, std::optional<NetError>& error) const {
  Settings settings;
  {
    std::lock_guard lock(mu_);
    settings = Settings{responseSerialization_, acceptable_};
  }
  serializeWith(settings, response, std::move(transportError), object, error);
}

void HttpSession::serializeWith(const Settings& settings, const HttpResponse& response,
                                std::optional<NetError> transportError, std::shared_ptr<const Json>& object,
                                std::optional<NetError>& error) {
  // Both outputs are cleared first, so stale values from the caller never survive.
  object.reset();
  error.reset();
  // A transport error wins, and no object is produced.
  if (transportError) {
    error = std::move(transportError);
    return;
  }
  const ResponseSerialization mode = settings.mode;
  const std::set<std::string>& acceptable = *settings.acceptable;
  const long status = response.status;
  if (status < 200 || status > 299) {
    // A non-2xx status sets the error but does not return, so a body such as a 404's JSON is still
    // parsed and delivered with it.
    error = NetError{kResponseErrorDomain, kResponseBadStatus,
                     "Request failed: " + statusText(status) + " (" + std::to_string(status) + ")", status};
  }
  // Raw mode hands back the bytes whatever the status. An empty body leaves the object null.
  if (mode == ResponseSerialization::Raw) {
    if (!response.body.empty())
      object = std::make_shared<const Json>(Json::binary(std::vector<std::uint8_t>(response.body.begin(), response.body.end())));
    return;
  }
  // Content type, without parameters.
  std::string type;
  if (const auto* ct = response.header("Content-Type"))
    type = str::lower(str::trim(std::string_view(*ct).substr(0, ct->find(';'))));
  const bool hasBody = hasText(response.body);
  // The content type is checked only for successful answers that have a body.
  if (!error && hasBody) {
    bool ok = false;
    for (const auto& a : acceptable) {
      if (a == type || (str::endsWith(a, "/*") && str::startsWith(type, a.substr(0, a.size() - 1)))) {
        ok = true;
        break;
      }
    }
    if (!ok) {
      error = NetError{kResponseErrorDomain, kResponseUnacceptableType,
                       "Request failed: unacceptable content-type: " + (type.empty() ? std::string("none") : type),
                       status};
      return;
    }
  }
  // An empty or whitespace-only body yields no object and, for a 2xx status, no error.
  if (!hasBody) return;
  Json parsed = parseAnswerText(response.body);
  if (parsed.is_discarded()) {
    // A parse failure does not replace an error already set by the status.
    if (!error) error = NetError{kResponseErrorDomain, kResponseCannotParse, "The data couldn't be read because it isn't in the correct format.", status};
    return;
  }
  object = std::make_shared<const Json>(std::move(parsed));
}

}  // namespace plat::net
