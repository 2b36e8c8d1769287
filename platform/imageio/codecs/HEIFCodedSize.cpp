/*
 * Works out how many pixels a decoder must process for a HEIF file's primary image, reading only
 * the box structure and HEVC parameter sets, never pixels. The file is split into top-level boxes,
 * and the "meta" box is indexed by item id into types, property indices and tile references. The
 * primary item is then either one HEVC picture or a grid whose tiles are looked up and added up.
 * Boxes and item types are views into the caller's bytes, which must stay in place until the call
 * returns.
 */
#include "platform/imageio/codecs/HEIFCodedSize.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/imageio/codecs/HEVCSequenceParameterSet.h"

namespace platform::codecs {
namespace {

// A grid has at most 256 × 256 tiles; more references than that are not a picture.
constexpr size_t kMaxTiles = 65536;

// Box fields are big-endian, so the bytes are put together by hand, whatever the host's order.
uint32_t read16(const uint8_t* p) {
  return uint32_t(p[0]) << 8 | p[1];
}
uint32_t read32(const uint8_t* p) {
  return read16(p) << 16 | read16(p + 2);
}

struct Box {
  std::string_view type;
  const uint8_t* body = nullptr;
  size_t size = 0;
};

// The boxes laid end to end in [data, data + size); stops at the first that does not fit.
std::vector<Box> children(const uint8_t* data, size_t size) {
  std::vector<Box> boxes;
  size_t offset = 0;
  // The subtraction cannot wrap, because offset only advances by lengths already checked against
  // what is left.
  while (size - offset >= 8) {
    uint64_t length = read32(data + offset);
    size_t header = 8;
    // A 32-bit length of 1 means that the real length follows the type as 64 bits; 0 means that
    // the box runs to the end of its container.
    if (length == 1) {
      if (size - offset < 16)
        break;
      length = uint64_t(read32(data + offset + 8)) << 32 | read32(data + offset + 12);
      header = 16;
    } else if (length == 0) {
      length = size - offset;
    }
    // A length shorter than its own header would make the body size wrap, and a 64-bit length of 0
    // would never advance the loop.
    if (length < header || length > size - offset)
      break;
    boxes.push_back({std::string_view(reinterpret_cast<const char*>(data + offset + 4), 4),
                     data + offset + header, size_t(length) - header});
    offset += size_t(length);
  }
  return boxes;
}

// Gives the first match, as a pointer into `boxes`, so the vector must outlive it.
const Box* find(const std::vector<Box>& boxes, std::string_view type) {
  for (const Box& box : boxes) {
    if (box.type == type)
      return &box;
  }
  return nullptr;
}

// Reads the fields of one box, yielding zeros once past its end.
class Fields {
 public:
  explicit Fields(const Box& box) : m_data(box.body), m_size(box.size) {}
  uint32_t u8() { return take(1) ? m_data[m_offset - 1] : 0; }
  uint32_t u16() { return take(2) ? read16(m_data + m_offset - 2) : 0; }
  uint32_t u32() { return take(4) ? read32(m_data + m_offset - 4) : 0; }
  uint32_t id(uint32_t version) { return version == 0 ? u16() : u32(); }
  bool ok() const { return m_ok; }
  const uint8_t* here() const { return m_data + m_offset; }
  size_t left() const { return m_size - m_offset; }

 private:
  // Failure is sticky: after one short read every later one yields zero, so callers can read
  // several fields and test ok() once. The offset moves first, which is why the readers look back
  // from it.
  bool take(size_t n) {
    if (!m_ok || m_size - m_offset < n)
      return m_ok = false;
    m_offset += n;
    return true;
  }
  const uint8_t* m_data;
  size_t m_size;
  size_t m_offset = 0;
  bool m_ok = true;
};

struct Item {
  std::string_view type;
  std::vector<uint32_t> properties;  // 1-based indices into the property container
  std::vector<uint32_t> tiles;       // what a grid is derived from
};

class Items {
 public:
  explicit Items(const Box& meta) {
    // Four bytes of version and flags come before the child boxes.
    if (meta.size < 4)
      return;
    const std::vector<Box> boxes = children(meta.body + 4, meta.size - 4);
    if (const Box* pitm = find(boxes, "pitm")) {
      Fields f(*pitm);
      m_primary = f.id(f.u32() >> 24);
    }
    if (const Box* iinf = find(boxes, "iinf"))
      readInfos(*iinf);
    if (const Box* iref = find(boxes, "iref"))
      readReferences(*iref);
    if (const Box* iprp = find(boxes, "iprp")) {
      const std::vector<Box> parts = children(iprp->body, iprp->size);
      if (const Box* ipco = find(parts, "ipco"))
        m_properties = children(ipco->body, ipco->size);
      // There may be several "ipma" boxes; their associations add up per item.
      for (const Box& box : parts) {
        if (box.type == "ipma")
          readAssociations(box);
      }
    }
  }

  const Item* primary() const { return item(m_primary); }
  const Item* item(uint32_t id) const {
    const auto found = m_items.find(id);
    return found == m_items.end() ? nullptr : &found->second;
  }

  // The coding parameters of an HEVC item.
  std::optional<HEVCSequenceParameterSet> parameters(const Item& item) const {
    if (item.type != "hvc1")
      return std::nullopt;
    for (const uint32_t index : item.properties) {
      // Index 0 stands for no property, and an index past the container is skipped, so `index - 1`
      // stays in range.
      if (index == 0 || index > m_properties.size())
        continue;
      const Box& property = m_properties[index - 1];
      if (property.type == "hvcC")
        return HEVCSequenceParameterSet::fromDecoderConfiguration(property.body, property.size);
    }
    return std::nullopt;
  }

 private:
  void readInfos(const Box& iinf) {
    Fields f(iinf);
    const uint32_t version = f.u32() >> 24;
    // Reads past the entry count, 16 or 32 bits wide by version; the entries are found by walking
    // the boxes instead.
    f.id(version);
    if (!f.ok())
      return;
    for (const Box& infe : children(f.here(), f.left())) {
      if (infe.type != "infe")
        continue;
      Fields e(infe);
      const uint32_t entryVersion = e.u32() >> 24;
      // Entries before version 2 carry no item type.
      if (entryVersion < 2)
        continue;
      const uint32_t id = entryVersion == 2 ? e.u16() : e.u32();
      e.u16();  // protection
      if (!e.ok() || e.left() < 4)
        continue;
      m_items[id].type = std::string_view(reinterpret_cast<const char*>(e.here()), 4);
    }
  }

  void readReferences(const Box& iref) {
    Fields f(iref);
    const uint32_t version = f.u32() >> 24;
    if (!f.ok())
      return;
    for (const Box& reference : children(f.here(), f.left())) {
      if (reference.type != "dimg")
        continue;
      Fields r(reference);
      Item& from = m_items[r.id(version)];
      const uint32_t count = r.u16();
      // One reference lists at most 65535 tiles, so the cap takes effect when several "dimg" boxes
      // name the same item and their lists add up.
      for (uint32_t i = 0; i < count && r.ok() && from.tiles.size() < kMaxTiles; ++i) {
        const uint32_t to = r.id(version);
        if (r.ok())
          from.tiles.push_back(to);
      }
    }
  }

  void readAssociations(const Box& ipma) {
    Fields f(ipma);
    const uint32_t versionAndFlags = f.u32();
    const uint32_t version = versionAndFlags >> 24;
    const bool wideIndices = versionAndFlags & 1;
    const uint32_t entries = f.u32();
    for (uint32_t i = 0; i < entries && f.ok(); ++i) {
      const uint32_t id = f.id(version);
      const uint32_t count = f.u8();
      std::vector<uint32_t> properties;
      // The top bit of each association is a flag, not part of the index: 0x8003 in wide form and
      // 0x83 in narrow form both give property 3.
      for (uint32_t p = 0; p < count && f.ok(); ++p)
        properties.push_back(wideIndices ? f.u16() & 0x7fff : f.u8() & 0x7f);
      // An entry cut short is dropped whole, since its last index may be a zero that was never in
      // the file.
      if (f.ok()) {
        std::vector<uint32_t>& all = m_items[id].properties;
        all.insert(all.end(), properties.begin(), properties.end());
      }
    }
  }

  uint32_t m_primary = 0;
  std::unordered_map<uint32_t, Item> m_items;
  std::vector<Box> m_properties;
};

uint64_t codedPixels(const HEVCSequenceParameterSet& sps) {
  // Widened before multiplying: 65536 × 65536 would wrap to 0 in 32 bits.
  return uint64_t{sps.codedWidth} * sps.codedHeight;
}

}  // namespace

std::optional<HEIFCodedSize> HEIFCodedSize::ofPrimaryImage(const uint8_t* file, size_t size) {
  const std::vector<Box> top = children(file, size);
  const Box* meta = find(top, "meta");
  if (!meta)
    return std::nullopt;
  const Items items(*meta);
  const Item* primary = items.primary();
  if (!primary)
    return std::nullopt;
  if (primary->type == "hvc1") {
    const std::optional<HEVCSequenceParameterSet> sps = items.parameters(*primary);
    if (!sps)
      return std::nullopt;
    return HEIFCodedSize{sps->width, sps->height, codedPixels(*sps)};
  }
  if (primary->type != "grid" || primary->tiles.empty())
    return std::nullopt;
  HEIFCodedSize grid;
  for (const uint32_t id : primary->tiles) {
    const Item* tile = items.item(id);
    const std::optional<HEVCSequenceParameterSet> sps =
        tile ? items.parameters(*tile) : std::nullopt;
    // One unreadable tile voids the result, as a partial sum would understate the work. A tile
    // that is itself a grid ends here too, because only "hvc1" items have parameters.
    if (!sps)
      return std::nullopt;
    // A tile counts each time it is referenced: 48 references to 512 × 512 tiles add 12,582,912
    // pixels.
    grid.decodedPixels += codedPixels(*sps);
  }
  return grid;
}

}  // namespace platform::codecs
