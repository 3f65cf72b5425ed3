#!/usr/bin/env bash
# Runs every fuzz target of the `fuzz` preset for a fixed time on its
# committed corpus (fuzz/corpus/<target>). New inputs go to a scratch corpus
# under build/fuzz, so the committed one never changes; a finding leaves its
# input in build/fuzz/findings and fails the run. When a target is missing
# (a fresh clone) it installs the fuzz build's packages (clang and its
# runtimes; not the other builds') and builds the preset first; it does not
# rebuild targets that are there (`cmake --build --preset fuzz` does, and
# scripts/test.sh runs it before this).
#   bash scripts/fuzz.sh [seconds per target, default 15]
#   FUZZ_JOBS (default: the cores this process may use): targets run at once.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
bin=build/fuzz/fuzz
for corpus in fuzz/corpus/*/; do
  if [ ! -x "$bin/$(basename "$corpus")_fuzz" ]; then
    echo "fuzz: building the fuzz targets first"
    bash scripts/setup.sh --packages fuzz || exit 1
    # Once configured, the build itself configures again when a CMake file changed.
    [ -f build/fuzz/build.ninja ] || cmake --preset fuzz >/dev/null || exit 1
    cmake --build --preset fuzz || exit 1
    break
  fi
done
work=build/fuzz/work
findings=build/fuzz/findings
rm -rf "$findings"
mkdir -p "$findings"
# The configuration targets write (and flush) their files under TMPDIR:
# a memory file system when there is one.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR="/dev/shm/orvo-fuzz-$$"
else
  export TMPDIR="$PWD/build/fuzz/tmp"
fi
mkdir -p "$TMPDIR"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target per core at a time: each still runs for the full time on a core
# of its own, and the phase takes a fraction of the sum.
run_target() {
  local corpus=$1 target program
  target=$(basename "$corpus")
  program="$bin/${target}_fuzz"
  if [ ! -x "$program" ]; then
    echo "fuzz: $program is missing; the fuzz build does not make it (cmake --build --preset fuzz)"; return 1
  fi
  rm -rf "${work:?}/$target"
  mkdir -p "$work/$target"
  # A target's own dictionary (fuzz/<target>.dict), else the JSON one.
  local dict=fuzz/$target.dict
  [ -f "$dict" ] || dict=fuzz/json.dict
  if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -dict="$dict" -artifact_prefix="$findings/${target}-" "$work/$target" "$corpus" \
       > "$work/$target.log" 2>&1; then
    echo "fuzz: $target passed ($(grep -a -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$target.log" | grep -o '[0-9]*$') runs in ${seconds} s)"
  else
    echo "fuzz: $target FAILED; its log:"
    tail -n 60 "$work/$target.log"
    return 1
  fi
}

status=0
slots=${FUZZ_JOBS:-$(nproc)}
running=0
for corpus in fuzz/corpus/*/; do
  if [ $running -ge "$slots" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_target "$corpus" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
rm -rf "$TMPDIR"
exit $status
