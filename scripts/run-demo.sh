#!/usr/bin/env bash
# Installs what is missing, builds the host program and runs the example
# plan on the simulated machine (its second monitor mirrored, one
# stream-only output) for a few seconds, then puts everything back.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh host
export LOCALAPPDATA="${LOCALAPPDATA:-$(mktemp -d)}"
exec build/host/src/cli/orvo plan run examples/mirror-and-stream.json --hold-ms "${1:-3000}"
