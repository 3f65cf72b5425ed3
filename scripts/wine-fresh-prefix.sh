#!/bin/sh
# Runs a Windows program under wine64 in a Wine prefix made for this run and
# removed after it: nothing installed, no Windows fonts, no state left by
# other tests, as on a user's clean machine. When the caller has an X display,
# the program gets an Xvfb display of its own, so that its windows never meet
# another test's windows or input.
set -u
base=$(mktemp -d "${TMPDIR:-/tmp}/orvo-fresh-prefix.XXXXXX") || exit 1
export WINEPREFIX="$base/prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
xvfb_pid=
cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1
  /usr/lib/wine/wineserver -w >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$base"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number and writes it to the pipe.
  mkfifo "$base/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$base/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r number <"$base/display" || { echo "wine-fresh-prefix: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
fi

# Boot the prefix first, with its output elsewhere: the services Wine starts
# would otherwise inherit the program's output and hold it open.
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p >/dev/null 2>&1
/usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 "$@"
rc=$?
exit $rc
