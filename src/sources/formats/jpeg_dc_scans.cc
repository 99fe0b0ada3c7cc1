#include "sources/formats/jpeg_dc_scans.h"

#include <algorithm>

#include "sources/formats/byte_reader.h"

namespace tovi {

namespace {

constexpr std::uint8_t sof2Marker = 0xC2;  // progressive, Huffman
constexpr std::uint8_t sosMarker = 0xDA;
constexpr std::uint8_t eoiMarker = 0xD9;

bool isRestart(std::uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

void append(std::vector<std::uint8_t>& out, Bytes d, std::size_t from, std::size_t to) {
  out.insert(out.end(), d.data() + from, d.data() + to);
}

// Where the entropy-coded data that starts at `at` ends: at the first
// marker that is neither a stuffed zero nor a restart marker.
std::size_t entropyEnd(Bytes d, std::size_t at) {
  for (std::size_t i = at; i + 1 < d.size(); ++i) {
    if (d[i] != 0xFF) continue;
    const std::uint8_t next = d[i + 1];
    if (next == 0x00 || next == 0xFF || isRestart(next)) continue;
    return i;
  }
  return d.size();
}

}  // namespace

bool dropAcScans(Bytes d, std::span<const int> dcOnly, std::vector<std::uint8_t>& out) {
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  // Grown as it goes: the DC scans are a small part of the file.
  out.clear();
  out.push_back(0xFF);
  out.push_back(0xD8);
  bool progressive = false;
  bool dropped = false;
  std::size_t at = 2;
  while (at + 1 < d.size()) {
    if (d[at] != 0xFF) return false;
    const std::uint8_t marker = d[at + 1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    if (marker == eoiMarker) {
      out.push_back(0xFF);
      out.push_back(eoiMarker);
      return progressive && dropped;
    }
    if (isRestart(marker) || marker == 0x01) return false;  // outside a scan
    if (at + 4 > d.size()) return false;
    const std::size_t length = be16(&d[at + 2]);
    const std::size_t segmentEnd = at + 2 + length;
    if (length < 2 || segmentEnd > d.size()) return false;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (marker != sof2Marker) return false;  // only progressive Huffman files
      progressive = true;
    }
    if (marker != sosMarker) {
      append(out, d, at, segmentEnd);
      at = segmentEnd;
      continue;
    }
    if (!progressive) return false;
    // SOS: length, component count, a selector and tables per component,
    // then Ss. An AC scan holds one component.
    const std::size_t components = length >= 3 ? d[at + 4] : 0;
    const std::size_t spectralStart = at + 5 + 2 * components;
    if (components == 0 || spectralStart >= segmentEnd) return false;
    const std::size_t scanEnd = entropyEnd(d, segmentEnd);
    const bool ac = d[spectralStart] != 0;
    const int component = d[at + 5];
    if (ac && components == 1 &&
        std::find(dcOnly.begin(), dcOnly.end(), component) != dcOnly.end()) {
      dropped = true;
    } else {
      append(out, d, at, scanEnd);
    }
    at = scanEnd;
  }
  // No end marker: the file is cut short; the library says what is wrong
  // with the whole of it.
  return false;
}

}  // namespace tovi
