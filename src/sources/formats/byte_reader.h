// Unsigned integers stored in a file's bytes, most significant byte first
// (big endian: PNG, JPEG, ISO boxes) or last (little endian: BMP, WebP,
// GIF), for every format that reads its own structures. The caller has
// checked that the bytes are there.
#pragma once

#include <cstdint>

namespace tovi {

inline std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
inline std::uint32_t be32(const std::uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
inline std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t{be32(p)} << 32 | be32(p + 4); }

// A big-endian field of `bytes` bytes (at most 8), as ISO boxes size their
// offsets and lengths.
inline std::uint64_t beN(const std::uint8_t* p, unsigned bytes) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

inline std::uint32_t le16(const std::uint8_t* p) { return p[0] | std::uint32_t{p[1]} << 8; }
inline std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
inline std::uint64_t le64(const std::uint8_t* p) { return le32(p) | std::uint64_t{le32(p + 4)} << 32; }

// Either order, as a TIFF or an EXIF block says at its start.
inline std::uint32_t read16(const std::uint8_t* p, bool littleEndian) {
  return littleEndian ? le16(p) : be16(p);
}
inline std::uint32_t read32(const std::uint8_t* p, bool littleEndian) {
  return littleEndian ? le32(p) : be32(p);
}
inline std::uint64_t read64(const std::uint8_t* p, bool littleEndian) {
  return littleEndian ? le64(p) : be64(p);
}

}  // namespace tovi
