#!/usr/bin/env bash
# The settings step of scripts/run.sh in a folder of its own: the demo's
# file when there is none, and the racer's file left as the racer made it
# (only COM9 is brought to the simulator's link).
#
#   tests/scripts/test_run_settings.sh SCRIPT
set -uo pipefail

script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
link="$work/run/track"
failures=0

# text FORMAT: printf's escapes (\r\n for CR LF), @LINK@ for the link.
text() {
    # shellcheck disable=SC2059 # the format's escapes are meant
    printf "${1//@LINK@/$link}"
}

# given FORMAT: run/ovalis.ini holds that text.
given() {
    mkdir -p "$work/run"
    text "$1" >"$work/run/ovalis.ini"
}

# check WHAT FORMAT: runs the step on run/ovalis.ini as it stands and
# compares the file with the text, byte for byte.
check() {
    local what="$1"
    text "$2" >"$work/expected"
    if ! "$script" "$work/run" "$link" >"$work/out" 2>&1; then
        echo "FAIL: $what: the step failed: $(cat "$work/out")"
        failures=$((failures + 1))
    elif ! cmp -s "$work/expected" "$work/run/ovalis.ini"; then
        echo "FAIL: $what:"
        diff "$work/expected" "$work/run/ovalis.ini" | cat -A | sed 's/^/    /'
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}

demo='[Ports]\nCOM9=@LINK@\n\n[Record]\nFolder=races\n\n[Race]\nLaps=20\n\n[Scoreboard]\nPort=8132\nAddress=127.0.0.1\n'
rm -rf "$work/run"
check "no folder and no file: the demo's file" "$demo"
check "run again: the demo's file as it was" "$demo"

# As the program writes it, with CR LF, [Race] removed by the racer.
racer='[Ports]\r\nCOM9=@LINK@\r\n\r\n[Record]\r\nFolder=heats\r\n\r\n[TApplication.Form1]\r\nEdit1_Text=Ann\r\n'
given "$racer"
check "[Race] removed stays removed" "$racer"
touch -d '2001-01-01' "$work/run/ovalis.ini"
check "nothing to change" "$racer"
if [[ "$(stat -c %Y "$work/run/ovalis.ini")" != "$(date -d 2001-01-01 +%s)" ]]; then
    echo "FAIL: a file with nothing to change is written"
    failures=$((failures + 1))
fi

given '[Race]\nLaps=5\n[Scoreboard]\nPort=9000\n[Ports]\nCOM9=@LINK@\n'
check "another race and another port stay" '[Race]\nLaps=5\n[Scoreboard]\nPort=9000\n[Ports]\nCOM9=@LINK@\n'

given '[Race]\nMinutes=10\n[Ports]\nCOM9=@LINK@\n'
check "a time race gets no laps" '[Race]\nMinutes=10\n[Ports]\nCOM9=@LINK@\n'

given '[ports]\r\ncom9=/tmp/elsewhere\r\nCOM7=/dev/ttyUSB0\r\n[Speech]\r\nEnabled=1\r\n'
check "COM9 moved to this run's simulator, in the file's line ends" \
    '[ports]\r\nCOM9=@LINK@\r\nCOM7=/dev/ttyUSB0\r\n[Speech]\r\nEnabled=1\r\n'

given '[Speech]\nEnabled=1\n[Ports]\nCOM7=/dev/ttyUSB0\n'
check "COM9 joins the racer's ports at the end of the file" \
    '[Speech]\nEnabled=1\n[Ports]\nCOM7=/dev/ttyUSB0\nCOM9=@LINK@\n'

given '[Speech]\nEnabled=1\n'
check "a file without COM9 gets it, and nothing else" '[Speech]\nEnabled=1\n\n[Ports]\nCOM9=@LINK@\n'

if ((failures > 0)); then
    echo "$failures failed"
    exit 1
fi
