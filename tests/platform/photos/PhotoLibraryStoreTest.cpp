#include "platform/photos/PhotoLibraryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestPictures.h"
#include "tests/platform/photos/PhotoTestSupport.h"

namespace platform {
namespace {

using phototest::fileNames;
using testing::TestPictures;

class PhotoLibraryStoreTest : public ::testing::Test {
 protected:
  PhotoLibraryStoreTest() : m_directory(m_library.library()->directory()) {}

  std::shared_ptr<PhotoLibraryStore> open() {
    NSErrorPtr error;
    auto store = PhotoLibraryStore::open(m_directory, &error);
    EXPECT_TRUE(store) << (error ? error->localizedDescription() : "");
    return store;
  }
  // What a change killed half-way leaves behind: a temporary copy, an original no row names.
  void leaveLeftovers() {
    std::ofstream(m_directory + "/.tmp/0F0F0F0F-0000-0000-0000-000000000000.part") << "half a copy";
    std::ofstream(m_directory + "/originals/0F0F0F0F-0000-0000-0000-000000000000.jpg") << "never committed";
  }

  testing::TemporaryPhotoLibrary m_library;
  const std::string m_directory;
};

TEST_F(PhotoLibraryStoreTest, LeftoversGoOnlyWhenTheLibraryOpensWithNoOtherUser) {
  const std::string picture = m_library.folder().file("kept.jpg");
  ASSERT_TRUE(TestPictures::writeJPEG(picture, 8, 8));
  std::string identifier;
  {
    auto store = open();
    PhotoLibraryChange change;
    change.collect([&] {
      identifier = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(picture))
                       ->placeholderForCreatedAsset()
                       ->localIdentifier();
    });
    ASSERT_EQ(store->commit(change), nullptr);
  }
  const std::string kept = identifier.substr(0, 36) + ".jpg";
  {
    // While another program has the library open, a leftover may be its change in flight.
    auto other = open();
    leaveLeftovers();
    auto second = open();
    EXPECT_EQ(fileNames(m_directory + "/originals").size(), 2u);
    EXPECT_EQ(fileNames(m_directory + "/.tmp").size(), 1u);
  }
  auto alone = open();
  EXPECT_EQ(fileNames(m_directory + "/originals"), std::set<std::string>{kept});
  EXPECT_TRUE(fileNames(m_directory + "/.tmp").empty());
  EXPECT_TRUE(alone->asset(identifier));
}

TEST_F(PhotoLibraryStoreTest, LibraryItCannotUseIsRefusedWithAReason) {
  ASSERT_TRUE(open());  // a library of this version
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((m_directory + "/Photos.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  NSErrorPtr error;
  EXPECT_FALSE(PhotoLibraryStore::open(m_directory, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->localizedDescription().find("newer version"), std::string::npos) << error->localizedDescription();

  const std::string notAFolder = m_library.folder().file("file");
  std::ofstream(notAFolder) << "x";
  error = nullptr;
  EXPECT_FALSE(PhotoLibraryStore::open(notAFolder + "/PhotoLibrary", &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain(), "NSPOSIXErrorDomain");
}

}  // namespace
}  // namespace platform
