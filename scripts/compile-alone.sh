#!/usr/bin/env bash
# Compiles each product source of a build (host unless named) on its own:
# no unity batches and no precompiled headers, so a file that does not
# include what it uses fails here, where the batched build would take the
# header from a source before it. Syntax only (cmake/syntax_only.sh): the
# compiler reads and checks every file, templates included, and makes no
# code. Covers every source under src/ that the build compiles but the
# tests (*_test.cpp and the test binaries' support): libraries, programs,
# benchmarks and their support. The Win32-only sources (*_win32.cpp) are in
# the windows build alone, the simulated machine and the benchmarks in the
# host build alone.
#   bash scripts/compile-alone.sh [host|windows]   in build/<preset>-syntax
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
preset=${1:-host}
dir=build/$preset-syntax
launcher="$root/cmake/syntax_only.sh"
cmake --preset "$preset" -B "$dir" -DORVO_UNITY=OFF -DORVO_PCH=OFF \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_LINKER_LAUNCHER="$launcher" >/dev/null
# Each product source's object, from the compile database (one
# "command" line an entry, ending in "-o <object> -c <source>"): once each,
# and not in a test binary, whose own sources and support are left out.
mapfile -t objects < <(sed -n 's/^  "command": ".* -o \([^ ]*\) -c \([^ ]*\)",$/\1 \2/p' "$dir/compile_commands.json" |
  awk -v src="$root/src/" 'index($2, src) == 1 && $2 !~ /_test\.cpp$/ && $1 !~ /_tests\.dir\// && !seen[$2]++ { print $1 }')
if [ ${#objects[@]} -eq 0 ]; then
  echo "compile-alone: no product source found in $dir/compile_commands.json"
  exit 1
fi
echo "compile-alone: ${#objects[@]} sources"
# Every failing file in one run, not only the first.
cmake --build "$dir" --target "${objects[@]}" -- -k 0
