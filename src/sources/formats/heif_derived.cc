#include "sources/formats/heif_derived.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "sources/formats/byte_reader.h"
#include "sources/formats/iso_boxes.h"

namespace tovi {

namespace {

// Big-endian fields read from a range that ends where its box ends; a read
// past the end leaves `ok` false and yields zeros.
class Fields {
 public:
  Fields(Bytes data, std::size_t at, std::size_t end) : data_(data), at_(at), end_(end) {}

  // Up to eight bytes; a wider field is no field of these boxes.
  std::uint64_t number(unsigned bytes) {
    const std::uint8_t* p = bytes <= 8 ? take(bytes) : fail();
    return p ? beN(p, bytes) : 0;
  }
  void skip(std::size_t bytes) { take(bytes); }
  std::uint32_t u8() { return static_cast<std::uint32_t>(number(1)); }
  std::uint32_t u16() { return static_cast<std::uint32_t>(number(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
  std::string_view fourcc() {
    const std::uint8_t* p = take(4);
    return p ? std::string_view(reinterpret_cast<const char*>(p), 4) : std::string_view();
  }
  bool ok() const { return ok_; }
  bool atEnd() const { return at_ >= end_; }

 private:
  // The next `bytes` bytes, or null (and no more reading) past the end.
  const std::uint8_t* take(std::size_t bytes) {
    if (at_ > end_ || end_ - at_ < bytes) return fail();
    at_ += bytes;
    return data_.data() + at_ - bytes;
  }
  const std::uint8_t* fail() {
    ok_ = false;
    at_ = end_;
    return nullptr;
  }

  Bytes data_;
  std::size_t at_;
  std::size_t end_;
  bool ok_ = true;
};

struct Box {
  std::string_view type;
  std::size_t body = 0;  // first byte after the header
  std::size_t end = 0;
};

// The boxes laid end to end in [at, end); stops at the first whose size
// does not fit.
std::vector<Box> boxesIn(Bytes data, std::size_t at, std::size_t end) {
  std::vector<Box> boxes;
  while (end - at >= 8) {
    const std::optional<IsoBoxHeader> header = readIsoBoxHeader(data, at, end);
    if (!header) break;
    const std::uint64_t size = header->toEnd ? end - at : header->size;
    if (size < header->length || size > end - at) break;
    boxes.push_back({header->type, at + header->length, at + static_cast<std::size_t>(size)});
    at += static_cast<std::size_t>(size);
  }
  return boxes;
}

const Box* find(const std::vector<Box>& boxes, std::string_view type) {
  const auto it = std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.type == type; });
  return it == boxes.end() ? nullptr : &*it;
}

struct Location {
  std::uint32_t method = 0;  // 0: file offsets, 1: inside idat, 2: another item
  std::uint64_t offset = 0;  // of the first extent
  std::uint64_t length = 0;  // 0: to the end of the file or idat
};

struct Item {
  std::uint32_t id = 0;
  std::string_view type;
  std::optional<Location> location;
};

std::uint32_t primaryItem(Bytes data, const Box& pitm) {
  Fields f(data, pitm.body, pitm.end);
  const std::uint32_t version = f.u8();
  f.skip(3);  // flags
  const std::uint32_t id = version == 0 ? f.u16() : f.u32();
  return f.ok() ? id : 0;
}

std::vector<Item> itemInfos(Bytes data, const Box& iinf) {
  Fields f(data, iinf.body, iinf.end);
  const std::uint32_t version = f.u8();
  f.skip(3);  // flags
  const std::size_t countBytes = version == 0 ? 2 : 4;
  // libheif 1.15 reads no entry when the box counts none, and every entry
  // there is otherwise, whatever the count says.
  const std::uint64_t count = f.number(static_cast<unsigned>(countBytes));
  if (!f.ok() || count == 0) return {};
  std::vector<Item> items;
  for (const Box& infe : boxesIn(data, iinf.body + 4 + countBytes, iinf.end)) {
    if (infe.type != "infe") continue;
    Fields e(data, infe.body, infe.end);
    const std::uint32_t entryVersion = e.u8();
    e.skip(3);  // flags
    if (entryVersion < 2) continue;  // no item type before version 2
    Item item;
    item.id = entryVersion == 2 ? e.u16() : e.u32();
    e.u16();  // protection index
    item.type = e.fourcc();
    if (e.ok()) items.push_back(item);
  }
  return items;
}

// Each item's location, for the first item of each id (the one looked up).
void readLocations(Bytes data, const Box& iloc,
                   const std::unordered_map<std::uint32_t, Item*>& byId) {
  Fields f(data, iloc.body, iloc.end);
  const std::uint32_t version = f.u8();
  f.skip(3);  // flags
  const std::uint32_t sizes = f.u16();
  const unsigned offsetSize = sizes >> 12 & 15;
  const unsigned lengthSize = sizes >> 8 & 15;
  const unsigned baseOffsetSize = sizes >> 4 & 15;
  const unsigned indexSize = version == 1 || version == 2 ? sizes & 15 : 0;
  const std::uint32_t count = version < 2 ? f.u16() : f.u32();
  for (std::uint32_t i = 0; i < count && f.ok(); ++i) {
    const std::uint32_t id = version < 2 ? f.u16() : f.u32();
    Location location;
    if (version == 1 || version == 2) location.method = f.u16() & 15;
    f.u16();  // data reference index
    const std::uint64_t base = f.number(baseOffsetSize);
    const std::uint32_t extents = f.u16();
    for (std::uint32_t e = 0; e < extents && f.ok(); ++e) {
      f.number(indexSize);
      const std::uint64_t offset = f.number(offsetSize);
      const std::uint64_t length = f.number(lengthSize);
      if (e == 0) {
        location.offset = base + offset;
        location.length = length;
      }
    }
    if (!f.ok()) break;
    const auto item = byId.find(id);
    if (extents != 0 && item != byId.end()) item->second->location = location;
  }
}

struct Reference {
  std::string_view type;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};

// Every reference of the iref box, one entry per target. libheif 1.15
// reads them one after another (a box header, the source item, a count,
// the targets) without going to the end each header declares, so they
// are read here the same way: a damaged size cannot hide a reference that
// libheif follows.
std::vector<Reference> references(Bytes data, const Box& iref) {
  Fields f(data, iref.body, iref.end);
  const std::uint32_t version = f.u8();
  f.skip(3);  // flags
  const unsigned idBytes = version == 0 ? 2 : 4;
  std::vector<Reference> found;
  while (f.ok() && !f.atEnd()) {
    if (f.u32() == 1) f.number(8);  // a 64-bit size
    const std::string_view type = f.fourcc();
    if (type == "uuid") f.skip(16);
    const auto from = static_cast<std::uint32_t>(f.number(idBytes));
    const std::uint32_t count = f.u16();
    for (std::uint32_t i = 0; i < count && f.ok(); ++i) {
      const auto to = static_cast<std::uint32_t>(f.number(idBytes));
      if (f.ok()) found.push_back({type, from, to});
    }
  }
  return found;
}

// The item types libheif 1.15 makes pictures of.
bool isPicture(std::string_view type) {
  return type == "hvc1" || type == "av01" || type == "vvc1" || type == "grid" || type == "iovl" ||
         type == "iden";
}

// Grid: version, flags, rows - 1, columns - 1, then the canvas's width and
// height in 16 bits, or 32 when flags bit 0 is set. Overlay: version,
// flags, four 16-bit fill values, then the canvas as for a grid.
std::optional<HeifCanvas> canvasOf(Bytes data, const Item& item, const Box* idat) {
  HeifCanvas canvas;
  if (item.type == "grid") {
    canvas.kind = HeifCanvas::Kind::grid;
  } else if (item.type == "iovl") {
    canvas.kind = HeifCanvas::Kind::overlay;
  } else {
    return std::nullopt;
  }
  if (!item.location || item.location->method > 1) return std::nullopt;
  std::size_t start = 0;
  std::size_t end = data.size();
  if (item.location->method == 1) {
    if (!idat) return std::nullopt;
    start = idat->body;
    end = idat->end;
  }
  if (item.location->offset > end - start) return std::nullopt;
  start += static_cast<std::size_t>(item.location->offset);
  if (item.location->length != 0 && item.location->length < end - start) {
    end = start + static_cast<std::size_t>(item.location->length);
  }
  Fields f(data, start, end);
  f.u8();  // version
  const bool wide = f.u8() & 1;
  f.number(canvas.kind == HeifCanvas::Kind::grid ? 2 : 8);
  canvas.width = static_cast<std::uint32_t>(f.number(wide ? 4 : 2));
  canvas.height = static_cast<std::uint32_t>(f.number(wide ? 4 : 2));
  if (!f.ok()) return std::nullopt;
  return canvas;
}

// What one meta box describes, into `derivation`.
void readMeta(Bytes file, const Box& meta, HeifDerivation& derivation) {
  if (meta.end - meta.body < 4) return;
  const std::vector<Box> boxes = boxesIn(file, meta.body + 4, meta.end);
  const Box* pitm = find(boxes, "pitm");
  const Box* iinf = find(boxes, "iinf");
  const Box* iloc = find(boxes, "iloc");
  if (!pitm || !iinf || !iloc) return;
  const std::uint32_t primary = primaryItem(file, *pitm);
  std::vector<Item> items = itemInfos(file, *iinf);
  std::unordered_map<std::uint32_t, Item*> byId;
  std::unordered_set<std::uint32_t> pictures;  // ids libheif makes a picture of
  for (Item& i : items) {
    byId.emplace(i.id, &i);
    if (isPicture(i.type)) pictures.insert(i.id);
  }
  readLocations(file, *iloc, byId);
  const Box* idat = find(boxes, "idat");
  const Box* iref = find(boxes, "iref");
  const std::vector<Reference> links = iref ? references(file, *iref) : std::vector<Reference>{};
  const auto item = [&byId](std::uint32_t id) -> const Item* {
    const auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  };
  std::unordered_multimap<std::uint32_t, std::uint32_t> madeFrom;  // 'dimg'
  for (const Reference& link : links) {
    if (link.type == "dimg") madeFrom.emplace(link.from, link.to);
  }

  // From the primary and its auxiliary pictures down every 'dimg'
  // reference, each item once.
  std::vector<std::pair<std::uint32_t, HeifCanvas::Role>> queue = {{primary, HeifCanvas::Role::primary}};
  for (const Reference& link : links) {
    if (link.type == "auxl" && link.to == primary) queue.push_back({link.from, HeifCanvas::Role::auxiliary});
  }
  std::unordered_set<std::uint32_t> seen;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const auto [id, role] = queue[next];
    if (!seen.insert(id).second) continue;
    const Item* derived = item(id);
    if (!derived || (derived->type != "grid" && derived->type != "iovl" && derived->type != "iden")) {
      continue;
    }
    if (std::optional<HeifCanvas> canvas = canvasOf(file, *derived, idat)) {
      canvas->role = role;
      derivation.canvases.push_back(*canvas);
    }
    const auto [first, last] = madeFrom.equal_range(id);
    for (auto link = first; link != last; ++link) {
      // A grid's tiles libheif checks itself.
      if (derived->type != "grid" && !pictures.count(link->second) && !derivation.broken) {
        derivation.broken = HeifReference{id, link->second};
      }
      queue.push_back({link->second, HeifCanvas::Role::inner});
    }
  }
}

}  // namespace

// A file can hold more than one meta box (two files joined): libheif keeps
// the last it reads, so every one is read.
HeifDerivation readHeifDerivation(Bytes file) {
  HeifDerivation derivation;
  for (const Box& box : boxesIn(file, 0, file.size())) {
    if (box.type == "meta") readMeta(file, box, derivation);
  }
  return derivation;
}

}  // namespace tovi
