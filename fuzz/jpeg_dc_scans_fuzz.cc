// The AC-scan filter on arbitrary bytes (JPEGs made progressive by the
// engine's mutations of the seeds). The components it is given are the
// ones libjpeg draws with the 1 x 1 inverse DCT at 1/8 of the size, as the
// decoder gives them. Whenever it keeps a shorter stream, that stream
// must decode at 1/8 (without block smoothing) to exactly the pixels of
// the whole original at 1/8, whenever both decode; a filtered stream is
// shorter than the original and starts as a JPEG does.

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "sources/formats/jpeg_dc_scans.h"

namespace {

[[noreturn]] void finding() { std::abort(); }

struct Failure {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void onError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Failure*>(cinfo->err)->jump, 1); }

// Warnings are ignored as the decoder ignores them, but for the end of the
// data coming before the end of the picture, which it refuses.
void onMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) onError(cinfo);
}

struct Decoded {
  int width = 0, height = 0, components = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<int> dcOnly;  // component ids drawn with the 1 x 1 IDCT
};

// The only frame with setjmp; nothing in it has a destructor to skip.
bool decodeEighth(const std::uint8_t* data, std::size_t size, jpeg_decompress_struct& cinfo, Decoded& out,
                  std::uint8_t* rows, std::size_t rowsSize) {
  Failure* err = reinterpret_cast<Failure*>(cinfo.err);
  if (setjmp(err->jump)) return false;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (static_cast<std::uint64_t>(cinfo.image_width) * cinfo.image_height > (1u << 24)) return false;
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  cinfo.do_block_smoothing = FALSE;
  cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK ? JCS_CMYK : JCS_RGB;
  jpeg_calc_output_dimensions(&cinfo);
  out.dcOnly.clear();
  for (int i = 0; i < cinfo.num_components; ++i) {
    if (cinfo.comp_info[i].DCT_scaled_size == 1) out.dcOnly.push_back(cinfo.comp_info[i].component_id);
  }
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.components = cinfo.output_components;
  const std::size_t stride = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.components);
  if (stride * static_cast<std::size_t>(out.height) > rowsSize) return false;
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rows + stride * cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
  }
  return true;
}

std::optional<Decoded> decode(const std::uint8_t* data, std::size_t size, bool headerOnly = false) {
  jpeg_decompress_struct cinfo{};
  Failure err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = onMessage;
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = 64L << 20;
  Decoded out;
  static std::vector<std::uint8_t> rows(std::size_t{4} << 20);
  const bool ok = decodeEighth(data, size, cinfo, out, rows.data(), headerOnly ? 0 : rows.size());
  const bool whole = ok && !headerOnly;
  if (whole) {
    const std::size_t n = static_cast<std::size_t>(out.width) * out.height * out.components;
    out.pixels.assign(rows.data(), rows.data() + n);
  }
  jpeg_destroy_decompress(&cinfo);
  if (whole || (headerOnly && out.width > 0)) return out;
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
  // The components to filter, from the header alone.
  const std::optional<Decoded> header = decode(data, size, true);
  if (!header || header->dcOnly.empty()) return 0;

  std::vector<std::uint8_t> filtered;
  if (!tovi::dropAcScans({data, size}, header->dcOnly, filtered)) return 0;
  if (filtered.size() >= size || filtered.size() < 4) finding();
  if (filtered[0] != 0xFF || filtered[1] != 0xD8) finding();

  const std::optional<Decoded> whole = decode(data, size);
  const std::optional<Decoded> dc = decode(filtered.data(), filtered.size());
  if (!whole || !dc) return 0;
  if (whole->width != dc->width || whole->height != dc->height || whole->components != dc->components ||
      whole->pixels != dc->pixels) {
    finding();
  }
  return 0;
}
