// The streamed Kitty picture, driven as the JPEG decoder drives it: an
// opaque picture whose rows are released in arbitrary steps (the rows not
// yet released hold other bytes, so reading one early shows), shown at an
// arbitrary size. The sequences written must be Kitty chunks of 4096
// base64 characters but the last, the first carrying the transmit action,
// every one but the last the more-data flag, then one line feed; their
// base64 is a PNG that libspng decodes to exactly what resize() makes of
// the picture. Abandoned part way, the transfer ends with a last chunk
// and no line feed. KittyChunkStream alone, fed arbitrary bytes in
// arbitrary pieces, carries exactly those bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/base64.h"
#include "image/resample.h"
#include "pixel/inline_image.h"
#include "pixel/picture_protocols.h"
#include "pixel/streamed_picture.h"
#include "support/fuzz_input.h"
#include "support/spng_reference.h"
#include "terminal/escapes.h"

namespace {

using tovi::Image;

[[noreturn]] void finding() { std::abort(); }

struct Transfer {
  std::vector<std::uint8_t> payload;
  bool lineFeed = false;
};

// The chunks' payload, decoded; every rule of the chunking checked on the
// way.
Transfer readChunks(std::string_view s) {
  Transfer t;
  std::string base64;
  bool first = true, more = true;
  while (!s.empty()) {
    if (s == "\n") {
      if (more && !first) finding();  // a line feed before the last chunk
      t.lineFeed = true;
      break;
    }
    if (!more) finding();  // anything after the last chunk but the line feed
    const std::string_view start = first ? tovi::escapes::kittyFirstChunk : tovi::escapes::kittyNextChunk;
    if (!s.starts_with(start) || s.size() < start.size() + 2) finding();
    s.remove_prefix(start.size());
    if ((s[0] != '0' && s[0] != '1') || s[1] != ';') finding();
    more = s[0] == '1';
    s.remove_prefix(2);
    const std::size_t end = s.find("\x1b\\");
    if (end == std::string_view::npos) finding();
    const std::string_view text = s.substr(0, end);
    if (more ? text.size() != tovi::chunkSize : text.size() > tovi::chunkSize) finding();
    base64 += text;
    s.remove_prefix(end + 2);
    first = false;
  }
  if (more && !first) finding();  // chunks without a last one
  const auto bytes = tovi::base64Decode(base64);
  if (!bytes) finding();
  t.payload = *bytes;
  return t;
}

void checkChunkStream(tovi::fuzzing::FuzzInput& in) {
  std::string bytes = in.text(in.range(0, 12000));
  std::string out;
  tovi::KittyChunkStream stream([&](std::string_view sequence) { out += sequence; });
  for (std::size_t at = 0; at < bytes.size();) {
    // Once the input is used up, the rest goes in one piece.
    const std::size_t piece = in.left() == 0 ? bytes.size() - at
                                             : std::min<std::size_t>(bytes.size() - at, in.range(0, 5000));
    stream.add(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), piece);
    at += piece;
  }
  stream.finish();
  const Transfer t = readChunks(out);
  if (!t.lineFeed) finding();
  if (std::string_view(reinterpret_cast<const char*>(t.payload.data()), t.payload.size()) != bytes) {
    finding();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovi::fuzzing::FuzzInput in(data, size);
  if (in.flag()) {
    checkChunkStream(in);
    return 0;
  }
  const int showW = in.range(1, 96);
  const int showH = in.range(1, 96);
  const int abandonAt = in.flag() ? in.range(0, 100) : -1;  // percent of rows
  const Image picture = tovi::fuzzing::pictureFrom(in, 160, 120, true);
  const int w = picture.width(), h = picture.height();

  // The decoder's buffer: rows not yet released hold a pattern the picture
  // never has in every pixel (alpha 0).
  Image buffer = Image::zeroed(w, h);
  std::mutex mutex;
  std::string written;
  int askedW = 0, askedH = 0;
  tovi::DrawingPlan kitty;
  kitty.protocol = &tovi::kittyDirect;
  tovi::StreamedPicture streamed(
      kitty,
      [&](int fw, int fh) {
        askedW = fw;
        askedH = fh;
        return std::pair{showW, showH};
      },
      [&](std::string_view bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        written += bytes;
      });
  streamed.begin(tovi::ImageView(buffer), w, h);
  if (askedW != w || askedH != h) finding();
  int released = 0;
  bool abandoned = false;
  while (released < h) {
    if (abandonAt >= 0 && released * 100 >= abandonAt * h) {
      streamed.abandon();
      abandoned = true;
      break;
    }
    const int step = std::min(h - released, in.range(1, 40));
    std::memcpy(buffer.row(released), picture.row(released), picture.stride() * static_cast<std::size_t>(step));
    released += step;
    streamed.rowsReady(released);
  }
  const tovi::StreamedPicture::Outcome outcome = streamed.finish();
  if (streamed.displayWidth() != showW || streamed.displayHeight() != showH) finding();

  std::lock_guard<std::mutex> lock(mutex);
  if (abandoned) {
    // Abandoned: no picture is left standing; the sequences that went out
    // end with a last chunk and no line feed. The worker may also have
    // finished before it saw the abandon, when the rows it needed were in.
    if (outcome == tovi::StreamedPicture::Outcome::abandoned) {
      if (!written.empty() && readChunks(written).lineFeed) finding();
      return 0;
    }
  }
  if (outcome != tovi::StreamedPicture::Outcome::sent) finding();
  const Transfer t = readChunks(written);
  if (!t.lineFeed) finding();
  const std::optional<Image> shown = tovi::fuzzing::decodeWithLibspng(t.payload.data(), t.payload.size());
  if (!shown) finding();
  const Image expected = tovi::resize(picture, showW, showH);
  if (!tovi::fuzzing::samePixels(*shown, expected)) finding();
  return 0;
}
