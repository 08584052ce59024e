#!/usr/bin/env bash
# Builds Ovalis and starts it against the simulated track, in a run folder of
# its own (run/) whose ovalis.ini maps COM9 to the simulator and keeps the
# race record in run/races.
#
#   scripts/run.sh [ovalis-sim options]     e.g. scripts/run.sh --speed 2
#
# Then, in the window: select COM9, press "verbinden"; the Frontpanel shows
# live lap times within seconds, and the standings of all cars are live at
# http://127.0.0.1:8132/ in any browser. Closing the window ends the
# simulator too.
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

# The timer keeps its session in run/ovalis.ini; only the COM9 line and the
# record folder are ours.
mkdir -p "$run"
ini="$run/ovalis.ini"
# Sets key=value in [section], every other line left as it is (letter case
# ignored, as the program reads it; the program writes CR LF line ends).
# With "keep", a value already there stays: the racer may have chosen another.
ini_set() {
    local section="$1" key="$2" value="$3" keep="${4:-}"
    awk -v section="$section" -v key="$key" -v value="$value" -v keep="$keep" '
        function bare(line) { sub(/\r$/, "", line); return tolower(line) }
        /^\[/ {
            if (inside && !done) { print key "=" value; done = 1 }
            inside = (bare($0) == "[" tolower(section) "]")
        }
        inside && bare($0) ~ ("^" tolower(key) "[ \t]*=") {
            if (!done) { print (keep ? $0 : key "=" value); done = 1 } else if (keep) print
            next
        }
        { print }
        END {
            if (!done && inside) print key "=" value
            else if (!done) { print ""; print "[" section "]"; print key "=" value }
        }' "$ini" >"$ini.new"
    mv "$ini.new" "$ini"
}
[[ -f "$ini" ]] || printf '[Ports]\nCOM9=%s\n' "$link" >"$ini"
ini_set Ports COM9 "$link"
# Every race of the demo is kept in run/races (see README, "Race record").
ini_set Record Folder races keep
# [Speech] is left as the file has it: off, unless the racer switched it on.
# The standings page, on this machine only (Address=0.0.0.0 opens it to the
# local network); a port the racer chose stays.
# The demo races 20 laps so that it shows a finish (see README, "Rennen"); a
# race the racer set, of laps or of minutes, stays.
if ! awk 'tolower($0) ~ /^\[/ { inside = (tolower($0) ~ /^\[race\]/) }
    inside && tolower($0) ~ /^minutes[ \t]*=/ { found = 1 } END { exit !found }' "$ini"; then
    ini_set Race Laps 20 keep
fi
ini_set Scoreboard Port 8132 keep
ini_set Scoreboard Address 127.0.0.1 keep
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
echo "Scoreboard: http://127.0.0.1:${scoreboard_port:-8132}/"

cd "$run"
"$build/app/ovalis" &
ovalis_pid=$!
status=0
wait "$ovalis_pid" || status=$?
ovalis_pid=""
exit "$status"
