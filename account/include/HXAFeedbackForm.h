#pragma once
// The feedback form's rules without views: the message limit in UTF-16 units, the counter,
// the types of the service's answer, the checks before sending and the request parameters.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plat/json_fwd.h"

namespace feedback_form {

inline constexpr std::size_t kMaxLength = 500;

struct FeedbackType {
  std::int64_t id = 0;
  std::string name;
  bool operator==(const FeedbackType&) const = default;
};

// textView:shouldChangeTextInRange:replacementText: — the change is allowed when the text stays
// within the limit (current − replaced + replacement, in UTF-16 units).
bool allowsChange(const std::string& current, std::size_t replacedUnits, const std::string& replacement);
// A text beyond the limit cut to its first 500 units, never splitting a character.
std::string clamped(const std::string& text);
// "n/500".
std::string counterText(const std::string& text);

// The answer's "items" when it is an array with at least one element (entries without an id
// are left out); none otherwise.
std::optional<std::vector<FeedbackType>> typesFromAnswer(const plat::Json& answer);
// The selected id after the buttons were rebuilt: kept when that id is listed, else −1.
std::int64_t reconciledSelection(std::int64_t selected, const std::vector<FeedbackType>& types);

enum class Check { NeedsType, EmptyMessage, Ready };
Check check(std::int64_t selectedTypeId, const std::string& message);

// The parameters of the submit request, in the order they are set.
plat::Json parameters(std::int64_t causeId, const std::string& message, const std::string& contact,
                      const std::optional<std::string>& albumId, const std::optional<std::string>& albumName,
                      const std::string& version);

}  // namespace feedback_form
