/*
 * Answers questions about type identifiers from a fixed table in which each type names its parents
 * and its file name extensions. Registry indexes the table by identifier and by extension on first
 * use and checks its consistency while doing so. The public functions look types up through it,
 * and conformance is found by climbing from a type to its parents. Identifiers and extensions are
 * folded to lower case on lookup, so callers may pass them in any ASCII case.
 */
#include "platform/types/UTType.h"

#include <array>
#include <unordered_map>

#include "platform/base/Check.h"
#include "platform/base/NoDestructor.h"

namespace platform {
namespace {

// The views point at string literals, so they stay valid for the life of the program. Parents and
// extensions have to be written in lower case: Registry uses them as they stand, while lookups
// fold what they are given, so a capital letter in an extension would never be matched.
struct TypeDeclaration {
  std::string_view identifier;
  // Direct parents only; further ancestors are reached through them, as
  // net.daringfireball.markdown reaches public.text through public.plain-text.
  std::array<std::string_view, 3> conformsTo;  // empty entries unused
  // The first entry is the preferred one and the others only lead to the type: "jpe" finds
  // public.jpeg, which answers "jpg". Entries fill from the front, so an empty first one means the
  // type has none.
  std::array<std::string_view, 5> extensions;
};

// What a photographer meets: every camera RAW format a current camera writes, the image formats
// that editors and phones exchange, movies and audio from cameras and phones, and the few
// document, folder and URL types the share sheet hands over.
constexpr TypeDeclaration kDeclarations[] = {
    // Roots and abstract classes.
    {"public.item", {}, {}},
    {"public.content", {}, {}},
    {"public.data", {"public.item"}, {}},
    {"public.directory", {"public.item"}, {}},
    {"public.folder", {"public.directory"}, {}},
    {"com.apple.package", {"public.directory"}, {}},
    {"com.apple.bundle", {"public.directory"}, {"bundle"}},
    {"com.apple.application-bundle", {"com.apple.bundle", "com.apple.package"}, {"app"}},
    {"public.url", {"public.data"}, {}},
    {"public.file-url", {"public.url"}, {}},
    {"public.image", {"public.data", "public.content"}, {}},
    {"public.camera-raw-image", {"public.image"}, {}},
    {"public.audiovisual-content", {"public.data", "public.content"}, {}},
    {"public.movie", {"public.audiovisual-content"}, {}},
    {"public.audio", {"public.audiovisual-content"}, {}},
    {"public.text", {"public.data", "public.content"}, {}},
    {"public.archive", {"public.data"}, {}},

    // Images.
    {"public.jpeg", {"public.image"}, {"jpg", "jpeg", "jpe", "jfif"}},
    {"public.png", {"public.image"}, {"png"}},
    {"public.tiff", {"public.image"}, {"tif", "tiff"}},
    {"com.compuserve.gif", {"public.image"}, {"gif"}},
    {"org.webmproject.webp", {"public.image"}, {"webp"}},
    {"public.heif-standard", {"public.image"}, {}},
    {"public.heic", {"public.heif-standard"}, {"heic"}},
    {"public.heif", {"public.heif-standard"}, {"heif", "hif"}},
    {"public.heics", {"public.heif-standard"}, {"heics"}},
    {"public.avif", {"public.image"}, {"avif"}},
    {"public.jxl", {"public.image"}, {"jxl"}},
    {"public.jpeg-2000", {"public.image"}, {"jp2", "j2k", "jpf", "jpx"}},
    {"com.microsoft.bmp", {"public.image"}, {"bmp", "dib"}},
    {"com.microsoft.ico", {"public.image"}, {"ico"}},
    {"com.adobe.photoshop-image", {"public.image"}, {"psd"}},
    {"com.truevision.tga-image", {"public.image"}, {"tga"}},
    {"com.ilm.openexr-image", {"public.image"}, {"exr"}},
    {"public.radiance", {"public.image"}, {"hdr"}},
    {"public.svg-image", {"public.image"}, {"svg"}},

    // Camera RAW.
    {"com.adobe.raw-image", {"public.camera-raw-image"}, {"dng"}},
    {"com.gopro.gpr", {"public.camera-raw-image"}, {"gpr"}},
    {"com.canon.cr2-raw-image", {"public.camera-raw-image"}, {"cr2"}},
    {"com.canon.cr3-raw-image", {"public.camera-raw-image"}, {"cr3"}},
    {"com.canon.crw-raw-image", {"public.camera-raw-image"}, {"crw"}},
    {"com.nikon.raw-image", {"public.camera-raw-image"}, {"nef"}},
    {"com.nikon.nrw-raw-image", {"public.camera-raw-image"}, {"nrw"}},
    {"com.sony.arw-raw-image", {"public.camera-raw-image"}, {"arw"}},
    {"com.sony.sr2-raw-image", {"public.camera-raw-image"}, {"sr2"}},
    {"com.sony.raw-image", {"public.camera-raw-image"}, {"srf"}},
    {"com.fuji.raw-image", {"public.camera-raw-image"}, {"raf"}},
    {"com.olympus.raw-image", {"public.camera-raw-image"}, {"orf"}},
    {"com.panasonic.rw2-raw-image", {"public.camera-raw-image"}, {"rw2"}},
    {"com.panasonic.raw-image", {"public.camera-raw-image"}, {"raw"}},
    {"com.leica.rwl-raw-image", {"public.camera-raw-image"}, {"rwl"}},
    {"com.pentax.raw-image", {"public.camera-raw-image"}, {"pef"}},
    {"com.samsung.raw-image", {"public.camera-raw-image"}, {"srw"}},
    {"com.hasselblad.3fr-raw-image", {"public.camera-raw-image"}, {"3fr"}},
    {"com.hasselblad.fff-raw-image", {"public.camera-raw-image"}, {"fff"}},
    {"com.phaseone.raw-image", {"public.camera-raw-image"}, {"iiq"}},
    {"com.konicaminolta.raw-image", {"public.camera-raw-image"}, {"mrw"}},
    {"com.sigma.raw-image", {"public.camera-raw-image"}, {"x3f"}},
    {"com.epson.raw-image", {"public.camera-raw-image"}, {"erf"}},
    {"com.kodak.raw-image", {"public.camera-raw-image"}, {"dcr"}},
    {"com.leafamerica.raw-image", {"public.camera-raw-image"}, {"mos"}},
    {"com.mamiya.raw-image", {"public.camera-raw-image"}, {"mef"}},

    // Movies and audio.
    {"com.apple.quicktime-movie", {"public.movie"}, {"mov", "qt"}},
    {"public.mpeg-4", {"public.movie"}, {"mp4", "mpg4"}},
    {"com.apple.m4v-video", {"public.movie"}, {"m4v"}},
    {"public.avi", {"public.movie"}, {"avi"}},
    {"public.mpeg", {"public.movie"}, {"mpg", "mpeg"}},
    {"public.mpeg-2-transport-stream", {"public.movie"}, {"mts", "m2ts"}},
    {"public.3gpp", {"public.movie"}, {"3gp", "3gpp"}},
    {"public.3gpp2", {"public.movie"}, {"3g2"}},
    {"org.matroska.mkv", {"public.movie"}, {"mkv"}},
    {"org.webmproject.webm", {"public.movie"}, {"webm"}},
    {"com.microsoft.windows-media-wmv", {"public.movie"}, {"wmv"}},
    {"public.mp3", {"public.audio"}, {"mp3"}},
    {"com.apple.m4a-audio", {"public.audio"}, {"m4a"}},
    {"public.aac-audio", {"public.audio"}, {"aac"}},
    {"com.microsoft.waveform-audio", {"public.audio"}, {"wav"}},
    {"public.aiff-audio", {"public.audio"}, {"aif", "aiff"}},
    {"org.xiph.flac", {"public.audio"}, {"flac"}},

    // Text and documents.
    {"public.plain-text", {"public.text"}, {"txt", "text"}},
    {"public.html", {"public.text"}, {"html", "htm"}},
    {"public.xml", {"public.text"}, {"xml"}},
    {"public.json", {"public.text"}, {"json"}},
    {"public.comma-separated-values-text", {"public.text"}, {"csv"}},
    {"net.daringfireball.markdown", {"public.plain-text"}, {"md", "markdown"}},
    {"public.rtf", {"public.text"}, {"rtf"}},
    {"com.adobe.pdf", {"public.data", "public.content"}, {"pdf"}},
    {"com.apple.property-list", {"public.data"}, {"plist"}},
    {"public.zip-archive", {"public.archive"}, {"zip"}},
};

// Folds A to Z alone, whatever the locale; other bytes, those of UTF-8 sequences included, pass
// unchanged, and the length stays the same.
std::string lowercased(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// Lookup tables made once from the declarations; read-only afterwards, so any thread may use them.
class Registry {
 public:
  // C++ initialises a local static once even when several threads arrive together, so concurrent
  // first calls share one registry.
  static const Registry& shared() {
    static const NoDestructor<Registry> registry;
    return *registry;
  }

  // The pointer returned leads into the constant table, so it never dangles; it is null for an
  // unknown identifier.
  const TypeDeclaration* typeForIdentifier(std::string_view identifier) const {
    const auto found = m_byIdentifier.find(lowercased(identifier));
    return found == m_byIdentifier.end() ? nullptr : found->second;
  }
  const TypeDeclaration* typeForExtension(std::string_view extension) const {
    const auto found = m_byExtension.find(lowercased(extension));
    return found == m_byExtension.end() ? nullptr : found->second;
  }

 private:
  // The constructor is private, and NoDestructor has to be able to call it.
  friend class NoDestructor<Registry>;
  Registry() {
    // The loop variable must stay a reference: its address goes into the maps and has to be that
    // of the table entry, not of a copy.
    for (const TypeDeclaration& type : kDeclarations) {
      // The emplace is the registration itself, so the check must evaluate its argument in every
      // build. Its `second` is false when the identifier is already declared.
      LX_CHECK(m_byIdentifier.emplace(lowercased(type.identifier), &type).second);
      for (std::string_view extension : type.extensions) {
        // One preferred identifier per extension: a second claim is a mistake in the table.
        if (!extension.empty())
          LX_CHECK(m_byExtension.emplace(std::string(extension), &type).second);
      }
    }
    // A second pass, run once all identifiers are known, so a type may stand in the table before
    // its parent. A misspelt parent stops the program here instead of quietly making conformance
    // answers false.
    for (const TypeDeclaration& type : kDeclarations) {
      for (std::string_view parent : type.conformsTo)
        LX_CHECK(parent.empty() || m_byIdentifier.count(std::string(parent)) == 1);
    }
  }

  // Keys are in lower case in both maps, and the values point into kDeclarations.
  std::unordered_map<std::string, const TypeDeclaration*> m_byIdentifier;
  std::unordered_map<std::string, const TypeDeclaration*> m_byExtension;
};

// Folding keeps the length, so unequal sizes settle the answer without building two strings.
bool sameIdentifier(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lowercased(a) == lowercased(b);
}

}  // namespace

std::optional<std::string> UTTypeCreatePreferredIdentifierForTag(
    std::string_view tagClass, std::string_view tag, std::optional<std::string_view> conformingTo) {
  // The tag is the extension without its dot: "jpg" is found, ".jpg" is not.
  if (tagClass != kUTTagClassFilenameExtension || tag.empty())
    return std::nullopt;
  const TypeDeclaration* type = Registry::shared().typeForExtension(tag);
  // `conformingTo` filters the single candidate and does not search for another: "jpg" with
  // public.image gives public.jpeg, with public.movie nothing.
  if (!type || (conformingTo && !UTTypeConformsTo(type->identifier, *conformingTo)))
    return std::nullopt;
  return std::string(type->identifier);
}

std::optional<std::string> UTTypeCopyPreferredTagWithClass(std::string_view identifier, std::string_view tagClass) {
  const TypeDeclaration* type = Registry::shared().typeForIdentifier(identifier);
  // The null test has to precede the look at the extensions. Abstract types such as public.image
  // declare none and end here too.
  if (tagClass != kUTTagClassFilenameExtension || !type || type->extensions.front().empty())
    return std::nullopt;
  return std::string(type->extensions.front());
}

bool UTTypeConformsTo(std::string_view identifier, std::string_view conformsTo) {
  // Equality comes before the lookup, which is how an identifier missing from the table still
  // conforms to itself. It is also where a successful climb ends.
  if (sameIdentifier(identifier, conformsTo))
    return true;
  const TypeDeclaration* type = Registry::shared().typeForIdentifier(identifier);
  if (!type)
    return false;
  // The hierarchy is a shallow acyclic graph, so a plain walk is cheap.
  for (std::string_view parent : type->conformsTo) {
    // The walk goes depth first. For public.heic against public.data it climbs to
    // public.heif-standard, then public.image, then public.data, where the names are equal. No
    // visited types are recorded, so the table has to stay free of cycles for the recursion to
    // end.
    if (!parent.empty() && UTTypeConformsTo(parent, conformsTo))
      return true;
  }
  // Reached when no path leads to the target: com.adobe.raw-image against public.tiff climbs
  // through public.camera-raw-image and public.image to the roots without meeting it.
  return false;
}

}  // namespace platform
