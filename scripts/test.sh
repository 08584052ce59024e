#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Ovalis and runs all its tests:
# once in a plain build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j"$jobs"
ctest --test-dir build/test --output-on-failure -j"$jobs"

# Fuzz the reply path, the session file and the session list for about a
# minute each (libFuzzer needs clang).
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOVALIS_BUILD_FUZZ=ON -DOVALIS_BUILD_TESTS=OFF
cmake --build build/fuzz -j"$jobs" --target fuzz_reply fuzz_ini fuzz_session_properties
fuzz/run.sh 60 build/fuzz

# Last, so its summary closes the output.
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DOVALIS_SANITIZE=ON
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan --output-on-failure -j"$jobs"
