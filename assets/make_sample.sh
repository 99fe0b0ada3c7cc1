#!/bin/sh
# Draws the sample picture that `make run` shows: a sunset over mountains and
# a lake, made with ImageMagick so the repository owns every pixel of it.
set -eu
cd "$(dirname "$0")"
convert -size 640x400 gradient:'#1b2a6b'-'#ff9a3c' \
  \( -size 640x400 xc:none -fill '#ffe27a' -draw 'circle 430,250 430,205' -blur 0x2 \) -composite \
  -fill '#4a2f5e' -draw 'polygon 0,300 90,180 170,260 260,150 360,280 430,230 520,140 640,270 640,400 0,400' \
  -fill '#2b1d3d' -draw 'polygon 0,330 120,250 210,320 330,230 460,320 560,260 640,310 640,400 0,400' \
  \( -size 640x70 gradient:'#3c4f8f'-'#0d1330' \) -geometry +0+330 -composite \
  -fill '#ffd36b' -draw 'rectangle 380,340 480,343' -draw 'rectangle 395,352 465,354' -draw 'rectangle 410,364 450,366' \
  -strip -define png:compression-level=9 sample.png
