// ISO base media files (HEIF, AVIF, the JPEG XL container): a sequence of
// boxes, each its size, its four-letter type and its contents, the first
// an ftyp box whose brands tell which kind of picture the file holds
// (never its name).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include "sources/formats/format.h"

namespace tovi {

// A box's header: its size (header included) as a 32-bit field, or as a
// 64-bit one after the type when the 32-bit field says 1; a 32-bit 0 says
// the box runs to the end of the file.
struct IsoBoxHeader {
  std::string_view type;
  std::uint64_t size = 0;
  unsigned length = 8;  // the header's own bytes: 8, or 16 with a 64-bit size
  bool toEnd = false;
};

// The header of the box at `at`, when the bytes before `end` hold all of
// it; else nothing, and `needed` (when given) says how many bytes from `at`
// the header takes (8, or 16 once the 32-bit field has said 1).
std::optional<IsoBoxHeader> readIsoBoxHeader(Bytes data, std::uint64_t at, std::uint64_t end,
                                             std::uint64_t* needed = nullptr);

// True when data opens with an ftyp box whose major brand, or one of its
// compatible brands within the bytes given, is one of `brands`.
bool hasFtypBrand(Bytes data, std::initializer_list<std::string_view> brands);

// The scanner that ends such a file after its last box.
std::unique_ptr<PictureExtent> findIsoBoxEnd(Bytes head);

// The file's bytes up to where that scanner ends it: what a reader keeps
// of it, so that bytes held in memory decode as the same file read from
// a pipe or a disk does.
Bytes withinIsoBoxes(Bytes data);

}  // namespace tovi
