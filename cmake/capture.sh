#!/bin/sh
# capture OUTPUT [--stdin INPUT] COMMAND [ARGUMENT...]
# Runs COMMAND and writes what it prints to OUTPUT, whole or not at all: a
# command that fails leaves no OUTPUT behind, so the next build runs it
# again instead of installing half a file.
set -eu
out=$1
shift
in=/dev/null
if [ "${1:-}" = --stdin ]; then
  in=$2
  shift 2
fi
if "$@" <"$in" >"$out.tmp"; then
  mv -f "$out.tmp" "$out"
else
  status=$?
  rm -f "$out.tmp"
  exit "$status"
fi
