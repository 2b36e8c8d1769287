/*
 * Runs copies, moves, removals, listings, folder creation, the temporary folder, the sweep of
 * abandoned items and group containers against a real file system. Before each test the fixture
 * makes a fresh root under /tmp, points two environment variables into it and swaps the main
 * bundle; afterwards it puts the bundle back and deletes the root. Results are checked with plain
 * POSIX and std::filesystem calls as well as through the manager itself. Where timing matters, a
 * FaultingFileManager runs a hook or reports a chosen error at the copy's move, which places
 * someone else's action at an exact point without threads. Failures are told apart by the errno
 * value in the error's code.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/ItemLock.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/testing/FaultingFileManager.h"
#include "platform/testing/ScopedEnvironment.h"

using platform::NSErrorPtr;
using platform::NSFileManager;
using platform::NSURL;
using platform::testing::FaultingFileManager;

namespace {

class NSFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/lumetra-files-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    m_root = pattern;
    std::filesystem::create_directory(m_root + "/tmp");
    // The temporary folder and the group containers are looked up through these variables; the
    // tests for both expect paths below m_root, so they have to be set before the manager is
    // asked.
    m_env.set("TMPDIR", m_root + "/tmp").set("XDG_DATA_HOME", m_root + "/data");
    auto bundle = std::make_shared<platform::NSBundle>("com.example.files");
    // The second identifier is declared on purpose although it climbs out of its parent folder:
    // the container test shows that being declared is not enough to get a folder.
    bundle->setApplicationGroupIdentifiers({"group.com.example", "../escape"});
    // The call hands back the bundle it replaces, which TearDown needs in order to restore it for
    // whatever runs next in this process.
    m_previousBundle = platform::NSBundle::setMainBundle(bundle);
  }
  void TearDown() override {
    platform::NSBundle::setMainBundle(m_previousBundle);
    // Entries can't be removed from a folder its owner may not write to, so the root gets its
    // owner permissions back before remove_all runs. This changes the root alone, not the folders
    // below it.
    std::filesystem::permissions(m_root, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(m_root);
  }

  std::string path(const std::string& name) const { return m_root + "/" + name; }
  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  NSFileManager m_files;
  std::string m_root;
  platform::testing::ScopedEnvironment m_env;
  std::shared_ptr<platform::NSBundle> m_previousBundle;
};

TEST_F(NSFileManagerTest, CopyKeepsBytesModificationTimeAndModeAndLeavesNothingElse) {
  std::string bytes(3 << 20, '\0');  // several buffers' worth, in case the kernel copy is refused
  // The fixed seed gives the same bytes on every run. Varied content also reveals a buffer that
  // was written twice, skipped or misplaced, which a file of zeros would hide.
  std::mt19937 random(42);
  for (char& c : bytes)
    c = static_cast<char>(random());
  write(path("source.dng"), bytes);
  // Under the common umask of 022 a new file would typically end up as 0644, so 0640 on the copy
  // shows that the mode was carried over.
  chmod(path("source.dng").c_str(), 0640);
  // The first entry is the access time and the second the modification time. Its odd nanoseconds
  // catch a copy that keeps whole seconds only.
  const timespec times[2] = {{1000, 0}, {1600000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, path("source.dng").c_str(), times, 0), 0);
  std::filesystem::create_directory(path("out"));

  NSErrorPtr error;
  ASSERT_TRUE(m_files.copyItemAtURL(NSURL::fileURLWithPath(path("source.dng")),
                                    NSURL::fileURLWithPath(path("out/copy.dng")), &error))
      << error->localizedDescription();
  EXPECT_EQ(read(path("out/copy.dng")), bytes);
  struct stat info;
  ASSERT_EQ(stat(path("out/copy.dng").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(m_files.contentsOfDirectoryAtPath(path("out")), std::vector<std::string>{"copy.dng"});
  EXPECT_EQ(read(path("source.dng")), bytes);
}

TEST_F(NSFileManagerTest, CopyNeverReplacesAnything) {
  write(path("source.jpg"), "new");
  write(path("taken.jpg"), "old");
  std::filesystem::create_directory(path("folder"));
  // A link to nothing still occupies its name, though an existence check that follows links
  // reports nothing there. A copy that wrote through the link would create "nowhere", which is
  // checked after the loop.
  std::filesystem::create_symlink(path("nowhere"), path("dangling"));
  for (const char* destination : {"taken.jpg", "folder", "dangling"}) {
    NSErrorPtr error;
    EXPECT_FALSE(m_files.copyItemAtPath(path("source.jpg"), path(destination), &error)) << destination;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(error->code(), EEXIST) << destination;
  }
  EXPECT_EQ(read(path("taken.jpg")), "old");
  EXPECT_FALSE(std::filesystem::exists(path("nowhere")));
  const std::vector<std::string> expected = {"dangling", "folder", "source.jpg", "taken.jpg", "tmp"};
  EXPECT_EQ(m_files.contentsOfDirectoryAtPath(m_root), expected);  // no temporary file left over
}

// What others do to the folder between the copy's check of the name and its move into place,
// and a move that fails: nothing of theirs is replaced, and nothing of the copy is left.
TEST_F(NSFileManagerTest, TheCopysMoveIntoPlaceNeverReplacesAndNeverLeavesItsTemporaryFile) {
  // Each case arms a new manager through fault, then names the error code the copy must report and
  // the entries that must remain in the destination folder.
  struct Case {
    const char* what;
    std::function<void(FaultingFileManager&, const std::string& destination)> fault;
    int64_t code;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"a file takes the name", [](FaultingFileManager& files, const std::string& destination) {
         // The hook runs later, during the copy, when the string passed to fault is already gone.
         // It therefore captures the destination by value; a reference would dangle.
         files.beforeOperation(FaultingFileManager::Operation::Move,
                               [destination](const std::string&, const std::string&) { write(destination, "theirs"); });
       }, EEXIST, {"copy.jpg"}},
      {"a folder takes the name", [](FaultingFileManager& files, const std::string& destination) {
         files.beforeOperation(FaultingFileManager::Operation::Move, [destination](const std::string&, const std::string&) {
           std::filesystem::create_directory(destination);
         });
       }, EEXIST, {"copy.jpg"}},
      {"the move fails", [](FaultingFileManager& files, const std::string&) {
         files.failOperation(FaultingFileManager::Operation::Move, EIO);
       }, EIO, {}},
      {"the disk is full", [](FaultingFileManager& files, const std::string&) {
         files.failOperation(FaultingFileManager::Operation::Move, ENOSPC);
       }, ENOSPC, {}},
  };
  write(path("source.jpg"), "ours");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new, empty folder for each case means that the entries listed afterwards come from this
    // round and not from the one before.
    std::filesystem::remove_all(path("out"));
    std::filesystem::create_directory(path("out"));
    FaultingFileManager files;
    c.fault(files, path("out/copy.jpg"));
    NSErrorPtr error;
    EXPECT_FALSE(files.copyItemAtPath(path("source.jpg"), path("out/copy.jpg"), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(error->code(), c.code);
    // Exactly one move is expected, also when it fails: the copy gives up and cleans up, and does
    // not try again.
    EXPECT_EQ(files.calls(FaultingFileManager::Operation::Move), 1);
    EXPECT_EQ(m_files.contentsOfDirectoryAtPath(path("out")), c.entries);
    // Two cases expect an entry called copy.jpg, but in one of them it is a folder. The content is
    // compared just where the other party wrote a file.
    if (std::filesystem::is_regular_file(path("out/copy.jpg"))) {
      EXPECT_EQ(read(path("out/copy.jpg")), "theirs");
    }
  }

  // A move on its own keeps to the same promise.
  write(path("theirs.jpg"), "theirs");
  NSErrorPtr error;
  EXPECT_FALSE(m_files.moveItemAtPath(path("source.jpg"), path("theirs.jpg"), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), EEXIST);
  EXPECT_EQ(read(path("theirs.jpg")), "theirs");
  EXPECT_TRUE(m_files.moveItemAtPath(path("source.jpg"), path("moved.jpg")));
  EXPECT_EQ(read(path("moved.jpg")), "ours");
  EXPECT_FALSE(std::filesystem::exists(path("source.jpg")));
}

// Whoever lists the folder while a copy is under way sees the names that were there and a hidden
// one, never the copy's own name before its bytes are all there.
TEST_F(NSFileManagerTest, ACopyInProgressIsHiddenUntilItIsWhole) {
  std::string bytes(1 << 20, '\0');
  std::mt19937 random(5);
  for (char& c : bytes)
    c = static_cast<char>(random());
  write(path("source.jpg"), bytes);
  std::filesystem::create_directory(path("shared"));
  write(path("shared/earlier.jpg"), "earlier");
  FaultingFileManager files;
  std::vector<std::string> seen;
  std::string inProgress;
  // Capturing by reference is fine here, because the hook runs inside the copy call below while
  // these locals are still alive. It looks at the folder through m_files, so the listing does not
  // pass through the manager under test.
  files.beforeOperation(FaultingFileManager::Operation::Move, [&](const std::string& from, const std::string&) {
    // A listing that fails becomes an empty vector, which the size check below then reports, so
    // the hook needs no assertion of its own.
    seen = m_files.contentsOfDirectoryAtPath(path("shared")).value_or(std::vector<std::string>{});
    inProgress = read(from);
  });
  ASSERT_TRUE(files.copyItemAtPath(path("source.jpg"), path("shared/copy.jpg")));
  ASSERT_EQ(files.calls(FaultingFileManager::Operation::Move), 1);  // copies go through a move
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0][0], '.') << seen[0];  // sorted: the hidden name first
  EXPECT_EQ(seen[1], "earlier.jpg");
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, a megabyte each, on a
  // mismatch.
  EXPECT_TRUE(inProgress == bytes);  // whole before it is given its name
  EXPECT_EQ(m_files.contentsOfDirectoryAtPath(path("shared")), (std::vector<std::string>{"copy.jpg", "earlier.jpg"}));
}

TEST_F(NSFileManagerTest, CopyRefusesWhatIsNotARegularFileWithoutBlocking) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(path("folder"));
  struct Case {
    std::string source;
    int code;
  };
  const Case cases[] = {
      {path("fifo"), EINVAL},   // no writer: opening it for reading would wait forever
      {"/dev/null", EINVAL},
      {path("folder"), EISDIR},
      {path("missing"), ENOENT},
  };
  for (const Case& c : cases) {
    // A copy that blocks would hang the suite; give it a deadline and unblock it if it misses.
    auto copy = std::async(std::launch::async, [&] {
      NSErrorPtr error;
      const bool copied = NSFileManager().copyItemAtPath(c.source, path("copy"), &error);
      // A missing error is reported as 0, which matches none of the expected codes, so a refusal
      // without an error fails the comparison instead of crashing the thread.
      return std::make_pair(copied, error ? error->code() : 0);
    });
    // The future made by std::async waits for its thread when destroyed, so recording a failure is
    // not enough to move on: the thread has to be released first.
    if (copy.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << c.source << " blocked the copy";
      // Opening the write end lets a reader stuck in open continue, and closing it at once gives
      // that reader an end of file. O_NONBLOCK keeps this line from waiting itself when nobody is
      // reading; open then fails.
      close(open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK));
    }
    const auto [copied, code] = copy.get();
    EXPECT_FALSE(copied) << c.source;
    EXPECT_EQ(code, c.code) << c.source;
    EXPECT_FALSE(std::filesystem::exists(path("copy"))) << c.source;
  }
  NSErrorPtr error;
  write(path("source"), "x");
  // A copy does not create missing parent folders: it reports ENOENT. A URL that is not a file URL
  // is turned down with EINVAL.
  EXPECT_FALSE(m_files.copyItemAtPath(path("source"), path("no/such/folder/copy"), &error));
  EXPECT_EQ(error->code(), ENOENT);
  EXPECT_FALSE(m_files.copyItemAtURL(*NSURL::URLWithString("https://example.com/a.jpg"),
                                     NSURL::fileURLWithPath(path("copy")), &error));
  EXPECT_EQ(error->code(), EINVAL);
}

TEST_F(NSFileManagerTest, RemoveTakesFoldersWholeButNeverFollowsLinks) {
  std::filesystem::create_directories(path("outside"));
  write(path("outside/keep.txt"), "keep");
  std::filesystem::create_directories(path("tree/a/b/c"));
  write(path("tree/a/b/c/deep.txt"), "x");
  write(path("tree/top.txt"), "x");
  // The link sits inside the tree and leads to a folder outside it. Removal has to delete the link
  // itself; descending through it would take keep.txt along, whose content is read back below.
  std::filesystem::create_directory_symlink(path("outside"), path("tree/a/link"));
  write(path("file.txt"), "x");

  NSErrorPtr error;
  EXPECT_TRUE(m_files.removeItemAtPath(path("tree"), &error));
  EXPECT_TRUE(m_files.removeItemAtURL(NSURL::fileURLWithPath(path("file.txt")), &error));
  EXPECT_FALSE(std::filesystem::exists(path("tree")));
  EXPECT_FALSE(std::filesystem::exists(path("file.txt")));
  EXPECT_EQ(read(path("outside/keep.txt")), "keep");
  EXPECT_FALSE(m_files.removeItemAtPath(path("tree"), &error));
  EXPECT_EQ(error->code(), ENOENT);
}

TEST_F(NSFileManagerTest, ListingExistenceAndFolders) {
  NSErrorPtr error;
  // With true, missing parents are created and an existing folder counts as success. With false,
  // the parent must exist and the folder must not, hence EEXIST for a/b/c and ENOENT for x/y
  // below.
  EXPECT_TRUE(m_files.createDirectoryAtPath(path("a/b/c"), true, &error));
  EXPECT_TRUE(m_files.createDirectoryAtPath(path("a/b/c"), true, &error));  // already there
  EXPECT_FALSE(m_files.createDirectoryAtPath(path("a/b/c"), false, &error));
  EXPECT_EQ(error->code(), EEXIST);
  EXPECT_FALSE(m_files.createDirectoryAtPath(path("x/y"), false, &error));
  EXPECT_EQ(error->code(), ENOENT);
  write(path("a/file"), "x");
  EXPECT_FALSE(m_files.createDirectoryAtURL(NSURL::fileURLWithPath(path("a/file/d")), true, &error));
  EXPECT_EQ(error->code(), ENOTDIR);
  std::filesystem::create_symlink(path("nowhere"), path("a/dangling"));
  write(path("a/.hidden"), "x");

  // The listing is sorted, leaves out "." and "..", and includes hidden names and links that lead
  // nowhere.
  const std::vector<std::string> expected = {".hidden", "b", "dangling", "file"};
  EXPECT_EQ(m_files.contentsOfDirectoryAtPath(path("a"), &error), expected);
  // A folder that can't be listed gives nullopt, which callers can tell from the empty list of an
  // empty folder.
  EXPECT_EQ(m_files.contentsOfDirectoryAtPath(path("missing"), &error), std::nullopt);
  EXPECT_EQ(error->code(), ENOENT);

  struct Case {
    std::string path;
    bool exists, isDirectory;
  };
  const Case cases[] = {
      {path("a/b"), true, true}, {path("a/file"), true, false}, {path("a/dangling"), false, false},
      {path("missing"), false, false}};
  for (const Case& c : cases) {
    // Starting from the opposite of the expected answer shows that the call always writes the
    // flag, also for a missing path, where it must become false.
    bool isDirectory = !c.isDirectory;
    EXPECT_EQ(m_files.fileExistsAtPath(c.path, &isDirectory), c.exists) << c.path;
    EXPECT_EQ(isDirectory, c.isDirectory) << c.path;
  }
}

TEST_F(NSFileManagerTest, TemporaryFolderIsPrivateAndChecked) {
  // The name joins the bundle identifier and the effective user id, so that users sharing one
  // TMPDIR get separate folders.
  const std::string expected = path("tmp/com.example.files-" + std::to_string(geteuid()));
  NSErrorPtr error;
  const std::optional<NSURL> made = m_files.temporaryDirectory(&error);
  ASSERT_TRUE(made) << error->localizedDescription();
  EXPECT_EQ(made->path(), expected);
  struct stat info;
  ASSERT_EQ(lstat(expected.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A second call must accept the folder the first one made and return the same URL.
  EXPECT_EQ(m_files.temporaryDirectory(&error), made);

  // Each way another user could have prepared the folder is refused.
  struct Case {
    std::string name;
    std::function<bool()> prepare;
    int code;
  };
  // The link points to a real folder, so a check that follows links would wrongly see a directory.
  // The group case needs chmod after mkdir, since mkdir's mode is reduced by the umask: under 022,
  // 0770 would become 0750.
  const Case cases[] = {
      {"a symbolic link", [&] { std::filesystem::create_directory_symlink(path("tmp"), expected); return true; },
       ELOOP},
      {"a file", [&] { write(expected, ""); return true; }, ENOTDIR},
      {"open to the group", [&] { return mkdir(expected.c_str(), 0700) == 0 && chmod(expected.c_str(), 0770) == 0; },
       EACCES},
      {"another user's",
       [&] { return mkdir(expected.c_str(), 0700) == 0 && chown(expected.c_str(), 65534, 65534) == 0; }, EACCES},
  };
  for (const Case& c : cases) {
    // Applied to a symbolic link, remove_all deletes the link and not its target, so the tmp
    // folder survives the first case for the ones after it.
    std::filesystem::remove_all(expected);
    // A preparation that fails leaves its reason in errno. For an ordinary user chown gives EPERM
    // and the case is passed over; another reason counts as a failure.
    if (!c.prepare()) {
      EXPECT_EQ(errno, EPERM) << c.name;  // only root can give a folder away
      continue;
    }
    error.reset();
    EXPECT_EQ(m_files.temporaryDirectory(&error), std::nullopt) << c.name;
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->code(), c.code) << c.name;
  }
}

// What a run keeps in a shared place is held under a lock for its life; the sweep of a later run
// removes only what nobody holds, and never anything it merely finds there.
TEST_F(NSFileManagerTest, SweepRemovesWhatNobodyHoldsAndNothingElse) {
  using platform::ItemLock;
  const std::string folder = path("shared");
  std::filesystem::create_directory(folder);
  // These locks sit in optionals so that the test can let go of them midway with reset and sweep
  // again.
  std::optional<ItemLock> heldFile = ItemLock::create(folder, ".copying-", ItemLock::Kind::File);
  std::optional<ItemLock> heldFolder = ItemLock::create(folder, ".copying-", ItemLock::Kind::Directory);
  ASSERT_TRUE(heldFile && heldFolder);
  std::string goneFile, goneFolder;
  {
    // Made, filled, and let go: their maker is gone.
    const auto file = ItemLock::create(folder, ".copying-", ItemLock::Kind::File);
    const auto directory = ItemLock::create(folder, ".copying-", ItemLock::Kind::Directory);
    ASSERT_TRUE(file && directory);
    goneFile = file->path();
    goneFolder = directory->path();
    write(goneFile, "half a copy");
    std::filesystem::create_directories(goneFolder + "/1");
    write(goneFolder + "/1/staged.jpg", "staged");
  }
  // Never the sweep's to remove: a link named like ours (to a folder of the user's), a FIFO named
  // like ours, and a name that is not ours.
  std::filesystem::create_directory(path("users"));
  write(path("users/keep.jpg"), "keep");
  std::filesystem::create_directory_symlink(path("users"), folder + "/.copying-link");
  ASSERT_EQ(mkfifo((folder + "/.copying-fifo").c_str(), 0600), 0);
  write(folder + "/photo.jpg", "the user's");

  // The count covers goneFile and goneFolder. The constant has to match the ".copying-" prefix
  // used above, or the sweep would find nothing.
  EXPECT_EQ(m_files.removeAbandonedItemsInDirectoryAtPath(folder, NSFileManager::kCopyInProgressPrefix), 2);
  EXPECT_FALSE(std::filesystem::exists(goneFile));
  EXPECT_FALSE(std::filesystem::exists(goneFolder));
  for (const std::string& kept : {heldFile->path(), heldFolder->path(), folder + "/photo.jpg", path("users/keep.jpg")})
    EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/.copying-link"));
  EXPECT_TRUE(std::filesystem::is_fifo(folder + "/.copying-fifo"));

  heldFile.reset();
  heldFolder.reset();
  // The two items spared before are now free and are removed in turn, which shows that the lock
  // was what protected them.
  EXPECT_EQ(m_files.removeAbandonedItemsInDirectoryAtPath(folder, NSFileManager::kCopyInProgressPrefix), 2);
  EXPECT_EQ(m_files.contentsOfDirectoryAtPath(folder),
            (std::vector<std::string>{".copying-fifo", ".copying-link", "photo.jpg"}));
}

TEST_F(NSFileManagerTest, AppGroupContainersOnlyForDeclaredGroups) {
  const std::optional<NSURL> container =
      m_files.containerURLForSecurityApplicationGroupIdentifier("group.com.example");
  ASSERT_TRUE(container);
  EXPECT_EQ(container->path(), path("data/Lumetra/Group/group.com.example"));
  bool isDirectory = false;
  EXPECT_TRUE(m_files.fileExistsAtPath(container->path(), &isDirectory) && isDirectory);
  // These are an empty name, a group that was not declared, and a declared one that would lead out
  // of the Group folder: Lumetra/Group/../escape is Lumetra/escape, which must not have been
  // created.
  for (const char* group : {"", "group.com.other", "../escape"})
    EXPECT_EQ(m_files.containerURLForSecurityApplicationGroupIdentifier(group), std::nullopt) << group;
  EXPECT_FALSE(std::filesystem::exists(path("data/Lumetra/escape")));
}

}  // namespace
