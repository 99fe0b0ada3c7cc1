#!/usr/bin/env bash
# How long a step in the interactive viewer takes, from writing the key to
# the pty until the frame's last byte has been read from it, with the next
# picture made ahead (the viewer had time to prepare it) and without (its
# file was touched just before the key, so it is read again).
#
#   bench/step_latency.sh [--tovi BIN] [--steps N] [--size COLSxROWS] [photos...]
#
# Every mode (rgb, 256, ascii, tgp, sixel) on a pseudo-terminal of 160 x 50
# cells by default (cells of 10 x 20 pixels, so a pixel frame is up to 1600
# x 940). Before each key the viewer is left alone until it has used no CPU
# for 0.2 s, so whatever it makes ahead is done. Figures are the median and
# the largest of N steps per mode, both kinds.
# Without photos it makes twelve photos of 1280 to 2560 pixels (JPEG,
# quality 90) from mate-backgrounds with ImageMagick.
set -eu
set -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

tovi="$root/build/release/tovi"
steps=12
size=160x50
photos=()

usage() { sed -n 's|^#   \(bench/step_latency.sh .*\)|usage: \1|p' "$0"; }

while [ $# -gt 0 ]; do
  case "$1" in
    --tovi) tovi=${2:?--tovi needs a path}; shift 2 ;;
    --tovi=*) tovi=${1#*=}; shift ;;
    --steps) steps=${2:?--steps needs a number}; shift 2 ;;
    --steps=*) steps=${1#*=}; shift ;;
    --size) size=${2:?--size needs COLSxROWS}; shift 2 ;;
    --size=*) size=${1#*=}; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; photos+=("$@"); break ;;
    -*) echo "step_latency.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) photos+=("$1"); shift ;;
  esac
done
case "$steps" in ''|*[!0-9]*|0) echo "step_latency.sh: --steps wants a positive number" >&2; exit 2 ;; esac
case "$size" in *[0-9]x[0-9]*) ;; *) echo "step_latency.sh: --size wants COLSxROWS" >&2; exit 2 ;; esac

note() { printf '%s\n' "$*" >&2; }
command -v python3 >/dev/null 2>&1 || { note "step_latency.sh: python3 is not installed"; exit 1; }
[ -x "$tovi" ] || { note "step_latency.sh: no $tovi (build it, or --tovi BIN)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-bench-steps.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# shellcheck source=bench/common.sh
. "$here/common.sh"

mkdir -p "$work/photos"
if [ ${#photos[@]} -eq 0 ]; then
  command -v convert >/dev/null 2>&1 || { note "step_latency.sh: ImageMagick's convert is needed to make the photos"; exit 1; }
  i=0
  for name in nature/Aqua nature/Blinds nature/Dune nature/FreshFlower nature/Garden \
              nature/GreenMeadow nature/LadyBird nature/RainDrops nature/Storm \
              nature/TwoWings nature/Wood nature/YellowFlower; do
    src="$mate/$name.jpg"
    [ -f "$src" ] || { note "step_latency.sh: $src is missing (install mate-backgrounds)"; exit 1; }
    i=$((i + 1))
    # 1280 to 2560 pixels wide, in even steps.
    width=$((1280 + (i - 1) * 1280 / 11))
    convert "$src" -resize "${width}x" -quality 90 "$work/photos/$(printf 'photo%02d' "$i").jpg"
  done
else
  i=0
  for p in "${photos[@]}"; do
    i=$((i + 1))
    cp "$p" "$work/photos/$(printf 'photo%02d' "$i").${p##*.}"
  done
fi

python3 - "$tovi" "$work/photos" "$steps" "$size" <<'PY'
import fcntl, os, pty, select, statistics, struct, sys, termios, time

tovi, photo_dir, steps, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
cols, rows = (int(v) for v in size.split('x'))
photos = sorted(os.listdir(photo_dir))
modes = ['rgb', '256', 'ascii', 'tgp', 'sixel']
marker = b'quit\x1b[0m'  # the end of the help line: the frame's last bytes but a line feed

def read_frame(fd):
    """Reads until a frame's help line has arrived; only new bytes are searched."""
    buf = bytearray()
    while True:
        r, _, _ = select.select([fd], [], [], 60)
        if not r:
            raise RuntimeError('no frame within 60 s')
        start = max(0, len(buf) - len(marker))
        buf += os.read(fd, 65536)
        if buf.find(marker, start) >= 0:
            return

def cpu_ticks(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return int(fields[11]) + int(fields[12])

def settle(pid):
    """Waits until the viewer (all its threads) has used no CPU for 0.2 s."""
    last = cpu_ticks(pid)
    while True:
        time.sleep(0.2)
        now = cpu_ticks(pid)
        if now == last:
            return
        last = now

def run(mode):
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', rows, cols, 0, 0))
        os.execv(tovi, [tovi, '-I', '--mode', mode, photo_dir])
    read_frame(fd)
    while termios.tcgetattr(fd)[3] & termios.ICANON:
        time.sleep(0.01)
    times = {'prepared': [], 'read again': []}
    index, step = 0, 1
    for n in range(2 * steps):
        if not 0 <= index + step < len(photos):
            step = -step
        kind = 'prepared' if n % 2 == 0 else 'read again'
        settle(pid)
        if kind == 'read again':
            # A new modification time: the frame made ahead no longer stands
            # for the file.
            target = os.path.join(photo_dir, photos[index + step])
            os.utime(target, ns=(time.time_ns(), time.time_ns()))
        start = time.perf_counter()
        os.write(fd, b'n' if step > 0 else b'p')
        read_frame(fd)
        times[kind].append((time.perf_counter() - start) * 1e3)
        index += step
    os.write(fd, b'q')
    os.waitpid(pid, 0)
    os.close(fd)
    return times

print(f'step latency on a pty of {cols} x {rows} cells, {len(photos)} photos, '
      f'{steps} steps of each kind: key written to frame\'s last byte read, ms')
print(f"  {'mode':<8}{'prepared':>22}{'read again':>22}")
print(f"  {'':<8}{'median':>11}{'max':>11}{'median':>11}{'max':>11}")
for mode in modes:
    t = run(mode)
    p, r = t['prepared'], t['read again']
    print(f"  {mode:<8}{statistics.median(p):11.1f}{max(p):11.1f}"
          f"{statistics.median(r):11.1f}{max(r):11.1f}", flush=True)
PY
