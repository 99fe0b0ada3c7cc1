/*
 * Rewrites the tail of a string of picture escapes for a multiplexer pane, keeping whatever
 * precedes it, and can hand the result to a sink in one write.
 */
#include "pixel/picture_on_screen.h"

#include <string_view>

namespace tovi {

void placePicture(std::string& out, std::size_t start, int pixelHeight, PicturePlace place,
                  const std::optional<MultiplexerPane>& pane) {
  // The size check also guarantees that out.back() below never runs on an empty string.
  if (!pane || start >= out.size()) return;
  const bool lineFeed = out.back() == '\n';
  const std::string_view sequences =
      std::string_view(out).substr(start, out.size() - start - (lineFeed ? 1 : 0));
  // A lone line feed (the end of a picture sent in pieces) stays a line
  // feed.
  if (sequences.empty()) return;
  std::string placed = place == PicturePlace::cursor
                           ? pictureAtCursor(sequences, pictureRows(pixelHeight, *pane), *pane)
                           : pictureAtHome(sequences, *pane);
  if (place == PicturePlace::home && lineFeed) placed += '\n';
  // Must come last: sequences is a view into out's buffer, which this replace may move or
  // overwrite.
  out.replace(start, std::string::npos, placed);
}

int showPicture(OutputSink& sink, std::string picture, int pixelHeight, PicturePlace place,
                const std::optional<MultiplexerPane>& pane) {
  placePicture(picture, 0, pixelHeight, place, pane);
  return sink.write(picture);
}

}  // namespace tovi
