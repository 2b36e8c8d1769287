/*
 * Checks the lookups between filename extensions and type identifiers, and the test of whether one
 * type conforms to another. The two larger tests run over tables of cases and use EXPECT with the
 * case's own text, so a failing row is named and the rest still run.
 */
#include "platform/types/UTType.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// An identifier of nullopt means that the lookup must give no answer.
struct ExtensionCase {
  const char* extension;
  std::optional<std::string> identifier;
};

TEST(UTTypeTest, PreferredIdentifierForExtensionIgnoresLetterCase) {
  // Extensions are given without their dot: "jpg" is found while ".jpg" is not. An unknown
  // extension yields nothing rather than an identifier made up for it.
  const ExtensionCase cases[] = {
      {"jpg", "public.jpeg"},
      {"JPEG", "public.jpeg"},
      {"HeIc", "public.heic"},
      {"png", "public.png"},
      {"dng", "com.adobe.raw-image"},
      {"CR3", "com.canon.cr3-raw-image"},
      {"NEF", "com.nikon.raw-image"},
      {"GPR", "com.gopro.gpr"},
      {"MOV", "com.apple.quicktime-movie"},
      {"txt", "public.plain-text"},
      {"app", "com.apple.application-bundle"},
      {"unknownext", std::nullopt},
      {"", std::nullopt},
      {".jpg", std::nullopt},
  };
  for (const ExtensionCase& c : cases) {
    EXPECT_EQ(UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, c.extension),
              c.identifier)
        << c.extension;
  }
}

// The optional third argument keeps an answer only if it conforms to that type: jpg passes as an
// image, mov does not. A tag class other than the filename extension finds nothing, even for a
// known tag.
TEST(UTTypeTest, ConstraintAndTagClassNarrowTheAnswer) {
  EXPECT_EQ(UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, "jpg", kUTTypeImage),
            "public.jpeg");
  EXPECT_EQ(UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, "mov", kUTTypeImage),
            std::nullopt);
  EXPECT_EQ(UTTypeCreatePreferredIdentifierForTag("public.mime-type", "jpg"), std::nullopt);
}

TEST(UTTypeTest, PreferredExtensionOfAType) {
  // A type with several extensions answers with one preferred spelling, so TIFF gives tif.
  // Identifiers match whatever their letter case.
  EXPECT_EQ(UTTypeCopyPreferredTagWithClass("public.jpeg", kUTTagClassFilenameExtension), "jpg");
  EXPECT_EQ(UTTypeCopyPreferredTagWithClass("PUBLIC.TIFF", kUTTagClassFilenameExtension), "tif");
  EXPECT_EQ(UTTypeCopyPreferredTagWithClass("com.nikon.raw-image", kUTTagClassFilenameExtension), "nef");
  // Abstract types, unknown types and other tag classes have none.
  EXPECT_EQ(UTTypeCopyPreferredTagWithClass("public.image", kUTTagClassFilenameExtension), std::nullopt);
  EXPECT_EQ(UTTypeCopyPreferredTagWithClass("com.example.nothing", kUTTagClassFilenameExtension), std::nullopt);
  EXPECT_EQ(UTTypeCopyPreferredTagWithClass("public.jpeg", "public.mime-type"), std::nullopt);
}

// Asks whether identifier is conformsTo or a descendant of it; the direction matters.
struct ConformanceCase {
  const char* identifier;
  std::string_view conformsTo;
  bool expected;
};

TEST(UTTypeTest, ConformanceFollowsTheHierarchy) {
  // Conformance passes through several levels: the CR2 type is a raw image, thereby an image,
  // thereby an item. It does not run backwards, as a file URL is a URL but not the reverse. An
  // unknown type conforms to itself and not even to the general item type.
  const ConformanceCase cases[] = {
      {"public.jpeg", kUTTypeImage, true},
      {"public.jpeg", kUTTypeRawImage, false},
      {"PUBLIC.JPEG", kUTTypeImage, true},
      {"public.heic", kUTTypeImage, true},
      {"com.canon.cr2-raw-image", kUTTypeRawImage, true},
      {"com.canon.cr2-raw-image", kUTTypeImage, true},
      {"com.canon.cr2-raw-image", kUTTypeItem, true},
      {"com.gopro.gpr", kUTTypeRawImage, true},
      {"public.file-url", kUTTypeURL, true},
      {"public.url", kUTTypeFileURL, false},
      {"com.apple.quicktime-movie", kUTTypeMovie, true},
      {"com.apple.quicktime-movie", kUTTypeImage, false},
      {"public.plain-text", kUTTypeText, true},
      {"com.apple.application-bundle", kUTTypePackage, true},
      {"public.folder", kUTTypeDirectory, true},
      {"public.folder", kUTTypeData, false},
      {"com.example.unknown", "com.example.unknown", true},
      {"com.example.unknown", kUTTypeItem, false},
      {"", kUTTypeImage, false},
  };
  for (const ConformanceCase& c : cases) {
    EXPECT_EQ(UTTypeConformsTo(c.identifier, c.conformsTo), c.expected)
        << c.identifier << " -> " << c.conformsTo;
  }
}

}  // namespace
}  // namespace platform
