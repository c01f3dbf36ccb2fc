#pragma once
// The cache screen's work without views: the three caches, the statements that clear the
// play, download and player-setting columns of every row, and the clearing of the library
// tables. Every statement is a constant text with bound values; a table that does not exist
// yet has nothing to clear.
#include <string>

namespace cache_cleaner {

inline constexpr const char* kNetwork = "network";
inline constexpr const char* kPlay = "play";
inline constexpr const char* kDownload = "download";

// realCleanCache: "network" (image disk cache, stored responses, API cache times), "play"
// (the player's cache folder, pausing playback, then the played columns), "download" (the
// downloads folder, then the download columns). Any other kind does nothing.
void realCleanCache(const std::string& kind);

// Every album's played mark and played pool; every chapter's played mark, play URL, play time
// and positions.
void clearPlayColumns();
// Every album's downloaded pool; every chapter's download mark and path.
void clearDownloadColumns();
// Every album's intro and outro to 0, volume and speed to 1.
void resetPlaySettingsColumns();
// Every row of "album", "chapter" and "search".
void clearLibraryTables();

}  // namespace cache_cleaner
