#include "pixel/inline_image.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "encoding/base64.h"
#include "encoding/png_encoder.h"
#include "image/invert.h"
#include "image/turned_rows.h"
#include "image/work_pool.h"
#include "pixel/drawing_memory.h"
#include "pixel/picture_on_screen.h"
#include "pixel/picture_protocols.h"
#include "pixel/prepare_image.h"
#include "pixel/rows_made_ahead.h"
#include "terminal/escapes.h"
#include "text/decimal.h"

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

// Whether prepareImage makes a picture of its own for the plan (resampled,
// turned or inverted) rather than giving the picture back as it is.
bool prepareCopies(const DrawingPlan& plan) {
  return plan.resample || plan.turn.any() || plan.invert;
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

void appendTGPKittyPng(std::string& out, const std::uint8_t* png, std::size_t size) {
  constexpr std::size_t chunkBytes = chunkSize / 4 * 3;
  const std::size_t text = base64EncodedSize(size);
  const std::size_t chunks = (size + chunkBytes - 1) / chunkBytes;
  // Each escape: its keys, the flag, ';', its text, the terminator.
  const std::size_t frame = kittyNextChunk.size() + 2 + stringTerminator.size();
  const std::size_t start = out.size();
  const std::size_t total =
      text + chunks * frame + (chunks > 0 ? kittyFirstChunk.size() - kittyNextChunk.size() : 0) + 1;
  out.resize(start + total);
  char* const base = out.data() + start;
  // Base64 runs at a gigabyte a second or so: a piece of a quarter of a
  // megabyte pays for a wake-up; a small picture's chunks stay on this
  // thread.
  constexpr double bytesPerPiece = 256 << 10;
  const int count = static_cast<int>(chunks);
  inPieces(count, piecesFor(count, static_cast<double>(size), bytesPerPiece),
           [&](int, int begin, int end) {
             for (int i = begin; i < end; ++i) {
               const std::size_t at = static_cast<std::size_t>(i) * chunkBytes;
               // Chunk i starts after the first escape's longer keys.
               char* p = base + (i > 0 ? kittyFirstChunk.size() - kittyNextChunk.size() : 0) +
                         static_cast<std::size_t>(i) * (frame + chunkSize);
               const std::string_view keys = i == 0 ? kittyFirstChunk : kittyNextChunk;
               p = std::copy(keys.begin(), keys.end(), p);
               *p++ = static_cast<std::size_t>(i) + 1 < chunks ? '1' : '0';
               *p++ = ';';
               p = base64Write(p, png + at, std::min(chunkBytes, size - at));
               std::copy(stringTerminator.begin(), stringTerminator.end(), p);
             }
           });
  base[total - 1] = '\n';
}

void appendTGPKitty(std::string& out, std::string_view base64, const PlaceholderPicture& picture) {
  const std::size_t chunk = chunkSize;
  const std::size_t chunks = (base64.size() + chunk - 1) / chunk;
  out.reserve(out.size() + base64.size() + chunks * (kittyNextChunk.size() + 4 + stringTerminator.size()) + 128);
  for (std::size_t i = 0; i < base64.size(); i += chunk) {
    if (i == 0) {
      out += escapes::kittyFirstChunkWithId;
      appendInt(out, static_cast<long long>(picture.id));
      out += escapes::kittyMoreChunks;
    } else {
      out += kittyNextChunk;
    }
    out += i + chunk < base64.size() ? '1' : '0';
    out += ';';
    out += base64.substr(i, chunk);
    out += stringTerminator;
  }
  appendPlaceholderPlacement(out, picture);
  out += '\n';
}

void KittyChunkStream::add(const std::uint8_t* bytes, std::size_t size) {
  base64_.add(text_, bytes, size);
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
  base64_.finish(text_);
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

void appendKittyRemoval(std::string& out, const DrawingPlan& plan, bool forget) {
  out += escapes::kittyDeleteAll;
  if (forget && plan.placeholderId != 0) {
    out += escapes::kittyDeletePicture;
    appendInt(out, static_cast<long long>(plan.placeholderId));
    out += stringTerminator;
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

namespace {

// The streamed escapes leave in writes of about this size.
constexpr std::size_t streamWriteBytes = 1 << 20;

// The errno of a write that failed half way through the picture.
struct WriteFailed {
  int err;
};

// The picture prepared as prepareImage would, made a row at a time where it
// is not resampled, as a PNG whose pieces go out as escapes while later
// rows are still being made.
int streamTGP(const Image& picture, const DrawingPlan& plan, OutputSink& sink) {
  const bool resamples = plan.resample.has_value();
  Image resized;
  if (resamples) resized = prepareImage(picture, plan);
  TurnedRows rows(resamples ? resized : picture, resamples ? Turn() : plan.turn);
  const bool invertRows = plan.invert && !resamples;
  const bool opaque = everyPixelOpaque(resamples ? resized : picture);

  std::string pending;
  pending.reserve(streamWriteBytes + chunkSize + 64);
  const auto flush = [&] {
    if (pending.empty()) return;
    if (int err = sink.write(pending)) throw WriteFailed{err};
    pending.clear();
  };
  const auto emit = [&](std::string_view text) {
    pending += text;
    if (pending.size() >= streamWriteBytes) flush();
  };
  try {
    const std::unique_ptr<PngEscapeStream> sent = plan.protocol->streamPng(plan, emit);
    const auto add = [&](const std::uint8_t* bytes, std::size_t size) { sent->add(bytes, size); };
    // One filter for every row: the adaptive choice costs more than it
    // saves on a picture this large, whose every byte is sent anyway.
    PngStreamWriter png(rows.width(), rows.height(), opaque, add, PngFilter::up);
    std::unique_ptr<std::uint8_t[]> inverted;
    if (invertRows) {
      inverted = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(rows.width()) * 4);
    }
    for (int y = 0; y < rows.height(); ++y) {
      const std::uint8_t* row = rows.row(y);
      if (invertRows) {
        std::memcpy(inverted.get(), row, static_cast<std::size_t>(rows.width()) * 4);
        invertPixels(inverted.get(), static_cast<std::size_t>(rows.width()));
        row = inverted.get();
      }
      png.addRow(row);
    }
    png.finish();
    sent->finish();
    flush();
  } catch (const WriteFailed& failed) {
    // The rest of the picture has nowhere to go.
    return failed.err;
  }
  return 0;
}

}  // namespace

int printTGP(const Image& picture, const DrawingPlan& plan, OutputSink& sink) {
  const auto [drawnW, drawnH] = preparedSize(picture, plan.resample, plan.turn);
  const double pixels = static_cast<double>(drawnW) * drawnH;
  const double preparing = preparingBytes(picture, plan.resample, plan.turn, plan.invert);
  const bool copies = prepareCopies(plan);
  RowsMadeAhead* const ahead = plan.rowsAhead;
  if (drawingBytes(plan, preparing, pixels, copies) > plan.room) {
    if (ahead != nullptr) ahead->release();
    const PictureProtocol& protocol = *plan.protocol;
    const double streamed = (plan.resample ? preparing : 0) +
                            protocol.streamBytesPerColumn * drawnW + protocol.streamFixedBytes;
    if (plan.pane || protocol.streamPng == nullptr || streamed > plan.room) {
      throw DrawingMemoryError(drawnW, drawnH);
    }
    return streamTGP(picture, plan, sink);
  }
  // A picture drawn as it is needs no copy.
  if (!copies) return drawPicture(sink, picture, plan);
  if (ahead != nullptr) {
    const Image& resized = ahead->resized;
    // The rows were filtered as opaque: right for every JPEG, checked all
    // the same, since the file's colour type depends on it.
    if (resized.width() == drawnW && resized.height() == drawnH && ahead->rows &&
        plan.protocol->appendPng != nullptr && everyPixelOpaque(resized) == ahead->rows->opaque()) {
      const int height = resized.height();
      ahead->resized = Image();
      std::string out;
      {
        const PngBytes file = encodePng(*ahead->rows);
        ahead->rows.reset();
        plan.protocol->appendPng(out, file.data(), file.size(), plan);
      }
      placePicture(out, 0, height, plan.place, plan.pane, plan.placeholders);
      return sink.write(out);
    }
    if (resized.width() == drawnW && resized.height() == drawnH) {
      ahead->rows.reset();
      return drawPicture(sink, resized, plan);
    }
    ahead->release();
  }
  return drawPicture(sink, prepareImage(picture, plan), plan);
}

}  // namespace tovi
