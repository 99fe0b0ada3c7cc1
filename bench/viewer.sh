#!/usr/bin/env bash
# Paging speed of the interactive viewer: how long a key press takes until
# the next frame is complete, against decoding the same photo alone.
#
#   bench/viewer.sh [--build DIR] [--keys N] [photos...]
#
# Two measurements per photo and mode (rgb, 256, grayscale, ascii, tgp):
#   in process  tovi_bench's BM_ViewerFrame (read, decode, resample, cells or
#               PNG, status lines) against BM_DecodeFile, CPU and wall time;
#   on a pty    the real binary in an 80 x 24 pseudo-terminal: the time from
#               writing "n" or "p" to the master until the frame's help line
#               has arrived, median of N key presses per photo.
# Without photos it makes four 4000 x 3000 JPEGs (quality 90) from
# mate-backgrounds with ImageMagick into a temporary directory.
set -eu
set -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

build="$root/build/release"
keys=8
photos=()

usage() { sed -n 's|^#   \(bench/viewer.sh .*\)|usage: \1|p' "$0"; }

while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?--build needs a directory}; shift 2 ;;
    --build=*) build=${1#*=}; shift ;;
    --keys) keys=${2:?--keys needs a number}; shift 2 ;;
    --keys=*) keys=${1#*=}; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; photos+=("$@"); break ;;
    -*) echo "viewer.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) photos+=("$1"); shift ;;
  esac
done
case "$keys" in ''|*[!0-9]*|0) echo "viewer.sh: --keys wants a positive number" >&2; exit 2 ;; esac

note() { printf '%s\n' "$*" >&2; }
command -v python3 >/dev/null 2>&1 || { note "viewer.sh: python3 is not installed"; exit 1; }
for bin in tovi bench/tovi_bench; do
  [ -x "$build/$bin" ] || { note "viewer.sh: no $bin in $build (build it, or --build DIR)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-bench-viewer.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# shellcheck source=bench/common.sh
. "$(dirname "$0")/common.sh"

# The viewer pages through one directory: link the photos into one.
mkdir -p "$work/photos"
if [ ${#photos[@]} -eq 0 ]; then
  command -v convert >/dev/null 2>&1 || { note "viewer.sh: ImageMagick's convert is needed to make the photos"; exit 1; }
  i=0
  for src in "$mate/abstract/Elephants_5640x3172.jpg" "$mate/nature/TwoWings.jpg" \
             "$mate/nature/Storm.jpg" "$mate/nature/RainDrops.jpg"; do
    [ -f "$src" ] || { note "viewer.sh: $src is missing (install mate-backgrounds)"; exit 1; }
    i=$((i + 1))
    convert "$src" -resize '4000x3000!' -quality 90 "$work/photos/photo$i.jpg"
  done
else
  i=0
  for p in "${photos[@]}"; do
    i=$((i + 1))
    ext=${p##*.}
    ln -s "$(cd "$(dirname "$p")" && pwd)/$(basename "$p")" "$work/photos/$(printf 'photo%02d' "$i").$ext"
  done
fi

python3 - "$build" "$work/photos" "$keys" <<'PY'
import json, os, pty, select, statistics, struct, subprocess, sys, termios, fcntl, time

build, photo_dir, keys = sys.argv[1], sys.argv[2], int(sys.argv[3])
tovi = os.path.join(build, 'tovi')
bench = os.path.join(build, 'bench', 'tovi_bench')
photos = sorted(os.path.join(photo_dir, n) for n in os.listdir(photo_dir))
modes = ['rgb', '256', 'grayscale', 'ascii', 'tgp']

def in_process(photo):
    env = dict(os.environ, BENCH_PHOTO=photo)
    out = subprocess.run([bench, '--benchmark_filter=BM_DecodeFile|BM_ViewerFrame/[0-4]/',
                          '--benchmark_format=json', '--benchmark_min_time=1'],
                         env=env, check=True, capture_output=True, text=True).stdout
    rows = {}
    for b in json.loads(out)['benchmarks']:
        name = 'decode' if b['name'].startswith('BM_DecodeFile') else b['label']
        rows[name] = (b['real_time'], b['cpu_time'])
    return rows

marker = b'quit\x1b[0m'

def read_frame(fd):
    """Reads until a frame's help line has arrived; only new bytes are searched."""
    buf = bytearray()
    while True:
        r, _, _ = select.select([fd], [], [], 60)
        if not r:
            raise RuntimeError('no frame within 60 s')
        start = max(0, len(buf) - len(marker))
        # A pty hands over at most 4 KiB per read; asking for 1 MiB would
        # make Python allocate (and free) 1 MiB each time, which made this
        # reader, not the viewer, the slow end for large Kitty frames.
        buf += os.read(fd, 65536)
        if buf.find(marker, start) >= 0:
            return

def on_pty(mode):
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', 24, 80, 0, 0))
        os.execv(tovi, [tovi, '-I', '--mode', mode, photo_dir])
    read_frame(fd)
    while termios.tcgetattr(fd)[3] & termios.ICANON:
        time.sleep(0.01)
    times = {p: [] for p in photos}
    index, step = 0, 1
    for _ in range(keys * len(photos)):
        if not 0 <= index + step < len(photos):
            step = -step
        start = time.perf_counter()
        os.write(fd, b'n' if step > 0 else b'p')
        read_frame(fd)
        index += step
        times[photos[index]].append((time.perf_counter() - start) * 1e3)
    os.write(fd, b'q')
    os.waitpid(pid, 0)
    os.close(fd)
    return {p: statistics.median(t) for p, t in times.items() if t}

results = {p: in_process(p) for p in photos}
pty_times = {m: on_pty(m) for m in modes}

print('in process (tovi_bench): frame against decode alone, 80 x 24 cells')
print(f"  {'photo':<14}{'mode':<11}{'wall ms':>9}{'x':>6}{'cpu ms':>9}{'x':>6}")
for p in photos:
    dw, dc = results[p]['decode']
    print(f"  {os.path.basename(p):<14}{'decode':<11}{dw:9.1f}{1:6.2f}{dc:9.1f}{1:6.2f}")
    for m in modes:
        fw, fc = results[p][m]
        print(f"  {'':<14}{m:<11}{fw:9.1f}{fw / dw:6.2f}{fc:9.1f}{fc / dc:6.2f}")
print()
print(f'on a pty: key to complete frame, median of the presses that landed on each photo')
print(f"  {'photo':<14}" + ''.join(f'{m:>11}' for m in modes) + f"{'decode':>11}")
for p in photos:
    dw = results[p]['decode'][0]
    cells = ''.join(f"{pty_times[m][p]:8.1f} ms" if p in pty_times[m] else f"{'-':>11}" for m in modes)
    print(f"  {os.path.basename(p):<14}{cells}{dw:8.1f} ms")
print(f"  {'x decode':<14}" + ''.join(
    f"{statistics.median(pty_times[m][p] / results[p]['decode'][0] for p in photos if p in pty_times[m]):11.2f}"
    for m in modes))
PY
