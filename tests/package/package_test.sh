#!/bin/sh
# package_test.sh BUILD_DIR SOURCE_DIR [hardened|plain]
# Makes the Debian package from a finished build with CPack and checks it
# without installing anything on this machine: the control fields, the
# licence in the copyright file, the unpacked program drawing a picture, its
# manual page rendered by man, its completion scripts loaded by bash, zsh
# and fish, lintian, and `cmake --install` into a scratch prefix giving the
# package's files. A hardened build (the third argument, default plain) must
# also leave lintian without a hardening tag.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
hardening=${3:-plain}
work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-package.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

# The package, made in the scratch folder.
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not make the package" >&2
  exit 1
fi
set -- "$work"/cpack/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "FAIL: cpack made no single .deb: $*" >&2
  exit 1
fi
deb=$1
echo "package: $(basename "$deb")"

# Control fields: the project's version, dependencies worked out from the
# program, the libraries loaded at run time recommended.
field() { dpkg-deb -f "$deb" "$1"; }
version="$(cache CMAKE_PROJECT_VERSION)-$(cache TOVI_PACKAGE_REVISION)"
[ "$(field Package)" = tovi ] || fail "Package is \"$(field Package)\""
[ "$(field Version)" = "$version" ] || fail "Version is \"$(field Version)\", not $version"
[ "$(field Section)" = graphics ] || fail "Section is \"$(field Section)\""
depends=$(field Depends)
for library in libc6 libstdc++6 libjpeg62-turbo; do
  case ", $depends" in
    *", $library "* | *", $library,"*) ;;
    *) fail "Depends lacks $library: $depends" ;;
  esac
done
recommends=$(field Recommends)
for library in libcurl4 libxcb1 libavif15 libheif1 libjxl0.7 librsvg2-2; do
  case ", $recommends," in
    *", $library,"*) ;;
    *) fail "Recommends lacks $library: $recommends" ;;
  esac
done
# Every library the sources open by soname is recommended.
for soname in $(sed -n 's/.*SharedLibrary [A-Za-z_]*[{(]"\([^"]*\)".*/\1/p' "$source"/src/sources/*.cc | sort -u); do
  owner=$(dpkg-query -S "*/$soname" 2>/dev/null | sed -n '1s/[:,].*//p')
  case ", $recommends," in
    *", $owner,"*) ;;
    *) fail "$soname (package \"$owner\") is loaded at run time but not recommended: $recommends" ;;
  esac
done
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | sed -n '$=')" -gt 2 ] || fail "no long description"

root=$work/root
dpkg-deb -x "$deb" "$root"
tovi=$root/usr/bin/tovi
doc=$root/usr/share/doc/tovi
[ -x "$tovi" ] || fail "no usr/bin/tovi"
for file in copyright changelog.gz changelog.Debian.gz README.md; do
  [ -s "$doc/$file" ] || fail "no usr/share/doc/tovi/$file"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$doc/copyright" ||
  fail "copyright is not in the machine-readable format"
# The licence: every file under LICENSE's holders and the MIT licence, whose
# stand-alone paragraph holds LICENSE's text after its copyright line (one
# space before each line, " ." for a blank one).
holders=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
awk -v RS= -F '\n' '$1 == "Files: *"' "$doc/copyright" >"$work/files.paragraph"
for line in "Copyright: $holders" "License: MIT"; do
  grep -qxF -e "$line" "$work/files.paragraph" || fail "the Files: * paragraph lacks \"$line\": $(cat "$work/files.paragraph")"
done
awk -v RS= -F '\n' '$1 == "License: MIT" && NF > 1 {
  paragraphs++
  for (i = 2; i <= NF; i++) print ($i == " ." ? "" : substr($i, 1, 1) == " " ? substr($i, 2) : "(not a continuation line) " $i)
} END { if (paragraphs != 1) print "(" paragraphs + 0 " stand-alone MIT paragraphs)" }' "$doc/copyright" >"$work/license.installed"
sed '1,/^Copyright (c) /d' "$source/LICENSE" | sed '/./,$!d' >"$work/license.expected"
if [ ! -s "$work/license.expected" ] || ! diff "$work/license.expected" "$work/license.installed" >"$work/license.diff"; then
  fail "the copyright file's MIT paragraph is not LICENSE's text (< LICENSE, > copyright): $(cat "$work/license.diff")"
fi
gzip -dc "$doc/changelog.Debian.gz" | head -n 1 | grep -q "^tovi ($version) " ||
  fail "changelog.Debian.gz does not begin with version $version"

# The unpacked program draws the picture as the build's program does, and
# prints the same banner.
picture=$source/tests/data/app/quad.png
if "$tovi" -m ascii -w 20 "$picture" >"$work/packaged.txt" 2>"$work/packaged.err"; then
  "$build/tovi" -m ascii -w 20 "$picture" >"$work/built.txt"
  [ -s "$work/packaged.txt" ] || fail "the packaged program drew nothing"
  cmp -s "$work/packaged.txt" "$work/built.txt" || fail "the packaged program draws differently from the build's"
  awk 'length($0) != 20 { bad = 1 } END { exit bad }' "$work/packaged.txt" ||
    fail "the packaged program's rows are not 20 characters wide"
else
  fail "the packaged program failed: $(cat "$work/packaged.err")"
fi
[ "$("$tovi" --version)" = "$("$build/tovi" --version)" ] || fail "the packaged program's banner differs"

# The manual page renders without a warning and names every option of the
# help screen, every TOVI_ variable the program reads, and the version.
manual=$root/usr/share/man/man1/tovi.1.gz
if [ -f "$manual" ]; then
  LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man --warnings -E UTF-8 -l "$manual" >/dev/null 2>"$work/man.err" ||
    fail "man could not render the manual page"
  [ ! -s "$work/man.err" ] || fail "man warns: $(cat "$work/man.err")"
  LC_ALL=C.UTF-8 MANWIDTH=2000 MANPAGER=cat man --nh --nj -E UTF-8 -l "$manual" >"$work/man.txt" 2>/dev/null
  for option in $("$tovi" --help | sed -n 's/^ *\(-[A-Za-z], \)\{0,1\}\(--[a-z-]*\).*/\2/p'); do
    grep -q -e "$option" "$work/man.txt" || fail "the manual page does not describe $option"
  done
  for variable in $(grep -o '"TOVI_[A-Z_]*"' "$source/src/app/env_defaults.cc" | tr -d '"'); do
    grep -q "$variable" "$work/man.txt" || fail "the manual page does not describe $variable"
  done
  tail -n 1 "$work/man.txt" | grep -q "tovi $(cache CMAKE_PROJECT_VERSION) " ||
    fail "the manual page's footer does not name version $(cache CMAKE_PROJECT_VERSION)"
else
  fail "no usr/share/man/man1/tovi.1.gz"
fi

# The completion scripts are those the packaged program prints, and they
# complete from it: `tovi --mo<TAB>` gives --mode.
bash_script=$root/usr/share/bash-completion/completions/tovi
zsh_script=$root/usr/share/zsh/vendor-completions/_tovi
fish_script=$root/usr/share/fish/vendor_completions.d/tovi.fish
for pair in "bash:$bash_script" "zsh:$zsh_script" "fish:$fish_script"; do
  shell=${pair%%:*}
  script=${pair#*:}
  "$tovi" completion "$shell" | cmp -s - "$script" || fail "the $shell script is not what the program prints"
done
# shellcheck disable=SC2016
PATH="$root/usr/bin:$PATH" bash --norc --noprofile -c '
  source "$1" || exit 1
  function=$(complete -p tovi | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
  [ -n "$function" ] || exit 1
  COMP_WORDS=(tovi --mo)
  COMP_CWORD=1
  COMP_LINE="tovi --mo"
  COMP_POINT=${#COMP_LINE}
  "$function"
  printf "%s\n" "${COMPREPLY[@]}"
' bash "$bash_script" >"$work/bash.txt" 2>"$work/bash.err" || fail "bash could not load the completion script: $(cat "$work/bash.err")"
grep -qx -e --mode "$work/bash.txt" || fail "bash completes tovi --mo to: $(cat "$work/bash.txt")"
PATH="$root/usr/bin:$PATH" fish --no-config -c 'source $argv[1]; complete -C "tovi --mo"' "$fish_script" \
  >"$work/fish.txt" 2>&1 || fail "fish could not load the completion script: $(cat "$work/fish.txt")"
grep -q -e '^--mode	' "$work/fish.txt" || fail "fish completes tovi --mo to: $(cat "$work/fish.txt")"
# zsh's compinit finds the script in the folder it is installed in and takes
# it for tovi.
# shellcheck disable=SC2016
zsh_function=$(zsh -f -c 'fpath=("$1" $fpath); autoload -U compinit; compinit -u -D; print -r -- ${_comps[tovi]}' \
  zsh "$(dirname "$zsh_script")" 2>&1) || true
[ "$zsh_function" = _tovi ] || fail "zsh's compinit does not take the script for tovi: $zsh_function"

# lintian, with its informational and pedantic tags: no error, no warning but
# the one every first upload gets (there is no bug for it to close), and in
# a hardened build no hardening tag. What it reports is printed for the
# record.
lintian -I -E --pedantic --tag-display-limit 0 --fail-on error "$deb" >"$work/lintian.txt" 2>&1 ||
  fail "lintian reports errors"
grep -v '^running with root privileges' "$work/lintian.txt" || true
grep '^W: ' "$work/lintian.txt" | grep -v ': initial-upload-closes-no-bugs ' >"$work/lintian.warnings" || true
[ ! -s "$work/lintian.warnings" ] || fail "lintian warns: $(cat "$work/lintian.warnings")"
if [ "$hardening" = hardened ]; then
  grep -E '^[A-Z]: [^ ]+: hardening-' "$work/lintian.txt" >"$work/lintian.hardening" || true
  [ ! -s "$work/lintian.hardening" ] || fail "the hardened program lacks hardening: $(cat "$work/lintian.hardening")"
fi

# cmake --install into a scratch prefix installs the package's files, the
# same bytes but for the program, which the package holds stripped.
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"
(cd "$root/usr" && find . ! -type d | sort) >"$work/package.files"
(cd "$work/prefix" && find . ! -type d | sort) >"$work/install.files"
if ! diff "$work/package.files" "$work/install.files" >"$work/files.diff"; then
  fail "cmake --install and the package differ (< package, > install): $(cat "$work/files.diff")"
fi
while read -r file; do
  [ "$file" = ./bin/tovi ] && continue
  [ -f "$work/prefix/$file" ] || continue
  cmp -s "$root/usr/$file" "$work/prefix/$file" || fail "$file differs between cmake --install and the package"
done <"$work/package.files"
echo "installed files:"
sed 's/^\./  /' "$work/package.files"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
