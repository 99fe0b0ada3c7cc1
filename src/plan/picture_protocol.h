// What every picture protocol offers the layers that draw with it (Kitty's
// graphics protocol, Kitty's pictures drawn by Unicode placeholders,
// iTerm2's inline images, DEC Sixel; one file each, listed in the table of
// pixel/picture_protocols.h). The plan chooses one per picture from the
// table; the layers below draw with the one it chose and never choose again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/image.h"
#include "io/output_sink.h"
#include "plan/draw_settings.h"
#include "plan/placeholder_cells.h"
#include "terminal/profile.h"

namespace tovi {

struct DrawingPlan;

// What a picture is drawn for: the single picture among the shell's lines,
// one frame of the viewer, or the donation screen.
enum class Route { single, viewer, information };

// What the choice of a protocol is made from.
struct ProtocolChoice {
  Mode mode = Mode::tgp;
  Route route = Route::single;
  const TerminalProfile* terminal = nullptr;
  // The cells the picture would cover drawn by Unicode placeholders, where
  // the terminal draws them (see placeholderPictureFor).
  std::optional<PlaceholderPicture> placeholders;
};

// A protocol's escapes around a picture whose PNG arrives in pieces, each
// piece of escape text handed to the emitter as soon as it is ready.
class PngEscapeStream {
 public:
  using Emit = std::function<void(std::string_view text)>;
  virtual ~PngEscapeStream() = default;
  virtual void add(const std::uint8_t* bytes, std::size_t size) = 0;
  // The rest, with the line feed the protocol ends a picture with.
  virtual void finish() = 0;
  // Ends a transfer that will not be completed, without the line feed, so
  // that the terminal drops the picture.
  virtual void abort() = 0;
};

struct PictureProtocol {
  // The protocol's own name, for messages and tests.
  std::string_view name;
  // The viewer's status line names the mode the frame is drawn in.
  std::string_view statusLabel;
  // The viewer's line when encoding fails, before the reason.
  std::string_view encodeFailure;
  // Whether this protocol draws the picture so described; the first row of
  // the table that does is chosen.
  bool (*draws)(const ProtocolChoice& choice);
  // Drawn by Unicode placeholder cells: the plan keeps the cells the
  // picture covers.
  bool drawnByCells;
  // Memory: what drawing holds per drawn pixel at its peak beside the
  // prepared picture (the encoder's buffers and the escape text), what a
  // multiplexer's passthrough copies once more, and a fixed part.
  double bytesPerPixel;
  double passthroughBytesPerPixel;
  double fixedBytes;
  // Appends the escapes that draw `prepared` (already turned, inverted and
  // resampled as the plan says), with the line feed the protocol ends a
  // picture with. Throws its encoder's errors.
  void (*append)(std::string& out, const Image& prepared, const DrawingPlan& plan);
  // The same escapes made from the PNG file of the prepared picture, for
  // a protocol that sends one as it is; none for the others.
  void (*appendPng)(std::string& out, const std::uint8_t* png, std::size_t size,
                    const DrawingPlan& plan) = nullptr;
  // The single picture: `picture` as decoded, prepared as the plan says
  // within the plan's room and drawn at the cursor in as few writes as the
  // room allows. Returns 0, or the errno of the failed write. Throws
  // DrawingMemoryError, before allocating, beyond the room.
  int (*print)(const Image& picture, const DrawingPlan& plan, OutputSink& sink);
  // The command line's line for a failed write, before "write NAME: ".
  std::string_view writeFailure;
  // Appends what takes the protocol's pictures off the screen where an
  // erase of the text leaves them (Kitty's placements), and with `forget`
  // also what the terminal keeps of this run's pictures drawn by
  // placeholders (the viewer's quit); not yet passed through a
  // multiplexer. None for a protocol whose pictures go with the erase.
  void (*appendRemoval)(std::string& out, const DrawingPlan& plan, bool forget) = nullptr;
  // A picture sent while its PNG is still being made (the viewer's JPEG as
  // it is decoded, a single picture too large to hold whole): the escapes
  // around the PNG's pieces. None for a protocol that needs the whole
  // picture first. What sending so holds per column of the drawn picture
  // (the PNG filter's packed rows and candidates, the row being turned)
  // and besides (zlib's state, the pieces waiting to be written).
  std::unique_ptr<PngEscapeStream> (*streamPng)(const DrawingPlan& plan,
                                                PngEscapeStream::Emit emit) = nullptr;
  double streamBytesPerColumn = 0;
  double streamFixedBytes = 0;
};

// The protocols, in the order they are tried.
using ProtocolTable = std::span<const PictureProtocol* const>;

// The first protocol of `table` that draws the picture so described;
// nothing when none does.
const PictureProtocol* choosePictureProtocol(ProtocolTable table, const ProtocolChoice& choice);

}  // namespace tovi
