/*
 * Tests assets made from a file URL or from an editing input: their type, dates, identity,
 * description and folder answers. The fixture gives each test its own folder and cache, and small
 * helpers write the files. Several tests delete or create the file between two questions to the
 * same asset, which tells a remembered answer from one that is read again.
 */
#include "common/PHURLAsset.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/PixelSizeCache.h"
#include "platform/foundation/NSURL+ResourceValues.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedTemporaryDirectory.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/testing/TestPictures.h"

using lumetra::PHURLAsset;
using lumetra::PixelSizeCache;
using platform::Bytes;
using platform::NSDate;
using platform::NSURL;
using platform::PHContentEditingInput;

namespace {

// A JPEG whose EXIF capture dates read `text`.
void writeJPEGDigitizedAt(const std::string& path, const std::string& text) {
  ASSERT_TRUE(platform::testing::TestPictures::writeJPEG(path, 16, 8, 0, 1, text));
}

NSDate localTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm fields = {};
  // struct tm counts years from 1900 and months from 0, so May 2019 is stored as 119 and 4.
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applies. With 0, a summer date
  // would come out an hour off in zones that observe it.
  fields.tm_isdst = -1;
  return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(std::mktime(&fields)));
}

// Every asset test gets its own cache folder and a fresh, unloaded pixel-size cache, with the
// main queue on the test clock.
class AssetTest : public ::testing::Test {
 protected:
  AssetTest() {
    // The variable is set before the reset, so a cache loaded afterwards looks in the temporary
    // folder.
    environment.set("XDG_CACHE_HOME", folder.file("cache"));
    PixelSizeCache::resetSharedForTesting();
  }
  // The body runs before the members are destroyed, so the reset happens while the folder, the
  // environment and the test clock still exist.
  ~AssetTest() override { PixelSizeCache::resetSharedForTesting(); }

  NSURL file(const std::string& name, const std::string& content = "content") const {
    // The temporary stream is closed when the statement ends, so the content is on disk before the
    // URL is returned. The default text is not picture data.
    std::ofstream(folder.file(name)) << content;
    return NSURL::fileURLWithPath(folder.file(name));
  }

  // Declared first, so the test clock is set up before the other members and outlives them.
  platform::testing::TaskEnvironment env;
  platform::testing::ScopedTemporaryDirectory folder;
  platform::testing::ScopedEnvironment environment;
};

using PHURLAssetTest = AssetTest;

TEST_F(PHURLAssetTest, ClassifiesFilesByTheirType) {
  ASSERT_TRUE(platform::testing::TestPictures::writeJPEG(folder.file("photo.jpg"), 8, 8));
  // The .CR2 and .mov files hold plain text and still get their type from the name. The file has
  // to exist, though: missing.jpg is not an image. The media type is video for the movie and image
  // for the other rows, even for notes.txt.
  const struct {
    NSURL url;
    bool isImage, isRAW, isMovie;
    platform::PHAssetMediaType mediaType;
  } cases[] = {
      {NSURL::fileURLWithPath(folder.file("photo.jpg")), true, false, false,
       platform::PHAssetMediaTypeImage},
      {file("IMG_0042.CR2"), true, true, false, platform::PHAssetMediaTypeImage},
      {file("clip.mov"), false, false, true, platform::PHAssetMediaTypeVideo},
      {file("notes.txt"), false, false, false, platform::PHAssetMediaTypeImage},
      {NSURL::fileURLWithPath(folder.file("missing.jpg")), false, false, false,
       platform::PHAssetMediaTypeImage},
  };
  for (const auto& c : cases) {
    const auto asset = PHURLAsset::assetWithURL(c.url);
    const std::string name = c.url.lastPathComponent();
    EXPECT_EQ(asset->isImage(), c.isImage) << name;
    EXPECT_EQ(asset->isRAW(), c.isRAW) << name;
    EXPECT_EQ(asset->isMovie(), c.isMovie) << name;
    EXPECT_EQ(asset->mediaType(), c.mediaType) << name;
    EXPECT_EQ(asset->mediaSubtypes(), 0u) << name;
    EXPECT_EQ(asset->sourceType(), platform::PHAssetSourceTypeUserLibrary) << name;
    EXPECT_EQ(asset->localIdentifier(), c.url.path()) << name;
    EXPECT_EQ(PHURLAsset::localIdentifierForURL(c.url), asset->localIdentifier()) << name;
  }
}

TEST_F(PHURLAssetTest, CaptureDateComesFromExifOnce) {
  const std::string path = folder.file("digitized.jpg");
  // EXIF writes dates with colons; the second form uses dashes and a "T". Both must give the same
  // moment in local time.
  for (const char* text : {"2019:05:01 10:22:33", "2019-05-01T10:22:33"}) {
    writeJPEGDigitizedAt(path, text);
    const auto asset = PHURLAsset::assetWithURL(NSURL::fileURLWithPath(path));
    EXPECT_EQ(asset->captureDate(), localTime(2019, 5, 1, 10, 22, 33)) << text;
    // With the file gone, the second answer can come only from what the asset kept.
    std::filesystem::remove(path);
    EXPECT_EQ(asset->captureDate(), localTime(2019, 5, 1, 10, 22, 33)) << "read again: " << text;
  }

  ASSERT_TRUE(platform::testing::TestPictures::writeJPEG(folder.file("plain.jpg"), 8, 8));
  const auto plain = PHURLAsset::assetWithURL(NSURL::fileURLWithPath(folder.file("plain.jpg")));
  ASSERT_TRUE(plain->creationDate());
  // A picture without an EXIF date falls back to the file's creation date.
  EXPECT_EQ(plain->captureDate(), plain->creationDate());

  writeJPEGDigitizedAt(path, "not a date, at all!");  // as long as a real one
  const auto unreadable = PHURLAsset::assetWithURL(NSURL::fileURLWithPath(path));
  EXPECT_EQ(unreadable->captureDate(), unreadable->creationDate());

  const NSDate chosen = NSDate::dateWithTimeIntervalSinceReferenceDate(1000);
  // A date set by the caller wins, even after the fallback has already been given as an answer.
  unreadable->setCaptureDate(chosen);
  EXPECT_EQ(unreadable->captureDate(), chosen);
}

// The fixture was taken at 10:22:33 and digitized a second later: the capture date is the latter.
TEST_F(PHURLAssetTest, CaptureDateIsWhenThePictureWasDigitized) {
  const auto asset = PHURLAsset::assetWithURL(
      NSURL::fileURLWithPath(LUMETRA_SOURCE_DIR "/tests/fixtures/imageio/exif-thumbnail-orientation6.jpg"));
  EXPECT_EQ(asset->captureDate(), localTime(2019, 5, 1, 10, 22, 34));
}

TEST_F(PHURLAssetTest, CreationDateIsTheFilesOrTheEditingInputs) {
  const NSURL url = file("photo.jpg");
  const auto created = platform::resourceValueForKey(url, platform::NSURLCreationDateKey);
  ASSERT_TRUE(created);
  // The test cannot choose a file's creation date, so the expected value is read from the file
  // system, as seconds from the reference date.
  const NSDate fileDate = NSDate::dateWithTimeIntervalSinceReferenceDate(created->dateValue());
  const auto asset = PHURLAsset::assetWithURL(url);
  EXPECT_EQ(asset->creationDate(), fileDate);
  EXPECT_EQ(asset->modificationDate(), std::nullopt);

  auto input = std::make_shared<PHContentEditingInput>();
  input->setCreationDate(NSDate::dateWithTimeIntervalSinceReferenceDate(42));
  // The input's date takes precedence over the file's, although the asset has already answered
  // with the latter. Replacing the input with one that has no date brings the file's date back.
  asset->setContentEditingInput(input);
  EXPECT_EQ(asset->creationDate(), NSDate::dateWithTimeIntervalSinceReferenceDate(42));
  asset->setContentEditingInput(std::make_shared<PHContentEditingInput>());  // no date: the file's
  EXPECT_EQ(asset->creationDate(), fileDate);

  const auto missing = PHURLAsset::assetWithURL(NSURL::fileURLWithPath(folder.file("gone.jpg")));
  EXPECT_EQ(missing->creationDate(), std::nullopt);
  EXPECT_EQ(missing->captureDate(), std::nullopt);
  std::ofstream(folder.file("gone.jpg")) << "now here";
  EXPECT_TRUE(missing->creationDate());  // an empty date is read again
}

TEST_F(PHURLAssetTest, MadeFromAnEditingInput) {
  const NSURL url = file("edited.heic");
  auto input = std::make_shared<PHContentEditingInput>();
  input->setFullSizeImageURL(url);
  input->setMediaType(platform::PHAssetMediaTypeImage);
  input->setMediaSubtypes(8);
  input->setLocation(platform::CLLocation{48.85, 2.35});
  const PHURLAsset asset(input);
  EXPECT_EQ(asset.mediaType(), platform::PHAssetMediaTypeImage);
  EXPECT_EQ(asset.mediaSubtypes(), 8u);
  EXPECT_EQ(asset.location(), (platform::CLLocation{48.85, 2.35}));
  EXPECT_EQ(asset.localIdentifier(), url.path());
  // The input supplies the media type, yet the three flags stay false despite the .heic name: an
  // asset made this way is not classified as one from assetWithURL is.
  EXPECT_FALSE(asset.isImage() || asset.isRAW() || asset.isMovie());
  // Equality and hash rest on the URL, so the two ways of making the asset agree.
  EXPECT_TRUE(asset.isEqual(*PHURLAsset::assetWithURL(url)));
  EXPECT_EQ(asset.hash(), PHURLAsset::assetWithURL(url)->hash());
}

// Adds no behaviour; its distinct type is what the equality test needs.
class DerivedAsset : public PHURLAsset {
 public:
  using PHURLAsset::PHURLAsset;
};

TEST_F(PHURLAssetTest, EqualityFollowsTheURL) {
  const NSURL url = file("a.jpg");
  const auto first = PHURLAsset::assetWithURL(url);
  // The doubled slash spells the same file differently and must not make the assets differ in
  // equality or hash.
  const auto second = PHURLAsset::assetWithURL(NSURL::fileURLWithPath(folder.path() + "//a.jpg"));
  const auto other = PHURLAsset::assetWithURL(file("b.jpg"));
  EXPECT_TRUE(first->isEqual(*second));
  EXPECT_TRUE(first->isEqualTo(*second));
  EXPECT_EQ(first->hash(), second->hash());
  EXPECT_FALSE(first->isEqual(*other));
  EXPECT_FALSE(first->isEqual(platform::PHAsset()));

  // A derived kind of asset: the plain asset accepts it, it does not accept the plain asset.
  const DerivedAsset derived(url);
  EXPECT_TRUE(first->isEqual(derived));
  EXPECT_FALSE(derived.isEqual(*first));
  EXPECT_TRUE(derived.isEqual(DerivedAsset(url)));

  // The typed null pointer selects the constructor that takes an editing input. The asset then has
  // no URL, which makes it unequal even to itself, with hash 0 and an empty identifier.
  const PHURLAsset noURL(std::shared_ptr<const PHContentEditingInput>{});
  EXPECT_FALSE(noURL.isEqual(noURL));
  EXPECT_EQ(noURL.hash(), 0u);
  EXPECT_EQ(noURL.localIdentifier(), "");
}

TEST_F(PHURLAssetTest, DescriptionSaysWhetherTheAssetHoldsImageData) {
  const NSURL url = file("photo.jpg");
  const auto asset = PHURLAsset::assetWithURL(url);
  char address[32];
  // The description contains the object's address, so the expected text is put together at run
  // time with the same "%p" form.
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(asset.get()));
  EXPECT_EQ(asset->description(), std::string("URL Asset = ") + address + "; path = " + url.path());
  // Once image data is set, the path is still printed, followed by the number of bytes and the
  // type identifier.
  asset->setRawImageData(Bytes(1234, 0));
  asset->setRawImageDataUTI("public.jpeg");
  EXPECT_EQ(asset->description(), std::string("URL Asset = ") + address + "; path = " + url.path() +
                                      ": IGNORE PATH, has rawImageData of 1234 bytes and UTI = public.jpeg");
}

TEST_F(PHURLAssetTest, FolderAndPackageAnswersAreKept) {
  std::filesystem::create_directory(folder.file("Album"));
  const auto album = PHURLAsset::assetWithURL(NSURL::fileURLWithPath(folder.file("Album")));
  EXPECT_TRUE(album->isDirectory());
  EXPECT_FALSE(album->isPackage());
  std::filesystem::remove(folder.file("Album"));
  EXPECT_TRUE(album->isDirectory());

  // An empty folder like Album above, so the .app name is what makes it a package.
  std::filesystem::create_directory(folder.file("Editor.app"));
  EXPECT_TRUE(PHURLAsset::assetWithURL(NSURL::fileURLWithPath(folder.file("Editor.app")))->isPackage());
  const auto gone = PHURLAsset::assetWithURL(NSURL::fileURLWithPath(folder.file("gone")));
  // This first question fixes the answer at false, so creating the folder afterwards changes
  // nothing. An empty creation date behaves differently and is asked for again.
  EXPECT_FALSE(gone->isDirectory());
  std::filesystem::create_directory(folder.file("gone"));
  EXPECT_FALSE(gone->isDirectory());  // a failed read is remembered too
}

}  // namespace
