#!/usr/bin/env bash
# Installs what is missing, builds the program (release) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIKKARO_BUILD_TESTS=OFF -DTIKKARO_BUILD_BENCH=OFF
cmake --build build-release --parallel "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting the scheduler without window (--headless). Ctrl+C ends it."
    exec build-release/tikkaro --headless "$@"
fi
exec build-release/tikkaro "$@"
