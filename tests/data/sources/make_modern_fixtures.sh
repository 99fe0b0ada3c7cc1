#!/bin/sh
# The AVIF, HEIF, JPEG XL, SVG and QOI fixtures, written by each format's
# own Debian encoder from small source pictures (ImageMagick), with
# reference decodes by each format's own decoder (avifdec, heif-convert,
# djxl, rsvg-convert) beside them as NAME.ref.png. The packages:
# libavif-bin, libheif-examples, libheif-dev (for heif_turned.c),
# libjxl-tools, librsvg2-bin, qoi, imagemagick.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 64x48: red, green / blue, cream quadrants (tells every turn and mirror).
convert -size 64x48 xc:none \
  -fill '#d02020' -draw 'rectangle 0,0 31,23' -fill '#20b040' -draw 'rectangle 32,0 63,23' \
  -fill '#2040d0' -draw 'rectangle 0,24 31,47' -fill '#f0e0a0' -draw 'rectangle 32,24 63,47' \
  -alpha off -strip PNG24:modern_quadrants.png
# 64x48: an orange-to-blue gradient whose opacity falls from left to right.
convert -size 64x48 gradient:'#ff8000-#0040ff' \
  \( -size 48x64 gradient:white-black -rotate 90 \) \
  -alpha off -compose CopyOpacity -composite -depth 8 -strip PNG32:modern_alpha.png
# 64x48, 16 bits per channel: a smooth gradient that 8 bits cannot hold.
convert -size 64x48 gradient:'#102030-#e0c0a0' -depth 16 -strip PNG48:modern_gradient16.png
# The quadrants turned as irot 1 (a quarter counter-clockwise), and as
# irot 3 followed by imir 0 (a quarter clockwise, then top and bottom
# exchanged): what a viewer must show.
convert modern_quadrants.png -rotate -90 -strip avif_irot1.ref.png
convert modern_quadrants.png -rotate 90 -flip -strip avif_irot3_imir0.ref.png

avif() { avifenc -s 6 --min 0 --max 8 "$@" >/dev/null; }
avif -y 444 modern_quadrants.png avif_rgb.avif
avif -y 444 modern_alpha.png avif_alpha.avif
avif -y 444 -d 10 modern_gradient16.png avif_10bit.avif
avif -y 420 -d 12 modern_gradient16.png avif_12bit_420.avif
avif -y 444 --irot 1 modern_quadrants.png avif_irot1.avif
avif -y 444 --irot 3 --imir 0 modern_quadrants.png avif_irot3_imir0.avif
# A sequence of two frames, the quadrants and their mirror image.
convert modern_quadrants.png -flop -strip PNG24:"$tmp/flopped.png"
avif -y 444 modern_quadrants.png "$tmp/flopped.png" avif_sequence.avif
for f in avif_rgb avif_alpha avif_10bit avif_12bit_420; do
  avifdec -d 8 "$f.avif" "$tmp/$f.png" >/dev/null
  convert "$tmp/$f.png" -strip "$f.ref.png"
done

heif-enc -q 95 -p chroma=444 modern_quadrants.png -o heif_rgb.heic >/dev/null
heif-enc -q 95 -p chroma=444 modern_alpha.png -o heif_alpha.heic >/dev/null
heif-enc -q 95 -p chroma=444 -b 10 modern_gradient16.png -o heif_10bit.heic >/dev/null
gcc -o "$tmp/heif_turned" heif_turned.c $(pkg-config --cflags --libs libheif)
"$tmp/heif_turned" heif_orientation_6.heic 6
"$tmp/heif_turned" heif_orientation_7.heic 7
for f in heif_rgb heif_alpha heif_10bit heif_orientation_6 heif_orientation_7; do
  heif-convert "$f.heic" "$tmp/$f.png" >/dev/null
  convert "$tmp/$f.png" -depth 8 -strip "$f.ref.png"
done

cjxl -d 0.3 modern_quadrants.png jxl_rgb.jxl >/dev/null 2>&1
cjxl -d 0.3 modern_alpha.png jxl_alpha.jxl >/dev/null 2>&1
cjxl -d 0.3 modern_gradient16.png jxl_16bit.jxl >/dev/null 2>&1
# A JPEG recompressed losslessly: a container, with the JPEG's EXIF
# orientation 6 (a quarter clockwise) as the codestream's orientation.
cjxl jpeg_orientation_6.jpg jxl_orientation_6.jxl >/dev/null 2>&1
# Three frames in a bare codestream: only the first is shown.
convert modern_quadrants.png \( modern_quadrants.png -flop \) \( modern_quadrants.png -flip \) \
  -set delay 10 -loop 0 "$tmp/anim.gif"
cjxl "$tmp/anim.gif" jxl_anim.jxl >/dev/null 2>&1
for f in jxl_rgb jxl_alpha jxl_16bit jxl_orientation_6; do
  djxl "$f.jxl" "$tmp/$f.png" >/dev/null 2>&1
  convert "$tmp/$f.png" -depth 8 -strip "$f.ref.png"
done

# svg_*.svg are written by hand; svg_shapes.svgz is svg_shapes.svg gzipped.
gzip -9nc svg_shapes.svg > svg_shapes.svgz
rsvg-convert svg_shapes.svg -o "$tmp/svg.png"
convert "$tmp/svg.png" -strip svg_shapes.ref.png
rsvg-convert -w 256 -h 192 svg_shapes.svg -o "$tmp/svg4.png"
convert "$tmp/svg4.png" -strip svg_shapes_256.ref.png

# QOI by its reference encoder (qoiconv, package qoi) from the lossless PNG
# fixtures of make_fixtures.py: four channels, and three.
qoiconv png_rgba8.png qoi_rgba8.qoi
qoiconv png_rgb16.png qoi_rgb8.qoi
