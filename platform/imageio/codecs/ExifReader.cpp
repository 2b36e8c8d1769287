/*
 * Turns the EXIF that Exiv2 parses, from memory or from a file, into the platform's dictionaries,
 * orientation and thumbnail. Both entry points first run the one-time library setup, then parse
 * inside a try block and hand the parsed data to convertAll(). That makes one pass over the tags,
 * sorting them by group and passing each wanted one through convert(), where a null value means
 * the tag is left out. An exception at any point of this gives empty metadata.
 */
#include "platform/imageio/codecs/ExifReader.h"

#include <algorithm>
#include <mutex>
#include <string_view>

// The metadata library still declares std::auto_ptr in its interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "platform/imageio/codecs/DecodeLimits.h"

namespace platform::codecs {
namespace {

void prepareLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Not thread-safe on first use, and warnings about odd files belong to no one's console.
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // Lets the library open ISO base media files, the container of HEIF.
    Exiv2::enableBMFF(true);
  });
}

// The platform's names where they differ from the metadata library's.
std::string_view platformExifName(std::string_view name) {
  if (name == "SubSecTime")
    return "SubsecTime";
  if (name == "SubSecTimeOriginal")
    return "SubsecTimeOriginal";
  if (name == "SubSecTimeDigitized")
    return "SubsecTimeDigitized";
  if (name == "FocalLengthIn35mmFilm")
    return "FocalLenIn35mmFilm";
  return name;
}

bool isTIFFDictionaryTag(std::string_view name) {
  // The first image directory also holds tags about how the pixels are stored, so only the tags
  // listed here are passed on.
  static constexpr std::string_view kTags[] = {
      "Make",     "Model",           "Software",    "DateTime",     "Artist",
      "Copyright", "ImageDescription", "HostComputer", "Orientation", "XResolution",
      "YResolution", "ResolutionUnit"};
  for (std::string_view tag : kTags) {
    if (tag == name)
      return true;
  }
  return false;
}

// One EXIF value as the platform gives it: text, a number, or an array of numbers. Opaque byte
// blobs (maker notes, user comments) are left out.
Value convert(const Exiv2::Exifdatum& datum, bool alwaysArray) {
  switch (datum.typeId()) {
    case Exiv2::asciiString: {
      std::string text = datum.toString();
      // Cuts at the first NUL. When there is none, find() answers npos, the largest size_t, and
      // min() keeps the whole text.
      text.resize(std::min(text.size(), text.find('\0')));
      while (!text.empty() && text.back() == ' ')
        text.pop_back();
      return Value(std::move(text));
    }
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::unsignedRational:
    case Exiv2::signedRational: {
      const bool rational =
          datum.typeId() == Exiv2::unsignedRational || datum.typeId() == Exiv2::signedRational;
      const long count = datum.count();
      // Bounds the array a single tag can produce: 257 numbers or more drop the tag, as does an
      // empty one.
      if (count <= 0 || count > 256)
        return Value();
      ValueArray numbers;
      for (long i = 0; i < count; ++i) {
        if (rational) {
          const Exiv2::Rational r = datum.toRational(i);
          // One zero denominator discards the whole value, not just that element, since an array
          // with a gap would shift its later numbers. A sound 1/200 becomes 0.005.
          if (r.second == 0)
            return Value();
          numbers.push_back(Value::real(double(r.first) / double(r.second)));
        } else {
          numbers.push_back(Value::integer(datum.toLong(i)));
        }
      }
      if (numbers.size() == 1 && !alwaysArray)
        return numbers.front();
      return Value(std::move(numbers));
    }
    default:
      return Value();
  }
}

ExifMetadata convertAll(const Exiv2::ExifData& data) {
  ExifMetadata metadata;
  ValueDictionary exif;
  ValueDictionary tiff;
  for (const Exiv2::Exifdatum& datum : data) {
    const std::string group = datum.groupName();
    const std::string name = datum.tagName();
    if (group == "Photo") {
      // ISO speed stays an array even with a single number, so 400 is given as a list holding 400.
      Value value = convert(datum, name == "ISOSpeedRatings");
      if (!value.isNull())
        exif[Value(platformExifName(name))] = std::move(value);
    } else if (group == "Image" && isTIFFDictionaryTag(name)) {
      Value value = convert(datum, false);
      if (!value.isNull())
        tiff[Value(name)] = std::move(value);
      // The orientation is kept twice: as found in the TIFF dictionary, and in its own field only
      // when it is one of the eight defined values. A 9 therefore shows in the dictionary but
      // leaves the field at its default.
      if (name == "Orientation" && datum.count() >= 1) {
        const long orientation = datum.toLong(0);
        if (orientation >= 1 && orientation <= 8)
          metadata.orientation = static_cast<int>(orientation);
      }
    }
  }
  if (!exif.empty())
    metadata.exif = Value(std::move(exif));
  if (!tiff.empty())
    metadata.tiff = Value(std::move(tiff));
  const Exiv2::ExifThumbC thumbnail(data);
  const Exiv2::DataBuf bytes = thumbnail.copy();
  if (bytes.size_ > 0 && uint64_t(bytes.size_) <= kMaxEmbeddedBytes)
    metadata.thumbnail.assign(bytes.pData_, bytes.pData_ + bytes.size_);
  return metadata;
}

}  // namespace

ExifMetadata ExifReader::fromTIFFBytes(const uint8_t* data, size_t size) {
  // A TIFF header takes 8 bytes, so less cannot be parsed. The upper bound of 64 MiB also keeps
  // the cast to uint32_t below from losing bits.
  if (!data || size < 8 || size > kMaxEmbeddedBytes)
    return {};
  prepareLibrary();
  try {
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, data, static_cast<uint32_t>(size));
    return convertAll(exif);
  } catch (...) {
    return {};
  }
}

ExifMetadata ExifReader::fromFile(const std::string& path) {
  prepareLibrary();
  try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
#pragma GCC diagnostic pop
    if (!image.get())
      return {};
    // Opening only picks a reader for the format; exifData() has the file's tags only after this
    // call.
    image->readMetadata();
    return convertAll(image->exifData());
  } catch (...) {
    return {};
  }
}

}  // namespace platform::codecs
