#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (outside the normal build) and runs each for a bounded
# time: bash scripts/fuzz.sh [seconds per target] [target name ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
seconds=${1:-60}
shift || true

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DTIKKARO_FUZZ=ON -DTIKKARO_BUILD_TESTS=OFF -DTIKKARO_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

export TIKKARO_SECRET_KEY=0123456789abcdef0123456789ABCDEF
status=0
for t in "${targets[@]}"; do
    corpus="fuzz/out/$t"
    mkdir -p "$corpus"
    seeds=()
    [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
    echo "== $t for ${seconds}s"
    if ! "build-fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=4096 \
        -artifact_prefix="$corpus/" "$corpus" "${seeds[@]}"; then
        status=1
    fi
done
exit $status
