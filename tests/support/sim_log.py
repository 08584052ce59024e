"""The simulator's event log (ovalis-sim --log), for the Python suites.

One line per event: the time in microseconds on the unit's monotonic clock,
the event, then its fields ("rx poll 12", "tx HEX", "passage CAR TIME", ...).
"""


def events(path):
    """The log's events in order: (us, event, [fields])."""
    found = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            words = line.split()
            if len(words) >= 2:
                found.append((int(words[0]), words[1], words[2:]))
    return found


def passages_since_reset(path):
    """The unit's passages since its last reset, in order: (car, time)."""
    passages = []
    for _, event, fields in events(path):
        if event == "rx" and fields[:1] == ["reset-2"]:
            passages = []
        elif event == "passage":
            passages.append((int(fields[0]), int(fields[1])))
    return passages


def lines_of(path, kinds):
    """The log's lines of these events (or "rx reset-..."), as written."""
    with open(path, encoding="utf-8") as lines:
        return [line for line in lines
                if len(line.split()) >= 2 and (line.split()[1] in kinds or
                                               " ".join(line.split()[1:3]).startswith("rx reset"))]
