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

# The Windows code, compiled for Windows with the cross compiler (nothing of it runs here). Its
# result counts at the end, after everything else has run.
windows_failed=0
TIKKARO_WERROR="$werror" bash scripts/windows_check.sh || windows_failed=1

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIKKARO_WERROR="$werror"
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"

# The build without a window proves the layers apart: neither the engine (tikkaro_core) nor the
# program built from it alone may link QtGui or QtWidgets, and that program passes the headless
# start-up tests. Only what that needs is built, in a folder of its own.
headless="$build-headless"
cmake -S . -B "$headless" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIKKARO_WERROR="$werror" \
    -DTIKKARO_GUI=OFF -DTIKKARO_BUILD_TESTS=OFF -DTIKKARO_BUILD_BENCH=OFF
cmake --build "$headless" --parallel "$(nproc)" --target tikkaro
widget_libs='libQt6(Gui|Widgets)\.so'
failed=0
for binary in "$headless/tikkaro" "$headless/data/app.so"; do
    # Direct and indirect dependencies, and no symbol left for a library nobody loads.
    if readelf -d "$binary" | grep -E "NEEDED.*$widget_libs" || ldd -r "$binary" 2>&1 | grep -E "$widget_libs|undefined symbol"; then
        echo "headless build: $binary reaches QtGui or QtWidgets" >&2
        failed=1
    fi
done
# The engine is a static library: whatever of it the program leaves out must not need the widget
# libraries either. None of the symbols it needs may be one they define.
widget_paths=$(PATH="$PATH:/sbin:/usr/sbin" ldconfig -p | awk '/libQt6(Gui|Widgets)\.so\.6 / {print $NF}')
if [ -n "$widget_paths" ]; then
    # shellcheck disable=SC2086 # one path per word
    widget_symbols=$(nm -DP --defined-only $widget_paths | awk '{sub(/@.*/, "", $1); print $1}' | sort -u)
    core_needs=$(nm -uP "$headless/app/libtikkaro_core.a" | awk 'NF >= 2 && $2 == "U" {print $1}' | sort -u)
    if comm -12 <(echo "$core_needs") <(echo "$widget_symbols") | grep .; then
        echo "headless build: tikkaro_core uses the symbols of QtGui or QtWidgets above" >&2
        failed=1
    fi
fi
startup_test="$build/tests/test_program_startup"
if [ -x "$startup_test" ]; then
    TIKKARO_EXECUTABLE="$headless/tikkaro" QT_QPA_PLATFORM=offscreen "$startup_test" versionAndOptions \
        headlessRunsTasksLogsCommitsAndStaysAlone headlessEndsCleanlyOnInterrupt secretKeyProblemsAreToldAtStart ||
        failed=1
fi
if ((windows_failed)); then
    echo "windows check: the Windows code does not compile (see the start of this output)" >&2
    failed=1
fi
exit "$failed"
