/*
 * Builds small trees of albums, folders and smart albums through change requests and reads them
 * back through fetches. Identifiers are taken from placeholders inside the change blocks and serve
 * afterwards to find the same collections, as titles may repeat. describe() turns a fetch result
 * into text, so that kind, title and order are compared in one go. The last test runs changes that
 * must fail and compares the tree with a description taken beforehand.
 */
#include "platform/photos/PHCollectionList.h"

#include <gtest/gtest.h>

#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHAssetCollection.h"
#include "platform/photos/PHAssetCollectionChangeRequest.h"
#include "platform/photos/PHCollectionListChangeRequest.h"
#include "platform/photos/PHFetchOptions.h"
#include "platform/photos/PHPhotosError.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestPictures.h"

namespace platform {
namespace {

using testing::TestPictures;

// One line per collection: "album Title", "smart Title", "folder Title"; "(none)" for no title.
std::string describe(const PHFetchResult<PHCollection>& result) {
  std::string text;
  result.enumerateObjectsUsingBlock([&](const std::shared_ptr<PHCollection>& collection, size_t, bool*) {
    std::string kind = "folder";
    // Albums and smart albums share one class and differ in their type; whatever is not of that
    // class counts as a folder.
    if (auto album = std::dynamic_pointer_cast<PHAssetCollection>(collection)) {
      kind = album->assetCollectionType() == PHAssetCollectionTypeSmartAlbum ? "smart" : "album";
      // Checked in the helper, so each test that describes a result also verifies that an album's
      // subtype agrees with its type.
      EXPECT_EQ(album->assetCollectionSubtype(), album->assetCollectionType() == PHAssetCollectionTypeSmartAlbum
                                                     ? PHAssetCollectionSubtypeSmartAlbumGeneric
                                                     : PHAssetCollectionSubtypeAlbumRegular);
    }
    text += kind + " " + collection->localizedTitle().value_or("(none)") + "\n";
  });
  return text;
}

class PHCollectionListTest : public ::testing::Test {
 protected:
  // Ties a fetch to the fixture's library. Each call makes a new object, so no fetch sees options
  // changed for another.
  std::shared_ptr<PHFetchOptions> options() {
    auto options = std::make_shared<PHFetchOptions>();
    options->setPhotoLibrary(m_library.library());
    return options;
  }
  // Gives null when nothing matches, a folder's identifier included, because this fetch answers
  // albums only.
  std::shared_ptr<PHAssetCollection> album(const std::string& identifier) {
    return PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({identifier}, options()).firstObject();
  }
  // Keeps the order the store gives, which is what the test of album order relies on; duplicates
  // would show up as repeated names.
  std::vector<std::string> assetNames(const std::string& albumIdentifier) {
    std::vector<std::string> names;
    for (const auto& asset : m_library.store()->assetsInCollection(albumIdentifier))
      names.push_back(asset.originalFilename);
    return names;
  }
  std::string picture(const std::string& name) {
    std::string path = m_library.folder().file(name);
    EXPECT_TRUE(TestPictures::writeJPEG(path, 8, 8));
    return path;
  }

  testing::TemporaryPhotoLibrary m_library;
};

TEST_F(PHCollectionListTest, TopLevelHoldsAlbumsFoldersAndSmartAlbumsInCreationOrder) {
  std::string tripsId, romeId;
  // The collections are made in three separate changes, so the order checked below has to hold
  // across changes as well as within one.
  ASSERT_EQ(m_library.performChangesAndWait([] {
    PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Sent to Lumetra");
  }),
            nullptr);
  ASSERT_EQ(m_library.performChangesAndWait([&] {
    auto trips = PHCollectionListChangeRequest::creationRequestForCollectionListWithTitle("Trips");
    // The same title as the album of the first change. A creation request makes a second album and
    // does not look for the existing one.
    auto rome = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Sent to Lumetra");
    // The album has not been committed yet, so the folder refers to it by its placeholder. Both
    // are made, and joined, in this one change.
    trips->addChildCollections({rome->placeholderForCreatedAssetCollection()});
    PHAssetCollectionChangeRequest::creationRequestForSmartAlbumWithTitle("Sent to Lumetra");
    tripsId = trips->placeholderForCreatedCollectionList()->localIdentifier();
    romeId = rome->placeholderForCreatedAssetCollection()->localIdentifier();
  }),
            nullptr);
  ASSERT_EQ(m_library.performChangesAndWait([] {
    PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(std::nullopt);
    // Differs from the earlier title in case alone and must remain an album of its own, with its
    // spelling kept.
    PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("sent to lumetra");
  }),
            nullptr);

  // The album moved into the folder is no longer at the top.
  EXPECT_EQ(describe(PHCollectionList::fetchTopLevelUserCollectionsWithOptions(options())),
            "album Sent to Lumetra\n"
            "folder Trips\n"
            "smart Sent to Lumetra\n"
            "album (none)\n"
            "album sent to lumetra\n");
  // Index 1 is "Trips" in the order just checked. The fetch returns the common base class, so the
  // cast also confirms that this entry is a folder.
  auto trips = std::dynamic_pointer_cast<PHCollectionList>(
      PHCollectionList::fetchTopLevelUserCollectionsWithOptions(options()).objectAtIndex(1));
  ASSERT_TRUE(trips);
  EXPECT_EQ(trips->localIdentifier(), tripsId);
  auto inTrips = PHCollection::fetchCollectionsInCollectionList(trips, options());
  EXPECT_EQ(describe(inTrips), "album Sent to Lumetra\n");
  // The title could not settle this, since the album left at the top has the same one. The
  // identifier proves that the album in the folder is the one made in the second change.
  EXPECT_EQ(inTrips.firstObject()->localIdentifier(), romeId);
}

TEST_F(PHCollectionListTest, FetchByIdentifiersAnswersOnlyAlbumsInCreationOrder) {
  std::vector<std::string> ids;
  ASSERT_EQ(m_library.performChangesAndWait([&] {
    for (const char* title : {"First", "Second"}) {
      ids.push_back(PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(title)
                        ->placeholderForCreatedAssetCollection()
                        ->localIdentifier());
    }
    ids.push_back(PHCollectionListChangeRequest::creationRequestForCollectionListWithTitle("Folder")
                      ->placeholderForCreatedCollectionList()
                      ->localIdentifier());
  }),
            nullptr);

  // Five identifiers give two albums: ids[2] is a folder and the third entry is unknown, so both
  // are left out, and ids[1] is named twice but answered once. The albums are asked for in
  // reverse, yet come back in the order they were created.
  auto found = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers(
      {ids[2], ids[1], "00000000-0000-0000-0000-000000000000/L0/040", ids[0], ids[1]}, options());
  ASSERT_EQ(found.count(), 2u);
  EXPECT_EQ(found.objectAtIndex(0)->localIdentifier(), ids[0]);
  EXPECT_EQ(found.objectAtIndex(0)->localizedTitle(), "First");
  EXPECT_EQ(found.objectAtIndex(1)->localIdentifier(), ids[1]);
  // An empty list means no albums, not all of them, and firstObject() of an empty result is null.
  EXPECT_EQ(PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({}, options()).firstObject(), nullptr);
}

TEST_F(PHCollectionListTest, AlbumsKeepAssetsInTheOrderTheyWereAdded) {
  const std::string a = picture("a.jpg"), b = picture("b.jpg");
  std::string albumId, firstAsset;
  ASSERT_EQ(m_library.performChangesAndWait([&] {
    auto album = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Album");
    // The asset and the album are made in the same change, so the asset is added through its
    // placeholder.
    auto asset = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(a));
    album->addAssets({asset->placeholderForCreatedAsset()});
    albumId = album->placeholderForCreatedAssetCollection()->localIdentifier();
    firstAsset = asset->placeholderForCreatedAsset()->localIdentifier();
  }),
            nullptr);
  // A later change adds to the album it fetched; an asset already there stays where it is.
  ASSERT_EQ(m_library.performChangesAndWait([&] {
    auto asset = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(b));
    // The new b.jpg is listed before a.jpg, which the album already holds. Moving a.jpg to its
    // place in this list would give b, a, and adding it again would give a, b, a; the expected a,
    // b shows that it kept its first place. A plain PHObject with the identifier is enough to name
    // an existing asset.
    PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album(albumId))
        ->addAssets({asset->placeholderForCreatedAsset(), std::make_shared<PHObject>(firstAsset)});
  }),
            nullptr);
  EXPECT_EQ(assetNames(albumId), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(PHCollectionListTest, ChangesTheTreeCannotTakeFailWhole) {
  const std::string a = picture("a.jpg");
  std::string outerId, innerId, smartId;
  // Sets up the tree that each case below tries to change: Outer holding Inner, and a smart album
  // beside them.
  ASSERT_EQ(m_library.performChangesAndWait([&] {
    auto outer = PHCollectionListChangeRequest::creationRequestForCollectionListWithTitle("Outer");
    auto inner = PHCollectionListChangeRequest::creationRequestForCollectionListWithTitle("Inner");
    outer->addChildCollections({inner->placeholderForCreatedCollectionList()});
    auto smart = PHAssetCollectionChangeRequest::creationRequestForSmartAlbumWithTitle("Smart");
    outerId = outer->placeholderForCreatedCollectionList()->localIdentifier();
    innerId = inner->placeholderForCreatedCollectionList()->localIdentifier();
    smartId = smart->placeholderForCreatedAssetCollection()->localIdentifier();
  }),
            nullptr);
  // Builds a folder object from its identifier and title without a fetch. Requests and fetches
  // then go by the identifier.
  auto folder = [&](const std::string& id, const char* title) {
    return std::make_shared<PHCollectionList>(id, title);
  };

  const struct {
    const char* what;
    // The blocks capture the identifiers and the picture's path by reference and run later, inside
    // the loop, while those locals are still alive.
    std::function<void()> block;
    PHPhotosError code;
  } cases[] = {
      {"a folder into a folder inside it",
       [&] {
         // Outer already holds Inner, so this would close a ring of two folders, and neither could
         // be reached from the top level any more.
         PHCollectionListChangeRequest::changeRequestForCollectionList(folder(innerId, "Inner"))
             ->addChildCollections({std::make_shared<PHObject>(outerId)});
       },
       PHPhotosErrorChangeNotSupported},
      {"a folder into itself",
       [&] {
         // The shortest such ring, a single folder that is its own parent.
         PHCollectionListChangeRequest::changeRequestForCollectionList(folder(outerId, "Outer"))
             ->addChildCollections({std::make_shared<PHObject>(outerId)});
       },
       PHPhotosErrorChangeNotSupported},
      {"an asset into a smart album",
       [&] {
         // The picture is valid and an ordinary album could take it. Since the smart album refuses
         // it, the asset made in the same change must go too.
         auto asset = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(a));
         PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album(smartId))
             ->addAssets({asset->placeholderForCreatedAsset()});
       },
       PHPhotosErrorChangeNotSupported},
      {"an asset the library does not have",
       [&] {
         // The identifier has the right form but belongs to no asset, so it can only be refused by
         // looking it up.
         PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("New")->addAssets(
             {std::make_shared<PHObject>("00000000-0000-0000-0000-000000000000/L0/001")});
       },
       PHPhotosErrorIdentifierNotFound},
  };
  // Taken once, before the first case. If one case left something behind, the comparisons after it
  // would fail as well.
  const std::string before = describe(PHCollectionList::fetchTopLevelUserCollectionsWithOptions(options()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NSErrorPtr error = m_library.performChangesAndWait([&] {
      // A harmless album made first in each change. If it turned up at the top level afterwards,
      // the change would have been kept in part.
      PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Made in the same change");
      c.block();
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), c.code);
    EXPECT_EQ(describe(PHCollectionList::fetchTopLevelUserCollectionsWithOptions(options())), before);
    // The top-level list does not show what is inside a folder, so the contents of Outer are
    // compared separately.
    EXPECT_EQ(describe(PHCollection::fetchCollectionsInCollectionList(folder(outerId, "Outer"), options())),
              "folder Inner\n");
    EXPECT_TRUE(m_library.store()->assets().empty());
  }
}

}  // namespace
}  // namespace platform
