#pragma once
// The removals of the library lists and the play history, without views. Each writes the rows
// first (read afresh by key, so the player's newer saves stay) and tells the service where the
// list does: favourites and subscriptions send one request each from a global queue, not
// awaited; downloads and the history stay local.
#include <cstdint>
#include <string>
#include <vector>

#include "HXAAlbumGroupListState.h"

namespace library_actions {

struct FavoriteNote {
  std::string albumId;
  std::int64_t index = 0;
};

// follow NO on every chosen chapter row; the (album id, index) pairs in the order written.
std::vector<FavoriteNote> removeFavorites(const std::vector<HXAAlbumGroupListState::Chosen>& chosen);
// API 2013 with favorite NO for each note, from a global queue.
void sendFavoriteRemovals(std::vector<FavoriteNote> notes);

// Clears each chosen download in both rows (download NO, path "", index out of the album's
// downloaded_pool); the file stays.
void removeDownloads(const std::vector<HXAAlbumGroupListState::Chosen>& chosen);

// subscribe NO and subscribe_time 0 on each stored album row.
void unsubscribe(const std::vector<std::string>& albumIds);
// API 2010 with subscribe NO for each album id, from a global queue.
void sendUnsubscribes(std::vector<std::string> albumIds);

// played, c_time and t_time 0 on each chosen chapter row; played 0 on the album row of every
// group chosen whole. Values are bound, never pasted into the statement; a failure is logged.
void removeHistory(const std::vector<HXAAlbumGroupListState::Chosen>& chosen);

}  // namespace library_actions
