#pragma once
// The device the app runs on: screen size in points, scale, safe-area insets, status bar.
#include <string>

namespace plat {

struct EdgeInsetsValue {
  double top = 0, left = 0, bottom = 0, right = 0;
};

struct DeviceProfile {
  std::string name;
  double width = 390, height = 844, scale = 3;
  EdgeInsetsValue safeArea{47, 0, 34, 0};
  double statusBarHeight = 47;
  bool pad = false;
  std::string model = "iPhone";
  std::string systemVersion = "17.0";

  static DeviceProfile notchedPhone();  // 390×844, insets 47/34
  static DeviceProfile plainPhone();    // 375×667, no bottom inset, status bar 20
  static DeviceProfile smallPhone();    // 320×568
  static DeviceProfile tablet();
};

}  // namespace plat
