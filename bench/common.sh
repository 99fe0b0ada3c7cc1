# Shared by the benchmark scripts; source it after `work` (a temporary
# directory) is set.

# Same surroundings for every tool: a UTF-8 locale (chafa falls back to ASCII
# symbols without one), a truecolour xterm in TERM/COLORTERM so no tool
# switches protocol on its own, no user configuration (chafa reads
# $XDG_CONFIG_HOME/chafa/config, timg and tovi take defaults from TIMG_* and
# TOVI_* variables).
export LC_ALL=C.UTF-8 TERM=xterm-256color COLORTERM=truecolor
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
unset TERM_PROGRAM KITTY_WINDOW_ID || true
for var in $(env | sed -n 's/^\(TOVI_[A-Za-z0-9_]*\)=.*/\1/p; s/^\(TIMG_[A-Za-z0-9_]*\)=.*/\1/p'); do
  unset "$var"
done

# Single-quotes a word for hyperfine's shell-style splitting of a command (-N
# runs commands without a shell, but still splits them into words).
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

mate=/usr/share/backgrounds/mate
