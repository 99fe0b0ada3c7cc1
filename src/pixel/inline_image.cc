#include "pixel/inline_image.h"

#include <unistd.h>

#include <algorithm>

#include "encoding/base64.h"
#include "encoding/png_encoder.h"
#include "io/file_io.h"
#include "pixel/prepare_image.h"

namespace tovi {

namespace {

// a=T transmit and display, f=100 PNG, t=d payload inside the escape. No
// image id or placement: each picture is shown once and forgotten.
constexpr std::string_view kittyFirst = "\x1b_Ga=T,f=100,t=d,m=";
constexpr std::string_view kittyNext = "\x1b_Gm=";
constexpr std::string_view kittyEnd = "\x1b\\";

constexpr std::string_view itermStart = "\x1b]1337;File=name=inline.png;width=auto;height=auto;inline=1:";
constexpr std::string_view itermEnd = "\a\n";

void writeIgnoringErrors(std::string_view data) {
  if (!data.empty()) (void)writeAll(STDOUT_FILENO, data);
}

}  // namespace

void appendTGPKitty(std::string& out, std::string_view base64) {
  const std::size_t chunk = chunkSize;
  const std::size_t chunks = (base64.size() + chunk - 1) / chunk;
  out.reserve(out.size() + base64.size() + chunks * (kittyFirst.size() + 4 + kittyEnd.size()) + 1);
  for (std::size_t i = 0; i < base64.size(); i += chunk) {
    const std::size_t end = i + chunk;
    out += i == 0 ? kittyFirst : kittyNext;
    out += end < base64.size() ? '1' : '0';
    out += ';';
    out += base64.substr(i, chunk);
    out += kittyEnd;
  }
  out += '\n';
}

void appendTGPITerm(std::string& out, std::string_view base64) {
  out.reserve(out.size() + itermStart.size() + base64.size() + itermEnd.size());
  out += itermStart;
  out += base64;
  out += itermEnd;
}

std::string pngBase64(const Image& picture) {
  const PngBytes png = encodePng(picture);
  std::string payload;
  payload.reserve(base64EncodedSize(png.size()));
  base64Append(payload, png.data(), png.size());
  return payload;
}

void appendTGP(std::string& out, const Image& picture, int width, int height, int rotate,
               bool invert, const Environment& env) {
  const std::string termProgram = env.get("TERM_PROGRAM");
  const Image prepared = prepareImage(picture, width, height, rotate, invert);
  const std::string payload = pngBase64(prepared);
  // Byte comparison: only iTerm2 itself spells it this way.
  if (termProgram == "iTerm.app") {
    appendTGPITerm(out, payload);
  } else {
    appendTGPKitty(out, payload);
  }
}

void printTGPKitty(std::string_view base64) {
  std::string out;
  appendTGPKitty(out, base64);
  writeIgnoringErrors(out);
}

void printTGP(const Image& picture, int width, int height, int rotate, bool invert,
              const Environment& env) {
  std::string out;
  appendTGP(out, picture, width, height, rotate, invert, env);
  writeIgnoringErrors(out);
}

}  // namespace tovi
