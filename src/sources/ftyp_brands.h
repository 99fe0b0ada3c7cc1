// The brands an ISO base media file (HEIF, AVIF, a JPEG XL container's
// sibling formats) declares in the ftyp box that opens it: which kind of
// picture the file holds is told from them, never from its name.
#pragma once

#include <initializer_list>
#include <string_view>

#include "sources/decoders.h"

namespace tovi {

// True when data opens with an ftyp box whose major brand, or one of its
// compatible brands within the bytes given, is one of `brands`.
bool hasFtypBrand(Bytes data, std::initializer_list<std::string_view> brands);

}  // namespace tovi
