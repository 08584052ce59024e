#!/usr/bin/env python3
"""The standings page in a real browser (Debian's chromium, headless, driven by
selenium and chromedriver) against the real window and the simulated track
with eight cars: the page follows the window within a tick, agrees with the
unit's log, shows names as text, follows a pulled cable and a reset, and a
reload shows the state at once. Then, with eight long names, the board at TV
and phone size (one-line names, rows readable from across the room) and its
banner for each way the timing can stand still. Last a short lap race and a
time race run to their end, read from the page: the race line, the winner and
the places.

    test_scoreboard_browser.py --host HOST --sim SIM [--screenshots DIR]

Exits 77 (skipped) when chromium or chromedriver is missing, 1 in CI.
"""
import json
import re
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import sim_log  # noqa: E402
from browser_suite import (WindowHost, browser, close_all, free_port,  # noqa: E402
                           run_suite, wait_for)

MARKUP = "<img src=x onerror=alert(1)>"
LOST = "Verbindung zu COM9 verloren, warte auf Gerät..."
TICK = 0.4
# A passage the window took, as its status log shows it.
PASSAGE_LINE = re.compile(r" Auto: (\d+) Zeit: (-?\d+)$")
# The page's heartbeat, shortened from 15 s; the server closes a client after
# two unanswered pings, the page reconnects after 2.5 heartbeats of silence.
HEARTBEAT = 1.0
HOST_ARGUMENTS = ["--heartbeat", str(int(HEARTBEAT * 1000))]
RECONNECTING = "Keine Verbindung zum Zeitnehmer, versuche es wieder…"


def seconds_text(ms):
    """The page's rule: three fixed decimals."""
    return "%.3f" % (ms / 1000.0)


def window_text(page_text):
    """A time as the window shows it: general format, 15 significant digits."""
    return "%.15g" % float(page_text)


class Path:
    """A TCP relay between the browser and the program, on loopback, that can
    go dead the way a sleeping phone's connection does: the connections open
    at that moment stay open at both ends but carry nothing either way (so
    no pong reaches the program and no state the page). Connections opened
    later pass."""

    def __init__(self, target_port):
        self.target = ("127.0.0.1", target_port)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.connections = []  # dicts: dead, request, bytes_to_page, closed_by_program
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                page, _ = self.listener.accept()
            except OSError:
                return
            program = socket.create_connection(self.target)
            connection = {"dead": False, "request": b"", "bytes_to_page": 0,
                          "closed_by_program": None}
            with self.lock:
                self.connections.append(connection)
            threading.Thread(target=self._pump, args=(page, program, connection, False),
                             daemon=True).start()
            threading.Thread(target=self._pump, args=(program, page, connection, True),
                             daemon=True).start()

    def _pump(self, source, sink, connection, to_page):
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            if not data:
                if to_page and connection["closed_by_program"] is None:
                    connection["closed_by_program"] = time.monotonic()
                if not connection["dead"]:
                    try:
                        sink.shutdown(socket.SHUT_WR)
                    except OSError:
                        pass
                return
            if connection["dead"]:
                continue  # lost on the way
            if to_page:
                connection["bytes_to_page"] += len(data)
            elif len(connection["request"]) < 64:
                connection["request"] += data[:64]
            try:
                sink.sendall(data)
            except OSError:
                return

    def go_dead(self):
        """Kills the open connections' path; returns how many there were."""
        with self.lock:
            for connection in self.connections:
                connection["dead"] = True
            return len(self.connections)

    def opened_since(self, count):
        with self.lock:
            return self.connections[count:]

    def dead(self):
        with self.lock:
            return [c for c in self.connections if c["dead"]]

    def close(self):
        self.listener.close()


def page_rows(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#rows tr'))"
        ".map(tr => Array.from(tr.cells).map(td => td.textContent));")


def chart_and_rows(driver):
    """In one look: each chart series (car: points, colour) and each row's
    car and lap count."""
    return driver.execute_script("""
        const series = {};
        for (const g of document.querySelectorAll('#laps g.series')) {
          series[g.dataset.car] = {points: g.querySelectorAll('.point').length,
                                   colour: g.getAttribute('stroke')};
        }
        const rows = Array.from(document.querySelectorAll('#rows tr'))
          .map(tr => [tr.dataset.car, Number(tr.cells[3].textContent)]);
        return [series, rows, document.getElementById('chart').hidden];""")


def chart_matches_rows(driver):
    """One series per car in the table, one point per lap (the latest 50)."""
    series, rows, hidden = chart_and_rows(driver)
    points = {car: min(laps, 50) for car, laps in rows}
    return ({car: s["points"] for car, s in series.items()} == points
            and hidden == (sum(points.values()) == 0))


def page_link(driver):
    return driver.execute_script("return document.getElementById('link').textContent;")


def window_passages(host_state):
    """The passages the window took, in order, from its status log: (car, time).
    All of them follow the reset of the connect, which sleeps rather than ticks."""
    found = (PASSAGE_LINE.search(line) for line in host_state["log"].splitlines())
    return [(int(m.group(1)), int(m.group(2))) for m in found if m]


def expected_rows(host_state, passages, names):
    """The rows as the unit's log says they must be, for the passages the
    window took. A tick that reads two replies at once takes one of them (a
    busy machine makes that happen), so the window's own log says which."""
    taken = window_passages(host_state)
    unit = set(passages)
    assert all(p in unit for p in taken), f"taken, never sent: {set(taken) - unit}"
    counts = {c["car"]: c["laps"] + 1 for c in host_state["cars"] if c["laps"] >= 0}
    rows = []
    for car, count in counts.items():
        times = [t for c, t in taken if c == car]
        assert len(times) == count, f"car {car}: the table counts {count}, the log shows {len(times)}"
        sent = [t for c, t in passages if c == car]
        assert [t for t in sent if t in times] == times, f"car {car}: taken out of order"
        laps = [b - a for a, b in zip(times, times[1:])]
        last = laps[-1] if laps else times[0]
        best_laps = [lap for lap in laps[1:] if lap > 0]
        rows.append({"car": car, "laps": count - 1, "latest": times[-1], "last": last,
                     "best": min(best_laps) if best_laps else None})
    rows.sort(key=lambda r: (-r["laps"], r["latest"]))
    leader = rows[0] if rows else None
    table = []
    for place, r in enumerate(rows, 1):
        if r is leader:
            gap = "–"
        elif r["laps"] < leader["laps"]:
            behind = leader["laps"] - r["laps"]
            gap = f"+{behind} Runde" + ("" if behind == 1 else "n")
        else:
            gap = "+" + seconds_text(r["latest"] - leader["latest"])
        table.append([f"{place}.", str(r["car"]), names.get(r["car"], f"Auto {r['car']}"),
                      str(r["laps"]), seconds_text(r["last"]),
                      seconds_text(r["best"]) if r["best"] is not None else "–", gap])
    return table


def check_window_fields(host_state, rows):
    fields = host_state["fields"]
    by_car = {row[1]: row for row in rows}
    for car in ("1", "2"):
        row = by_car.get(car)
        if row is None:
            continue
        assert fields["laps" + car] == row[3], (car, fields, row)
        assert fields["time" + car] == window_text(row[4]), (car, fields, row)
        if row[5] != "–":
            assert fields["best" + car] == window_text(row[5]), (car, fields, row)


def run(args, folder):
    port = free_port()
    link = os.path.join(folder, "track")
    log = os.path.join(folder, "unit.log")
    # Eight cars, laps of 4.2 to 6.3 s: fewer passages than polls, so the
    # unit's queue stays short and the window takes each within a tick or two.
    cars = ",".join(f"{car}:{3900 + 300 * car}:300" for car in range(1, 9))
    sim = subprocess.Popen([args.sim, "--link", link, "--log", log, "--seed", "3",
                            "--cars", cars, "--exit-after", "150"], stdout=subprocess.DEVNULL)
    host = driver = None
    try:
        wait_for("the simulator's link", lambda: os.path.islink(link), 5)
        with open(os.path.join(folder, "ovalis.ini"), "w", encoding="utf-8", newline="") as ini:
            ini.write(f"[Ports]\r\nCOM9={link}\r\n[Scoreboard]\r\nPort={port}\r\n"
                      f"Address=127.0.0.1\r\n[Drivers]\r\nCar3={MARKUP}\r\nCar4=Lena\r\n")
        host = WindowHost(args.host, folder, HOST_ARGUMENTS)
        url = f"http://127.0.0.1:{port}/"
        assert f"Anzeigetafel: {url}" in host.state()["log"].splitlines(), host.state()["log"]

        driver = browser()
        driver.get(url)
        host.ask("name1 Max")
        names = {1: "Max", 2: host.state()["fields"]["name2"], 3: MARKUP, 4: "Lena"}

        # Live: every lap count the window shows reaches the page within a tick.
        seen_window, seen_page = {}, {}
        end = time.monotonic() + 16
        while time.monotonic() < end:
            now = time.monotonic()
            for car in host.state()["cars"]:
                seen_window.setdefault((car["car"], car["laps"]), now)
            now = time.monotonic()
            for row in page_rows(driver):
                seen_page.setdefault((int(row[1]), int(row[3])), now)
            time.sleep(0.05)
        # The page may already be a passage further when it is first looked
        # at: it has shown a lap count once it shows that count or more.
        def page_time(car, laps):
            times = [t for (c, l), t in seen_page.items() if c == car and l >= laps]
            return min(times) if times else None
        delays, late = [], []
        for (car, laps), t in seen_window.items():
            shown = page_time(car, laps)
            if laps < 0 or (shown is None and t >= end - 2 * TICK):
                continue
            if shown is None:
                late.append((car, laps))
            else:
                delays.append(shown - t)
        start = min(seen_window.values())
        assert not late, (f"shown by the window, never by the page: {late}\n"
                          f"window: {sorted((k, round(t - start, 2)) for k, t in seen_window.items())}\n"
                          f"page: {sorted((k, round(t - start, 2)) for k, t in seen_page.items())}")
        assert len(delays) >= 8, f"too few passages to judge: {seen_window}"
        print(f"passages seen: {len(delays)}, page behind the window by at most "
              f"{max(delays) * 1000:.0f} ms (sampling every ~50-100 ms)")
        # Each count reaches the page, in time for a viewer; how soon is
        # bench_scoreboard's figure.
        assert max(delays) <= 5 * TICK, delays

        # Names are text: the markup shows as characters and builds nothing.
        rows = page_rows(driver)
        assert any(row[2] == MARKUP for row in rows), rows
        assert any(row[2] == "Max" for row in rows if row[1] == "1"), rows
        assert not driver.find_elements("css selector", "#rows img")

        # A pulled cable: the page says so; the table stands still and agrees
        # with the window and with the unit's log.
        sim.send_signal(signal.SIGUSR1)
        wait_for("the lost link on the page", lambda: page_link(driver) == LOST, 3)
        wait_for("the banner of the lost link",
                 lambda: banner_of(driver)["text"] == "Verbindung verloren", 1)
        check_banner_across(driver)
        time.sleep(2 * TICK)
        state = host.state()
        assert state["status"] == LOST, state["status"]
        expected = expected_rows(state, sim_log.passages_since_reset(log), names)
        rows = page_rows(driver)
        if rows != expected:
            sys.stderr.write("".join(sim_log.lines_of(
                log, ("passage", "forgotten", "unplug", "dropped"))))
            sys.stderr.write(json.dumps(state["cars"]) + "\n")
        assert rows == expected, f"\npage:     {rows}\nexpected: {expected}"
        check_window_fields(state, rows)
        print(f"after the unplug: {len(rows)} rows agree with the window and the unit's log")

        # The chart: a line per car in its colour, a point per lap.
        wait_for("the chart to match the table", lambda: chart_matches_rows(driver), 1)
        series, _, _ = chart_and_rows(driver)
        assert len(series) == 8 and sum(s["points"] for s in series.values()) > 8, series
        colours = {s["colour"] for s in series.values()}
        assert len(colours) == 8, series
        assert not driver.find_elements("css selector", "#laps img, #laps foreignObject")

        # A reload shows the state at once.
        started = time.monotonic()
        driver.refresh()
        wait_for("the rows after a reload", lambda: page_rows(driver) == expected, 2)
        print(f"reload: rows back after {(time.monotonic() - started) * 1000:.0f} ms")

        sim.send_signal(signal.SIGUSR2)
        wait_for("the link back on the page", lambda: page_link(driver) == "verbunden mit COM9", 5)
        wait_for("the banner gone with the link back", lambda: banner_of(driver)["hidden"], 1)

        # A reset empties the table.
        before = len(page_rows(driver))
        assert before == 8, page_rows(driver)
        host.ask("reset")
        wait_for("the table emptied by the reset",
                 lambda: all(row[3] == "0" for row in page_rows(driver))
                 and len(page_rows(driver)) < before, 1.5)
        wait_for("the chart emptied by the reset", lambda: chart_matches_rows(driver)
                 and chart_and_rows(driver)[2], 1)

        # Nothing from elsewhere.
        resources = driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name);")
        assert all(r.startswith(url) or r.startswith("ws://127.0.0.1") for r in resources), resources

        page_rules(driver)
        wait_for("the live rows after the page's own states",
                 lambda: page_laps(driver) == window_laps(host), 2 * TICK + 1)

        sleeping_phone(driver, host, port)
    finally:
        close_all(driver, host, sim)


def page_rules(driver):
    """The page's own rules, given states of the test's own: the chart numbers
    each car's laps back from its lap count, only the row the state marks
    fastest shows the mark, a car without a best lap shows a dash, and the
    fastest lap names its driver. One script, so that no state of the program
    comes in between."""
    chart, marks, fastest_text, no_fastest = driver.execute_script("""
        const laps = (state) => seriesOf(state).map((s) => [s.car, s.points.map((p) => p.lap)]);
        const chart = [
          laps({rows: [{car: 3, laps: 5}], lapTimes: {3: [4000, 4100, 4200]}}),
          laps({rows: [{car: 1, laps: 60}], lapTimes: {1: Array(50).fill(4000)}}),
          laps({rows: [{car: 2, laps: 0}], lapTimes: {}}),
        ];
        const row = (car, best, fastest) => ({place: car, car, driver: "D" + car, laps: 3,
                                              last: "7", best, gap: "", fastest});
        const state = {version: -1, link: "x", linkLost: false, separator: ".", lapTimes: {}};
        show(Object.assign({}, state, {
          rows: [row(2, "6.5", true), row(1, "6.9", false), row(3, "", false)],
          fastest: {car: 2, driver: "D2", time: "6.5"}}));
        const marks = Array.from(document.querySelectorAll('#rows tr')).map((tr) =>
          [tr.dataset.car, tr.cells[5].textContent, tr.cells[5].className]);
        const fastestText = document.getElementById('fastest').textContent;
        show(Object.assign({}, state, {rows: [row(1, "", false)]}));
        return [chart, marks, fastestText, document.getElementById('fastest').textContent];""")
    assert chart == [[[3, [3, 4, 5]]], [[1, list(range(11, 61))]], [[2, []]]], chart
    assert marks == [["2", "6.5", "best"], ["1", "6.9", ""], ["3", "–", ""]], marks
    assert fastest_text == "Schnellste Runde: 6.5 s von D2", fastest_text
    assert no_fastest == "Schnellste Runde: –", no_fastest
    print("page rules: lap numbers, the fastest mark and the fastest lap as given")


def page_laps(driver):
    return {int(row[1]): int(row[3]) for row in page_rows(driver)}


def window_laps(host):
    return {c["car"]: c["laps"] for c in host.state()["cars"] if c["laps"] >= 0}


def live_channel(connection):
    return connection["request"].startswith(b"GET /live ")


def sleeping_phone(driver, host, port):
    """A page whose connection went dead without closing (a phone asleep, a
    network gone) reconnects by itself and shows the current state; the
    program closes its end after the unanswered pings."""
    path = Path(port)
    try:
        driver.get(f"http://127.0.0.1:{path.port}/")
        wait_for("the page through the relay", lambda: page_laps(driver) == window_laps(host), 3)
        # A heartbeat first, so that the page knows the short interval.
        time.sleep(HEARTBEAT * 1.5)
        before = path.go_dead()
        died = time.monotonic()
        wait_for("a new connection of the page",
                 lambda: any(live_channel(c) and c["bytes_to_page"] > 0
                             for c in path.opened_since(before)),
                 2.5 * HEARTBEAT + 1 + 3)
        reconnected = time.monotonic() - died
        # The current state, not the one the page had when its path died.
        wait_for("the page catching up with the window",
                 lambda: page_laps(driver) == window_laps(host), 2 * TICK + 1)
        wait_for("the page's link text", lambda: page_link(driver) == "verbunden mit COM9", 2)
        wait_for("the program closing the dead connections",
                 lambda: all(c["closed_by_program"] for c in path.dead()),
                 3 * HEARTBEAT + 3)
        closed = max(c["closed_by_program"] for c in path.dead()) - died
        print(f"dead connection: page reconnected after {reconnected:.1f} s, "
              f"the program closed its end after {closed:.1f} s "
              f"(heartbeat {HEARTBEAT:.1f} s)")

        # A phone put away: the page is hidden when its path dies and waits;
        # shown again, it reconnects at once rather than after its watchdog.
        time.sleep(HEARTBEAT * 1.5)
        set_visible(driver, False)
        before = path.go_dead()
        time.sleep(2.5 * HEARTBEAT + 1.5)
        assert not any(live_channel(c) for c in path.opened_since(before)), \
            "a hidden page reconnected"
        # At once: in the same turn of the page's script, not at its next
        # watchdog round.
        link_now = set_visible(driver, True)
        assert link_now == RECONNECTING, link_now
        shown = time.monotonic()
        wait_for("a new connection of the page shown again",
                 lambda: any(live_channel(c) and c["bytes_to_page"] > 0
                             for c in path.opened_since(before)), 1.5)
        wait_for("the page catching up with the window",
                 lambda: page_laps(driver) == window_laps(host), 2 * TICK + 1)
        print(f"hidden page shown again: reconnected after "
              f"{(time.monotonic() - shown) * 1000:.0f} ms")
    finally:
        set_visible(driver, True)
        path.close()


def set_visible(driver, visible):
    """As a phone's browser says the page is put away or shown again."""
    return driver.execute_script("""
        const visible = arguments[0];
        Object.defineProperty(document, 'hidden', {configurable: true, get: () => !visible});
        Object.defineProperty(document, 'visibilityState', {configurable: true,
                              get: () => visible ? 'visible' : 'hidden'});
        document.dispatchEvent(new Event('visibilitychange'));
        return document.getElementById('link').textContent;""", visible)


def race_view(driver):
    """The page's race line, its winner text, and the rows as (place, car,
    finished) in the page's order."""
    return driver.execute_script("""
        const race = document.getElementById("race");
        const winner = document.getElementById("winner");
        return {
          line: race.hidden ? "" : document.getElementById("race-line").textContent,
          winner: winner.hidden ? "" : winner.textContent,
          rows: [...document.querySelectorAll("#rows tr")].map(tr => [
            tr.children[0].textContent, tr.dataset.car, tr.classList.contains("finished"),
            tr.classList.contains("unfinished")]),
          last: document.getElementById("last-race").hidden ? "" :
                document.getElementById("last-winner").textContent,
        };""")


def race_to_the_end(args, folder, race, sim_options, timeout, then=None):
    """One race of four cars with [Race] as given, from the reset at the
    connect to "Rennen beendet"; the race lines the page showed on the way,
    and the page and the window at the end. then(driver, host, view) runs
    after the end, before the window closes."""
    port = free_port()
    link = os.path.join(folder, "track")
    cars = ",".join(f"{car}:{1800 + 250 * car}:100" for car in range(1, 5))
    sim = subprocess.Popen([args.sim, "--link", link, "--seed", "5", "--cars", cars,
                            "--exit-after", str(timeout + 20)] + sim_options,
                           stdout=subprocess.DEVNULL)
    host = driver = None
    try:
        wait_for("the simulator's link", lambda: os.path.islink(link), 5)
        with open(os.path.join(folder, "ovalis.ini"), "w", encoding="utf-8", newline="") as ini:
            ini.write(f"[Ports]\r\nCOM9={link}\r\n[Scoreboard]\r\nPort={port}\r\n"
                      f"[Race]\r\n{race}\r\n[Drivers]\r\nCar3={MARKUP}\r\nCar4=Lena\r\n")
        host = WindowHost(args.host, folder, HOST_ARGUMENTS)
        driver = browser()
        driver.get(f"http://127.0.0.1:{port}/")
        # Every text the race line shows, however briefly: a loaded machine
        # may look at the page less often than a state stays on it.
        driver.execute_script("""
            window.raceLines = [];
            const line = document.getElementById("race-line");
            const note = () => {
              const text = document.getElementById("race").hidden ? "" : line.textContent;
              if (window.raceLines[window.raceLines.length - 1] !== text)
                window.raceLines.push(text);
            };
            new MutationObserver(note).observe(document.getElementById("race"),
              {attributes: true, childList: true, characterData: true, subtree: true});
            note();""")
        host.ask("name1 Max")
        end = time.monotonic() + timeout
        while True:
            lines = driver.execute_script("return window.raceLines;")
            if lines and lines[-1] == "Rennen beendet":
                break
            assert time.monotonic() < end, f"no end of the race within {timeout} s: {lines}"
            time.sleep(0.2)
        assert not driver.find_elements("css selector", "#race img, #rows img, #last-race img")
        view, state = race_view(driver), host.state()
        if then:
            then(driver, host, view)
        return lines, view, state
    finally:
        close_all(driver, host, sim)


def check_finish(view, state):
    """The page's winner and places are the window's classification, every
    car finished and marked in its row."""
    names = {1: "Max", 3: MARKUP, 4: "Lena"}
    placings = state["race"]["placings"]
    assert state["race"]["over"] and len(placings) == 4, state["race"]
    winner = placings[0]["car"]
    assert view["winner"].startswith("Sieger: "), view
    if winner in names:
        assert view["winner"] == "Sieger: " + names[winner], view
    expected = [[f"{p['place']}.", str(p["car"]), True, False] for p in placings]
    assert view["rows"] == expected, f"\npage:   {view['rows']}\nwindow: {expected}"


def races(args):
    """A lap race of 3 laps and a time race of 1 minute on a unit whose
    clock runs 6 times real time (10 s)."""
    def last_race_after_reset(driver, host, view):
        # The cars drive on after their finish (a lap takes at most 2.8 s):
        # those laps are no points of the chart, which keeps one point per
        # lap of the race, numbered from lap 1.
        time.sleep(3)
        wait_for("the chart to match the race's laps after the finish",
                 lambda: chart_matches_rows(driver), 2)
        host.ask("reset")
        wait_for("the previous race's box after the reset",
                 lambda: race_view(driver)["last"] == view["winner"], 2)
        # A car may cross the line again before the page is looked at.
        assert re.fullmatch(r"Runde [01] von 3", race_view(driver)["line"]), race_view(driver)
        wait_for("the box gone with the new race's first lap",
                 lambda: not race_view(driver)["last"], 15)

    with tempfile.TemporaryDirectory() as folder:
        lines, view, state = race_to_the_end(args, folder, "Laps=3", [], 60,
                                             last_race_after_reset)
    check_finish(view, state)
    shown = [line for line in lines if line]
    assert shown[:1] == ["Runde 0 von 3"] or shown[:1] == ["Runde 1 von 3"], lines
    for line in ("Runde 2 von 3", "Schlussrunde", "Zieleinlauf", "Rennen beendet"):
        assert line in shown, f"{line} never shown: {lines}"
    assert state["race"]["placings"][0]["laps"] == 3, state["race"]
    print(f"lap race: {' / '.join(shown)}; {view['winner']}")

    with tempfile.TemporaryDirectory() as folder:
        lines, view, state = race_to_the_end(args, folder, "Minutes=1", ["--speed", "6"], 120)
    check_finish(view, state)
    shown = [line for line in lines if line]
    assert any(re.fullmatch(r"noch 0:\d\d", line) for line in shown), lines
    for line in ("Schlussrunde", "Zieleinlauf", "Rennen beendet"):
        assert line in shown, f"{line} never shown: {lines}"
    print(f"time race: {shown[0]} ... {' / '.join(shown[-3:])}; {view['winner']}")


def banner_of(driver):
    return driver.execute_script("""
        const banner = document.getElementById('banner');
        const box = banner.getBoundingClientRect();
        return {text: banner.textContent, hidden: banner.hidden || box.height === 0,
                left: box.left, right: box.right, top: box.top,
                width: document.documentElement.clientWidth};""")


def check_banner_across(driver):
    """The banner spans the page's whole width at its top."""
    box = banner_of(driver)
    assert not box["hidden"], box
    assert box["left"] <= 0.5 and box["right"] >= box["width"] - 0.5 and box["top"] <= 0.5, box


def board_layout(driver):
    """Per row: the height of its text, whether each cell keeps to one line,
    and whether the name is cut; with the viewport and the table's bottom."""
    return driver.execute_script("""
        const rows = Array.from(document.querySelectorAll('#rows tr')).map(tr => {
          const cells = Array.from(tr.cells).filter(td => td.offsetParent !== null);
          const cell = tr.querySelector('td.name');
          const name = cell.querySelector('.driver') || cell;
          const lineOf = td => parseFloat(getComputedStyle(td).fontSize) * 1.6;
          return {
            font: parseFloat(getComputedStyle(name).fontSize),
            oneLine: cells.every(td => td.getClientRects().length === 1 &&
                                        td.clientHeight - parseFloat(getComputedStyle(td).paddingTop)
                                        - parseFloat(getComputedStyle(td).paddingBottom) < lineOf(td)),
            cut: name.scrollWidth > name.clientWidth,
            nameTitle: cell.title, nameText: name.textContent,
            bottom: tr.getBoundingClientRect().bottom,
          };
        });
        return {rows, height: window.innerHeight, width: window.innerWidth,
                clientWidth: document.documentElement.clientWidth,
                scrollWidth: document.documentElement.scrollWidth,
                legend: Array.from(document.querySelectorAll('#legend li'))
                  .map(li => getComputedStyle(li).getPropertyValue('--car').trim())};""")


LONG_NAMES = {1: "Maximilian-Alexander von Hohenberg", 2: "Jürgen Schmidt-Weißenfels",
              3: "Anna-Lena Oberkirchner", 4: "Konstantin Papadopoulos",
              5: "Friederike Brandenburger", 6: "Bartholomäus Zimmermann",
              7: "Evangelina Rodríguez-Castillo", 8: "Wolfgang Amadeus Großkopf"}


def page_size(driver, width, height):
    """The page's own size, as a screen of that size shows it."""
    driver.set_window_size(width, height)
    # The window's outer size differs from the page's by the frame.
    inner = driver.execute_script("return [window.innerWidth, window.innerHeight];")
    driver.set_window_size(2 * width - inner[0], 2 * height - inner[1])
    time.sleep(0.5)


def tv_size(driver):
    page_size(driver, 1920, 1080)


MARKS_VIEW = """
    // The live state held back while a made-up one is looked at.
    socket.onmessage = null;
    show(arguments[0]);
    const rect = (element) => element.getBoundingClientRect();
    return {
      flags: [...document.querySelectorAll('#rows .flag')].map(flag => ({
        text: flag.textContent, width: rect(flag).width, height: rect(flag).height,
        drawn: getComputedStyle(flag).backgroundImage})),
      outs: [...document.querySelectorAll('#rows .out')].map(out => ({
        text: out.textContent, whole: out.scrollWidth <= out.clientWidth + 0.5,
        inside: rect(out).right <= rect(out.closest('td')).right + 0.5,
        width: rect(out).width})),
      rowBottoms: [...document.querySelectorAll('#rows tr')].map(tr => rect(tr).bottom),
      height: window.innerHeight,
    };"""


def made_up_board(names, race, count):
    """A board of count cars, each with a lap, and the race as given."""
    rows = [{"place": n, "car": n, "driver": names[n], "laps": 10 - n, "last": "7.950",
             "best": "7.800", "gap": "" if n == 1 else f"+{n - 1} Runden", "fastest": n == 1}
            for n in range(1, count + 1)]
    return {"version": 1, "link": "verbunden mit COM9", "linkLost": False, "banner": "",
            "separator": ".", "rows": rows, "race": race, "lapTimes": {}}


def board_marks(driver, screenshots):
    """On a TV: each finished car's flag drawn without any font's help, "nicht
    im Ziel" whole beside the longest name, and the previous race's box
    leaving six rows of a new race on the screen."""
    places = [{"place": n, "car": n, "driver": LONG_NAMES[n], "finished": n != 6}
              for n in range(1, 7)]
    finished = made_up_board(LONG_NAMES, {"line": "Rennen beendet", "winner": LONG_NAMES[1],
                                          "over": True, "places": places}, 6)
    marks = driver.execute_script(MARKS_VIEW, finished)
    driver.save_screenshot(os.path.join(screenshots, "marks-finished.png"))
    assert len(marks["flags"]) == 5 and len(marks["outs"]) == 1, marks
    for flag in marks["flags"]:
        # No character to fall back on: the flag is its drawing alone.
        assert flag["text"] == "" and "gradient" in flag["drawn"], flag
        assert flag["width"] >= 10 and flag["height"] >= 6, flag
    out = marks["outs"][0]
    assert out["text"] == "nicht im Ziel" and out["whole"] and out["inside"], out
    assert max(marks["rowBottoms"]) <= marks["height"], \
        f"the winner's long name pushes rows off the TV: {marks}"

    first_lap = made_up_board(LONG_NAMES, {"line": "Runde 1 von 20", "winner": "", "over": False,
                                           "places": [],
                                           "last": {"winner": LONG_NAMES[1], "places": places}}, 6)
    marks = driver.execute_script(MARKS_VIEW, first_lap)
    driver.save_screenshot(os.path.join(screenshots, "marks-last-race.png"))
    assert len(marks["rowBottoms"]) == 6, marks
    assert max(marks["rowBottoms"]) <= marks["height"], \
        f"the previous race's box pushes rows off the TV: {marks}"
    print(f"marks: 5 flags drawn, 'nicht im Ziel' {out['width']:.0f} px whole; six rows and "
          f"the previous race end at {max(marks['rowBottoms']):.0f} of {marks['height']} px")
    driver.execute_script("reconnect();")


EVENING_VIEW = """
    // The live states held back, its heartbeats heard: the page keeps the
    // made-up state for as long as it is looked at.
    socket.onmessage = () => { lastMessage = Date.now(); };
    show(arguments[0]);
    const rect = (element) => element.getBoundingClientRect();
    const shown = (element) => !element.hidden && rect(element).height > 0;
    const style = (element) => getComputedStyle(element);
    const texts = (selector) => [...document.querySelectorAll(selector)].map(e => e.textContent);
    const flag = document.getElementById('flag');
    const lights = document.getElementById('lights');
    return {
      head: shown(document.getElementById('session-head'))
        ? document.getElementById('session-head').textContent : null,
      lights: shown(lights) ? [...lights.querySelectorAll('.lamp')].map(lamp => ({
        on: lamp.classList.contains('on'), colour: style(lamp).backgroundColor,
        round: style(lamp).borderRadius, text: lamp.textContent,
        width: rect(lamp).width, height: rect(lamp).height,
        inside: rect(lamp).left >= 0 && rect(lamp).right <= document.documentElement.clientWidth})) : null,
      flag: shown(flag) ? {text: flag.textContent, left: rect(flag).left, right: rect(flag).right,
                           top: rect(flag).top, colour: style(flag).backgroundColor} : null,
      jumps: shown(document.getElementById('jump-starts'))
        ? document.getElementById('jump-starts').textContent : null,
      grid: shown(document.getElementById('grid'))
        ? [document.getElementById('grid-title').textContent, ...texts('#grid-cars li')] : null,
      last: shown(document.getElementById('last-session'))
        ? [document.getElementById('last-session-title').textContent,
           ...texts('#last-session-rows li')] : null,
      rows: shown(document.getElementById('standings'))
        ? [...document.querySelectorAll('#rows tr')].map(tr => ({
            car: tr.dataset.car, place: tr.cells[0].textContent,
            driver: tr.querySelector('.driver').textContent,
            penalties: [...tr.querySelectorAll('.penalty')].map(p => ({
              text: p.textContent, whole: p.scrollWidth <= p.clientWidth + 0.5,
              inside: rect(p).right <= rect(p.closest('td')).right + 0.5})),
            bottom: rect(tr).bottom})) : null,
      evening: shown(document.getElementById('evening'))
        ? [...document.querySelectorAll('#evening-rows tr')].map(tr => ({
            cells: [...tr.cells].map(td => td.textContent), bottom: rect(tr).bottom})) : null,
      eveningBest: shown(document.getElementById('evening-best'))
        ? document.getElementById('evening-best').textContent : null,
      raceLine: shown(document.getElementById('race-line')),
      images: document.querySelectorAll('main img, #flag img, #flag *').length,
      bottoms: [...document.querySelectorAll(
        '#session-head, #lights, #flag, #jump-starts, #grid, #last-session, #rows tr, #evening-rows tr')]
        .filter(shown).map(e => rect(e).bottom),
      height: window.innerHeight,
      scrollWidth: document.documentElement.scrollWidth,
      clientWidth: document.documentElement.clientWidth,
    };"""


def evening_state(names, evening, race=None):
    """A made-up board of six cars with an evening's part."""
    state = made_up_board(names, race, 6)
    if race is None:
        del state["race"]
    state["evening"] = evening
    return state


def evening_views(driver, screenshots, size):
    """What the room sees of an evening: the lights drawn and counted, a
    jump start named, the yellow flag across, the grid in its order,
    penalties in the rows, the last result and the evening's table, names
    with markup as text, and nothing pushed off the screen."""
    names = dict(LONG_NAMES)
    names[3] = MARKUP
    penalties = {3: ["+5 s Frühstart"], 5: ["+10 s Abdrängen", "-1 Runde"]}
    cars = [{"place": n, "car": n, "driver": names[n], "laps": 10 - n, "best": "7.800",
             "gap": "" if n == 1 else f"+{n - 1} Runden", "penalties": penalties.get(n, []),
             "finished": False} for n in range(1, 7)]
    grid_order = [4, 2, 3, 1, 6, 5]
    countdown = evening_state(names, {
        "head": "Lauf 3 von 4 · Rennen · Start", "state": "countdown", "lights": 3,
        "flag": "Gelbe Flagge", "jumpStarts": ["Frühstart Auto 3"],
        "grid": {"title": "Startaufstellung",
                 "cars": [{"position": i + 1, "car": car, "driver": names[car]}
                          for i, car in enumerate(grid_order)]},
        "rows": cars})
    view = driver.execute_script(EVENING_VIEW, countdown)
    driver.save_screenshot(os.path.join(screenshots, f"evening-countdown-{size}.png"))
    assert view["head"] == "Lauf 3 von 4 · Rennen · Start", view
    lamps = view["lights"]
    assert lamps is not None and len(lamps) == 5, view
    assert [lamp["on"] for lamp in lamps] == [True, True, True, False, False], lamps
    red, dark = lamps[0]["colour"], lamps[4]["colour"]
    assert all(lamp["colour"] == red for lamp in lamps[:3]), lamps
    assert all(lamp["colour"] == dark for lamp in lamps[3:]), lamps
    # Drawn: red against dark, round, no character and no picture.
    r, g, b = map(int, re.findall(r"\d+", red)[:3])
    assert r >= 200 and g <= 80 and b <= 80, red
    assert sum(map(int, re.findall(r"\d+", dark)[:3])) <= 150, dark
    for lamp in lamps:
        assert lamp["text"] == "" and lamp["round"] == "50%" and lamp["inside"], lamp
        assert lamp["width"] >= 20 and abs(lamp["width"] - lamp["height"]) < 1, lamp
    flag = view["flag"]
    assert flag and flag["text"] == "Gelbe Flagge", view
    assert flag["left"] <= 0.5 and flag["right"] >= view["clientWidth"] - 0.5 and flag["top"] <= 0.5, flag
    fr, fg, fb = map(int, re.findall(r"\d+", flag["colour"])[:3])
    assert fr >= 200 and fg >= 180 and fb <= 60, f"the flag is not yellow: {flag}"
    assert view["jumps"] == "Frühstart Auto 3", view
    assert view["grid"] == ["Startaufstellung"] + [f"{i + 1}. {names[car]}"
                                                   for i, car in enumerate(grid_order)], view["grid"]
    rows = view["rows"]
    assert [row["car"] for row in rows] == ["1", "2", "3", "4", "5", "6"], rows
    assert rows[2]["driver"] == MARKUP, rows
    for row in rows:
        expected = penalties.get(int(row["car"]), [])
        assert [p["text"] for p in row["penalties"]] == expected, row
        assert all(p["whole"] and p["inside"] for p in row["penalties"]), \
            f"a penalty cut or outside its row: {row}"
    assert not view["raceLine"], "the head line, not the race line, says where the race stands"
    assert view["images"] == 0, view
    assert view["scrollWidth"] <= view["clientWidth"], view
    if size == "tv":
        assert max(view["bottoms"]) <= view["height"], f"pushed off the TV: {view}"

    # The lights go out together, stay dark a moment, then leave the screen.
    running = evening_state(names, {"head": "Lauf 3 von 4 · Rennen · Runde 0 von 10",
                                    "state": "running", "rows": cars})
    view = driver.execute_script(EVENING_VIEW, running)
    assert view["lights"] is not None and not any(lamp["on"] for lamp in view["lights"]), view
    assert view["flag"] is None and view["jumps"] is None and view["grid"] is None, view
    wait_for("the dark lights gone",
             lambda: driver.execute_script("return document.getElementById('lights').hidden;"), 4)

    # A timed session: the page counts the head line's time down.
    timed = evening_state(names, {"head": "Lauf 2 von 4 · Qualifying · noch 2:14",
                                  "headStem": "Lauf 2 von 4 · Qualifying · ",
                                  "remainingMs": 133500, "state": "running", "rows": cars})
    view = driver.execute_script(EVENING_VIEW, timed)
    assert view["head"] == "Lauf 2 von 4 · Qualifying · noch 2:14", view["head"]
    wait_for("the head line counting down", lambda: driver.execute_script(
        "return document.getElementById('session-head').textContent;")
        == "Lauf 2 von 4 · Qualifying · noch 2:13", 3)

    # Between sessions: the last result and the evening's table of eight.
    table = [{"place": n, "driver": (MARKUP if n == 3 else LONG_NAMES[n]), "points": 40 - 4 * n,
              "wins": max(0, 4 - n), "races": 4, "best": f"7.{800 + n}"} for n in range(1, 9)]
    between = evening_state(names, {
        "head": "Lauf 4 von 4 · Rennen · 10 Runden", "state": "waiting",
        "grid": {"title": "Startaufstellung",
                 "cars": [{"position": i + 1, "car": car, "driver": names[car]}
                          for i, car in enumerate(grid_order)]},
        "last": {"title": "Rennen 10 Runden · abgebrochen", "aborted": True,
                 "rows": [{"place": 1, "car": 3, "driver": MARKUP, "laps": 4, "best": "7.9",
                           "gap": "", "penalties": ["+5 s Frühstart"], "finished": False}]},
        "table": {"title": "Wertung des Abends", "rows": table,
                  "best": "Schnellste Runde des Abends: 7.801 s von " + LONG_NAMES[1]}})
    view = driver.execute_script(EVENING_VIEW, between)
    driver.save_screenshot(os.path.join(screenshots, f"evening-between-{size}.png"))
    assert view["last"] == ["Rennen 10 Runden · abgebrochen", f"1. {MARKUP} (+5 s Frühstart)"], view
    assert view["rows"] is None, "between sessions the results have the screen"
    evening = view["evening"]
    assert [row["cells"] for row in evening] == [
        [f"{r['place']}.", r["driver"], str(r["points"]), str(r["wins"]), r["best"]]
        for r in table], evening
    assert view["eveningBest"] == "Schnellste Runde des Abends: 7.801 s von " + LONG_NAMES[1], view
    assert view["images"] == 0, view
    assert view["scrollWidth"] <= view["clientWidth"], view
    if size == "tv":
        assert max(view["bottoms"]) <= view["height"], f"pushed off the TV: {view}"
    between_bottom = max(view["bottoms"])

    # No programme: the plain board, none of the evening's parts.
    plain = made_up_board(LONG_NAMES, None, 6)
    del plain["race"]
    view = driver.execute_script(EVENING_VIEW, plain)
    assert all(view[part] is None for part in ("head", "lights", "flag", "jumps", "grid", "last",
                                               "evening")), view
    assert len(view["rows"]) == 6, view
    print(f"evening ({size}): 3 of 5 lights drawn red, the flag across, the grid, penalties, "
          f"the evening's 8 rows ending at {between_bottom:.0f} of {view['height']} px")
RECORDS_VIEW = """
    // The live state held back while a made-up one is looked at.
    socket.onmessage = null;
    show(arguments[0]);
    const box = document.getElementById('records');
    const news = document.getElementById('record-news');
    const rect = (element) => element.getBoundingClientRect();
    return {
      hidden: box.hidden || getComputedStyle(box).display === 'none',
      rows: [...box.querySelectorAll('li')].map(li => ({
        driver: li.querySelector('.driver').textContent,
        lap: li.querySelector('.lap').textContent,
        date: li.querySelector('.date').textContent,
        markup: li.querySelectorAll('b').length,
        bottom: rect(li).bottom})),
      news: news.hidden ? null : news.textContent,
      height: window.innerHeight,
    };"""


def board_records(driver, screenshots):
    """The track's top ten between sessions, each row's driver, lap and date as
    plain text, on the TV's screen; the news of a record under the fastest
    lap; and neither while no records come."""
    names = ["<b>Anna</b>"] + [LONG_NAMES[n] for n in range(1, 9)] + ["Zoë"]
    top = [{"place": n + 1, "driver": name, "lap": f"7,{400 + 10 * n}", "date": "03.11.2026"}
           for n, name in enumerate(names)]
    between = made_up_board(LONG_NAMES, None, 0)
    between["records"] = {"top": top}
    view = driver.execute_script(RECORDS_VIEW, between)
    driver.save_screenshot(os.path.join(screenshots, "records-top-ten.png"))
    assert not view["hidden"] and len(view["rows"]) == 10, view
    for row, mark in zip(view["rows"], top):
        assert row["driver"] == mark["driver"] and row["lap"] == mark["lap"] + " s" \
            and row["date"] == "03.11.2026" and row["markup"] == 0, (row, mark)
    bottom = max(r["bottom"] for r in view["rows"])
    assert bottom <= view["height"], f"the top ten runs off the TV: {view}"
    assert view["news"] is None, view

    running = made_up_board(LONG_NAMES, None, 4)
    running["records"] = {"top": [], "news": {
        "id": 7, "car": 1, "driver": "Anna",
        "text": "Streckenrekord! bisher 7,500 (Ben, 03.11.2026)"}}
    view = driver.execute_script(RECORDS_VIEW, running)
    driver.save_screenshot(os.path.join(screenshots, "records-news.png"))
    assert view["hidden"] and view["rows"] == [], view
    assert view["news"] == "Anna: Streckenrekord! bisher 7,500 (Ben, 03.11.2026)", view

    plain = made_up_board(LONG_NAMES, None, 4)
    view = driver.execute_script(RECORDS_VIEW, plain)
    assert view["hidden"] and view["news"] is None, view
    print(f"records: ten rows as text end at {bottom:.0f} of {view['height']} px; "
          "the news shown, and neither without records")
    driver.execute_script("reconnect();")


def board_views(args, folder, screenshots):
    """Eight cars with long names: the board at TV and phone size, and its
    banner for a silent port, for "Timer 0/1" and for a pulled cable."""
    port = free_port()
    link = os.path.join(folder, "track2")
    cars = ",".join(f"{car}:{3900 + 300 * car}:300" for car in range(1, 9))
    # The unit keeps quiet for polls 100 to 119 (about 40 s after the
    # connect): ten polls unanswered make the port silent.
    script = os.path.join(folder, "silent.txt")
    with open(script, "w", encoding="utf-8") as lines:
        lines.writelines(f"poll {n}: silent\n" for n in range(100, 120))
    sim = subprocess.Popen([args.sim, "--link", link, "--seed", "5", "--cars", cars,
                            "--script", script, "--exit-after", "120"],
                           stdout=subprocess.DEVNULL)
    views = os.path.join(folder, "views")
    os.makedirs(views, exist_ok=True)
    host = driver = None
    try:
        wait_for("the simulator's link", lambda: os.path.islink(link), 5)
        drivers = "".join(f"Car{car}={LONG_NAMES[car]}\r\n" for car in range(3, 9))
        with open(os.path.join(views, "ovalis.ini"), "w", encoding="utf-8", newline="") as ini:
            ini.write(f"[Ports]\r\nCOM9={link}\r\n[Scoreboard]\r\nPort={port}\r\n"
                      f"Address=127.0.0.1\r\n[Drivers]\r\n{drivers}")
        host = WindowHost(args.host, views, HOST_ARGUMENTS)
        host.ask("name1 " + LONG_NAMES[1])
        host.ask("name2 " + LONG_NAMES[2])
        driver = browser()
        driver.get(f"http://127.0.0.1:{port}/")
        wait_for("eight cars with three laps or more",
                 lambda: len(page_rows(driver)) == 8
                 and all(int(row[3]) >= 3 for row in page_rows(driver)), 40)

        for name, width, height in (("scoreboard-tv.png", 1920, 1080),
                                    ("scoreboard-phone.png", 390, 844)):
            page_size(driver, width, height)
            layout = board_layout(driver)
            assert (layout["width"], layout["height"]) == (width, height), layout
            assert len(layout["rows"]) == 8, layout
            assert all(r["oneLine"] for r in layout["rows"]), f"a cell wraps: {layout}"
            assert all(r["nameTitle"] == r["nameText"] for r in layout["rows"]), layout
            assert layout["scrollWidth"] <= layout["clientWidth"], \
                f"the page is wider than the screen: {layout}"
            if name == "scoreboard-tv.png":
                # Readable from 3 m on a 40" set: row text of at least 4 % of
                # the height, and all eight rows on the first screen.
                smallest = min(r["font"] for r in layout["rows"])
                assert smallest >= 0.04 * height, f"row text {smallest} px: {layout}"
                assert max(r["bottom"] for r in layout["rows"]) <= height, layout
                print(f"TV: row text {smallest:.1f} px = {100 * smallest / height:.1f} % "
                      f"of the height, eight rows end at {max(r['bottom'] for r in layout['rows']):.0f} px")
            else:
                assert any(r["cut"] for r in layout["rows"]), "no long name was cut on the phone"
                print(f"phone: {sum(r['cut'] for r in layout['rows'])} of 8 names cut on one line")
            driver.save_screenshot(os.path.join(screenshots, name))
            if name == "scoreboard-phone.png":
                # The chart below the table, as the phone scrolls to it, with
                # its legend of the cars' colours in view.
                driver.execute_script("document.getElementById('chart').scrollIntoView(false);")
                time.sleep(0.3)
                in_view = driver.execute_script("""
                    const box = document.getElementById('legend').getBoundingClientRect();
                    return box.top >= 0 && box.bottom <= window.innerHeight;""")
                assert in_view, "the chart's legend is out of view"
                assert len(set(layout["legend"])) == 8, layout["legend"]
                driver.save_screenshot(os.path.join(screenshots, "scoreboard-phone-chart.png"))
                driver.execute_script("window.scrollTo(0, 0);")

        tv_size(driver)
        board_marks(driver, screenshots)
        evening_views(driver, screenshots, "tv")
        page_size(driver, 390, 844)
        evening_views(driver, screenshots, "phone")
        board_records(driver, screenshots)
        driver.set_window_size(1920, 1080)

        # The banner for each way the timing stands still.
        wait_for("the banner of the silent port",
                 lambda: banner_of(driver)["text"] == "Keine Antwort von COM9", 45)
        check_banner_across(driver)
        assert page_link(driver) == "verbunden mit COM9", page_link(driver)
        driver.save_screenshot(os.path.join(views, "banner-silent.png"))
        wait_for("the banner gone with the unit's answer", lambda: banner_of(driver)["hidden"], 15)
        silent_line = ("COM9 antwortet nicht – richtiger Anschluss? "
                       "Ist die Bahn eingeschaltet?")
        assert host.state()["log"].splitlines().count(silent_line) == 1, host.state()["log"]

        host.ask("timer")
        wait_for("the banner of the paused timing",
                 lambda: banner_of(driver)["text"] == "Zeitnahme angehalten", 1)
        check_banner_across(driver)
        host.ask("timer")
        wait_for("the banner gone with the timing running", lambda: banner_of(driver)["hidden"], 1)

        sim.send_signal(signal.SIGUSR1)
        wait_for("the banner of the lost link",
                 lambda: banner_of(driver)["text"] == "Verbindung verloren", 3)
        check_banner_across(driver)
        sim.send_signal(signal.SIGUSR2)
        wait_for("the banner gone with the link back", lambda: banner_of(driver)["hidden"], 5)
        print("banners: silent port, paused timing and lost link shown across, each gone again")
    finally:
        close_all(driver, host, sim)


def parts(args):
    with tempfile.TemporaryDirectory() as folder:
        run(args, folder)
        board_views(args, folder, args.screenshots or folder)
    races(args)


if __name__ == "__main__":
    sys.exit(run_suite(parts))
