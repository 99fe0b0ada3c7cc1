/*
 * Deflates one row height times, then writes the signature and the IHDR, IDAT and IEND chunks. The
 * compressed stream is gathered whole first because a chunk's length precedes its body; the raw
 * pixels never are.
 */
#include "support/flat_png.h"

#include <zlib.h>

#include <fstream>
#include <vector>

namespace tovi::testing {

void writeFlatPng(const std::string& path, std::uint32_t width, std::uint32_t height) {
  // Filter type 0 (none), then width samples of grey 128.
  std::vector<std::uint8_t> row(width + 1, 128);
  row[0] = 0;
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> out(1 << 20);
  for (std::uint32_t y = 0; y < height; ++y) {
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    // A filled buffer may leave output pending, so deflate runs again until space remains; on the
    // last row that also means Z_FINISH has ended the stream.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
      data.insert(data.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::ofstream file(path, std::ios::binary);
  const auto be32 = [&](std::uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    file.write(b, 4);
  };
  const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& body) {
    be32(static_cast<std::uint32_t>(body.size()));
    // The CRC covers type and body, not the length.
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    file.write(reinterpret_cast<const char*>(typed.data()), static_cast<std::streamsize>(typed.size()));
    be32(static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  };
  file.write("\x89PNG\r\n\x1a\n", 8);
  // After the sizes: 8 bits per sample, colour type 0 (grey), deflate, standard filtering, no
  // interlace.
  chunk("IHDR", {std::uint8_t(width >> 24), std::uint8_t(width >> 16), std::uint8_t(width >> 8),
                 std::uint8_t(width), std::uint8_t(height >> 24), std::uint8_t(height >> 16),
                 std::uint8_t(height >> 8), std::uint8_t(height), 8, 0, 0, 0, 0});
  chunk("IDAT", data);
  chunk("IEND", {});
}

}  // namespace tovi::testing
