#!/usr/bin/env bash
# Installs what building, testing and running Tikkaro needs on Debian 12, from Debian's packages
# only. Safe to run again: it installs only what is missing.
#   setup.sh              what building, testing and running need
#   setup.sh --packaging  that, and what making and checking the Debian package needs (package.sh)
set -euo pipefail

packages=(
    build-essential cmake ninja-build git pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-httpserver-dev libqt6svg6
    qcoro-qt6-dev nlohmann-json3-dev libssl-dev libssh-dev libarchive-dev
    dbus-daemon libglib2.0-bin xvfb trayer xdotool
    libbenchmark-dev clang libclang-rt-14-dev
    openssh-server
    # The Windows sources are compiled on every test run with the mingw-w64 cross compiler
    # (scripts/windows_check.sh); windres comes with its binutils, xmllint reads the manifest.
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libxml2-utils
    # Inter, JetBrains Mono and Material Icons are bundled from assets/fonts (with the icon font's
    # code point map). Noto Sans CJK comes from the system.
    fonts-noto-cjk
    # The recipe categories' labels start with emoji; without a colour emoji face they fall back
    # to black-and-white symbols (or nothing).
    fonts-noto-color-emoji
    # The installation test checks the menu entry the install rules place.
    desktop-file-utils
    # The Linux recipes run for real in their test: the tools they call that a container image
    # lacks (a desktop or server installation has them).
    iproute2 procps libnotify-bin rsync openssl
)

if [ "${1:-}" = "--packaging" ]; then
    # CPack's Debian generator: dpkg-shlibdeps (dpkg-dev) computes the dependencies and reads the
    # binaries' type with file; lintian checks the package, fakeroot lets it unpack as root.
    packages+=(dpkg-dev file fakeroot lintian)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
