#!/usr/bin/env bash
# Sets up a fresh Debian 12 or 13 machine, builds Ovalis and runs all its
# tests: once in a plain build, where every benchmark also runs once, then
# the Debian package and its checks, the same three in a tree of the other
# release (scripts/other-release.sh), the core for Windows under Wine, the
# fuzzers, the suites of the race record's thread under ThreadSanitizer, and
# last all tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Prints the time of each
# stage before that last test run, whose summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

stage_names=()
stage_seconds=()
stage() {
    local name="$1" start=$SECONDS
    shift
    "$@"
    stage_names+=("$name")
    stage_seconds+=($((SECONDS - start)))
}
print_stages() {
    local total=0 i
    echo
    echo "Time per stage:"
    for i in "${!stage_names[@]}"; do
        printf '  %-34s %5d s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
        total=$((total + stage_seconds[i]))
    done
    printf '  %-34s %5d s\n' "total so far" "$total"
    echo "  (the sanitizer test run follows)"
    echo
}

# The other release's tree and its run need root (mounts and chroot), as do
# the package's install and the lost-link benchmark: an ordinary user is
# asked for sudo here, at the start, rather than after an hour of stages,
# and sudo is kept fresh while the stages run.
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! sudo -v; then
        echo "scripts/test.sh needs root or sudo (the other release's tree, the package)" >&2
        exit 2
    fi
    sudo=(sudo "--preserve-env=OVALIS_REQUIRE_ALL,OVALIS_TREES,CI")
    while sleep 60; do sudo -n -v 2>/dev/null || exit; done &
    keep_sudo=$!
    trap 'kill "$keep_sudo" 2>/dev/null || true' EXIT
fi

stage "install packages" scripts/install-deps.sh

# Everything the suites use is installed above: a missing browser or sound
# stack fails its suite here instead of skipping it (also in the other
# release's tree, which is handed this setting).
export OVALIS_REQUIRE_ALL=1

# The other release's tree is made (or found current) while this one
# builds: making it waits on the network, building on the processor.
mkdir -p build
other_log=build/other-release-tree.log
"${sudo[@]}" scripts/other-release.sh tree >"$other_log" 2>&1 &
other_tree=$!
wait_for_other_tree() {
    wait "$other_tree" || { cat "$other_log"; return 1; }
    tail -n 1 "$other_log"
}

# The layout of every C++ file is the one .clang-format gives it.
stage "code format" bash -c 'git ls-files "*.cpp" "*.h" | xargs clang-format --dry-run -Werror'

# Every suite is a program of its own: mold links them in a quarter of
# ld's time.
fast_link=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=mold)

# Release: the package below is made from this build, as a racer gets it,
# and without debug information it builds in a sixth less time. The
# benchmarks are built with it (the package leaves them out).
stage "plain build" bash -c "cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release \
    -DOVALIS_BUILD_BENCH=ON ${fast_link[*]} && cmake --build build/test -j$jobs"
stage "plain tests" ctest --test-dir build/test --output-on-failure -j"$jobs"

# Every benchmark once, briefly: one that no longer runs fails here. Times
# are not judged; bench/run.sh without --smoke measures them.
stage "benchmarks, once each" bench/run.sh --smoke build/test

# The package of that build: validated, installed, run and purged again.
stage "Debian package and checks" scripts/package-check.sh build/test

# The other release: its tree, then the plain build, every suite and the
# package check inside it, each timed there. Wine, the fuzzers and the
# sanitizers run on this release only: their findings do not depend on it.
stage "other release: tree" wait_for_other_tree
other_release() {
    local start=$SECONDS status=0 name inner=0
    "${sudo[@]}" scripts/other-release.sh run 2>&1 | tee build/other-release-run.log || status=$?
    while read -r name; do
        stage_names+=("other release: ${name% *}")
        stage_seconds+=("${name##* }")
        inner=$((inner + ${name##* }))
    done < <(sed -n 's/^OTHER-STAGE //p' build/other-release-run.log)
    stage_names+=("other release: copy and mounts")
    stage_seconds+=($((SECONDS - start - inner)))
    return "$status"
}
other_release

stage "Windows core under Wine" scripts/windows-check.sh build/windows

# Fuzz the reply path, the session file and the session list for 20 s each
# (libFuzzer needs clang): the saved reproducers and a short search on every
# run, the targets side by side on the cores; longer searches are fuzz/run.sh's job.
stage "fuzz build" bash -c "CC=clang CXX=clang++ cmake -S . -B build/fuzz \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVALIS_BUILD_FUZZ=ON -DOVALIS_BUILD_TESTS=OFF &&
    cmake --build build/fuzz -j$jobs --target fuzz_reply fuzz_ini fuzz_session_properties"
stage "fuzzing" fuzz/run.sh 20 build/fuzz

# The suites that run the race record's thread, under ThreadSanitizer: a
# lock missing between that thread and the window shows only there. Qt is
# not built with it; tests/sanitizers/tsan.supp (which the build hands each
# suite) leaves only Qt's own code unchecked. A shorter race walks the
# simulated one's code.
tsan_suites=(test_form_record test_form_race test_form_link_loss test_simulated_race
    test_history_view test_form_history)
stage "thread sanitizer build" bash -c "cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug \
    '-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1' -DOVALIS_TSAN=ON ${fast_link[*]} &&
    cmake --build build/tsan -j$jobs --target ${tsan_suites[*]}"
stage "thread sanitizer tests" env OVALIS_RACE_MINUTES=2 ctest --test-dir build/tsan \
    --output-on-failure -j"$jobs" -R "^($(IFS='|'; echo "${tsan_suites[*]}"))\$"

# Line tables are all a sanitizer report needs, and a third less to compile
# than full debug information.
stage "sanitizer build" bash -c "cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DOVALIS_SANITIZE=ON ${fast_link[*]} &&
    cmake --build build/asan -j$jobs"

print_stages
# Last, so its summary closes the output. The two real-time races run at full
# length in the plain build; under the sanitizers a shorter race (3 race
# minutes, 25 unplug cycles) walks the same code. The real browser and the
# real sound stack (label "outside") run in the plain build only: their
# servers and the page's code are covered here by their own suites.
OVALIS_RACE_MINUTES=3 OVALIS_UNPLUG_CYCLES=25 \
    ctest --test-dir build/asan --output-on-failure -j"$jobs" -LE outside
