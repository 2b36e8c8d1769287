#pragma once

#include <optional>
#include <string>

#include "platform/foundation/NSURL.h"

// Classification of a file by the extension of its name alone, through the type registry: the
// file's content is never read and the file need not exist. An absent URL, a name without an
// extension and an extension the registry does not know all answer "no".
namespace lumetra {

// The preferred type identifier for the extension of the URL's last path component.
std::optional<std::string> utiForURL(const std::optional<platform::NSURL>& url);

// Whether the extension's type is a camera RAW image.
bool isRAW(const std::optional<platform::NSURL>& url);

// Whether the extension's type is an image (camera RAW images included).
bool isImage(const std::optional<platform::NSURL>& url);

// Whether the file is a GoPro RAW file ("com.gopro.gpr"), which the platform's image reader must
// not be given: only the extended RAW reader of the editor understands it.
bool urlMustUseExtendedRAW(const std::optional<platform::NSURL>& url);

}  // namespace lumetra
