#!/bin/sh
# Compiler and linker launcher of scripts/compile-alone.sh. A compile runs
# with -fsyntax-only (the file read and checked, templates included, no code
# made); a link makes nothing. Each leaves an empty output, so that the build
# counts the step as done and a second run checks only what changed since.
out=
prev=
compile=
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  [ "$arg" = "-c" ] && compile=1
  prev=$arg
done
if [ -n "$compile" ]; then
  "$@" -fsyntax-only || exit
fi
[ -z "$out" ] || : >"$out"
