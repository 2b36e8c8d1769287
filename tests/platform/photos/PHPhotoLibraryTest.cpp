/*
 * Drives a photo library in a temporary folder and judges it by what its handlers report, which
 * rows its store holds and which files lie in its folders. Work goes in as blocks that run on
 * another thread, so outcomes come back through promises and are awaited for a bounded time. The
 * fixture names the running program and gives it a library; the permission kept under that name
 * decides whether a change is made. Later tests hold the queue, interrupt it or share its folder
 * between two library objects, then check that rows and files still agree.
 */
#include "platform/photos/PHPhotoLibrary.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHAssetCollectionChangeRequest.h"
#include "platform/photos/PHPhotosError.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/ui/UIApplication.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/NoTerminalInput.h"
#include "platform/testing/PseudoTerminal.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedMainBundle.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestFiles.h"
#include "platform/testing/TestPictures.h"

namespace platform {
namespace {

using testing::NoTerminalInput;
using testing::TestFiles;
using testing::TestPictures;

// Longest wait for a handler or a child process. A callback that does not come fails its test
// instead of hanging the run, and a passing test is not slowed, since a wait ends as soon as its
// result is there.
constexpr auto kBoundedWait = std::chrono::seconds(30);
// The main bundle gets this name and the tests store answers under it. Both must be the same
// string, or the status a test sets is not the one the library reads back.
constexpr const char* kClient = "com.lumetra.LumetraAction";
// Asks for access as kClient at the terminal it is given, and exits with the answer.
const std::string kAskForAccess =
    std::string(LUMETRA_BINARY_DIR) + "/tests/helpers/ask-for-photo-access";

// googletest builds a new fixture for each test, so albums and pictures do not carry over from one
// test to the next.
class PHPhotoLibraryTest : public ::testing::Test {
 protected:
  // Declared before m_library, so the program has its identity before the library is built and
  // keeps it until the library is destroyed.
  testing::ScopedMainBundle m_bundle{kClient, NSBundle::defaultResourceDirectory()};

  // The handler's status, and whether it ran on another thread than the request.
  std::pair<PHAuthorizationStatus, bool> requestAuthorization() {
    // The thread's id travels with the status, because the handler itself is the one place that
    // can tell where it runs.
    std::promise<std::pair<PHAuthorizationStatus, std::thread::id>> answer;
    PHPhotoLibrary::requestAuthorization(
        [&](PHAuthorizationStatus status) { answer.set_value({status, std::this_thread::get_id()}); });
    // The handler may have answered already; the promise's shared state holds the value until the
    // future is taken.
    auto future = answer.get_future();
    EXPECT_EQ(future.wait_for(kBoundedWait), std::future_status::ready);
    auto [status, thread] = future.get();
    return {status, thread != std::this_thread::get_id()};
  }

  testing::TemporaryPhotoLibrary m_library;
};

// The block waits for a promise that is fulfilled after performChanges has returned. Were the
// block run inside the call, that wait would use up its 30 seconds and afterReturn would be false.
TEST_F(PHPhotoLibraryTest, ChangeBlockAndCompletionRunOffTheCallerAfterItReturns) {
  std::promise<void> returned;
  std::shared_future<void> returnedFuture = returned.get_future().share();
  std::promise<std::pair<bool, std::thread::id>> blockRan;
  std::promise<std::pair<bool, std::thread::id>> completed;

  m_library.library()->performChanges(
      [&] {
        // Sampled before anything else in the block, so it tells whether the caller had got its
        // return while the block was still under way.
        bool afterReturn = returnedFuture.wait_for(kBoundedWait) == std::future_status::ready;
        blockRan.set_value({afterReturn, std::this_thread::get_id()});
      },
      [&](bool success, NSErrorPtr) { completed.set_value({success, std::this_thread::get_id()}); });
  returned.set_value();

  auto blockFuture = blockRan.get_future();
  auto completionFuture = completed.get_future();
  // The completion is awaited first and with a limit. The block's own result is then taken without
  // one, which relies on the block having run before its completion.
  ASSERT_EQ(completionFuture.wait_for(kBoundedWait), std::future_status::ready);
  auto [afterReturn, blockThread] = blockFuture.get();
  auto [success, completionThread] = completionFuture.get();
  EXPECT_TRUE(afterReturn);
  EXPECT_NE(blockThread, std::this_thread::get_id());
  EXPECT_TRUE(success);
  EXPECT_NE(completionThread, std::this_thread::get_id());
}

// One picture is offered under each of the four statuses. The authorized case has to stay last:
// the refused ones expect a store without assets, and the last expects exactly the one it adds.
TEST_F(PHPhotoLibraryTest, AccessIsKeptPerProgramAndGuardsChanges) {
  // With no terminal to ask at, an undetermined status is answered as it stands, so
  // requestAuthorization() can be expected to return what was set in all four cases.
  NoTerminalInput noTerminal;
  const std::string picture = m_library.folder().file("a.jpg");
  ASSERT_TRUE(TestPictures::writeJPEG(picture, 8, 8));
  // A change made before the user has decided fails with the same error as one the user refused; a
  // restricted status has an error of its own.
  const struct {
    PHAuthorizationStatus status;
    std::optional<PHPhotosError> changeError;
  } cases[] = {
      {PHAuthorizationStatusNotDetermined, PHPhotosErrorAccessUserDenied},
      {PHAuthorizationStatusRestricted, PHPhotosErrorAccessRestricted},
      {PHAuthorizationStatusDenied, PHPhotosErrorAccessUserDenied},
      {PHAuthorizationStatusAuthorized, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    m_library.setAuthorizationStatus(kClient, c.status);
    // A different program is allowed throughout, so a library that mixed up the two names would
    // let the refused changes through.
    m_library.setAuthorizationStatus("com.example.Other", PHAuthorizationStatusAuthorized);
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), c.status);
    auto [answered, offThread] = requestAuthorization();
    EXPECT_EQ(answered, c.status);
    EXPECT_TRUE(offThread);
    // Another program of the user reads the same answer.
    EXPECT_EQ(PHPhotoLibrary::libraryAtPath(m_library.library()->directory())->store()->authorizationStatus(kClient),
              c.status);

    // Goes through sharedPhotoLibrary() instead of the fixture's library object, so the shared one
    // is shown to obey the same stored answer.
    NSErrorPtr error = testing::TemporaryPhotoLibrary::performChangesAndWait(*PHPhotoLibrary::sharedPhotoLibrary(), [&] {
      PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(picture));
    });
    if (c.changeError) {
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->code(), *c.changeError);
      // A refused change must leave no row behind, besides reporting its error.
      EXPECT_TRUE(m_library.store()->assets().empty());
    } else {
      EXPECT_EQ(error, nullptr);
      EXPECT_EQ(m_library.store()->assets().size(), 1u);
    }
  }
}

// Each row runs a helper process at a pseudo terminal and compares its exit status, how often the
// question was shown and what the store keeps afterwards.
TEST_F(PHPhotoLibraryTest, AsksAtATerminalOnceAndKeepsTheAnswer) {
  const std::map<std::string, std::string> questions = {
      {"en", "Allow LumetraAction to add photos to your photo library? [y/n]"},
      {"fr",
       "Autoriser LumetraAction \u00E0 ajouter des photos \u00E0 votre phototh\u00E8que ? [o/n]"},
      {"ja",
       "LumetraAction "
       "\u304C\u5199\u771F\u30E9\u30A4\u30D6\u30E9\u30EA\u306B\u5199\u771F\u3092\u8FFD\u52A0\u3059"
       "\u308B"
       "\u3053\u3068\u3092\u8A31\u53EF\u3057\u307E\u3059\u304B\uFF1F "
       "[\u306F\u3044/\u3044\u3044\u3048]"},
  };
  // The rows depend on their order, since a kept answer silences the next question. The French
  // "non" is stored as denied, so the row after it shows 0 questions; the reset clears it, the
  // Japanese yes is stored, and the last row is again not asked. A line that is no answer repeats
  // the question: "peut-être" and then "non" make 2.
  const struct {
    const char* language;
    const char* typed;  // "reset": the test forgets the answer; nothing typed: the answer is kept
    PHAuthorizationStatus answer;
    size_t asked;
    PHAuthorizationStatus kept;
  } cases[] = {
      {"en", "\x04", PHAuthorizationStatusNotDetermined, 1,
       PHAuthorizationStatusNotDetermined},  // end of input
      {"en", "\n\x04", PHAuthorizationStatusNotDetermined, 2, PHAuthorizationStatusNotDetermined},
      {"fr", "peut-\u00EAtre\nnon\n", PHAuthorizationStatusDenied, 2, PHAuthorizationStatusDenied},
      {"fr", "", PHAuthorizationStatusDenied, 0, PHAuthorizationStatusDenied},
      {"en", "reset", PHAuthorizationStatusNotDetermined, 0, PHAuthorizationStatusNotDetermined},
      {"ja", "\u306F\u3044\n", PHAuthorizationStatusAuthorized, 1, PHAuthorizationStatusAuthorized},
      {"en", "", PHAuthorizationStatusAuthorized, 0, PHAuthorizationStatusAuthorized},
  };
  testing::ScopedEnvironment environment;
  // LC_ALL outranks LANG, so it is removed to let LANG choose a UTF-8 locale, which the accented
  // and Japanese questions and answers need.
  environment.set("LC_ALL", std::nullopt).set("LANG", "C.UTF-8");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.typed);
    if (std::string(c.typed) == "reset") {
      m_library.setAuthorizationStatus(kClient, PHAuthorizationStatusNotDetermined);
      continue;
    }
    // Set before the child is started, because a process receives its environment at its start.
    environment.set("LANGUAGE", c.language);
    auto terminal = testing::PseudoTerminal::run(kAskForAccess, {});
    ASSERT_TRUE(terminal);
    terminal->type(c.typed);
    const std::optional<int> status = terminal->finish(kBoundedWait);
    const std::string& shown = terminal->shown();
    // A helper that was killed by a signal has no exit status to compare; one that outlasts the
    // wait gives no status at all. Both end the test with what the terminal showed.
    ASSERT_TRUE(status && WIFEXITED(*status)) << shown;
    EXPECT_EQ(WEXITSTATUS(*status), c.answer) << shown;
    size_t asked = 0;
    const std::string& question = questions.at(c.language);
    // Moves on one character past each hit, so the same question is not found twice and the search
    // ends when no later one is left.
    for (size_t at = shown.find(question); at != std::string::npos;
         at = shown.find(question, at + 1))
      ++asked;
    EXPECT_EQ(asked, c.asked) << shown;
    EXPECT_EQ(m_library.store()->authorizationStatus(kClient), c.kept);
  }
}

// The shared library is looked up again at each call: the same object comes back while the place
// is unchanged, and a second temporary library moves it to another directory while the first still
// exists.
TEST_F(PHPhotoLibraryTest, SharedLibraryFollowsTheUsersPlace) {
  auto first = PHPhotoLibrary::sharedPhotoLibrary();
  EXPECT_EQ(first->directory(), m_library.library()->directory());
  EXPECT_EQ(PHPhotoLibrary::sharedPhotoLibrary(), first);
  testing::TemporaryPhotoLibrary elsewhere;
  EXPECT_EQ(PHPhotoLibrary::sharedPhotoLibrary()->directory(), elsewhere.library()->directory());
}

// Changes asked for while the library's queue is busy wait, and are then committed as one group:
// one flush of each folder for all their originals, one transaction. A change whose original
// cannot be placed, or whose rows fail, fails alone and leaves nothing behind; the others land,
// and a later change finds what an earlier one of the group made.
TEST_F(PHPhotoLibraryTest, ChangesWaitingTogetherCommitAsOneGroupAndFailAlone) {
  // Each picture gets its own seed. The last two cases draw theirs inside their blocks or before
  // the queue is held, so a file exists by the time its change is collected.
  auto picture = [&](const std::string& name, uint32_t seed) {
    const std::string path = m_library.folder().file(name);
    EXPECT_TRUE(TestPictures::writeJPEG(path, 8, 8, seed));
    return NSURL::fileURLWithPath(path);
  };
  const std::string notAPicture = m_library.folder().file("notes.jpg");
  // Carries a picture's extension but holds plain text, so it is the content that makes this
  // original fail.
  std::ofstream(notAPicture) << "not a picture";
  // Finds the album or makes it, by title. The first case makes "Trip" and the last, waiting in
  // the same group, must find that one instead of making a second.
  auto intoTrip = [](const NSURL& url) {
    PHAssetCollectionChangeRequest::findOrCreationRequestForAssetCollectionWithTitle("Trip")
        ->addAssets({PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(url)
                         ->placeholderForCreatedAsset()});
  };
  // An album object whose identifier has no row in the store, so adding to it fails when the rows
  // are written, after the picture itself was acceptable.
  auto gone = std::make_shared<PHAssetCollection>("0000AAAA-0000-4000-8000-000000000000/L0/040",
                                                  "Gone", PHAssetCollectionTypeAlbum,
                                                  PHAssetCollectionSubtypeAlbumRegular);
  const NSURL first = picture("first.jpg", 1), last = picture("last.jpg", 4);
  const struct {
    const char* what;
    std::function<void()> block;
    std::optional<PHPhotosError> error;
  } cases[] = {
      {"lands", [&] { intoTrip(first); }, std::nullopt},
      {"one original cannot be placed",
       [&] {
         intoTrip(picture("second.jpg", 2));
         intoTrip(NSURL::fileURLWithPath(notAPicture));
       },
       PHPhotosErrorInvalidResource},
      {"rows fail",
       [&] {
         PHAssetCollectionChangeRequest::changeRequestForAssetCollection(gone)->addAssets(
             {PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(
                  picture("third.jpg", 3))
                  ->placeholderForCreatedAsset()});
       },
       PHPhotosErrorIdentifierNotFound},
      {"lands in the album the first made", [&] { intoTrip(last); }, std::nullopt},
  };

  auto library = m_library.library();
  auto store = m_library.store();
  // Taken before the queue is held, so the differences below cover the holding change as well as
  // the four cases.
  const PhotoLibraryStore::CommitCounts before = store->commitCounts();
  std::promise<void> busy, release;
  std::shared_future<void> released = release.get_future().share();
  // Occupies the queue with a change that asks for nothing, so that the four cases pile up behind
  // it.
  library->performChanges(
      [&] {
        busy.set_value();
        released.wait_for(kBoundedWait);
      },
      {});
  // The holding block must be running before the others are sent; otherwise they might not find
  // the queue busy and could be committed separately.
  ASSERT_EQ(busy.get_future().wait_for(kBoundedWait), std::future_status::ready);
  std::vector<std::future<NSErrorPtr>> outcomes;
  for (const auto& c : cases) {
    // A promise can be moved but not copied, so it is shared: the handler then stays copyable and
    // keeps the promise alive until it is called.
    auto outcome = std::make_shared<std::promise<NSErrorPtr>>();
    outcomes.push_back(outcome->get_future());
    library->performChanges(
        [&c] { c.block(); },
        [outcome](bool, NSErrorPtr error) { outcome->set_value(std::move(error)); });
  }
  release.set_value();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    ASSERT_EQ(outcomes[i].wait_for(kBoundedWait), std::future_status::ready);
    NSErrorPtr error = outcomes[i].get();
    EXPECT_EQ(error ? std::optional(error->code()) : std::nullopt, cases[i].error);
  }

  const PhotoLibraryStore::CommitCounts after = store->commitCounts();
  // One group and two changes: of the four cases, the first and the last land. The holding change
  // made nothing and is expected to add to neither figure.
  EXPECT_EQ(after.groups - before.groups, 1);
  EXPECT_EQ(after.changes - before.changes, 2);
  // Stays at 2 however many originals the group places; a flush for each picture would raise it.
  EXPECT_EQ(after.folderFlushes - before.folderFlushes, 2);
  const auto albums = store->topLevelCollections();
  // "Trip" alone: the album was made once, and the change naming "Gone" brought no album with it.
  ASSERT_EQ(albums.size(), 1u);
  std::set<std::string> names, originals;
  for (const auto& asset : store->assetsInCollection(albums.front().localIdentifier)) {
    names.insert(asset.originalFilename);
    originals.insert(asset.fileName);
  }
  EXPECT_EQ(names, (std::set<std::string>{"first.jpg", "last.jpg"}));
  // Rules out second.jpg, whose own picture was sound but whose change failed with its neighbour,
  // and third.jpg, whose rows failed.
  EXPECT_EQ(store->assets().size(), 2u);
  const std::string directory = library->directory();
  // Compared for equality in both directions: no file without a row, and no row without its file.
  EXPECT_EQ(TestFiles::names(directory + "/originals"), originals);
  EXPECT_EQ(TestFiles::names(directory + "/.tmp"), std::set<std::string>());
  EXPECT_EQ(store->integrityProblems(), std::vector<std::string>());
}

// The program's interrupt stops the library: by the time the interrupt's handlers return, the
// group under way has finished or been undone, so nothing is half-written, and every change not
// made by then fails as cancelled.
TEST_F(PHPhotoLibraryTest, AnInterruptEndsTheGroupUnderWayAndTakesNoMoreChanges) {
  // Enough changes that some should still be waiting when the interrupt comes; the check on made
  // further down confirms it.
  constexpr int kChanges = 40;
  auto library = m_library.library();
  auto store = m_library.store();
  std::vector<std::future<NSErrorPtr>> outcomes;
  for (int i = 0; i < kChanges; ++i) {
    const std::string picture = m_library.folder().file("p" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(TestPictures::writeJPEG(picture, 64, 48, i));
    auto outcome = std::make_shared<std::promise<NSErrorPtr>>();
    outcomes.push_back(outcome->get_future());
    library->performChanges(
        [picture] {
          PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(picture));
        },
        [outcome](bool, NSErrorPtr error) { outcome->set_value(std::move(error)); });
  }
  // Waits for a first committed change, so the interrupt falls into work under way and not before
  // it.
  ASSERT_TRUE(testing::eventually([&] { return store->commitCounts().changes > 0; }));
  UIApplication::sharedApplication()->interrupt();

  // Rows and folders are compared before the outcomes are awaited, because the folder has to be in
  // order as soon as interrupt() returns.
  const std::string directory = library->directory();
  std::set<std::string> named;
  for (const auto& asset : store->assets())
    named.insert(asset.fileName);
  EXPECT_EQ(TestFiles::names(directory + "/.tmp"), std::set<std::string>());
  EXPECT_EQ(TestFiles::names(directory + "/originals"), named);
  size_t made = 0;
  // A change either succeeded or was cancelled; another error fails the test. Successes are
  // counted to be held against the rows in the store.
  for (auto& outcome : outcomes) {
    ASSERT_EQ(outcome.wait_for(kBoundedWait), std::future_status::ready);
    const NSErrorPtr error = outcome.get();
    if (error)
      EXPECT_EQ(error->code(), PHPhotosErrorUserCancelled) << error->localizedDescription();
    else
      ++made;
  }
  // A change reported as made has its row and one reported as cancelled has none, or these counts
  // would differ.
  EXPECT_EQ(made, named.size());
  EXPECT_EQ(store->assets().size(), made);
  // If all 40 had landed, the interrupt would have stopped nothing and the checks above would have
  // shown nothing.
  EXPECT_LT(made, static_cast<size_t>(kChanges)) << "the interrupt came after every change";
  // The stop is lasting: a change asked for afterwards is refused too, even one that needs no
  // picture.
  const NSErrorPtr later = m_library.performChangesAndWait(
      [] { PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Later"); });
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->code(), PHPhotosErrorUserCancelled);
}

// Two library objects change one folder at once, both adding to the same album; no change may fail
// or be lost to the other's writing.
TEST_F(PHPhotoLibraryTest, TwoLibrariesOnOneFolderChangeItTogether) {
  std::string albumId;
  // The album is committed before the race begins, so both libraries can refer to it by the
  // identifier taken here.
  ASSERT_EQ(m_library.performChangesAndWait([&] {
    albumId = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Shared")
                  ->placeholderForCreatedAssetCollection()
                  ->localIdentifier();
  }),
            nullptr);
  auto album = std::make_shared<PHAssetCollection>(albumId, "Shared", PHAssetCollectionTypeAlbum,
                                                   PHAssetCollectionSubtypeAlbumRegular);
  std::vector<std::shared_ptr<PHPhotoLibrary>> libraries{
      m_library.library(), PHPhotoLibrary::libraryAtPath(m_library.library()->directory())};
  constexpr int kChangesEach = 8;
  std::vector<std::string> pictures;
  for (int i = 0; i < kChangesEach; ++i) {
    pictures.push_back(m_library.folder().file("p" + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(TestPictures::writeJPEG(pictures.back(), 64, 48, i));
  }

  std::vector<std::future<NSErrorPtr>> outcomes;
  for (int i = 0; i < kChangesEach; ++i) {
    // Both libraries are given the same picture in turn, so their changes overlap in time and in
    // content.
    for (const auto& library : libraries) {
      auto outcome = std::make_shared<std::promise<NSErrorPtr>>();
      outcomes.push_back(outcome->get_future());
      // The picture's path is copied into the block, which may run after the loop has moved on to
      // the next one.
      library->performChanges(
          [&, picture = pictures[i]] {
            auto asset = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(picture));
            PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album)->addAssets(
                {asset->placeholderForCreatedAsset()});
          },
          [outcome](bool, NSErrorPtr error) { outcome->set_value(std::move(error)); });
    }
  }
  for (auto& outcome : outcomes) {
    ASSERT_EQ(outcome.wait_for(kBoundedWait), std::future_status::ready);
    EXPECT_EQ(outcome.get(), nullptr);
  }
  auto store = m_library.store();
  // 8 pictures through 2 libraries make 16 assets: the same file added twice counts as two, and
  // the album has to hold both.
  EXPECT_EQ(store->assets().size(), 2u * kChangesEach);
  EXPECT_EQ(store->assetsInCollection(albumId).size(), 2u * kChangesEach);
}

}  // namespace
}  // namespace platform
