#pragma once
// Errors of the network layer: a domain, a code and a readable description, plus the HTTP
// status when a response came with the failure (0 when there was none).
#include <cstdint>
#include <string>

namespace plat::net {

// Domain and codes of transport failures, as the app's platform numbers them.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
// Domain of answers that arrived but were refused (bad status, content type, unparsable body).
inline constexpr const char* kResponseErrorDomain = "plat.net.response";

enum URLErrorCode : std::int64_t {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorNotConnectedToInternet = -1009,
  kURLErrorBadServerResponse = -1011,
  kURLErrorAppTransportSecurityRequiresSecureConnection = -1022,  // refused by the address check
  kURLErrorDataLengthExceedsMaximum = -1103,  // the body is bigger than the request allows
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorCannotCreateFile = -3000,
  kURLErrorCannotWriteToFile = -3003,
};

// Codes of the response domain.
enum ResponseErrorCode : std::int64_t {
  kResponseBadStatus = -1011,           // status outside 200–299
  kResponseUnacceptableType = -1016,    // content type not accepted
  kResponseCannotParse = 3840,          // body is not valid JSON
  kResponseImageTooLarge = -1104,       // image header claims more pixels than allowed
  kResponseNoRoom = -1105,              // no room left for it in the cache share it goes to
};

struct NetError {
  std::string domain;
  std::int64_t code = 0;
  std::string description;
  long httpStatus = 0;  // status of the response that came with the error, 0 without one

  bool isCancelled() const { return domain == kURLErrorDomain && code == kURLErrorCancelled; }
  bool isTimeout() const { return domain == kURLErrorDomain && code == kURLErrorTimedOut; }
};

}  // namespace plat::net
