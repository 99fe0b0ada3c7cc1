#!/bin/sh
# Remakes docs/screenshot-sixel.png: xterm in VT340 mode under a private
# Xvfb, showing the sample picture through `tovi --mode sixel`.
set -eu
cd "$(dirname "$0")/.."
tovi=${TOVI:-build/release/tovi}
display=:93
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT INT TERM
sleep 1
DISPLAY=$display xterm -ti vt340 -xrm 'XTerm*decTerminalID: vt340' \
  -xrm 'XTerm*numColorRegisters: 256' -fa 'DejaVu Sans Mono' -fs 11 \
  -bg '#1e1e1e' -fg '#d0d0d0' -geometry 80x24 \
  -e sh -c "printf '\033[?25l\$ tovi --mode sixel -w 64 sample.png\n'; $tovi --mode sixel -w 64 assets/sample.png; sleep 20" &
term=$!
sleep 4
window=$(DISPLAY=$display xwininfo -root -tree | grep -i xterm | head -1 | awk '{print $1}')
DISPLAY=$display import -window "$window" docs/screenshot-sixel.png
kill "$term"
