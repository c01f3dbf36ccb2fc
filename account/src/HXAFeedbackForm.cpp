/*
 * Limits, counts and checks the text of a feedback message, and builds the request body that sends
 * it. All length checks count UTF-16 units against one limit, kMaxLength, so allowsChange, clamped
 * and counterText always agree. typesFromAnswer turns a server answer into the list of feedback
 * types. reconciledSelection keeps a chosen type only while that list still holds it. check
 * decides whether the message may be sent, and parameters builds the JSON body from the checked
 * values.
 */
#include "HXAFeedbackForm.h"

#include "plat/json.h"
#include "plat/strings.h"

namespace feedback_form {

bool allowsChange(const std::string& current, std::size_t replacedUnits, const std::string& replacement) {
  const std::size_t length = plat::str::utf16Length(current);
  // Replacing more units than the text holds counts as keeping none. Example: a 10-unit text with
  // 3 units replaced keeps 7, and a 4-unit replacement then makes 11, which is allowed only if
  // kMaxLength is at least 11.
  const std::size_t kept = replacedUnits > length ? 0 : length - replacedUnits;
  return kept + plat::str::utf16Length(replacement) <= kMaxLength;
}

std::string clamped(const std::string& text) {
  if (plat::str::utf16Length(text) <= kMaxLength) return text;
  // Longer text is cut to its first kMaxLength UTF-16 units rather than rejected.
  return plat::str::utf16Prefix(text, kMaxLength);
}

std::string counterText(const std::string& text) {
  // A 12-unit text gives "12/" followed by kMaxLength.
  return plat::str::fmt("%ld/%ld", static_cast<long>(plat::str::utf16Length(text)), static_cast<long>(kMaxLength));
}

std::optional<std::vector<FeedbackType>> typesFromAnswer(const plat::Json& answer) {
  if (!answer.is_object() || !answer.contains("items")) return std::nullopt;
  const plat::Json& items = answer["items"];
  // A non-object answer, a missing or non-array "items", and an empty list all give nullopt.
  if (!items.is_array() || items.empty()) return std::nullopt;
  std::vector<FeedbackType> types;
  for (const auto& item : items) {
    if (!item.is_object() || !item.contains("id")) continue;
    const plat::Json& id = item["id"];
    FeedbackType t;
    if (id.is_number_integer()) {
      t.id = id.get<std::int64_t>();
    } else if (id.is_string()) {
      // A string id is converted with integerValue. An item whose id is neither an integer nor a
      // string is skipped. Duplicate ids are kept.
      t.id = plat::str::integerValue(id.get<std::string>());
    } else {
      continue;
    }
    if (item.contains("name") && item["name"].is_string()) t.name = item["name"].get<std::string>();
    types.push_back(std::move(t));
  }
  // If every item was skipped, the result is nullopt, as for an empty list.
  if (types.empty()) return std::nullopt;
  return types;
}

std::int64_t reconciledSelection(std::int64_t selected, const std::vector<FeedbackType>& types) {
  for (const auto& t : types)
    if (t.id == selected) return selected;
  // -1 means no selection, which check reports as NeedsType.
  return -1;
}

Check check(std::int64_t selectedTypeId, const std::string& message) {
  // The type is checked before the message, so with neither one present NeedsType is returned. A
  // message of only whitespace counts as empty.
  if (selectedTypeId < 0) return Check::NeedsType;
  if (plat::str::trim(message).empty()) return Check::EmptyMessage;
  return Check::Ready;
}

plat::Json parameters(std::int64_t causeId, const std::string& message, const std::string& contact,
                      const std::optional<std::string>& albumId, const std::optional<std::string>& albumName,
                      const std::string& version) {
  plat::Json p = plat::Json::object();
  p["cause_id"] = causeId;
  p["message"] = plat::str::trim(message);
  p["contact"] = plat::str::trim(contact);
  // Absent album values become "0" and "", so both keys are always present in the body.
  p["album_id"] = albumId.value_or("0");
  p["album_name"] = albumName.value_or("");
  p["chapter_idx"] = 0;
  p["version"] = version;
  p["app_channel"] = "ios";
  return p;
}

}  // namespace feedback_form
