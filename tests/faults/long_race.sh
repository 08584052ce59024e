#!/bin/sh
# The hour-long race against the simulated control unit (three minutes of
# real time at the default speed factor of 20), with its figures: telegrams
# sent, passages recorded, lost to two replies in one read, and tick times.
#
#   tests/faults/long_race.sh BUILD_DIR [RACE_MINUTES [SPEED]]
#
# Run it on an otherwise idle machine: a stalled event loop shows up as
# replies read together, which the figures then count.
set -eu
build=${1:?usage: long_race.sh BUILD_DIR [RACE_MINUTES [SPEED]]}
cmake --build "$build" --target test_simulated_race ovalis-sim >/dev/null
OVALIS_RACE_MINUTES=${2:-60} OVALIS_RACE_SPEED=${3:-20} QT_QPA_PLATFORM=offscreen \
    exec "$build/tests/faults/test_simulated_race" \
    --gtest_filter='SimulatedRace.EveryPassageReadAloneIsRecordedOnceAndNoneIsInvented'
