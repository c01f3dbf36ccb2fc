/*
 * Records the user's privacy agreement and starts what depends on it. confirm saves the flag, asks
 * for tracking permission and starts analytics, in that order. disclaimerText fills the localized
 * app name into every placeholder of the localized disclaimer.
 */
#include "HXAPrivacyConsent.h"

#include "HXALocalizationManager.h"
#include "HXAUMManager.h"
#include "plat/context.h"
#include "plat/strings.h"
#include "plat/tracking.h"

namespace HXAPrivacyConsent {

bool storedAgreement() { return plat::Context::current().preferences().boolForKey(kAgreedKey); }

void storeAgreement() {
  auto& prefs = plat::Context::current().preferences();
  prefs.setBool(kAgreedKey, true);
  prefs.synchronize();
}

void requestIDFA() {
  // The authorization answer is ignored; the callback does nothing.
  plat::TrackingService::of(plat::Context::current()).requestAuthorization([](plat::TrackingAuthorizationStatus) {});
}

void startupAfterAgreePrivacy() { HXAUMManager::sharedManager()->initialize(); }

void confirm() {
  storeAgreement();
  requestIDFA();
  startupAfterAgreePrivacy();
}

std::string disclaimerText() {
  auto l10n = HXALocalizationManager::sharedManager();
  return plat::str::replaceAll(l10n->localizedStringForKey("common.privacy_policy_disclaimer"), "{{APP_NAME}}",
                               l10n->localizedStringForKey("app.name"));
}

}  // namespace HXAPrivacyConsent
