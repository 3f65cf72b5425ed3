#!/usr/bin/env bash
# Installs what is missing, builds the one program the demo runs (`orvo`;
# its build puts the simulated machine's stream host beside it, which the
# console never starts) and runs the example plan on the simulated machine
# (its second monitor mirrored, one stream-only output, which gets its
# virtual display and no stream host) for a few seconds, then puts
# everything back.
#   bash scripts/run-demo.sh [hold-ms]   the hold, 3000 ms unless given; the
#                                        mirror's frame rate is printed once
#                                        a second, so a hold under 1000 ms
#                                        prints none
# Without LOCALAPPDATA the log goes to build/demo/ORVO/logs/orvo.log, the same
# place on every run; the script says where first.
set -euo pipefail
cd "$(dirname "$0")/.."
export LOCALAPPDATA="${LOCALAPPDATA:-$(pwd)/build/demo}"
# Said before the set-up and the build, which on a first run take minutes.
echo "run-demo: the log is $LOCALAPPDATA/ORVO/logs/orvo.log" >&2
bash scripts/setup.sh --packages host
# Once configured, the build itself configures again when a CMake file changed.
[ -f build/host/build.ninja ] || cmake --preset host >/dev/null
cmake --build --preset host --target orvo
exec build/host/src/cli/orvo plan run examples/mirror-and-stream.json --hold-ms "${1:-3000}"
