// The PNG half of compare.sh's "decoder alone" row. There is no PNG command
// line tool as lean as djpeg or dwebp (ImageMagick's convert works in 16-bit
// quanta and spends most of its time outside the decoder), so this reads the
// file and decodes it with libspng to 8-bit RGBA, the pixels tovi's own PNG
// decoder gives, then writes the raw pixels to standard output. tovi's own
// decoder (whole-buffer inflate, SSE2 unfiltering) makes a full run faster
// than this row.
//
// Built by compare.sh at run time:
//   c++ -O2 -std=c++20 png_decode_ref.cc $(pkg-config --cflags --libs spng)

#include <spng.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

int fail(const char* what, int err) {
  std::fprintf(stderr, "png_decode_ref: %s: %s\n", what, spng_strerror(err));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: png_decode_ref FILE.png > pixels.rgba\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "png_decode_ref: cannot open %s\n", argv[1]);
    return 1;
  }
  const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};

  std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
  if (!ctx) return fail("context", SPNG_EMEM);
  if (int err = spng_set_png_buffer(ctx.get(), file.data(), file.size())) return fail("buffer", err);

  std::size_t size = 0;
  if (int err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return fail("header", err);
  std::vector<unsigned char> pixels(size);
  if (int err = spng_decode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_RGBA8,
                                  SPNG_DECODE_TRNS)) {
    return fail("decode", err);
  }
  // Written out so that the work cannot be optimised away and the reference
  // pays the same one write to /dev/null that djpeg and dwebp pay.
  if (std::fwrite(pixels.data(), 1, pixels.size(), stdout) != pixels.size()) return 1;
  return 0;
}
