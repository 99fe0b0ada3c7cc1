#!/usr/bin/env bash
# Times tovi against two peer terminal image viewers (chafa, timg) and against
# the bare decoder, on real photos, at the same grid of text cells.
#
#   bench/compare.sh [--tovi PATH] [--width COLS] [--runs N] [--show-output] [photos...]
#
# Without photos it uses four from the mate-backgrounds package (a progressive
# and a baseline JPEG, an RGB and an RGBA PNG) plus a WebP made from a fifth
# with cwebp into a temporary directory. bench/README.md explains the columns
# and why each peer command line draws the same thing tovi draws.
set -eu
set -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

tovi="$root/build/release/tovi"
cols=80
runs=10
warmup=2
hyperfine_style=none
photos=()

usage() {
  sed -n 's|^#   \(bench/compare.sh .*\)|usage: \1|p' "$0"
}

while [ $# -gt 0 ]; do
  case "$1" in
    --tovi) tovi=${2:?--tovi needs a path}; shift 2 ;;
    --tovi=*) tovi=${1#*=}; shift ;;
    --width) cols=${2:?--width needs a number}; shift 2 ;;
    --width=*) cols=${1#*=}; shift ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --runs=*) runs=${1#*=}; shift ;;
    --show-output) hyperfine_style=basic; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; photos+=("$@"); break ;;
    -*) echo "compare.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) photos+=("$1"); shift ;;
  esac
done

case "$cols" in ''|*[!0-9]*) echo "compare.sh: --width wants a positive number" >&2; exit 2 ;; esac
case "$runs" in ''|*[!0-9]*) echo "compare.sh: --runs wants a positive number" >&2; exit 2 ;; esac

have() { command -v "$1" >/dev/null 2>&1; }
note() { printf '%s\n' "$*" >&2; }

# Nothing can be measured without these; scripts/setup --bench installs them.
for tool in hyperfine python3; do
  if ! have "$tool"; then
    note "compare.sh: $tool is not installed (run scripts/setup --bench)"
    exit 1
  fi
done
if [ ! -x "$tovi" ]; then
  note "compare.sh: no tovi binary at $tovi (build it with 'make build' or pass --tovi PATH)"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

if [ ${#photos[@]} -eq 0 ]; then
  if [ ! -d "$mate" ]; then
    note "compare.sh: no photos named and $mate is missing (install mate-backgrounds with scripts/setup --bench)"
    exit 1
  fi
  photos=(
    "$mate/abstract/Elephants_3840x2160.jpg"       # progressive JPEG, 8.3 megapixels
    "$mate/nature/TwoWings.jpg"                    # baseline JPEG, 2560x1600
    "$mate/desktop/Ubuntu-Mate-Cold-no-logo.png"   # RGB PNG, 1920x1280, 2 MB
    "$mate/desktop/Float-into-MATE.png"            # RGBA PNG (opaque), 1440x900
  )
  if have cwebp; then
    cwebp -quiet -q 80 "$mate/nature/LadyBird.jpg" -o "$work/LadyBird.webp"
    photos+=("$work/LadyBird.webp")                # lossy WebP, 2560x1600
  else
    note "compare.sh: cwebp is missing (package webp); no WebP photo this time"
  fi
fi
for photo in "${photos[@]}"; do
  if [ ! -r "$photo" ]; then
    note "compare.sh: cannot read $photo"
    exit 1
  fi
done

# Format from the file's first bytes, the way every tool here picks a decoder.
sniff() {
  local magic
  magic=$(od -An -tx1 -N12 "$1" | tr -d ' \n')
  case "$magic" in
    ffd8ff*) echo jpeg ;;
    89504e470d0a1a0a*) echo png ;;
    52494646????????57454250) echo webp ;;
    *) echo other ;;
  esac
}

describe() {
  if have identify; then
    identify -format '%wx%h %m %[interlace]' "$1[0]" 2>/dev/null |
      sed 's/ JPEG JPEG$/ JPEG progressive/; s/ JPEG None$/ JPEG baseline/; s/ None$//' || true
  fi
}

# --- the PNG decoder-alone reference ---------------------------------------

png_ref=""
build_png_ref() {
  if ! have c++ || ! pkg-config --exists spng 2>/dev/null; then
    note "compare.sh: cannot build the PNG reference decoder (needs c++ and libspng-dev); no decoder row for PNG"
    return
  fi
  # shellcheck disable=SC2046
  if c++ -O2 -std=c++20 -o "$work/png_decode_ref" "$here/png_decode_ref.cc" \
      $(pkg-config --cflags --libs spng) 2>"$work/png_ref.log"; then
    png_ref="$work/png_decode_ref"
  else
    note "compare.sh: building the PNG reference decoder failed:"
    cat "$work/png_ref.log" >&2
  fi
}

# --- one photo --------------------------------------------------------------

# Grid actually drawn: the widest line and the number of lines, counted in
# characters after escape sequences are removed.
grid_of() {
  python3 - "$1" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
plain = re.sub(r"\x1b(\[[0-9;?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|_[^\x1b]*\x1b\\)", "", text)
lines = [l for l in plain.split("\n") if l]
print(f"{max((len(l) for l in lines), default=0)}x{len(lines)}")
EOF
}

peak_kib() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null 2>/dev/null && tail -n 1 "$work/mem" || echo "?"
  else
    echo "?"
  fi
}

[ -x /usr/bin/time ] || note "compare.sh: /usr/bin/time is missing (package time); no peak memory column"
have chafa || note "compare.sh: chafa is not installed; skipping it"
have timg || note "compare.sh: timg is not installed; skipping it"

results="$work/results.tsv"
: >"$results"

index=0
for photo in "${photos[@]}"; do
  index=$((index + 1))
  format=$(sniff "$photo")
  label=$(basename "$photo")
  info=$(describe "$photo")

  # tovi decides the grid: --width COLS and rows derived from the aspect ratio
  # (half the pixel rows, as every cell stacks two pixels). The peers are then
  # given that exact grid.
  if ! "$tovi" --mode rgb --width "$cols" "$photo" >"$work/tovi.out" 2>"$work/tovi.err"; then
    note "compare.sh: tovi failed on $photo: $(head -n 1 "$work/tovi.err"); skipping the photo"
    continue
  fi
  rows=$(grep -c '' "$work/tovi.out" || true)
  if [ "$rows" -eq 0 ]; then
    note "compare.sh: tovi drew nothing for $photo; skipping the photo"
    continue
  fi
  geometry="${cols}x${rows}"
  p=$(quote "$photo")

  names=()
  commands=()
  add() { names+=("$1"); commands+=("$2"); }

  add "tovi" "$(quote "$tovi") --mode rgb --width $cols $p"
  if have chafa; then
    # vhalf: only the upper/lower half blocks, i.e. two stacked pixels per
    # cell in 24-bit colour like tovi; --stretch makes chafa fill exactly the
    # grid we give it (it is tovi's aspect-correct grid, so nothing is
    # distorted); -O 0 writes one colour escape per cell like tovi instead of
    # spending time compressing the output; --work 5 is chafa's default,
    # pinned; transparency is replaced by black as tovi does.
    chafa_common="-f symbols --symbols vhalf -c full --size $geometry --stretch --animate off --polite on -O 0 --work 5 -t 1 --bg black"
    add "chafa" "chafa $chafa_common $p"
    add "chafa --threads 1" "chafa $chafa_common --threads 1 $p"
  fi
  if have timg; then
    # -ph: half blocks in 24-bit colour; -g: the grid; -U: scale small
    # pictures up to the grid as tovi does; -I: image decoders only, no video
    # probing; -E: no cursor hide/show escapes; -b black: no terminal query
    # for the background colour, transparency over black as in tovi.
    add "timg" "timg -ph -g$geometry -U -I -E -b black $p"
  fi
  case "$format" in
    jpeg)
      if have djpeg; then
        add "decoder: djpeg -rgb" "djpeg -rgb $p"
        # And at the DCT reduction tovi's decoder picks for the grid's
        # pixels (a cell is one pixel wide, two high): the largest of 1/8,
        # 1/4, 1/2 that keeps at least 7/4 of them.
        size=$(identify -format '%w %h' "$photo[0]" 2>/dev/null || true)
        if [ -n "$size" ]; then
          fw=${size% *}; fh=${size#* }; denom=1
          for d in 8 4 2; do
            if [ $((4 * ((fw + d - 1) / d))) -ge $((7 * cols)) ] && [ $((4 * ((fh + d - 1) / d))) -ge $((14 * rows)) ]; then
              denom=$d; break
            fi
          done
          [ "$denom" -gt 1 ] && add "decoder: djpeg 1/$denom" "djpeg -scale 1/$denom -rgb $p"
        fi
      else
        note "compare.sh: djpeg is missing (package libjpeg-turbo-progs); no decoder row for $label"
      fi ;;
    webp)
      if have dwebp; then
        add "decoder: dwebp -pam" "dwebp -quiet -pam $p -o -"
      else
        note "compare.sh: dwebp is missing (package webp); no decoder row for $label"
      fi ;;
    png)
      [ -n "$png_ref" ] || [ -e "$work/png_ref.tried" ] || { build_png_ref; : >"$work/png_ref.tried"; }
      if [ -n "$png_ref" ]; then
        add "decoder: libspng RGBA8" "$(quote "$png_ref") $p"
      fi ;;
  esac

  note "[$index/${#photos[@]}] $label ($format) at $geometry cells: ${#commands[@]} commands, $runs runs each"

  # One untimed run of each: it must succeed, and the grid it draws and its
  # peak memory are recorded. A failing command is dropped with a message.
  hf_args=()
  kept=0
  for i in "${!commands[@]}"; do
    name=${names[$i]}
    # Word-split the command the way hyperfine will, without a shell.
    eval "argv=(${commands[$i]})"
    # shellcheck disable=SC2154
    if ! "${argv[@]}" >"$work/out" 2>"$work/err"; then
      note "compare.sh: '$name' failed on $label: $(head -n 1 "$work/err"); left out"
      continue
    fi
    case "$name" in
      decoder:*) grid="-" ;;
      *) grid=$(grid_of "$work/out") ;;
    esac
    mem=$(peak_kib "${argv[@]}")
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$index" "$label" "$name" "$grid" "$mem" "$info" >>"$work/meta.tsv"
    hf_args+=(-n "$name" "${commands[$i]}")
    kept=$((kept + 1))
  done
  [ "$kept" -gt 0 ] || continue

  # All commands for one photo in one hyperfine run, so they share the
  # machine's conditions (cache, frequency, other load) as far as possible.
  hyperfine -N --warmup "$warmup" --runs "$runs" --style "$hyperfine_style" \
    --export-json "$work/photo$index.json" "${hf_args[@]}" >&2
  printf '%s\t%s\n' "$index" "$work/photo$index.json" >>"$results"
done

[ -s "$results" ] || { note "compare.sh: nothing was measured"; exit 1; }

# --- start-up ---------------------------------------------------------------

# A 4 x 4 PNG costs nothing to decode or draw: what is left is starting the
# program (loading its libraries, relocating them) and ending it. The floor
# is a C program that only starts and exits; a C++ one that writes nothing
# to std::cout shows what loading the C++ runtime alone adds.
startup_json=""
if have cc && have c++ && have convert; then
  printf 'int main(void) { return 0; }\n' >"$work/bare.c"
  printf '#include <iostream>\nint main() { std::cout << ""; return 0; }\n' >"$work/bare.cc"
  if cc -O2 -o "$work/bare" "$work/bare.c" 2>/dev/null &&
      c++ -O2 -o "$work/bare_cxx" "$work/bare.cc" 2>/dev/null &&
      convert -size 4x4 xc:'#3070b0' "PNG24:$work/tiny.png" 2>/dev/null; then
    tiny=$(quote "$work/tiny.png")
    startup=(-n "bare C program" "$(quote "$work/bare")"
             -n "bare C++ program" "$(quote "$work/bare_cxx")"
             -n "tovi" "$(quote "$tovi") --mode rgb --width 4 $tiny")
    have chafa && startup+=(-n "chafa" "chafa -f symbols --symbols vhalf -c full --size 4x2 --animate off --polite on $tiny")
    have timg && startup+=(-n "timg" "timg -ph -g4x2 -I -E -b black $tiny")
    note "start-up: a 4 x 4 PNG, $((runs * 10)) runs each"
    hyperfine -N --warmup 20 --runs $((runs * 10)) --style "$hyperfine_style" \
      --export-json "$work/startup.json" "${startup[@]}" >&2 && startup_json="$work/startup.json"
  fi
else
  note "compare.sh: cc, c++ or convert is missing; no start-up comparison"
fi

# --- report -----------------------------------------------------------------

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
echo "tovi: $tovi | $(nproc) CPUs${cpu:+, $cpu} | load: $(cut -d' ' -f1-3 /proc/loadavg)"
if have chafa; then chafa --version 2>/dev/null | head -n 1 || true; fi
if have timg; then timg --version 2>&1 | head -n 1 | cut -d" " -f1-2 || true; fi
echo "hyperfine: $runs runs after $warmup warm-up runs. mean ± standard deviation of wall time;"
echo "tovi/x = tovi's mean / this row's mean (below 1: tovi is faster); cpu = user + system time."

python3 - "$results" "$work/meta.tsv" <<'EOF'
import json, math, sys

results_path, meta_path = sys.argv[1], sys.argv[2]
meta, photos = {}, {}
for line in open(meta_path, encoding="utf-8"):
    idx, label, name, grid, mem, info = line.rstrip("\n").split("\t")
    meta[(idx, name)] = (grid, mem)
    photos[idx] = f"{label}  {info}".rstrip()

def ms(seconds):
    return seconds * 1e3

def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))

summary = {}
for line in open(results_path, encoding="utf-8"):
    idx, path = line.rstrip("\n").split("\t")
    runs = {r["command"]: r for r in json.load(open(path))["results"]}
    tovi = runs.get("tovi")
    print()
    print(photos[idx])
    print(f"  {'tool':<24} {'mean ms':>9} {'± ms':>7} {'tovi/x':>7} {'cpu ms':>8} {'tovi/x':>7} {'peak MiB':>9}  grid")
    for name, r in runs.items():
        grid, mem = meta[(idx, name)]
        cpu = r["user"] + r["system"]
        wall_ratio = tovi["mean"] / r["mean"] if tovi else float("nan")
        cpu_ratio = (tovi["user"] + tovi["system"]) / cpu if tovi and cpu > 0 else float("nan")
        mib = f"{int(mem) / 1024:.1f}" if mem.isdigit() else "?"
        print(f"  {name:<24} {ms(r['mean']):9.1f} {ms(r['stddev']):7.1f} {wall_ratio:7.2f}"
              f" {ms(cpu):8.1f} {cpu_ratio:7.2f} {mib:>9}  {grid}")
        if tovi and name != "tovi" and cpu > 0:
            key = ("decoder at tovi's scale" if " 1/" in name else "decoder alone") if name.startswith("decoder:") else name
            summary.setdefault(key, []).append((wall_ratio, cpu_ratio))
    if tovi:
        tgrid = meta[(idx, "tovi")][0]
        odd = [n for n in runs if n != "tovi" and not n.startswith("decoder:") and meta[(idx, n)][0] != tgrid]
        if odd:
            print(f"  note: {', '.join(odd)} drew a different grid than tovi's {tgrid}")

if summary:
    print()
    print("geometric mean over the photos")
    print(f"  {'tool':<24} {'wall tovi/x':>11} {'cpu tovi/x':>11}")
    for name, pairs in summary.items():
        print(f"  {name:<24} {geomean([w for w, _ in pairs]):11.2f} {geomean([c for _, c in pairs]):11.2f}"
              f"  ({len(pairs)} photo{'' if len(pairs) == 1 else 's'})")
EOF

if [ -n "$startup_json" ]; then
  python3 - "$startup_json" <<'EOF'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
bare = runs["bare C program"]
print()
print("start-up: a 4 x 4 PNG (x/bare = this row's mean over the bare C program's)")
print(f"  {'tool':<24} {'mean ms':>9} {'± ms':>7} {'x/bare':>7}")
for name, r in runs.items():
    print(f"  {name:<24} {r['mean'] * 1e3:9.2f} {r['stddev'] * 1e3:7.2f} {r['mean'] / bare['mean']:7.2f}")
EOF
fi
