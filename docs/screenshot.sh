#!/usr/bin/env bash
# Redraws docs/screenshot.png: tovi showing assets/sample.png in a real xterm
# on a private virtual X server (Xvfb, no TCP listener), captured with
# ImageMagick's import and cropped to the xterm window.
#
#   docs/screenshot.sh [--tovi PATH] [--out FILE] [picture]
#
# Needs xvfb, xterm, imagemagick and a monospace TrueType font with the half
# block (fonts-dejavu-core).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
tovi="$root/build/release/tovi"
out="$root/docs/screenshot.png"
picture="$root/assets/sample.png"

while [ $# -gt 0 ]; do
  case "$1" in
    --tovi) tovi=${2:?--tovi needs a path}; shift 2 ;;
    --out) out=${2:?--out needs a path}; shift 2 ;;
    -h|--help) sed -n 's|^#   \(docs/screenshot.sh .*\)|usage: \1|p' "$0"; exit 0 ;;
    *) picture=$1; shift ;;
  esac
done

for tool in Xvfb xterm import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "screenshot.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$tovi" ] || { echo "screenshot.sh: no tovi binary at $tovi" >&2; exit 1; }

# The first display number with neither a lock file nor a socket.
display=""
for n in $(seq 90 199); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "screenshot.sh: no free X display number" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-shot.XXXXXX")
xvfb_pid=""
xterm_pid=""
cleanup() {
  # Only the two processes started here, and wait for them so that the
  # display number is free again when the script returns.
  for pid in $xterm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "screenshot.sh: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }

# The shell inside xterm types out the command line as a prompt would, runs
# it, hides the cursor and waits to be photographed. xterm's WINDOWID tells us
# which window to capture.
cat >"$work/show.sh" <<EOF
printf '%s\n' "\$WINDOWID" >"$work/windowid"
printf '\033[1;32m\$\033[0m tovi --mode rgb --width 80 %s\n' "$(basename "$picture")"
"$tovi" --mode rgb --width 80 "$picture"
printf '\033[?25l'
: >"$work/drawn"
sleep 30
EOF

DISPLAY=":$display" xterm -geometry 80x27+0+0 -fa 'DejaVu Sans Mono' -fs 11 \
  -bg '#1c1c1c' -fg '#d0d0d0' -bw 0 -b 8 -xrm 'XTerm*directColor: true' \
  -xrm 'XTerm*scrollBar: false' -e sh "$work/show.sh" >"$work/xterm.log" 2>&1 &
xterm_pid=$!
for _ in $(seq 100); do
  [ -e "$work/drawn" ] && break
  sleep 0.1
done
[ -e "$work/drawn" ] || { echo "screenshot.sh: xterm did not draw:" >&2; cat "$work/xterm.log" >&2; exit 1; }
sleep 0.5  # let xterm paint what it has read

mkdir -p "$(dirname "$out")"
import -display ":$display" -window "$(cat "$work/windowid")" "$out"
echo "screenshot.sh: wrote $out"
