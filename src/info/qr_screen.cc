#include "info/qr_screen.h"

#include <string_view>

#include "encoding/png_encoder.h"
#include "errors/fatal.h"
#include "info/banner.h"
#include "info/settings.h"
#include "pixel/picture_protocols.h"
#include "pixel/prepare_image.h"
#include "plan/drawing_plan.h"
#include "sources/decode.h"
#include "terminal/escapes.h"
#include "terminal/profile.h"
#include "terminal/terminal.h"

namespace tovi {

std::string qrCodeText() {
  std::string text = "Scan to support TOVI!\n";
  text += donationURL;
  text += '\n';
  return text;
}

std::string qrScreen(std::span<const std::uint8_t> picture, const Environment& env, int (*year)(),
                     bool hyperlinks) {
  return qrScreen(picture, TerminalProfile::fromEnvironment(env), year, hyperlinks);
}

std::string qrScreen(std::span<const std::uint8_t> picture, const TerminalProfile& terminal,
                     int (*year)(), bool hyperlinks) {
  std::string out;
  if (picture.empty()) {
    out += "QR code is not available in this build.\nTo support TOVI, visit: ";
    out += donationURL;
    out += '\n';
    out += copyleft(year(), hyperlinks);
    return out;
  }

  Image decoded;
  try {
    decoded = decodeBytes(picture);
  } catch (const DecodeError& e) {
    out += "Error decoding QR: ";
    out += e.what();
    out += '\n';
    return out;
  }
  // Through the same Lanczos resampler as every inline image, at the
  // picture's own size: what is sent is 8-bit RGBA of 405 x 405 pixels.
  // Every terminal but iTerm2 gets the Kitty sequences, understood or not.
  DrawSettings settings;
  settings.mode = Mode::tgp;
  settings.terminal = terminal;
  Layout layout;
  layout.width = decoded.width();
  layout.height = decoded.height();
  const DrawingPlan plan = drawingPlan(settings, layout, Route::information, pictureProtocols());
  Image prepared;
  try {
    prepared = prepareImage(std::move(decoded), plan);
  } catch (const ResizeError& e) {
    throw Fatal(std::string("Failed to resize image: ") + e.what());
  }
  try {
    appendPicture(out, prepared, plan);
  } catch (const PngEncodeError& e) {
    // The encoder words its failures for pictures in general; say which one.
    throw Fatal(std::string("Failed to encode QR image: ") + e.what());
  }

  out += '\n';
  out += qrCodeText();
  out += '\n';
  return out;
}

int showQRCode(const TerminalProfile& terminal, int (*year)(), OutputSink& sink,
               std::span<const std::uint8_t> picture) {
  const std::string screen = qrScreen(picture, terminal, year, isTerminal(sink.fd()));
  return sink.write(screen);
}

}  // namespace tovi
