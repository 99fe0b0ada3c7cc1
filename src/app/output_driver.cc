#include "app/output_driver.h"

#include <string>

#include "errors/error_text.h"
#include "errors/fatal.h"
#include "encoding/png_encoder.h"
#include "pixel/drawing_memory.h"
#include "pixel/picture_protocols.h"
#include "pixel/prepare_image.h"
#include "pixel/rows_made_ahead.h"
#include "plan/drawing_plan.h"
#include "plan/layout.h"
#include "render/image_renderer.h"
#include "render/render_terminal.h"
#include "render/rendering_memory.h"
#include "sources/formats/size_limit.h"

namespace tovi {

namespace {

// Runs a rendering-memory check; its refusal ends the run.
template <typename Check>
void checkRendering(const Check& check) {
  try {
    check();
  } catch (const RenderingMemoryError& e) {
    throw Fatal(std::string("Error rendering image: ") + e.what());
  }
}

// What drawing may still take: the budget and a fixed overhead (the
// program, its libraries), less what the process holds already.
double drawingRoom(const Image& picture) { return drawingRoom(picture, pictureMemoryBudget()); }

void textRoute(const Image& picture, const DrawingPlan& plan, const DrawSettings& s,
               const std::string& output, OutputSink& sink,
               const std::optional<FileIdentity>& source) {
  const ImageRenderer renderer = textRenderer(s, plan);
  checkRendering([&] {
    checkRenderingMemory(renderer, picture, pictureMemoryBudget(), drawingRoom(picture));
  });

  // The file is created (or truncated) before rendering, so a bad path fails
  // fast and an empty rendering still leaves an empty file behind.
  if (!output.empty()) {
    if (source && fileIdentity(output) == source) {
      throw Fatal("Error creating output file: " + output + " is the input file");
    }
    if (int err = sink.redirectTo(output)) {
      throw Fatal("Error creating output file: open " + output + ": " + errnoText(err));
    }
  }

  std::string buffer;
  appendTerminalLines(renderer, picture, buffer);
  if (buffer.empty()) return;
  if (int err = sink.write(buffer)) throw Fatal(writeErrorText(sink, err));
}

void pixelRoute(const Image& picture, DrawingPlan plan, const DrawSettings& s, OutputSink& sink) {
  // Only Sixel is refused by a terminal: the Kitty protocol is sent to
  // every terminal, understood or not.
  if (plan.protocol == nullptr) {
    throw Fatal("Sixel is not supported by this terminal (" + s.terminal.program +
                "). Use a Sixel-capable terminal (xterm, mlterm, WezTerm, Ghostty) or switch to "
                "--mode tgp for iTerm2/Kitty support.");
  }
  plan.room = drawingRoom(picture);
  // The rows made while the picture was decoded are part of the drawing,
  // not of what the process held before it.
  if (plan.rowsAhead != nullptr) plan.room += plan.rowsAhead->heldBytes();
  if (int err = plan.protocol->print(picture, plan, sink)) {
    throw Fatal(std::string(plan.protocol->writeFailure) + "write " + sink.name() + ": " +
                errnoText(err));
  }
}

}  // namespace

std::string writeErrorText(const OutputSink& sink, int err) {
  return "Error writing output: write " + sink.name() + ": " + errnoText(err);
}

void checkPlannedGrid(const DrawingPlan& plan, const DrawSettings& settings) {
  if (plan.unit != BoxUnit::cells) return;
  checkRendering([&] { checkRenderingGrid(textRenderer(settings, plan), pictureMemoryBudget()); });
}

void renderAndOutput(const Image& picture, const DrawingPlan& plan, const DrawSettings& settings,
                     const std::string& output, OutputSink& sink,
                     const std::optional<FileIdentity>& source) {
  if (plan.unit == BoxUnit::pixels) {
    // The layers below give their reasons; the command line words them.
    try {
      pixelRoute(picture, plan, settings, sink);
    } catch (const ResizeError& e) {
      throw Fatal(std::string("Failed to resize image: ") + e.what());
    } catch (const PngEncodeError& e) {
      throw Fatal(std::string("Failed to encode image: ") + e.what());
    } catch (const DrawingMemoryError& e) {
      throw Fatal(std::string("Error rendering image: ") + e.what());
    }
  } else {
    textRoute(picture, plan, settings, output, sink, source);
  }
}

}  // namespace tovi
