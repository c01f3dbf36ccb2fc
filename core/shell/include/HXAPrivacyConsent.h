#pragma once
// The privacy-consent flag and what agreeing sets off. The app manager keeps the flag in memory
// and calls these; nothing reaches the network or starts analytics before consent.
#include <string>

namespace HXAPrivacyConsent {

// Preference entry: YES once the user has agreed; absent until then (NO is never written).
constexpr const char* kAgreedKey = "HasAgreePrivacyPolicy";

// The stored flag (absent reads as NO).
bool storedAgreement();
// Stores YES under kAgreedKey, synchronised. There is no way to withdraw consent.
void storeAgreement();
// Asks the platform for tracking permission; the answer is not examined here.
void requestIDFA();
// Starts analytics through the shared HXAUMManager.
void startupAfterAgreePrivacy();
// The consent alert's confirm action before it calls back YES: store the flag, ask for tracking
// permission, start analytics.
void confirm();
// The alert's content: "common.privacy_policy_disclaimer" with every "{{APP_NAME}}" replaced by
// the text of "app.name".
std::string disclaimerText();

}  // namespace HXAPrivacyConsent
