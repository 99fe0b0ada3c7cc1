#!/usr/bin/env bash
# Peak memory and time of tovi on inputs that once cost far more than their
# size: the small files of tests/data/hostile in every mode, legal pictures
# of absurd shapes, data broken at its first structure behind gigabytes of
# nothing (sparse files), and a compressed SVG followed by endless zeros.
# One run each, /usr/bin/time -f '%e %M', on this machine as it is:
#
#     bench/memory.sh                          # build/release/tovi
#     bench/memory.sh --tovi BIN --before OLD  # a second binary beside it
#
# Prints a Markdown table; the limit every run must stay under is the
# memory budget (half the physical memory, at most 1 GiB) and 64 MiB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tovi=$root/build/release/tovi
before=""
while [ $# -gt 0 ]; do
  case $1 in
    --tovi) tovi=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    *) echo "usage: $0 [--tovi BIN] [--before BIN]" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hostile=$root/tests/data/hostile

python3 - "$work" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
def flat_png(w, h, path):
    co = zlib.compressobj(9)
    row = b'\0' + bytes([128]) * w
    data = b''.join(co.compress(row) for _ in range(h)) + co.flush()
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0)))
        f.write(chunk(b'IDAT', data) + chunk(b'IEND', b''))
flat_png(16, 16000000, work + '/tall_16x16000000.png')
flat_png(16000000, 16, work + '/wide_16000000x16.png')
# 917 KB of gzip: an SVG whose comment inflates to 900 MiB, then a rectangle.
co = zlib.compressobj(9, zlib.DEFLATED, 31)
parts = [co.compress(b'<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><!--')]
parts += [co.compress(b'x' * (1 << 20)) for _ in range(900)]
parts.append(co.compress(b'--><rect width="10" height="10" fill="red"/></svg>') + co.flush())
open(work + '/comment_900MiB.svgz', 'wb').write(b''.join(parts))
PY
head -c 16 "$root/tests/data/sources/gif_plain.gif" > "$work/gif_then_zeros_2G.gif"
printf '\xff\xd8\xff\xe0' > "$work/jpeg_app0_then_zeros_3G.jpg"
printf 'II*\0\0\0\0\0' > "$work/tiff_header_then_zeros_2G.tif"
head -c 33 "$root/tests/data/sources/png_rgba8.png" > "$work/png_ihdr_then_zeros_3G.png"
truncate -s 2G "$work/gif_then_zeros_2G.gif" "$work/tiff_header_then_zeros_2G.tif"
truncate -s 3G "$work/jpeg_app0_then_zeros_3G.jpg" "$work/png_ihdr_then_zeros_3G.png"

# One run: "seconds peak-MiB outcome".
measure() {
  local bin=$1; shift
  local out
  out=$( { /usr/bin/time -f '%e %M' -o "$work/time" "$bin" "$@" > /dev/null 2> "$work/err" || true; } 2>&1)
  local t m
  read -r t m < <(tail -n 1 "$work/time")
  local said
  said=$(head -n 1 "$work/err" | sed 's/|/\\|/g' | cut -c1-70)
  printf '%s s, %d MiB%s' "$t" $((m / 1024)) "${said:+: $said}"
}
# The same through a shell pipeline (standard input that never ends).
measure_pipe() {
  local bin=$1 file=$2
  /usr/bin/time -f '%e %M' -o "$work/time" sh -c "cat '$file' /dev/zero | '$bin' --mode rgb -w 10 - > /dev/null 2> '$work/err'" || true
  local t m
  read -r t m < <(tail -n 1 "$work/time")
  local said
  said=$(head -n 1 "$work/err" | cut -c1-70)
  printf '%s s, %d MiB%s' "$t" $((m / 1024)) "${said:+: $said}"
}

budget_mib=$(awk '/MemTotal/ { m = int($2 / 2 / 1024); print (m > 1024 ? 1024 : m) }' /proc/meminfo)
echo "Limit: ${budget_mib} MiB budget + 64 MiB = $((budget_mib + 64)) MiB"
echo
if [ -n "$before" ]; then
  echo "| input | mode | before | now |"
  echo "|---|---|---|---|"
else
  echo "| input | mode | now |"
  echo "|---|---|---|"
fi
row() {
  local label=$1 mode=$2; shift 2
  if [ -n "$before" ]; then
    echo "| $label | $mode | $(measure "$before" "$@") | $(measure "$tovi" "$@") |"
  else
    echo "| $label | $mode | $(measure "$tovi" "$@") |"
  fi
}
for file in "$hostile"/* "$work"/tall_*.png "$work"/wide_*.png; do
  for mode in rgb sixel tgp; do
    row "$(basename "$file")" "$mode" --mode "$mode" "$file"
  done
done
for file in "$work"/*_then_zeros_*; do
  row "$(basename "$file")" rgb --mode rgb -w 5 "$file"
done
row comment_900MiB.svgz rgb --mode rgb -w 10 "$work/comment_900MiB.svgz"
for file in "$root/tests/data/sources/svg_shapes.svgz" "$work/png_ihdr_then_zeros_3G.png"; do
  if [ -n "$before" ]; then
    echo "| cat $(basename "$file") /dev/zero \\| tovi - | rgb | $(measure_pipe "$before" "$file") | $(measure_pipe "$tovi" "$file") |"
  else
    echo "| cat $(basename "$file") /dev/zero \\| tovi - | rgb | $(measure_pipe "$tovi" "$file") |"
  fi
done
