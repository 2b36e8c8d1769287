#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "pipeline/ImportRun.h"
#include "pipeline/ShareActionViewController.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/UserPlaces.h"
#include "platform/imageio/CGColorSpace.h"
#include "platform/imageio/CGImage.h"
#include "platform/imageio/CGImageProperties.h"
#include "platform/imageio/CGImageSource.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/RecordingLog.h"
#include "platform/testing/RecordingPresentationHost.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedSharedURLSession.h"
#include "platform/testing/ScopedTemporaryDirectory.h"
#include "platform/testing/ScriptedItemProvider.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/testing/TestCertificateAuthority.h"
#include "platform/testing/TestFiles.h"
#include "platform/testing/TestPictures.h"
#include "platform/types/UTType.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImage.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using platform::testing::ScriptedItemProvider;
using platform::testing::TestFiles;

// Matches any part of a line, so callers pass just the words that matter; lines of earlier cases
// count too unless the log was cleared.
bool logged(const platform::testing::RecordingLog& log, const std::string& text) {
  for (const std::string& line : log.lines()) {
    if (line.find(text) != std::string::npos)
      return true;
  }
  return false;
}
namespace fs = std::filesystem;

const std::string kURL(kUTTypeURL), kFileURL(kUTTypeFileURL), kImage(kUTTypeImage), kJPEG(kUTTypeJPEG),
    kText(kUTTypePlainText);

// An import step that records each staged file as it finds it and keeps the completion for the
// test to call, from any thread, in any order.
class RecordingController : public lumetra::ShareActionViewController {
 public:
  struct Import {
    NSURL url;
    std::string contents;  // empty when the file was not there
    lumetra::ImportCompletion completion;
  };

  // Builds the bare views the controller reports through. The preview's width of 150 points is
  // what the preview test's pixel bounds are worked out from.
  void loadView() override {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 500));
    auto preview = std::make_shared<UIImageView>(CGRectMake(0, 0, 150, 100));
    auto bar = std::make_shared<UIProgressView>();
    auto label = std::make_shared<UILabel>();
    for (const std::shared_ptr<UIView>& view : std::vector<std::shared_ptr<UIView>>{preview, bar, label})
      root->addSubview(view);
    setView(root);
    setImageView(preview);
    setProgressView(bar);
    setFileStatusLabel(label);
  }
  void importURL(const NSURL& url, lumetra::ImportCompletion completion) override {
    // The contents are read now because a staged file is removed once its import ends, while tests
    // compare contents after that. Holding the completion keeps the import open until complete()
    // is called.
    imports.push_back({url, TestFiles::read(url.path()), std::move(completion)});
  }
  void importComplete() override {
    // Counted rather than flagged, so a second finish is noticed. The identifiers and progress are
    // copied at this moment, to show what an import step would see when it is told of the end.
    ++finishes;
    idsAtFinish = assetIDsCreated();
    progressAtFinish = progressView()->progress();
  }

  // Completes import `index` from a thread of its own.
  void complete(size_t index, bool success, std::optional<std::string> assetID) {
    // Joining at once means the completion has been called when this returns and that `imports` is
    // not touched by two threads together. What the controller does in response may still be
    // queued, so tests pump the environment afterwards.
    std::thread([&, index, success, assetID] {
      // The stored completion is given up by this call, so an index can be completed once. The
      // null error means that a failure made here carries no reason of its own.
      std::move(imports.at(index).completion)(success, nullptr, assetID);
    }).join();
  }

  std::vector<Import> imports;  // main queue only
  int finishes = 0;
  std::vector<std::string> idsAtFinish;
  // Lies outside the range of a progress bar, so a finish that did not happen cannot pass for one
  // at 0.
  float progressAtFinish = -1;
};

class IntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.set("TMPDIR", temporary.path());
    platform::UIApplication::sharedApplication()->setPresentationHost(host);
  }
  void TearDown() override {
    platform::UIApplication::sharedApplication()->setPresentationHost(nullptr);
  }

  std::shared_ptr<ScriptedItemProvider> provider(std::vector<std::string> types) {
    auto made = std::make_shared<ScriptedItemProvider>(std::move(types));
    // The order of calls is the order of the attachments. The provider is returned so that the
    // test can script it, which has to be done before start().
    attachments.push_back(made);
    return made;
  }
  std::string writeFile(const std::string& name, const std::string& contents) {
    // The name may hold a folder, as "one/IMG_1.jpg" does; its parents are made first because
    // opening a stream does not create them.
    const std::string path = temporary.file("shared/" + name);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  void start() {
    auto item = std::make_shared<NSExtensionItem>();
    item->setAttachments(attachments);
    controller->setExtensionContext(std::make_shared<NSExtensionContext>(NSExtensionContext::Items{item}));
    // Called for its effect: it brings loadView() about, so the label and progress bar exist
    // before the intake begins to update them.
    controller->view();
    controller->receiveImages();
  }
  std::string status() const { return controller->fileStatusLabel()->text(); }

  platform::testing::TaskEnvironment env;
  platform::testing::ScopedTemporaryDirectory temporary;
  platform::testing::ScopedEnvironment environment;
  platform::testing::RecordingLog log;
  std::vector<std::shared_ptr<NSItemProvider>> attachments;
  std::shared_ptr<RecordingController> controller = std::make_shared<RecordingController>();
  std::shared_ptr<platform::testing::RecordingPresentationHost> host =
      std::make_shared<platform::testing::RecordingPresentationHost>();
};

// Three attachments give a total of two, because the text is neither a picture nor a link and is
// left out of the count.
TEST_F(IntakeTest, SortsLinksBeforeImagesAndPassesOverTheRest) {
  auto picture = provider({kJPEG});
  picture->inPlaceURL = NSURL::fileURLWithPath(writeFile("photo.jpg", "jpeg bytes"));
  auto text = provider({kText});
  auto both = provider({kFileURL, kJPEG});  // a link that is also a picture is a link only
  both->item = NSURL::fileURLWithPath(writeFile("linked.jpg", "linked bytes"));
  start();

  // The two steps add up to exactly 200 ms: at 199 ms nothing may have loaded, though the total is
  // already shown.
  env.fastForwardBy(199ms);
  EXPECT_EQ(picture->loadsStarted() + both->loadsStarted(), 0);  // loading waits 0.2 s
  EXPECT_EQ(status(), "0 of 2");
  env.fastForwardBy(1ms);
  ASSERT_TRUE(env.runUntil([&] { return controller->imports.size() == 2; }));
  EXPECT_EQ(text->loadsStarted(), 0);
  // Keyed by name, since the two imports may arrive in either order.
  std::map<std::string, std::string> staged;
  for (const auto& import : controller->imports)
    staged[import.url.lastPathComponent()] = import.contents;
  EXPECT_EQ(staged, (std::map<std::string, std::string>{{"photo.jpg", "jpeg bytes"}, {"linked.jpg", "linked bytes"}}));
  // One load shows that the provider offering both types was asked for its link and not for its
  // picture as well.
  EXPECT_EQ(both->loadsStarted(), 1);
  // Ending both imports lets the run finish within the test instead of being torn down half way.
  for (size_t i = 0; i < controller->imports.size(); ++i)
    controller->complete(i, true, std::nullopt);
  env.runUntilIdle();
}

// Three pictures and a broken link make four. The link alone gives "1 of 4", two completed imports
// give "3 of 4", and the last one finishes the run.
TEST_F(IntakeTest, CountsEveryAttachmentOnceAndFinishesOnceWithIdentifiersInCompletionOrder) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
    provider({kJPEG})->inPlaceURL = NSURL::fileURLWithPath(writeFile(name, name));
  auto brokenLink = provider({kURL});
  brokenLink->itemError = NSError::make("test", 1, "the link would not load");
  start();
  ASSERT_TRUE(env.runUntil([&] { return controller->imports.size() == 3; }));
  env.runUntilIdle();
  EXPECT_EQ(status(), "1 of 4");  // the broken link is counted at once
  EXPECT_TRUE(logged(log, "no image URL provided"));

  // The indexes follow the order of arrival in `imports`, not the order of the file names.
  controller->complete(2, true, "third");
  controller->complete(0, false, "first");  // a failure's identifier names nothing made
  env.runUntilIdle();
  EXPECT_EQ(status(), "3 of 4");
  EXPECT_EQ(controller->finishes, 0);
  controller->complete(1, true, std::nullopt);  // no identifier: nothing appended
  env.runUntilIdle();
  EXPECT_EQ(controller->finishes, 1);
  EXPECT_EQ(controller->idsAtFinish, (std::vector<std::string>{"third"}));
  EXPECT_EQ(controller->progressAtFinish, 1.0f);
  EXPECT_EQ(status(), "Finished");
  // The broken link and the one failed import each count against the run, although two imports
  // succeeded.
  EXPECT_FALSE(controller->successful());
  // An hour of simulated time would bring out a second finish left waiting on a timer.
  env.fastForwardBy(1h);
  EXPECT_EQ(controller->finishes, 1);
}

// Contrasts the two ways a file reaches the import: as a copy made in staging, which belongs to
// the run, and as the delivered file itself, which does not.
TEST_F(IntakeTest, OwnedFilesGoAfterTheirImportAndDeliveredFilesStay) {
  const std::string delivered = writeFile("delivered.jpg", "mine");
  auto copied = provider({kJPEG});
  copied->inPlaceURL = NSURL::fileURLWithPath(delivered);
  auto failing = provider({kJPEG});
  failing->inPlaceURL = NSURL::fileURLWithPath(writeFile("as-is.jpg", "delivered as is"));
  // With both a URL and an error set, the provider offers the file but reports that it could not
  // be staged, so the original path is what gets handed on.
  failing->inPlaceError = NSError::make("test", 2, "cannot stage");
  start();
  ASSERT_TRUE(env.runUntil([&] { return controller->imports.size() == 2; }));
  // Arrival order is not assumed, so each import is looked up by its file name.
  std::map<std::string, size_t> byName;
  for (size_t i = 0; i < controller->imports.size(); ++i)
    byName[controller->imports[i].url.lastPathComponent()] = i;
  const NSURL staged = controller->imports[byName["delivered.jpg"]].url;
  const NSURL passedOn = controller->imports[byName["as-is.jpg"]].url;
  EXPECT_NE(staged.path(), delivered);  // a copy in the staging folder
  EXPECT_EQ(passedOn.path(), failing->inPlaceURL->path());
  EXPECT_TRUE(logged(log, "error = "));

  // Both imports are failed on purpose: the staged copy has to go and the originals have to stay
  // whatever the outcome.
  controller->complete(byName["delivered.jpg"], false, std::nullopt);
  controller->complete(byName["as-is.jpg"], false, std::nullopt);
  env.runUntilIdle();
  EXPECT_FALSE(fs::exists(staged.path()));
  EXPECT_FALSE(fs::exists(staged.URLByDeletingLastPathComponent().path()));  // its own folder too
  // The run is over, so its staging folder goes as well.
  EXPECT_FALSE(fs::exists(staged.URLByDeletingLastPathComponent().URLByDeletingLastPathComponent().path()));
  EXPECT_TRUE(fs::exists(delivered));
  EXPECT_TRUE(fs::exists(passedOn.path()));
}

TEST_F(IntakeTest, AttachmentsWithTheSameNameAreEachStagedUnderItsName) {
  provider({kJPEG})->inPlaceURL = NSURL::fileURLWithPath(writeFile("one/IMG_1.jpg", "first"));
  provider({kJPEG})->inPlaceURL = NSURL::fileURLWithPath(writeFile("two/IMG_1.jpg", "second"));
  start();
  ASSERT_TRUE(env.runUntil([&] { return controller->imports.size() == 2; }));
  // A multiset keeps duplicates, so one file staged twice would read as "first", "first" and fail
  // the comparison.
  std::multiset<std::string> contents;
  for (const auto& import : controller->imports) {
    EXPECT_EQ(import.url.lastPathComponent(), "IMG_1.jpg");
    contents.insert(import.contents);
  }
  EXPECT_EQ(contents, (std::multiset<std::string>{"first", "second"}));
  EXPECT_NE(controller->imports[0].url.path(), controller->imports[1].url.path());
  // Ending one import removes its staged file and folder; were the folder shared by name, the
  // second file would go with it.
  controller->complete(0, true, std::nullopt);
  env.runUntilIdle();
  EXPECT_TRUE(fs::exists(controller->imports[1].url.path()));  // the other's file is untouched
  controller->complete(1, true, std::nullopt);
  env.runUntilIdle();
}

// Whatever keeps an attachment from its import, the others are still imported, the run ends
// unsuccessful, and one line names the attachment and says why.
TEST_F(IntakeTest, AnAttachmentThatIsNotImportedFailsTheRunAndIsToldByName) {
  const struct {
    const char* what;
    std::vector<std::string> types;
    std::function<void(ScriptedItemProvider&)> script;
    const char* reason;
  } cases[] = {
      {"a link that does not load",
       {kURL},
       [](auto& p) { p.itemError = NSError::make("test", 1, "the link would not load"); },
       "the link would not load"},
      {"a link that names no file",
       {kFileURL},
       [](auto& p) { p.item = *NSURL::URLWithString("file:///tmp/.."); },
       "The link names no file"},
      {"a link whose file is missing",
       {kFileURL},
       [](auto& p) { p.item = NSURL::fileURLWithPath("/nonexistent/gone.jpg"); },
       "No such file or directory"},
      {"a link to a folder",
       {kFileURL},
       [](auto& p) { p.item = NSURL::fileURLWithPath(LUMETRA_SOURCE_DIR "/tests"); },
       "Is a directory"},
      {"a picture that delivers nothing", {kJPEG}, [](auto&) {}, "Nothing was delivered"},
      {"a picture that fails to load",
       {kImage},
       [](auto& p) {
         p.inPlaceError =
             NSError::make(NSCocoaErrorDomain, NSFileReadCorruptFileError, "Nothing was piped in");
       },
       "Nothing was piped in"},
      {"an item that is neither", {kText}, [](auto&) {}, "Not a picture or a link"},
      // A delivered file that does not render is not handed on in place of the rendering.
      {"a delivered file that is no picture",
       {kImage},
       [this](auto& p) {
         p.inPlaceURL = NSURL::fileURLWithPath(writeFile("delivered", "\xFF\xD8\xFF text"));
         p.inPlaceIsOwnFile = false;
         p.itemError =
             NSError::make(NSCocoaErrorDomain, NSFileReadCorruptFileError, "Not a picture");
       },
       "Not a picture"},
      {"a delivered picture whose pixels do not decode",
       {kImage},
       [this](auto& p) {
         p.inPlaceURL = NSURL::fileURLWithPath(writeFile("delivered", "\xFF\xD8\xFF text"));
         p.inPlaceIsOwnFile = false;
         p.item = std::make_shared<UIImage>(
             CGImage::createLazily(8, 4, CGImage::PixelFormat::RGB8, CGColorSpace::sRGB(),
                                   [] { return std::optional<Bytes>(); }),
             UIImageOrientation::Up);
       },
       "The picture is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    attachments.clear();
    controller = std::make_shared<RecordingController>();
    log.clear();
    provider({kJPEG})->inPlaceURL = NSURL::fileURLWithPath(writeFile("good.jpg", "good"));
    auto failing = provider(c.types);
    failing->setSuggestedName("the item");
    c.script(*failing);
    start();
    ASSERT_TRUE(env.runUntil([&] { return !controller->imports.empty(); }));
    env.runUntilIdle();
    for (const auto& import : controller->imports)
      EXPECT_EQ(import.url.lastPathComponent(), "good.jpg");
    // Until its last item is done, closing the run's window stops it; from then on, it does not.
    EXPECT_FALSE(UIApplication::sharedApplication()->isWorkFinished());
    for (size_t i = 0; i < controller->imports.size(); ++i) {
      // The missing file's import fails, with the identifier it had reserved.
      const bool good = controller->imports[i].url.lastPathComponent() == "good.jpg";
      controller->complete(i, good, good ? "good" : "reserved");
    }
    ASSERT_TRUE(env.runUntil([&] { return controller->finishes == 1; }));
    EXPECT_TRUE(UIApplication::sharedApplication()->isWorkFinished());
    EXPECT_EQ(controller->idsAtFinish, std::vector<std::string>{"good"});
    EXPECT_EQ(controller->extensionExitStatus(), 1);
    EXPECT_TRUE(logged(log, "the item: " + std::string(c.reason)));
    // Told to the person too, wherever the run is shown.
    EXPECT_EQ(host->told().back(), std::make_pair(UserReport::Kind::ItemNotShared,
                                                  "the item: " + std::string(c.reason)));
  }
}

// A staging folder that cannot be made fails what needed it, and says so, by the item's name.
TEST_F(IntakeTest, WithoutAStagingFolderALinkFailsTheRunAndIsTold) {
  // Replaces the value from SetUp() with the path of a regular file, under which no folder can be
  // made.
  environment.set("TMPDIR", writeFile("not-a-folder", "a file, where the temporary folder should be"));
  auto link = provider({kFileURL});
  link->item = NSURL::fileURLWithPath(writeFile("linked.jpg", "linked bytes"));
  link->setSuggestedName("file:///linked.jpg");
  start();
  ASSERT_TRUE(env.runUntil([&] { return controller->finishes == 1; }));
  EXPECT_TRUE(controller->imports.empty());
  EXPECT_EQ(controller->extensionExitStatus(), 1);
  // Only the name and colon are matched, which leaves the wording of the reason open.
  EXPECT_TRUE(logged(log, "file:///linked.jpg: "));
}

// These URLs end at the root or at a folder. Were ".." taken as a file name and joined to the
// staging folder, the result would be that folder's parent, so such links have to be turned away
// before anything is copied.
TEST_F(IntakeTest, LinksThatNameNoFileStageNothingOutsideTheStagingFolder) {
  for (const char* text : {"file:///", "file:///tmp/..", "file:///tmp/."})
    provider({kFileURL})->item = *NSURL::URLWithString(text);
  start();
  ASSERT_TRUE(env.runUntil([&] { return controller->finishes == 1; }));
  EXPECT_TRUE(controller->imports.empty());
  EXPECT_EQ(status(), "Finished");
  EXPECT_EQ(controller->extensionExitStatus(), 1);
  // Nothing was copied anywhere: the only thing under TMPDIR is the private folder, holding the
  // staging folder, holding no file.
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(temporary.path()))
    files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 0u);
}

// Each provider answers twice, first for the file in place and then for the in-memory picture, and
// holds each answer until it is released. That lets the test fix the numbers in one order and
// deliver the pictures in another.
TEST_F(IntakeTest, InMemoryPicturesAreNumberedInArrivalOrderWhateverOrderTheyDecode) {
  // Three files that do not say they are pictures: each is rendered from its in-memory picture.
  std::vector<std::shared_ptr<ScriptedItemProvider>> pictures;
  // The shades lie 90 apart, far more than the tolerance of 6 used below, so a picture under the
  // wrong number cannot pass.
  const uint8_t shades[] = {40, 130, 220};
  for (int i = 0; i < 3; ++i) {
    auto p = provider({kImage});
    p->inPlaceURL = NSURL::fileURLWithPath(writeFile("blob" + std::to_string(i), "not a picture name"));
    // Three bytes for each of the 8 × 4 pixels, 96 in all, every one the same shade of grey.
    Bytes pixels(8 * 4 * 3, shades[i]);
    // An orientation that would turn the picture to 4 × 8 if it were applied, which the size
    // checks below would notice.
    p->item = std::make_shared<UIImage>(CGImage::create(8, 4, CGImage::PixelFormat::RGB8, pixels, CGColorSpace::sRGB()),
                                        UIImageOrientation::Right);
    p->held = true;
    pictures.push_back(p);
  }
  start();
  // Gets past the 0.2 s wait before loading, so the requests for the files are there to be
  // answered.
  env.fastForwardBy(200ms);
  for (auto& p : pictures) {  // in-place answers in input order: numbers 1, 2, 3
    p->releaseNext();
    // One pending answer means this provider has been asked for its picture, so its first answer
    // has been dealt with before the next provider is released.
    ASSERT_TRUE(env.runUntil([&] { return p->pendingAnswers() == 1; }));
  }
  for (int i : {2, 0, 1})  // the pictures themselves arrive in another order
    pictures[static_cast<size_t>(i)]->releaseNext();
  ASSERT_TRUE(env.runUntil([&] { return controller->imports.size() == 3; }));
  for (const auto& import : controller->imports) {
    const std::string name = import.url.lastPathComponent();
    // Also guards the next line: "shared-" is seven characters long, so index 7 is the digit.
    // "shared-3.jpg" gives 3 and so shades[2], which is 220.
    ASSERT_TRUE(name == "shared-1.jpg" || name == "shared-2.jpg" || name == "shared-3.jpg") << name;
    const int number = name[7] - '0';
    const auto source = CGImageSourceCreateWithURL(import.url);
    const auto image = CGImageSourceCreateImageAtIndex(source, 0);
    ASSERT_TRUE(image);
    // Written as stored: 8 × 4, not turned by its orientation, which is not recorded either.
    EXPECT_EQ(image->width(), 8u);
    EXPECT_EQ(image->height(), 4u);
    EXPECT_TRUE(CGImageSourceCopyPropertiesAtIndex(source, 0)[Value(kCGImagePropertyOrientation)].isNull());
    // The file is a lossy JPEG, so the first byte is compared with some tolerance.
    EXPECT_NEAR(image->data()[0], shades[number - 1], 6) << name;
  }
  for (size_t i = 0; i < 3; ++i)
    controller->complete(i, true, std::nullopt);
  env.runUntilIdle();
}

TEST_F(IntakeTest, NothingToShareEndsTheRequestWithAnEmptyBar) {
  provider({kText});
  start();
  env.runUntilIdle();
  EXPECT_EQ(controller->progressView()->progress(), 0.0f);
  EXPECT_EQ(status(), "0 of 0");
  EXPECT_TRUE(controller->extensionContext()->isRequestCompleted());
  EXPECT_EQ(controller->finishes, 0);
  EXPECT_EQ(controller->extensionExitStatus(), 2);
  EXPECT_TRUE(logged(log, "Nothing to share: none of the items is a picture or a link."));
  EXPECT_EQ(
      host->told().back(),
      std::make_pair(UserReport::Kind::RunStopped,
                     std::string("Nothing to share: none of the items is a picture or a link.")));
}

TEST_F(IntakeTest, PreviewShowsTheStagedPictureAtThePreviewsPixelSize) {
  const std::string path = temporary.file("shared/wide.jpg");
  fs::create_directories(temporary.file("shared"));
  ASSERT_TRUE(platform::testing::TestPictures::writeJPEG(path, 1200, 800));
  provider({kJPEG})->inPlaceURL = NSURL::fileURLWithPath(path);
  start();
  // Laid out for its window once intake has started, as a panel that appears is: twice as wide.
  platform::CGRect frame = controller->imageView()->frame();
  frame.size.width *= 2;
  frame.size.height *= 2;
  controller->imageView()->setFrame(frame);
  ASSERT_TRUE(env.runUntil([&] { return controller->imports.size() == 1; }));
  const auto preview = controller->imageView()->image();
  ASSERT_TRUE(preview && preview->CGImage());
  // The preview view is now 300 points wide at the screen's scale.
  EXPECT_LE(std::max(preview->CGImage()->width(), preview->CGImage()->height()), 600u);
  EXPECT_GT(std::max(preview->CGImage()->width(), preview->CGImage()->height()), 300u);
  controller->complete(0, true, std::nullopt);
  env.runUntilIdle();
}

// Declared ahead of its definition because the next test already uses it.
std::string privateTemporaryFolder();

// Bytes that are a picture by their signature are shared whole whatever their name says: the
// user's own file under its name and its type's extension, a file the provider made (piped
// input) under a number. Rendering them again would lose their metadata, depth and format.
TEST_F(IntakeTest, PicturesWhoseNamesDoNotSaySoAreStagedWholeUnderTheirTypesExtension) {
  const std::string fixtures = LUMETRA_SOURCE_DIR "/tests/fixtures/imageio/";
  const struct {
    const char* fixture;
    const char* name;
    bool ownFile;
    const char* staged;
  } cases[] = {
      {"exif-thumbnail-orientation6.jpg", "IMG_1234", true, "IMG_1234.jpg"},
      {"quadrants-interlaced.png", "scan.backup", true, "scan.backup.png"},
      {"raw-orientation6.dng", "stdin-7F3A", false, "shared-1.dng"},
      {"quadrants-exif6.heic", "IMG_5678", true, "IMG_5678.heic"},
  };
  std::map<std::string, std::string> expected;
  for (const auto& c : cases) {
    const std::string bytes = TestFiles::read(fixtures + c.fixture);
    auto p = provider({kImage});
    p->inPlaceURL = NSURL::fileURLWithPath(writeFile(c.name, bytes));
    p->inPlaceIsOwnFile = c.ownFile;
    p->item = std::make_shared<UIImage>(
        CGImage::create(2, 2, CGImage::PixelFormat::RGB8, Bytes(12, 0), CGColorSpace::sRGB()));
    expected[c.staged] = bytes;
  }
  start();
  ASSERT_TRUE(env.runUntil([&] { return controller->imports.size() == std::size(cases); }));
  std::map<std::string, std::string> staged;
  for (const auto& import : controller->imports)
    staged[import.url.lastPathComponent()] = import.contents;
  EXPECT_EQ(staged, expected);
  for (size_t i = 0; i < controller->imports.size(); ++i)
    controller->complete(i, true, std::nullopt);
  env.runUntilIdle();
}

TEST_F(IntakeTest, StagingHoldsTheFilesOfAFewAttachmentsAtOnceAndLetsTheNextInAsEachImportEnds) {
  // Three more than may be staged at once, so three attachments have to wait for a place.
  constexpr size_t kShared = lumetra::ImportRun::kStagedAhead + 3;
  // Each file contains its own index, so the contents tell afterwards which attachments were
  // staged.
  for (size_t i = 0; i < kShared; ++i)
    provider({kJPEG})->inPlaceURL =
        NSURL::fileURLWithPath(writeFile("IMG_" + std::to_string(i) + ".jpg", std::to_string(i)));
  start();
  // Counts regular files and passes over folders. The iterator throws if the private folder does
  // not exist, so this is called only while it does.
  auto stagedFiles = [&] {
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(privateTemporaryFolder()))
      files += entry.is_regular_file() ? 1 : 0;
    return files;
  };
  // Every attachment has loaded, yet only the first few are staged and handed on.
  ASSERT_TRUE(env.runUntil([&] { return controller->imports.size() == lumetra::ImportRun::kStagedAhead; }));
  // The wait above ends as soon as the limit is reached; running on gives any import beyond it the
  // chance to show itself.
  env.runUntilIdle();
  EXPECT_EQ(controller->imports.size(), lumetra::ImportRun::kStagedAhead);
  EXPECT_EQ(stagedFiles(), lumetra::ImportRun::kStagedAhead);
  // Each import that ends, failed or not, lets one more in; the last ones leave nothing behind.
  for (size_t i = 0; i < kShared; ++i) {
    // Indexes 1, 5 and so on fail, so that a failed import is also seen to free its place.
    controller->complete(i, i % 4 != 1, std::nullopt);
    // After the first completion one more has been handed on than the limit. From i = 2 on, the
    // sum reaches or passes kShared and is held there, as no attachment is left to let in.
    const size_t handedOn = std::min(kShared, i + 1 + lumetra::ImportRun::kStagedAhead);
    ASSERT_TRUE(env.runUntil([&] { return controller->imports.size() == handedOn; })) << i;
    EXPECT_LE(stagedFiles(), lumetra::ImportRun::kStagedAhead);
  }
  env.runUntilIdle();
  std::set<std::string> contents;
  for (const auto& import : controller->imports)
    contents.insert(import.contents);
  EXPECT_EQ(contents.size(), kShared);  // each one staged whole, none twice
  EXPECT_EQ(controller->finishes, 1);
  // The test for existence comes first because counting in a missing folder would throw.
  EXPECT_TRUE(!fs::exists(privateTemporaryFolder()) || stagedFiles() == 0);
}

// The program's private temporary folder as the run finds it.
std::string privateTemporaryFolder() {
  return *UserPlaces::privateTemporaryDirectory(NSBundle::mainBundle()->bundleIdentifier());
}

// The three attachments cover the ways into staging: a picture copied from its file, a link, and a
// picture rendered from memory. Each must fail when the folder is refused.
TEST_F(IntakeTest, ARefusedStagingFolderFailsWhatMustBeStagedWithTheReason) {
  struct Case {
    const char* what;
    // Puts something unacceptable at the private folder's path before the run looks there.
    std::function<void(const std::string& folder)> prepare;
    const char* reason;
  };
  // The target of the symbolic link; it must still be empty at the end, which shows that nothing
  // was written through the link.
  const std::string elsewhere = temporary.file("elsewhere");
  // Mode 0755 lets the group and others read and enter the folder, which is enough to count as
  // open to other users.
  const Case cases[] = {
      {"a symbolic link", [&](const std::string& folder) { fs::create_directory_symlink(elsewhere, folder); },
       "symbolic link"},
      {"open to others", [](const std::string& folder) { fs::create_directory(folder); fs::permissions(folder, fs::perms(0755)); },
       "open to other users"},
      {"not a folder", [](const std::string& folder) { std::ofstream(folder) << "a file"; }, "not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The order matters: everything is wiped first, the link's target is made again, and only then
    // is the obstacle put in place.
    fs::remove_all(temporary.path());
    fs::create_directories(elsewhere);
    c.prepare(privateTemporaryFolder());
    attachments.clear();
    controller = std::make_shared<RecordingController>();
    const std::string original = writeFile("photo.jpg", "the user's picture");
    const std::string blob = writeFile("photo.bin", "the user's picture, unnamed");
    provider({kJPEG})->inPlaceURL = NSURL::fileURLWithPath(original);
    provider({kFileURL})->item = NSURL::fileURLWithPath(original);
    // The name photo.bin does not say that the file is a picture, so this one goes by way of its
    // in-memory image.
    auto rendered = provider({kImage});
    rendered->inPlaceURL = NSURL::fileURLWithPath(blob);
    rendered->item = std::make_shared<UIImage>(
        CGImage::create(2, 2, CGImage::PixelFormat::RGB8, Bytes(12, 90), CGColorSpace::sRGB()), UIImageOrientation::Up);
    start();

    ASSERT_TRUE(env.runUntil([&] { return status() == "Finished"; }));
    // Nothing is handed on in place of a staged copy: the user's own files stay out of the import.
    EXPECT_TRUE(controller->imports.empty());
    EXPECT_TRUE(logged(log, "unable to create temp directory"));
    // Each attachment fails with the reason: logged as its error, and told on its own line.
    const auto lines = log.lines();
    // Sorts the lines holding this case's reason by whether they begin with "error = ". Three
    // attachments give three lines of each kind. The reasons differ between cases, so lines logged
    // by an earlier one are not counted.
    const auto withReason = [&](bool asError) {
      return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(c.reason) != std::string::npos && (line.rfind("error = ", 0) == 0) == asError;
      });
    };
    EXPECT_EQ(withReason(true), 3);
    EXPECT_EQ(withReason(false), 3);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // The originals are read back to show that a refused run neither changed nor removed them.
    EXPECT_EQ(TestFiles::read(original), "the user's picture");
    EXPECT_EQ(TestFiles::read(blob), "the user's picture, unnamed");
  }
}

// An interrupt removes the staging folder; an attachment that arrives afterwards neither stages
// into it nor makes it again.
TEST_F(IntakeTest, AnInterruptedRunsFolderIsNotMadeAgainByALateAttachment) {
  auto late = provider({kFileURL});
  late->item = NSURL::fileURLWithPath(writeFile("late.jpg", "late"));
  // Holds the answer back, so that the link arrives only when the test releases it, after the
  // interrupt.
  late->held = true;
  start();
  env.fastForwardBy(200ms);
  ASSERT_FALSE(fs::is_empty(privateTemporaryFolder()));  // the run's staging folder
  UIApplication::sharedApplication()->interrupt();
  // Checked without pumping tasks in between: the folder has to be gone by the time interrupt()
  // returns.
  EXPECT_TRUE(fs::is_empty(privateTemporaryFolder()));

  late->releaseNext();
  ASSERT_TRUE(env.runUntil([&] { return status() == "Finished"; }));
  EXPECT_TRUE(controller->imports.empty());
  EXPECT_TRUE(fs::is_empty(privateTemporaryFolder()));
}

// An https server on 127.0.0.1 that the shared session trusts for the test's life only.
struct TrustedServer {
  // Gives no value when the authority or the server cannot be set up; the tests assert on that
  // before they use any URL.
  static std::optional<TrustedServer> start(
      std::map<std::string, platform::testing::LoopbackServer::Answer> answers) {
    auto authority = platform::testing::TestCertificateAuthority::make();
    if (!authority)
      return std::nullopt;
    auto server = platform::testing::LoopbackServer::start(std::move(answers),
                                                           authority->issue({"127.0.0.1"}));
    if (!server)
      return std::nullopt;
    NSURLSessionConfiguration configuration;
    configuration.trustedCertificatesFile = authority->certificateFile();
    auto session = std::make_unique<platform::testing::ScopedSharedURLSession>(configuration);
    return TrustedServer{std::move(authority), std::move(server), std::move(session)};
  }

  // Members are destroyed in reverse order: the shared session is given up first, then the server,
  // and last the authority whose certificate file the session was configured with.
  std::unique_ptr<platform::testing::TestCertificateAuthority> authority;
  std::unique_ptr<platform::testing::LoopbackServer> server;
  std::unique_ptr<platform::testing::ScopedSharedURLSession> session;
};

// An https:// link's picture is fetched into staging and handed on as a copied file is, under the
// link's name; a link that yields no picture, or has another scheme, fails by its name with the
// reason and leaves nothing behind.
TEST_F(IntakeTest, HttpsLinksAreFetchedIntoStagingAndOtherSchemesAreRefused) {
  const std::string jpegPath = temporary.file("IMG_0001.JPG");
  ASSERT_TRUE(platform::testing::TestPictures::writeJPEG(jpegPath, 32, 24));
  const std::string jpeg = TestFiles::read(jpegPath);
  using Answer = platform::testing::LoopbackServer::Answer;
  // The 404 answer carries the same valid JPEG, so it can be refused only for its status and not
  // for its body.
  auto https = TrustedServer::start({{"/photos/IMG_0001.JPG", Answer::of(200, jpeg)},
                                     {"/missing.jpg", Answer::of(404, jpeg)}});
  ASSERT_TRUE(https) << "no python3 or openssl";
  const struct {
    std::string link;
    std::string reason;  // empty: shared
  } links[] = {
      {https->server->url("/photos/IMG_0001.JPG"), ""},
      {https->server->url("/missing.jpg"),
       "The server answered with status 404 instead of a picture"},
      {"http://example.com/a.jpg",
       "Only https:// links are downloaded: an http:// server cannot prove who it is"},
      {"ftp://example.com/a.jpg", "Only file:// and https:// links can be shared"},
  };
  for (const auto& link : links) {
    auto made = provider({kURL});
    made->item = *NSURL::URLWithString(link.link);
    // Naming each attachment after its link makes the lines told about it begin with the link,
    // which the last loop relies on.
    made->setSuggestedName(link.link);
  }
  start();
  ASSERT_TRUE(env.runUntil([&] { return controller->imports.size() == 1; }));
  env.runUntilIdle();
  // Counted again after running until idle, as another link might have been handed on after the
  // wait ended.
  ASSERT_EQ(controller->imports.size(), 1u);
  EXPECT_EQ(controller->imports[0].url.lastPathComponent(), "IMG_0001.JPG");
  // Equal byte for byte, so the fetched picture was stored as it was sent and not encoded anew.
  EXPECT_EQ(controller->imports[0].contents, jpeg);
  controller->complete(0, true, "fetched");
  ASSERT_TRUE(env.runUntil([&] { return controller->finishes == 1; }));
  EXPECT_EQ(controller->idsAtFinish, std::vector<std::string>{"fetched"});
  // One picture was imported, but three of the four links failed, and that is enough for status 1.
  EXPECT_EQ(controller->extensionExitStatus(), 1);
  for (const auto& link : links) {
    if (!link.reason.empty()) {
      EXPECT_TRUE(logged(log, link.link + ": " + link.reason)) << link.link;
    }
  }
  // The staged picture went after its import, and the staging folder with it; no failed download
  // left a file anywhere.
  EXPECT_TRUE(fs::is_empty(privateTemporaryFolder()));
}

// An interrupt while a picture is being fetched cancels the transfer, which ends the run at once,
// with nothing of it left.
TEST_F(IntakeTest, AnInterruptCancelsAFetchUnderWay) {
  platform::testing::LoopbackServer::Answer stalled;
  // The server takes the request and sends no answer, so the transfer stays open until something
  // ends it.
  stalled.silent = true;
  auto https = TrustedServer::start({{"/stalled.jpg", stalled}});
  ASSERT_TRUE(https) << "no python3 or openssl";
  const std::string link = https->server->url("/stalled.jpg");
  auto made = provider({kURL});
  made->item = *NSURL::URLWithString(link);
  made->setSuggestedName(link);
  start();
  // The user interrupts once the request is at the server; the transfer's own timeout is minutes
  // away, so only the cancellation ends the run.
  std::thread user([&] {
    ASSERT_EQ(https->server->waitForRequests(1).size(), 1u);
    // The interrupt is posted to the main queue, so it runs where the application's other work
    // does, within the runUntil() below.
    DispatchQueue::main()->async([] { UIApplication::sharedApplication()->interrupt(); });
  });
  // The result is kept and asserted only after the join: an ASSERT that returned here would
  // destroy a thread still joinable, which ends the whole program.
  const bool finished = env.runUntil([&] { return status() == "Finished"; });
  user.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(controller->imports.empty());
  EXPECT_EQ(controller->extensionExitStatus(), 1);
  EXPECT_TRUE(logged(log, link + ": The transfer was cancelled"));
  EXPECT_TRUE(fs::is_empty(privateTemporaryFolder()));
}

}  // namespace
