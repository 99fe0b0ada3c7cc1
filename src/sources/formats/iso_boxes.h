// ISO base media files (HEIF, AVIF, the JPEG XL container): a sequence of
// boxes, each its size, its four-letter type and its contents, the first
// an ftyp box whose brands tell which kind of picture the file holds
// (never its name).
#pragma once

#include <initializer_list>
#include <memory>
#include <string_view>

#include "sources/formats/format.h"

namespace tovi {

// True when data opens with an ftyp box whose major brand, or one of its
// compatible brands within the bytes given, is one of `brands`.
bool hasFtypBrand(Bytes data, std::initializer_list<std::string_view> brands);

// The scanner that ends such a file after its last box.
std::unique_ptr<PictureExtent> findIsoBoxEnd(Bytes head);

}  // namespace tovi
