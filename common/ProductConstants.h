#pragma once

#include <string_view>

// The values that make this product this product. Each is named once, here.
namespace lumetra {

inline constexpr std::string_view kLumetraActionBundleIdentifier = "com.lumetra.LumetraAction";
inline constexpr std::string_view kCopyToLumetraBundleIdentifier = "com.lumetra.CopyToLumetra";
// The app-group container that CopyToLumetra shares with the editor.
inline constexpr std::string_view kAppGroupIdentifier = "group.com.lumetra";
// The album of the photo library that LumetraAction imports into, found by this title or made.
inline constexpr std::string_view kSpecialAlbumTitle = "Sent to Lumetra";
// Where a user gets the editor when it is not there to open.
inline constexpr std::string_view kAppStoreURL = "https://apps.lumetra.app/store";

// The editor's commands.
inline constexpr std::string_view kEditAssetCommand = "lumetra://edit?assetID=%@";
inline constexpr std::string_view kViewAlbumCommand = "lumetra://view?assetCollectionID=%@";
inline constexpr std::string_view kEditFileCommand = "lumetra://edit-in-files?assetID=%@";
inline constexpr std::string_view kViewFilesCommand = "lumetra://view-in-files";

// The programs that ask for the photo library: as people name them, and as the library keeps their
// access.
struct PhotoLibraryProgram {
  std::string_view name;
  std::string_view bundleIdentifier;
};
inline constexpr PhotoLibraryProgram kPhotoLibraryPrograms[] = {{"LumetraAction", kLumetraActionBundleIdentifier}};

}  // namespace lumetra
