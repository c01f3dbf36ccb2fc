#pragma once
// Pure helpers of the request pipeline: the rewriting of three endpoints onto static paths and
// the status and detail read from an answer.
#include <cstdint>
#include <optional>
#include <string>

#include "plat/json_fwd.h"

namespace HXARequestPaths {

// Every "/" at the end removed.
std::string trimTrailingSlashes(const std::string& text);
// Not empty and, lower-cased, contains "json." or "/json_", or ends with ".json".
bool isStaticPath(const std::string& text);
// The last five characters removed when the text ends with ".json" (exact case).
std::string stripJsonSuffix(const std::string& text);
// Trailing slashes trimmed, then ".json" stripped when the result is a static path.
std::string normalizeBase(const std::string& text);
// A parameter value as text: a number's decimal text or the text itself; none for other kinds.
std::optional<std::string> textForm(const plat::Json& value);

// The URL of "category_page", "album_detail" or "chapters_list" for the caller's parameters
// (ids are percent-encoded as path segments); none for every other endpoint name.
std::optional<std::string> rewriteStaticURL(const std::string& endpointName, const std::string& url,
                                            const plat::Json& params);

// Status and detail of an answer before any error is looked at.
struct StatusAndDetail {
  std::int64_t status = 0;
  std::optional<std::string> detail;
};
StatusAndDetail statusAndDetail(const plat::Json* response, bool hasError);
// The "detail" text of a dictionary answer, if any.
std::optional<std::string> detailOf(const plat::Json* response);

}  // namespace HXARequestPaths
