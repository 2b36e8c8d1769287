#include "platform/photos/PhotoLibraryStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/base/FileDescriptor.h"
#include "platform/base/NoDestructor.h"
#include "platform/base/PosixFile.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString+PathUtilities.h"
#include "platform/foundation/NSUUID.h"
#include "platform/imageio/CGImageSource.h"
#include "platform/photos/PHAssetCollection.h"
#include "platform/photos/PHPhotosError.h"
#include "platform/types/UTType.h"

namespace platform {

namespace {

constexpr int kSchemaVersion = 2;
// Another program's change holds the database only while it writes rows (its originals are
// copied before it asks), so a wait this long means something is wrong with that program.
constexpr int kBusyTimeoutMilliseconds = 10000;
// How long a commit sleeps between two tries of a busy database: short, so that a stop is heeded
// at once and a lock given back is taken soon.
constexpr int kBusyNapMilliseconds = 5;

constexpr const char* kDatabaseName = "Photos.sqlite";
constexpr const char* kOriginalsName = "originals";
constexpr const char* kTemporaryName = ".tmp";
constexpr const char* kLockName = ".lock";
constexpr std::string_view kPartSuffix = ".part";        // a copy being written
constexpr std::string_view kPendingSuffix = ".pending";  // "originals/<name> is being placed"
constexpr const char* kSetAsideSuffix = ".damaged";
// Copies of a group whose flush runs while the next ones are made, each keeping its file open
// until it is waited for.
constexpr size_t kMaxCopiesInFlight = 64;

// The first version; later ones are reached by the upgrades below, new libraries included.
constexpr const char* kSchemaVersion1 = R"sql(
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

// Version 2: when each picture was taken, and identifiers that stand for an album found instead
// of made (collection_name answers both kinds of identifier).
constexpr const char* kUpgradeToVersion2 = R"sql(
ALTER TABLE asset ADD COLUMN creation_date REAL;
CREATE TABLE collection_alias (
  local_identifier TEXT PRIMARY KEY,
  collection_id INTEGER NOT NULL REFERENCES collection(id)
);
CREATE VIEW collection_name (local_identifier, collection_id) AS
  SELECT local_identifier, id FROM collection
  UNION ALL SELECT local_identifier, collection_id FROM collection_alias;
)sql";

constexpr const char* kSelectCollection =
    "SELECT c.local_identifier, c.kind, c.type, c.subtype, c.title, c.id FROM collection c ";
constexpr const char* kSelectAsset =
    "SELECT a.local_identifier, a.original_filename, a.file_name, a.uniform_type_identifier, "
    "a.pixel_width, a.pixel_height, a.file_size, a.creation_date FROM asset a ";
// The collection an identifier names, its own or one it stands for: bind the identifier.
constexpr const char* kNamedCollection = "(SELECT collection_id FROM collection_name WHERE local_identifier = ?)";

NSErrorPtr libraryError(int64_t code, const std::string& description) {
  return NSError::make(PHPhotosErrorDomain, code, description);
}

NSErrorPtr databaseError(sqlite3* db, const std::string& what) {
  return libraryError(PHPhotosErrorInvalid,
                      "The photo library could not " + what + ": " + sqlite3_errmsg(db));
}

// An error about the library as a whole, whose parts a program may word in its own language.
NSErrorPtr libraryFault(int64_t code, const std::string& directory, const std::string& state,
                        const std::string& reason) {
  return NSError::make(PHPhotosErrorDomain, code,
                       "The photo library at " + directory + " " + state + ": " + reason + ".",
                       {{std::string(NSFilePathErrorKey), directory},
                        {std::string(NSLocalizedFailureReasonErrorKey), reason}});
}

NSErrorPtr damagedLibrary(const std::string& directory, const std::string& reason) {
  return libraryFault(PHPhotosErrorLibraryDamaged, directory, "is damaged", reason);
}

NSErrorPtr unwritableLibrary(const std::string& directory, const std::string& reason) {
  return libraryFault(PHPhotosErrorLibraryNotWritable, directory, "cannot be written", reason);
}

bool isPermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// What a failed call on `db` says of the library: damaged, not writable, or a plain failure.
NSErrorPtr openingError(sqlite3* db, const std::string& directory, const std::string& what) {
  const int code = sqlite3_errcode(db) & 0xff;
  const std::string message = std::string(kDatabaseName) + ": " + sqlite3_errmsg(db);
  if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
    return damagedLibrary(directory, message);
  if (code == SQLITE_READONLY || code == SQLITE_PERM ||
      (code == SQLITE_CANTOPEN && isPermissionError(sqlite3_system_errno(db))))
    return unwritableLibrary(directory, message);
  return databaseError(db, what);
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
  std::optional<double> optionalReal(int column) const {
    if (sqlite3_column_type(m_statement, column) == SQLITE_NULL)
      return std::nullopt;
    return sqlite3_column_double(m_statement, column);
  }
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
    } else if constexpr (std::is_same_v<T, std::optional<double>>) {
      result = value ? sqlite3_bind_double(m_statement, index, *value) : sqlite3_bind_null(m_statement, index);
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
  std::optional<NSDate> created;
  if (std::optional<double> seconds = row.optionalReal(7))
    created = NSDate::dateWithTimeIntervalSinceReferenceDate(*seconds);
  return {row.text(0),    row.text(1),    row.text(2),    row.text(3),
          row.integer(4), row.integer(5), row.integer(6), created};
}

std::optional<double> storedDate(const std::optional<NSDate>& date) {
  if (!date)
    return std::nullopt;
  return date->timeIntervalSinceReferenceDate();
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
  const int code = PosixFile::makeDirectories(path, 0700);
  return code == 0 ? nullptr : NSError::posix(code, path);
}

NSErrorPtr syncDirectory(const std::string& path) {
  const int code = PosixFile::syncDirectory(path);
  return code == 0 ? nullptr : NSError::posix(code, path);
}

bool exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

// The names in `folder`, sorted; empty when it cannot be listed.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
  return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// What the library learns of a picture before it takes it, read from its header by its codec.
struct Picture {
  std::string uniformTypeIdentifier;
  int64_t pixelWidth = 0;  // as shown: turned by the orientation tag
  int64_t pixelHeight = 0;
  std::optional<NSDate> captureDate;  // its EXIF original date
};

// EXIF dates carry no time zone: they are the camera's local time, read as this system's.
std::optional<NSDate> exifDate(const Value& text) {
  static const NSDateFormatter& formatter = []() -> const NSDateFormatter& {
    static NoDestructor<NSDateFormatter> made;
    made->setDateFormat("yyyy:MM:dd HH:mm:ss");
    return *made;
  }();
  std::optional<std::string> written = text.stringIfPresent();
  return written ? formatter.dateFromString(*written) : std::nullopt;
}

// Nothing for a file the library cannot take; `unreadable`, when given, then learns why when the
// file is a picture whose decoder this system lacks: the library takes no picture whose size it
// cannot tell.
std::optional<Picture> readPicture(const std::string& path, NSErrorPtr* unreadable = nullptr) {
  CGImageSourceRef source = CGImageSourceCreateWithURL(NSURL::fileURLWithPath(path));
  std::optional<std::string> type = CGImageSourceGetType(source);
  Value properties = CGImageSourceCopyPropertiesAtIndex(source, 0);
  if (!type || properties.isNull()) {
    if (unreadable)
      *unreadable = CGImageSourceCopyDecoderUnavailableError(source);
    return std::nullopt;
  }
  Picture picture{*type,
                  static_cast<int64_t>(properties[Value(kCGImagePropertyPixelWidth)].numberIfPresent().value_or(0)),
                  static_cast<int64_t>(properties[Value(kCGImagePropertyPixelHeight)].numberIfPresent().value_or(0)),
                  exifDate(properties[Value(kCGImagePropertyExifDictionary)]
                                     [Value(kCGImagePropertyExifDateTimeOriginal)])};
  if (picture.pixelWidth <= 0 || picture.pixelHeight <= 0)
    return std::nullopt;
  // Orientations 5 to 8 store the picture turned by a quarter.
  double orientation = properties[Value(kCGImagePropertyOrientation)].numberIfPresent().value_or(1);
  if (orientation >= 5 && orientation <= 8)
    std::swap(picture.pixelWidth, picture.pixelHeight);
  return picture;
}

NSDate modificationDate(const struct stat& status) {
  return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(status.st_mtim.tv_sec) +
                                               static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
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

// A UUID in the form the library names originals with.
bool isUUID(std::string_view text) {
  if (text.size() != 36)
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (hyphen ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')))
      return false;
  }
  return true;
}

// A URI that opens `path` for reading only. Immutable: read without the write-ahead log's shared
// memory, which a folder this program cannot write cannot hold.
std::string readOnlyURI(const std::string& path, bool immutable) {
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
}

}  // namespace

void PhotoLibraryStore::CloseDatabase::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

PhotoLibraryStore::PhotoLibraryStore(std::string directory, int lockFd, bool writable)
    : m_directory(std::move(directory)),
      m_lockFd(lockFd),
      m_writable(writable),
      m_busyTimeout(kBusyTimeoutMilliseconds) {}

PhotoLibraryStore::~PhotoLibraryStore() {
  m_db.reset();
  if (m_lockFd >= 0)
    ::close(m_lockFd);
}

std::shared_ptr<PhotoLibraryStore> PhotoLibraryStore::open(const std::string& directory, NSErrorPtr* error) {
  return openInMode(directory, Mode::Change, nullptr, error);
}

std::shared_ptr<PhotoLibraryStore> PhotoLibraryStore::openForReading(const std::string& directory, NSErrorPtr* error) {
  return openInMode(directory, Mode::Read, nullptr, error);
}

std::shared_ptr<PhotoLibraryStore> PhotoLibraryStore::openForRecovery(const std::string& directory,
                                                                      std::optional<std::string>* setAside,
                                                                      NSErrorPtr* error) {
  return openInMode(directory, Mode::Recover, setAside, error);
}

std::shared_ptr<PhotoLibraryStore> PhotoLibraryStore::openInMode(const std::string& directory, Mode mode,
                                                                 std::optional<std::string>* setAside,
                                                                 NSErrorPtr* error) {
  auto fail = [&](NSErrorPtr failure) {
    if (error)
      *error = std::move(failure);
    return nullptr;
  };
  const std::string databasePath = stringByAppendingPathComponent(directory, kDatabaseName);
  if (mode == Mode::Read) {
    if (!exists(databasePath) && entriesOf(stringByAppendingPathComponent(directory, kOriginalsName)).empty())
      return fail(libraryFault(PHPhotosErrorLibraryNotFound, directory, "cannot be read",
                               "there is no library there"));
    std::shared_ptr<PhotoLibraryStore> store(new PhotoLibraryStore(directory, -1, false));
    if (NSErrorPtr failure = store->connect(mode); failure || (failure = store->inspect(mode)) ||
                                                   (failure = store->migrate(mode)))
      return fail(failure);
    return store;
  }

  for (const std::string& folder : {directory, stringByAppendingPathComponent(directory, kOriginalsName),
                                    stringByAppendingPathComponent(directory, kTemporaryName)}) {
    if (NSErrorPtr failure = makeDirectories(folder)) {
      if (isPermissionError(static_cast<int>(failure->code())))
        return fail(unwritableLibrary(directory, failure->localizedDescription()));
      return fail(failure);
    }
    if (::access(folder.c_str(), W_OK) != 0)
      return fail(unwritableLibrary(directory, NSError::posix(errno, folder)->localizedDescription()));
  }
  if (exists(databasePath) && ::access(databasePath.c_str(), W_OK) != 0)
    return fail(unwritableLibrary(directory, NSError::posix(errno, databasePath)->localizedDescription()));

  std::string lockPath = stringByAppendingPathComponent(directory, kLockName);
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) {
    int openError = errno;
    return fail(isPermissionError(openError)
                    ? unwritableLibrary(directory, NSError::posix(openError, lockPath)->localizedDescription())
                    : NSError::posix(openError, lockPath));
  }
  std::shared_ptr<PhotoLibraryStore> store(new PhotoLibraryStore(directory, lockFd, true));
  // Leftovers may be removed only while no other program has the library open: theirs may be an
  // original renamed into place whose row is about to be committed. Recovering needs the same.
  const bool alone = ::flock(lockFd, LOCK_EX | LOCK_NB) == 0;
  if (mode == Mode::Recover && !alone)
    return fail(libraryFault(PHPhotosErrorLibraryInUse, directory, "is in use",
                             "another program has it open; try again when it has finished"));

  // A log without its database belongs to a database that is gone: a new one must not take it.
  const bool orphanLog = !exists(databasePath) && (exists(databasePath + "-wal") || exists(databasePath + "-shm"));
  const bool setAsideFirst = mode == Mode::Recover && orphanLog;
  NSErrorPtr failure = setAsideFirst ? nullptr : store->connect(mode);
  if (!failure && !setAsideFirst)
    failure = store->inspect(mode);
  if (mode == Mode::Recover && (setAsideFirst || (failure && failure->is(PHPhotosErrorDomain, PHPhotosErrorLibraryDamaged)))) {
    // Kept, never deleted: what it still holds may be read out of it later.
    store->m_db.reset();
    std::string aside;
    for (int number = 1; aside.empty(); ++number) {
      std::string candidate = databasePath + kSetAsideSuffix + (number > 1 ? "-" + std::to_string(number) : "");
      if (!exists(candidate) && !exists(candidate + "-wal") && !exists(candidate + "-shm"))
        aside = candidate;
    }
    for (const char* part : {"", "-wal", "-shm"}) {
      std::string from = databasePath + part;
      if (exists(from) && ::rename(from.c_str(), (aside + part).c_str()) != 0)
        return fail(NSError::posix(errno, from));
    }
    if (NSErrorPtr synced = syncDirectory(directory))
      return fail(synced);
    if (setAside)
      *setAside = aside;
    failure = store->connect(mode);
    if (!failure)
      failure = store->inspect(mode);
  }
  if (failure || (failure = store->migrate(mode)))
    return fail(failure);
  if (mode == Mode::Change) {
    if (alone)
      store->removeLeftovers();
    if (::flock(lockFd, LOCK_SH) != 0)
      return fail(NSError::posix(errno, lockPath));
  }
  return store;
}

NSErrorPtr PhotoLibraryStore::connect(Mode mode) {
  const std::string databasePath = stringByAppendingPathComponent(m_directory, kDatabaseName);
  const std::string originals = stringByAppendingPathComponent(m_directory, kOriginalsName);
  if (!exists(databasePath) && mode != Mode::Recover) {
    // A log without its database, or originals without the rows that name them: the database
    // was lost, and a new one would strand every picture.
    const size_t pictures = entriesOf(originals).size();
    if (pictures > 0)
      return damagedLibrary(m_directory, std::string(kDatabaseName) + " is missing, but " + kOriginalsName +
                                             "/ holds " + std::to_string(pictures) + " files");
    if (exists(databasePath + "-wal"))
      return damagedLibrary(m_directory, std::string(kDatabaseName) + " is missing, but its log " + kDatabaseName +
                                             "-wal is there");
  }
  sqlite3* rawDb = nullptr;
  int result;
  if (mode == Mode::Read) {
    // The write-ahead log counts only when it holds something; without shared memory it cannot
    // be read, and an empty one adds nothing.
    struct stat log;
    const bool logHoldsChanges = ::stat((databasePath + "-wal").c_str(), &log) == 0 && log.st_size > 0;
    const bool immutable = ::access(m_directory.c_str(), W_OK) != 0 && !logHoldsChanges;
    result = sqlite3_open_v2(readOnlyURI(databasePath, immutable).c_str(), &rawDb,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  } else {
    result = sqlite3_open_v2(databasePath.c_str(), &rawDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  }
  m_db.reset(rawDb);
  if (result != SQLITE_OK)
    return openingError(m_db.get(), m_directory, "be opened");
  if (mode != Mode::Read && sqlite3_db_readonly(m_db.get(), "main") == 1)
    return unwritableLibrary(m_directory, databasePath + ": the file cannot be written");
  sqlite3_busy_handler(m_db.get(), &PhotoLibraryStore::waitWhileBusy, this);
  return nullptr;
}

int PhotoLibraryStore::waitWhileBusy(void* store, int attempts) {
  auto* self = static_cast<PhotoLibraryStore*>(store);
  if (self->m_faults.waitingForLock)
    self->m_faults.waitingForLock();
  if (self->m_stopping || int64_t{attempts} * kBusyNapMilliseconds >= self->m_busyTimeout)
    return 0;
  sqlite3_sleep(kBusyNapMilliseconds);
  return 1;
}

NSErrorPtr PhotoLibraryStore::inspect(Mode mode) {
  sqlite3* db = m_db.get();
  auto isEmpty = [&]() -> std::optional<bool> {
    Statement query(db, "SELECT count(*) FROM sqlite_master");
    if (!query.next())
      return std::nullopt;
    return query.integer(0) == 0;
  };
  std::optional<bool> empty = isEmpty();
  if (empty && *empty && mode != Mode::Recover) {
    // A new library, or one whose database was emptied. Nobody places an original before the
    // tables exist, so originals beside a database still empty after they were counted were left
    // by a database that was lost.
    const size_t pictures = entriesOf(originalsDirectory()).size();
    if (pictures > 0 && (empty = isEmpty()) && *empty)
      return damagedLibrary(m_directory, std::string(kDatabaseName) + " is empty, but " + kOriginalsName +
                                             "/ holds " + std::to_string(pictures) + " files");
  }
  if (!empty)
    return openingError(db, m_directory, "be read");
  if (*empty)
    return nullptr;
  Statement check(db, "PRAGMA quick_check");
  if (!check.next())
    return openingError(db, m_directory, "be checked");
  std::string verdict = check.text(0);
  if (verdict != "ok")
    return damagedLibrary(m_directory, std::string(kDatabaseName) + " fails its check: " + verdict);
  return nullptr;
}

NSErrorPtr PhotoLibraryStore::migrate(Mode mode) {
  sqlite3* db = m_db.get();
  auto version = [&]() -> std::optional<int64_t> {
    Statement query(db, "PRAGMA user_version");
    if (!query.next())
      return std::nullopt;
    return query.integer(0);
  };
  std::optional<int64_t> current = version();
  if (!current)
    return openingError(db, m_directory, "be read");
  if (*current > kSchemaVersion)
    return libraryError(PHPhotosErrorInvalid,
                        "The photo library at " + m_directory + " was made by a newer version of this program.");
  if (mode == Mode::Read) {
    if (*current == kSchemaVersion)
      return nullptr;
    return unwritableLibrary(m_directory, *current == 0 ? "it has not been set up yet"
                                                        : "it must be upgraded to this version first");
  }
  // FULL: a change reported as done survives a power loss, not only a crash. Set only now that
  // the database is known to be sound: the journal mode is written into the file.
  if (!execute(db, "PRAGMA journal_mode=WAL") || !execute(db, "PRAGMA synchronous=FULL") ||
      !execute(db, "PRAGMA foreign_keys=ON"))
    return openingError(db, m_directory, "be opened");
  if (*current == kSchemaVersion)
    return nullptr;
  // Another program may be creating or upgrading the same library: decide under the write lock.
  if (!execute(db, "BEGIN IMMEDIATE"))
    return openingError(db, m_directory, "be set up");
  current = version();
  bool done = current.has_value();
  if (done && *current == 0)
    done = execute(db, kSchemaVersion1);
  if (done && *current <= 1)
    done = upgradeToVersion2() == nullptr;
  if (done && *current != kSchemaVersion)
    done = execute(db, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  if (!done || !execute(db, "COMMIT")) {
    NSErrorPtr failure = openingError(db, m_directory, "be set up");
    execute(db, "ROLLBACK");
    return failure;
  }
  return nullptr;
}

NSErrorPtr PhotoLibraryStore::upgradeToVersion2() {
  sqlite3* db = m_db.get();
  if (!execute(db, kUpgradeToVersion2))
    return databaseError(db, "be upgraded");
  // Assets made before dates were kept get them from their originals.
  std::vector<std::pair<int64_t, std::string>> assets;
  {
    Statement query(db, "SELECT id, file_name FROM asset");
    while (query.next())
      assets.emplace_back(query.integer(0), query.text(1));
    if (query.failed())
      return databaseError(db, "be upgraded");
  }
  for (const auto& [id, fileName] : assets) {
    const std::string path = stringByAppendingPathComponent(originalsDirectory(), fileName);
    std::optional<NSDate> created;
    if (std::optional<Picture> picture = readPicture(path))
      created = picture->captureDate;
    struct stat status;
    if (!created && ::stat(path.c_str(), &status) == 0)
      created = modificationDate(status);
    if (!Statement(db, "UPDATE asset SET creation_date = ? WHERE id = ?").bind(storedDate(created), id).run())
      return databaseError(db, "be upgraded");
  }
  return nullptr;
}

void PhotoLibraryStore::removeLeftovers() {
  const std::string temporary = stringByAppendingPathComponent(m_directory, kTemporaryName);
  for (const std::string& name : entriesOf(temporary)) {
    const std::string path = stringByAppendingPathComponent(temporary, name);
    if (hasSuffix(name, kPartSuffix)) {
      ::unlink(path.c_str());
      continue;
    }
    if (!hasSuffix(name, kPendingSuffix))
      continue;
    // Only an original that this library marked while placing it, and that no committed row
    // names; a named one just loses its marker.
    const std::string fileName = name.substr(0, name.size() - kPendingSuffix.size());
    Statement named(m_db.get(), "SELECT 1 FROM asset WHERE file_name = ?");
    const bool isNamed = named.bind(fileName).next();
    if (named.failed())
      continue;  // never remove an original on doubt
    if (!isNamed)
      ::unlink(stringByAppendingPathComponent(originalsDirectory(), fileName).c_str());
    ::unlink(path.c_str());
  }
}

std::string PhotoLibraryStore::originalsDirectory() const {
  return stringByAppendingPathComponent(m_directory, kOriginalsName);
}

std::string PhotoLibraryStore::originalPath(const AssetRecord& asset) const {
  return stringByAppendingPathComponent(originalsDirectory(), asset.fileName);
}

NSErrorPtr PhotoLibraryStore::notWritable(const std::string& reason) const {
  return unwritableLibrary(m_directory, reason);
}

// An original on its way into the library: what of it is on disk so far.
struct PhotoLibraryStore::Placement {
  std::string temporaryPath;  // the copy, until it is renamed into place
  FileDescriptor copy;        // open while its flush is still to be waited for
  bool marked = false;
  bool renamed = false;
};

// One change of a group: the assets it adds (each with its original, placed or being placed,
// placements[i] for assets[i]) and, once it has failed, why.
struct PhotoLibraryStore::Rows {
  const PhotoLibraryChange* change = nullptr;
  std::vector<AssetRecord> assets;
  std::vector<Placement> placements;
  NSErrorPtr error;
};

NSErrorPtr PhotoLibraryStore::copyOriginal(const PhotoLibraryChange::AssetCreation& creation,
                                           bool waitNow,
                                           AssetRecord* record,
                                           Placement* placement) {
  const std::string name = creation.source.lastPathComponent();
  auto refuse = [&](const std::string& why) {
    return libraryError(PHPhotosErrorInvalidResource,
                        "“" + name + "” cannot be added to the photo library: " + why + ".");
  };
  if (!creation.source.isFileURL())
    return refuse("it is not a file");
  // Not blocking: a FIFO offered as a picture must fail, not wait for a writer.
  const FileDescriptor source(
      ::open(creation.source.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!source.isValid())
    return refuse(std::strerror(errno));
  struct stat status;
  if (::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return refuse("it is not a regular file");

  // The identifier's UUID, never a name from outside, names the files.
  const std::string uuid = creation.localIdentifier.substr(0, creation.localIdentifier.find('/'));
  const std::string temporary = stringByAppendingPathComponent(m_directory, kTemporaryName);
  const std::string temporaryPath =
      stringByAppendingPathComponent(temporary, uuid + std::string(kPartSuffix));
  FileDescriptor copy(::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!copy.isValid())
    return NSError::posix(errno, temporaryPath);
  int error = PosixFile::copyContents(source.get(), copy.get());
  // The copy keeps the time its source was last changed, as a copy of a picture should.
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  if (error == 0 && ::futimens(copy.get(), times) != 0)
    error = errno;
  struct stat copied;
  if (error == 0 && ::fstat(copy.get(), &copied) != 0)
    error = errno;
  // The copy starts on its way to the disk now, and the group waits for it later with the other
  // copies; one beyond what the group may keep open is waited for at once.
  if (error == 0 && waitNow && ::fsync(copy.get()) != 0)
    error = errno;
  else if (error == 0 && !waitNow)
    ::sync_file_range(copy.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (const int closed = waitNow ? copy.close() : 0; error == 0)
    error = closed;
  if (error != 0) {
    ::unlink(temporaryPath.c_str());
    return NSError::posix(error, "copying “" + name + "” into the photo library");
  }

  // The copy is read, not the original: what was checked is what the library keeps.
  NSErrorPtr unreadable;
  std::optional<Picture> picture = readPicture(temporaryPath, &unreadable);
  if (!picture) {
    ::unlink(temporaryPath.c_str());
    return unreadable ? unreadable : refuse("it is not a picture the photo library can read");
  }
  *record = {creation.localIdentifier,
             name,
             uuid + "." + extensionForCopy(name, *picture),
             picture->uniformTypeIdentifier,
             picture->pixelWidth,
             picture->pixelHeight,
             copied.st_size,
             picture->captureDate ? picture->captureDate : modificationDate(status)};
  placement->temporaryPath = temporaryPath;
  placement->copy = std::move(copy);
  return nullptr;
}

NSErrorPtr PhotoLibraryStore::placeOriginals(std::vector<Rows>& group) {
  int64_t flushes = 0;
  std::vector<Rows*> placing;  // the changes that add assets and have not failed
  // Nothing of any change stays when the group as a whole fails.
  auto finish = [&](NSErrorPtr groupError) {
    if (groupError) {
      for (Rows& rows : group)
        discard(rows);
    }
    std::lock_guard lock(m_mutex);
    m_counts.folderFlushes += flushes;
    return groupError;
  };
  size_t copies = 0;
  for (Rows& rows : group) {
    for (const auto& creation : rows.change->assetCreations()) {
      if (NSErrorPtr error = stopped())
        return finish(error);
      AssetRecord record;
      Placement placement;
      const bool waitNow = ++copies > kMaxCopiesInFlight;
      if ((rows.error = copyOriginal(creation, waitNow, &record, &placement)))
        break;
      rows.assets.push_back(std::move(record));
      rows.placements.push_back(std::move(placement));
    }
    if (rows.error)
      discard(rows);
    else if (!rows.assets.empty())
      placing.push_back(&rows);
  }

  // The copies must be whole on disk before any marker says they are coming; the markers must be
  // on disk before any original can be found under its own name, so that a killed group leaves
  // only originals that cleaning up may remove.
  const std::string temporary = stringByAppendingPathComponent(m_directory, kTemporaryName);
  for (Rows* rows : placing) {
    for (size_t i = 0; i < rows->placements.size(); ++i) {
      Placement& placement = rows->placements[i];
      const int flushed =
          !placement.copy.isValid() || ::fsync(placement.copy.get()) == 0 ? 0 : errno;
      if (const int closed = placement.copy.close(); flushed != 0 || closed != 0) {
        rows->error = NSError::posix(
            flushed != 0 ? flushed : closed,
            "copying “" + rows->assets[i].originalFilename + "” into the photo library");
        break;
      }
      const std::string marking = markerPath(rows->assets[i]);
      const int marker = ::open(marking.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (marker < 0) {
        rows->error = NSError::posix(errno, marking);
        break;
      }
      ::close(marker);
      placement.marked = true;
    }
    if (rows->error)
      discard(*rows);
  }
  std::erase_if(placing, [](Rows* rows) { return rows->error != nullptr; });
  if (placing.empty())
    return finish(nullptr);
  ++flushes;
  if (NSErrorPtr error = flushFolder(temporary))
    return finish(error);
  if (NSErrorPtr error = stopped())
    return finish(error);

  for (Rows* rows : placing) {
    for (size_t i = 0; i < rows->placements.size(); ++i) {
      Placement& placement = rows->placements[i];
      const std::string finalPath = originalPath(rows->assets[i]);
      if (::rename(placement.temporaryPath.c_str(), finalPath.c_str()) != 0) {
        rows->error = NSError::posix(errno, finalPath);
        break;
      }
      placement.renamed = true;
    }
    if (rows->error)
      discard(*rows);
  }
  std::erase_if(placing, [](Rows* rows) { return rows->error != nullptr; });
  // The renames must be on disk before any row names them.
  if (placing.empty())
    return finish(nullptr);
  ++flushes;
  return finish(flushFolder(originalsDirectory()));
}

NSErrorPtr PhotoLibraryStore::flushFolder(const std::string& folder) {
  if (m_faults.folderFlush) {
    if (const int code = m_faults.folderFlush(folder))
      return NSError::posix(code, folder);
  }
  return syncDirectory(folder);
}

NSErrorPtr PhotoLibraryStore::stopped() const {
  if (!m_stopping)
    return nullptr;
  return libraryError(PHPhotosErrorUserCancelled,
                      "The photo library takes no more changes: the program was interrupted.");
}

std::string PhotoLibraryStore::markerPath(const AssetRecord& asset) const {
  return stringByAppendingPathComponent(stringByAppendingPathComponent(m_directory, kTemporaryName),
                                        asset.fileName + std::string(kPendingSuffix));
}

// The original goes before its marker: a marker without its original is harmless, an original
// without its marker is never removed.
void PhotoLibraryStore::discard(Rows& rows) {
  for (size_t i = 0; i < rows.placements.size(); ++i) {
    const Placement& placement = rows.placements[i];
    ::unlink(placement.renamed ? originalPath(rows.assets[i]).c_str()
                               : placement.temporaryPath.c_str());
    if (placement.marked)
      ::unlink(markerPath(rows.assets[i]).c_str());
  }
  rows.placements.clear();
  rows.assets.clear();
}

std::vector<NSErrorPtr> PhotoLibraryStore::commit(
    const std::vector<const PhotoLibraryChange*>& group) {
  std::vector<NSErrorPtr> results(group.size());
  std::vector<Rows> changing;
  std::vector<size_t> positions;  // of `changing` in `group`
  for (size_t i = 0; i < group.size(); ++i) {
    if (group[i]->isEmpty())
      continue;
    if (!m_writable) {
      results[i] = notWritable("it was opened for reading only");
      continue;
    }
    changing.push_back({group[i], {}, {}, nullptr});
    positions.push_back(i);
  }
  if (changing.empty())
    return results;

  // Counted before the stop is looked at, so that a stop either finds this commit under way and
  // waits for it, or is seen by it.
  {
    std::lock_guard lock(m_commitsMutex);
    ++m_commitsUnderWay;
  }
  struct EndOfCommit {
    PhotoLibraryStore& store;
    ~EndOfCommit() {
      std::lock_guard lock(store.m_commitsMutex);
      if (--store.m_commitsUnderWay == 0)
        store.m_commitsEnded.notify_all();
    }
  } endOfCommit{*this};

  auto stillGoing = [](const Rows& rows) { return rows.error == nullptr; };
  NSErrorPtr groupError = commitTogether(changing);
  if (groupError && std::count_if(changing.begin(), changing.end(), stillGoing) > 1) {
    // What failed the group may have failed none of its changes by itself: another program kept
    // the database a moment too long, a flush failed once. Each change is tried again alone, as
    // if it had been asked for by itself.
    for (Rows& rows : changing) {
      if (!stillGoing(rows))
        continue;
      std::vector<Rows> alone(1);
      alone.front().change = rows.change;
      NSErrorPtr error = commitTogether(alone);
      rows.error = error ? error : alone.front().error;
    }
  } else if (groupError) {
    for (Rows& rows : changing) {
      if (stillGoing(rows))
        rows.error = groupError;
    }
  }
  for (size_t i = 0; i < changing.size(); ++i)
    results[positions[i]] = changing[i].error;
  return results;
}

NSErrorPtr PhotoLibraryStore::commitTogether(std::vector<Rows>& group) {
  NSErrorPtr groupError = placeOriginals(group);
  bool reachedDatabase = false;
  if (!groupError)
    groupError = stopped();
  if (!groupError)
    groupError = commitRows(group, &reachedDatabase);
  // A commit that failed late may still be in the log: a change that was alone in it keeps its
  // originals' markers, and the next cleanup removes them only if no row names them. A change
  // rolled back alone is surely not in it, and one that is tried again must start afresh.
  const bool keepsLate =
      groupError && reachedDatabase &&
      std::count_if(group.begin(), group.end(), [](const Rows& rows) { return !rows.error; }) == 1;
  for (Rows& rows : group) {
    if (rows.error || (groupError && !keepsLate))
      discard(rows);
  }
  return groupError;
}

NSErrorPtr PhotoLibraryStore::commit(const PhotoLibraryChange& change) {
  return commit(std::vector<const PhotoLibraryChange*>{&change}).front();
}

bool PhotoLibraryStore::stopChanges(std::chrono::milliseconds patience) {
  m_stopping = true;
  std::unique_lock lock(m_commitsMutex);
  return m_commitsEnded.wait_for(lock, patience, [this] { return m_commitsUnderWay == 0; });
}

void PhotoLibraryStore::setFaultHooks(FaultHooks hooks) {
  std::lock_guard lock(m_mutex);
  m_faults = std::move(hooks);
  // Turning the COMMIT into a rollback is what SQLite itself does when the log cannot be written.
  int (*failsCommit)(void*) = [](void* store) {
    return static_cast<PhotoLibraryStore*>(store)->m_faults.commit() ? 1 : 0;
  };
  sqlite3_commit_hook(m_db.get(), m_faults.commit ? failsCommit : nullptr, this);
}

bool PhotoLibraryStore::checkpoint() {
  std::lock_guard lock(m_mutex);
  if (!m_db || !m_writable)
    return true;
  // Without a busy handler a truncating checkpoint that meets another program's lock or reader
  // does what it can without blocking and answers busy, instead of waiting out the busy timeout.
  sqlite3_busy_handler(m_db.get(), nullptr, nullptr);
  const int result =
      sqlite3_wal_checkpoint_v2(m_db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_handler(m_db.get(), &PhotoLibraryStore::waitWhileBusy, this);
  return result == SQLITE_OK;
}

PhotoLibraryStore::CommitCounts PhotoLibraryStore::commitCounts() {
  std::lock_guard lock(m_mutex);
  return m_counts;
}

NSErrorPtr PhotoLibraryStore::commitRows(std::vector<Rows>& group, bool* reachedDatabase) {
  std::lock_guard lock(m_mutex);
  sqlite3* db = m_db.get();
  if (!execute(db, "BEGIN IMMEDIATE")) {
    if (NSErrorPtr error = stopped())
      return error;
    return sqlite3_errcode(db) == SQLITE_BUSY
               ? libraryError(PHPhotosErrorInvalid, "The photo library is busy with another program.")
               : databaseError(db, "start the change");
  }
  int64_t changes = 0;
  for (Rows& rows : group) {
    if (rows.error)
      continue;
    if (!execute(db, "SAVEPOINT change"))
      rows.error = databaseError(db, "start the change");
    else if ((rows.error = writeRows(*rows.change, rows.assets)) &&
             !execute(db, "ROLLBACK TO change"))
      rows.error = databaseError(db, "undo the change");
    // Some failures (a full disk, a failed read) end the whole transaction: then nothing of the
    // group stays, and no other change may go on as if it would.
    if (sqlite3_get_autocommit(db) != 0)
      return rows.error ? std::exchange(rows.error, nullptr) : databaseError(db, "save the change");
    if (!execute(db, "RELEASE change")) {
      NSErrorPtr error = databaseError(db, "save the change");
      execute(db, "ROLLBACK");
      return error;
    }
    if (!rows.error)
      ++changes;
  }
  if (!execute(db, "COMMIT")) {
    *reachedDatabase = true;
    NSErrorPtr error = databaseError(db, "save the change");
    execute(db, "ROLLBACK");
    return error;
  }
  for (const Rows& rows : group) {
    if (rows.error)
      continue;
    for (const AssetRecord& asset : rows.assets)
      ::unlink(markerPath(asset).c_str());
  }
  ++m_counts.groups;
  m_counts.changes += changes;
  return nullptr;
}

NSErrorPtr PhotoLibraryStore::writeRows(const PhotoLibraryChange& change, const std::vector<AssetRecord>& assets) {
  for (const AssetRecord& asset : assets) {
    if (NSErrorPtr error = insertAsset(asset))
      return error;
  }
  for (const auto& creation : change.collectionCreations()) {
    if (NSErrorPtr error = createCollection(creation))
      return error;
  }
  for (const auto& addition : change.additions()) {
    if (NSErrorPtr error = addMembers(addition))
      return error;
  }
  return nullptr;
}

NSErrorPtr PhotoLibraryStore::insertAsset(const AssetRecord& asset) {
  Statement insert(m_db.get(),
                   "INSERT INTO asset (local_identifier, original_filename, file_name, uniform_type_identifier, "
                   "pixel_width, pixel_height, file_size, creation_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert
           .bind(asset.localIdentifier, asset.originalFilename, asset.fileName, asset.uniformTypeIdentifier,
                 asset.pixelWidth, asset.pixelHeight, asset.fileSize, storedDate(asset.creationDate))
           .run())
    return databaseError(m_db.get(), "add an asset");
  return nullptr;
}

NSErrorPtr PhotoLibraryStore::createCollection(const PhotoLibraryChange::CollectionCreation& creation) {
  sqlite3* db = m_db.get();
  if (creation.reusesAlbumWithTitle) {
    // Runs inside the change's transaction, under the write lock: no other program can make the
    // album between this search and the insert below.
    Statement found(db,
                    "SELECT id FROM collection WHERE parent_id IS NULL AND kind = ? AND type = ? AND subtype = ? "
                    "AND title = ? ORDER BY id DESC LIMIT 1");
    if (found.bind(creation.kind, creation.type, creation.subtype, creation.title).next()) {
      Statement alias(db, "INSERT INTO collection_alias (local_identifier, collection_id) VALUES (?, ?)");
      if (!alias.bind(creation.localIdentifier, found.integer(0)).run())
        return databaseError(db, "find an album");
      return nullptr;
    }
    if (found.failed())
      return databaseError(db, "find an album");
  }
  Statement insert(db, "INSERT INTO collection (local_identifier, kind, type, subtype, title) VALUES (?, ?, ?, ?, ?)");
  if (!insert.bind(creation.localIdentifier, creation.kind, creation.type, creation.subtype, creation.title).run())
    return databaseError(db, "create a collection");
  return nullptr;
}

NSErrorPtr PhotoLibraryStore::addMembers(const PhotoLibraryChange::Addition& addition) {
  sqlite3* db = m_db.get();
  Statement container(db, std::string("SELECT id, type, title FROM collection WHERE id = ") + kNamedCollection +
                              " AND kind = ?");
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
    Statement child(db, "SELECT collection_id FROM collection_name WHERE local_identifier = ?");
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
  return readAll(m_db.get(), std::string(kSelectCollection) + "WHERE c.parent_id IS NULL ORDER BY c.id",
                 readCollection, "list its albums");
}

std::vector<PhotoLibraryStore::CollectionRecord> PhotoLibraryStore::collectionsInList(const std::string& listIdentifier) {
  std::lock_guard lock(m_mutex);
  return readAll(m_db.get(),
                 std::string(kSelectCollection) + "WHERE c.parent_id = (SELECT id FROM collection WHERE id = " +
                     kNamedCollection + " AND kind = ?) ORDER BY c.id",
                 readCollection, "list a folder", listIdentifier, CollectionKind::CollectionList);
}

std::vector<PhotoLibraryStore::CollectionRecord> PhotoLibraryStore::collectionsWithIdentifiers(
    const std::vector<std::string>& identifiers) {
  std::lock_guard lock(m_mutex);
  // Each identifier is its own lookup: the SQL never grows with the list.
  std::vector<std::pair<int64_t, CollectionRecord>> found;
  for (const std::string& identifier : identifiers) {
    Statement query(m_db.get(), std::string(kSelectCollection) + "WHERE c.id = " + kNamedCollection);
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
                     "WHERE c.id IN (SELECT m.collection_id FROM collection_asset m JOIN asset a ON a.id = m.asset_id "
                     "WHERE a.local_identifier = ?) ORDER BY c.id",
                 readCollection, "list an asset's albums", assetIdentifier);
}

std::vector<PhotoLibraryStore::AssetRecord> PhotoLibraryStore::assets() {
  std::lock_guard lock(m_mutex);
  return readAll(m_db.get(), std::string(kSelectAsset) + "ORDER BY a.id", readAsset, "list its assets");
}

std::vector<PhotoLibraryStore::AssetRecord> PhotoLibraryStore::assetsInCollection(const std::string& collectionIdentifier) {
  std::lock_guard lock(m_mutex);
  return readAll(m_db.get(),
                 std::string(kSelectAsset) + "JOIN collection_asset m ON m.asset_id = a.id WHERE m.collection_id = " +
                     kNamedCollection + " ORDER BY m.rowid",
                 readAsset, "list an album", collectionIdentifier);
}

std::vector<PhotoLibraryStore::AssetRecord> PhotoLibraryStore::assetsWithIdentifiers(
    const std::vector<std::string>& identifiers) {
  std::lock_guard lock(m_mutex);
  std::vector<AssetRecord> found;
  for (const std::string& identifier : identifiers) {
    auto one = readAll(m_db.get(), std::string(kSelectAsset) + "WHERE a.local_identifier = ?", readAsset,
                       "find an asset", identifier);
    found.insert(found.end(), one.begin(), one.end());
  }
  return found;
}

std::optional<PhotoLibraryStore::AssetRecord> PhotoLibraryStore::asset(const std::string& assetIdentifier) {
  auto found = assetsWithIdentifiers({assetIdentifier});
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
  if (!m_writable)
    return notWritable("it was opened for reading only");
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

std::vector<std::string> PhotoLibraryStore::integrityProblems() {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> problems;
  Statement check(m_db.get(), "PRAGMA integrity_check");
  while (check.next()) {
    if (std::string line = check.text(0); line != "ok")
      problems.push_back(line);
  }
  if (check.failed())
    problems.push_back(sqlite3_errmsg(m_db.get()));
  return problems;
}

std::optional<PhotoLibraryStore::OriginalsWithoutAsset> PhotoLibraryStore::originalsWithoutAsset() {
  std::set<std::string> named;
  {
    std::lock_guard lock(m_mutex);
    Statement query(m_db.get(), "SELECT file_name FROM asset");
    while (query.next())
      named.insert(query.text(0));
    if (query.failed())
      return std::nullopt;
  }
  const std::string temporary = stringByAppendingPathComponent(m_directory, kTemporaryName);
  OriginalsWithoutAsset found;
  for (const std::string& name : entriesOf(originalsDirectory())) {
    if (named.count(name))
      continue;
    const bool marked = exists(stringByAppendingPathComponent(temporary, name + std::string(kPendingSuffix)));
    (marked ? found.unfinished : found.stranded).push_back(name);
  }
  return found;
}

std::vector<PhotoLibraryStore::AssetRecord> PhotoLibraryStore::assetsWithoutOriginal() {
  std::vector<AssetRecord> missing;
  for (AssetRecord& asset : assets()) {
    if (!exists(originalPath(asset)))
      missing.push_back(std::move(asset));
  }
  return missing;
}

NSErrorPtr PhotoLibraryStore::adoptOriginals(const std::vector<std::string>& fileNames, const std::string& albumTitle,
                                             std::vector<AssetRecord>* adopted, const PhotoLibrarySalvage* salvaged) {
  adopted->clear();
  if (!m_writable)
    return notWritable("it was opened for reading only");
  std::vector<AssetRecord> records;
  std::vector<int64_t> salvagedRows;  // of records[i] in the lost database, 0 for none
  std::set<std::string> taken;
  for (const std::string& fileName : fileNames) {
    const std::string path = stringByAppendingPathComponent(originalsDirectory(), fileName);
    std::optional<Picture> picture = readPicture(path);
    struct stat status;
    if (!picture || ::stat(path.c_str(), &status) != 0)
      continue;
    // An original named by its asset's UUID gets that asset's identifier back, so that what
    // referred to it finds it again.
    const PhotoLibrarySalvage::Asset* row = salvaged ? salvaged->assetWithFileName(fileName) : nullptr;
    const std::string stem = fileName.substr(0, fileName.find('.'));
    std::string identifier = row ? row->localIdentifier
                                 : PhotoLibraryChange::assetIdentifierWithUUID(isUUID(stem) ? stem : NSUUID().UUIDString());
    if (asset(identifier) || !taken.insert(identifier).second)
      identifier = PhotoLibraryChange::assetIdentifierWithUUID(NSUUID().UUIDString());
    std::optional<NSDate> created = row ? row->creationDate : std::nullopt;
    records.push_back({identifier, row ? row->originalFilename : fileName, fileName, picture->uniformTypeIdentifier,
                       picture->pixelWidth, picture->pixelHeight, static_cast<int64_t>(status.st_size),
                       created ? created : picture->captureDate ? picture->captureDate : modificationDate(status)});
    salvagedRows.push_back(row ? row->rowID : 0);
  }
  // Assets whose rows were read come back in their old order, before those known only by their file.
  std::vector<size_t> order(records.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return salvagedRows[a] != 0 && (salvagedRows[b] == 0 || salvagedRows[a] < salvagedRows[b]);
  });
  std::vector<AssetRecord> ordered;
  std::map<int64_t, std::string> salvagedIdentifiers;
  for (size_t i : order) {
    if (salvagedRows[i] != 0)
      salvagedIdentifiers[salvagedRows[i]] = records[i].localIdentifier;
    ordered.push_back(std::move(records[i]));
  }
  records = std::move(ordered);

  PhotoLibraryChange change;
  if (salvaged) {
    salvaged->addCollections(change, salvagedIdentifiers, [&](const std::string& identifier) {
      return !collectionsWithIdentifiers({identifier}).empty();
    });
  }
  if (!records.empty()) {
    PhotoLibraryChange::Addition addition{
        change.addCollectionCreation(CollectionKind::AssetCollection, PHAssetCollectionTypeAlbum,
                                     PHAssetCollectionSubtypeAlbumRegular, albumTitle, true),
        CollectionKind::AssetCollection,
        {}};
    for (const AssetRecord& record : records)
      addition.memberIdentifiers.push_back(record.localIdentifier);
    change.addAddition(std::move(addition));
  }
  if (change.isEmpty())
    return nullptr;
  std::vector<Rows> group(1);
  group.front().change = &change;
  group.front().assets = std::move(records);
  bool reachedDatabase = false;
  if (NSErrorPtr error = commitRows(group, &reachedDatabase))
    return error;
  if (group.front().error)
    return group.front().error;
  *adopted = std::move(group.front().assets);
  return nullptr;
}

}  // namespace platform
