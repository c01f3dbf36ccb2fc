/*
 * Splits a list of albums into pages and reveals them one page at a time as a growing displayed
 * list. It also keeps a skeleton flag, which can only be set while nothing is displayed.
 */
#include "HXAPodcastTabPages.h"

#include <algorithm>

std::string HXAPodcastTabPages::firstAlbumId() const {
  if (all_.empty() || !all_.front()) return "";
  return all_.front()->album_id.value_or("");
}

void HXAPodcastTabPages::replaceAll(Albums albums) {
  skeleton_ = false;
  all_ = std::move(albums);
  currentPage_ = 0;
  displayed_.clear();
  loadNextPage();
}

bool HXAPodcastTabPages::loadNextPage() {
  const auto count = static_cast<std::int64_t>(all_.size());
  const std::int64_t start = currentPage_ * kPageSize;
  if (start >= count) return false;
  const std::int64_t end = std::min(start + kPageSize, count);
  displayed_.insert(displayed_.end(), all_.begin() + start, all_.begin() + end);
  ++currentPage_;
  // Returns true only if albums remain after this page. For example, with 25 albums and a page
  // size of 10, the third call covers 20..25 and returns false.
  return end < count;
}

bool HXAPodcastTabPages::enterSkeleton() {
  if (!displayed_.empty()) return false;
  skeleton_ = true;
  return true;
}

std::int64_t HXAPodcastTabPages::itemCount() const {
  return showsSkeleton() ? kSkeletonCells : static_cast<std::int64_t>(displayed_.size());
}

bool HXAPodcastTabPages::allShown() const { return !all_.empty() && displayed_.size() >= all_.size(); }
