#!/bin/sh
# Compiler and linker launcher of scripts/compile-alone.sh. A compile runs
# with -fsyntax-only (the file read and checked, templates included, no code
# made); a link makes nothing, and neither does the compile of a source the
# build generated (moc, rcc and QML cache output in the build folder, the
# current one), which is not what the check is about. Each leaves an empty
# output, so that the build counts the step as done and a second run checks
# only what changed since.
out=
src=
prev=
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  [ "$prev" = "-c" ] && src=$arg
  prev=$arg
done
case "$src" in
  "") ;;
  "$PWD"/*) ;;
  *) "$@" -fsyntax-only || exit ;;
esac
[ -z "$out" ] || : >"$out"
