#pragma once
// Connects the app manager to the system services the shell owns: the analytics wrapper, the
// tracking request and the advertising and vendor identifiers.
class HXAAppManager;

namespace HXAShellSeams {

// Fills the app manager's startAnalytics, requestTracking, advertisingIdentifier and
// vendorIdentifier seams; the others are left as they are.
void installSystemSeams(HXAAppManager& manager);

}  // namespace HXAShellSeams
