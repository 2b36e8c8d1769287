#pragma once

#include <optional>
#include <string>
#include <string_view>

// The uniform type registry: which type identifier a file name extension stands for, and which
// kinds of content a type belongs to. Identifiers compare without regard to ASCII letter case, as
// the platform's do.
namespace platform {

// Tag classes.
inline constexpr std::string_view kUTTagClassFilenameExtension = "public.filename-extension";

// The roots and the classes the system asks about.
inline constexpr std::string_view kUTTypeItem = "public.item";
inline constexpr std::string_view kUTTypeContent = "public.content";
inline constexpr std::string_view kUTTypeData = "public.data";
inline constexpr std::string_view kUTTypeDirectory = "public.directory";
inline constexpr std::string_view kUTTypeFolder = "public.folder";
inline constexpr std::string_view kUTTypePackage = "com.apple.package";
inline constexpr std::string_view kUTTypeBundle = "com.apple.bundle";
inline constexpr std::string_view kUTTypeApplicationBundle = "com.apple.application-bundle";
inline constexpr std::string_view kUTTypeURL = "public.url";
inline constexpr std::string_view kUTTypeFileURL = "public.file-url";
inline constexpr std::string_view kUTTypeText = "public.text";
inline constexpr std::string_view kUTTypePlainText = "public.plain-text";
inline constexpr std::string_view kUTTypeImage = "public.image";
inline constexpr std::string_view kUTTypeRawImage = "public.camera-raw-image";
inline constexpr std::string_view kUTTypeJPEG = "public.jpeg";
inline constexpr std::string_view kUTTypePNG = "public.png";
inline constexpr std::string_view kUTTypeTIFF = "public.tiff";
inline constexpr std::string_view kUTTypeGIF = "com.compuserve.gif";
inline constexpr std::string_view kUTTypeWebP = "org.webmproject.webp";
inline constexpr std::string_view kUTTypeHEIF = "public.heif";
inline constexpr std::string_view kUTTypeHEIC = "public.heic";
inline constexpr std::string_view kUTTypeDNG = "com.adobe.raw-image";
inline constexpr std::string_view kUTTypeAudiovisualContent = "public.audiovisual-content";
inline constexpr std::string_view kUTTypeMovie = "public.movie";
inline constexpr std::string_view kUTTypeAudio = "public.audio";

// The preferred identifier for `tag` in `tagClass` (only file name extensions are known here,
// matched without regard to ASCII case). With `conformingTo`, only an identifier that conforms
// to it is an answer. Nothing for an unknown or empty tag.
std::optional<std::string> UTTypeCreatePreferredIdentifierForTag(
    std::string_view tagClass, std::string_view tag,
    std::optional<std::string_view> conformingTo = std::nullopt);

// The preferred tag of `identifier` in `tagClass`: for file name extensions the first one the
// type declares, in lower case. Nothing for a type without one or an unknown type.
std::optional<std::string> UTTypeCopyPreferredTagWithClass(std::string_view identifier, std::string_view tagClass);

// Whether `identifier` is `conformsTo` or belongs to it through the hierarchy of types. An
// identifier the registry does not know conforms only to itself.
bool UTTypeConformsTo(std::string_view identifier, std::string_view conformsTo);

}  // namespace platform
