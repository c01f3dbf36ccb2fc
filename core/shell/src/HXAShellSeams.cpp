#include "HXAShellSeams.h"

#include "HXAAppManager.h"
#include "HXAUMManager.h"
#include "plat/context.h"
#include "plat/tracking.h"

namespace HXAShellSeams {

void installSystemSeams(HXAAppManager& manager) {
  auto& seams = manager.seams();
  seams.startAnalytics = [] { HXAUMManager::sharedManager()->initialize(); };
  // The answer is not examined: it shows later only in the advertising identifier.
  seams.requestTracking = [] {
    plat::TrackingService::of(plat::Context::current()).requestAuthorization([](plat::TrackingAuthorizationStatus) {});
  };
  seams.advertisingIdentifier = [] { return plat::TrackingService::of(plat::Context::current()).advertisingIdentifier(); };
  seams.vendorIdentifier = [] { return plat::TrackingService::of(plat::Context::current()).vendorIdentifier(); };
}

}  // namespace HXAShellSeams
