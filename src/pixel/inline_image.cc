#include "pixel/inline_image.h"


#include <algorithm>

#include "encoding/base64.h"
#include "encoding/png_encoder.h"
#include "pixel/prepare_image.h"
#include "terminal/escapes.h"

namespace tovi {

namespace {

using escapes::kittyFirstChunk;
using escapes::kittyNextChunk;
using escapes::stringTerminator;



// One chunk's escape: the first carries the action and format, every one
// the more-data flag.
void appendKittyChunk(std::string& out, bool first, bool more, std::string_view text) {
  out += first ? kittyFirstChunk : kittyNextChunk;
  out += more ? '1' : '0';
  out += ';';
  out += text;
  out += stringTerminator;
}

}  // namespace

void appendTGPKitty(std::string& out, std::string_view base64) {
  const std::size_t chunk = chunkSize;
  const std::size_t chunks = (base64.size() + chunk - 1) / chunk;
  out.reserve(out.size() + base64.size() + chunks * (kittyFirstChunk.size() + 4 + stringTerminator.size()) + 1);
  for (std::size_t i = 0; i < base64.size(); i += chunk) {
    appendKittyChunk(out, i == 0, i + chunk < base64.size(), base64.substr(i, chunk));
  }
  out += '\n';
}

void KittyChunkStream::add(const std::uint8_t* bytes, std::size_t size) {
  // Complete the quantum left over from the last piece, then encode every
  // whole quantum and keep the rest.
  while (carried_ > 0 && carried_ < 3 && size > 0) {
    if (carried_ == 2) {
      const std::uint8_t quantum[3] = {carry_[0], carry_[1], *bytes};
      base64Append(text_, quantum, 3);
      carried_ = 0;
    } else {
      carry_[carried_++] = *bytes;
    }
    ++bytes;
    --size;
  }
  const std::size_t whole = size / 3 * 3;
  base64Append(text_, bytes, whole);
  for (std::size_t i = whole; i < size; ++i) carry_[carried_++] = bytes[i];
  emitFullChunks();
}

void KittyChunkStream::emitFullChunks() {
  // A chunk goes out only when text follows it, so its flag is known.
  while (text_.size() - offset_ > chunkSize) emitChunk(chunkSize, true);
  if (offset_ > 0 && offset_ >= text_.size() / 2) {
    text_.erase(0, offset_);
    offset_ = 0;
  }
}

void KittyChunkStream::emitChunk(std::size_t length, bool more) {
  sequence_.clear();
  appendKittyChunk(sequence_, !sentAny_, more, std::string_view(text_).substr(offset_, length));
  offset_ += length;
  sentAny_ = true;
  emit_(sequence_);
}

void KittyChunkStream::finish() {
  if (carried_ > 0) {
    base64Append(text_, carry_, carried_);
    carried_ = 0;
  }
  emitFullChunks();
  if (text_.size() > offset_) emitChunk(text_.size() - offset_, false);
  emit_("\n");
}

void KittyChunkStream::abort() {
  if (sentAny_ || text_.size() > offset_) {
    // What is held back goes out as the last chunk: a truncated PNG, which
    // the terminal refuses and forgets.
    emitChunk(text_.size() - offset_, false);
  }
}


void appendTGPITerm(std::string& out, std::string_view base64, std::string_view start) {
  out.reserve(out.size() + start.size() + base64.size() + escapes::itermEnd.size() + 1);
  out += start;
  out += base64;
  out += escapes::itermEnd;
  out += '\n';
}

std::string pngBase64(const Image& picture) {
  const PngBytes png = encodePng(picture);
  std::string payload;
  payload.reserve(base64EncodedSize(png.size()));
  base64Append(payload, png.data(), png.size());
  return payload;
}

void appendTGP(std::string& out, const Image& picture, int width, int height, int rotate,
               bool invert, const TerminalProfile& terminal) {
  const Image prepared = prepareImage(picture, width, height, rotate, invert);
  const std::string payload = pngBase64(prepared);
  if (terminal.itermImages) {
    appendTGPITerm(out, payload);
  } else {
    appendTGPKitty(out, payload);
  }
}

void printTGPKitty(std::string_view base64, OutputSink& sink) {
  std::string out;
  appendTGPKitty(out, base64);
  (void)sink.write(out);
}

void printTGP(const Image& picture, int width, int height, int rotate, bool invert,
              const TerminalProfile& terminal, OutputSink& sink) {
  std::string out;
  appendTGP(out, picture, width, height, rotate, invert, terminal);
  if (terminal.pane && !out.empty()) {
    out.pop_back();  // the line feed after the picture: the rows take its place
    out = pictureAtCursor(out, pictureRows(height, *terminal.pane), *terminal.pane);
  }
  (void)sink.write(out);
}

}  // namespace tovi
