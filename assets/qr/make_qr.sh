#!/bin/sh
# Draws the picture that `tovi --qr` shows: a QR code of the donation address
# in src/info/settings.h, 405 x 405 pixels, as a progressive RGB JPEG without
# metadata. qrencode draws the code, ImageMagick turns it into RGB pixels and
# cjpeg writes the JPEG. Run it again whenever the address changes; the build
# embeds donation_qr.jpg into the program.
set -eu
cd "$(dirname "$0")"

url=$(sed -n 's/^inline constexpr const char\* donationURL = "\(.*\)";$/\1/p' ../../src/info/settings.h)
[ -n "$url" ] || { echo "make_qr.sh: donationURL not found in src/info/settings.h" >&2; exit 1; }

size=405
# Level Q survives the JPEG's ringing at the module edges with room to spare.
level=Q
modules=$(qrencode -l "$level" -s 1 -m 0 -o - "$url" | identify -format '%w' -)

# The largest whole module size in pixels that fills the picture exactly,
# with an equal quiet zone of at least four modules on every side.
scale=$((size / (modules + 8)))
while [ "$scale" -gt 0 ]; do
  total=$((size / scale))
  if [ $((size % scale)) -eq 0 ] && [ $(((total - modules) % 2)) -eq 0 ]; then
    break
  fi
  scale=$((scale - 1))
done
[ "$scale" -gt 0 ] || { echo "make_qr.sh: no module size fits $size pixels" >&2; exit 1; }
margin=$(((size / scale - modules) / 2))

qrencode -l "$level" -s "$scale" -m "$margin" -o - "$url" |
  convert png:- -type TrueColor ppm:- |
  cjpeg -progressive -optimize -quality 92 >donation_qr.jpg

echo "donation_qr.jpg: $url, $modules modules of $scale px, quiet zone $margin modules" >&2
