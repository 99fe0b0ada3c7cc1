/*
 * Rewrites a picture's escapes inside the caller's string so that they pass through a multiplexer.
 * placePicture sets aside a trailing line feed, has the rest wrapped for the pane, with
 * placeholder rows added when given, and swaps the result in; showPicture does this to a whole
 * string and hands it to the sink.
 */
#include "pixel/picture_on_screen.h"

#include <string_view>

#include "terminal/escapes.h"
#include "text/decimal.h"

namespace tovi {

namespace {

// The escapes through the pane, then the picture's cells as the pane's
// own text.
std::string picturePlacedByCells(std::string_view sequences, const PlaceholderPicture& picture,
                                 PicturePlace place, const MultiplexerPane& pane) {
  std::string out = sequencesThroughPane(sequences, pane);
  if (place == PicturePlace::home) out += escapes::saveCursor;
  for (int row = 0; row < picture.rows; ++row) {
    if (place == PicturePlace::home) {
      out += escapes::controlSequence;
      // Terminal rows count from 1, so row 0 goes out as "1;1H".
      appendInt(out, row + 1);
      out += ";1H";
    } else if (row > 0 && pane.cursorX > 0) {
      // The line feed went back to the first column.
      out += escapes::controlSequence;
      // A count of 0 would still move one column, hence the test above; cursorX 5 sends "5C" and
      // lands on the sixth column.
      appendInt(out, pane.cursorX);
      out += 'C';
    }
    appendPlaceholderRow(out, picture, row);
    // The last row gets one too: three rows send three line feeds.
    if (place == PicturePlace::cursor) out += '\n';
  }
  if (place == PicturePlace::home) out += escapes::restoreCursor;
  return out;
}

}  // namespace

void placePicture(std::string& out, std::size_t start, int pixelHeight, PicturePlace place,
                  const std::optional<MultiplexerPane>& pane,
                  const std::optional<PlaceholderPicture>& placeholders) {
  // A start below the size also means `out` is not empty, which back() needs.
  if (!pane || start >= out.size()) return;
  const bool lineFeed = out.back() == '\n';
  // This views `out` itself, so `out` must not change until `placed` is built.
  const std::string_view sequences =
      std::string_view(out).substr(start, out.size() - start - (lineFeed ? 1 : 0));
  // A lone line feed (the end of a picture sent in pieces) stays a line
  // feed.
  if (sequences.empty()) return;
  std::string placed = placeholders ? picturePlacedByCells(sequences, *placeholders, place, *pane)
                       : place == PicturePlace::cursor
                           ? pictureAtCursor(sequences, pictureRows(pixelHeight, *pane), *pane)
                           : pictureAtHome(sequences, *pane);
  if (place == PicturePlace::home && lineFeed) placed += '\n';
  // What stands before `start` is kept, so a picture can follow other output.
  out.replace(start, std::string::npos, placed);
}

int showPicture(OutputSink& sink, std::string picture, int pixelHeight, PicturePlace place,
                const std::optional<MultiplexerPane>& pane,
                const std::optional<PlaceholderPicture>& placeholders) {
  placePicture(picture, 0, pixelHeight, place, pane, placeholders);
  return sink.write(picture);
}

}  // namespace tovi
