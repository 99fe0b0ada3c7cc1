// Feeds arbitrary bytes to the scanners that tell where a picture ends,
// once whole and once in pieces (as a pipe delivers them). A crash, a read
// out of bounds, a reach that asks for bytes already given, or two answers
// that differ between the two ways is a finding. A scanner may refuse a
// picture by its header (as its decoder would): then both ways refuse it,
// in the same words.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "sources/formats/format_list.h"

namespace {

using tovi::PictureExtent;

bool same(const PictureExtent::Reach& a, const PictureExtent::Reach& b) {
  return a.bytes == b.bytes && a.known == b.known;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovi::Bytes all{data, size};
  const tovi::Format* format = tovi::formatOfHead(all);
  if (format == nullptr) return 0;
  const std::unique_ptr<PictureExtent> whole = format->findEnd(all);
  PictureExtent::Reach once{};
  std::string refusedOnce;
  try {
    once = whole->advance(all);
  } catch (const tovi::DecodeError& e) {
    refusedOnce = e.what();
  }
  if (refusedOnce.empty() && !once.known && once.bytes <= size) std::abort();

  // The same bytes in pieces whose sizes come from the data itself; each
  // answer before the last must ask for more than it was given, or be
  // final.
  const std::unique_ptr<PictureExtent> pieces = format->findEnd(all);
  std::size_t given = std::min<std::size_t>(size, tovi::signatureBytes);
  PictureExtent::Reach last{};
  std::string refusedInPieces;
  try {
    for (std::size_t step = 0;; ++step) {
      last = pieces->advance(all.first(given));
      if (!last.known && last.bytes <= given) std::abort();
      if (last.known || given == size) break;
      given = std::min(size, given + 1 + data[step % size] % 61);
    }
  } catch (const tovi::DecodeError& e) {
    refusedInPieces = e.what();
  }
  if (refusedOnce != refusedInPieces) std::abort();
  if (!refusedOnce.empty()) return 0;
  // A final answer from the pieces is the whole scan's answer; without one,
  // both have seen every byte and must agree.
  if (!same(last, once)) std::abort();
  return 0;
}
