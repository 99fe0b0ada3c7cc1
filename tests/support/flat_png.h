// A legal 8-bit grey PNG of one grey level, written row by row with zlib:
// a gigabyte of pixels in about a megabyte of file, for the tests of
// pictures at the memory budget.
#pragma once

#include <cstdint>
#include <string>

namespace tovi::testing {

void writeFlatPng(const std::string& path, std::uint32_t width, std::uint32_t height);

}  // namespace tovi::testing
