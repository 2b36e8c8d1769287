/*
 * Checks that a file URL's type identifier and its image, RAW and extended RAW flags follow from
 * the name. One table drives all four functions through a single loop, so a row states the whole
 * answer for a path. Two further tests cover calls without a URL and a file whose bytes disagree
 * with its name.
 */
#include "common/FileClassification.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace lumetra {
namespace {

using platform::NSURL;

struct ClassificationCase {
  const char* path;
  std::optional<std::string> uti;
  bool image;
  bool raw;
  bool extendedRAW;
};

// None of these files exist: the name alone decides.
TEST(FileClassificationTest, TheLastExtensionOfTheLastComponentDecides) {
  // A folder's extension does not count: album.jpg/README has no identifier. In notes.jpg.txt the
  // final .txt wins, so the flags are all false. The flags nest in these rows: extended RAW comes
  // with RAW, and RAW with image.
  const ClassificationCase cases[] = {
      {"/photos/IMG_0001.JPG", "public.jpeg", true, false, false},
      {"/photos/IMG_0002.heic", "public.heic", true, false, false},
      {"/photos/_MG_0003.CR2", "com.canon.cr2-raw-image", true, true, false},
      {"/photos/GOPR0004.GPR", "com.gopro.gpr", true, true, true},
      {"/photos/clip.mov", "com.apple.quicktime-movie", false, false, false},
      {"/photos/notes.jpg.txt", "public.plain-text", false, false, false},
      {"/photos/backup.tar.dng", "com.adobe.raw-image", true, true, false},
      {"/photos/album.jpg/README", std::nullopt, false, false, false},
      {"/photos/no-extension", std::nullopt, false, false, false},
      {"/photos/trailing-dot.", std::nullopt, false, false, false},
      {"/photos/odd.xyz", std::nullopt, false, false, false},
  };
  for (const ClassificationCase& c : cases) {
    const NSURL url = NSURL::fileURLWithPath(c.path);
    EXPECT_EQ(utiForURL(url), c.uti) << c.path;
    EXPECT_EQ(isImage(url), c.image) << c.path;
    EXPECT_EQ(isRAW(url), c.raw) << c.path;
    EXPECT_EQ(urlMustUseExtendedRAW(url), c.extendedRAW) << c.path;
  }
}

TEST(FileClassificationTest, AnAbsentURLIsNothing) {
  EXPECT_EQ(utiForURL(std::nullopt), std::nullopt);
  EXPECT_FALSE(isImage(std::nullopt));
  EXPECT_FALSE(isRAW(std::nullopt));
  EXPECT_FALSE(urlMustUseExtendedRAW(std::nullopt));
}

TEST(FileClassificationTest, ContentIsNeverRead) {
  const auto path = std::filesystem::temp_directory_path() / "lumetra-classification-photo.txt";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before
  // isImage is asked.
  std::ofstream(path, std::ios::binary) << "\xFF\xD8\xFF\xE0 JPEG bytes";
  EXPECT_FALSE(isImage(NSURL::fileURLWithPath(path.string())));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace lumetra
