#!/usr/bin/env bash
# Builds the Debian package build/package/ovalis_<version>~deb<N>_<arch>.deb
# on Debian 12 or 13, for the release it runs on (its Qt): installs what the
# build needs, makes a Release build without the tests, and packs it. Then
# install it with
#   sudo apt-get install ./build/package/ovalis_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh package
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DOVALIS_BUILD_TESTS=OFF
cmake --build build/package -j"$(nproc)"
(cd build/package && cpack -G DEB)
