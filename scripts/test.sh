#!/usr/bin/env bash
# Runs every test of both builds: all host tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded modules' tests under
# ThreadSanitizer, the fuzz targets for a short fixed time on their corpora,
# and the mingw-w64 build under Wine (with an Xvfb display for the window
# and GPU tests). The plain host build (the demo's and the benchmarks') is
# built but its tests are not compiled: the sanitized build runs the same
# ones; only the benchmarks' exit-code checks run there. Each product source
# of the host build is also compiled on its own, syntax only, without the
# unity batches and the precompiled headers. Does the set-up first, and
# prints each phase's wall time.
#   FUZZ_SECONDS (default 15): how long each fuzz target runs.
#   XVFB_DISPLAY (default 90): the first X display number to try; the first
#   free one from there is taken (engineers sharing a machine each have
#   their own range).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
run_start=$(date +%s)

# phase NAME COMMAND...: runs the command and prints its wall time.
phase() {
  local name=$1 start rc
  shift
  echo "== $name"
  start=$(date +%s)
  "$@"
  rc=$?
  echo "== $name: $(( $(date +%s) - start )) s (exit $rc)"
  return $rc
}

# Of the configure's output only which Qt a build found, or that it found none.
build() {
  cmake --preset "$1" | { grep -E '^-- (Qt for Windows|Quick Access UI):' || true; } &&
    cmake --build --preset "${2:-$1}"
}

phase "setup" bash scripts/setup.sh --packages || exit 1
phase "build host" build host host-programs || exit 1
# Each product source on its own, which the batched builds above cannot show.
phase "compile alone" bash scripts/compile-alone.sh || exit 1
phase "build host-asan" build host-asan || exit 1
# The Quick Access markup against the types it uses: any warning fails.
phase "qmllint" cmake --build --preset host-asan --target orvo_quick_access_qml_qmllint || exit 1
phase "build host-tsan" build host-tsan || exit 1
phase "build fuzz" build fuzz || exit 1
phase "build windows" build windows || exit 1

status=0
run_ctest() {
  local preset=$1 jobs=${2:-$(nproc)}
  if ! phase "ctest $preset" ctest --preset "$preset" -j "$jobs" --timeout 600; then
    status=1
  fi
}

# The plain host build's own checks: its benchmark programs end non-zero
# when a benchmark cannot run or fails.
if ! phase "ctest host benchmarks" ctest --preset host -L benchmarks --timeout 600; then
  status=1
fi
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest host-asan
# One binary at a time: ThreadSanitizer makes the simulated machine's 4K
# frame copies slow, and the renderer's first frame has a 10 s limit.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" run_ctest host-tsan 1

phase "fuzz" bash scripts/fuzz.sh "${FUZZ_SECONDS:-15}" || status=1

# Windows tests: one Wine prefix of the build's own and one wineserver kept
# alive for the whole run; an Xvfb display for windows and Direct3D.
export WINEPREFIX="$root/build/windows/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
display_num=${XVFB_DISPLAY:-90}
last_display=$((display_num + 100))
while [ -e "/tmp/.X${display_num}-lock" ] && [ $display_num -lt $last_display ]; do display_num=$((display_num + 1)); done
Xvfb ":$display_num" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_num"
# Boot the prefix here, on every run, with the server already kept alive:
# otherwise Wine's services start inside the first test binary, inherit
# its output pipe, and ctest waits on that pipe until its time limit.
# The server needs the prefix's folder to exist (a clean checkout has none):
# without it, -p fails and every test binary starts a server of its own.
# A new prefix is made by a server of its own first: wineboot -i returns
# while Wine's services are still at work on the new prefix, and with them
# running, each start of Wine's desktop process (it ends whenever no program
# has a window open) took 3 to 11 s on two loaded cores, inside the first
# window call of whichever test binary came next. Once that server has ended
# and the prefix boots as an old one, a desktop start takes under a second.
boot_wine() {
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
    timeout 300 /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
  fi
  /usr/lib/wine/wineserver -p >/dev/null 2>&1 || true
  /usr/lib/wine/wine64 wineboot >/dev/null 2>&1 || true
}
phase "wine prefix" boot_wine
run_ctest windows
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
kill "$xvfb_pid" 2>/dev/null || true

echo "== total: $(( $(date +%s) - run_start )) s"
if [ $status -eq 0 ]; then echo "all tests passed"; else echo "some tests failed"; fi
exit $status
