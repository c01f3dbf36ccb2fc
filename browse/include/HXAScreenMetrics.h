#pragma once
// Bar heights the browsing screens place their content under.
namespace HXAScreenMetrics {

// The status bar's height: its frame's height cut to whole points (kept whole on a pad with a
// bottom safe area); when the bar reports 0, 20 on a pad, else 44 with a bottom safe area on
// the key (or first) window and 20 without.
double statusBarHeight();
// 50 on a pad, 44 otherwise.
double navigationBarHeight();

}  // namespace HXAScreenMetrics
