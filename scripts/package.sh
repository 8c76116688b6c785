#!/usr/bin/env bash
# Installs what is missing, builds the program (release, in build-release/ like run.sh) and makes
# its Debian package there with CPack, then checks the package with lintian.
#
#   bash scripts/package.sh
#   sudo apt install ./build-release/tikkaro_*.deb      (and later: sudo apt remove tikkaro)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh --packaging
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIKKARO_BUILD_TESTS=OFF -DTIKKARO_BUILD_BENCH=OFF
cmake --build build-release --parallel "$(nproc)"

rm -f build-release/tikkaro_*.deb
(cd build-release && cpack -G DEB)
package=$(ls build-release/tikkaro_*.deb)

echo "== lintian $package"
# Errors fail the script; the warnings we keep on purpose are explained in the README.
lintian --info --fail-on error "$package"
echo "Package: $package"
echo "Install it with: sudo apt install ./$package"
