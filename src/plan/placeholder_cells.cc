/*
 * Divides the picture's pixel size by the terminal record's cell size and gives nothing unless
 * both counts lie within 1 to placeholderMostCells.
 */
#include "plan/placeholder_cells.h"

namespace tovi {

namespace {

// Rounds up so a partly covered cell counts: 17 pixels over 8-pixel cells give 3. A cell size of 0
// gives 0, which the caller rejects.
int cellsOf(int pixels, int cell) { return cell > 0 ? (pixels + cell - 1) / cell : 0; }

}  // namespace

std::optional<PlaceholderPicture> placeholderPictureFor(const TerminalProfile& terminal,
                                                        int pixelWidth, int pixelHeight) {
  if (terminal.kittyPlaceholderId == 0 || !terminal.pane) return std::nullopt;
  PlaceholderPicture picture;
  picture.id = terminal.kittyPlaceholderId;
  picture.columns = cellsOf(pixelWidth, terminal.placeholderCell.width);
  picture.rows = cellsOf(pixelHeight, terminal.placeholderCell.height);
  if (picture.columns < 1 || picture.rows < 1 || picture.columns > placeholderMostCells ||
      picture.rows > placeholderMostCells) {
    return std::nullopt;
  }
  return picture;
}

}  // namespace tovi
