#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all, then prints a summary.
#
#   bench/run.sh [--quick | --smoke] [build-dir]   build-dir defaults to build/bench
#
# --quick skips the poll-period run (about 85 s of real time), the port scan
# and the lost-link run (about 75 s, needs root). Everything
# else takes two to three minutes on two cores. The full output of each
# benchmark is kept in <build-dir>/results/.
#
# --smoke builds every benchmark and runs each once, briefly, to show that
# it still runs: it fails when one reports an error, never on a time, and
# its figures mean nothing. It keeps the build folder's other settings, so
# it can run in the build of the suites. The lost-link run needs root (or
# sudo).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quick=0
smoke=0
build=""
for arg in "$@"; do
    case "$arg" in
    --quick) quick=1 ;;
    --smoke) smoke=1 ;;
    -h | --help)
        sed -n '2,15p' "$0"
        exit 0
        ;;
    *) build="$arg" ;;
    esac
done
build="${build:-$root/build/bench}"
results="$build/results"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

bin="$build/bench"

if ((smoke == 1)); then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVALIS_BUILD_BENCH=ON >/dev/null
    cmake --build "$build" -j"$(nproc)" --target ovalis_benchmarks >/dev/null
    mkdir -p "$results"
    # The lost-link run mounts terminals of its own: root, or sudo.
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        as_root=(sudo)
        command -v sudo >/dev/null || as_root=(skip "needs root or sudo")
    fi
    ran=()
    failed=()
    once() { # the benchmark's name, then its command
        local name="$1" start=$SECONDS
        shift
        ran+=("$name")
        if [ "$1" = skip ]; then
            printf '  %-26s skipped: %s\n' "$name" "$2"
            return
        fi
        if "$@" >"$results/smoke_$name.txt" 2>&1; then
            printf '  %-26s %4d s\n' "$name" $((SECONDS - start))
        else
            tail -n 20 "$results/smoke_$name.txt"
            printf '  %-26s %4d s  FAILED (output: %s)\n' "$name" $((SECONDS - start)) \
                "$results/smoke_$name.txt"
            failed+=("$name")
        fi
    }
    once bench_tick "$bin/bench_tick" --smoke
    once bench_link_check "$bin/bench_link_check" --smoke
    once bench_memory_day "$bin/bench_memory_day" --ticks 200
    once bench_poll_period "$bin/bench_poll_period" --polls 2
    once bench_startup "$bin/bench_startup" --runs 1
    once bench_session_file "$bin/bench_session_file" --max-lines 1000 --once
    once bench_port_scan "$bin/bench_port_scan" 1
    once bench_record "$bin/bench_record"
    once bench_lost_link_holders "${as_root[@]}" "$bin/bench_lost_link_holders" 1 10
    once bench_scoreboard "$bin/bench_scoreboard"
    once bench_speech_latency "$bin/bench_speech_latency" 1
    once bench_speech_share "$bin/bench_speech_share" --smoke
    once bench_racecontrol "$bin/bench_racecontrol" 10
    once bench_history "$bin/bench_history" --smoke
    # A benchmark added without a line above fails here, not silently.
    for program in "$bin"/bench_*; do
        if [ ! -f "$program" ] || [ ! -x "$program" ]; then continue; fi
        [[ " ${ran[*]} " == *" $(basename "$program") "* ]] ||
            failed+=("$(basename "$program") (no smoke run in bench/run.sh)")
    done
    if ((${#failed[@]})); then
        echo "benchmarks that did not run: ${failed[*]}" >&2
        exit 1
    fi
    exit 0
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVALIS_BUILD_BENCH=ON \
    -DOVALIS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_tick bench_memory_day bench_poll_period \
    bench_startup bench_link_check bench_session_file bench_port_scan \
    bench_lost_link_holders bench_racecontrol bench_history >/dev/null
mkdir -p "$results"

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) before the runs"

echo "== tick cost (bench_tick)"
"$bin/bench_tick" --benchmark_out="$results/tick.json" --benchmark_out_format=json \
    >"$results/tick.txt" 2>&1 || echo "   some cases reported an error: $results/tick.txt"
echo "== watching the link (bench_link_check)"
"$bin/bench_link_check" >"$results/link_check.txt" 2>&1
echo "== memory over a day (bench_memory_day)"
"$bin/bench_memory_day" >"$results/memory_day.txt" 2>&1 || true
echo "== start-up (bench_startup)"
"$bin/bench_startup" >"$results/startup.txt" 2>&1
echo "== session file against its size (bench_session_file)"
"$bin/bench_session_file" >"$results/session_file.txt" 2>&1
echo "== a press on the race director's page to the board (bench_racecontrol)"
"$bin/bench_racecontrol" >"$results/racecontrol.txt" 2>&1
echo "== records database: query and import against their size (bench_history)"
"$bin/bench_history" >"$results/history.txt" 2>&1
if ((quick == 0)); then
    echo "== port scan against the processes running (bench_port_scan, about a minute)"
    "$bin/bench_port_scan" 20 >"$results/port_scan.txt" 2>&1
    echo "== a lost link while the device is held (bench_lost_link_holders, about 75 s, root)"
    "$bin/bench_lost_link_holders" >"$results/lost_link_holders.txt" 2>&1 || true
    echo "== poll period (bench_poll_period, about 85 s)"
    "$bin/bench_poll_period" >"$results/poll_period.txt" 2>&1
fi

# Summary: one row per figure, with its reference and goal.
value() { awk -v key="$1" '$1 == key { print $2; exit }' "$2"; }
tick_median() { # median over the repetitions of the per-run median tick, in us
    command -v python3 >/dev/null || { echo "? ?"; return; }
    python3 - "$results/tick.json" "$1" <<'EOF'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
for run in runs:
    if run["run_name"].startswith(sys.argv[2] + "/") and run.get("aggregate_name") == "median":
        print(f'{run["median_us"]:.1f} {run["cpu_median_us"]:.1f}')
        break
EOF
}

echo
printf '%-44s %12s %12s %s\n' "figure" "value" "reference" "goal"
for page in setup front; do
    read -r small small_cpu <<<"$(tick_median "tick/raw_lines:1000/page:$page")"
    for lines in 1000 100000 1000000; do
        read -r us cpu <<<"$(tick_median "tick/raw_lines:$lines/page:$page")"
        ratio=$(awk -v a="$us" -v b="$small" 'BEGIN { printf "%.2fx", a / b }')
        printf '%-44s %9s us %12s %s\n' "tick, $lines raw lines, $page page" "$us" \
            "$ratio" "<200 us; <=1.2x of 1,000 lines (cpu $cpu us)"
    done
done
read -r front _ <<<"$(tick_median "tick/raw_lines:1000000/page:front")"
awk -v us="$front" 'BEGIN { printf "%-44s %11.1f%% %12s %s\n", "tick (1e6 lines, front) / line time 8.59 ms", 100 * us / 8593.75, "8.59 ms", "report" }'
m="$results/memory_day.txt"
printf '%-44s %9s MiB %9s MiB %s\n' "resident memory after 216,000 ticks" \
    "$(value rss_end_mib "$m")" "$(value rss_start_mib "$m")" "<60 MiB"
s="$results/startup.txt"
printf '%-44s %9s ms %9s ms %s\n' "start-up to window shown (median of 30)" \
    "$(value ovalis_shown_ms "$s")" "$(value minimal_shown_ms "$s")" \
    "<=1.3x (is $(value ratio_to_minimal "$s")x; $(value ratio_to_minimal_text "$s")x of a text window)"
f="$results/session_file.txt"
for shape in keys sections; do
    awk -v shape="$shape" '
        $1 == shape "_100000_start_wall_ms" { start = $2 }
        $1 == shape "_100000_close_wall_ms" { closing = $2 }
        $1 == shape "_100000_read_ratio" { read = $2 }
        $1 == shape "_100000_restore_ratio" { restore = $2 }
        $1 == shape "_100000_save_ratio" { save = $2 }
        END {
            printf "%-44s %6.0f/%.0f ms %12s %s\n", "session file, 10^5 " shape ": start/close",
                start, closing, "", "<1000 ms each; per tenfold ~10x (is " sprintf("%.1f/%.1f/%.1f", read, restore, save) "x)"
        }' "$f"
done
r="$results/racecontrol.txt"
awk '/^press to board/ {
        others = $4; median = $11; p99 = $14; late = $NF
        printf "%-44s %6s/%s us %12s %s\n", "press to board, " others " other clients: median/p99",
            median, p99, "", "within one push (late: " late ")"
    }' "$r"
h="$results/history.txt"
printf '%-44s %9s ms %9s ms %s\n' "records query, 10^6 laps (10^4 laps)" \
    "$(value records_query_ms_1000000 "$h")" "$(value records_query_ms_10000 "$h")" \
    "<10 ms; log n growth (is $(value records_query_ratio_1000000 "$h")x)"
printf '%-44s %9s us %9s B %s\n' "import per passage, 10^5 passages (file)" \
    "$(value import_us_per_passage_100000 "$h")" "$(value file_bytes_per_passage_100000 "$h")" \
    "report"
if ((quick == 0)); then
    p="$results/poll_period.txt"
    printf '%-44s %9s ms %12s %s\n' "poll period error, median" "$(value error_median_ms "$p")" \
        "400 ms" "<2 ms"
    printf '%-44s %9s ms %12s %s\n' "poll period error, 99th percentile" \
        "$(value error_p99_ms "$p")" "400 ms" "<10 ms (max $(value error_max_ms "$p") ms)"
fi
echo "full output: $results/"
