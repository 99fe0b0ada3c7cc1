#!/usr/bin/env bash
# What a real terminal shows: tovi's Sixel stream and chafa's, each made by
# the tool from the photo at the same width, drawn by xterm (-ti vt340, 256
# colour registers) on a private X server, captured, cropped to the picture
# and compared (PSNR, ImageMagick) with a Lanczos resize of the photo to the
# drawn size, composed over the terminal's black background. Also lists the
# registers each stream defines and its bytes, a band-pass PSNR that shows
# contour bands (see bench/README.md), and img2sixel's stream where it is
# installed (-p 256; its default diffusion with --dither, else -d none).
#
#   bench/sixel_fidelity.sh [--tovi PATH] [--pixels W] [--keep DIR] [--dither] [photos...]
#
# --keep DIR keeps the screenshots (tovi-NAME.png, chafa-NAME.png) and the
# references there, to look at for banding. --dither asks both tools for
# error diffusion. Without photos: a smooth two-colour gradient (made here
# with ImageMagick) and photos of mate-backgrounds, chosen for smooth areas
# of few hues (Wood, GreenTraditional, Flow) and for fine detail.
set -eu
set -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

tovi="$root/build/release/tovi"
pixels=640
keep=
dither=no
photos=()

usage() { sed -n 's|^#   \(bench/sixel_fidelity.sh .*\)|usage: \1|p' "$0"; }

while [ $# -gt 0 ]; do
  case "$1" in
    --tovi) tovi=${2:?--tovi needs a path}; shift 2 ;;
    --pixels) pixels=${2:?--pixels needs a number}; shift 2 ;;
    --keep) keep=${2:?--keep needs a directory}; shift 2 ;;
    --dither) dither=yes; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; photos+=("$@"); break ;;
    -*) echo "sixel_fidelity.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) photos+=("$1"); shift ;;
  esac
done
case "$pixels" in ''|*[!0-9]*|0) echo "sixel_fidelity.sh: --pixels wants a positive number" >&2; exit 2 ;; esac
[ $((pixels % 8)) -eq 0 ] || { echo "sixel_fidelity.sh: --pixels must be a multiple of 8 (chafa's cell)" >&2; exit 2; }

note() { printf '%s\n' "$*" >&2; }
for tool in Xvfb xterm chafa convert compare identify import; do
  command -v "$tool" >/dev/null 2>&1 || { note "sixel_fidelity.sh: $tool is not installed (scripts/setup --bench)"; exit 1; }
done
[ -x "$tovi" ] || { note "sixel_fidelity.sh: no tovi binary at $tovi"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-sixel-fidelity.XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
# shellcheck source=bench/common.sh
. "$here/common.sh"
[ -z "$keep" ] || mkdir -p "$keep"

if [ ${#photos[@]} -eq 0 ]; then
  convert -size 1280x800 gradient:'#1c2f4a-#e0a878' "$work/gradient.png"
  photos=("$work/gradient.png")
  for p in nature/Wood.jpg desktop/GreenTraditional.jpg abstract/Flow.png \
           nature/TwoWings.jpg nature/LadyBird.jpg desktop/Ubuntu-Mate-Cold-no-logo.png; do
    if [ -r "$mate/$p" ]; then photos+=("$mate/$p"); else note "sixel_fidelity.sh: $mate/$p is missing"; fi
  done
fi

# A private X server at 24 bits; -displayfd picks a free display number.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1400x1100x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { note "sixel_fidelity.sh: Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

# Draws a Sixel file in a fresh xterm, no border inside or around the window, at its
# top-left, and captures the picture's w x h pixels there.
shoot() {
  local six=$1 w=$2 h=$3 out=$4 pid
  rm -f "$work/drawn"
  xterm -ti vt340 -xrm 'XTerm*decTerminalID: vt340' -xrm 'XTerm*numColorRegisters: 256' \
    -b 0 -bw 0 -fa 'DejaVu Sans Mono' -fs 10 -bg black -fg white -geometry 200x80+0+0 \
    -e sh -c 'printf "\033[?25l\033[H\033[2J"; cat "$1"; touch "$2"; exec sleep 60' sh "$six" "$work/drawn" &
  pid=$!
  for _ in $(seq 200); do [ -e "$work/drawn" ] && break; sleep 0.05; done
  sleep 0.7
  import -window root -crop "${w}x${h}+0+0" +repage "$out"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

raster() { LC_ALL=C grep -a -o -m 1 '"1;1;[0-9]*;[0-9]*' "$1" | head -n 1 | cut -d';' -f3,4 | tr ';' x; }
registers() { LC_ALL=C grep -a -o '#[0-9]*;2;' "$1" | sort -u | wc -l; }
psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 || true; }
# Grey levels through a difference of Gaussians (sigma 2 less sigma 8):
# dither noise is finer and a slow colour shift coarser, so what is left of
# the difference to the reference is mostly contour bands.
bandpass() {
  convert "$1" -alpha off -depth 16 -colorspace gray -blur 0x2 \( "$1" -alpha off -depth 16 -colorspace gray \
    -blur 0x8 \) -compose Mathematics -define compose:args=0,-1,1,0.5 -composite "$2"
}
bandpsnr() { bandpass "$1" "$work/band-a.png"; bandpass "$2" "$work/band-b.png"; psnr "$work/band-a.png" "$work/band-b.png"; }
have_i2s=no
command -v img2sixel >/dev/null 2>&1 && have_i2s=yes

tovi_extra=(); chafa_extra=(--dither none); i2s_extra=(-d none)
[ "$dither" = yes ] && { tovi_extra=(--dither); chafa_extra=(--dither diffusion); i2s_extra=(); }

printf '%-28s %9s  %7s %6s %4s %8s  %7s %6s %4s %8s  %7s %6s %8s\n' picture drawn "tovi dB" band regs bytes \
  "chafa" band regs bytes "i2s dB" band bytes
for photo in "${photos[@]}"; do
  name=$(basename "${photo%.*}")
  TOVI_CELL_WIDTH=10 "$tovi" --mode sixel "${tovi_extra[@]}" -w $((pixels / 10)) "$photo" >"$work/tovi.six"
  # Without a terminal to ask, chafa counts 8 x 8 pixels a cell.
  chafa -f sixels "${chafa_extra[@]}" --size $((pixels / 8))x1000 --font-ratio 1/1 --animate off \
    --polite on "$photo" >"$work/chafa.six"
  tsize=$(raster "$work/tovi.six"); csize=$(raster "$work/chafa.six")
  w=${tsize%x*}; h=${tsize#*x}
  # chafa may round the height a pixel apart: compare the rows both draw.
  ch=${csize#*x}; [ "$ch" -lt "$h" ] && h=$ch
  convert "$photo" -filter Lanczos -resize "${w}x${tsize#*x}!" -crop "${w}x${h}+0+0" +repage -background black \
    -alpha remove -alpha off "$work/ref.png"
  shoot "$work/tovi.six" "$w" "$h" "$work/tovi.png"
  shoot "$work/chafa.six" "$w" "$h" "$work/chafa.png"
  if [ "$csize" != "$tsize" ]; then
    convert "$photo" -filter Lanczos -resize "${csize%x*}x$ch!" -crop "${w}x${h}+0+0" +repage -background black \
      -alpha remove -alpha off "$work/ref-chafa.png"
  else
    cp "$work/ref.png" "$work/ref-chafa.png"
  fi
  i2s_db=- i2s_band=- i2s_bytes=-
  if [ "$have_i2s" = yes ]; then
    img2sixel -w "$w" -h "${tsize#*x}" -p 256 "${i2s_extra[@]}" "$photo" >"$work/i2s.six"
    shoot "$work/i2s.six" "$w" "$h" "$work/i2s.png"
    i2s_db=$(printf '%.2f' "$(psnr "$work/ref.png" "$work/i2s.png")")
    i2s_band=$(printf '%.2f' "$(bandpsnr "$work/ref.png" "$work/i2s.png")")
    i2s_bytes=$(wc -c <"$work/i2s.six")
  fi
  printf '%-28s %9s  %7.2f %6.2f %4d %8d  %7.2f %6.2f %4d %8d  %7s %6s %8s\n' "$name" "$tsize" \
    "$(psnr "$work/ref.png" "$work/tovi.png")" "$(bandpsnr "$work/ref.png" "$work/tovi.png")" \
    "$(registers "$work/tovi.six")" "$(wc -c <"$work/tovi.six")" \
    "$(psnr "$work/ref-chafa.png" "$work/chafa.png")" "$(bandpsnr "$work/ref-chafa.png" "$work/chafa.png")" \
    "$(registers "$work/chafa.six")" "$(wc -c <"$work/chafa.six")" "$i2s_db" "$i2s_band" "$i2s_bytes"
  if [ -n "$keep" ]; then
    cp "$work/tovi.png" "$keep/tovi-$name.png"
    cp "$work/chafa.png" "$keep/chafa-$name.png"
    cp "$work/ref.png" "$keep/ref-$name.png"
    [ "$have_i2s" = no ] || cp "$work/i2s.png" "$keep/img2sixel-$name.png"
  fi
done
