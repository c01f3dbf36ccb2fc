#pragma once
// Layout of the offline media packages that the asset download session makes: each package is
// a directory whose name ends ".movpkg", inside a folder of the library directory whose name
// begins with the prefix below; the package holds its own playlist under a fixed name and the
// media files it names.
namespace plat::asset_package {

inline constexpr const char* kFolderPrefix = "com.apple.UserManagedAssets.";
inline constexpr const char* kExtension = ".movpkg";
inline constexpr const char* kPlaylistName = "index.m3u8";

}  // namespace plat::asset_package
