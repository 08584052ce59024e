#!/usr/bin/env bash
# Installs the Debian 12 packages Ovalis needs; does nothing when they are
# all there already.
#   install-deps.sh run    to build and run the program
#   install-deps.sh test   also the test, fuzzing and benchmark tools (default)
set -euo pipefail

packages=(
    cmake g++ make
    qt6-base-dev qt6-serialport-dev qt6-qpa-plugins fonts-dejavu-core
    libgtest-dev
)
if [ "${1:-test}" = test ]; then
    # python3: the race record is read back with its csv module.
    packages+=(libbenchmark-dev clang libclang-rt-14-dev xvfb xauth python3)
fi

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
