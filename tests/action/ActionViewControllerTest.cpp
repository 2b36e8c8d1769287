/*
 * Runs the photo library controller from shared items to the opened URL, against a temporary
 * library, recorded alerts and openings, and a clock the tests move themselves. The fixture ties
 * these to the process-wide application object; start() wraps files in an extension request and
 * shows the controller, and runToTheEnd() takes it past the finish, the three-second delay and the
 * opener's answer. The tests then compare library contents, opened URLs, alerts and exit status.
 * Two tests build their request or call the album lookup by hand, and the last one checks the
 * access question's translations without the fixture.
 */
#include "action/ActionViewController.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/ProductConstants.h"
#include "common/Utilities_Common.h"
#include "pipeline/ImportRun.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/extension/PictureFileItemProvider.h"
#include "platform/extension/UnsharedItemProvider.h"
#include "platform/photos/PHAssetCollectionChangeRequest.h"
#include "platform/photos/PHCollectionListChangeRequest.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/testing/NoTerminalInput.h"
#include "platform/testing/RecordingLog.h"
#include "platform/testing/RecordingPresentationHost.h"
#include "platform/testing/RecordingURLOpener.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedMainBundle.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestPictures.h"
#include "platform/types/UTType.h"
#include "platform/ui/CAShapeLayer.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using lumetra::ActionViewController;
using platform::testing::TemporaryPhotoLibrary;

// Access is kept per client, so the fixture's bundle must carry this same identifier, or the
// status set by a test would apply to someone else.
const std::string kClient(lumetra::kLumetraActionBundleIdentifier);
const std::string kAlbumTitle = "Sent to Lumetra";

// The placeholder is reached inside the change block, so its identifier is copied out there. A
// failed change is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::string createCollection(TemporaryPhotoLibrary& library,
                             const std::function<std::shared_ptr<PHObjectPlaceholder>()>& request) {
  std::string identifier;
  EXPECT_EQ(library.performChangesAndWait([&] { identifier = request()->localIdentifier(); }), nullptr);
  return identifier;
}

std::string createAlbum(TemporaryPhotoLibrary& library, const std::string& title) {
  return createCollection(library, [&] {
    return PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(title)
        ->placeholderForCreatedAssetCollection();
  });
}

class ActionViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory has to exist before TMPDIR names it; temporary files then land inside the
    // test's own folder.
    std::filesystem::create_directories(library.folder().file("tmp"));
    environment.set("TMPDIR", library.folder().file("tmp"));
    library.setAuthorizationStatus(kClient, PHAuthorizationStatusAuthorized);
    application->setPresentationHost(host);
  }
  void TearDown() override {
    // Nothing of a run may outlive the test that started it.
    env.runUntilIdle();
    // The application object is shared by the whole process: a window or host left on it would
    // still be there for the next test.
    application->setKeyWindow(nullptr);
    application->setPresentationHost(nullptr);
  }

  std::string picture(const std::string& name, uint32_t seed = 0) {
    const std::string path = library.folder().file(name);
    EXPECT_TRUE(platform::testing::TestPictures::writeJPEG(path, 64, 48, seed));
    return path;
  }
  // Shows the controller in the key window, as the program does, sharing `files`.
  void start(const std::vector<std::string>& files) {
    std::vector<std::shared_ptr<NSItemProvider>> attachments;
    for (const std::string& file : files) {
      // Every file is offered as a JPEG whatever it holds, so a text file named "notes.jpg" gets
      // past the type check and fails only when it is imported.
      attachments.push_back(
          std::make_shared<PictureFileItemProvider>(NSURL::fileURLWithPath(file), std::string(kUTTypeJPEG)));
      attachments.back()->setSuggestedName(file);
    }
    auto item = std::make_shared<NSExtensionItem>();
    item->setAttachments(attachments);
    // The context is attached before the controller becomes the window's root, because showing it
    // can already start the run that reads the attachments.
    controller->setExtensionContext(std::make_shared<NSExtensionContext>(NSExtensionContext::Items{item}));
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
    application->setKeyWindow(window);
    window->setRootViewController(controller);
    controller->viewWillAppear(false);
  }
  bool completed() const { return controller->extensionContext()->isRequestCompleted(); }
  // Finished and completed are two moments: the label changes first, and the request ends only
  // when the editor is asked for. A run refused access completes without that wait.
  bool finished() const {
    return controller->fileStatusLabel()->text() == lumetra::localizedString("File Status Finished");
  }
  // Runs to the finish, then to the moment the editor is asked for (3.0 s later), then until the
  // opener has answered.
  void runToTheEnd() {
    // A failing ASSERT leaves only this helper, and the test that called it goes on with its own
    // checks.
    ASSERT_TRUE(env.runUntil([&] { return finished(); }));
    env.fastForwardBy(3s);
    // The opener answers on its own time, so moving the clock is not enough; the count of openings
    // still pending tells when it has.
    ASSERT_TRUE(env.runUntil([&] { return application->pendingURLOpenings() == 0; }));
  }
  // Looks for a part of a line, so callers can give the fixed beginning of a message, such as
  // "notes.jpg: ", without the reason that follows it.
  bool logged(const std::string& text) const {
    for (const std::string& line : log.lines()) {
      if (line.find(text) != std::string::npos)
        return true;
    }
    return false;
  }

  // Members are built from here downwards and destroyed in reverse, so the task environment and
  // the bundle exist before the library and the controller, and outlast them.
  platform::testing::TaskEnvironment env;
  // The program's identity: the library's access is asked and kept for it.
  platform::testing::ScopedMainBundle bundle{kClient, LUMETRA_SOURCE_DIR "/resources"};
  TemporaryPhotoLibrary library;
  platform::testing::ScopedEnvironment environment;
  platform::testing::RecordingLog log;
  platform::testing::RecordingURLOpener opener;
  std::shared_ptr<UIApplication> application = UIApplication::sharedApplication();
  std::shared_ptr<platform::testing::RecordingPresentationHost> host =
      std::make_shared<platform::testing::RecordingPresentationHost>();
  // Tests that start more than one run put a new controller here before each.
  std::shared_ptr<ActionViewController> controller = std::make_shared<ActionViewController>();
};

// Calls the album lookup directly, without a run. Each case prepares a library and tells which
// album must be found; an empty string means that nothing there may match and a new album is due.
TEST_F(ActionViewControllerTest, AlbumIsTheLaterTopLevelRegularAlbumOfTheExactTitleOrANewOne) {
  struct Case {
    const char* what;
    // Prepares the library; answers the album expected to be found, or nothing for a new one.
    std::function<std::string(TemporaryPhotoLibrary&)> prepare;
  };
  const Case cases[] = {
      {"two matches", [](TemporaryPhotoLibrary& l) {
         // Only the second identifier is returned, so an answer naming the first album fails the
         // case.
         createAlbum(l, kAlbumTitle);
         return createAlbum(l, kAlbumTitle);
       }},
      {"other letter case", [](TemporaryPhotoLibrary& l) {
         // Differs from the wanted title in the first letter's case alone.
         createAlbum(l, "sent to Lumetra");
         return std::string();
       }},
      {"inside a folder", [](TemporaryPhotoLibrary& l) {
         // Folder and album are made in one change, so the album is put into the folder through
         // its placeholder. The folder alone counts as top-level: one collection before the
         // lookup, two after it.
         EXPECT_EQ(l.performChangesAndWait([] {
           auto folder = PHCollectionListChangeRequest::creationRequestForCollectionListWithTitle("Trips");
           auto album = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle(kAlbumTitle);
           folder->addChildCollections({album->placeholderForCreatedAssetCollection()});
         }),
                   nullptr);
         return std::string();
       }},
      {"smart album", [](TemporaryPhotoLibrary& l) {
         // The title matches but the kind does not; the subtype check at the end makes sure the
         // answer is a regular album.
         createCollection(l, [] {
           return PHAssetCollectionChangeRequest::creationRequestForSmartAlbumWithTitle(kAlbumTitle)
               ->placeholderForCreatedAssetCollection();
         });
         return std::string();
       }},
      {"a folder of that title", [](TemporaryPhotoLibrary& l) {
         // A folder is a collection too, and appears among the top-level ones, so title and level
         // alone must not decide.
         createCollection(l, [] {
           return PHCollectionListChangeRequest::creationRequestForCollectionListWithTitle(kAlbumTitle)
               ->placeholderForCreatedCollectionList();
         });
         return std::string();
       }},
      {"empty library", [](TemporaryPhotoLibrary&) { return std::string(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The controller is not handed this library: the test relies on the newest temporary library
    // being the one it reaches. Access is granted again because each library keeps its own.
    TemporaryPhotoLibrary caseLibrary;
    caseLibrary.setAuthorizationStatus(kClient, PHAuthorizationStatusAuthorized);
    const std::string expected = c.prepare(caseLibrary);
    // Counted after the preparation, so that only what the lookup itself adds shows up as a
    // difference.
    const size_t before = caseLibrary.store()->topLevelCollections().size();

    // The outer optional tells "not answered yet" from "answered with no album"; the two ASSERTs
    // below check these in turn.
    std::optional<std::shared_ptr<PHAssetCollection>> answer;
    controller->findOrCreateSpecialAlbumWithCompletion([&](std::shared_ptr<PHAssetCollection> album) {
      EXPECT_TRUE(DispatchQueue::main()->isCurrent());
      answer = album;
    });
    ASSERT_TRUE(env.runUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    const auto collections = caseLibrary.store()->topLevelCollections();
    if (!expected.empty()) {
      EXPECT_EQ((*answer)->localIdentifier(), expected);
      // An unchanged count rules out that a new album was made beside the one found.
      EXPECT_EQ(collections.size(), before);
    } else {
      ASSERT_EQ(collections.size(), before + 1);  // a new top-level album, after the others
      EXPECT_EQ(collections.back().localIdentifier, (*answer)->localIdentifier());
      EXPECT_EQ(collections.back().title, kAlbumTitle);
      EXPECT_EQ((*answer)->assetCollectionSubtype(), PHAssetCollectionSubtypeAlbumRegular);
    }
  }
}

TEST_F(ActionViewControllerTest, SeveralPhotosGoIntoTheAlbumAndTheEditorShowsIt) {
  // Made beforehand, so its identifier is known and the run has to find this album instead of
  // making one.
  const std::string albumID = createAlbum(library, kAlbumTitle);
  start({picture("a.jpg", 1), picture("b.jpg", 2)});
  runToTheEnd();
  auto store = library.store();
  ASSERT_EQ(store->assets().size(), 2u);
  EXPECT_EQ(store->assetsInCollection(albumID).size(), 2u);
  EXPECT_EQ(controller->assetCollectionID(), albumID);
  // The whole list is compared, so a second opening, or one for a single photo, would fail here as
  // well.
  EXPECT_EQ(opener.openedURLs(), std::vector<std::string>{"lumetra://view?assetCollectionID=" + albumID});
  EXPECT_TRUE(completed());
  EXPECT_EQ(controller->extensionExitStatus(), 0);
}

TEST_F(ActionViewControllerTest, OnePhotoOpensInTheEditorThreeSecondsAfterTheFinish) {
  start({picture("only.jpg")});
  ASSERT_TRUE(env.runUntil([&] { return finished(); }));
  // 2.9 s must show nothing yet; the 0.1 s added below reaches 3.0 s exactly, which pins the delay
  // from both sides.
  env.fastForwardBy(2900ms);
  EXPECT_TRUE(opener.openedURLs().empty());
  EXPECT_FALSE(completed());
  env.fastForwardBy(100ms);
  // Checked before waiting for the opener: the request ends when the editor is asked for, not when
  // the opener answers.
  EXPECT_TRUE(completed());
  ASSERT_TRUE(env.runUntil([&] { return application->pendingURLOpenings() == 0; }));

  const auto assets = library.store()->assets();
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(opener.openedURLs(), std::vector<std::string>{"lumetra://edit?assetID=" + assets[0].localIdentifier});
  // The album did not exist: it was made, and holds the photo.
  const auto albums = library.store()->collectionsContainingAsset(assets[0].localIdentifier);
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(albums[0].title, kAlbumTitle);
}

TEST_F(ActionViewControllerTest, WhenTheAlbumCannotBeMadeThePhotosAreStillImported) {
  {
    // The database itself refuses new collections; assets still go in.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((library.store()->directory() + "/Photos.sqlite").c_str(), &db), SQLITE_OK);
    // The trigger is stored in the database file, so it also binds the library's own connection
    // after this one is closed. It aborts inserts into the collection table only.
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER no_albums BEFORE INSERT ON collection "
                           "BEGIN SELECT RAISE(ABORT, 'no new albums'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  start({picture("only.jpg")});
  runToTheEnd();
  // The failure is told in the log alone. Without an album there is no album identifier either,
  // and the single photo decides the URL.
  EXPECT_TRUE(logged("Error creating folders: "));
  EXPECT_FALSE(controller->assetCollection());
  EXPECT_FALSE(controller->assetCollectionID());
  const auto assets = library.store()->assets();
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_TRUE(library.store()->topLevelCollections().empty());
  EXPECT_EQ(opener.openedURLs(), std::vector<std::string>{"lumetra://edit?assetID=" + assets[0].localIdentifier});
  // An album that cannot be made does not count as a failed item.
  EXPECT_EQ(controller->extensionExitStatus(), 0);
}

TEST_F(ActionViewControllerTest, WithoutAccessTheRunEndsAtOnceAndExplainsWhy) {
  // Nobody can answer an access question during this test, so the undetermined case has to end
  // without access too.
  platform::testing::NoTerminalInput noTerminal;
  struct Case {
    PHAuthorizationStatus status;
    std::optional<std::string> message;  // the alert's, if one is shown
  };
  // Denied and restricted access each show an alert with a text of their own; undetermined access
  // shows none.
  const Case cases[] = {
      {PHAuthorizationStatusDenied, "Lumetra needs access to the Photo Library"},
      {PHAuthorizationStatusRestricted, "Restricted: Lumetra needs access to the Photo Library"},
      {PHAuthorizationStatusNotDetermined, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    library.setAuthorizationStatus(kClient, c.status);
    controller = std::make_shared<ActionViewController>();
    // The host is kept across the cases and collects their alerts, so each case compares with the
    // count it started from: 0 to 1, 1 to 2, then 2 to 2.
    const size_t alertsBefore = host->alerts().size();
    const Duration startedAt = env.elapsed();
    start({picture("kept-out.jpg")});
    ASSERT_TRUE(env.runUntil([&] { return completed(); }));
    // Equal times mean that the request ended without any delay, unlike the three seconds after a
    // finished import.
    EXPECT_EQ(env.elapsed(), startedAt);
    // 3 stands for refused access here; failed items give 1 and a request without pictures gives 2
    // in the tests below.
    EXPECT_EQ(controller->extensionExitStatus(), 3);
    // The alert is due 200 ms after the end: none at 199, then one more millisecond. The hour that
    // follows would bring out a second alert, or one in the case that expects none.
    env.fastForwardBy(199ms);
    EXPECT_EQ(host->alerts().size(), alertsBefore);
    env.fastForwardBy(1ms);
    env.fastForwardBy(1h);
    ASSERT_EQ(host->alerts().size(), alertsBefore + (c.message ? 1 : 0));
    if (c.message) {
      const auto alert = host->alerts().back();
      // The texts are keys of the program's string table.
      EXPECT_EQ(alert->title(), lumetra::localizedString("Cannot Proceed"));
      // The refusal's message, then the way to allow access later, which works as given.
      EXPECT_EQ(alert->message(), lumetra::localizedString(*c.message) +
                                      "\n\nTo allow access later, run: "
                                      "lumetra-photos access LumetraAction grant");
      ASSERT_EQ(alert->actions().size(), 1u);
      EXPECT_EQ(alert->actions()[0]->title(), lumetra::localizedString("Cancel"));
    }
    EXPECT_TRUE(library.store()->topLevelCollections().empty());  // nothing was looked for or made
    EXPECT_TRUE(library.store()->assets().empty());
    EXPECT_TRUE(opener.openedURLs().empty());
  }
}

TEST_F(ActionViewControllerTest, AFailedImportWaitsForTheAlertAndOpensNoAssetThatDoesNotExist) {
  const std::string notAPicture = library.folder().file("notes.jpg");
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // run reads the file.
  std::ofstream(notAPicture) << "not a picture at all";
  start({notAPicture});
  ASSERT_TRUE(env.runUntil([&] { return !host->alerts().empty(); }));
  const auto alert = host->alerts().front();
  EXPECT_EQ(alert->title(), "Error");
  EXPECT_FALSE(alert->message().empty());
  EXPECT_TRUE(logged("Failed to add asset at url '"));
  // An hour with the alert unanswered: the run neither finishes nor opens anything by itself.
  env.fastForwardBy(1h);
  EXPECT_FALSE(finished());
  EXPECT_TRUE(opener.openedURLs().empty());

  // Answering the alert is what lets the run go on to its finish.
  alert->tapAction(alert->actions().at(0));
  runToTheEnd();
  // The identifier reserved in the failed change names nothing: the editor is shown the album.
  EXPECT_TRUE(controller->assetIDsCreated().empty());
  EXPECT_TRUE(library.store()->assets().empty());
  // An ASSERT, since the identifier is dereferenced in the next check.
  ASSERT_TRUE(controller->assetCollectionID());
  EXPECT_EQ(opener.openedURLs(),
            std::vector<std::string>{"lumetra://view?assetCollectionID=" + *controller->assetCollectionID()});
  EXPECT_TRUE(logged("notes.jpg: "));  // the failed item, by name, beside the alert
  // The run reaches its end and opens the editor, yet the exit status still tells that an item
  // failed.
  EXPECT_EQ(controller->extensionExitStatus(), 1);
}

// One picture imported beside one that fails: the editor opens on the one that exists.
TEST_F(ActionViewControllerTest, OnlyCreatedAssetsChooseTheEditorsCommand) {
  const std::string notAPicture = library.folder().file("broken.jpg");
  std::ofstream(notAPicture) << "not a picture at all";
  start({picture("good.jpg"), notAPicture});
  ASSERT_TRUE(env.runUntil([&] { return !host->alerts().empty(); }));
  host->alerts().front()->tapAction(host->alerts().front()->actions().at(0));
  runToTheEnd();
  const auto assets = library.store()->assets();
  ASSERT_EQ(assets.size(), 1u);
  // Two items were shared but one was created. The created ones are counted, so the URL edits that
  // photo instead of showing the album.
  EXPECT_EQ(controller->assetIDsCreated(), std::vector<std::string>{assets[0].localIdentifier});
  EXPECT_EQ(opener.openedURLs(), std::vector<std::string>{"lumetra://edit?assetID=" + assets[0].localIdentifier});
  EXPECT_EQ(controller->extensionExitStatus(), 1);
}

// Failures whose alerts nobody has answered yet hold no place in staging: the items after them are
// imported meanwhile, and each failure is counted once its alert is answered.
TEST_F(ActionViewControllerTest, ItemsAfterFailuresAwaitingTheirAlertsAreImportedMeanwhile) {
  // As many failures as the run stages ahead: if each kept its place until its alert was answered,
  // no room would be left for the four good files and the wait below would never be met.
  constexpr size_t kFailing = lumetra::ImportRun::kStagedAhead, kGood = 4;
  std::vector<std::string> files;
  for (size_t i = 0; i < kFailing; ++i) {
    files.push_back(library.folder().file("broken-" + std::to_string(i) + ".jpg"));
    std::ofstream(files.back()) << "not a picture at all";
  }
  for (size_t i = 0; i < kGood; ++i)
    files.push_back(picture("good-" + std::to_string(i) + ".jpg", static_cast<uint32_t>(i)));
  start(files);
  // No alert has been answered at this point, so both counts can be reached together only if the
  // imports pass the waiting failures.
  ASSERT_TRUE(env.runUntil([&] {
    return host->alerts().size() == kFailing && library.store()->assets().size() == kGood;
  }));
  // All good files are in, but the open alerts still hold back the finish.
  EXPECT_FALSE(finished());
  for (const auto& alert : host->alerts())
    alert->tapAction(alert->actions().at(0));
  runToTheEnd();
  EXPECT_EQ(controller->assetIDsCreated().size(), kGood);
  EXPECT_EQ(controller->extensionExitStatus(), 1);
}

// A request with nothing the library could take asks for no access and makes no album: it ends as
// a run with nothing to share, whatever the access.
TEST_F(ActionViewControllerTest, OnlyItemsThatAreNoPicturesAskNothingAndMakeNoAlbum) {
  for (const PHAuthorizationStatus status : {PHAuthorizationStatusNotDetermined, PHAuthorizationStatusAuthorized}) {
    SCOPED_TRACE(status);
    library.setAuthorizationStatus(kClient, status);
    controller = std::make_shared<ActionViewController>();
    // Built by hand because start() offers everything as a JPEG, while these items must be of
    // types that are neither picture nor link.
    auto item = std::make_shared<NSExtensionItem>();
    item->setAttachments({std::make_shared<UnsharedItemProvider>(std::string(kUTTypePlainText)),
                          std::make_shared<UnsharedItemProvider>(std::string(kUTTypeFolder))});
    controller->setExtensionContext(std::make_shared<NSExtensionContext>(NSExtensionContext::Items{item}));
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
    application->setKeyWindow(window);
    window->setRootViewController(controller);
    ASSERT_TRUE(env.runUntil([&] { return completed(); }));
    // Leaves time for a late alert, such as the one that follows refused access after 200 ms.
    env.fastForwardBy(1h);
    // 2 and not 3 even while access is undetermined: the lack of pictures is decided before access
    // matters.
    EXPECT_EQ(controller->extensionExitStatus(), 2);
    EXPECT_TRUE(host->alerts().empty());
    EXPECT_TRUE(library.store()->topLevelCollections().empty());
    EXPECT_TRUE(logged("Not a picture or a link"));
  }
}

TEST_F(ActionViewControllerTest, TheStorePageOpensWhenTheEditorDoesNotAfterTheRequestEnded) {
  // A non-zero status makes the opener report that the editor did not open.
  opener.setExitStatus(1);
  start({picture("only.jpg")});
  ASSERT_TRUE(env.runUntil([&] { return finished(); }));
  env.fastForwardBy(3s);
  // The request is already over before the opener's answer is awaited, so the store page cannot
  // depend on a request that is still open.
  EXPECT_TRUE(completed());
  ASSERT_TRUE(env.runUntil([&] { return application->pendingURLOpenings() == 0; }));
  const auto assets = library.store()->assets();
  ASSERT_EQ(assets.size(), 1u);
  // The order counts: the editor is tried first, and the store page follows its failure.
  EXPECT_EQ(opener.openedURLs(), (std::vector<std::string>{"lumetra://edit?assetID=" + assets[0].localIdentifier,
                                                           std::string(lumetra::kAppStoreURL)}));
}

TEST_F(ActionViewControllerTest, ThePanelIsADarkTranslucentLayerBelowThePreview) {
  // No files are needed, because only the look of the panel is checked.
  start({});
  const auto& container = controller->containerView();
  ASSERT_TRUE(container);
  EXPECT_EQ(container->backgroundColor()->CGColor(), UIColor::clearColor().CGColor());
  const auto& layers = container->layer()->sublayers();
  const auto preview = std::find(layers.begin(), layers.end(), controller->imageView()->layer());
  // These two checks make the step to the layer before the preview valid: the preview must be in
  // the list and must not be its first entry.
  ASSERT_NE(preview, layers.end());
  ASSERT_NE(preview, layers.begin());
  const auto panel = std::dynamic_pointer_cast<CAShapeLayer>(*(preview - 1));
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->fillColor(), (CGColor{0, 0, 0, 0.85}));
  ASSERT_TRUE(panel->path());
  // Rounded corners do not change a path's bounding box, so it must equal the container's bounds
  // exactly.
  EXPECT_EQ(panel->path()->boundingBox(), (CGRect{{0, 0}, container->bounds().size}));
  // Even a run with nothing to share has to end before the test does.
  ASSERT_TRUE(env.runUntil([&] { return completed(); }));
}

// The access question says why in the program's words, with the album's title, in the user's
// language, exactly as the question has always read.
TEST(ActionViewControllerDeclarationTest, TheAccessQuestionNamesTheAlbumInTheUsersLanguage) {
  const struct {
    const char* language;
    const char* expected;
  } cases[] = {
      {"en", "Pictures you share with it are added to the album “Sent to Lumetra”."},
      {"fr", "Les images que vous partagez avec cette app sont ajoutées à l’album « Sent to Lumetra »."},
      {"de", "Bilder, die du damit teilst, werden dem Album „Sent to Lumetra“ hinzugefügt."},
      {"es", "Las imágenes que compartas con esta app se añaden al álbum «Sent to Lumetra»."},
      {"ja", "このアプリで共有した画像はアルバム「Sent to Lumetra」に追加されます。"},
      {"zh_CN", "你通过它共享的图片将添加到“Sent to Lumetra”相簿。"},
      {"zh_HK", "你透過它分享的圖片會加入「Sent to Lumetra」相簿。"},
  };
  platform::testing::ScopedEnvironment environment;
  // Takes the machine's own locale out of play, so that LANGUAGE alone differs between the cases.
  environment.set("LC_ALL", std::nullopt).set("LC_MESSAGES", std::nullopt).set("LANG", "C.UTF-8");
  for (const auto& c : cases) {
    environment.set("LANGUAGE", c.language);
    // Made anew in each round, after LANGUAGE is set, so that nothing looked up for the previous
    // language carries over.
    platform::testing::ScopedMainBundle bundle(std::string(lumetra::kLumetraActionBundleIdentifier),
                                               NSBundle::defaultResourceDirectory());
    // EXPECT goes on to the remaining languages after a mismatch, and the code printed with it
    // names the one that failed.
    EXPECT_EQ(ActionViewController::declaration().photoLibraryAddUsageDescription(), c.expected) << c.language;
  }
}

}  // namespace
