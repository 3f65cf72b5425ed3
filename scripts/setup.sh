#!/usr/bin/env bash
# Installs every package the project needs (as root, on Debian 12) and builds
# both presets. Safe to run again: it installs only what is missing.
#   bash scripts/setup.sh [preset ...]   install, then build these presets
#                                        (default: host windows)
#   bash scripts/setup.sh --packages     install only
#   bash scripts/setup.sh --packages host  install only what the host build
#                                        needs (the demo's)
#   bash scripts/setup.sh --packages fuzz  install only what the fuzz build
#                                        needs (clang and its runtimes)
# A configure prints which Qt it found for the windows build, or that it
# found none.
set -euo pipefail
cd "$(dirname "$0")/.."

# What every build configures against (the fuzz build finds the same
# libraries, GoogleTest among them, though it builds no tests).
common=(
  cmake ninja-build git
  libfmt-dev nlohmann-json3-dev libgtest-dev libgmock-dev libssl-dev
)
# The host build's compiler, benchmarks and Qt.
host=(
  g++ pkg-config libbenchmark-dev
  qt6-base-dev qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtquick-layouts
  qml6-module-qtqml-workerscript qml6-module-qtquick-shapes libgl-dev fonts-roboto-unhinted
  libxcb-damage0-dev
)
# The fuzz build: clang and its sanitizer runtimes, libFuzzer among them.
fuzz=(clang-14 libclang-rt-14-dev)
case "${1:-} ${2:-}" in
  "--packages host") packages=("${common[@]}" "${host[@]}") ;;
  "--packages fuzz") packages=("${common[@]}" "${fuzz[@]}") ;;
  *)
    packages=("${common[@]}" "${host[@]}" "${fuzz[@]}")
    # The windows build and its tests under Wine.
    packages+=(googletest g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 xvfb xauth)
    # The windows build's Qt (for mingw-w64) runs the host's Qt tools of the same version.
    packages+=(qt6-base-dev-tools qt6-declarative-dev-tools qt6-shadertools-dev qt6-shader-baker)
    # The tray host that `orvo_tray` on an X display and the tray benchmarks need.
    packages+=(trayer)
    ;;
esac

# One query for all of them: a re-run (the demo's, the test script's) takes
# a moment, not one process per package.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = "--packages" ]; then
  exit 0
fi
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(host windows)
for preset in "${presets[@]}"; do
  # Of the configure's output only which Qt a build found, or that it found
  # none (then the windows build has the console and no UI).
  cmake --preset "$preset" | { grep -E '^-- (Qt for Windows|Quick Access UI):' || true; }
  cmake --build --preset "$preset"
done
