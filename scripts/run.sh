#!/usr/bin/env bash
# Builds Ovalis and starts it against the simulated track, in a run folder of
# its own (run/) whose ovalis.ini maps COM9 to the simulator and keeps the
# race record in run/races.
#
#   scripts/run.sh [ovalis-sim options]     e.g. scripts/run.sh --speed 2
#
# Then, in the window: select COM9, press "verbinden"; the Frontpanel shows
# live lap times within seconds, and the standings of all cars are live at
# http://127.0.0.1:8132/ in any browser, the race director's page at
# http://127.0.0.1:8132/rennleitung (its code is in the window's status log).
# Closing the window ends the simulator too.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Other folders may be given, e.g. to try a second build side by side.
build="${OVALIS_BUILD_DIR:-$root/build}"
run="${OVALIS_RUN_DIR:-$root/run}"
link="$run/track"

# A window needs a display; QT_QPA_PLATFORM lets one choose another platform.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set): run Ovalis under a virtual display instead, with: apt-get install -y xvfb && xvfb-run -a scripts/run.sh" >&2
    exit 1
fi

"$root/scripts/install-deps.sh" run

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)" --target ovalis ovalis-sim ovalis-report

# The timer keeps its session in run/ovalis.ini: made with the demo's
# settings on the first run, the racer's from then on.
"$root/scripts/run-settings.sh" "$run" "$link"
ini="$run/ovalis.ini"
scoreboard_port="$(awk -F= 'tolower($0) ~ /^\[/ { inside = (tolower($0) ~ /^\[scoreboard\]/) }
    inside && tolower($1) ~ /^port[ \t]*$/ { sub(/\r$/, "", $2); print $2; exit }' "$ini")"

sim_pid=""
ovalis_pid=""
# shellcheck disable=SC2317 # called by the traps
cleanup() {
    trap - EXIT INT TERM
    for pid in "$ovalis_pid" "$sim_pid"; do
        if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$build/tools/ovalis-sim" --link "$link" "$@" >"$run/ovalis-sim.out" &
sim_pid=$!
for _ in $(seq 100); do
    [[ -L "$link" ]] && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "The simulator did not start." >&2
        exit 1
    fi
    sleep 0.05
done
if [[ ! -L "$link" ]]; then
    echo "The simulator did not create $link." >&2
    exit 1
fi
echo "Simulated track on $(head -n1 "$run/ovalis-sim.out") (COM9 -> $link)"
if [[ -n "$scoreboard_port" ]]; then
    echo "Scoreboard: http://127.0.0.1:$scoreboard_port/"
    # The code stays in the window: a terminal's log is no place for it.
    echo "Race director's page: http://127.0.0.1:$scoreboard_port/rennleitung" \
        "(its pairing code is in the window's status log: \"Rennleitung: Code ...\")"
fi

cd "$run"
"$build/app/ovalis" &
ovalis_pid=$!
status=0
wait "$ovalis_pid" || status=$?
ovalis_pid=""
exit "$status"
