#!/bin/sh
# Small pictures for the command-line tests, written with ImageMagick.
set -eu
cd "$(dirname "$0")"
# 2x2: red, blue / green, white.
convert -size 2x2 xc:white -fill red -draw 'point 0,0' -fill blue -draw 'point 1,0' \
  -fill lime -draw 'point 0,1' -strip quad.png
# 1000x500 and 600x900 flat pictures for the sizing rules.
convert -size 1000x500 xc:'#808080' -strip wide.png
convert -size 600x900 xc:'#336699' -strip tall.png
# Not a picture, whatever the name says.
printf 'just some notes\n' > notes.png
