#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

namespace platform {

// Keys of a file's resource values.
// Text: the type identifier, from the name's extension through the type registry; a folder whose
// extension names no folder type is "public.folder", a file whose extension names no data type is
// "public.data", and anything else (a FIFO, a device, a socket) is "public.item".
inline constexpr std::string_view NSURLTypeIdentifierKey = "NSURLTypeIdentifierKey";
// Date: when the file was made, where the file system keeps that, else when it was last changed.
inline constexpr std::string_view NSURLCreationDateKey = "NSURLCreationDateKey";
// Boolean: a folder that presents itself as one document (its type is a package type).
inline constexpr std::string_view NSURLIsPackageKey = "NSURLIsPackageKey";
// Boolean.
inline constexpr std::string_view NSURLIsDirectoryKey = "NSURLIsDirectoryKey";

// The value of the resource `key` of the file at `url`, read afresh on every call; symbolic links
// are followed. Nothing when the URL is not a file URL, the file cannot be examined, or the key is
// none of the above.
std::optional<Value> resourceValueForKey(const NSURL& url, std::string_view key);

}  // namespace platform
