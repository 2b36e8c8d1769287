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

// The metric endpoints on our short-link host, one per metric number 1 to 64; number 0 has none.
// A number keeps its meaning for as long as the product is counted, so entries are never reused.
inline constexpr const char* gMetricsURLs[65] = {
    "", "https://lmtr.app/mx001", "https://lmtr.app/mx002", "https://lmtr.app/mx003",
    "https://lmtr.app/mx004", "https://lmtr.app/mx005", "https://lmtr.app/mx006", "https://lmtr.app/mx007",
    "https://lmtr.app/mx008", "https://lmtr.app/mx009", "https://lmtr.app/mx010", "https://lmtr.app/mx011",
    "https://lmtr.app/mx012", "https://lmtr.app/mx013", "https://lmtr.app/mx014", "https://lmtr.app/mx015",
    "https://lmtr.app/mx016", "https://lmtr.app/mx017", "https://lmtr.app/mx018", "https://lmtr.app/mx019",
    "https://lmtr.app/mx020", "https://lmtr.app/mx021", "https://lmtr.app/mx022", "https://lmtr.app/mx023",
    "https://lmtr.app/mx024", "https://lmtr.app/mx025", "https://lmtr.app/mx026", "https://lmtr.app/mx027",
    "https://lmtr.app/mx028", "https://lmtr.app/mx029", "https://lmtr.app/mx030", "https://lmtr.app/mx031",
    "https://lmtr.app/mx032", "https://lmtr.app/mx033", "https://lmtr.app/mx034", "https://lmtr.app/mx035",
    "https://lmtr.app/mx036", "https://lmtr.app/mx037", "https://lmtr.app/mx038", "https://lmtr.app/mx039",
    "https://lmtr.app/mx040", "https://lmtr.app/mx041", "https://lmtr.app/mx042", "https://lmtr.app/mx043",
    "https://lmtr.app/mx044", "https://lmtr.app/mx045", "https://lmtr.app/mx046", "https://lmtr.app/mx047",
    "https://lmtr.app/mx048", "https://lmtr.app/mx049", "https://lmtr.app/mx050", "https://lmtr.app/mx051",
    "https://lmtr.app/mx052", "https://lmtr.app/mx053", "https://lmtr.app/mx054", "https://lmtr.app/mx055",
    "https://lmtr.app/mx056", "https://lmtr.app/mx057", "https://lmtr.app/mx058", "https://lmtr.app/mx059",
    "https://lmtr.app/mx060", "https://lmtr.app/mx061", "https://lmtr.app/mx062", "https://lmtr.app/mx063",
    "https://lmtr.app/mx064",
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
