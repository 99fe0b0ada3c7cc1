// The drawing plan: everything about how one picture (or one viewer frame)
// is drawn, decided once from the draw settings, the picture's layout and
// the record of the terminal. The layers below read it and decide nothing
// again: the protocol, the turn, whether and to what size the picture is
// resampled, its box, the cell size, the multiplexer's pane and the memory
// drawing may take.
#pragma once

#include <cstdint>
#include <optional>

#include "image/rotate.h"
#include "plan/draw_settings.h"
#include "plan/geometry.h"
#include "plan/layout.h"
#include "plan/picture_protocol.h"
#include "plan/placeholder_cells.h"
#include "terminal/multiplexer.h"

namespace tovi {

struct RowsMadeAhead;

enum class PicturePlace {
  // Where the cursor is, the cursor left on the line below the picture: a
  // picture among lines of text.
  cursor,
  // At the top-left cell, every cursor left where it was: a screen laid
  // out by absolute positions (the viewer).
  home,
};

enum class BoxUnit { cells, pixels };

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct DrawingPlan {
  // The picture protocol, or none: text cells (in a pixel unit, a mode the
  // terminal does not draw: Sixel where it says it draws none).
  const PictureProtocol* protocol = nullptr;
  Route route = Route::single;
  Turn turn;
  bool invert = false;
  bool dither = false;
  // The box the picture is drawn in: cells in the text modes, pixels for a
  // picture protocol.
  int boxWidth = 0;
  int boxHeight = 0;
  BoxUnit unit = BoxUnit::cells;
  // Rows of the terminal kept free under the picture (see Layout).
  int freeRows = 0;
  // The size the turned picture is resampled to for a picture protocol;
  // none when it is drawn at its own size.
  std::optional<PixelSize> resample;
  CellSize cell{cellWidthPxDefault, cellHeightPxDefault};
  // The multiplexer's pane the picture passes through; none on a terminal
  // of its own.
  std::optional<MultiplexerPane> pane;
  // The cells a Kitty picture drawn by Unicode placeholders covers.
  std::optional<PlaceholderPicture> placeholders;
  PicturePlace place = PicturePlace::cursor;
  // The id this run's Kitty pictures drawn by placeholders are sent under,
  // where the terminal draws them inside a multiplexer; 0 elsewhere.
  std::uint32_t placeholderId = 0;
  // The viewer's erase before a frame takes the whole screen: Konsole
  // keeps its Sixel pictures under an erase from the top down.
  bool eraseWholeScreen = false;
  // Bytes drawing may still take beside what the process holds (see
  // pixel/drawing_memory.h); set once the picture is decoded.
  double room = 0;
  // A single picture whose PNG file is sent whole, resampled and neither
  // turned nor inverted: its JPEG's rows are resampled and filtered while
  // the rest is still being decoded, leaving only deflate for the end.
  bool rowsWhileDecoding = false;
  // Those rows, once the picture is decoded, where they were all made;
  // drawing gives them up when it does not use them.
  RowsMadeAhead* rowsAhead = nullptr;
};

// The plan for a picture laid out as `layout` with these settings, its
// protocol the first of `protocols` that draws it (none in a text mode).
DrawingPlan drawingPlan(const DrawSettings& settings, const Layout& layout, Route route,
                        ProtocolTable protocols);

// The text renderer for a plan drawn in text cells: its grid, turn,
// inversion and dithering from the plan, its cells' mode and glyphs from
// the settings.
ImageRenderer textRenderer(const DrawSettings& settings, const DrawingPlan& plan);

// What every picture of a run shares, planned once before any picture's
// size is known: the protocol its pictures start from (a picture's own
// plan may draw it by placeholders instead), the turn, the pane, the
// erase, the id of its pictures drawn by placeholders. No box, nothing
// resampled.
DrawingPlan runPlan(const DrawSettings& settings, Route route, ProtocolTable protocols);

}  // namespace tovi
