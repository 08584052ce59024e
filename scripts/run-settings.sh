#!/usr/bin/env bash
# The settings step of scripts/run.sh: the demo's ovalis.ini in its run
# folder.
#
#   scripts/run-settings.sh RUN_FOLDER TRACK_LINK
#
# A file that is not there yet is made with the demo's settings: COM9 on the
# simulator's link, the race record in races/, a race of 20 laps and the
# standings page on this machine only. A file that is there is the racer's:
# whatever it says, or no longer says ([Race] removed, another port), stays.
# Only its COM9 line is brought to the simulator's link, which this run
# makes, so that "verbinden" on COM9 finds the simulator.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: scripts/run-settings.sh RUN_FOLDER TRACK_LINK" >&2
    exit 2
fi
run="$1"
link="$2"
mkdir -p "$run"
ini="$run/ovalis.ini"

if [[ ! -e "$ini" ]]; then
    # See README: "Race record", "Rennen" and "Scoreboard". Address=0.0.0.0
    # opens the page to the local network.
    cat >"$ini" <<INI
[Ports]
COM9=$link

[Record]
Folder=races

[Race]
Laps=20

[Scoreboard]
Port=8132
Address=127.0.0.1
INI
    exit 0
fi

# COM9=link in [Ports], every other line left as it is (letter case ignored,
# as the program reads it; the program writes CR LF line ends, and a line
# added takes the file's).
awk -v link="$link" '
    function bare(line) { sub(/\r$/, "", line); return tolower(line) }
    NR == 1 { end = /\r$/ ? "\r" : "" }
    /^\[/ {
        if (inside && !done) { print "COM9=" link end; done = 1 }
        inside = (bare($0) == "[ports]")
    }
    inside && !done && bare($0) ~ /^com9[ \t]*=/ { print "COM9=" link end; done = 1; next }
    { print }
    END {
        if (!done && inside) print "COM9=" link end
        else if (!done) { print end; print "[Ports]" end; print "COM9=" link end }
    }' "$ini" >"$ini.new"
# Unchanged, the racer's file is not even rewritten.
if cmp -s "$ini" "$ini.new"; then
    rm -f "$ini.new"
else
    mv "$ini.new" "$ini"
fi
