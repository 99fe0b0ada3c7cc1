// JPEG through libjpeg-turbo, baseline and progressive, decoded straight into
// the picture's rows as RGBA, then turned upright by its EXIF orientation.
//
// libjpeg reports fatal errors through error_exit, which must not return. We
// longjmp back out of the library; everything that outlives the jump (the
// decompressor, the picture, the row table) lives in JpegDecoder, outside
// the frame that calls setjmp, and is released by its destructor.

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <array>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sources/formats/byte_reader.h"
#include "sources/formats/exif_orientation.h"
#include "sources/formats/format_list.h"
#include "sources/formats/format_support.h"
#include "sources/formats/jpeg_dc_scans.h"
#include "sources/formats/size_limit.h"

namespace tovi {

namespace {

// Crafted progressive files can hold thousands of tiny scans, each one a
// pass over the whole coefficient buffer; real encoders write about ten.
constexpr int maxScans = 500;

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so the library's pointer converts back
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

struct JpegDecoder {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  jpeg_progress_mgr progress{};
  bool created = false;
  Image image;
  std::unique_ptr<JSAMPROW[]> rows;
  int orientation = 1;
  const TargetSize* target = nullptr;
  DecodeObserver* observer = nullptr;
  bool observed = false;  // begin was called: rows are reported
  int fullWidth = 0;  // upright
  int fullHeight = 0;
  // At 1/8 of its size, a progressive picture decoded without the AC scans
  // of its full-resolution components (see dropAcScans).
  std::vector<std::uint8_t> dcScans;
  std::array<int, MAX_COMPONENTS> dcOnly{};
  std::size_t dcOnlyCount = 0;

  JpegDecoder() = default;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

[[noreturn]] void jumpOut(j_common_ptr cinfo, const char* message) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message, "%s", message);
  std::longjmp(err->jump, 1);
}

[[noreturn]] void onError(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  jumpOut(cinfo, text);
}

// Warnings are not printed. The one that matters is the end of the data
// before the end of the picture: libjpeg would pad the rest with grey, and
// we report the file as cut short instead. Damaged entropy data elsewhere
// is shown as libjpeg recovers it.
void onMessage(j_common_ptr cinfo, int level) {
  if (level < 0) {
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) jumpOut(cinfo, "unexpected EOF");
    cinfo->err->num_warnings++;
  }
}

void onOutputMessage(j_common_ptr) {}

void onProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->progressive_mode && d->input_scan_number > maxScans) {
    jumpOut(cinfo, "too many progressive scans");
  }
}

// Adobe writes CMYK and YCCK with every sample inverted (0 = full ink), other
// writers store plain ink amounts. Converted in place: CMYK and RGBA are both
// four bytes a pixel.
void cmykToRgba(Image& image, bool inverted) {
  std::uint8_t* p = image.data();
  const std::size_t n = image.byteSize();
  for (std::size_t i = 0; i < n; i += 4) {
    unsigned c = p[i], m = p[i + 1], y = p[i + 2], k = p[i + 3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    p[i] = static_cast<std::uint8_t>((c * k + 127) / 255);
    p[i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    p[i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    p[i + 3] = 255;
  }
}

// Orientations 5 to 8 turn the picture a quarter.
bool turnsQuarter(int orientation) { return orientation >= 5 && orientation <= 8; }

// Records the full upright size and, for a target, picks the largest DCT
// reduction that keeps at least 7/4 of the target in both directions.
void chooseScale(JpegDecoder& d) {
  const int w = static_cast<int>(d.cinfo.image_width);
  const int h = static_cast<int>(d.cinfo.image_height);
  const bool quarter = turnsQuarter(d.orientation);
  d.fullWidth = quarter ? h : w;
  d.fullHeight = quarter ? w : h;
  if (d.target == nullptr || !*d.target) return;
  auto [tw, th] = (*d.target)(d.fullWidth, d.fullHeight);
  if (quarter) std::swap(tw, th);
  if (tw <= 0 || th <= 0) return;
  for (const int denom : {8, 4, 2}) {
    const long long rw = (static_cast<long long>(w) + denom - 1) / denom;
    const long long rh = (static_cast<long long>(h) + denom - 1) / denom;
    if (4 * rw >= 7LL * tw && 4 * rh >= 7LL * th) {
      d.cinfo.scale_num = 1;
      d.cinfo.scale_denom = static_cast<unsigned>(denom);
      return;
    }
  }
}

// The identifiers of the components that the scale chosen draws with the
// 1 x 1 inverse DCT, into d.dcOnly; false when there are none.
bool dcOnlyComponents(JpegDecoder& d) {
  jpeg_calc_output_dimensions(&d.cinfo);
  d.dcOnlyCount = 0;
  for (int i = 0; i < d.cinfo.num_components && i < MAX_COMPONENTS; ++i) {
    const jpeg_component_info& c = d.cinfo.comp_info[i];
    if (c.DCT_scaled_size == 1) d.dcOnly[d.dcOnlyCount++] = c.component_id;
  }
  return d.dcOnlyCount > 0;
}

// The only frame that calls setjmp. No object with a destructor is created
// in it, so the jump skips nothing that needs cleaning up. Returns false
// after a library error, with the text in d.err.message.
bool decodeInto(JpegDecoder& d, Bytes data) {
  jpeg_decompress_struct& cinfo = d.cinfo;
  cinfo.err = jpeg_std_error(&d.err.pub);
  d.err.pub.error_exit = onError;
  d.err.pub.emit_message = onMessage;
  d.err.pub.output_message = onOutputMessage;
  if (setjmp(d.err.jump)) return false;

  d.created = true;
  jpeg_create_decompress(&cinfo);
  // Beyond the budget libjpeg would need a temporary file, which this build
  // does not have, so an oversized progressive file fails cleanly instead of
  // allocating its coefficient buffers.
  cinfo.mem->max_memory_to_use = static_cast<long>(pictureMemoryBudget());
  d.progress.progress_monitor = onProgress;
  cinfo.progress = &d.progress;
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);

  // Only the first APP1 counts: a second one is usually XMP.
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 1) {
      d.orientation = exifOrientation({m->data, m->data_length});
      break;
    }
  }

  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  checkPictureSize("jpeg", cinfo.image_width, cinfo.image_height);
  chooseScale(d);

  // At 1/8, a component drawn with the 1 x 1 inverse DCT needs only its DC
  // coefficients: its AC scans are left out and the header read again from
  // the bytes that remain. Block smoothing, which would guess the missing
  // AC coefficients, is off.
  if (cinfo.progressive_mode && cinfo.scale_denom == 8 && dcOnlyComponents(d) &&
      dropAcScans(data, {d.dcOnly.data(), d.dcOnlyCount}, d.dcScans)) {
    jpeg_abort_decompress(&cinfo);
    jpeg_mem_src(&cinfo, d.dcScans.data(), static_cast<unsigned long>(d.dcScans.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.do_block_smoothing = FALSE;
  }

  jpeg_start_decompress(&cinfo);
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  checkPictureSize("jpeg", width, height);
  d.image = Image::uninitialized(width, height);
  d.rows = std::make_unique_for_overwrite<JSAMPROW[]>(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) d.rows[y] = d.image.row(y);
  // Rows are final as they come only when nothing turns or converts them
  // afterwards.
  const bool upright = d.orientation < 2 || d.orientation > 8;
  if (d.observer != nullptr && upright && !cmyk &&
      (!cinfo.progressive_mode || d.observer->followsPicturesReadWholeFirst())) {
    d.observer->begin(ImageView(d.image), d.fullWidth, d.fullHeight);
    d.observed = true;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION done = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, d.rows.get() + done, cinfo.output_height - done) == 0) {
      jumpOut(reinterpret_cast<j_common_ptr>(&cinfo), "unexpected EOF");
    }
    if (d.observed) d.observer->rowsReady(static_cast<int>(cinfo.output_scanline));
  }
  if (cmyk) cmykToRgba(d.image, cinfo.saw_Adobe_marker);
  // No jpeg_finish_decompress: all rows are in, and a file that lacks only
  // its end-of-image marker still shows.
  return true;
}

bool sniffJpeg(Bytes data) { return startsWith(data, "\xff\xd8"); }

// Applies the EXIF orientation of the first APP1 segment; for a target,
// reduced by a power of two in the inverse DCT (see decodeBytesForSize).
ReducedPicture decodeJpeg(Bytes data, const DecodeRequest& request) {
  auto d = std::make_unique<JpegDecoder>();
  d->target = request.target;
  d->observer = request.observer;
  if (!decodeInto(*d, data)) {
    // The picture is freed with d.
    if (d->observed) d->observer->abandon();
    throw DecodeError(libraryError("jpeg", d->err.message));
  }
  ReducedPicture result;
  result.width = d->fullWidth;
  result.height = d->fullHeight;
  result.image = applyOrientation(std::move(d->image), d->orientation);
  return result;
}

// Marker segments with their lengths, and after each SOS the entropy-coded
// data, where 0xFF is always followed by 0x00 (a stuffed byte) or a restart
// marker until the next real marker. The picture ends with EOI, where
// libjpeg stops reading; an EXIF thumbnail's own EOI lies inside its APP1
// segment and is skipped with it.
class JpegEnd final : public PictureExtent {
 public:
  Reach advance(Bytes d) override {
    const std::uint64_t size = d.size();
    for (;;) {
      if (inScan_) {
        if (pos_ >= size) return needs(size + 1);
        const void* ff = std::memchr(d.data() + pos_, 0xFF, size - pos_);
        if (ff == nullptr) {
          pos_ = size;
          return needs(size + 1);
        }
        const std::uint64_t at = static_cast<const std::uint8_t*>(ff) - d.data();
        if (at + 1 >= size) {
          pos_ = at;
          return needs(at + 2);
        }
        const std::uint8_t next = d[at + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
          pos_ = at + 2;
        } else if (next == 0xFF) {
          pos_ = at + 1;  // a fill byte before the marker
        } else {
          pos_ = at;
          inScan_ = false;
        }
        continue;
      }
      // Between segments libjpeg skips anything up to the next 0xFF (with
      // a warning), and any number of 0xFF fill bytes before a marker code.
      while (pos_ < size && d[pos_] != 0xFF) ++pos_;
      while (pos_ + 1 < size && d[pos_ + 1] == 0xFF) ++pos_;
      if (pos_ + 1 >= size) return needs(pos_ + 2);
      const std::uint8_t marker = d[pos_ + 1];
      if (marker == 0xD9) return endsAt(pos_ + 2);  // EOI
      if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
        pos_ += 2;  // no length follows these
        continue;
      }
      if (pos_ + 4 > size) return needs(pos_ + 4);
      const std::uint32_t length = be16(&d[pos_ + 2]);
      if (length < 2) return broken("a marker segment shorter than its length field");
      pos_ += 2 + length;
      if (marker == 0xDA) inScan_ = true;  // SOS: its header, then the scan
    }
  }

 private:
  std::uint64_t pos_ = 2;
  bool inScan_ = false;
};

std::unique_ptr<PictureExtent> findJpegEnd(Bytes) { return std::make_unique<JpegEnd>(); }

}  // namespace

const Format jpegFormat{"jpeg", sniffJpeg, findJpegEnd, decodeJpeg, ".jpg .jpeg"};

}  // namespace tovi
