#!/usr/bin/env bash
# ovalis-report against the size of a record: time and peak memory for
# records of about 14, 27 and 55 MB (eight cars, 250 000 to 950 000
# passages), written here with the record's own columns.
#
#   bench/report_sizes.sh path/to/ovalis-report [work-dir]
#
# Use a Release build. Prints one line per size: wall and user seconds and
# the peak resident memory (GNU time's %M).
set -euo pipefail

report="$1"
work="${2:-$(mktemp -d)}"
mkdir -p "$work"
for megabytes in 14 27 55; do
    python3 - "$work/race$megabytes.csv" "$megabytes" <<'PY'
import random, sys
target = int(sys.argv[2]) * 1000 * 1000
random.seed(7)
names = ["Ann", "Bea", "Cem", "Dora", "Emil", "Fritz", "Gabi", "Hans"]
t = [1000 + i * 137 for i in range(8)]
last = [None] * 8
laps = [0] * 8
best = [None] * 8
wrap = lambda v: (v + 2**31) % 2**32 - 2**31
with open(sys.argv[1], "w", newline="") as out:
    out.write("time,car,driver,unit_ms,lap_ms,laps,best_lap_ms\r\n")
    size = n = 0
    while size < target:
        c = min(range(8), key=lambda i: t[i])
        lap = None if last[c] is None else wrap(t[c] - last[c])
        if last[c] is not None:
            laps[c] += 1
        if lap is not None and laps[c] >= 2 and lap > 0:
            best[c] = lap if best[c] is None else min(best[c], lap)
        s = n // 1000
        line = "2026-12-15T%02d:%02d:%02d.%03d,%d,%s,%d,%s,%d,%s\r\n" % (
            20 + s // 3600 % 4, s // 60 % 60, s % 60, n % 1000, c + 1, names[c], wrap(t[c]),
            "" if lap is None else lap, laps[c], "" if best[c] is None else best[c])
        out.write(line)
        size += len(line)
        n += 1
        last[c] = t[c]
        t[c] += random.randint(5000, 9000)
PY
    /usr/bin/time -f "$megabytes MB: %e s wall, %U s user, %M KB peak" \
        "$report" "$work/race$megabytes.csv" -o "$work/race$megabytes.png" >/dev/null
done
