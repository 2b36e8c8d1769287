/*
 * Creates assets from image files in a temporary photo library and checks both what the library
 * records and what lies on disk. The fixture writes the source pictures and create() turns a list
 * of URLs into one change; the tests then read the result back through the store's rows, a PHAsset
 * fetch and the copied originals. A change is all or nothing here: the failure tests mix requests
 * that are good by themselves with one that is not, and then expect no asset, collection, original
 * or temporary file.
 */
#include "platform/photos/PHAssetChangeRequest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <fstream>
#include <regex>

#include "platform/foundation/NSDateFormatter.h"
#include "platform/photos/PHAsset.h"
#include "platform/photos/PHAssetCollectionChangeRequest.h"
#include "platform/photos/PHFetchOptions.h"
#include "platform/photos/PHPhotosError.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestFiles.h"
#include "platform/testing/TestPictures.h"
#include "tests/platform/photos/PhotoTestSupport.h"

namespace platform {
namespace {

using testing::TestFiles;
using testing::TestPictures;

// The writers check their own success with EXPECT, so a picture that could not be written is
// reported at its source and not only as a puzzling import error later.
class PHAssetChangeRequestTest : public ::testing::Test {
 protected:
  std::string jpeg(const std::string& name, int width, int height, int orientation = 1,
                   const std::string& dateTime = "") {
    std::string path = m_library.folder().file(name);
    EXPECT_TRUE(TestPictures::writeJPEG(path, width, height, 7, orientation, dateTime));
    return path;
  }
  std::string png(const std::string& name, int width, int height) {
    std::string path = m_library.folder().file(name);
    EXPECT_TRUE(TestPictures::writePNG(path, width, height));
    return path;
  }

  // Creates one asset per URL in one change; the placeholders' identifiers go to `identifiers`.
  NSErrorPtr create(const std::vector<NSURL>& urls, std::vector<std::string>* identifiers = nullptr) {
    // The block captures the arguments by reference, which holds because this call returns only
    // once the change is over.
    return m_library.performChangesAndWait([&] {
      for (const NSURL& url : urls) {
        auto request = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(url);
        // The identifier can be read inside the block, before the change is committed. The stored
        // asset must later be found under this same string.
        if (identifiers)
          identifiers->push_back(request->placeholderForCreatedAsset()->localIdentifier());
      }
    });
  }

  // Rows and files are looked at separately, because undoing the rows of a failed change does not
  // by itself remove an original already copied or a file still in ".tmp".
  void expectEmptyLibrary() {
    auto store = m_library.store();
    EXPECT_TRUE(store->assets().empty());
    EXPECT_TRUE(store->topLevelCollections().empty());
    EXPECT_TRUE(TestFiles::names(store->originalsDirectory()).empty());
    EXPECT_TRUE(TestFiles::names(store->directory() + "/.tmp").empty());
  }

  // The test framework builds a new fixture for each test, so no test sees assets made by another.
  testing::TemporaryPhotoLibrary m_library;
};

TEST_F(PHAssetChangeRequestTest, KeepsItsOwnCopyUnderTheReservedIdentifier) {
  const std::string camera = jpeg("IMG_0001.JPG", 120, 80, 6, "2020:08:27 23:16:12");
  const std::string scan = png("scan.png", 30, 20);
  // Read now, as the sources are deleted before the copies are compared with them.
  const std::string cameraBytes = TestFiles::read(camera);
  const std::string scanBytes = TestFiles::read(scan);
  // Files keep the time they were last changed; a picture without a capture date is dated by it.
  const struct timespec cameraTimes[2] = {{1600000000, 0}, {1600000000, 250000000}};
  const struct timespec scanTimes[2] = {{1500000000, 0}, {1500000000, 0}};
  // Comes after the pictures are written, since writing would move the time again, and before the
  // import that has to carry it over. The first entry is the access time and the second the
  // modification time; the camera picture's extra 250000000 ns show whether the copy keeps
  // fractions of a second.
  ASSERT_EQ(::utimensat(AT_FDCWD, camera.c_str(), cameraTimes, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, scan.c_str(), scanTimes, 0), 0);
  NSDateFormatter exifDates;
  exifDates.setDateFormat("yyyy:MM:dd HH:mm:ss");

  std::vector<std::string> identifiers;
  ASSERT_EQ(create({NSURL::fileURLWithPath(camera), NSURL::fileURLWithPath(scan)}, &identifiers), nullptr);
  // The sources belong to whoever shared them; the library must not need them any more.
  std::filesystem::remove(camera);
  std::filesystem::remove(scan);

  auto store = m_library.store();
  // Fatal, because the loop below indexes identifiers without a further check.
  ASSERT_EQ(identifiers.size(), 2u);
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}/L0/001");
  const struct {
    const char* name;
    // The references point at locals of this test, which outlive the table.
    const std::string& bytes;
    const char* type;
    const char* extension;
    int64_t width;
    int64_t height;
    std::optional<NSDate> taken;
    const struct timespec& modified;
  } expected[] = {
      // Orientation 6 shows the 120 × 80 pixels turned upright.
      {"IMG_0001.JPG", cameraBytes, "public.jpeg", ".jpg", 80, 120, exifDates.dateFromString("2020:08:27 23:16:12"),
       cameraTimes[1]},
      {"scan.png", scanBytes, "public.png", ".png", 30, 20, NSDate::dateWithTimeIntervalSince1970(1500000000),
       scanTimes[1]},
  };
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_TRUE(std::regex_match(identifiers[i], form)) << identifiers[i];
    auto asset = store->asset(identifiers[i]);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->originalFilename, expected[i].name);
    // The first 36 characters are the UUID, 32 digits and 4 hyphens. The "/L0/001" after it stays
    // out of the file name, where its slashes would read as folders.
    EXPECT_EQ(asset->fileName, identifiers[i].substr(0, 36) + expected[i].extension);
    EXPECT_EQ(asset->uniformTypeIdentifier, expected[i].type);
    EXPECT_EQ(asset->pixelWidth, expected[i].width);
    EXPECT_EQ(asset->pixelHeight, expected[i].height);
    // The size is that of the whole file in bytes. The bytes themselves are compared next, so the
    // picture must be copied as it is and not encoded again.
    EXPECT_EQ(asset->fileSize, static_cast<int64_t>(expected[i].bytes.size()));
    EXPECT_EQ(TestFiles::read(store->originalPath(*asset)), expected[i].bytes);
    ASSERT_TRUE(expected[i].taken);
    // The two pictures take different paths: the camera picture is dated by its EXIF text,
    // although its file time is another, and the scan, which has no such text, by its file time of
    // 1500000000.
    EXPECT_EQ(asset->creationDate, expected[i].taken);
    struct stat copied;
    ASSERT_EQ(::stat(store->originalPath(*asset).c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mtim.tv_sec, expected[i].modified.tv_sec);
    EXPECT_EQ(copied.st_mtim.tv_nsec, expected[i].modified.tv_nsec);

    // What a program reads of the asset.
    auto options = std::make_shared<PHFetchOptions>();
    options->setPhotoLibrary(m_library.library());
    // An identifier the library does not know is passed over and does not fail the fetch: two are
    // asked for and one asset comes back.
    auto fetched = PHAsset::fetchAssetsWithLocalIdentifiers({identifiers[i], "unknown/L0/001"}, options);
    ASSERT_EQ(fetched.count(), 1u);
    auto libraryAsset = fetched.firstObject();
    EXPECT_EQ(libraryAsset->localIdentifier(), identifiers[i]);
    EXPECT_EQ(libraryAsset->mediaType(), PHAssetMediaTypeImage);
    EXPECT_EQ(libraryAsset->pixelWidth(), static_cast<uint64_t>(expected[i].width));
    EXPECT_EQ(libraryAsset->pixelHeight(), static_cast<uint64_t>(expected[i].height));
    EXPECT_EQ(libraryAsset->creationDate(), expected[i].taken);
  }
  // One file for each asset, so the import left nothing else beside the originals.
  EXPECT_EQ(TestFiles::names(store->originalsDirectory()).size(), 2u);
}

TEST_F(PHAssetChangeRequestTest, CopyIsNamedForWhatItHolds) {
  const struct {
    const char* name;
    bool isPNG;
    const char* extension;
  } cases[] = {
      {"a.JPEG", false, ".jpeg"},  // the original's own, in lower case
      {"b.jpg", true, ".png"},     // a misleading name does not carry over
      {"no-extension", false, ".jpg"},
  };
  // The cases share one library and their assets pile up in it, so each is looked up by its own
  // identifier and not by position.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.isPNG ? png(c.name, 4, 4) : jpeg(c.name, 4, 4);
    std::vector<std::string> identifiers;
    ASSERT_EQ(create({NSURL::fileURLWithPath(path)}, &identifiers), nullptr);
    EXPECT_EQ(m_library.store()->asset(identifiers.front())->fileName, identifiers.front().substr(0, 36) + c.extension);
  }
}

TEST_F(PHAssetChangeRequestTest, AFileTheLibraryCannotTakeFailsTheWholeChange) {
  const std::string good = jpeg("good.jpg", 16, 16);
  const std::string truncated = m_library.folder().file("cut.jpg");
  // The first 200 bytes still begin as a JPEG does, so recognising the type from the start of the
  // file is not enough to refuse this one.
  std::ofstream(truncated, std::ios::binary) << TestFiles::read(good).substr(0, 200);
  std::ofstream(m_library.folder().file("notes.jpg")) << "not a picture at all\n";
  // Opening a FIFO for reading normally waits until somebody opens it for writing. Nobody does
  // here, so a plain open in the library would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(m_library.folder().file("pipe.jpg").c_str(), 0600), 0);
  std::filesystem::create_directory(m_library.folder().file("folder.jpg"));

  const struct {
    const char* what;
    NSURL url;
  } cases[] = {
      {"a missing file", NSURL::fileURLWithPath(m_library.folder().file("missing.jpg"))},
      {"text named like a picture", NSURL::fileURLWithPath(m_library.folder().file("notes.jpg"))},
      {"a picture cut before its pixels", NSURL::fileURLWithPath(truncated)},
      {"a FIFO, which must not block", NSURL::fileURLWithPath(m_library.folder().file("pipe.jpg"))},
      {"a folder", NSURL::fileURLWithPath(m_library.folder().file("folder.jpg"))},
      {"a web address", *NSURL::URLWithString("https://example.com/photo.jpg")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The album and the good picture are requested before the bad URL. Both would succeed alone,
    // so finding either afterwards would mean the change was applied in part.
    NSErrorPtr error = m_library.performChangesAndWait([&] {
      PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Album");
      PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(good));
      PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(c.url);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), PHPhotosErrorDomain);
    EXPECT_EQ(error->code(), PHPhotosErrorInvalidResource);
    // The message has to name the file at fault by its last path component, for instance
    // "missing.jpg", so that a user who shared several can tell which one it was.
    EXPECT_NE(error->localizedDescription().find(c.url.lastPathComponent()), std::string::npos)
        << error->localizedDescription();
    // Checked after each case, so the next one also starts from an empty library.
    expectEmptyLibrary();
  }
}

// Unlike the cases above, the picture here is valid and can be copied. What fails is the album it
// is to be added to, so the finished copy has to be taken back.
TEST_F(PHAssetChangeRequestTest, AFailureAfterTheCopiesWereMadeRemovesThem) {
  const std::string good = jpeg("good.jpg", 16, 16);
  NSErrorPtr error = m_library.performChangesAndWait([&] {
    auto asset = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(good));
    // An album no library has: found missing only while the rows are written.
    auto gone = std::make_shared<PHAssetCollection>("0000/L0/040", "Gone", PHAssetCollectionTypeAlbum,
                                                    PHAssetCollectionSubtypeAlbumRegular);
    PHAssetCollectionChangeRequest::changeRequestForAssetCollection(gone)->addAssets(
        {asset->placeholderForCreatedAsset()});
  });
  ASSERT_NE(error, nullptr);
  // This code, and not PHPhotosErrorInvalidResource, shows that the change got past the picture
  // and failed on the album.
  EXPECT_EQ(error->code(), PHPhotosErrorIdentifierNotFound);
  expectEmptyLibrary();
}

}  // namespace
}  // namespace platform
