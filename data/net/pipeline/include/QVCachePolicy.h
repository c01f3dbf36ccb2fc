#pragma once
// Cache policies of the HTTP helper; the API catalogue picks one per request.
#if __has_include("QVNetwork.h")
#include "QVNetwork.h"
#else
#include <cstdint>

enum QVCachePolicy : std::uint64_t {
  QVCachePolicyIgnoreCache = 0,
  QVCachePolicyCacheOnly = 1,
  QVCachePolicyNetworkOnly = 2,
  QVCachePolicyCacheElseNetwork = 3,
  QVCachePolicyNetworkElseCache = 4,
  QVCachePolicyCacheThenNetwork = 5,
};
#endif
