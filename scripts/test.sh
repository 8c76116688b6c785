#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

build=${TIKKARO_BUILD_DIR:-build}
werror=OFF
if [ "${CI:-}" = "true" ]; then
    # CI has every test peer installed: a test that would skip for lack of one fails instead.
    export TIKKARO_REQUIRE_FIXTURES=1
    werror=ON
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIKKARO_WERROR="$werror"
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
