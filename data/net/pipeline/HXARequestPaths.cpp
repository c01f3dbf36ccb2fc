/*
 * Helpers that turn endpoint URLs and parameters into paths, and read the status from parsed
 * answers. rewriteStaticURL rebuilds category and album requests as path-only URLs. It uses
 * normalizeBase to drop trailing slashes and a ".json" suffix, and segment to encode each value.
 * statusAndDetail reads "_statusCode" and "detail" from an answer.
 */
#include "HXARequestPaths.h"

#include <vector>

#include "plat/json.h"
#include "plat/strings.h"

namespace HXARequestPaths {

std::string trimTrailingSlashes(const std::string& text) {
  std::string s = text;
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Text counts as static when, lowercased, it contains "json." or "/json_" or ends in ".json";
// empty text is never static.
bool isStaticPath(const std::string& text) {
  if (text.empty()) return false;
  std::string lower = plat::str::lower(text);
  return lower.find("json.") != std::string::npos || lower.find("/json_") != std::string::npos ||
         plat::str::endsWith(lower, ".json");
}

std::string stripJsonSuffix(const std::string& text) {
  if (plat::str::endsWith(text, ".json")) return text.substr(0, text.size() - 5);
  return text;
}

std::string normalizeBase(const std::string& text) {
  std::string trimmed = trimTrailingSlashes(text);
  return isStaticPath(trimmed) ? stripJsonSuffix(trimmed) : trimmed;
}

// Null, objects and arrays have no text form, and param treats a null value like a missing one.
std::optional<std::string> textForm(const plat::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
  if (value.is_number_float()) return plat::str::numberText(value.get<double>());
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  return std::nullopt;
}

namespace {

// A value pasted into a path stays one segment: "/", "?", "#", "%", spaces and the like are
// percent-encoded; plain ids come out unchanged.
std::string segment(const std::string& text) { return plat::str::percentEncode(text, true); }

std::optional<std::string> param(const plat::Json& params, const char* name) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(name);
  if (it == params.end() || it->is_null()) return std::nullopt;
  return textForm(*it);
}

// Example: base "b/" with {"cat_id":7, "page":"3", "status":"done"} gives
// "b/categories/7/done/comprehensive/p3". type_id wins over cat_id, having neither gives
// "album_list", and a missing, unparsable or below-2 page becomes p1.
std::string categoryURL(const std::string& url, const plat::Json& params) {
  std::int64_t page = 0;
  if (auto p = param(params, "page")) page = plat::str::integerValue(*p);
  if (page < 2) page = 1;
  std::string sort = "comprehensive";
  if (params.is_object())
    if (auto it = params.find("sort"); it != params.end() && it->is_string() && !it->get<std::string>().empty())
      sort = it->get<std::string>();

  std::vector<std::string> parts;
  if (auto t = param(params, "type_id")) {
    parts = {"types", segment(*t)};
  } else if (auto c = param(params, "cat_id")) {
    parts = {"categories", segment(*c)};
  } else {
    parts = {"album_list"};
  }
  if (auto s = param(params, "status")) parts.push_back(segment(*s));
  parts.push_back(segment(sort));
  parts.push_back("p" + std::to_string(page));

  std::string out = normalizeBase(url);
  for (std::size_t i = 0; i < parts.size(); ++i) out += "/" + parts[i];
  return out;
}

std::string albumURL(const std::string& url, const plat::Json& params) {
  std::string id = param(params, "album_id").value_or("");
  std::string base = normalizeBase(url);
  // On a static base the id may carry its own ".json", which is removed before the id is appended.
  if (isStaticPath(base)) id = stripJsonSuffix(id);
  return id.empty() ? base : base + "/" + segment(id);
}

}  // namespace

// Only these three endpoint names are rewritten, whatever the URL looks like. The request builder
// then sends no parameters, since all of them are now in the path.
std::optional<std::string> rewriteStaticURL(const std::string& endpointName, const std::string& url,
                                            const plat::Json& params) {
  if (endpointName == "category_page") return categoryURL(url, params);
  if (endpointName == "album_detail" || endpointName == "chapters_list") return albumURL(url, params);
  return std::nullopt;
}

std::optional<std::string> detailOf(const plat::Json* response) {
  if (!response || !response->is_object()) return std::nullopt;
  auto it = response->find("detail");
  if (it == response->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An object without "_statusCode" counts as 200. A number or numeric text is used as it is,
// anything else gives 0, and detail is read only for statuses other than 200. A non-object answer
// counts as 200 unless it is missing or came with an error.
StatusAndDetail statusAndDetail(const plat::Json* response, bool hasError) {
  StatusAndDetail out;
  if (response && response->is_object()) {
    auto it = response->find("_statusCode");
    if (it == response->end()) {
      out.status = 200;
    } else {
      out.status = it->is_number() ? it->get<std::int64_t>()
                                   : (it->is_string() ? plat::str::integerValue(it->get<std::string>()) : 0);
      if (out.status != 200) out.detail = detailOf(response);
    }
  } else {
    out.status = (response && !hasError) ? 200 : 0;
  }
  return out;
}

}  // namespace HXARequestPaths
