#!/usr/bin/env bash
# Times tovi's pixel modes against peer tools on real photos, at the same
# size in pixels: Sixel (tovi --mode sixel, img2sixel, chafa -f sixels,
# timg -ps where this timg has it) and the Kitty graphics protocol
# (tovi --mode tgp, chafa -f kitty, timg -pk), and the photo's decoder alone
# at the scale tovi decodes it at. Also compares the size of tovi's Sixel
# stream with img2sixel's. Under `taskset -c 0,1` every command runs on
# those two cores (the affinity is inherited).
#
#   bench/compare_pixel.sh [--tovi PATH] [--pixels W] [--runs N] [photos...]
#
# W (default 720) must be a multiple of 360 for every tool to draw the same
# width: tovi counts 10 pixels per cell, chafa 8 when it cannot ask a
# terminal, timg 9. The drawn size of every command is measured from its
# output and printed, so any difference shows.
set -eu
set -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

tovi="$root/build/release/tovi"
pixels=720
runs=10
warmup=2
photos=()

usage() { sed -n 's|^#   \(bench/compare_pixel.sh .*\)|usage: \1|p' "$0"; }

while [ $# -gt 0 ]; do
  case "$1" in
    --tovi) tovi=${2:?--tovi needs a path}; shift 2 ;;
    --tovi=*) tovi=${1#*=}; shift ;;
    --pixels) pixels=${2:?--pixels needs a number}; shift 2 ;;
    --pixels=*) pixels=${1#*=}; shift ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --runs=*) runs=${1#*=}; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; photos+=("$@"); break ;;
    -*) echo "compare_pixel.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) photos+=("$1"); shift ;;
  esac
done

case "$pixels" in ''|*[!0-9]*|0) echo "compare_pixel.sh: --pixels wants a positive number" >&2; exit 2 ;; esac
case "$runs" in ''|*[!0-9]*|0) echo "compare_pixel.sh: --runs wants a positive number" >&2; exit 2 ;; esac

have() { command -v "$1" >/dev/null 2>&1; }
note() { printf '%s\n' "$*" >&2; }

for tool in hyperfine python3; do
  have "$tool" || { note "compare_pixel.sh: $tool is not installed (run scripts/setup --bench)"; exit 1; }
done
[ -x "$tovi" ] || { note "compare_pixel.sh: no tovi binary at $tovi (make build, or --tovi PATH)"; exit 1; }
[ $((pixels % 360)) -eq 0 ] || note "compare_pixel.sh: $pixels is not a multiple of 360; chafa and timg will draw other widths"

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-bench-pixel.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

if [ ${#photos[@]} -eq 0 ]; then
  [ -d "$mate" ] || { note "compare_pixel.sh: no photos named and $mate is missing (scripts/setup --bench)"; exit 1; }
  photos=(
    "$mate/nature/TwoWings.jpg"                    # baseline JPEG, 2560x1600
    "$mate/abstract/Elephants_3840x2160.jpg"       # progressive JPEG, 8.3 megapixels
    "$mate/desktop/Ubuntu-Mate-Cold-no-logo.png"   # RGB PNG, 1920x1280
    "$mate/nature/LadyBird.jpg"                    # JPEG, 2560x1600, many colours
    "$mate/nature/Wood.jpg"                        # baseline JPEG, 2560x1920
  )
  if have cwebp; then
    cwebp -quiet -q 80 "$mate/nature/LadyBird.jpg" -o "$work/LadyBird.webp"
    photos+=("$work/LadyBird.webp")                # lossy WebP, 2560x1600
  fi
fi
for photo in "${photos[@]}"; do
  [ -r "$photo" ] || { note "compare_pixel.sh: cannot read $photo"; exit 1; }
done

# Drawn size in pixels, from the output itself: the Sixel raster attributes,
# the Kitty s=/v= keys, or else the IHDR of the PNG carried by the Kitty
# chunks.
drawn_size() {
  python3 - "$1" <<'EOF'
import base64, re, struct, sys
data = open(sys.argv[1], "rb").read().decode("latin-1")
m = re.search(r'\x1bP[0-9;]*q"[0-9]+;[0-9]+;([0-9]+);([0-9]+)', data)
if m:
    print(f"{m.group(1)}x{m.group(2)}"); sys.exit()
# chafa sends its keys in a first sequence without payload.
chunks = re.findall(r"\x1b_G([^;\x1b]*);?([^\x1b]*)\x1b\\", data)
if chunks:
    keys = dict(kv.split("=", 1) for kv in chunks[0][0].split(",") if "=" in kv)
    if "s" in keys and "v" in keys:
        print(f"{keys['s']}x{keys['v']}"); sys.exit()
    payload = "".join(c[1] for c in chunks)
    head = base64.b64decode(payload[:64])
    if head[:8] == b"\x89PNG\r\n\x1a\n":
        w, h = struct.unpack(">II", head[16:24]); print(f"{w}x{h}"); sys.exit()
print("?")
EOF
}

# The decoder of the photo's format on its own, at the scale tovi decodes
# it at for a picture of W x H: a JPEG at the largest DCT reduction (1/2,
# 1/4, 1/8) that keeps at least 7/4 of W x H, as tovi's JPEG decoder
# chooses; a PNG in full with libspng (bench/png_decode_ref.cc); a WebP
# with dwebp at the drawn size, which libwebp scales while decoding.
png_ref=""
add_decoder() {
  local photo=$1 w=$2 h=$3 magic size fw fh denom d
  magic=$(od -An -tx1 -N12 "$photo" | tr -d ' \n')
  case "$magic" in
    ffd8ff*)
      have djpeg || return 0
      size=$(identify -format '%w %h' "$photo[0]" 2>/dev/null) || return 0
      fw=${size% *}; fh=${size#* }; denom=1
      for d in 8 4 2; do
        if [ $((4 * ((fw + d - 1) / d))) -ge $((7 * w)) ] && [ $((4 * ((fh + d - 1) / d))) -ge $((7 * h)) ]; then
          denom=$d; break
        fi
      done
      add dec "djpeg 1/$denom" "djpeg -scale 1/$denom $(quote "$photo")" ;;
    89504e470d0a1a0a*)
      if [ -z "$png_ref" ] && have c++ && pkg-config --exists spng 2>/dev/null; then
        # shellcheck disable=SC2046
        c++ -O2 -std=c++20 -o "$work/png_decode_ref" "$here/png_decode_ref.cc" \
          $(pkg-config --cflags --libs spng) 2>/dev/null && png_ref="$work/png_decode_ref"
      fi
      [ -n "$png_ref" ] && add dec "libspng RGBA8" "$(quote "$png_ref") $(quote "$photo")" ;;
    52494646????????57454250)
      have dwebp && add dec "dwebp -scale" "dwebp -quiet -scale $w $h -pam $(quote "$photo") -o -" ;;
  esac
  return 0
}

timg_sixel=no
if have timg && timg --help 2>&1 | grep -q "'s' = sixel"; then timg_sixel=yes; fi
have img2sixel || note "compare_pixel.sh: img2sixel is missing (package libsixel-bin); no Sixel peer of reference"
have chafa || note "compare_pixel.sh: chafa is not installed; skipping it"
have timg || note "compare_pixel.sh: timg is not installed; skipping it"
[ "$timg_sixel" = yes ] || ! have timg || note "compare_pixel.sh: this timg has no Sixel output; timg only in the Kitty group"

: >"$work/results.tsv"
: >"$work/meta.tsv"
cols=$((pixels / 10))
index=0
for photo in "${photos[@]}"; do
  index=$((index + 1))
  label=$(basename "$photo")
  # tovi decides the height from the aspect ratio; the peers get that box.
  if ! "$tovi" --mode sixel -w "$cols" "$photo" >"$work/tovi.out" 2>"$work/tovi.err"; then
    note "compare_pixel.sh: tovi failed on $photo: $(head -n 1 "$work/tovi.err"); skipping the photo"
    continue
  fi
  size=$(drawn_size "$work/tovi.out")
  height=${size#*x}
  p=$(quote "$photo")

  names=(); groups=(); commands=()
  add() { groups+=("$1"); names+=("$2"); commands+=("$3"); }
  add_decoder "$photo" "$pixels" "$height"
  add sixel "tovi sixel" "$(quote "$tovi") --mode sixel -w $cols $p"
  # Same palette budget as tovi (256 registers), no dithering in either.
  have img2sixel && add sixel "img2sixel" "img2sixel -w $pixels -h $height -p 256 -d none $p"
  # chafa without a terminal counts 8 x 8 pixels per cell; font ratio 1 keeps
  # the photo's proportions with such cells.
  chafa_box="--size $((pixels / 8))x1000 --font-ratio 1/1 --animate off --polite on"
  have chafa && add sixel "chafa sixels" "chafa -f sixels $chafa_box $p"
  [ "$timg_sixel" = yes ] && add sixel "timg -ps" "timg -ps -g$((pixels / 9))x1000 -U -I -E $p"
  add tgp "tovi tgp" "$(quote "$tovi") --mode tgp -w $cols $p"
  have chafa && add tgp "chafa kitty" "chafa -f kitty $chafa_box $p"
  # timg counts 9 x 18 pixels per cell when it cannot ask a terminal.
  have timg && add tgp "timg -pk" "timg -pk -g$((pixels / 9))x1000 -U -I -E $p"

  note "[$index/${#photos[@]}] $label at ${pixels}x$height pixels: ${#commands[@]} commands, $runs runs each"
  hf_args=()
  for i in "${!commands[@]}"; do
    eval "argv=(${commands[$i]})"
    # shellcheck disable=SC2154
    if ! "${argv[@]}" >"$work/out" 2>"$work/err"; then
      note "compare_pixel.sh: '${names[$i]}' failed on $label: $(head -n 1 "$work/err"); left out"
      continue
    fi
    drawn=$(drawn_size "$work/out")
    [ "${groups[$i]}" = dec ] && drawn="-"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$index" "$label" "${groups[$i]}" "${names[$i]}" \
      "$drawn" "$(wc -c <"$work/out")" >>"$work/meta.tsv"
    hf_args+=(-n "${names[$i]}" "${commands[$i]}")
  done
  [ ${#hf_args[@]} -gt 0 ] || continue
  # One hyperfine run per photo: both groups share the machine's conditions.
  hyperfine -N --warmup "$warmup" --runs "$runs" --style none \
    --export-json "$work/photo$index.json" "${hf_args[@]}" >&2
  printf '%s\t%s\n' "$index" "$work/photo$index.json" >>"$work/results.tsv"
done

[ -s "$work/results.tsv" ] || { note "compare_pixel.sh: nothing was measured"; exit 1; }

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
echo "tovi: $tovi | $(nproc) CPUs${cpu:+, $cpu} | target width $pixels pixels | load: $(cut -d' ' -f1-3 /proc/loadavg)"
if have chafa; then chafa --version 2>/dev/null | head -n 1 || true; fi
if have timg; then timg --version 2>&1 | head -n 1 | cut -d" " -f1-2 || true; fi
if have img2sixel; then img2sixel --version 2>&1 | head -n 1 || true; fi
echo "hyperfine: $runs runs after $warmup warm-up runs; mean ± standard deviation of wall time."
echo "tovi/x: tovi's mean (of the same group) / this row's mean, below 1: tovi is faster;"
echo "bytes tovi/x: size of tovi's output / this row's output. Per photo, tovi's mean over the"
echo "fastest peer's of its group and over the decoder alone's (the decoder's own row: tovi sixel)."

python3 - "$work/results.tsv" "$work/meta.tsv" <<'EOF'
import json, math, sys
meta = {}
for line in open(sys.argv[2], encoding="utf-8"):
    idx, label, group, name, size, nbytes = line.rstrip("\n").split("\t")
    meta[(idx, name)] = (label, group, size, int(nbytes))
def geomean(v): return math.exp(sum(math.log(x) for x in v) / len(v))
summary = {}
against = {}
for line in open(sys.argv[1], encoding="utf-8"):
    idx, path = line.rstrip("\n").split("\t")
    runs = {r["command"]: r for r in json.load(open(path))["results"]}
    label = meta[(idx, next(iter(runs)))][0]
    print(f"\n{label}")
    print(f"  {'tool':<14} {'mean ms':>9} {'± ms':>7} {'tovi/x':>7} {'cpu ms':>8} {'drawn':>9} {'bytes':>10} {'bytes tovi/x':>12}")
    decoder = next((r for n, r in runs.items() if meta[(idx, n)][1] == "dec"), None)
    for group in ("sixel", "tgp", "dec"):
        tovi = runs.get(f"tovi {group}") or (runs.get("tovi sixel") if group == "dec" else None)
        for name, r in runs.items():
            _, g, size, nbytes = meta[(idx, name)]
            if g != group: continue
            ratio = tovi["mean"] / r["mean"] if tovi else float("nan")
            if group == "dec":  # its output is raw pixels: no bytes to compare
                print(f"  {name:<14} {r['mean']*1e3:9.1f} {r['stddev']*1e3:7.1f} {ratio:7.2f}"
                      f" {(r['user'] + r['system'])*1e3:8.1f} {size:>9} {'-':>10} {'-':>12}")
                continue
            tbytes = meta[(idx, f"tovi {group}")][3] if tovi else float("nan")
            bratio = tbytes / nbytes if nbytes else float("nan")
            print(f"  {name:<14} {r['mean']*1e3:9.1f} {r['stddev']*1e3:7.1f} {ratio:7.2f}"
                  f" {(r['user'] + r['system'])*1e3:8.1f} {size:>9} {nbytes:10d} {bratio:12.2f}")
            if tovi and not name.startswith("tovi") and group != "dec":
                summary.setdefault(name, []).append((ratio, bratio))
    notes = []
    for group in ("sixel", "tgp"):
        tovi = runs.get(f"tovi {group}")
        peers = [r["mean"] for n, r in runs.items() if meta[(idx, n)][1] == group and not n.startswith("tovi")]
        if not tovi: continue
        if peers:
            notes.append(f"{group}: {tovi['mean'] / min(peers):.2f}x the fastest peer")
            against.setdefault(f"{group} / fastest peer", []).append(tovi["mean"] / min(peers))
        if decoder:
            notes.append(f"{tovi['mean'] / decoder['mean']:.2f}x the decoder")
            against.setdefault(f"{group} / decoder", []).append(tovi["mean"] / decoder["mean"])
    if notes: print("  " + ", ".join(notes))
if summary:
    print("\ngeometric mean over the photos")
    print(f"  {'tool':<14} {'wall tovi/x':>11} {'bytes tovi/x':>12}")
    for name, pairs in summary.items():
        print(f"  {name:<14} {geomean([w for w, _ in pairs]):11.2f} {geomean([b for _, b in pairs]):12.2f}  ({len(pairs)} photos)")
if against:
    print("\ntovi against the fastest peer and the decoder alone (largest over the photos)")
    for name, values in against.items():
        print(f"  {name:<24} {max(values):5.2f}")
EOF
