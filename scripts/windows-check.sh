#!/usr/bin/env bash
# Cross-compiles the Qt-free core (timing/, app/session/ with the Windows
# file store, app/record/ with the Windows race file) for 64-bit Windows
# with Debian's mingw-w64 and runs its test programs under Wine, headless,
# in a fresh Wine prefix.
#
#   scripts/windows-check.sh [BUILD_DIR]      (default build/windows)
#
# As root it first enters a mount namespace of its own, where it makes a
# small full file system and a read-only one for the session store's tests;
# elsewhere those two tests skip.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/windows}"

if [ "$(id -u)" -eq 0 ] && [ -z "${OVALIS_NAMESPACE:-}" ] &&
    OVALIS_NAMESPACE=1 unshare --mount --propagation private true 2>/dev/null; then
    OVALIS_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"

scratch="$(mktemp -d)"
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    if [ -n "${OVALIS_NAMESPACE:-}" ]; then
        umount "$scratch/full" "$scratch/refused" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

if [ -n "${OVALIS_NAMESPACE:-}" ]; then
    mkdir "$scratch/full" "$scratch/refused"
    mount -t tmpfs -o size=256k tmpfs "$scratch/full"
    mount -t tmpfs -o size=64k tmpfs "$scratch/refused"
    printf '[TApplication.Form1]\r\nledt1DriverName_Text=Kept\r\n' >"$scratch/refused/ovalis.ini"
    mount -o remount,ro "$scratch/refused"
    # Wine shows the whole Linux file system as drive Z:.
    export OVALIS_FULL_FOLDER="Z:$scratch/full" OVALIS_REFUSED_FOLDER="Z:$scratch/refused"
fi

# Wine's first start builds the prefix; done once here, so that the tests
# running in parallel do not race to build it.
start=$SECONDS
cmake/wine-run.sh wineboot --init >"$scratch/wineboot.log" 2>&1
echo "Wine's first start (new prefix): $((SECONDS - start)) s"

ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
