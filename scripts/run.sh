#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIKKARO_BUILD_TESTS=OFF -DTIKKARO_BUILD_BENCH=OFF
cmake --build build-release --parallel "$(nproc)"
if [ -x build-release/tikkaro ]; then
    exec build-release/tikkaro "$@"
fi
echo "The engine is built; the program itself (window and start-up) is not there yet."
