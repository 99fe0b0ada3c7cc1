#include "info/qr_screen.h"

#include <string_view>

#include "encoding/png_encoder.h"
#include "errors/fatal.h"
#include "info/banner.h"
#include "info/settings.h"
#include "pixel/inline_image.h"
#include "pixel/picture_on_screen.h"
#include "pixel/prepare_image.h"
#include "sources/decode.h"
#include "terminal/escapes.h"
#include "terminal/profile.h"
#include "terminal/terminal.h"

namespace tovi {

namespace {

// The encoder words its failures for pictures in general; say which one.
std::string pngPayload(const Image& picture) {
  try {
    return pngBase64(picture);
  } catch (const PngEncodeError& e) {
    throw Fatal(std::string("Failed to encode QR image: ") + e.what());
  }
}

}  // namespace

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
  const int width = decoded.width();
  const int height = decoded.height();
  Image prepared;
  try {
    prepared = prepareImage(std::move(decoded), width, height, 0, false);
  } catch (const ResizeError& e) {
    throw Fatal(std::string("Failed to resize image: ") + e.what());
  }
  const std::string payload = pngPayload(prepared);

  // Every terminal but iTerm2 gets the Kitty sequences, understood or not.
  const std::size_t start = out.size();
  if (terminal.itermImages) {
    out.reserve(escapes::itermQrPicture.size() + payload.size() + 64);
    appendTGPITerm(out, payload, escapes::itermQrPicture);
  } else {
    appendTGPKitty(out, payload);
  }
  placePicture(out, start, prepared.height(), PicturePlace::cursor, terminal.pane);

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
