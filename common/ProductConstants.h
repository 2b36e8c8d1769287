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

// The metric endpoints, short links on our own domain, one per metric number 1 to 64; number 0
// has none. A number keeps its meaning for as long as the product is counted, so entries are never
// reused.
inline constexpr const char* gMetricsURLs[65] = {
    "", "https://lumetra.app/01", "https://lumetra.app/02", "https://lumetra.app/03",
    "https://lumetra.app/04", "https://lumetra.app/05", "https://lumetra.app/06",
    "https://lumetra.app/07", "https://lumetra.app/08", "https://lumetra.app/09",
    "https://lumetra.app/10", "https://lumetra.app/11", "https://lumetra.app/12",
    "https://lumetra.app/13", "https://lumetra.app/14", "https://lumetra.app/15",
    "https://lumetra.app/16", "https://lumetra.app/17", "https://lumetra.app/18",
    "https://lumetra.app/19", "https://lumetra.app/20", "https://lumetra.app/21",
    "https://lumetra.app/22", "https://lumetra.app/23", "https://lumetra.app/24",
    "https://lumetra.app/25", "https://lumetra.app/26", "https://lumetra.app/27",
    "https://lumetra.app/28", "https://lumetra.app/29", "https://lumetra.app/30",
    "https://lumetra.app/31", "https://lumetra.app/32", "https://lumetra.app/33",
    "https://lumetra.app/34", "https://lumetra.app/35", "https://lumetra.app/36",
    "https://lumetra.app/37", "https://lumetra.app/38", "https://lumetra.app/39",
    "https://lumetra.app/40", "https://lumetra.app/41", "https://lumetra.app/42",
    "https://lumetra.app/43", "https://lumetra.app/44", "https://lumetra.app/45",
    "https://lumetra.app/46", "https://lumetra.app/47", "https://lumetra.app/48",
    "https://lumetra.app/49", "https://lumetra.app/50", "https://lumetra.app/51",
    "https://lumetra.app/52", "https://lumetra.app/53", "https://lumetra.app/54",
    "https://lumetra.app/55", "https://lumetra.app/56", "https://lumetra.app/57",
    "https://lumetra.app/58", "https://lumetra.app/59", "https://lumetra.app/60",
    "https://lumetra.app/61", "https://lumetra.app/62", "https://lumetra.app/63",
    "https://lumetra.app/64",
};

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
