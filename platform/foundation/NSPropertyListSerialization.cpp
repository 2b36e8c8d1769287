#include "platform/foundation/NSPropertyListSerialization.h"

#include <sys/stat.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr size_t kTrailerSize = 32;
// Limits for reading, per byte of data. Work: the elements of every container and the bytes of
// every text and data object decoded, which a well-formed file keeps below one per byte, since
// objects do not overlap. Expansion: the objects a decoded list stands for when every shared
// reference is counted each time it is reached, so that anything walking the result (a
// description, an encoder, a comparison) stays proportional to the data too.
constexpr uint64_t kMaxWorkPerByte = 4;
constexpr uint64_t kMaxExpansionPerByte = 4;
constexpr uint64_t kLimitAllowance = 256;
// Room made before anything is decoded, whatever a file claims: the elements of one container,
// and the slots for the objects of the whole list. More grows as objects are reached.
constexpr uint64_t kMaxEntriesReservedAtOnce = 65536;
constexpr uint64_t kMaxPositionsReserved = 65536;

// The high four bits give the kind. For most kinds the low four bits carry a length or size, so
// 0x53 starts an ASCII text of three bytes; kFalse, kTrue and kDate are complete markers.
enum Marker : uint8_t {
  kFalse = 0x08,
  kTrue = 0x09,
  kInteger = 0x10,
  kReal = 0x20,
  kDate = 0x33,
  kData = 0x40,
  kASCIIString = 0x50,
  kUTF16String = 0x60,
  kUID = 0x80,
  kArray = 0xA0,
  kDictionary = 0xD0,
};

void setError(NSErrorPtr* error, int64_t code, const std::string& reason) {
  if (error)
    *error = NSError::make(NSCocoaErrorDomain, code, reason);
}

// The number of bytes a big-endian field needs to hold `value`: 1, 2, 4 or 8.
int fieldWidthFor(uint64_t value) {
  if (value < (1ULL << 8))
    return 1;
  if (value < (1ULL << 16))
    return 2;
  if (value < (1ULL << 32))
    return 4;
  return 8;
}

// `Out` is std::string or Bytes.
template <typename Out>
void appendBigEndian(Out& out, uint64_t value, int width) {
  // Starts at the most significant byte: 300 at width 2 is appended as 01 2C. Bits above `width`
  // bytes are dropped, so callers choose the width with fieldWidthFor or use 8 where the value may
  // need it.
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
    out.push_back(static_cast<typename Out::value_type>((value >> shift) & 0xFF));
}

// ---------------------------------------------------------------------------------------------
// Encoding

class Writer {
 public:
  Writer() : m_unique(64, ObjectHash{this}, ObjectEqual{this}) {}
  Writer(const Writer&) = delete;  // the uniquing set points back at this writer
  Writer& operator=(const Writer&) = delete;

  // Gives every object of the tree its index; containers before their contents, so the root is 0.
  bool flatten(const Value& value, int depth, uint64_t& index) {
    // The root has depth 0 and dictionary keys count as a level like values do. The limit also
    // bounds this recursion.
    if (depth > NSPropertyListSerialization::kMaxDepth)
      return fail("nesting is too deep");
    switch (value.type()) {
      case Value::Type::Array: {
        index = addContainer(kArray);
        // The references gather in a local list because flattening a child can grow m_objects and
        // move its elements, so no reference into it may be held across the recursion. The array
        // ["a", "a"] gets index 0, its text index 1 twice, and the references 1, 1.
        std::vector<uint64_t> refs;
        refs.reserve(value.array().size());
        for (const Value& element : value.array()) {
          uint64_t child;
          if (!flatten(element, depth + 1, child))
            return false;
          refs.push_back(child);
        }
        m_objects[index].refs = std::move(refs);
        return true;
      }
      case Value::Type::Dictionary: {
        const ValueDictionary& dictionary = value.dictionary();
        index = addContainer(kDictionary);
        // Keys fill the first half and values the second, as the format lays them out. With {"a":
        // 1, "b": 2} visited in that order, the objects get indexes 1 to 4 and the references
        // become 1, 3, 2, 4.
        std::vector<uint64_t> refs(dictionary.size() * 2);
        size_t i = 0;
        for (const auto& [key, element] : dictionary) {
          if (!key.isString())
            return fail("a dictionary key is not text");
          if (!flatten(key, depth + 1, refs[i]) ||
              !flatten(element, depth + 1, refs[dictionary.size() + i]))
            return false;
          ++i;
        }
        m_objects[index].refs = std::move(refs);
        return true;
      }
      default: {
        // The encoding goes straight to the end of m_scalars, so that addScalar can compare it in
        // place and cut it off again when it is a repeat.
        const size_t start = m_scalars.size();
        if (!encodeScalar(value, m_scalars))
          return false;
        index = addScalar(start);
        return true;
      }
    }
  }

  Bytes write() const {
    const uint64_t count = m_objects.size();
    // Taken from the count, which exceeds every index: 255 objects use one-byte references, 256
    // use two-byte ones.
    const int refWidth = fieldWidthFor(count);
    Bytes out(kMagic.begin(), kMagic.end());
    out.reserve(m_scalars.size() + 4 * count + kTrailerSize);
    std::vector<uint64_t> offsets;
    offsets.reserve(count);
    for (const Object& object : m_objects) {
      offsets.push_back(out.size());
      // No container marker is zero, so zero stands for a scalar, whose stored bytes already
      // include its marker.
      if (object.containerMarker == 0) {
        const auto encoded = scalar(object);
        out.insert(out.end(), encoded.begin(), encoded.end());
        continue;
      }
      const uint64_t entries =
          object.containerMarker == kDictionary ? object.refs.size() / 2 : object.refs.size();
      appendMarkerAndCount(out, object.containerMarker, entries);
      for (uint64_t ref : object.refs)
        appendBigEndian(out, ref, refWidth);
    }
    const uint64_t tableOffset = out.size();
    // Offsets rise from object to object, so the width of the last one suits the whole table.
    const int offsetWidth = fieldWidthFor(offsets.empty() ? 0 : offsets.back());
    for (uint64_t offset : offsets)
      appendBigEndian(out, offset, offsetWidth);
    // The trailer must fill kTrailerSize: 6 zeros, 2 widths and three 8-byte numbers make 32
    // bytes. Reader::read finds these fields by their fixed distance from the trailer's start, so
    // order and sizes must agree there.
    out.insert(out.end(), 6, 0);  // unused, and the sort version
    out.push_back(static_cast<uint8_t>(offsetWidth));
    out.push_back(static_cast<uint8_t>(refWidth));
    appendBigEndian(out, count, 8);
    appendBigEndian(out, 0, 8);  // the root is object 0
    appendBigEndian(out, tableOffset, 8);
    return out;
  }

  const std::string& failure() const { return m_failure; }

 private:
  struct Object {
    size_t scalarStart = 0;  // scalars: where their encoding lies in m_scalars
    size_t scalarLength = 0;
    uint8_t containerMarker = 0;  // containers: kArray or kDictionary, with
    std::vector<uint64_t> refs;   // the indexes of the elements (dictionaries: keys, then values)
  };
  // Scalars are unique by their encoding, which keeps 2 and 2.0 (equal values) apart.
  struct ObjectHash {
    const Writer* writer;
    size_t operator()(uint64_t index) const {
      return std::hash<std::string_view>()(writer->scalar(writer->m_objects[index]));
    }
  };
  struct ObjectEqual {
    const Writer* writer;
    bool operator()(uint64_t a, uint64_t b) const {
      return writer->scalar(writer->m_objects[a]) == writer->scalar(writer->m_objects[b]);
    }
  };

  bool fail(const char* reason) {
    m_failure = reason;
    return false;
  }

  // The view points into m_scalars and holds only until that text next changes.
  std::string_view scalar(const Object& object) const {
    return std::string_view(m_scalars).substr(object.scalarStart, object.scalarLength);
  }

  uint64_t addContainer(uint8_t marker) {
    m_objects.push_back(Object{0, 0, marker, {}});
    return m_objects.size() - 1;
  }

  // The index of the scalar encoded at the end of m_scalars from `start`: a new object, or the
  // one already written with the same encoding, in which case the new encoding is dropped.
  uint64_t addScalar(size_t start) {
    // The candidate must be in m_objects before the insertion, since hashing and comparing reach
    // its encoding through its index. When an equal scalar exists, the set keeps the older index
    // and the candidate is removed from both stores, so indexes stay without gaps.
    m_objects.push_back(Object{start, m_scalars.size() - start, 0, {}});
    const auto [existing, inserted] = m_unique.insert(m_objects.size() - 1);
    if (!inserted) {
      m_objects.pop_back();
      m_scalars.resize(start);
    }
    return *existing;
  }

  // Counts below 15 fit in the marker. Larger ones set its low bits to 0x0F and follow as an
  // integer object, whose low bits are the power of two of its width: an ASCII text of 20 bytes
  // starts 5F 10 14, an array of 300 elements AF 11 01 2C.
  template <typename Out>
  static void appendMarkerAndCount(Out& out, uint8_t marker, uint64_t count) {
    using Unit = typename Out::value_type;
    if (count < 15) {
      out.push_back(static_cast<Unit>(marker | count));
      return;
    }
    out.push_back(static_cast<Unit>(marker | 0x0F));
    const int width = fieldWidthFor(count);
    out.push_back(static_cast<Unit>(kInteger | std::countr_zero(static_cast<unsigned>(width))));
    appendBigEndian(out, count, width);
  }

  bool encodeScalar(const Value& value, std::string& out) {
    switch (value.type()) {
      case Value::Type::String:
        return encodeString(value.string(), out);
      case Value::Type::Integer: {
        if (value.isUnsignedBeyondInt64()) {
          // An 8-byte integer is read back as signed, so 2^63 would return negative; the zero
          // upper half keeps it positive.
          out += static_cast<char>(kInteger | 4);  // 16 bytes, as a signed 128-bit number
          appendBigEndian(out, 0, 8);
          appendBigEndian(out, value.unsignedIntegerValue(), 8);
          return true;
        }
        const int64_t number = value.integerValue();
        // Negative numbers take the full 8 bytes because shorter integers are read as unsigned.
        // 200 is written as 10 C8, while -1 is 13 followed by eight FF bytes.
        const int width = number < 0 ? 8 : fieldWidthFor(static_cast<uint64_t>(number));
        out += static_cast<char>(kInteger | std::countr_zero(static_cast<unsigned>(width)));
        appendBigEndian(out, static_cast<uint64_t>(number), width);
        return true;
      }
      case Value::Type::Real:
        // The 3 stands for 2^3 = 8 bytes. The bits are kept exactly, and the marker 23 differs
        // from that of any integer, so 2.0 cannot be merged with 2.
        out += static_cast<char>(kReal | 3);
        appendBigEndian(out, std::bit_cast<uint64_t>(value.realValue()), 8);
        return true;
      case Value::Type::Boolean:
        out += static_cast<char>(value.boolValue() ? kTrue : kFalse);
        return true;
      case Value::Type::Date:
        out += static_cast<char>(kDate);
        appendBigEndian(out, std::bit_cast<uint64_t>(value.dateValue()), 8);
        return true;
      case Value::Type::Data:
        appendMarkerAndCount(out, kData, value.data().size());
        out.append(value.data().begin(), value.data().end());
        return true;
      case Value::Type::UID: {
        const uint64_t number = value.uidValue();
        const int width = fieldWidthFor(number);
        // Unlike integers, a UID stores its width less one, not a power of two: 300 becomes 81 01
        // 2C.
        out += static_cast<char>(kUID | (width - 1));
        appendBigEndian(out, number, width);
        return true;
      }
      default:
        return fail("a value of this type cannot be written to a property list");
    }
  }

  bool encodeString(const std::string& text, std::string& out) {
    // The cast matters where char is signed, since bytes from 0x80 up would be negative and pass
    // the test. Empty text counts as ASCII and becomes the single byte 50.
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
      appendMarkerAndCount(out, kASCIIString, text.size());
      out += text;
      return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    if (text.size() > INT32_MAX)
      return fail("text is too long");
    // This first call only measures. With no buffer, an overflow status is the expected answer and
    // `units` still receives the length; other failures mean malformed UTF-8.
    u_strFromUTF8(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
      return fail("text is not UTF-8");
    std::u16string utf16(static_cast<size_t>(units), u'\0');
    // ICU functions return at once when handed a failure status, so the overflow from measuring
    // must be cleared before converting.
    status = U_ZERO_ERROR;
    u_strFromUTF8(utf16.data(), units, nullptr, text.data(), static_cast<int32_t>(text.size()),
                  &status);
    if (U_FAILURE(status))
      return fail("text is not UTF-8");
    // The count is in UTF-16 units, not characters or bytes: "é" is written as 61 00 E9, and a
    // character beyond U+FFFF counts as two.
    appendMarkerAndCount(out, kUTF16String, utf16.size());
    for (char16_t unit : utf16)
      appendBigEndian(out, unit, 2);
    return true;
  }

  std::vector<Object> m_objects;
  std::string m_scalars;  // the encodings of all scalars, one after another
  std::unordered_set<uint64_t, ObjectHash, ObjectEqual> m_unique;
  std::string m_failure;
};

// ---------------------------------------------------------------------------------------------
// Decoding

// Where the reader's bytes come from: data in memory, or an open file read a block at a time when
// an object there is reached, so that the parts of a file that no object reaches are never read
// and at most kBlockSlots blocks are held however large the file is.
class Source {
 public:
  explicit Source(std::span<const uint8_t> data) : m_data(data), m_size(data.size()) {}
  Source(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  uint64_t size() const { return m_size; }
  // True once a file could not be read where it should have been (it shrank, or the disk
  // failed); from then on its bytes read as zeros, and the caller must not trust the result.
  bool failed() const { return m_failed; }

  // Callers keep [position, position + length) inside size().
  uint8_t byte(uint64_t position) {
    if (m_fd < 0)
      return m_data[position];
    uint8_t value;
    copy(position, 1, &value);
    return value;
  }
  uint64_t bigEndian(uint64_t position, int width) {
    uint8_t field[8];
    const uint8_t* bytes = field;
    if (m_fd < 0)
      bytes = m_data.data() + position;
    else
      copy(position, static_cast<size_t>(width), field);
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
      value = value << 8 | bytes[i];
    return value;
  }
  void copy(uint64_t position, size_t length, uint8_t* out) {
    if (length == 0)  // `out` may then be null, as an empty buffer's is
      return;
    if (m_fd < 0) {
      std::memcpy(out, m_data.data() + position, length);
      return;
    }
    // A long run (text, data) is read straight into its place rather than through the blocks.
    if (length >= kBlockSize) {
      readFile(position, length, out);
      return;
    }
    while (length > 0) {
      const uint8_t* block = blockHolding(position);
      const size_t within = static_cast<size_t>(position % kBlockSize);
      const size_t n = std::min(length, kBlockSize - within);
      std::memcpy(out, block + within, n);
      out += n;
      position += n;
      length -= n;
    }
  }

 private:
  static constexpr size_t kBlockSize = size_t{16} << 10;
  static constexpr size_t kBlockSlots = 64;
  struct Block {
    uint64_t number = UINT64_MAX;
    std::unique_ptr<uint8_t[]> bytes;
  };

  const uint8_t* blockHolding(uint64_t position) {
    const uint64_t number = position / kBlockSize;
    Block& block = m_blocks[number % kBlockSlots];
    if (block.number != number) {
      if (!block.bytes)
        block.bytes = std::make_unique<uint8_t[]>(kBlockSize);
      const uint64_t start = number * kBlockSize;
      readFile(start, static_cast<size_t>(std::min<uint64_t>(kBlockSize, m_size - start)),
               block.bytes.get());
      block.number = number;
    }
    return block.bytes.get();
  }

  void readFile(uint64_t position, size_t length, uint8_t* out) {
    while (length > 0) {
      const ssize_t n = ::pread(m_fd, out, length, static_cast<off_t>(position));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        m_failed = true;
        std::memset(out, 0, length);
        return;
      }
      out += n;
      position += static_cast<uint64_t>(n);
      length -= static_cast<size_t>(n);
    }
  }

  std::span<const uint8_t> m_data;
  int m_fd = -1;
  uint64_t m_size;
  bool m_failed = false;
  std::array<Block, kBlockSlots> m_blocks;
};

class Reader {
 public:
  explicit Reader(Source& source) : m_source(source) {}

  // Nothing, with failure() saying why, unless the source holds a well-formed list.
  std::optional<Value> read() {
    std::optional<Value> root = readRoot();
    if (m_source.failed())
      return std::nullopt;
    return root;
  }

  const std::string& failure() const { return m_failure; }

 private:
  enum class State : uint8_t { Unread, Reading, Read };
  struct Object {
    Value value;
    uint64_t expansion =
        0;  // objects this one stands for, its contents counted as often as reached
    State state = State::Unread;
  };

  std::optional<Value> readRoot() {
    const uint64_t size = m_source.size();
    if (size < kMagic.size() + kTrailerSize)
      return fail("not a binary property list");
    char magic[kMagic.size()];
    m_source.copy(0, kMagic.size(), reinterpret_cast<uint8_t*>(magic));
    if (std::string_view(magic, kMagic.size()) != kMagic)
      return fail("not a binary property list");
    const uint64_t trailer = size - kTrailerSize;
    m_offsetWidth = m_source.byte(trailer + 6);
    m_refWidth = m_source.byte(trailer + 7);
    m_count = m_source.bigEndian(trailer + 8, 8);
    const uint64_t top = m_source.bigEndian(trailer + 16, 8);
    m_tableOffset = m_source.bigEndian(trailer + 24, 8);
    if (m_offsetWidth < 1 || m_offsetWidth > 8 || m_refWidth < 1 || m_refWidth > 8)
      return fail("field widths out of range");
    // Objects lie between the header and the offset table, one byte at least each, and the
    // table fits before the trailer.
    if (m_tableOffset < kMagic.size() || m_tableOffset > trailer || m_count == 0 ||
        m_count > m_tableOffset - kMagic.size() ||
        m_count > (trailer - m_tableOffset) / m_offsetWidth || top >= m_count)
      return fail("trailer out of range");
    m_workLeft = kMaxWorkPerByte * size + kLimitAllowance;
    m_maxExpansion = kMaxExpansionPerByte * size + kLimitAllowance;
    // Ordinary lists then never grow the table.
    m_positions.resize(std::bit_ceil(std::clamp<uint64_t>(2 * m_count, 64, kMaxPositionsReserved)));
    Value root;
    uint64_t expansion;
    if (!decode(top, 0, root, expansion))
      return std::nullopt;
    return root;
  }

  Object& objectAt(uint64_t index) {
    const uint64_t key = index + 1;
    size_t slot = probeFor(m_positions, key);
    if (m_positions[slot].first == key)
      return m_objects[m_positions[slot].second];
    if (2 * (m_objects.size() + 1) > m_positions.size()) {
      std::vector<std::pair<uint64_t, size_t>> grown(2 * m_positions.size());
      for (const auto& entry : m_positions) {
        if (entry.first != 0)
          grown[probeFor(grown, entry.first)] = entry;
      }
      m_positions = std::move(grown);
      slot = probeFor(m_positions, key);
    }
    m_positions[slot] = {key, m_objects.size()};
    return m_objects.emplace_back();
  }

  // The slot of `key` in `table`, or the free slot where it belongs.
  static size_t probeFor(const std::vector<std::pair<uint64_t, size_t>>& table, uint64_t key) {
    const size_t mask = table.size() - 1;
    size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
    while (table[slot].first != 0 && table[slot].first != key)
      slot = (slot + 1) & mask;
    return slot;
  }

  std::nullopt_t fail(const char* reason) {
    // The first reason is the most exact one: a "malformed count" from readCount stays when its
    // caller then reports that the text runs past the end.
    if (m_failure.empty())
      m_failure = reason;
    return std::nullopt;
  }
  bool failed(const char* reason) {
    fail(reason);
    return false;
  }

  // Callers have checked that [position, position + width) lies inside the data.
  uint64_t bigEndian(uint64_t position, int width) { return m_source.bigEndian(position, width); }

  // True when `length` bytes from `position` lie inside the object area.
  bool fits(uint64_t position, uint64_t length) const {
    // Written with a subtraction because position + length could wrap around for a huge length and
    // seem to fit.
    return position <= m_tableOffset && length <= m_tableOffset - position;
  }

  bool readCount(uint8_t marker, uint64_t& position, uint64_t& count) {
    count = marker & 0x0F;
    if (count != 0x0F)
      return true;
    if (!fits(position, 1))
      return failed("object runs past the end");
    const uint8_t countMarker = m_source.byte(position++);
    const int width = 1 << (countMarker & 0x0F);
    if ((countMarker & 0xF0) != kInteger || width > 8 || !fits(position, width))
      return failed("malformed count");
    count = bigEndian(position, width);
    position += width;
    return true;
  }

  // Overlapping objects could make a small file claim far more elements or bytes than it holds.
  bool chargeWork(uint64_t units) {
    // Compared before subtracting, since the unsigned budget would otherwise wrap to a huge value.
    // Callers charge before they allocate or copy.
    if (units > m_workLeft)
      return failed("objects overlap too much");
    m_workLeft -= units;
    return true;
  }

  // Each object is decoded once; later references share the decoded value. Only objects reached
  // get an entry, so a table that claims many more objects than the list uses costs nothing.
  bool decode(uint64_t index, int depth, Value& out, uint64_t& expansion) {
    Object& object = objectAt(index);  // a deque's elements stay where they are as it grows
    if (object.state == State::Read) {
      out = object.value;
      expansion = object.expansion;
      return true;
    }
    if (object.state == State::Reading)
      return failed("reference cycle");
    if (depth > NSPropertyListSerialization::kMaxDepth)
      return failed("nesting is too deep");
    object.state = State::Reading;
    expansion = 1;
    if (!decodeObject(index, depth, out, expansion))
      return false;
    object = Object{out, expansion, State::Read};
    return true;
  }

  bool decodeObject(uint64_t index, int depth, Value& out, uint64_t& expansion) {
    const uint64_t offset = bigEndian(m_tableOffset + index * m_offsetWidth, m_offsetWidth);
    if (offset < kMagic.size() || offset >= m_tableOffset)
      return failed("object offset out of range");
    const uint8_t marker = m_source.byte(offset);
    uint64_t position = offset + 1;
    const int low = marker & 0x0F;
    switch (marker & 0xF0) {
      case 0x00:
        if (marker != kFalse && marker != kTrue)
          return failed("unsupported object");
        out = Value::boolean(marker == kTrue);
        return true;
      case kInteger:
        return decodeInteger(low, position, out);
      case kReal:
        if ((low != 2 && low != 3) || !fits(position, 1 << low))
          return failed("malformed real");
        out = low == 2
                  ? Value::real(std::bit_cast<float>(static_cast<uint32_t>(bigEndian(position, 4))))
                  : Value::real(std::bit_cast<double>(bigEndian(position, 8)));
        return true;
      case 0x30:
        if (marker != kDate || !fits(position, 8))
          return failed("malformed date");
        out = Value::date(std::bit_cast<double>(bigEndian(position, 8)));
        return true;
      case kData: {
        uint64_t length;
        if (!readCount(marker, position, length) || !fits(position, length))
          return failed("data runs past the end");
        if (!chargeWork(length))
          return false;
        Bytes bytes(static_cast<size_t>(length));
        m_source.copy(position, bytes.size(), bytes.data());
        out = Value(std::move(bytes));
        return true;
      }
      case kASCIIString: {
        uint64_t length;
        if (!readCount(marker, position, length) || !fits(position, length))
          return failed("text runs past the end");
        if (!chargeWork(length))
          return false;
        std::string text(static_cast<size_t>(length), '\0');
        m_source.copy(position, text.size(), reinterpret_cast<uint8_t*>(text.data()));
        if (!std::all_of(text.begin(), text.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
          return failed("ASCII text holds a byte beyond ASCII");
        out = Value(std::move(text));
        return true;
      }
      case kUTF16String: {
        uint64_t units;
        if (!readCount(marker, position, units) || units > (m_tableOffset - position) / 2)
          return failed("text runs past the end");
        if (!chargeWork(2 * units))
          return false;
        return decodeUTF16(position, units, out);
      }
      case kUID:
        if (!fits(position, low + 1) || low + 1 > 8)
          return failed("malformed UID");
        out = Value::uid(bigEndian(position, low + 1));
        return true;
      case kArray:
      case kDictionary:
        return decodeContainer(marker, position, depth, out, expansion);
      default:
        return failed("unsupported object");
    }
  }

  bool decodeInteger(int low, uint64_t position, Value& out) {
    // The low bits are a power of two, so 4 means 16 bytes, the largest size read.
    if (low > 4 || !fits(position, 1 << low))
      return failed("malformed integer");
    if (low < 3) {  // 1, 2 and 4 bytes are unsigned
      // 10 FF is therefore 255 and not -1, which matches encodeScalar writing negative numbers in
      // 8 bytes.
      out = Value::integer(static_cast<int64_t>(bigEndian(position, 1 << low)));
      return true;
    }
    if (low == 3) {
      out = Value::integer(static_cast<int64_t>(bigEndian(position, 8)));
      return true;
    }
    // 16 bytes, signed: only what fits in 64 bits, signed or unsigned, can be held.
    const uint64_t high = bigEndian(position, 8);
    const uint64_t lowBits = bigEndian(position + 8, 8);
    if (high == 0) {
      out = Value::unsignedInteger(lowBits);
      return true;
    }
    // A negative number fits in 64 bits only when the upper half is pure sign extension and the
    // lower half has its top bit set. With that bit clear, the number lies below -2^63.
    if (high == ~0ULL && (lowBits >> 63) == 1) {
      out = Value::integer(static_cast<int64_t>(lowBits));
      return true;
    }
    return failed("integer out of range");
  }

  bool decodeUTF16(uint64_t position, uint64_t units, Value& out) {
    if (units > INT32_MAX)
      return failed("text is too long");
    Bytes bigEndianUnits(static_cast<size_t>(2 * units));
    m_source.copy(position, bigEndianUnits.size(), bigEndianUnits.data());
    std::u16string utf16(units, u'\0');
    for (uint64_t i = 0; i < units; ++i)
      utf16[i] = static_cast<char16_t>(bigEndianUnits[2 * i] << 8 | bigEndianUnits[2 * i + 1]);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(nullptr, 0, &length, utf16.data(), static_cast<int32_t>(units), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
      return failed("malformed UTF-16 text");
    std::string text(static_cast<size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(text.data(), length, nullptr, utf16.data(), static_cast<int32_t>(units), &status);
    if (U_FAILURE(status))
      return failed("malformed UTF-16 text");
    out = Value(std::move(text));
    return true;
  }

  bool decodeContainer(uint8_t marker,
                       uint64_t position,
                       int depth,
                       Value& out,
                       uint64_t& expansion) {
    const bool isDictionary = (marker & 0xF0) == kDictionary;
    uint64_t entries;
    if (!readCount(marker, position, entries))
      return false;
    const uint64_t refsPerEntry = isDictionary ? 2 : 1;
    if (entries > (m_tableOffset - position) / m_refWidth / refsPerEntry)
      return failed("container runs past the end");
    if (!chargeWork(entries * refsPerEntry))
      return false;
    auto element = [&](uint64_t slot, Value& value) {
      const uint64_t ref = bigEndian(position + slot * m_refWidth, m_refWidth);
      if (ref >= m_count)
        return failed("reference out of range");
      uint64_t elementExpansion;
      if (!decode(ref, depth + 1, value, elementExpansion))
        return false;
      expansion += elementExpansion;
      if (expansion > m_maxExpansion)
        return failed("shared references expand too far");
      return true;
    };
    // Room grows with the elements decoded, not with the count the container claims: a bad
    // reference near its end must not have cost the memory of all its elements first.
    const size_t room = static_cast<size_t>(std::min(entries, kMaxEntriesReservedAtOnce));
    if (!isDictionary) {
      ValueArray array;
      array.reserve(room);
      for (uint64_t i = 0; i < entries; ++i) {
        if (!element(i, array.emplace_back()))
          return false;
      }
      out = Value(std::move(array));
      return true;
    }
    ValueDictionary dictionary;
    dictionary.reserve(room);
    for (uint64_t i = 0; i < entries; ++i) {
      Value key, value;
      if (!element(i, key) || !element(entries + i, value))
        return false;
      if (!key.isString())
        return failed("a dictionary key is not text");
      dictionary.insert_or_assign(std::move(key), std::move(value));
    }
    out = Value(std::move(dictionary));
    return true;
  }

  Source& m_source;
  int m_offsetWidth = 0;
  int m_refWidth = 0;
  uint64_t m_count = 0;
  uint64_t m_tableOffset = 0;
  uint64_t m_workLeft = 0;
  uint64_t m_maxExpansion = 0;
  // The objects reached, in the order reached, and where each index's object is in m_objects:
  // an open-addressing table of (index + 1, position), 0 when free, at most half full.
  std::deque<Object> m_objects;
  std::vector<std::pair<uint64_t, size_t>> m_positions;
  std::string m_failure;
};

}  // namespace

std::optional<Bytes> NSPropertyListSerialization::dataWithPropertyList(const Value& plist,
                                                                       NSPropertyListFormat format,
                                                                       uint64_t options,
                                                                       NSErrorPtr* error) {
  if (format != NSPropertyListBinaryFormat_v1_0) {
    setError(error, NSPropertyListWriteInvalidError, "only binary property lists are written");
    return std::nullopt;
  }
  Writer writer;
  uint64_t root;
  if (!writer.flatten(plist, 0, root)) {
    setError(error, NSPropertyListWriteInvalidError,
             "cannot write a property list: " + writer.failure());
    return std::nullopt;
  }
  return writer.write();
}

namespace {
std::optional<Value> readFrom(Source& source, NSPropertyListFormat* format, NSErrorPtr* error) {
  Reader reader(source);
  std::optional<Value> plist = reader.read();
  if (source.failed()) {
    if (error)
      *error = NSError::posix(EIO, "cannot read a property list");
    return std::nullopt;
  }
  if (!plist) {
    setError(error, NSPropertyListReadCorruptError,
             "cannot read a property list: " + reader.failure());
    return std::nullopt;
  }
  if (format)
    *format = NSPropertyListBinaryFormat_v1_0;
  return plist;
}
}  // namespace

std::optional<Value> NSPropertyListSerialization::propertyListWithData(
    std::span<const uint8_t> data,
    uint64_t options,
    NSPropertyListFormat* format,
    NSErrorPtr* error) {
  Source source(data);
  return readFrom(source, format, error);
}

std::optional<Value> NSPropertyListSerialization::propertyListWithFileDescriptor(
    int fd,
    uint64_t options,
    NSPropertyListFormat* format,
    NSErrorPtr* error) {
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    if (error)
      *error = NSError::posix(errno, "cannot read a property list");
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode)) {
    setError(error, NSFileReadCorruptFileError, "cannot read a property list: not a regular file");
    return std::nullopt;
  }
  Source source(fd, static_cast<uint64_t>(status.st_size));
  return readFrom(source, format, error);
}

}  // namespace platform
