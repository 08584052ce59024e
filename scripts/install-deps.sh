#!/usr/bin/env bash
# Installs the Debian packages Ovalis needs, on Debian 12 or 13 (the names
# are the same on both); does nothing when they are all there already.
#   install-deps.sh run       to build and run the program
#   install-deps.sh package   also what building the Debian package needs
#   install-deps.sh test      also the test, fuzzing, benchmark, packaging
#                             and Windows cross-build tools (default)
set -euo pipefail

packages=(
    cmake g++ make
    qt6-base-dev qt6-serialport-dev qt6-qpa-plugins fonts-dejavu-core
    pkg-config libxcb1-dev
    qt6-httpserver-dev qt6-websockets-dev
    libgtest-dev
    # Spoken lap times are built in always. Debian 12's qt6-speech-dev
    # includes a header of qt6-declarative-dev without depending on it.
    qt6-speech-dev qt6-declarative-dev
    # What lasts across evenings: Qt SQL's SQLite driver.
    libqt6sql6-sqlite
)
case "${1:-test}" in
run) ;;
package) packages+=(dpkg-dev file scdoc) ;;
test)
    packages+=(libbenchmark-dev clang libclang-rt-dev xvfb xauth)
    # A linker four times faster than ld's on the test suites' many programs.
    packages+=(mold)
    # The race record is read back with Python's csv module.
    packages+=(python3)
    # Spoken lap times heard for real: a German voice and a sound server
    # with a null sink to record.
    packages+=(qt6-speech-speechd-plugin speech-dispatcher speech-dispatcher-espeak-ng)
    packages+=(pulseaudio pulseaudio-utils)
    # The standings page in a real browser.
    packages+=(chromium chromium-driver python3-selenium)
    # The records' database checked from outside, and the evening sheet's
    # PDF read back as text and pictures.
    packages+=(sqlite3 poppler-utils)
    # The package and its checks.
    packages+=(dpkg-dev file scdoc lintian desktop-file-utils appstream)
    # The core for Windows, tested under Wine; GoogleTest from its source.
    packages+=(g++-mingw-w64-x86-64-posix wine64 googletest)
    # The tree of the other Debian release (scripts/other-release.sh).
    packages+=(mmdebstrap)
    ;;
*)
    echo "usage: $0 [run|package|test]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
