/* Writes a HEIF picture with an orientation, which libheif stores as irot and
   imir properties: heif_turned OUT.heic ORIENTATION (1..8, as in EXIF). The
   stored raster is a 64 x 48 picture of four coloured quadrants; a viewer
   that applies the properties shows it turned. Built and run by
   make_modern_fixtures.sh. */
#include <libheif/heif.h>
#include <stdio.h>
#include <stdlib.h>

static void check(struct heif_error e) {
  if (e.code != heif_error_Ok) {
    fprintf(stderr, "heif_turned: %s\n", e.message);
    exit(1);
  }
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int w = 64, h = 48;
  struct heif_context* ctx = heif_context_alloc();
  struct heif_encoder* encoder;
  check(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder));
  heif_encoder_set_lossy_quality(encoder, 95);
  heif_encoder_set_parameter_string(encoder, "chroma", "444");
  struct heif_image* image;
  check(heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image));
  check(heif_image_add_plane(image, heif_channel_interleaved, w, h, 8));
  int stride;
  uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  static const uint8_t colours[4][3] = {{0xd0, 0x20, 0x20}, {0x20, 0xb0, 0x40},
                                        {0x20, 0x40, 0xd0}, {0xf0, 0xe0, 0xa0}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = colours[(y >= h / 2) * 2 + (x >= w / 2)];
      for (int i = 0; i < 3; ++i) p[y * stride + x * 3 + i] = c[i];
    }
  }
  struct heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = (enum heif_orientation)atoi(argv[2]);
  check(heif_context_encode_image(ctx, image, encoder, options, NULL));
  check(heif_context_write_to_file(ctx, argv[1]));
  heif_encoding_options_free(options);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
  return 0;
}
