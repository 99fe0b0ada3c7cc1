// What a terminal sends back is read as answers: any bytes, from a
// terminal that answers garbage, keys typed meanwhile, or answers cut
// short. Reading never fails; once DA1's answer is among the bytes, more
// bytes after it keep the batch answered (the reading stops there); what
// is read is well-formed (a version without ESC, sizes above 0).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "terminal/answers.h"

namespace {

[[noreturn]] void finding() { std::abort(); }

void checkSane(const tovi::TerminalAnswers& a) {
  if (a.version.find('\x1b') != std::string::npos) finding();
  if (a.cellPixels && (a.cellPixels->width <= 0 || a.cellPixels->height <= 0)) finding();
  if (a.textAreaPixels && (a.textAreaPixels->pixelWidth <= 0 || a.textAreaPixels->pixelHeight <= 0)) finding();
  if (a.sixelGeometry && (a.sixelGeometry->first <= 0 || a.sixelGeometry->second <= 0)) finding();
  for (int v : a.deviceAttributes) {
    if (v < 0) finding();
  }
  if (!a.complete && !a.deviceAttributes.empty()) finding();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tovi::TerminalAnswers whole = tovi::parseAnswers(bytes);
  checkSane(whole);
  if (whole.complete != tovi::answersComplete(bytes)) finding();
  // Every prefix that is answered stays answered as more comes.
  for (std::size_t cut = 0; cut <= size; cut += 1 + size / 64) {
    const tovi::TerminalAnswers part = tovi::parseAnswers(bytes.substr(0, cut));
    checkSane(part);
    if (part.complete && !whole.complete) finding();
  }
  return 0;
}
