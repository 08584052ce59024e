#!/bin/sh
# Runs one Windows test program under Wine, quietly and without a display.
# The Wine prefix is WINEPREFIX if set, else one beside this build's tests;
# creating it takes Wine's first start, so the CI script does that once
# before the tests run in parallel.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
exec "$wine" "$@"
