#!/usr/bin/env bash
# Runs every test of both builds: host, host with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the mingw-w64 build under Wine (with an
# Xvfb display for the window and GPU tests). Does the set-up first.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh host host-asan windows || exit 1

status=0
run_ctest() {
  local preset=$1
  echo "== ctest --preset $preset"
  local extra=()
  # Wine under Xvfb is occasionally slow to tear a window down: one retry.
  [ "$preset" = windows ] && extra=(--repeat until-pass:2)
  if ! ctest --preset "$preset" -j "$(nproc)" --timeout 600 "${extra[@]}"; then
    status=1
  fi
}

run_ctest host
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest host-asan

# Windows tests: one Wine prefix of the build's own and one wineserver kept
# alive for the whole run; an Xvfb display for windows and Direct3D.
export WINEPREFIX="$root/build/windows/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
display_num=90
while [ -e "/tmp/.X${display_num}-lock" ] && [ $display_num -lt 190 ]; do display_num=$((display_num + 1)); done
Xvfb ":$display_num" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_num"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
fi
/usr/lib/wine/wineserver -p >/dev/null 2>&1 || true
run_ctest windows
/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
kill "$xvfb_pid" 2>/dev/null || true

if [ $status -eq 0 ]; then echo "all tests passed"; else echo "some tests failed"; fi
exit $status
