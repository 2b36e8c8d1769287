/*
 * Tests the share controller from naming and copying a file, through the layout of its panel, to
 * the address it opens at the end. The fixture points the program at a temporary Documents folder,
 * a main bundle with the app group and a recording presentation host, and puts the earlier bundle
 * and host back afterwards. Naming and failure tests call importURL through import(), while those
 * of the closing step send attachments through present() and let env run the work and the clock. A
 * controller remembers the names it has taken, so cases that must not affect each other make a new
 * one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "common/ProductConstants.h"
#include "platform/extension/NSExtensionContext.h"
#include "platform/extension/NSExtensionItem.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/foundation/NSString+PathUtilities.h"
#include "platform/foundation/NSString+PercentEncoding.h"
#include "platform/foundation/NSString+Unicode.h"
#include "platform/testing/FaultingFileManager.h"
#include "platform/testing/GeometryPrinting.h"
#include "platform/testing/RecordingPresentationHost.h"
#include "platform/testing/RecordingURLOpener.h"
#include "platform/testing/ScopedFileManager.h"
#include "platform/testing/ScopedUserPlaces.h"
#include "platform/testing/ScriptedItemProvider.h"
#include "platform/testing/TaskEnvironment.h"
#include "platform/testing/TestFiles.h"
#include "platform/types/UTType.h"
#include "platform/ui/CAShapeLayer.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIWindow.h"
#include "share/ShareViewController.h"

namespace {

using namespace platform;
using platform::testing::TestFiles;
using namespace std::chrono_literals;
using lumetra::ShareViewController;
using Operation = platform::testing::FaultingFileManager::Operation;
namespace fs = std::filesystem;

// Makes the missing parent folders and replaces what an existing file held. The fault hooks below
// use it to take a name, and one test uses it to put a plain file where the Documents folder
// belongs.
void writeFile(const std::string& path, const std::string& contents) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// Lists links as entries under their own names without following them. The folder must exist,
// since directory_iterator throws on a missing one.
std::set<std::string> entriesOf(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Notes the moment the base controller finishes, so a test can time what follows it.
class TimedShareViewController : public ShareViewController {
 public:
  explicit TimedShareViewController(platform::testing::TaskEnvironment& env) : m_env(env) {}
  void importComplete() override {
    // Noted before the base method runs, so that whatever delay it starts is measured from its
    // beginning.
    finishedAt = m_env.elapsed();
    ShareViewController::importComplete();
  }
  // Empty until the controller finishes, which lets a test wait for it with has_value().
  std::optional<Duration> finishedAt;

 private:
  platform::testing::TaskEnvironment& m_env;
};

// `called` tells a callback that reported failure from one that never ran; `success` is false in
// both.
struct Outcome {
  bool called = false;
  bool success = false;
  NSErrorPtr error;
  std::optional<std::string> identifier;
};

// Every place the program writes is in a temporary folder, and the program is CopyToLumetra with
// its app group.
class ShareViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useBundle({std::string(lumetra::kAppGroupIdentifier)});
    m_savedHost = UIApplication::sharedApplication()->presentationHost();
    UIApplication::sharedApplication()->setPresentationHost(host);
  }
  void TearDown() override {
    UIApplication::sharedApplication()->setPresentationHost(m_savedHost);
    NSBundle::setMainBundle(m_savedBundle);
  }
  void useBundle(std::vector<std::string> groups) {
    auto bundle = std::make_shared<NSBundle>(std::string(lumetra::kCopyToLumetraBundleIdentifier));
    bundle->setApplicationGroupIdentifiers(std::move(groups));
    auto previous = NSBundle::setMainBundle(bundle);
    // Once a bundle is saved, later calls leave it alone. A test may call useBundle again, and the
    // bundle then replaced is the fixture's own, which TearDown must not put back.
    if (!m_savedBundle)
      m_savedBundle = previous;
  }
  // Spelled out from the temporary folder instead of asked of sharedDocumentsPath(), so the tests
  // also pin where the copies land.
  std::string documents() const {
    return temporary.file("XDG_DATA_HOME/Lumetra/Group/" +
                          std::string(lumetra::kAppGroupIdentifier) + "/Documents");
  }
  // Runs one import and returns what its callback reported. The callback writes to a local
  // variable by reference, so it must run before importURL returns; the two checks on `called`
  // hold it to exactly one call, made in time.
  Outcome import(const std::string& source) {
    Outcome outcome;
    controller->importURL(
        NSURL::fileURLWithPath(source),
        [&](bool success, NSErrorPtr error, std::optional<std::string> identifier) {
          EXPECT_FALSE(outcome.called);
          outcome = {true, success, std::move(error), std::move(identifier)};
        });
    EXPECT_TRUE(outcome.called);  // before importURL returns
    return outcome;
  }
  // Runs the controller as the program does: in a window, on the given attachments.
  void present(std::vector<std::shared_ptr<NSItemProvider>> attachments,
               CGSize windowSize = {1024, 768}) {
    auto item = std::make_shared<NSExtensionItem>();
    item->setAttachments(std::move(attachments));
    context = std::make_shared<NSExtensionContext>(NSExtensionContext::Items{item});
    // The context is in place before the controller gets its window and appears, because that is
    // where the attachments come from.
    controller->setExtensionContext(context);
    window = std::make_shared<UIWindow>(CGRect{{0, 0}, windowSize});
    window->setRootViewController(controller);
    // Called by hand as the last step. The layout test relies on the same split: it counts layers
    // after the root controller is set and before this call.
    controller->viewWillAppear(false);
  }
  // Writes a real file and wraps it in a provider that declares JPEG and offers the file where it
  // lies. The contents needn't be a picture: the tests compare them only as bytes.
  std::shared_ptr<NSItemProvider> picture(const std::string& path, const std::string& contents) {
    writeFile(path, contents);
    auto provider = std::make_shared<platform::testing::ScriptedItemProvider>(
        std::vector<std::string>{std::string(kUTTypeJPEG)});
    provider->inPlaceURL = NSURL::fileURLWithPath(path);
    return provider;
  }

  // Declared ahead of the controller, whose initializer takes a reference to it; members are built
  // in this order and destroyed in reverse.
  platform::testing::TaskEnvironment env;
  platform::testing::ScopedUserPlaces temporary;
  std::shared_ptr<platform::testing::RecordingPresentationHost> host =
      std::make_shared<platform::testing::RecordingPresentationHost>();
  std::shared_ptr<TimedShareViewController> controller =
      std::make_shared<TimedShareViewController>(env);
  std::shared_ptr<NSExtensionContext> context;
  std::shared_ptr<UIWindow> window;

 private:
  std::shared_ptr<NSBundle> m_savedBundle;
  std::shared_ptr<UIPresentationHost> m_savedHost;
};

TEST_F(ShareViewControllerTest, CopiesUnderTheFirstNameNoEntryHas) {
  // The same word in two normal forms: one code point for the accented letter, or a plain "e"
  // followed by a combining accent. The bytes differ, yet the two must count as one name when
  // numbers are tried.
  const std::string cafeNFC = "Caf\u00e9", cafeNFD = "Cafe\u0301";
  struct Case {
    std::vector<std::string> present;  // a trailing "/" makes a folder
    std::string shared;
    std::string expected;
  };
  // The number goes before the last extension only, so "archive.tar.gz" gives "archive.tar-1.gz".
  // It is added to the whole base: "IMG_0042-1" becomes "IMG_0042-1-1", not "IMG_0042-2". The
  // lowest free number wins, so "a-2.jpg" being there doesn't stop "a-1.jpg" from being chosen.
  const Case cases[] = {
      {{}, "IMG_0042.DNG", "IMG_0042.DNG"},
      {{"IMG_0042.DNG"}, "IMG_0042.DNG", "IMG_0042-1.DNG"},
      {{"IMG_0042.DNG", "IMG_0042-1.DNG"}, "IMG_0042.DNG", "IMG_0042-2.DNG"},
      {{"a.jpg", "a-2.jpg"}, "a.jpg", "a-1.jpg"},
      {{"a.jpg", "A-1.JPG"}, "a.jpg", "a-2.jpg"},
      {{"IMG_0042-1.DNG"}, "IMG_0042-1.DNG", "IMG_0042-1-1.DNG"},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar-1.gz"},
      {{"a.jpg", "a-1.jpg/"}, "a.jpg", "a-2.jpg"},
      {{"notes"}, "notes", "notes-1"},
      // A shared copy is never hidden: leading dots go, the rest stays.
      {{}, ".hidden.jpg", "hidden.jpg"},
      {{"photo.jpg"}, "..photo.jpg", "photo-1.jpg"},
      {{}, "...", "shared"},
      // Renaming starts only when the exact name exists; after that, case and normal form are
      // ignored.
      {{"A.JPG"}, "a.jpg", "a.jpg"},
      {{cafeNFC + ".jpg", cafeNFD + "-1.jpg"}, cafeNFC + ".jpg", cafeNFC + "-2.jpg"},
      {{cafeNFC + ".jpg", "CAF\u00c9-1.JPG", cafeNFD + "-2.jpg"},
       cafeNFC + ".jpg",
       cafeNFC + "-3.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shared + " -> " + c.expected);
    controller = std::make_shared<TimedShareViewController>(env);  // each case is a run of its own
    // Emptied for each case, or the copies of one case would be entries that the next has to step
    // around.
    fs::remove_all(documents());
    fs::create_directories(documents());
    for (const std::string& name : c.present) {
      if (name.back() == '/')
        fs::create_directory(documents() + "/" + name);
      else
        writeFile(documents() + "/" + name, "present " + name);
    }
    const std::string source = temporary.file("staged/" + c.shared);
    writeFile(source, "shared " + c.shared);

    const Outcome outcome = import(source);
    ASSERT_TRUE(outcome.success) << (outcome.error ? outcome.error->localizedDescription() : "");
    EXPECT_FALSE(outcome.error);
    // The identifier is the full path of the copy, under the name it finally got.
    EXPECT_EQ(outcome.identifier, documents() + "/" + c.expected);
    EXPECT_EQ(TestFiles::read(documents() + "/" + c.expected), "shared " + c.shared);
    EXPECT_EQ(TestFiles::read(source), "shared " + c.shared);  // copied, not moved
    // Starts from the names as the case writes them; the loop below swaps "a-1.jpg/" for
    // "a-1.jpg", since a listing gives folders without the slash.
    std::set<std::string> expectedEntries(c.present.begin(), c.present.end());
    for (const std::string& name : c.present) {
      if (name.back() == '/') {
        expectedEntries.erase(name);
        expectedEntries.insert(name.substr(0, name.size() - 1));
      } else {
        EXPECT_EQ(TestFiles::read(documents() + "/" + name),
                  "present " + name);  // nothing overwritten
      }
    }
    expectedEntries.insert(c.expected);
    EXPECT_EQ(entriesOf(documents()), expectedEntries);  // and no temporary left behind
  }
}

// The answer by the letter: scan the one listing for every candidate, comparing as the platform
// does.
std::string uniqueNameByScanning(const std::string& destination) {
  // The plain answer that the faster method is compared with. Unlike an import, it compares even
  // the unnumbered name without regard to case: with "A.JPG" in the folder, "a.jpg" becomes
  // "a-1.jpg".
  const std::string folder = stringByDeletingLastPathComponent(destination);
  std::vector<std::string> listing;
  for (const auto& entry : fs::directory_iterator(folder))
    listing.push_back(entry.path().filename().string());
  const std::string base = stringByDeletingPathExtension(lastPathComponent(destination));
  const std::string extension = pathExtension(lastPathComponent(destination));
  std::string candidate = destination;
  // The first pass tests the destination as given, and number 1 is used only if that is taken.
  // With "a.jpg" and "a-1.jpg" listed, the passes try "a.jpg", "a-1.jpg" and "a-2.jpg" and return
  // the last. The listing is finite, so the loop ends.
  for (long number = 1;; ++number) {
    const std::string name = lastPathComponent(candidate);
    const bool taken = std::any_of(listing.begin(), listing.end(), [&](const std::string& entry) {
      return compare(entry, name, NSCaseInsensitiveSearch) == NSOrderedSame;
    });
    if (!taken)
      return candidate;
    candidate = folder + "/" +
                stringByAppendingPathExtension(base + "-" + std::to_string(number), extension);
  }
}

// Compares uniqueFileNameUsingNumber with the scan on 150 random folders, to reach mixes of names
// that the hand-written cases above don't list.
TEST_F(ShareViewControllerTest, UniqueNamesAreExactlyThoseOfTheScan) {
  // Few pieces, so that names collide often: letter case, normal forms, full case folding ("ß" is
  // "SS"), numbers that look like ours, and extensions of every shape.
  const std::vector<std::string> stems = {
      "a", "A", "\u00e9", "e\u0301", "\u00c9", "stra\u00dfe", "STRASSE", "IMG_0042", "img_0042-1"};
  const std::vector<std::string> suffixes = {"", "-1", "-2", "-1-1", "-3", "-10"};
  const std::vector<std::string> extensions = {"", ".jpg", ".JPG", ".tar.gz", ".Jpg", "."};
  // The fixed seed makes a failing round come up again on the next run of the same build.
  std::mt19937 random(7);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  NSFileManager fileManager;
  const std::string folder = temporary.file("names");
  for (int round = 0; round < 150; ++round) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::string> present;
    // One to twenty attempts. The first always succeeds because the folder is empty, so `present`
    // is never empty when a name is drawn from it below.
    for (int i = 0, count = 1 + random() % 20; i < count; ++i) {
      const std::string name = pick(stems) + pick(suffixes) + pick(extensions);
      // A name drawn twice is dropped, so `present` holds each entry once and a file is never
      // opened over a folder.
      if (fs::exists(folder + "/" + name))
        continue;
      present.push_back(name);
      // About one entry in five is a folder, since a folder takes a name just as a file does.
      if (random() % 5 == 0)
        fs::create_directories(folder + "/" + name);
      else
        std::ofstream(folder + "/" + name).put('x');
    }
    // Three times in four the destination is a name already there, which forces numbering.
    // Otherwise it is drawn afresh and may be free, in which case it should come back unchanged.
    const std::string destination =
        folder + "/" +
        (random() % 4 ? present[random() % present.size()] : pick(stems) + pick(extensions));
    SCOPED_TRACE(destination);
    EXPECT_EQ(ShareViewController::uniqueFileNameUsingNumber(destination, fileManager),
              uniqueNameByScanning(destination));
  }
}

TEST_F(ShareViewControllerTest, AFailedCopyReportsItsErrorAndNoIdentifier) {
  const std::string fifo = temporary.file("staged/pipe.jpg");
  fs::create_directories(temporary.file("staged"));
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a copy that simply opened it would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = temporary.file("staged/folder.jpg");
  fs::create_directories(folder);
  // Made in advance so that entriesOf can list it after each failure, whether or not the import
  // got far enough to need it.
  fs::create_directories(documents());
  for (const std::string& source : {temporary.file("staged/missing.jpg"), fifo, folder}) {
    SCOPED_TRACE(source);
    const Outcome outcome = import(source);  // a FIFO is refused, never waited on
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(outcome.identifier, std::nullopt);
    // Not even a partly written or temporary file may remain after a failed copy.
    EXPECT_TRUE(entriesOf(documents()).empty());
  }

  // A link to nothing does not exist to the existence test, so the copy first tries its name; it
  // must neither replace the link nor write where it points, and takes the next free name instead.
  fs::create_symlink(temporary.file("elsewhere.jpg"), documents() + "/a.jpg");
  const std::string source = temporary.file("staged/a.jpg");
  writeFile(source, "bytes");
  const Outcome outcome = import(source);
  EXPECT_TRUE(outcome.success);
  EXPECT_EQ(outcome.identifier, documents() + "/a-1.jpg");
  EXPECT_TRUE(fs::is_symlink(documents() + "/a.jpg"));
  // Writing through the link would have created this file.
  EXPECT_FALSE(fs::exists(temporary.file("elsewhere.jpg")));
  EXPECT_EQ(entriesOf(documents()), (std::set<std::string>{"a.jpg", "a-1.jpg"}));
}

// Lets other writers take names at two moments, before a copy starts and just before its move, and
// counts how many copies the import then needs.
TEST_F(ShareViewControllerTest, ANameTakenDuringTheCopyGivesWayToTheNextFreeOne) {
  struct Case {
    // Number of copies, from the first on, whose destination is taken just before they start.
    int takes;
    std::optional<int> failure;
    std::optional<std::string> landed;  // nothing: the copy fails
    int copies;
    int64_t errorCode;
    int lateTakes = 0;  // names taken after the copy's own check, just before its move
  };
  // Each lost name costs one more copy: with three taken, "a.jpg", "a-1.jpg" and "a-2.jpg" are
  // lost and the fourth copy lands on "a-3.jpg". In the last case the first copy loses "a.jpg" at
  // its start, the next two lose "a-1.jpg" and "a-2.jpg" at their moves, and the fourth lands. A
  // name that is never free ends after 32 copies with EEXIST.
  const Case cases[] = {
      {0, std::nullopt, "a.jpg", 1, 0},
      {1, std::nullopt, "a-1.jpg", 2, 0},
      {3, std::nullopt, "a-3.jpg", 4, 0},
      {1000, std::nullopt, std::nullopt, 32, EEXIST},  // bounded: something else is wrong
      {0, ENOSPC, std::nullopt, 1, ENOSPC},            // a real failure is not retried
      {0, std::nullopt, "a-1.jpg", 2, 0, 1},
      {1, std::nullopt, "a-3.jpg", 4, 0, 2},
  };
  const std::string source = temporary.file("staged/a.jpg");
  writeFile(source, "shared");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.landed.value_or("fails"));
    controller = std::make_shared<TimedShareViewController>(env);
    fs::remove_all(documents());
    fs::create_directories(documents());
    // Other programs writing into the shared folder: the first `takes` copies find that someone
    // took their name after the folder was listed; `failure` makes the first copy fail instead.
    auto files = std::make_shared<platform::testing::FaultingFileManager>();
    // The last argument picks the call that the hook runs before, counted from 1, so one hook is
    // set for each copy that is to lose its name.
    for (int call = 1; call <= c.takes; ++call) {
      files->beforeOperation(
          Operation::Copy,
          [](const std::string&, const std::string& destination) {
            writeFile(destination, "another run's");
          },
          call);
    }
    // By the time of the move the contents are already written under another name. The move must
    // therefore refuse to replace its destination, or the other program's file would be lost.
    for (int call = 1; call <= c.lateTakes; ++call) {
      files->beforeOperation(
          Operation::Move,
          [](const std::string&, const std::string& destination) {
            writeFile(destination, "another run's");
          },
          call);
    }
    if (c.failure)
      files->failOperation(Operation::Copy, *c.failure);
    // Declared outside the block because the faulting manager is installed for the import alone;
    // `files` outlives that block, so its counts can still be read.
    Outcome outcome;
    {
      const platform::testing::ScopedFileManager installed(files);
      outcome = import(source);
    }

    // The count shows both that lost names are tried again and that a real failure such as ENOSPC
    // is not.
    EXPECT_EQ(files->calls(Operation::Copy), c.copies);
    EXPECT_EQ(outcome.success, c.landed.has_value());
    if (c.landed) {
      EXPECT_EQ(outcome.identifier, documents() + "/" + *c.landed);
      EXPECT_EQ(TestFiles::read(documents() + "/" + *c.landed), "shared");
    } else {
      ASSERT_TRUE(outcome.error);
      EXPECT_EQ(outcome.error->code(), c.errorCode);
      EXPECT_EQ(outcome.identifier, std::nullopt);
    }
    // Whatever is left besides the landed copy must be the other writer's. This also catches a
    // forgotten temporary file, which would hold "shared" instead.
    for (const std::string& name : entriesOf(documents())) {
      if (!c.landed || name != *c.landed) {
        EXPECT_EQ(TestFiles::read(documents() + "/" + name), "another run's")
            << name;  // nothing replaced
      }
    }
  }
}

// Sends five shares through one controller on purpose: the names it took and the folder listing
// carry over from one import to the next, and the call counts at the end show how they are used.
TEST_F(ShareViewControllerTest, ARunNamesFromWhatItTookAndListsAgainOnlyPastTheFirstNumber) {
  fs::create_directories(documents());
  writeFile(documents() + "/a.jpg", "present a.jpg");
  writeFile(documents() + "/b.jpg", "present b.jpg");
  // Another program writes "a-2.jpg" after the run has listed the folder, just before the copy
  // that the run meant to name so (the second one).
  auto files = std::make_shared<platform::testing::FaultingFileManager>();
  // The second copy is the first try for "2/a.jpg". It finds "a-2.jpg" taken and goes on to
  // "a-3.jpg", which makes six copies for five shares.
  files->beforeOperation(
      Operation::Copy,
      [](const std::string&, const std::string& destination) {
        writeFile(destination, "another run's");
      },
      2);
  const platform::testing::ScopedFileManager installed(files);
  // The sources lie in separate folders so that three can share the name "a.jpg". "b-1.jpg" needs
  // no new listing, as its number is 1, and "c.jpg" is free and needs no number at all.
  const std::vector<std::pair<std::string, std::string>> shares = {{"1/a.jpg", "a-1.jpg"},
                                                                   {"2/a.jpg", "a-3.jpg"},
                                                                   {"3/a.jpg", "a-4.jpg"},
                                                                   {"4/b.jpg", "b-1.jpg"},
                                                                   {"5/c.jpg", "c.jpg"}};
  for (const auto& [shared, expected] : shares) {
    SCOPED_TRACE(shared);
    const std::string source = temporary.file("staged/" + shared);
    writeFile(source, "shared " + shared);
    const Outcome outcome = import(source);
    ASSERT_TRUE(outcome.success);
    EXPECT_EQ(outcome.identifier, documents() + "/" + expected);
    EXPECT_EQ(TestFiles::read(documents() + "/" + expected), "shared " + shared);
  }
  for (const auto& [shared, expected] : shares)
    EXPECT_EQ(TestFiles::read(documents() + "/" + expected), "shared " + shared);  // none replaced
  // Listed at the first name, and again for each name numbered above 1 ("a-2", found taken, then
  // "a-3" and "a-4"), which might pass over a name freed since.
  EXPECT_EQ(files->calls(Operation::ContentsOfDirectory), 4);
  // One copy per share, and one more for the name taken behind the run's back: the run never
  // tried a name it had taken itself.
  EXPECT_EQ(files->calls(Operation::Copy), 6);
  EXPECT_EQ(TestFiles::read(documents() + "/a.jpg"), "present a.jpg");
  EXPECT_EQ(TestFiles::read(documents() + "/a-2.jpg"), "another run's");
  EXPECT_EQ(TestFiles::read(documents() + "/b.jpg"), "present b.jpg");
  EXPECT_EQ(entriesOf(documents()),
            (std::set<std::string>{"a.jpg", "a-1.jpg", "a-2.jpg", "a-3.jpg", "a-4.jpg", "b.jpg",
                                   "b-1.jpg", "c.jpg"}));
}

TEST_F(ShareViewControllerTest, AContainerThatCannotBeHadIsAFailedCopy) {
  const std::string source = temporary.file("staged/a.jpg");
  writeFile(source, "bytes");
  // Replaces the bundle that SetUp installed; without a group there is no container to copy into.
  useBundle({});  // the program declares no app group
  EXPECT_EQ(ShareViewController::sharedDocumentsPath(), std::nullopt);
  Outcome outcome = import(source);
  EXPECT_FALSE(outcome.success);
  EXPECT_TRUE(outcome.error);
  EXPECT_EQ(outcome.identifier, std::nullopt);

  // A file where the container's Documents folder should be: the folder cannot be made.
  useBundle({std::string(lumetra::kAppGroupIdentifier)});
  // The parent folders are made but Documents itself becomes a file, so making the folder fails on
  // that last step.
  writeFile(documents(), "not a folder");
  outcome = import(source);
  EXPECT_FALSE(outcome.success);
  EXPECT_TRUE(outcome.error);
  EXPECT_EQ(outcome.identifier, std::nullopt);
  EXPECT_EQ(TestFiles::read(documents()), "not a folder");

  // A link to nowhere in its place: the folder cannot be made, and the copy says so rather than
  // failing on a file of it.
  fs::remove(documents());
  fs::create_symlink(temporary.file("nowhere"), documents());
  EXPECT_EQ(ShareViewController::sharedDocumentsPath(), std::nullopt);
  outcome = import(source);
  ASSERT_TRUE(outcome.error);
  // The domain and code are checked, not just that there is an error, because a failure on a file
  // inside the folder would be reported differently.
  EXPECT_TRUE(outcome.error->is(platform::NSCocoaErrorDomain, platform::NSFileNoSuchFileError))
      << outcome.error->description();
  // Making the folder must not follow the link and create its target.
  EXPECT_FALSE(fs::exists(temporary.file("nowhere")));
}

// Checks sizes, positions and layers once the view is about to appear, with controllers of its own
// and without attachments.
TEST_F(ShareViewControllerTest, ThePanelFitsTheWindowLessItsSafeArea) {
  struct Case {
    std::optional<CGSize> window;  // none: the view is in no window
    UIEdgeInsets insets;
    double width, height, preview;
  };
  // Each side gets its larger size only when more than 600 points are available: 601 gives 600,
  // while exactly 600 gives 320 across and 500 down. The sides are judged separately, so 375 by
  // 667 gives 320 by 600. The preview is the panel's height less 84: 600 gives 516 and 500 gives
  // 416.
  const Case cases[] = {
      {CGSize{1024, 768}, {}, 600, 600, 516},
      {CGSize{375, 667}, {}, 320, 600, 516},
      {CGSize{667, 375}, {}, 600, 500, 416},
      {CGSize{600, 600}, {}, 320, 500, 416},
      {CGSize{601, 601}, {}, 600, 600, 516},
      {CGSize{640, 700}, {20, 20, 20, 0}, 600, 600, 516},   // 620 wide, 660 high available
      {CGSize{640, 700}, {44, 20, 56, 20}, 320, 500, 416},  // 600 by 600 available
      {std::nullopt, {}, 320, 500, 416},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window ? std::to_string(c.window->width) + "x" + std::to_string(c.window->height)
                          : "no window");
    auto shown = std::make_shared<ShareViewController>();
    shown->setExtensionContext(std::make_shared<NSExtensionContext>(NSExtensionContext::Items{}));
    std::shared_ptr<UIWindow> holder;
    if (c.window) {
      holder = std::make_shared<UIWindow>(CGRect{{0, 0}, *c.window});
      holder->setSafeAreaInsets(c.insets);
      holder->setRootViewController(shown);
    } else {
      // Without a window nothing else asks for the view, and the container and constraints checked
      // next belong to it.
      shown->view();
    }
    const auto container = shown->containerView();
    ASSERT_TRUE(container && shown->imageView() && shown->widthConstraint() &&
                shown->heightConstraint() && shown->imageViewHeight());
    // Counted before viewWillAppear, which adds the panel's layer; the check below expects exactly
    // one more.
    const size_t layersBefore = container->layer()->sublayers().size();

    shown->viewWillAppear(false);
    EXPECT_EQ(shown->widthConstraint()->constant(), c.width);
    EXPECT_EQ(shown->heightConstraint()->constant(), c.height);
    EXPECT_EQ(shown->imageViewHeight()->constant(), c.preview);

    // The panel in the middle of its view; the preview fills it but for the 84 points that the
    // bar and the status line keep at the bottom, across its width, the mark at the line's end.
    const CGSize room = shown->view()->bounds().size;
    // Centred in the whole view, not in the safe area: a 600 by 600 panel in a 1024 by 768 window
    // starts at (212, 84).
    EXPECT_EQ(container->frame(), CGRectMake((room.width - c.width) / 2,
                                             (room.height - c.height) / 2, c.width, c.height));
    // At a height of 600 the preview ends at 526, the bar runs from 540 to 544 and the status line
    // from 554 to 574. At a width of 600 the status line ends at 560, and the mark runs from 570
    // to 590.
    const struct {
      const char* name;
      std::shared_ptr<UIView> view;
      CGRect frame;
    } parts[] = {
        {"preview", shown->imageView(), CGRectMake(10, 10, c.width - 20, c.preview)},
        {"bar", shown->progressView(), CGRectMake(10, c.height - 60, c.width - 20, 4)},
        {"status", shown->fileStatusLabel(), CGRectMake(10, c.height - 46, c.width - 50, 20)},
        {"mark", shown->doneImageView(), CGRectMake(c.width - 30, c.height - 46, 20, 20)},
    };
    for (const auto& part : parts) {
      SCOPED_TRACE(part.name);
      ASSERT_TRUE(part.view);
      EXPECT_EQ(part.view->frame(), part.frame);
      // An intersection equal to the part itself means that the part lies wholly inside the
      // container.
      EXPECT_EQ(CGRectIntersection(part.view->frame(), container->bounds()), part.view->frame());
      for (const auto& other : parts) {
        if (&other == &part)
          continue;
        EXPECT_TRUE(CGRectIsNull(CGRectIntersection(part.view->frame(), other.view->frame())))
            << other.name;
      }
    }

    // The panel: a new layer directly below the preview's, filling the container in translucent
    // black.
    const auto& layers = container->layer()->sublayers();
    ASSERT_EQ(layers.size(), layersBefore + 1);
    const auto preview = std::find(layers.begin(), layers.end(), shown->imageView()->layer());
    ASSERT_NE(preview, layers.end());
    // There must be a layer in front of the preview's in the list, as the next step reads the
    // element before it.
    ASSERT_NE(preview, layers.begin());
    const auto panel = std::dynamic_pointer_cast<CAShapeLayer>(*(preview - 1));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->fillColor(), UIColor::colorWithWhite(0.0, 0.85).CGColor());
    ASSERT_TRUE(panel->path());
    EXPECT_EQ(panel->path()->boundingBox().origin.x, 0);
    EXPECT_EQ(panel->path()->boundingBox().origin.y, 0);
    EXPECT_EQ(panel->path()->boundingBox().size.width, c.width);
    EXPECT_EQ(panel->path()->boundingBox().size.height, c.height);
    EXPECT_EQ(container->backgroundColor(), UIColor::clearColor());
    if (holder)
      holder->setRootViewController(nullptr);
  }
}

// Pins the delay to the millisecond and the address to the byte, for a single picture.
TEST_F(ShareViewControllerTest, OpensTheEditorOnTheOneCopyThreeSecondsAfterTheFinish) {
  platform::testing::RecordingURLOpener opener(0);
  // Mixes characters that have a meaning in a query ("&", "=", "+", "#"), spaces and letters
  // outside ASCII, so a missing escape would change or cut off the path.
  const std::string name = "R&D a=b+c #1 \u00e9t\u00e9 \u5199\u771f.jpg";
  present({picture(temporary.file("in/" + name), "the picture")});
  ASSERT_TRUE(env.runUntil([&] { return controller->finishedAt.has_value(); }));
  const Duration finish = *controller->finishedAt;
  // The clock may have moved past the finish by the time the wait returns, so the step is worked
  // out from now. If the finish was at 1000 ms and the clock shows 1004, it advances 2995 ms, to
  // 3999.
  env.fastForwardBy(finish + 2999ms - env.elapsed());
  EXPECT_FALSE(context->isRequestCompleted());
  // One millisecond early, nothing may have been handed to the opener yet.
  EXPECT_EQ(UIApplication::sharedApplication()->pendingURLOpenings(), 0);
  env.fastForwardBy(1ms);
  EXPECT_TRUE(context->isRequestCompleted());  // without waiting for the opener's answer
  ASSERT_TRUE(
      env.runUntil([] { return UIApplication::sharedApplication()->pendingURLOpenings() == 0; }));

  const std::string copy = documents() + "/" + name;
  EXPECT_EQ(TestFiles::read(copy), "the picture");
  const std::string prefix = "lumetra://edit-in-files?assetID=";
  const std::vector<std::string> opened = opener.openedURLs();
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(opened[0].substr(0, prefix.size()), prefix);
  const std::string value = opened[0].substr(prefix.size());
  // Each byte of the UTF-8 form is escaped on its own, so the accented letter becomes "%C3%A9",
  // while slashes stay as they are. The folder part is expected unescaped, which holds as long as
  // the temporary path has no characters that need escaping.
  EXPECT_EQ(value,
            documents() + "/R%26D%20a%3Db%2Bc%20%231%20%C3%A9t%C3%A9%20%E5%86%99%E7%9C%9F.jpg");
  EXPECT_EQ(stringByRemovingPercentEncoding(value), copy);
  EXPECT_TRUE(controller->successful());
}

// The choice of address depends on the number of copies made, while successful() depends on
// whether anything failed; the last case tells the two apart.
TEST_F(ShareViewControllerTest, OpensTheFolderUnlessExactlyOneCopyWasMade) {
  struct Case {
    const char* what;
    int copies;
    int failures;
  };
  for (const Case& c :
       {Case{"none copied", 0, 1}, Case{"two copied", 2, 0}, Case{"one of two copied", 1, 1}}) {
    SCOPED_TRACE(c.what);
    platform::testing::RecordingURLOpener opener(0);
    fs::remove_all(documents());
    controller = std::make_shared<TimedShareViewController>(env);
    std::vector<std::shared_ptr<NSItemProvider>> attachments;
    for (int i = 0; i < c.copies; ++i)  // the same name each time: each copy gets its own
      attachments.push_back(
          picture(temporary.file("in/" + std::to_string(i) + "/IMG_1.jpg"), std::to_string(i)));
    // The provider names a file that is never written and gives an error along with it, so no copy
    // can come of it.
    for (int i = 0; i < c.failures; ++i) {
      auto broken = std::make_shared<platform::testing::ScriptedItemProvider>(
          std::vector<std::string>{std::string(kUTTypeJPEG)});
      broken->inPlaceURL = NSURL::fileURLWithPath(temporary.file("in/gone.jpg"));
      broken->inPlaceError = NSError::make("test", 1, "offered as it is, and gone");
      attachments.push_back(broken);
    }
    present(attachments);
    // The request completes without waiting for the opener, so the pending openings are waited for
    // separately before the addresses are read.
    ASSERT_TRUE(env.runUntil([&] { return context->isRequestCompleted(); }));
    ASSERT_TRUE(
        env.runUntil([] { return UIApplication::sharedApplication()->pendingURLOpenings() == 0; }));
    // Only the copies count: one copy among failures still opens the editor on it.
    const std::string expected =
        c.copies == 1 ? "lumetra://edit-in-files?assetID=" + documents() + "/IMG_1.jpg"
                      : std::string(lumetra::kViewFilesCommand);
    EXPECT_EQ(opener.openedURLs(), std::vector<std::string>{expected});
    // Compared by contents, because the second copy gets a numbered name. A multiset also shows a
    // source that was copied twice, which a set would hide.
    std::multiset<std::string> contents;
    // The folder was removed at the start of the case and may not exist when nothing was copied;
    // listing it would then throw.
    if (fs::exists(documents()))
      for (const std::string& entry : entriesOf(documents()))
        contents.insert(TestFiles::read(documents() + "/" + entry));
    std::multiset<std::string> copied;
    for (int i = 0; i < c.copies; ++i)
      copied.insert(std::to_string(i));
    EXPECT_EQ(contents, copied);
    // With one of two copied, the editor opens on the copy, yet the run doesn't count as
    // successful.
    EXPECT_EQ(controller->successful(), c.failures == 0);
    window->setRootViewController(nullptr);
  }
}

TEST_F(ShareViewControllerTest, OpensTheStorePageWhenTheEditorIsNotOpened) {
  // Made with 1 where the other tests pass 0, so that the first opening doesn't succeed and the
  // fallback is reached.
  platform::testing::RecordingURLOpener opener(1);
  present({picture(temporary.file("in/a.jpg"), "a"), picture(temporary.file("in/b.jpg"), "b")});
  ASSERT_TRUE(env.runUntil([&] { return context->isRequestCompleted(); }));
  // Both conditions are needed: no opening may be pending for a moment between the first one's
  // failure and the second one's start.
  ASSERT_TRUE(env.runUntil([&] {
    return opener.openedURLs().size() == 2 &&
           UIApplication::sharedApplication()->pendingURLOpenings() == 0;
  }));
  // Two copies were made, so the folder command is tried first and the store page follows it, each
  // once.
  EXPECT_EQ(opener.openedURLs(), (std::vector<std::string>{std::string(lumetra::kViewFilesCommand),
                                                           std::string(lumetra::kAppStoreURL)}));
}

}  // namespace
