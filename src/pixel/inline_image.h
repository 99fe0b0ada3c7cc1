// Inline images carried as a base64 PNG: iTerm2's OSC 1337 File= escape and
// the Kitty graphics protocol (also understood by WezTerm and Ghostty).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/base64.h"
#include "pixel/kitty_placeholders.h"
#include "terminal/escapes.h"
#include "plan/drawing_plan.h"
#include "plan/picture_protocol.h"
#include "image/image.h"
#include "io/output_sink.h"

namespace tovi {

// Base64 characters per Kitty escape: the protocol's limit, and a multiple
// of 4 so every chunk but the last holds whole quanta.
inline constexpr std::size_t chunkSize = 4096;

// The Kitty transmit-and-display sequences for a base64 PNG, split into
// chunks of chunkSize characters (the protocol's limit per escape, and a
// multiple of 4 so every chunk but the last holds whole quanta) with the
// more-data flag, then one line feed. An empty payload
// gives the line feed alone.
void appendTGPKitty(std::string& out, std::string_view base64);

// The same sequences made straight from the PNG's bytes, without the
// base64 text in between: every chunk holds the base64 of 3072 bytes of
// its own, so large pictures have their chunks encoded side by side on the
// cores, each into its place. The same bytes as appendTGPKitty of the
// base64 of `png`.
void appendTGPKittyPng(std::string& out, const std::uint8_t* png, std::size_t size);

// The same picture sent to be drawn by placeholder cells (see
// kitty_placeholders.h): transmitted only (a=t) under the picture's id,
// quietly, then its virtual placement, then the line feed.
void appendTGPKitty(std::string& out, std::string_view base64, const PlaceholderPicture& picture);

// The same sequences for a PNG that arrives in pieces: the bytes are
// base64-encoded as they come, and each chunk goes to `emit` as soon as more
// text after it shows that it is not the last. finish() sends the last chunk
// and the line feed; abort() ends a transfer that will not be completed
// with an empty last chunk, and no line feed, so the terminal drops the
// picture.
class KittyChunkStream final : public PngEscapeStream {
 public:
  explicit KittyChunkStream(Emit emit) : emit_(std::move(emit)) {}

  void add(const std::uint8_t* bytes, std::size_t size) override;
  void finish() override;
  void abort() override;

 private:
  void emitChunk(std::size_t length, bool more);
  void emitFullChunks();

  Emit emit_;
  std::string text_;       // base64 not yet sent, from offset_
  std::size_t offset_ = 0;
  Base64Stream base64_;
  bool sentAny_ = false;
  std::string sequence_;  // scratch for one chunk's escape
};

// Every Kitty placement on the screen deleted, which an erase leaves; with
// `forget` also the run's picture drawn by placeholders, by its id, its
// data freed (its cells went with the erase).
void appendKittyRemoval(std::string& out, const DrawingPlan& plan, bool forget);

// The payload both protocols carry: the picture as PNG, in base64. Throws
// PngEncodeError when the encoder refuses.
std::string pngBase64(const Image& picture);

// One OSC 1337 File= escape ended by BEL, then a line feed; `start` names
// the file (escapes::itermInlinePicture, escapes::itermQrPicture).
void appendTGPITerm(std::string& out, std::string_view base64,
                    std::string_view start = escapes::itermInlinePicture);

// The single picture by the plan's protocol (Kitty, drawn by placeholders
// or not, or iTerm2), prepared as the plan says (see prepareImage) and
// shown at the cursor in one write (see picture_on_screen.h: inside tmux or
// GNU screen, through its passthrough). Returns 0, or the errno of the
// failed write. Throws ResizeError or PngEncodeError when resizing or PNG
// encoding fails.
//
// printTGP holds at most the plan's room in bytes more than the caller
// holds (see drawing_memory.h): when the whole text at once would take
// more, the PNG is made row by row and its escapes written as they fill
// (the same sequences, a PNG of the same pixels made by the streaming
// encoder); when even that would take more, or inside a multiplexer, it
// throws DrawingMemoryError before allocating.
int printTGP(const Image& picture, const DrawingPlan& plan, OutputSink& sink);

// What the protocols that send the picture as a PNG share (Kitty directly
// or by Unicode placeholders, iTerm2): the status label, the wordings, the
// single picture's printer, and the memory held per pixel at the peak:
// while the PNG is made, the filtered rows, deflate's room and the file
// (about four bytes each); later the base64 text and the escapes made from
// it. A passthrough copies the escapes once more.
constexpr PictureProtocol pngPictureProtocol(
    std::string_view name, bool (*draws)(const ProtocolChoice& choice),
    void (*append)(std::string& out, const Image& prepared, const DrawingPlan& plan)) {
  return {.name = name,
          .statusLabel = "TGP",
          .encodeFailure = "Error encoding image: ",
          .draws = draws,
          .drawnByCells = false,
          .bytesPerPixel = 12,
          .passthroughBytesPerPixel = 6,
          .fixedBytes = 0,
          .append = append,
          .print = printTGP,
          .writeFailure = "Error writing output: "};
}

// A PNG sent as it is made holds, per column, its filter's rows, and
// besides zlib's state and the pieces waiting to be written.
constexpr double pngStreamBytesPerColumn = 40;
constexpr double pngStreamFixedBytes = 2 << 20;

}  // namespace tovi
