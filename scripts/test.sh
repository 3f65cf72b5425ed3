#!/usr/bin/env bash
# Runs every test of both builds: host, host with AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded modules' tests with
# ThreadSanitizer, the fuzz targets for a short fixed time on their corpora,
# and the mingw-w64 build under Wine (with an Xvfb display for the window
# and GPU tests). Does the set-up first.
#   FUZZ_SECONDS (default 15): how long each fuzz target runs.
#   XVFB_DISPLAY (default 90): the first X display number to try; the first
#   free one from there is taken (engineers sharing a machine each have
#   their own range).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh host host-asan host-tsan fuzz windows || exit 1

status=0
run_ctest() {
  local preset=$1 jobs=${2:-$(nproc)}
  echo "== ctest --preset $preset"
  if ! ctest --preset "$preset" -j "$jobs" --timeout 600; then
    status=1
  fi
}

run_ctest host
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest host-asan
# One binary at a time: ThreadSanitizer makes the simulated machine's 4K
# frame copies slow, and the renderer's first frame has a 10 s limit.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" run_ctest host-tsan 1

echo "== fuzz"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-15}" || status=1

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
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p >/dev/null 2>&1 || true
if [ -f "$WINEPREFIX/system.reg" ]; then
  /usr/lib/wine/wine64 wineboot >/dev/null 2>&1 || true
else
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
fi
run_ctest windows
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
kill "$xvfb_pid" 2>/dev/null || true

if [ $status -eq 0 ]; then echo "all tests passed"; else echo "some tests failed"; fi
exit $status
