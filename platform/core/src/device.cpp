/*
 * Preset device profiles. Each starts from DeviceProfile's defaults and overrides only the fields
 * it sets.
 */
#include "plat/device.h"

namespace plat {

DeviceProfile DeviceProfile::notchedPhone() {
  // Only the name changes, so this profile keeps every default size.
  DeviceProfile p;
  p.name = "notched";
  return p;
}

DeviceProfile DeviceProfile::plainPhone() {
  DeviceProfile p;
  p.name = "plain";
  p.width = 375;
  p.height = 667;
  p.scale = 2;
  p.safeArea = {20, 0, 0, 0};
  p.statusBarHeight = 20;
  return p;
}

DeviceProfile DeviceProfile::smallPhone() {
  // Scale, safe area and status bar come from plainPhone; only the name and the size change.
  DeviceProfile p = plainPhone();
  p.name = "small";
  p.width = 320;
  p.height = 568;
  return p;
}

DeviceProfile DeviceProfile::tablet() {
  DeviceProfile p;
  p.name = "tablet";
  p.width = 820;
  p.height = 1180;
  p.scale = 2;
  p.safeArea = {24, 0, 20, 0};
  p.statusBarHeight = 24;
  p.pad = true;
  p.model = "iPad";
  return p;
}

}  // namespace plat
