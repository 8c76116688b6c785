#!/usr/bin/env bash
# Compiles the program's Windows code with the mingw-w64 cross compiler, so a mistake there shows
# here rather than on a user's machine. Nothing is linked or run: every file is checked with
# -fsyntax-only, with the build's warnings and definitions, for the Windows target.
#
#   bash scripts/windows_check.sh          the Windows sources (below), the resource script and
#                                          the manifest
#   bash scripts/windows_check.sh --all    the same and every other source of the application
#                                          library, for Windows (11 CPU minutes)
#   bash scripts/windows_check.sh FILE...  only these files (.cpp: compiled for Windows, .rc:
#                                          compiled by windres)
#
# The Windows sources: app/platform/windows/*.cpp, host/windows/*.cpp, host/main.cpp (its
# wWinMain), and every other file of app/ that names kHostOsFamily, Q_OS_WIN or _WIN32 (the shared
# code whose Windows side sits behind `if constexpr`). The resource script is generated from
# host/windows/tikkaro.rc.in exactly as the Windows build generates it.
#
# How the Windows target is reached with Debian's Linux Qt:
# - The compiler defines _WIN32, so Qt's platform detection (qsystemdetection.h) takes its Windows
#   branch: Q_OS_WIN is defined and kHostOsFamily is OsFamily::windows. The Windows system headers
#   (windows.h, shlobj.h, wintrust.h, ...) are mingw-w64's own.
# - Qt's headers are the installed ones; their feature switches (qconfig.h, qtcore-config.h) are
#   those of Debian's Linux build (the program itself tests none of them with QT_CONFIG).
# - UNICODE and _UNICODE are defined, as Qt's CMake package defines them for every target on
#   Windows (and host/CMakeLists.txt for the executable).
# - The third-party headers the engine includes (nlohmann/json, OpenSSL, libssh, libarchive) are
#   reached through links in a temporary folder, not through /usr/include, which would put glibc's
#   headers in front of mingw-w64's. OpenSSL's configuration.h is the Linux build's.
# - moc output is not needed to check syntax; a source that includes its own .moc file gets an
#   empty one.
#
# A file that compiled without a word is remembered by a hash of the compiler, its flags and the
# file as preprocessed (every header it reads, in full), in TIKKARO_WINDOWS_CHECK_CACHE (default
# ~/.cache/tikkaro/windows-check; empty: no cache). Preprocessing costs a twentieth of a compile,
# and the same input always gives the same result, so only what changed is compiled again.
#
# Warnings are errors under CI=true or TIKKARO_WERROR=ON, as in the build. A missing cross
# compiler fails under CI=true or TIKKARO_REQUIRE_FIXTURES=1 and skips elsewhere.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cxx=x86_64-w64-mingw32-g++-posix
cc=x86_64-w64-mingw32-gcc-posix
windres=x86_64-w64-mingw32-windres
jobs=2
[ "$(nproc)" -lt "$jobs" ] && jobs=$(nproc)

missing=()
for tool in "$cxx" "$cc" "$windres" xmllint; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
    if [ "${CI:-}" = "true" ] || [ "${TIKKARO_REQUIRE_FIXTURES:-}" = "1" ]; then
        echo "windows check: missing ${missing[*]} (bash scripts/setup.sh installs them)" >&2
        exit 1
    fi
    echo "windows check skipped: missing ${missing[*]} (bash scripts/setup.sh installs them)"
    exit 0
fi

all=0
files=()
for argument in "$@"; do
    case "$argument" in
    --all) all=1 ;;
    -*)
        echo "windows check: unknown option $argument" >&2
        exit 2
        ;;
    *) files+=("$argument") ;;
    esac
done
explicit=$((${#files[@]} > 0))

if ((!explicit)); then
    files+=(app/platform/windows/*.cpp host/windows/*.cpp host/main.cpp)
    if ((all)); then
        while IFS= read -r file; do files+=("$file"); done < <(
            find app -name '*.cpp' -not -path 'app/platform/*' | LC_ALL=C sort)
    else
        while IFS= read -r file; do files+=("$file"); done < <(
            grep -rlE --include='*.cpp' '\bkHostOsFamily\b|\bQ_OS_WIN|\b_WIN32\b' app | grep -v '^app/platform/' | LC_ALL=C sort)
    fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
generated="$work/generated"
mkdir -p "$generated" "$work/include/openssl-arch" "$work/logs"

# build_config.h, the icon names table and the resource script, as the build makes them.
cmake -DOUTPUT_DIR="$generated" -P cmake/windows_check_generate.cmake >/dev/null
# Empty moc output for the sources that include their own.
grep -rhoE '#include "[A-Za-z0-9_]+\.moc"' app | sed -E 's/.*"(.*)"/\1/' | sort -u |
    while IFS= read -r moc; do : >"$generated/$moc"; done

# Third-party headers, each by its own folder or file (see above).
ln -s /usr/include/nlohmann "$work/include/nlohmann"
ln -s /usr/include/openssl "$work/include/openssl"
ln -s /usr/include/libssh "$work/include/libssh"
ln -s /usr/include/archive.h "$work/include/archive.h"
ln -s /usr/include/archive_entry.h "$work/include/archive_entry.h"
# OpenSSL keeps its configuration headers in the architecture's folder.
ln -s /usr/include/x86_64-linux-gnu/openssl "$work/include/openssl-arch/openssl"

# What every target of the build shares (tikkaro_options in CMakeLists.txt).
common=(-std=c++20 -fsyntax-only -fdiagnostics-color=never
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast
    -DQT_NO_CAST_FROM_ASCII -DQT_NO_CAST_TO_ASCII -DQT_USE_QSTRINGBUILDER
    -DQT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    -DUNICODE -D_UNICODE)
if [ "${CI:-}" = "true" ] || [ "${TIKKARO_WERROR:-}" = "ON" ] || [ "${TIKKARO_WERROR:-}" = "1" ]; then
    common+=(-Werror)
fi
qt=/usr/include/x86_64-linux-gnu/qt6
# The executable links no Qt and sees none of its headers.
host_flags=("${common[@]}" -Ihost)
# The engine: QtCore, QtNetwork, QCoro and its private libraries.
core_flags=("${common[@]}" -Iapp -I"$generated"
    -DQT_CORE_LIB -DQT_NETWORK_LIB
    -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtNetwork"
    -isystem /usr/include/qcoro6 -isystem /usr/include/qcoro6/qcoro -isystem /usr/include/qcoro6/QCoro
    -isystem "$work/include" -isystem "$work/include/openssl-arch")
# The window and the application library: the engine and QtGui, QtWidgets.
ui_flags=("${core_flags[@]}" -DQT_GUI_LIB -DQT_WIDGETS_LIB -isystem "$qt/QtGui" -isystem "$qt/QtWidgets")

cache=${TIKKARO_WINDOWS_CHECK_CACHE-${XDG_CACHE_HOME:-$HOME/.cache}/tikkaro/windows-check}
if [ -n "$cache" ]; then
    mkdir -p "$cache"
    # Results unused for a month go.
    find "$cache" -type f -mtime +30 -delete 2>/dev/null || true
    # The compiler proper, by its content: another version of it may judge the same input apart.
    compiler_id=$(sha256sum "$("$cxx" -print-prog-name=cc1plus)" | cut -d' ' -f1)
fi

# Compiles one C++ file with the given flags; a cached clean result of the same input stands for
# the compile. The temporary folder's name is taken out of the key, so it holds across runs, and
# so is -Werror: only a compile without a single warning is remembered, and that one passes
# either way.
compile() {
    local file=$1
    shift
    local key='' output status=0 flag
    if [ -n "$cache" ]; then
        key=$({
            echo "$compiler_id"
            for flag in "$@"; do
                [ "$flag" = -Werror ] || echo "$flag"
            done
            "$cxx" "${@/#-fsyntax-only/-E}" "$file" 2>/dev/null || echo "preprocessing failed"
        } | sed "s|$work|@work@|g" | sha256sum | cut -d' ' -f1)
        if [ -f "$cache/$key" ]; then
            touch "$cache/$key"
            echo "(unchanged since it last compiled cleanly)" >"$work/logs/$index.cached"
            return 0
        fi
    fi
    output=$("$cxx" "$@" "$file" 2>&1) || status=$?
    if [ -n "$output" ]; then
        printf '%s\n' "$output" >&2
    elif [ -n "$key" ] && ((status == 0)); then
        : >"$cache/$key"
    fi
    return "$status"
}

check_file() {
    local file=$1
    case "$file" in
    *.rc)
        # windres preprocesses with the cross compiler, as the Windows build's resource compiler
        # does with its own.
        "$windres" --preprocessor="$cc" --preprocessor-arg=-E --preprocessor-arg=-xc \
            --preprocessor-arg=-DRC_INVOKED -i "$file" -O coff -o /dev/null
        ;;
    host/*) compile "$file" "${host_flags[@]}" ;;
    app/views/* | app/shell/* | app/startup/* | app/main.cpp) compile "$file" "${ui_flags[@]}" ;;
    *) compile "$file" "${core_flags[@]}" ;;
    esac
}

if ((!explicit)); then
    files+=("$generated/tikkaro.rc")
fi

started=$SECONDS
index=0
for file in "${files[@]}"; do
    if [ ! -f "$file" ]; then
        echo "windows check: no such file: $file" >&2
        exit 2
    fi
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    (
        status=0
        check_file "$file" >"$work/logs/$index" 2>&1 || status=$?
        echo "$status" >"$work/logs/$index.status"
    ) &
    index=$((index + 1))
done
wait

failed=0
cached=0
index=0
for file in "${files[@]}"; do
    shown=$file
    [ "$file" = "$generated/tikkaro.rc" ] && shown="host/windows/tikkaro.rc.in (generated tikkaro.rc)"
    if [ "$(cat "$work/logs/$index.status")" != 0 ]; then
        echo "FAILED  $shown"
        failed=$((failed + 1))
    elif [ -f "$work/logs/$index.cached" ]; then
        echo "ok      $shown $(cat "$work/logs/$index.cached")"
        cached=$((cached + 1))
    else
        echo "ok      $shown"
    fi
    # Warnings of a file that passed are shown too.
    sed 's/^/        /' "$work/logs/$index"
    index=$((index + 1))
done

if ((!explicit)); then
    # Windows refuses to start an executable whose manifest is not well-formed XML, and windres
    # copies it in unread.
    if xmllint --noout host/windows/tikkaro.manifest; then
        echo "ok      host/windows/tikkaro.manifest (well-formed XML)"
    else
        echo "FAILED  host/windows/tikkaro.manifest"
        failed=$((failed + 1))
    fi
fi

echo "windows check: ${#files[@]} files for Windows ($cached of them unchanged since they last compiled cleanly)" \
    "in $((SECONDS - started)) s, $failed failed"
((failed == 0))
