#!/usr/bin/env bash
# Runs every fuzz target for a while on a scratch copy of its seed corpus,
# after replaying the saved reproducers of earlier findings. Builds nothing:
# configure and build first, with clang, e.g.
#
#   CC=clang CXX=clang++ cmake -S . -B build/fuzz -DOVALIS_BUILD_FUZZ=ON \
#       -DOVALIS_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
#   cmake --build build/fuzz --target fuzz_reply fuzz_ini fuzz_session_properties
#
#   fuzz/run.sh [SECONDS] [BUILD_DIR]     (either order; defaults 60 and build/fuzz)
#
# Prints the execution count of each target. Exits non-zero when a target
# crashes, breaks an invariant or fails a reproducer; the input that did it
# is kept under BUILD_DIR/fuzz/findings/<target>/. The committed corpus is
# never written to.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds=60
build="$root/build/fuzz"
for argument in "$@"; do
    if [[ "$argument" =~ ^[0-9]+$ ]]; then
        seconds="$argument"
    else
        build="$argument"
    fi
done

targets=(fuzz_reply fuzz_ini fuzz_session_properties)
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# One target: its reproducers, then the search. Prints its lines and says
# in $scratch/$target.failed when it failed.
fuzz_one() {
    local target="$1"
    local binary="$build/fuzz/$target"
    if [[ ! -x "$binary" ]]; then
        echo "$target: no binary at $binary (build it first, see the top of $0)" >&2
        touch "$scratch/$target.failed"
        return
    fi
    local findings="$build/fuzz/findings/$target"
    mkdir -p "$findings"
    local log="$scratch/$target.log"

    local regressions="$root/fuzz/regressions/$target"
    if [[ -d "$regressions" ]] && compgen -G "$regressions/*" >/dev/null; then
        if ! "$binary" "$regressions"/* >"$log" 2>&1; then
            echo "$target: a saved reproducer still fails:" >&2
            grep -E '^Running:|invariant broken|ERROR|SUMMARY' "$log" >&2
            touch "$scratch/$target.failed"
            return
        fi
    fi

    cp -r "$root/fuzz/corpus/$target" "$scratch/$target"
    "$binary" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" \
        "$scratch/$target" >"$log" 2>&1
    local status=$?
    local executions
    executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    if ((status != 0)); then
        echo "$target: FAILED after ${executions:-?} executions; input kept in $findings" >&2
        grep -E 'invariant broken|ERROR|SUMMARY|Test unit written' "$log" >&2
        touch "$scratch/$target.failed"
    else
        echo "$target: ${executions:-?} executions in $seconds s, no finding"
    fi
}

# Each target searches on one core: as many at once as there are cores.
cores=$(nproc)
running=0
for target in "${targets[@]}"; do
    fuzz_one "$target" >"$scratch/$target.out" 2>&1 &
    if ((++running >= cores)); then
        wait -n
        ((running--))
    fi
done
wait

failed=()
for target in "${targets[@]}"; do
    cat "$scratch/$target.out"
    [[ -e "$scratch/$target.failed" ]] && failed+=("$target")
done

if ((${#failed[@]})); then
    echo "fuzzing failed: ${failed[*]}" >&2
    exit 1
fi
