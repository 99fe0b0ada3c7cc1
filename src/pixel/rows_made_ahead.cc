#include "pixel/rows_made_ahead.h"

#include <exception>
#include <utility>

#include "image/resample.h"
#include "pixel/drawing_memory.h"
#include "pixel/picture_protocols.h"
#include "sources/formats/size_limit.h"

namespace tovi {

PngRowsWhileDecoding::PngRowsWhileDecoding(PlanFor planFor) : planFor_(std::move(planFor)) {}

PngRowsWhileDecoding::~PngRowsWhileDecoding() { stop(); }

bool PngRowsWhileDecoding::start(ImageView pixels, int fullWidth, int fullHeight) {
  const DrawingPlan& plan = planFor_(fullWidth, fullHeight);
  if (!plan.rowsWhileDecoding || !plan.resample) return false;
  size_ = *plan.resample;
  // What the whole route would take, counted as it counts it; the
  // decoder's canvas is held by now, and counts. A picture beyond is left
  // to it, to be drawn or refused as before.
  const double drawn = static_cast<double>(size_.width) * size_.height;
  const double preparing =
      4.0 * drawn + resizeWorkingBytes(pixels.width(), pixels.height(), size_.width, size_.height);
  return drawingBytes(plan, preparing, drawn, true) <= drawingRoom(Image(), pictureMemoryBudget());
}

void PngRowsWhileDecoding::follow(ImageView pixels) noexcept {
  try {
    // A JPEG has no alpha, and the resampler keeps opaque pixels opaque;
    // drawing checks that before it uses the rows.
    made_.rows.emplace(size_.width, size_.height, true);
    ResizeRowHooks hooks;
    hooks.waitForRows = [this](int rows) { waitForRows(rows); };
    hooks.rowDone = [this](const std::uint8_t* row, int) { made_.rows->addRow(row); };
    made_.resized = resizeAsRowsArrive(pixels, size_.width, size_.height, hooks);
    complete_ = !made_.resized.empty() && made_.rows->complete();
  } catch (const Abandoned&) {
  } catch (const std::exception&) {
    // Out of memory, say: the whole route tries again and gives today's
    // reason.
  }
  if (!complete_) made_.release();
}

RowsMadeAhead* PngRowsWhileDecoding::finish() {
  join();
  return complete_ ? &made_ : nullptr;
}

}  // namespace tovi
