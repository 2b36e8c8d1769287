// lumetra-photos: lists the photo library's albums and assets, shows an asset, imports pictures,
// checks and recovers the library, and sets or resets a program's access. It is the library's
// owner: it needs no access itself.

#include <time.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/ProductConstants.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/UserPlaces.h"
#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHAssetCollection.h"
#include "platform/photos/PHAssetCollectionChangeRequest.h"
#include "platform/photos/PHFetchOptions.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PHPhotosError.h"
#include "platform/photos/PhotoLibrarySalvage.h"
#include "platform/photos/PhotoLibraryStore.h"

using namespace platform;

namespace {

// These are the statuses the usage text promises. They differ so that a script can tell a failed
// command from a mistyped one.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Goes to standard output for --help and to standard error after a usage error. The commands and
// their arguments are parsed by hand in main, so a change there has to be repeated here.
constexpr const char* kUsage = R"(Usage: lumetra-photos COMMAND [ARGUMENT…]

Shows what is in the photo library at $XDG_DATA_HOME/Lumetra/PhotoLibrary.

Commands:
  albums                        albums and folders, nested as they are: identifier, kind,
                                number of assets, title
  assets [ALBUM-TITLE]          every asset, or those of the albums with that exact title:
                                identifier, file name, pixel size, type, date taken
  show ASSET-ID                 everything the library knows of one asset
  import [--album TITLE] FILE…  adds pictures, one change each, into the last top-level album
                                with that title (found or made as one step, so imports started
                                together share one album); prints each new asset's identifier
                                and file name
  check                         says what is wrong with the library, changing nothing: the
                                database's integrity, originals without an asset, assets
                                without an original
  recover                       adds every original without an asset back, in the album
                                "Recovered"; makes a new database when it is missing; a damaged
                                one is renamed aside (Photos.sqlite.damaged), never deleted, and
                                what can still be read of it brings back the pictures' names,
                                dates and albums; the files tell the rest. Nothing is removed.
                                Needs the library to itself.
  access PROGRAM [grant|deny|restrict|reset]
                                sets a program's access (by its name, LumetraAction, or its
                                bundle identifier, com.lumetra.LumetraAction) and prints it;
                                reset forgets the answer, so the program asks again
  --help                        this text
  --version                     the version

A library this program cannot write is listed all the same (albums, assets, show, check).

Exit status: 0 done (check: the library is sound), 1 failed (an import, an unknown asset, a
library that cannot be opened, check: something is wrong), 2 usage error.
)";

// Returns the status as well as printing, so that a caller can end with "return usageError(...)".
// The whole usage text follows the message.
int usageError(const std::string& message) {
  std::fprintf(stderr, "lumetra-photos: %s\n%s", message.c_str(), kUsage);
  return kExitUsage;
}

// Like usageError but without the usage text, for commands that were well formed and still could
// not be done.
int failure(const std::string& message) {
  std::fprintf(stderr, "lumetra-photos: %s\n", message.c_str());
  return kExitFailure;
}

// Names and titles come from outside: they must not drive the terminal.
std::string printable(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    // The cast matters where char is signed: bytes of 0x80 and above would be negative, count as
    // less than 0x20 and turn every accented letter in UTF-8 into question marks. Tabs and line
    // ends are replaced too, so "a\tb" prints as "a?b" and cannot break the tab-separated
    // listings.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '?';
  }
  return result;
}

// In the user's time zone, as the camera wrote it.
std::string dateText(const std::optional<NSDate>& date) {
  if (!date)
    return "-";
  // The fraction of a second is dropped, as the text shows whole seconds only.
  const time_t seconds = static_cast<time_t>(date->timeIntervalSince1970());
  struct tm local;
  char text[32];
  // strftime returns 0 when the text does not fit, and the buffer's contents are then unspecified,
  // so that case gives "-" just as a missing date does.
  if (!::localtime_r(&seconds, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
    return "-";
  return text;
}

// Only a missing title becomes "(untitled)"; an empty one is printed as the empty text it is.
std::string titleOf(const PhotoLibraryStore::CollectionRecord& collection) {
  return collection.title ? printable(*collection.title) : "(untitled)";
}

// The kind is looked at first, because the type is compared with an album type and says nothing
// useful here about a folder.
const char* kindOf(const PhotoLibraryStore::CollectionRecord& collection) {
  if (collection.kind == PhotoLibraryStore::CollectionKind::CollectionList)
    return "folder";
  return collection.type == PHAssetCollectionTypeSmartAlbum ? "smart album" : "album";
}

// Prints depth first: a folder's line comes before the lines of what it holds. The records hold no
// children, so each folder costs another query of the store.
void printCollections(PhotoLibraryStore& store, const std::vector<PhotoLibraryStore::CollectionRecord>& collections,
                      int depth) {
  for (const auto& collection : collections) {
    bool isFolder = collection.kind == PhotoLibraryStore::CollectionKind::CollectionList;
    // A folder holds collections and not assets, so it shows "-" where an album shows a number,
    // even when that number is 0.
    std::string count = isFolder ? "-" : std::to_string(store.assetsInCollection(collection.localIdentifier).size());
    // The indent belongs to the title, the last column, so the columns before it can still be
    // split at the tabs. An album inside a folder inside a top-level folder has depth 2 and gets
    // four spaces.
    std::printf("%s\t%s\t%s\t%s%s\n", collection.localIdentifier.c_str(), kindOf(collection), count.c_str(),
                std::string(2 * depth, ' ').c_str(), titleOf(collection).c_str());
    if (isFolder)
      printCollections(store, store.collectionsInList(collection.localIdentifier), depth + 1);
  }
}

// Every album of the library with exactly `title`, folders searched too, in tree order.
void findAlbums(PhotoLibraryStore& store, const std::vector<PhotoLibraryStore::CollectionRecord>& collections,
                const std::string& title, std::vector<std::string>* found) {
  for (const auto& collection : collections) {
    // A folder is searched but is not itself a match, even when it bears the title. An album
    // without a title matches nothing, since an empty optional is unequal to any string, ""
    // included.
    if (collection.kind == PhotoLibraryStore::CollectionKind::CollectionList)
      findAlbums(store, store.collectionsInList(collection.localIdentifier), title, found);
    else if (collection.title == title)
      found->push_back(collection.localIdentifier);
  }
}

// Without a title the whole library is listed. With one, the albums' contents are joined in tree
// order and not merged, so an asset that is in two albums of that title is printed twice.
int listAssets(PhotoLibraryStore& store, const std::optional<std::string>& albumTitle) {
  std::vector<PhotoLibraryStore::AssetRecord> assets;
  if (!albumTitle) {
    assets = store.assets();
  } else {
    std::vector<std::string> albums;
    findAlbums(store, store.topLevelCollections(), *albumTitle, &albums);
    // An unknown title is a failure with status 1, whereas an album that exists but is empty
    // prints nothing and returns 0.
    if (albums.empty())
      return failure("no album “" + printable(*albumTitle) + "”");
    for (const auto& album : albums) {
      auto inAlbum = store.assetsInCollection(album);
      assets.insert(assets.end(), inAlbum.begin(), inAlbum.end());
    }
  }
  for (const auto& asset : assets) {
    std::printf("%s\t%s\t%lldx%lld\t%s\t%s\n", asset.localIdentifier.c_str(),
                printable(asset.originalFilename).c_str(), static_cast<long long>(asset.pixelWidth),
                static_cast<long long>(asset.pixelHeight), asset.uniformTypeIdentifier.c_str(),
                dateText(asset.creationDate).c_str());
  }
  return 0;
}

// The identifier is typed by the user, so it passes through printable before it is repeated in the
// error. An asset in no album still gets its "Albums:" line, with nothing after it.
int showAsset(PhotoLibraryStore& store, const std::string& identifier) {
  auto asset = store.asset(identifier);
  if (!asset)
    return failure("no asset “" + printable(identifier) + "”");
  std::string albums;
  // The separator goes before each title but the first: "Trip" and then "Family" give "Trip,
  // Family".
  for (const auto& album : store.collectionsContainingAsset(identifier))
    albums += (albums.empty() ? "" : ", ") + titleOf(album);
  std::printf(
      "Identifier: %s\nFile name: %s\nType: %s\nPixel size: %lld x %lld\nDate taken: %s\nFile size: %lld bytes\n"
      "Original: %s\nAlbums: %s\n",
      asset->localIdentifier.c_str(), printable(asset->originalFilename).c_str(), asset->uniformTypeIdentifier.c_str(),
      static_cast<long long>(asset->pixelWidth), static_cast<long long>(asset->pixelHeight),
      dateText(asset->creationDate).c_str(), static_cast<long long>(asset->fileSize),
      store.originalPath(*asset).c_str(), albums.c_str());
  return 0;
}

// The undetermined case leaves the switch and shares the last return with any value outside the
// four, so the function has a name for whatever the store gives back.
const char* statusName(PHAuthorizationStatus status) {
  switch (status) {
    case PHAuthorizationStatusAuthorized:
      return "authorized";
    case PHAuthorizationStatusDenied:
      return "denied";
    case PHAuthorizationStatusRestricted:
      return "restricted";
    case PHAuthorizationStatusNotDetermined:
      break;
  }
  return "not determined";
}

// The bundle identifier of a program that uses the library, named either way.
std::optional<std::string> programIdentifier(const std::string& program) {
  for (const auto& known : lumetra::kPhotoLibraryPrograms) {
    if (program == known.name || program == known.bundleIdentifier)
      return std::string(known.bundleIdentifier);
  }
  return std::nullopt;
}

// Expects the bundle identifier that programIdentifier returned, not what the user typed. Without
// a verb nothing is stored and the present status is only printed.
int access(PhotoLibraryStore& store, const std::string& program, const std::optional<std::string>& verb) {
  if (verb) {
    std::optional<PHAuthorizationStatus> status;
    if (*verb == "grant")
      status = PHAuthorizationStatusAuthorized;
    else if (*verb == "deny")
      status = PHAuthorizationStatusDenied;
    else if (*verb == "restrict")
      status = PHAuthorizationStatusRestricted;
    else if (*verb == "reset")
      status = PHAuthorizationStatusNotDetermined;
    else
      return usageError("unknown access “" + printable(*verb) + "”");
    // The verb has been recognised by now, so an unknown one returned a usage error before
    // anything was written.
    if (NSErrorPtr error = store.setAuthorizationStatus(program, *status))
      return failure(error->localizedDescription());
  }
  // Read back from the store rather than taken from the verb, so the line shows what the library
  // now holds.
  std::printf("%s: %s\n", program.c_str(), statusName(store.authorizationStatus(program)));
  return 0;
}

// Waits for a change of the library to complete.
class ChangeWaiter {
 public:
  PHPhotoLibrary::ChangeCompletion completion() {
    return [this](bool, NSErrorPtr error) {
      // The error and the flag are set under one lock, so a waiter that sees m_done also sees the
      // error that goes with it.
      std::lock_guard lock(m_mutex);
      m_error = std::move(error);
      m_done = true;
      m_condition.notify_all();
    };
  }
  NSErrorPtr wait() {
    std::unique_lock lock(m_mutex);
    // The predicate covers both a completion that ran before wait() was called, whose notification
    // nobody heard, and a spurious wakeup.
    m_condition.wait(lock, [this] { return m_done; });
    // Cleared so that the same waiter can serve another change. Two changes must not be under way
    // on it at once, as they would share one flag and one error.
    m_done = false;
    return m_error;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_condition;
  bool m_done = false;
  NSErrorPtr m_error;
};

int import(const std::shared_ptr<PHPhotoLibrary>& library, PhotoLibraryStore& store, const std::optional<std::string>& albumTitle,
           const std::vector<std::string>& files) {
  ChangeWaiter waiter;
  std::shared_ptr<PHAssetCollection> album;
  if (albumTitle) {
    // The last top-level regular album of that title, as the programs that import look for it.
    std::optional<std::string> albumIdentifier;
    for (const auto& collection : store.topLevelCollections()) {
      if (collection.kind == PhotoLibraryStore::CollectionKind::AssetCollection &&
          collection.subtype == PHAssetCollectionSubtypeAlbumRegular && collection.title == albumTitle)
        albumIdentifier = collection.localIdentifier;
    }
    if (!albumIdentifier) {
      // Another import may be making it right now: the library decides under its write lock.
      library->performChanges(
          [&] {
            albumIdentifier =
                PHAssetCollectionChangeRequest::findOrCreationRequestForAssetCollectionWithTitle(*albumTitle)
                    ->placeholderForCreatedAssetCollection()
                    ->localIdentifier();
          },
          waiter.completion());
      if (NSErrorPtr error = waiter.wait())
        return failure(error->localizedDescription());
    }
    auto options = std::make_shared<PHFetchOptions>();
    options->setPhotoLibrary(library);
    album = PHAssetCollection::fetchAssetCollectionsWithLocalIdentifiers({*albumIdentifier}, options).firstObject();
  }
  // Every change is asked for at once, so that the library commits those waiting together; the
  // outcomes are told in the order of the files.
  struct Import {
    std::string identifier;  // written by its change block, read once its change completed
    std::promise<NSErrorPtr> outcome;
    std::future<NSErrorPtr> told = outcome.get_future();
  };
  std::vector<Import> imports(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    Import* each = &imports[i];
    library->performChanges(
        [each, album, file = files[i]] {
          auto request = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(
              NSURL::fileURLWithPath(file));
          each->identifier = request->placeholderForCreatedAsset()->localIdentifier();
          if (album)
            PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album)->addAssets(
                {request->placeholderForCreatedAsset()});
        },
        [each](bool, NSErrorPtr error) { each->outcome.set_value(std::move(error)); });
  }
  int status = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (NSErrorPtr error = imports[i].told.get()) {
      std::fprintf(stderr, "lumetra-photos: %s\n", error->localizedDescription().c_str());
      status = kExitFailure;
      continue;
    }
    std::printf("%s\t%s\n", imports[i].identifier.c_str(),
                printable(NSURL::fileURLWithPath(files[i]).lastPathComponent()).c_str());
    std::fflush(stdout);
  }
  // So that a copy of the database file alone, as some backups make, holds these imports; another
  // program using the library is not waited for, and its own end folds the log in.
  if (!store.checkpoint())
    std::fprintf(stderr, "lumetra-photos: the library is in use: its log is folded in later\n");
  return status;
}

// The title is also written out in the hint below, in openingFailure and in the usage text; all of
// them have to change together.
constexpr const char* kRecoveredAlbumTitle = "Recovered";
constexpr const char* kRecoverHint = "“lumetra-photos recover” adds them back as assets, in the album “Recovered”.";

// Reports a library that cannot be opened, with what can be done about it.
int openingFailure(const NSErrorPtr& error) {
  failure(error->localizedDescription());
  // Only damage gets the extra advice, since recovery is the remedy for that and not for, say, a
  // library that cannot be written.
  if (error->is(PHPhotosErrorDomain, PHPhotosErrorLibraryDamaged))
    std::fprintf(stderr,
                 "lumetra-photos: nothing was changed. “lumetra-photos check” says what is wrong; “lumetra-photos "
                 "recover” keeps the database aside and adds every picture back, in the album “Recovered”.\n");
  return kExitFailure;
}

// Findings go to standard output, being the result asked for. What passes through the problem
// lambda is counted, and the count alone decides the status; the remarks printed directly leave it
// at 0.
int check(PhotoLibraryStore& store) {
  int problems = 0;
  auto problem = [&](const std::string& text) {
    std::printf("%s\n", text.c_str());
    ++problems;
  };
  for (const std::string& line : store.integrityProblems())
    problem("Photos.sqlite fails its integrity check: " + line);
  auto originals = store.originalsWithoutAsset();
  // No value means the comparison could not be made, which is itself a problem. An empty list
  // means that it was made and found nothing.
  if (!originals) {
    problem("The database cannot be read to compare it with the originals.");
  } else {
    for (const std::string& name : originals->stranded)
      problem("originals/" + printable(name) + " has no asset.");
    // Told but not counted: an import running at this moment leaves the same trace, and the
    // library would be sound all the same.
    for (const std::string& name : originals->unfinished) {
      std::printf("originals/%s belongs to an import that has not finished; if none is running, it goes when the "
                  "library is next opened by a program alone.\n",
                  printable(name).c_str());
    }
  }
  for (const auto& asset : store.assetsWithoutOriginal()) {
    problem("Asset " + asset.localIdentifier + " (“" + printable(asset.originalFilename) + "”) has no original: " +
            store.originalPath(asset) + " is missing.");
  }
  // Said once after the findings, however many there are, and only for stranded originals, as
  // those are what recovery adds back.
  if (originals && !originals->stranded.empty())
    std::printf("%s\n", kRecoverHint);
  if (problems > 0) {
    std::printf("The photo library at %s has %d problem%s.\n", store.directory().c_str(), problems,
                problems == 1 ? "" : "s");
    return kExitFailure;
  }
  const size_t assets = store.assets().size();
  std::printf("The photo library at %s is sound: %zu asset%s.\n", store.directory().c_str(), assets,
              assets == 1 ? "" : "s");
  return 0;
}

int recover(const std::string& directory) {
  std::optional<std::string> setAside;
  NSErrorPtr error;
  auto store = PhotoLibraryStore::openForRecovery(directory, &setAside, &error);
  if (!store)
    return failure(error->localizedDescription());
  std::optional<PhotoLibrarySalvage> salvaged;
  if (setAside) {
    std::printf("The damaged database (or what was left of it) was renamed %s, kept, not deleted; a new database "
                "was made.\n",
                setAside->c_str());
    // What it still holds gives the pictures back their names, dates and albums.
    NSErrorPtr readError;
    salvaged = PhotoLibrarySalvage::read(*setAside, &readError);
    if (!salvaged) {
      std::fprintf(stderr, "lumetra-photos: nothing could be read from the damaged database: %s\n",
                   readError->localizedDescription().c_str());
    } else {
      const auto& figures = salvaged->figures();
      std::printf("Read from it: %zu assets, %zu albums and folders, %zu album memberships (%lld of its %lld pages "
                  "are missing).\n",
                  salvaged->assets().size(), salvaged->collections().size(), salvaged->memberships().size(),
                  static_cast<long long>(figures.pagesMissing), static_cast<long long>(figures.pages));
    }
  }
  auto originals = store->originalsWithoutAsset();
  if (!originals)
    return failure("the database cannot be read to compare it with the originals");
  // The store has the library to itself: an unfinished import's original belongs to no running
  // program any more, and may be a picture whose row the lost database held.
  std::vector<std::string> names = originals->stranded;
  names.insert(names.end(), originals->unfinished.begin(), originals->unfinished.end());
  std::vector<PhotoLibraryStore::AssetRecord> adopted;
  if (NSErrorPtr adoptError =
          store->adoptOriginals(names, kRecoveredAlbumTitle, &adopted, salvaged ? &*salvaged : nullptr))
    return failure(adoptError->localizedDescription());
  int status = 0;
  std::set<std::string> adoptedNames;
  for (const auto& asset : adopted) {
    adoptedNames.insert(asset.fileName);
    std::printf("%s\t%s\n", asset.localIdentifier.c_str(), printable(asset.originalFilename).c_str());
  }
  for (const std::string& name : names) {
    if (!adoptedNames.count(name)) {
      std::fprintf(stderr, "lumetra-photos: originals/%s is not a picture the library can read; it stays where it is.\n",
                   printable(name).c_str());
      status = kExitFailure;
    }
  }
  for (const auto& asset : store->assetsWithoutOriginal()) {
    std::fprintf(stderr, "lumetra-photos: asset %s (“%s”) has no original, and nothing here can bring it back.\n",
                 asset.localIdentifier.c_str(), printable(asset.originalFilename).c_str());
    status = kExitFailure;
  }
  if (adopted.empty())
    std::printf("No original was without its asset.\n");
  else
    std::printf("%zu pictures were added back, in the album “%s”.\n", adopted.size(), kRecoveredAlbumTitle);
  return status;
}

}  // namespace

// The first argument picks the command and is removed, so each branch sees only its own arguments.
// The branches check those before opening the library, so a mistyped command is answered with
// status 2 even when the library cannot be opened.
int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty())
    return usageError("a command is needed");
  const std::string command = arguments.front();
  arguments.erase(arguments.begin());
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version" || command == "-V") {
    std::printf("lumetra-photos %s\n", LUMETRA_VERSION);
    return 0;
  }

  const std::string directory = UserPlaces::photoLibraryDirectory();
  auto library = PHPhotoLibrary::libraryAtPath(directory);
  // Prints the reason itself when opening fails, so callers only test for null and return the
  // failure status.
  auto openStore = [&]() -> std::shared_ptr<PhotoLibraryStore> {
    NSErrorPtr error;
    auto store = library->store(&error);
    if (!store)
      openingFailure(error);
    return store;
  };
  // Listing needs no writing: a library this program cannot write is read as it is.
  auto openStoreForListing = [&]() -> std::shared_ptr<PhotoLibraryStore> {
    NSErrorPtr error;
    auto store = library->store(&error);
    // Only a library that cannot be written gets the second attempt. Any other error, such as
    // damage, is reported straight away.
    if (!store && error->is(PHPhotosErrorDomain, PHPhotosErrorLibraryNotWritable))
      store = PhotoLibraryStore::openForReading(directory, &error);
    if (!store)
      openingFailure(error);
    return store;
  };

  std::shared_ptr<PhotoLibraryStore> store;
  if (command == "albums") {
    if (!arguments.empty())
      return usageError("albums takes no argument");
    if (!(store = openStoreForListing()))
      return kExitFailure;
    printCollections(*store, store->topLevelCollections(), 0);
    return 0;
  }
  if (command == "assets") {
    if (arguments.size() > 1)
      return usageError("assets takes at most one album title");
    if (!(store = openStoreForListing()))
      return kExitFailure;
    return listAssets(*store, arguments.empty() ? std::nullopt : std::optional(arguments.front()));
  }
  if (command == "show") {
    if (arguments.size() != 1)
      return usageError("show takes one asset identifier");
    if (!(store = openStoreForListing()))
      return kExitFailure;
    return showAsset(*store, arguments.front());
  }
  if (command == "access") {
    if (arguments.empty() || arguments.size() > 2)
      return usageError("access takes a program and at most one of grant, deny, restrict, reset");
    // The program is settled before the store is opened, and a wrong name is answered with the
    // list of those that would have been accepted.
    std::optional<std::string> program = programIdentifier(arguments[0]);
    if (!program) {
      std::string known;
      for (const auto& each : lumetra::kPhotoLibraryPrograms)
        known += std::string(known.empty() ? "" : ", ") + std::string(each.name) + " (" +
                 std::string(each.bundleIdentifier) + ")";
      return usageError("no program “" + printable(arguments[0]) + "” uses the photo library; the programs that do are " +
                        known);
    }
    if (!(store = openStore()))
      return kExitFailure;
    // A missing verb is passed on as no value, which access takes as a request to print only.
    return access(*store, *program, arguments.size() == 2 ? std::optional(arguments[1]) : std::nullopt);
  }
  if (command == "check") {
    if (!arguments.empty())
      return usageError("check takes no argument");
    // Checking writes nothing; only a library that must first be set up or upgraded is opened
    // for changing.
    NSErrorPtr error;
    // The reverse of the order used for listing: reading comes first here, and the library is
    // opened for changing only if that fails as not writable.
    store = PhotoLibraryStore::openForReading(directory, &error);
    if (!store && error->is(PHPhotosErrorDomain, PHPhotosErrorLibraryNotWritable))
      store = library->store(&error);
    if (!store)
      return openingFailure(error);
    return check(*store);
  }
  if (command == "recover") {
    if (!arguments.empty())
      return usageError("recover takes no argument");
    // The store is not opened through the library object here; recover opens the directory in its
    // own way.
    return recover(directory);
  }
  if (command == "import") {
    std::optional<std::string> album;
    // Recognised only in first place and with a title after it. "import --album Trip a.jpg" leaves
    // just a.jpg as a file, and "import --album Trip" leaves none and ends in the usage error
    // below.
    if (arguments.size() >= 2 && arguments.front() == "--album") {
      album = arguments[1];
      arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.empty())
      return usageError("import takes at least one file");
    if (!(store = openStore()))
      return kExitFailure;
    return import(library, *store, album, arguments);
  }
  return usageError("unknown command “" + printable(command) + "”");
}
