#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs one (bench/<name>.cpp) or all of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIKKARO_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --parallel "$(nproc)"
if [ $# -gt 0 ]; then
    exec "build-bench/bench/bench_$1" "${@:2}"
fi
for b in build-bench/bench/bench_*; do
    echo "== $(basename "$b")"
    "$b"
done
