#include "interactive/frame.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <tuple>

#include "app/options.h"
#include "encoding/png_encoder.h"
#include "errors/fatal.h"
#include "image/image.h"
#include "image/invert.h"
#include "image/resample.h"
#include "image/rotate.h"
#include "interactive/file_list.h"
#include "pixel/inline_image.h"
#include "pixel/sixel_encoder.h"
#include "pixel/streamed_kitty.h"
#include "render/image_renderer.h"
#include "render/render_terminal.h"
#include "sources/decode.h"
#include "sources/size_limit.h"
#include "text/escape_controls.h"

namespace tovi {

namespace {

// Row 1, column 0 (terminals take column 0 as 1), then erase to the end of
// the screen.
constexpr std::string_view clearScreen = "\x1b[1;0H\x1b[J";
// The same, then a Kitty delete: erasing the screen does not take Kitty
// pictures away, and the last picture would stay over the next message and
// around a narrower next picture. a=d with no other key deletes every
// placement on the screen; the viewer owns the screen, and a terminal
// without the protocol ignores the APC.
constexpr std::string_view clearScreenAndKittyPictures = "\x1b[1;0H\x1b[J\x1b_Ga=d\x1b\\";
constexpr std::string_view textHome = "\x1b[1;0H";
constexpr std::string_view statusStart = "\x1b[7m";  // reverse video
constexpr std::string_view helpText =
    "\x1b[33m\xE2\x86\x90/\xE2\x86\x92: prev/next | ESC/Ctrl+C: quit\x1b[0m\n";  // yellow

void appendInt(std::string& out, long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// A message in place of the picture. Its text may hold a file name, which
// comes from the disk and must not reach the terminal as control characters.
void appendMessage(std::string& out, std::string_view prefix, std::string_view text) {
  out += prefix;
  appendEscapedControls(out, text);
  out += '\n';
}

// "\r\x1b[ROWH\x1b[7mNAME | WxH | LABEL | I/N\x1b[0m\n"
void appendStatusLine(std::string& out, int row, std::string_view path, int imgW, int imgH,
                      std::string_view label, std::size_t index, std::size_t count) {
  out += "\r\x1b[";
  appendInt(out, row);
  out += 'H';
  out += statusStart;
  appendEscapedControls(out, baseName(path));
  out += " | ";
  appendInt(out, imgW);
  out += 'x';
  appendInt(out, imgH);
  out += " | ";
  out += label;
  out += " | ";
  appendInt(out, static_cast<long long>(index) + 1);
  out += '/';
  appendInt(out, static_cast<long long>(count));
  out += "\x1b[0m\n";
}

void appendHelpLine(std::string& out, int row, bool carriageReturn) {
  if (carriageReturn) out += '\r';
  out += "\x1b[";
  appendInt(out, row);
  out += 'H';
  out += helpText;
}

// Under a picture of displayH pixels: the status line on the row after the
// picture's last cell row and a margin, the help line below it.
void appendPixelStatus(std::string& out, const ViewerSettings& s, int displayH,
                       std::string_view path, int imgW, int imgH, std::string_view label,
                       std::size_t index, std::size_t count) {
  const int row = displayH / s.cell.height + 3;
  appendStatusLine(out, row, path, imgW, imgH, label, index, count);
  appendHelpLine(out, row + 1, false);
}

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The renderer turns and inverts the picture itself, so it gets the picture
// as decoded; only the turned size is needed here, for the grid and the
// status line.
void appendTextFrame(std::string& out, const ViewerSettings& s, const ReducedPicture& decoded,
                     std::string_view path, std::size_t index, std::size_t count, int termW,
                     int termH) {
  int imgW = decoded.width;
  int imgH = decoded.height;
  if (isQuarterTurn(s.rotate)) std::swap(imgW, imgH);
  const auto [w, h] = textGridSize(imgW, imgH, s.width, s.height, termW, termH);

  ImageRenderer renderer;
  renderer.width = w;
  renderer.height = h;
  renderer.mode = s.mode;
  renderer.invert = s.invert;
  renderer.character = s.character;
  renderer.rotate = s.rotate;
  renderer.asciiChars = s.asciiChars;
  renderer.dither = s.dither;
  // A terminal can claim any size (65535 x 65535 cells): the frame gets the
  // bound a single picture has, and the viewer goes on.
  if (renderingBytes(renderer) > static_cast<double>(pictureMemoryBudget())) {
    out += "Error: " + std::to_string(w) + "x" + std::to_string(h) +
           " cells do not fit in memory\n";
    return;
  }

  out += textHome;
  const int lines = static_cast<int>(appendTerminalLines(renderer, decoded.image, out, "\r"));
  appendStatusLine(out, lines + 1, path, imgW, imgH, upperCase(s.mode), index, count);
  appendHelpLine(out, lines + 2, true);
}

void appendPixelFrame(std::string& out, const ViewerSettings& s, ReducedPicture& reduced,
                      std::string_view path, std::size_t index, std::size_t count, int termW,
                      int termH) {
  Image& decoded = reduced.image;
  const bool sixel = s.mode == "sixel";
  if (sixel && !s.sixelAllowed) {
    out += statusStart;
    out += "Sixel not supported by this terminal (";
    appendEscapedControls(out, s.termProgram);
    out += ")\x1b[0m\n";
    return;
  }

  Image turned;
  const Image& rotated = rotateImage(decoded, s.rotate, turned);
  Image& picture = &rotated == &decoded ? decoded : turned;
  if (s.invert) invertColors(picture);
  int imgW = reduced.width;
  int imgH = reduced.height;
  if (isQuarterTurn(s.rotate)) std::swap(imgW, imgH);

  // width and height go in as pixels here, not multiplied by the cell size.
  const auto [displayW, displayH] = calculateTGPSize(imgW, imgH, s.width, s.height, termW, termH,
                                                     statusLinesInteractive, s.cell, s.scale);
  const Image resized = resize(picture, displayW, displayH);
  if (resized.empty()) {
    out += "Error: failed to resize image\n";
    return;
  }

  const std::size_t start = out.size();
  if (sixel) {
    try {
      encodeSixel(out, resized, displayW, displayH, s.dither);
    } catch (const std::exception& e) {
      out.resize(start);
      appendMessage(out, "Error encoding sixel: ", exceptionText(e));
      return;
    }
  } else {
    std::string payload;
    try {
      payload = pngBase64(resized);
    } catch (const PngEncodeError& e) {
      appendMessage(out, "Error encoding image: ", e.reason());
      return;
    } catch (const std::exception& e) {
      appendMessage(out, "Error encoding image: ", exceptionText(e));
      return;
    }
    // The Kitty protocol whatever the terminal: the viewer never uses the
    // iTerm2 escape.
    appendTGPKitty(out, payload);
  }

  appendPixelStatus(out, s, displayH, path, imgW, imgH, sixel ? "SIXEL" : "TGP", index, count);
}

// The size in pixels the frame resizes the upright picture to, for a
// reduced decode; 0 x 0 where the full picture is needed (dithering works
// on it before the resize).
std::pair<int, int> frameTarget(const ViewerSettings& s, int uprightW, int uprightH, int termW,
                                int termH) {
  const bool quarter = isQuarterTurn(s.rotate);
  int imgW = quarter ? uprightH : uprightW;
  int imgH = quarter ? uprightW : uprightH;
  int tw = 0, th = 0;
  if (isPixelMode(s.mode)) {
    std::tie(tw, th) = calculateTGPSize(imgW, imgH, s.width, s.height, termW, termH,
                                        statusLinesInteractive, s.cell, s.scale);
  } else {
    if (s.dither) return {0, 0};
    const auto [w, h] = textGridSize(imgW, imgH, s.width, s.height, termW, termH);
    tw = w;
    th = 2 * h;
  }
  if (quarter) std::swap(tw, th);
  return {tw, th};
}

}  // namespace

std::pair<int, int> textGridSize(int imgW, int imgH, int width, int height, int termW, int termH) {
  // 64-bit intermediates: 2 x imgW x rows can pass 2^31 for wide pictures.
  using Wide = std::int64_t;
  Wide w = width;
  Wide h = height;
  const Wide free = static_cast<Wide>(termH) - 4;
  if (w > 0 && h == 0) {
    h = imgW > 0 ? (imgH * w / imgW) / 2 : 0;
  } else if (h > 0 && w == 0) {
    w = imgH > 0 ? 2 * static_cast<Wide>(imgW) * h / imgH : termW;
  } else if (w > 0 && h > 0) {
    // both as requested
  } else {
    w = termW;
    h = imgW > 0 ? (imgH * static_cast<Wide>(termW) / imgW) / 2 : free;
  }
  // A decoded picture never has a width without a height; the imgH test
  // only keeps the division defined.
  if (imgW > 0 && imgH > 0 && h > free) {
    h = free;
    w = 2 * static_cast<Wide>(imgW) * free / imgH;
  }
  if (w > termW) {
    w = termW;
    if (imgW > 0) h = (imgH * static_cast<Wide>(termW) / imgW) / 2;
  }
  return {static_cast<int>(w), static_cast<int>(h)};
}

void writeFrame(const FrameWriter& write, const ViewerSettings& settings,
                const std::vector<std::string>& files, std::size_t index, int termW, int termH) {
  const bool kitty = settings.mode == "tgp";
  write(kitty ? clearScreenAndKittyPictures : clearScreen);
  const std::string& path = files[index];
  std::string out;
  try {
    // Declared before the streamed picture, so that its worker has stopped
    // reading the pixels before they are freed.
    ReducedPicture decoded;
    // A Kitty picture shown as decoded is sent while it is decoded; a turned
    // or inverted one needs the whole picture first.
    std::optional<StreamedKittyPicture> streamed;
    if (kitty && settings.rotate == 0 && !settings.invert) {
      streamed.emplace(
          [&](int w, int h) {
            return calculateTGPSize(w, h, settings.width, settings.height, termW, termH,
                                    statusLinesInteractive, settings.cell, settings.scale);
          },
          write);
    }
    try {
      decoded = decodeFileForSize(
          path, [&](int w, int h) { return frameTarget(settings, w, h, termW, termH); },
          streamed ? &*streamed : nullptr,
          settings.regularFilesOnly ? FileAccess::regularOnly : FileAccess::any);
    } catch (const std::exception& e) {
      // The decoder has given the picture up; this waits until the
      // unfinished transfer is closed.
      if (streamed) streamed->abandon();
      appendMessage(out, "Error: ", exceptionText(e));
      write(out);
      return;
    }
    const auto outcome = streamed ? streamed->finish() : StreamedKittyPicture::Outcome::notStarted;
    if (outcome != StreamedKittyPicture::Outcome::notStarted) {
      if (outcome == StreamedKittyPicture::Outcome::sent) {
        appendPixelStatus(out, settings, streamed->displayHeight(), path, decoded.width,
                          decoded.height, "TGP", index, files.size());
      } else {
        appendMessage(out, streamed->errorPrefix(), streamed->errorReason());
      }
      write(out);
      return;
    }
    if (isPixelMode(settings.mode)) {
      appendPixelFrame(out, settings, decoded, path, index, files.size(), termW, termH);
    } else {
      appendTextFrame(out, settings, decoded, path, index, files.size(), termW, termH);
    }
  } catch (const std::exception& e) {
    // Out of memory half-way through a frame: show why instead of a torn
    // picture, and let the user page on.
    out.clear();
    appendMessage(out, "Error: ", exceptionText(e));
  }
  write(out);
}

void appendFrame(std::string& out, const ViewerSettings& settings,
                 const std::vector<std::string>& files, std::size_t index, int termW, int termH) {
  writeFrame([&](std::string_view text) { out += text; }, settings, files, index, termW, termH);
}

}  // namespace tovi
