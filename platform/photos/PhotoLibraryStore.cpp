#include "platform/photos/PhotoLibraryStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>
#include <type_traits>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString+PathUtilities.h"
#include "platform/imageio/CGImageSource.h"
#include "platform/photos/PHAssetCollection.h"
#include "platform/photos/PHPhotosError.h"
#include "platform/types/UTType.h"

namespace platform {

namespace {

constexpr int kSchemaVersion = 1;
// Another program's change holds the database only while it writes rows (its originals are
// copied before it asks), so a wait this long means something is wrong with that program.
constexpr int kBusyTimeoutMilliseconds = 10000;

constexpr const char* kDatabaseName = "Photos.sqlite";
constexpr const char* kOriginalsName = "originals";
constexpr const char* kTemporaryName = ".tmp";
constexpr const char* kLockName = ".lock";

constexpr const char* kSchema = R"sql(
CREATE TABLE asset (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  local_identifier TEXT NOT NULL UNIQUE,
  original_filename TEXT NOT NULL,
  file_name TEXT NOT NULL UNIQUE,
  uniform_type_identifier TEXT NOT NULL,
  pixel_width INTEGER NOT NULL,
  pixel_height INTEGER NOT NULL,
  file_size INTEGER NOT NULL
);
CREATE TABLE collection (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  local_identifier TEXT NOT NULL UNIQUE,
  kind INTEGER NOT NULL,
  type INTEGER NOT NULL,
  subtype INTEGER NOT NULL,
  title TEXT,
  parent_id INTEGER REFERENCES collection(id)
);
CREATE INDEX collection_by_parent ON collection(parent_id);
CREATE TABLE collection_asset (
  collection_id INTEGER NOT NULL REFERENCES collection(id),
  asset_id INTEGER NOT NULL REFERENCES asset(id),
  UNIQUE (collection_id, asset_id)
);
CREATE INDEX collection_asset_by_asset ON collection_asset(asset_id);
CREATE TABLE client_authorization (
  client TEXT PRIMARY KEY,
  status INTEGER NOT NULL
);
)sql";

constexpr const char* kSelectCollection =
    "SELECT local_identifier, kind, type, subtype, title, id FROM collection ";
constexpr const char* kSelectAsset =
    "SELECT a.local_identifier, a.original_filename, a.file_name, a.uniform_type_identifier, "
    "a.pixel_width, a.pixel_height, a.file_size FROM asset a ";

NSErrorPtr libraryError(int64_t code, const std::string& description) {
  return NSError::make(std::string(PHPhotosErrorDomain), code, description);
}

NSErrorPtr databaseError(sqlite3* db, const std::string& what) {
  return libraryError(PHPhotosErrorInvalid,
                      "The photo library could not " + what + ": " + sqlite3_errmsg(db));
}

// One prepared statement. Every value reaches SQL through a bound parameter.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr) != SQLITE_OK)
      m_failed = true;
  }
  ~Statement() { sqlite3_finalize(m_statement); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  template <typename... Args>
  Statement& bind(const Args&... values) {
    int index = 0;
    (bindOne(++index, values), ...);
    return *this;
  }

  // True with a row to read; false at the end or on failure.
  bool next() {
    if (m_failed)
      return false;
    int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
      return true;
    m_failed = result != SQLITE_DONE;
    return false;
  }
  // Runs a statement that answers no rows; true on success.
  bool run() {
    while (next()) {
    }
    return !m_failed;
  }
  bool failed() const { return m_failed; }

  int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }
  std::optional<std::string> optionalText(int column) const {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (!text)
      return std::nullopt;
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
  }
  std::string text(int column) const { return optionalText(column).value_or(std::string()); }

 private:
  template <typename T>
  void bindOne(int index, const T& value) {
    if (m_failed)
      return;
    int result;
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      result = sqlite3_bind_int64(m_statement, index, static_cast<int64_t>(value));
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      result = value ? sqlite3_bind_text(m_statement, index, value->data(), static_cast<int>(value->size()),
                                         SQLITE_TRANSIENT)
                     : sqlite3_bind_null(m_statement, index);
    } else {
      std::string_view text(value);
      result = sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    m_failed = result != SQLITE_OK;
  }

  sqlite3_stmt* m_statement = nullptr;
  bool m_failed = false;
};

bool execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

PhotoLibraryStore::CollectionRecord readCollection(const Statement& row) {
  return {row.text(0), static_cast<PhotoLibraryStore::CollectionKind>(row.integer(1)),
          static_cast<int>(row.integer(2)), static_cast<int>(row.integer(3)), row.optionalText(4)};
}

PhotoLibraryStore::AssetRecord readAsset(const Statement& row) {
  return {row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4), row.integer(5), row.integer(6)};
}

// Every row of a query, or none when it fails; the failure goes to the console log.
template <typename Reader, typename... Args>
auto readAll(sqlite3* db, const std::string& sql, Reader reader, const char* what, const Args&... values) {
  std::vector<std::invoke_result_t<Reader, const Statement&>> rows;
  Statement query(db, sql);
  query.bind(values...);
  while (query.next())
    rows.push_back(reader(query));
  if (query.failed()) {
    NSLog("%@", databaseError(db, what));
    rows.clear();
  }
  return rows;
}

NSErrorPtr makeDirectories(const std::string& path) {
  // Private: the library holds the user's photos.
  std::string partial;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    partial = path.substr(0, end);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return NSError::posix(errno, partial);
    start = end + 1;
  }
  struct stat status;
  if (::stat(path.c_str(), &status) != 0)
    return NSError::posix(errno, path);
  if (!S_ISDIR(status.st_mode))
    return NSError::posix(ENOTDIR, path);
  return nullptr;
}

NSErrorPtr syncDirectory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return NSError::posix(errno, path);
  int result = ::fsync(fd);
  int error = errno;
  ::close(fd);
  return result == 0 ? nullptr : NSError::posix(error, path);
}

// Answers 0 or the errno of the failure.
int copyContents(int from, int to, int64_t* copied) {
  *copied = 0;
  bool inKernel = true;
  for (;;) {
    ssize_t count;
    if (inKernel) {
      count = ::copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
      if (count < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        inKernel = false;
        continue;
      }
    } else {
      char buffer[1 << 16];
      count = ::read(from, buffer, sizeof buffer);
      for (ssize_t written = 0; count > 0 && written < count;) {
        ssize_t result = ::write(to, buffer + written, static_cast<size_t>(count - written));
        if (result < 0 && errno != EINTR)
          return errno;
        written += std::max<ssize_t>(result, 0);
      }
    }
    if (count == 0)
      return 0;
    if (count < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    *copied += count;
  }
}

// What the library learns of a picture before it takes it, read from its header by its codec.
struct Picture {
  std::string uniformTypeIdentifier;
  int64_t pixelWidth = 0;  // as shown: turned by the orientation tag
  int64_t pixelHeight = 0;
};

std::optional<Picture> readPicture(const std::string& path) {
  CGImageSourceRef source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(path));
  std::optional<std::string> type = CGImageSourceGetType(source);
  Value properties = CGImageSourceCopyPropertiesAtIndex(source, 0);
  if (!type || properties.isNull())
    return std::nullopt;
  Picture picture{*type,
                  static_cast<int64_t>(properties[Value(kCGImagePropertyPixelWidth)].numberIfPresent().value_or(0)),
                  static_cast<int64_t>(properties[Value(kCGImagePropertyPixelHeight)].numberIfPresent().value_or(0))};
  if (picture.pixelWidth <= 0 || picture.pixelHeight <= 0)
    return std::nullopt;
  // Orientations 5 to 8 store the picture turned by a quarter.
  double orientation = properties[Value(kCGImagePropertyOrientation)].numberIfPresent().value_or(1);
  if (orientation >= 5 && orientation <= 8)
    std::swap(picture.pixelWidth, picture.pixelHeight);
  return picture;
}

// The copy keeps its original's extension, in lower case, when that names the picture's format;
// otherwise (none, or a misleading one) it gets the format's own.
std::string extensionForCopy(const std::string& originalName, const Picture& picture) {
  std::string extension = pathExtension(originalName);
  for (char& c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (UTTypeCreatePreferredIdentifierForTag(kUTTagClassFilenameExtension, extension) == picture.uniformTypeIdentifier)
    return extension;
  return UTTypeCopyPreferredTagWithClass(picture.uniformTypeIdentifier, kUTTagClassFilenameExtension)
      .value_or("image");
}

}  // namespace

void PhotoLibraryStore::CloseDatabase::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

PhotoLibraryStore::PhotoLibraryStore(std::string directory, std::unique_ptr<sqlite3, CloseDatabase> db, int lockFd)
    : m_directory(std::move(directory)), m_db(std::move(db)), m_lockFd(lockFd) {}

PhotoLibraryStore::~PhotoLibraryStore() { ::close(m_lockFd); }

std::shared_ptr<PhotoLibraryStore> PhotoLibraryStore::open(const std::string& directory, NSErrorPtr* error) {
  auto fail = [&](NSErrorPtr failure) {
    if (error)
      *error = std::move(failure);
    return nullptr;
  };
  for (const std::string& folder : {directory, stringByAppendingPathComponent(directory, kOriginalsName),
                                    stringByAppendingPathComponent(directory, kTemporaryName)}) {
    if (NSErrorPtr failure = makeDirectories(folder))
      return fail(failure);
  }

  std::string lockPath = stringByAppendingPathComponent(directory, kLockName);
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0)
    return fail(NSError::posix(errno, lockPath));
  // Leftovers may be removed only while no other program has the library open: theirs may be an
  // original renamed into place whose row is about to be committed.
  bool alone = ::flock(lockFd, LOCK_EX | LOCK_NB) == 0;

  std::string databasePath = stringByAppendingPathComponent(directory, kDatabaseName);
  sqlite3* rawDb = nullptr;
  int result = sqlite3_open_v2(databasePath.c_str(), &rawDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, CloseDatabase> db(rawDb);
  std::shared_ptr<PhotoLibraryStore> store(new PhotoLibraryStore(directory, std::move(db), lockFd));
  if (result != SQLITE_OK)
    return fail(databaseError(store->m_db.get(), "be opened"));
  sqlite3* handle = store->m_db.get();
  sqlite3_busy_timeout(handle, kBusyTimeoutMilliseconds);
  // FULL: a change reported as done survives a power loss, not only a crash.
  if (!execute(handle, "PRAGMA journal_mode=WAL") || !execute(handle, "PRAGMA synchronous=FULL") ||
      !execute(handle, "PRAGMA foreign_keys=ON"))
    return fail(databaseError(handle, "be opened"));
  if (NSErrorPtr failure = store->migrate())
    return fail(failure);
  if (alone)
    store->removeLeftovers();
  if (::flock(lockFd, LOCK_SH) != 0)
    return fail(NSError::posix(errno, lockPath));
  return store;
}

NSErrorPtr PhotoLibraryStore::migrate() {
  sqlite3* db = m_db.get();
  auto version = [&]() -> std::optional<int64_t> {
    Statement query(db, "PRAGMA user_version");
    if (!query.next())
      return std::nullopt;
    return query.integer(0);
  };
  std::optional<int64_t> current = version();
  if (current == kSchemaVersion)
    return nullptr;
  if (!current)
    return databaseError(db, "be read");
  if (*current > kSchemaVersion)
    return libraryError(PHPhotosErrorInvalid,
                        "The photo library at " + m_directory + " was made by a newer version of this program.");
  // Another program may be creating the same new library: decide under the write lock.
  if (!execute(db, "BEGIN IMMEDIATE"))
    return databaseError(db, "be created");
  current = version();
  bool created = current == kSchemaVersion ||
                 (current == 0 && execute(db, kSchema) &&
                  execute(db, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()));
  if (!created || !execute(db, "COMMIT")) {
    NSErrorPtr failure = databaseError(db, "be created");
    execute(db, "ROLLBACK");
    return failure;
  }
  return nullptr;
}

void PhotoLibraryStore::removeLeftovers() {
  namespace fs = std::filesystem;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(stringByAppendingPathComponent(m_directory, kTemporaryName), ignored))
    fs::remove(entry.path(), ignored);

  std::set<std::string> referenced;
  Statement query(m_db.get(), "SELECT file_name FROM asset");
  while (query.next())
    referenced.insert(query.text(0));
  if (query.failed())
    return;  // never remove an original on doubt
  for (const auto& entry : fs::directory_iterator(originalsDirectory(), ignored)) {
    if (!referenced.count(entry.path().filename().string()))
      fs::remove(entry.path(), ignored);
  }
}

std::string PhotoLibraryStore::originalsDirectory() const {
  return stringByAppendingPathComponent(m_directory, kOriginalsName);
}

std::string PhotoLibraryStore::originalPath(const AssetRecord& asset) const {
  return stringByAppendingPathComponent(originalsDirectory(), asset.fileName);
}

NSErrorPtr PhotoLibraryStore::placeOriginal(const PhotoLibraryChange::AssetCreation& creation, AssetRecord* record) {
  const std::string name = creation.source.lastPathComponent();
  auto refuse = [&](const std::string& why) {
    return libraryError(PHPhotosErrorInvalidResource,
                        "“" + name + "” cannot be added to the photo library: " + why + ".");
  };
  if (!creation.source.isFileURL())
    return refuse("it is not a file");
  // Not blocking: a FIFO offered as a picture must fail, not wait for a writer.
  int source = ::open(creation.source.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (source < 0)
    return refuse(std::strerror(errno));
  struct stat status;
  if (::fstat(source, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(source);
    return refuse("it is not a regular file");
  }

  // The identifier's UUID, never a name from outside, names the files.
  const std::string uuid = creation.localIdentifier.substr(0, creation.localIdentifier.find('/'));
  const std::string temporaryPath =
      stringByAppendingPathComponent(stringByAppendingPathComponent(m_directory, kTemporaryName), uuid + ".part");
  int copy = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (copy < 0) {
    int error = errno;
    ::close(source);
    return NSError::posix(error, temporaryPath);
  }
  int64_t size = 0;
  int error = copyContents(source, copy, &size);
  ::close(source);
  if (error == 0 && ::fsync(copy) != 0)
    error = errno;
  if (::close(copy) != 0 && error == 0)
    error = errno;
  if (error != 0) {
    ::unlink(temporaryPath.c_str());
    return NSError::posix(error, "copying “" + name + "” into the photo library");
  }

  // The copy is read, not the original: what was checked is what the library keeps.
  std::optional<Picture> picture = readPicture(temporaryPath);
  if (!picture) {
    ::unlink(temporaryPath.c_str());
    return refuse("it is not a picture the photo library can read");
  }
  AssetRecord placed{creation.localIdentifier, name, uuid + "." + extensionForCopy(name, *picture),
                     picture->uniformTypeIdentifier, picture->pixelWidth, picture->pixelHeight, size};
  std::string finalPath = originalPath(placed);
  if (::rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
    int renameError = errno;
    ::unlink(temporaryPath.c_str());
    return NSError::posix(renameError, finalPath);
  }
  *record = std::move(placed);
  return nullptr;
}

NSErrorPtr PhotoLibraryStore::commit(const PhotoLibraryChange& change) {
  if (change.isEmpty())
    return nullptr;
  std::vector<AssetRecord> placed;
  auto discardOriginals = [&] {
    for (const AssetRecord& asset : placed)
      ::unlink(originalPath(asset).c_str());
  };
  for (const auto& creation : change.assetCreations()) {
    AssetRecord record;
    if (NSErrorPtr error = placeOriginal(creation, &record)) {
      discardOriginals();
      return error;
    }
    placed.push_back(std::move(record));
  }
  // The renames must be on disk before any row names them.
  if (!placed.empty()) {
    if (NSErrorPtr error = syncDirectory(originalsDirectory())) {
      discardOriginals();
      return error;
    }
  }

  std::lock_guard lock(m_mutex);
  sqlite3* db = m_db.get();
  if (!execute(db, "BEGIN IMMEDIATE")) {
    NSErrorPtr error = sqlite3_errcode(db) == SQLITE_BUSY
                           ? libraryError(PHPhotosErrorInvalid, "The photo library is busy with another program.")
                           : databaseError(db, "start the change");
    discardOriginals();
    return error;
  }
  if (NSErrorPtr error = writeRows(change, placed)) {
    execute(db, "ROLLBACK");
    discardOriginals();
    return error;
  }
  if (!execute(db, "COMMIT")) {
    // A commit that failed late may still be in the log; the next cleanup removes the originals
    // only if no row names them.
    NSErrorPtr error = databaseError(db, "save the change");
    execute(db, "ROLLBACK");
    return error;
  }
  return nullptr;
}

NSErrorPtr PhotoLibraryStore::writeRows(const PhotoLibraryChange& change, const std::vector<AssetRecord>& assets) {
  sqlite3* db = m_db.get();
  for (const AssetRecord& asset : assets) {
    Statement insert(db,
                     "INSERT INTO asset (local_identifier, original_filename, file_name, uniform_type_identifier, "
                     "pixel_width, pixel_height, file_size) VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!insert.bind(asset.localIdentifier, asset.originalFilename, asset.fileName, asset.uniformTypeIdentifier,
                     asset.pixelWidth, asset.pixelHeight, asset.fileSize)
             .run())
      return databaseError(db, "add an asset");
  }
  for (const auto& creation : change.collectionCreations()) {
    Statement insert(db, "INSERT INTO collection (local_identifier, kind, type, subtype, title) VALUES (?, ?, ?, ?, ?)");
    if (!insert.bind(creation.localIdentifier, creation.kind, creation.type, creation.subtype, creation.title).run())
      return databaseError(db, "create a collection");
  }
  for (const auto& addition : change.additions()) {
    if (NSErrorPtr error = addMembers(addition))
      return error;
  }
  return nullptr;
}

NSErrorPtr PhotoLibraryStore::addMembers(const PhotoLibraryChange::Addition& addition) {
  sqlite3* db = m_db.get();
  Statement container(db, "SELECT id, type, title FROM collection WHERE local_identifier = ? AND kind = ?");
  if (!container.bind(addition.containerIdentifier, addition.containerKind).next()) {
    return container.failed() ? databaseError(db, "find a collection")
                              : libraryError(PHPhotosErrorIdentifierNotFound,
                                             "There is no collection “" + addition.containerIdentifier + "”.");
  }
  const int64_t containerId = container.integer(0);

  if (addition.containerKind == CollectionKind::AssetCollection) {
    if (container.integer(1) != PHAssetCollectionTypeAlbum)
      return libraryError(PHPhotosErrorChangeNotSupported,
                          "Assets cannot be added to the smart album “" + container.text(2) + "”.");
    for (const std::string& member : addition.memberIdentifiers) {
      Statement insert(db,
                       "INSERT OR IGNORE INTO collection_asset (collection_id, asset_id) "
                       "SELECT ?, id FROM asset WHERE local_identifier = ?");
      if (!insert.bind(containerId, member).run())
        return databaseError(db, "add an asset to an album");
      if (sqlite3_changes(db) == 0) {
        Statement known(db, "SELECT 1 FROM asset WHERE local_identifier = ?");
        if (!known.bind(member).next())
          return libraryError(PHPhotosErrorIdentifierNotFound, "There is no asset “" + member + "”.");
      }
    }
    return nullptr;
  }

  for (const std::string& member : addition.memberIdentifiers) {
    Statement child(db, "SELECT id FROM collection WHERE local_identifier = ?");
    if (!child.bind(member).next())
      return libraryError(PHPhotosErrorIdentifierNotFound, "There is no collection “" + member + "”.");
    const int64_t childId = child.integer(0);
    // A folder moved into itself or into one of its own folders would leave the tree.
    Statement ancestors(db,
                        "WITH RECURSIVE up(id) AS (SELECT ? UNION SELECT parent_id FROM collection, up "
                        "WHERE collection.id = up.id AND parent_id IS NOT NULL) SELECT 1 FROM up WHERE id = ?");
    if (ancestors.bind(containerId, childId).next())
      return libraryError(PHPhotosErrorChangeNotSupported, "A folder cannot be placed inside itself.");
    Statement move(db, "UPDATE collection SET parent_id = ? WHERE id = ?");
    if (ancestors.failed() || !move.bind(containerId, childId).run())
      return databaseError(db, "move a collection");
  }
  return nullptr;
}

std::vector<PhotoLibraryStore::CollectionRecord> PhotoLibraryStore::topLevelCollections() {
  std::lock_guard lock(m_mutex);
  return readAll(m_db.get(), std::string(kSelectCollection) + "WHERE parent_id IS NULL ORDER BY id", readCollection,
                 "list its albums");
}

std::vector<PhotoLibraryStore::CollectionRecord> PhotoLibraryStore::collectionsInList(const std::string& listIdentifier) {
  std::lock_guard lock(m_mutex);
  return readAll(m_db.get(),
                 std::string(kSelectCollection) +
                     "WHERE parent_id = (SELECT id FROM collection WHERE local_identifier = ? AND kind = ?) ORDER BY id",
                 readCollection, "list a folder", listIdentifier, CollectionKind::CollectionList);
}

std::vector<PhotoLibraryStore::CollectionRecord> PhotoLibraryStore::collectionsWithIdentifiers(
    const std::vector<std::string>& identifiers) {
  std::lock_guard lock(m_mutex);
  // Each identifier is its own lookup: the SQL never grows with the list.
  std::vector<std::pair<int64_t, CollectionRecord>> found;
  for (const std::string& identifier : identifiers) {
    Statement query(m_db.get(), std::string(kSelectCollection) + "WHERE local_identifier = ?");
    if (query.bind(identifier).next())
      found.emplace_back(query.integer(5), readCollection(query));
    else if (query.failed())
      NSLog("%@", databaseError(m_db.get(), "find an album"));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  found.erase(std::unique(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              found.end());
  std::vector<CollectionRecord> result;
  for (auto& entry : found)
    result.push_back(std::move(entry.second));
  return result;
}

std::vector<PhotoLibraryStore::CollectionRecord> PhotoLibraryStore::collectionsContainingAsset(
    const std::string& assetIdentifier) {
  std::lock_guard lock(m_mutex);
  return readAll(m_db.get(),
                 std::string(kSelectCollection) +
                     "WHERE id IN (SELECT m.collection_id FROM collection_asset m JOIN asset a ON a.id = m.asset_id "
                     "WHERE a.local_identifier = ?) ORDER BY id",
                 readCollection, "list an asset's albums", assetIdentifier);
}

std::vector<PhotoLibraryStore::AssetRecord> PhotoLibraryStore::assets() {
  std::lock_guard lock(m_mutex);
  return readAll(m_db.get(), std::string(kSelectAsset) + "ORDER BY a.id", readAsset, "list its assets");
}

std::vector<PhotoLibraryStore::AssetRecord> PhotoLibraryStore::assetsInCollection(const std::string& collectionIdentifier) {
  std::lock_guard lock(m_mutex);
  return readAll(m_db.get(),
                 std::string(kSelectAsset) +
                     "JOIN collection_asset m ON m.asset_id = a.id JOIN collection c ON c.id = m.collection_id "
                     "WHERE c.local_identifier = ? ORDER BY m.rowid",
                 readAsset, "list an album", collectionIdentifier);
}

std::optional<PhotoLibraryStore::AssetRecord> PhotoLibraryStore::asset(const std::string& assetIdentifier) {
  std::lock_guard lock(m_mutex);
  auto found = readAll(m_db.get(), std::string(kSelectAsset) + "WHERE a.local_identifier = ?", readAsset,
                       "find an asset", assetIdentifier);
  if (found.empty())
    return std::nullopt;
  return found.front();
}

PHAuthorizationStatus PhotoLibraryStore::authorizationStatus(const std::string& client) {
  std::lock_guard lock(m_mutex);
  auto found = readAll(
      m_db.get(), "SELECT status FROM client_authorization WHERE client = ?",
      [](const Statement& row) { return row.integer(0); }, "read a program's access", client);
  if (found.empty() || found.front() < PHAuthorizationStatusNotDetermined ||
      found.front() > PHAuthorizationStatusAuthorized)
    return PHAuthorizationStatusNotDetermined;
  return static_cast<PHAuthorizationStatus>(found.front());
}

NSErrorPtr PhotoLibraryStore::setAuthorizationStatus(const std::string& client, PHAuthorizationStatus status) {
  std::lock_guard lock(m_mutex);
  bool saved =
      status == PHAuthorizationStatusNotDetermined
          ? Statement(m_db.get(), "DELETE FROM client_authorization WHERE client = ?").bind(client).run()
          : Statement(m_db.get(),
                      "INSERT INTO client_authorization (client, status) VALUES (?, ?) "
                      "ON CONFLICT (client) DO UPDATE SET status = excluded.status")
                .bind(client, status)
                .run();
  return saved ? nullptr : databaseError(m_db.get(), "save a program's access");
}

}  // namespace platform
