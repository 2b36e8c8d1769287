#include "platform/photos/PhotoLibrarySalvage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/base/FileDescriptor.h"
#include "platform/foundation/NSErrorCodes.h"
#include "platform/photos/PHAssetCollection.h"

namespace platform {

namespace {

// What an unreadable header leaves to guess: the page size this system's SQLite makes.
constexpr uint32_t kFallbackPageSize = 4096;
// Far more than any row the library writes; a longer one is damage.
constexpr uint64_t kMaxRowBytes = 1 << 20;
constexpr size_t kMaxColumns = 64;
// What is kept of the rows read, whatever a crafted file repeats.
constexpr uint64_t kMaxKeptBytes = uint64_t{256} << 20;

constexpr uint8_t kInteriorTablePage = 0x05;
constexpr uint8_t kLeafTablePage = 0x0D;
constexpr size_t kDatabaseHeaderSize = 100;
constexpr size_t kLogHeaderSize = 32;
constexpr size_t kFrameHeaderSize = 24;
constexpr uint32_t kLogMagic = 0x377f0682;  // the low bit says the checksums' words are big-endian
constexpr uint32_t kLogVersion = 3007000;

uint32_t bigEndian16(const uint8_t* p) {
  return (uint32_t{p[0]} << 8) | p[1];
}
uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint32_t littleEndian32(const uint8_t* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

bool isPageSize(uint32_t size) {
  return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// A variable-length integer of the file format, one to nine bytes; false when it would run past
// `end`.
bool readVarint(const uint8_t*& p, const uint8_t* end, uint64_t* value) {
  uint64_t result = 0;
  for (int i = 0; i < 9; ++i) {
    if (p >= end)
      return false;
    const uint8_t byte = *p++;
    if (i == 8) {
      *value = (result << 8) | byte;
      return true;
    }
    result = (result << 7) | (byte & 0x7f);
    if (!(byte & 0x80)) {
      *value = result;
      return true;
    }
  }
  return false;
}

struct Field {
  enum class Kind { Null, Integer, Real, Text, Blob };
  Kind kind = Kind::Null;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};
using Record = std::vector<Field>;

// The values of one row as the record format stores them; nothing when it does not hold together.
std::optional<Record> decodeRecord(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  uint64_t headerSize = 0;
  if (!readVarint(p, end, &headerSize) || headerSize < 1 || headerSize > size)
    return std::nullopt;
  const uint8_t* headerEnd = data + headerSize;
  const uint8_t* body = headerEnd;
  Record record;
  while (p < headerEnd) {
    uint64_t type = 0;
    if (!readVarint(p, headerEnd, &type) || record.size() == kMaxColumns)
      return std::nullopt;
    static constexpr size_t kIntegerSizes[] = {0, 1, 2, 3, 4, 6, 8};
    Field field;
    size_t length = 0;
    if (type >= 1 && type <= 6) {
      field.kind = Field::Kind::Integer;
      length = kIntegerSizes[type];
    } else if (type == 7) {
      field.kind = Field::Kind::Real;
      length = 8;
    } else if (type == 8 || type == 9) {
      field.kind = Field::Kind::Integer;
      field.integer = type == 9 ? 1 : 0;
    } else if (type >= 12) {
      field.kind = type % 2 == 0 ? Field::Kind::Blob : Field::Kind::Text;
      if ((type - 12) / 2 > static_cast<uint64_t>(end - body))
        return std::nullopt;
      length = static_cast<size_t>((type - 12) / 2);
    } else if (type != 0) {
      return std::nullopt;  // 10 and 11 are reserved
    }
    if (length > static_cast<size_t>(end - body))
      return std::nullopt;
    if (field.kind == Field::Kind::Integer && length > 0) {
      uint64_t bits = body[0] & 0x80 ? ~uint64_t{0} : 0;  // sign-extended
      for (size_t i = 0; i < length; ++i)
        bits = (bits << 8) | body[i];
      field.integer = static_cast<int64_t>(bits);
    } else if (field.kind == Field::Kind::Real) {
      uint64_t bits = 0;
      for (size_t i = 0; i < 8; ++i)
        bits = (bits << 8) | body[i];
      std::memcpy(&field.real, &bits, sizeof field.real);
    } else if (field.kind == Field::Kind::Text || field.kind == Field::Kind::Blob) {
      field.text.assign(reinterpret_cast<const char*>(body), length);
    }
    body += length;
    record.push_back(std::move(field));
  }
  return record;
}

// "<UUID>/L0/<three digits>", as the library names everything it makes.
bool isLibraryIdentifier(std::string_view text, std::string_view kind) {
  if (text.size() != 36 + 4 + 3 || text.substr(36, 4) != "/L0/" || text.substr(40) != kind)
    return false;
  for (size_t i = 0; i < 36; ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (hyphen ? c != '-'
               : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')))
      return false;
  }
  return true;
}

bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool is(const Field& field, Field::Kind kind) {
  return field.kind == kind;
}

// The tables' columns as the library has written them: version 1 rows of `asset` have no date.
std::optional<PhotoLibrarySalvage::Asset> assetFrom(int64_t rowID, const Record& row) {
  using K = Field::Kind;
  if (row.size() != 8 && row.size() != 9)
    return std::nullopt;
  if (!is(row[0], K::Null) || !is(row[1], K::Text) || !is(row[2], K::Text) ||
      !is(row[3], K::Text) || !is(row[4], K::Text) || !is(row[5], K::Integer) ||
      !is(row[6], K::Integer) || !is(row[7], K::Integer))
    return std::nullopt;
  if (!isLibraryIdentifier(row[1].text, "001") || !isPlainFileName(row[3].text))
    return std::nullopt;
  PhotoLibrarySalvage::Asset asset{rowID, row[1].text, row[2].text, row[3].text, std::nullopt};
  if (row.size() == 9) {
    // A date with no fraction of a second is stored as an integer.
    const Field& date = row[8];
    if (is(date, K::Real) && std::isfinite(date.real))
      asset.creationDate = NSDate::dateWithTimeIntervalSinceReferenceDate(date.real);
    else if (is(date, K::Integer))
      asset.creationDate =
          NSDate::dateWithTimeIntervalSinceReferenceDate(static_cast<double>(date.integer));
    else if (!is(date, K::Null))
      return std::nullopt;
  }
  return asset;
}

std::optional<PhotoLibrarySalvage::Collection> collectionFrom(int64_t rowID, const Record& row) {
  using K = Field::Kind;
  using Kind = PhotoLibraryChange::CollectionKind;
  if (row.size() != 7 || !is(row[0], K::Null) || !is(row[1], K::Text) || !is(row[2], K::Integer) ||
      !is(row[3], K::Integer) || !is(row[4], K::Integer) ||
      !(is(row[5], K::Text) || is(row[5], K::Null)) ||
      !(is(row[6], K::Integer) || is(row[6], K::Null)))
    return std::nullopt;
  const int64_t kind = row[2].integer;
  if (kind != static_cast<int64_t>(Kind::AssetCollection) &&
      kind != static_cast<int64_t>(Kind::CollectionList))
    return std::nullopt;
  if (!isLibraryIdentifier(row[1].text,
                           kind == static_cast<int64_t>(Kind::AssetCollection) ? "040" : "020"))
    return std::nullopt;
  if (row[3].integer < INT32_MIN || row[3].integer > INT32_MAX || row[4].integer < INT32_MIN ||
      row[4].integer > INT32_MAX)
    return std::nullopt;
  PhotoLibrarySalvage::Collection collection;
  collection.rowID = rowID;
  collection.localIdentifier = row[1].text;
  collection.kind = static_cast<Kind>(kind);
  collection.type = static_cast<int>(row[3].integer);
  collection.subtype = static_cast<int>(row[4].integer);
  if (is(row[5], K::Text))
    collection.title = row[5].text;
  if (is(row[6], K::Integer))
    collection.parentRowID = row[6].integer;
  return collection;
}

std::optional<PhotoLibrarySalvage::Membership> membershipFrom(int64_t rowID, const Record& row) {
  if (row.size() != 2 || !is(row[0], Field::Kind::Integer) || !is(row[1], Field::Kind::Integer))
    return std::nullopt;
  return PhotoLibrarySalvage::Membership{rowID, row[0].integer, row[1].integer};
}

std::string_view textOf(const Field& field) {
  return is(field, Field::Kind::Text) ? std::string_view(field.text) : std::string_view();
}

// Whole pages are read with pread, never all at once: memory stays at a page whatever the size.
bool readFully(int fd, uint8_t* buffer, size_t size, uint64_t offset, size_t* got) {
  *got = 0;
  while (*got < size) {
    const ssize_t n = ::pread(fd, buffer + *got, size - *got, static_cast<off_t>(offset + *got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n == 0;
    *got += static_cast<size_t>(n);
  }
  return true;
}

FileDescriptor openRegularFile(const std::string& path, int* error) {
  // Not blocking: a FIFO in the database's place must be refused, not waited on.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status;
  if (!fd.isValid()) {
    *error = errno;
  } else if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    *error = 0;
    return FileDescriptor();
  }
  return fd;
}

}  // namespace

// One pass over one damaged database.
class PhotoLibrarySalvage::Reader {
 public:
  Reader(FileDescriptor database, FileDescriptor log, PhotoLibrarySalvage* found)
      : m_database(std::move(database)), m_log(std::move(log)), m_found(*found) {}

  void run() {
    struct stat status;
    m_fileSize =
        ::fstat(m_database.get(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
    readHeader();
    readLog();
    m_usable = m_pageSize - m_reserved;
    m_filePages = static_cast<uint32_t>(
        std::min<uint64_t>((m_fileSize + m_pageSize - 1) / m_pageSize, UINT32_MAX));
    countPages();
    m_page.resize(m_pageSize);

    readSchema();
    static const char* const kTables[] = {"asset", "collection", "collection_asset"};
    for (const char* table : kTables) {
      if (auto root = m_roots.find(table); root != m_roots.end())
        walk(root->second, [&](int64_t rowID, const Record& row) { take(table, rowID, row); });
    }
    // The other trees are walked only so that their pages are not taken for lost ones.
    for (uint32_t root : m_otherRoots)
      walk(root, [](int64_t, const Record&) {});
    readFreelist();
    readLostPages();
    finish();
  }

 private:
  using RowHandler = std::function<void(int64_t rowID, const Record& row)>;

  void readHeader() {
    uint8_t header[kDatabaseHeaderSize];
    size_t got = 0;
    m_headerSound = readFully(m_database.get(), header, sizeof header, 0, &got) &&
                    got == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0;
    if (!m_headerSound)
      return;
    const uint32_t written = bigEndian16(header + 16);
    const uint32_t pageSize = written == 1 ? 65536 : written;
    if (!isPageSize(pageSize) || pageSize - header[20] < 480) {
      m_headerSound = false;
      return;
    }
    m_pageSize = pageSize;
    m_reserved = header[20];
    // The size written in the header counts only when it was written by the same change as the
    // header's counter.
    if (bigEndian32(header + 24) == bigEndian32(header + 92))
      m_declaredPages = bigEndian32(header + 28);
    m_firstFreelistTrunk = bigEndian32(header + 32);
  }

  // Takes the frames of the write-ahead log up to its last sound commit, as SQLite would.
  void readLog() {
    if (!m_log.isValid())
      return;
    uint8_t header[kLogHeaderSize];
    size_t got = 0;
    if (!readFully(m_log.get(), header, sizeof header, 0, &got) || got != sizeof header)
      return;
    const uint32_t magic = bigEndian32(header);
    const uint32_t pageSize = bigEndian32(header + 8);
    if ((magic & ~1u) != kLogMagic || bigEndian32(header + 4) != kLogVersion ||
        !isPageSize(pageSize) || (m_headerSound && pageSize != m_pageSize))
      return;
    const bool bigEndianWords = magic & 1;
    uint32_t sum[2] = {0, 0};
    auto checksum = [&](const uint8_t* data, size_t size) {
      for (size_t i = 0; i + 8 <= size; i += 8) {
        sum[0] += (bigEndianWords ? bigEndian32(data + i) : littleEndian32(data + i)) + sum[1];
        sum[1] +=
            (bigEndianWords ? bigEndian32(data + i + 4) : littleEndian32(data + i + 4)) + sum[0];
      }
    };
    checksum(header, 24);
    if (sum[0] != bigEndian32(header + 24) || sum[1] != bigEndian32(header + 28))
      return;
    struct stat status;
    const uint64_t logSize =
        ::fstat(m_log.get(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
    std::vector<uint8_t> frame(kFrameHeaderSize + pageSize);
    std::unordered_map<uint32_t, uint64_t> uncommitted;
    for (uint64_t offset = kLogHeaderSize; offset + frame.size() <= logSize;
         offset += frame.size()) {
      if (!readFully(m_log.get(), frame.data(), frame.size(), offset, &got) || got != frame.size())
        break;
      const uint32_t pageNumber = bigEndian32(frame.data());
      if (pageNumber == 0 || std::memcmp(frame.data() + 8, header + 16, 8) != 0)
        break;
      checksum(frame.data(), 8);
      checksum(frame.data() + kFrameHeaderSize, pageSize);
      if (sum[0] != bigEndian32(frame.data() + 16) || sum[1] != bigEndian32(frame.data() + 20))
        break;
      uncommitted[pageNumber] = offset + kFrameHeaderSize;
      if (const uint32_t pagesAfterCommit = bigEndian32(frame.data() + 4); pagesAfterCommit != 0) {
        for (const auto& [number, at] : uncommitted)
          m_logPages[number] = at;
        uncommitted.clear();
        m_committedPages = pagesAfterCommit;
      }
    }
    if (m_committedPages == 0) {
      m_logPages.clear();
      return;
    }
    m_pageSize = pageSize;
    if (!m_headerSound)
      m_reserved = 0;
    m_found.m_figures.logApplied = true;
  }

  void countPages() {
    Figures& figures = m_found.m_figures;
    uint64_t pages = m_committedPages ? m_committedPages : std::max(m_declaredPages, m_filePages);
    uint64_t present = std::min<uint64_t>(m_filePages, pages);
    for (const auto& entry : m_logPages) {
      if (entry.first > m_filePages && entry.first <= pages)
        ++present;
    }
    figures.pages = static_cast<int64_t>(pages);
    figures.pagesMissing = static_cast<int64_t>(pages - present);
    m_lastPage = static_cast<uint32_t>(pages);
  }

  // Page `number` into m_page; false when nothing of it is left.
  bool readPage(uint32_t number) {
    if (number == 0 || number > m_lastPage)
      return false;
    size_t got = 0;
    if (auto logged = m_logPages.find(number); logged != m_logPages.end())
      return readFully(m_log.get(), m_page.data(), m_pageSize, logged->second, &got) &&
             got == m_pageSize;
    const uint64_t offset = uint64_t{number - 1} * m_pageSize;
    if (offset >= m_fileSize ||
        !readFully(m_database.get(), m_page.data(), m_pageSize, offset, &got))
      return false;
    // A page cut short by a truncation keeps the cells that are left of it.
    std::fill(m_page.begin() + static_cast<std::ptrdiff_t>(got), m_page.end(), 0);
    return true;
  }

  void readSchema() {
    walk(1, [&](int64_t, const Record& row) {
      if (row.size() != 5 || !is(row[3], Field::Kind::Integer) || row[3].integer <= 0 ||
          row[3].integer > UINT32_MAX)
        return;
      const std::string_view type = textOf(row[0]);
      const std::string name(textOf(row[1]));
      const auto root = static_cast<uint32_t>(row[3].integer);
      m_found.m_figures.schemaRead = true;
      if (type == "table" && !m_roots.count(name) &&
          (name == "asset" || name == "collection" || name == "collection_asset"))
        m_roots[name] = root;
      else if (type == "table" || type == "index")
        m_otherRoots.push_back(root);
    });
  }

  // Reads every row of the table tree at `root`, in the order of their row identifiers; each page
  // is read once, whichever tree leads to it first.
  void walk(uint32_t root, const RowHandler& handler) {
    // A page is marked as it is queued, so that no crafted tree can queue one twice.
    if (!m_visited.insert(root).second)
      return;
    std::vector<uint32_t> pending{root};
    while (!pending.empty()) {
      const uint32_t number = pending.back();
      pending.pop_back();
      if (!readPage(number))
        continue;
      const size_t headerAt = number == 1 ? kDatabaseHeaderSize : 0;
      const uint8_t type = m_page[headerAt];
      if (type == kLeafTablePage) {
        readLeaf(number, handler);
        continue;
      }
      if (type != kInteriorTablePage) {
        ++m_found.m_figures.pagesUnreadable;
        continue;
      }
      std::vector<uint32_t> children;
      forEachCell(headerAt, 12, [&](const uint8_t* cell, const uint8_t* end) {
        if (end - cell < 4)
          return size_t{0};
        if (const uint32_t child = bigEndian32(cell); m_visited.insert(child).second)
          children.push_back(child);
        return size_t{4};
      });
      if (const uint32_t last = bigEndian32(&m_page[headerAt + 8]); m_visited.insert(last).second)
        children.push_back(last);
      // Last in, first out: the leftmost child is read first.
      pending.insert(pending.end(), children.rbegin(), children.rend());
    }
  }

  // Calls `cell` with the start of each cell of the page in m_page and the end of its usable
  // part; `cell` answers how many bytes the cell spans (0 when it is unreadable). A page whose
  // cells would span more than the page is damaged: its cells stop there.
  template <typename CellReader>
  void forEachCell(size_t headerAt, size_t headerSize, CellReader cell) {
    if (headerAt + headerSize > m_usable)
      return;
    const uint32_t count = bigEndian16(&m_page[headerAt + 3]);
    const size_t pointers = headerAt + headerSize;
    const uint8_t* end = m_page.data() + m_usable;
    size_t spanned = 0;
    for (uint32_t i = 0; i < count && pointers + 2 * i + 2 <= m_usable; ++i) {
      const uint32_t at = bigEndian16(&m_page[pointers + 2 * i]);
      if (at < pointers || at >= m_usable) {
        ++m_found.m_figures.cellsSkipped;
        continue;
      }
      const size_t span = cell(m_page.data() + at, end);
      if (span == 0)
        ++m_found.m_figures.cellsSkipped;
      if ((spanned += std::max<size_t>(span, 1)) > m_usable)
        return;
    }
  }

  void readLeaf(uint32_t number, const RowHandler& handler) {
    // Overflow pages are read into their own buffer: m_page holds the leaf until its last cell.
    const size_t headerAt = number == 1 ? kDatabaseHeaderSize : 0;
    const uint64_t maxLocal = m_usable - 35;
    const uint64_t minLocal = (uint64_t{m_usable} - 12) * 32 / 255 - 23;
    std::vector<uint8_t> payload;
    forEachCell(headerAt, 8, [&](const uint8_t* cell, const uint8_t* end) -> size_t {
      const uint8_t* p = cell;
      uint64_t size = 0;
      uint64_t rowID = 0;
      if (!readVarint(p, end, &size) || !readVarint(p, end, &rowID) || size > kMaxRowBytes)
        return 0;
      uint64_t local = size;
      if (size > maxLocal) {
        const uint64_t spill = minLocal + (size - minLocal) % (m_usable - 4);
        local = spill <= maxLocal ? spill : minLocal;
      }
      const bool overflows = local < size;
      if (local + (overflows ? 4 : 0) > static_cast<uint64_t>(end - p))
        return 0;
      const size_t span = static_cast<size_t>(p - cell + local + (overflows ? 4 : 0));
      std::optional<Record> row;
      if (!overflows) {
        row = decodeRecord(p, local);
      } else {
        payload.assign(p, p + local);
        if (readOverflow(bigEndian32(p + local), size, &payload))
          row = decodeRecord(payload.data(), payload.size());
      }
      if (!row || m_keptBytes > kMaxKeptBytes)
        return 0;
      handler(static_cast<int64_t>(rowID), *row);
      return span;
    });
  }

  // Appends the rest of a row from its chain of overflow pages, each of which belongs to one row.
  bool readOverflow(uint32_t next, uint64_t size, std::vector<uint8_t>* payload) {
    std::vector<uint8_t> page(m_pageSize);
    size_t got = 0;
    while (payload->size() < size) {
      if (next == 0 || next > m_lastPage || !m_visited.insert(next).second)
        return false;
      const auto logged = m_logPages.find(next);
      const bool read = logged != m_logPages.end()
                            ? readFully(m_log.get(), page.data(), m_pageSize, logged->second, &got)
                            : readFully(m_database.get(), page.data(), m_pageSize,
                                        uint64_t{next - 1} * m_pageSize, &got);
      if (!read || got < 4)
        return false;
      const size_t take =
          static_cast<size_t>(std::min<uint64_t>({size - payload->size(), m_usable - 4, got - 4}));
      payload->insert(payload->end(), page.begin() + 4,
                      page.begin() + 4 + static_cast<std::ptrdiff_t>(take));
      if (take < m_usable - 4 && payload->size() < size)
        return false;  // cut short
      next = bigEndian32(page.data());
    }
    return true;
  }

  // Pages on the freelist may hold rows that were deleted; they are not lost ones.
  void readFreelist() {
    if (!m_headerSound)
      return;
    for (uint32_t trunk = m_firstFreelistTrunk; trunk != 0 && m_free.insert(trunk).second;) {
      if (!readPage(trunk))
        return;
      const uint32_t leaves = std::min<uint32_t>(bigEndian32(&m_page[4]), (m_usable - 8) / 4);
      for (uint32_t i = 0; i < leaves; ++i)
        m_free.insert(bigEndian32(&m_page[8 + 4 * i]));
      trunk = bigEndian32(&m_page[0]);
    }
  }

  // Leaves that no tree led to: a page above them was lost. Their rows are told by their shape.
  void readLostPages() {
    std::vector<uint32_t> candidates;
    for (uint32_t number = 2; number <= std::min(m_filePages, m_lastPage); ++number)
      candidates.push_back(number);
    for (const auto& entry : m_logPages) {
      if (entry.first > m_filePages && entry.first <= m_lastPage)
        candidates.push_back(entry.first);
    }
    std::sort(candidates.begin(), candidates.end());
    for (uint32_t number : candidates) {
      if (m_visited.count(number) || m_free.count(number) || !readPage(number) ||
          m_page[0] != kLeafTablePage)
        continue;
      m_visited.insert(number);
      bool tookAny = false;
      readLeaf(number, [&](int64_t rowID, const Record& row) {
        for (const char* table : {"asset", "collection", "collection_asset"}) {
          if (take(table, rowID, row, false)) {
            tookAny = true;
            return;
          }
        }
        ++m_found.m_figures.cellsSkipped;
      });
      if (tookAny)
        ++m_found.m_figures.orphanPages;
    }
  }

  // Keeps a row of `table` when it has that table's shape and its identifiers are new; a row
  // of the table's own tree that does not is counted as skipped.
  bool take(std::string_view table, int64_t rowID, const Record& row, bool fromItsTree = true) {
    bool taken = false;
    if (table == "asset") {
      if (auto asset = assetFrom(rowID, row);
          asset && !m_assetRows.count(rowID) &&
          m_assetIdentifiers.insert(asset->localIdentifier).second) {
        m_assetRows.insert(rowID);
        m_keptBytes += asset->originalFilename.size() + asset->fileName.size() + sizeof *asset;
        m_found.m_assets.push_back(std::move(*asset));
        taken = true;
      }
    } else if (table == "collection") {
      if (auto collection = collectionFrom(rowID, row);
          collection && !m_collectionRows.count(rowID) &&
          m_collectionIdentifiers.insert(collection->localIdentifier).second) {
        m_collectionRows.insert(rowID);
        m_keptBytes += collection->title.value_or("").size() + sizeof *collection;
        m_found.m_collections.push_back(std::move(*collection));
        taken = true;
      }
    } else if (auto membership = membershipFrom(rowID, row);
               membership && m_membershipRows.insert(rowID).second) {
      m_keptBytes += sizeof *membership;
      m_found.m_memberships.push_back(*membership);
      taken = true;
    }
    if (!taken && fromItsTree)
      ++m_found.m_figures.cellsSkipped;
    return taken;
  }

  void finish() {
    auto byRow = [](const auto& a, const auto& b) { return a.rowID < b.rowID; };
    std::stable_sort(m_found.m_assets.begin(), m_found.m_assets.end(), byRow);
    std::stable_sort(m_found.m_collections.begin(), m_found.m_collections.end(), byRow);
    std::stable_sort(m_found.m_memberships.begin(), m_found.m_memberships.end(), byRow);
  }

  FileDescriptor m_database;
  FileDescriptor m_log;
  PhotoLibrarySalvage& m_found;

  uint64_t m_fileSize = 0;
  bool m_headerSound = false;
  uint32_t m_pageSize = kFallbackPageSize;
  uint32_t m_reserved = 0;
  uint32_t m_usable = kFallbackPageSize;
  uint32_t m_declaredPages = 0;
  uint32_t m_firstFreelistTrunk = 0;
  uint32_t m_filePages = 0;
  uint32_t m_committedPages = 0;  // the database's size after the log's last commit
  uint32_t m_lastPage = 0;
  std::unordered_map<uint32_t, uint64_t> m_logPages;  // page → offset of its newest committed frame

  std::vector<uint8_t> m_page;
  std::map<std::string, uint32_t> m_roots;
  std::vector<uint32_t> m_otherRoots;
  std::unordered_set<uint32_t> m_visited;
  std::unordered_set<uint32_t> m_free;
  std::set<int64_t> m_assetRows, m_collectionRows, m_membershipRows;
  std::set<std::string> m_assetIdentifiers, m_collectionIdentifiers;
  uint64_t m_keptBytes = 0;
};

std::optional<PhotoLibrarySalvage> PhotoLibrarySalvage::read(const std::string& databasePath,
                                                             NSErrorPtr* error) {
  int openError = 0;
  int ignored = 0;
  FileDescriptor database = openRegularFile(databasePath, &openError);
  FileDescriptor log = openRegularFile(databasePath + "-wal", &ignored);
  // A log whose database is gone still holds the pages it was given.
  if (!database.isValid() && !(openError == ENOENT && log.isValid())) {
    if (error) {
      *error = openError != 0 ? NSError::posix(openError, databasePath)
                              : NSError::make(NSPOSIXErrorDomain, EINVAL,
                                              databasePath + " is not a regular file.");
    }
    return std::nullopt;
  }
  PhotoLibrarySalvage found;
  Reader(std::move(database), std::move(log), &found).run();
  return found;
}

const PhotoLibrarySalvage::Asset* PhotoLibrarySalvage::assetWithFileName(
    const std::string& fileName) const {
  for (const Asset& asset : m_assets) {
    if (asset.fileName == fileName)
      return &asset;
  }
  return nullptr;
}

void PhotoLibrarySalvage::addCollections(
    PhotoLibraryChange& change,
    const std::map<int64_t, std::string>& assetIdentifiers,
    const std::function<bool(const std::string&)>& isTaken) const {
  using Kind = PhotoLibraryChange::CollectionKind;
  std::map<int64_t, const Collection*> made;  // row → collection, of those brought back
  for (const Collection& collection : m_collections) {
    if (isTaken(collection.localIdentifier))
      continue;
    change.addCollectionCreation({collection.localIdentifier, collection.kind, collection.type,
                                  collection.subtype, collection.title, false});
    made[collection.rowID] = &collection;
  }
  auto parentOf = [&](const Collection& child) -> const Collection* {
    if (!child.parentRowID)
      return nullptr;
    auto parent = made.find(*child.parentRowID);
    return parent == made.end() || parent->second->kind != Kind::CollectionList ? nullptr
                                                                                : parent->second;
  };
  for (const auto& [row, child] : made) {
    const Collection* parent = parentOf(*child);
    // The library refuses a folder inside itself; a chain longer than the collections has a loop.
    bool loops = false;
    size_t steps = 0;
    for (const Collection* up = parent; up && !loops; up = parentOf(*up))
      loops = up == child || ++steps > made.size();
    if (parent && !loops)
      change.addAddition({parent->localIdentifier, Kind::CollectionList, {child->localIdentifier}});
  }
  std::map<int64_t, std::vector<std::string>> members;  // album row → asset identifiers
  for (const Membership& membership : m_memberships) {
    auto album = made.find(membership.collectionRowID);
    auto asset = assetIdentifiers.find(membership.assetRowID);
    // Smart albums choose their own assets: the library refuses additions to them.
    if (album != made.end() && asset != assetIdentifiers.end() &&
        album->second->kind == Kind::AssetCollection &&
        album->second->type == PHAssetCollectionTypeAlbum)
      members[membership.collectionRowID].push_back(asset->second);
  }
  for (auto& [row, identifiers] : members)
    change.addAddition({made[row]->localIdentifier, Kind::AssetCollection, std::move(identifiers)});
}

}  // namespace platform
