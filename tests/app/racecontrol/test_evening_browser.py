#!/usr/bin/env python3
"""An evening run from the race director's page in a real browser (Debian's
chromium, headless, driven by selenium and chromedriver) against the real
window and the simulated track with six cars, the board open in a second tab
and the speech heard by a recording speaker.

The code read from the window's status log and typed into the page; six
names (cars 1 and 2 into the window's fields, 3 to 6 into ovalis.ini); a
programme of a 1-minute qualifying and two 4-lap races; the qualifying's
countdown (five lights on the board, "Achtung" and "los"), its end and its
pole said. Then Ovalis ends and starts again: the page asks to pair anew, the
new code pairs it, the board shows the qualifying's result again, and the
race's grid is the qualifying's order ("Startaufstellung"). Cars crossing
during the countdown named as jump starts on the board and in speech; a
penalty; "Gelbe Flagge" and "Strecke frei" on the board and in speech; the
race's result said, and the evening's table with the qualifying's laps in
it. The second race is aborted, said on the board. Last the race files the
record wrote: one per session, its kind in the name, each race's grid, the
penalty, the flag and the abort in them.

    test_evening_browser.py --host HOST --sim SIM [--screenshots DIR]

Exits 77 (skipped) when chromium or chromedriver is missing, 1 in CI.
"""
import csv
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from browser_suite import (WindowHost, browser, close_all, enter_code,  # noqa: E402
                           fill_programme, free_port, press, run_suite, shown, text,
                           type_name, wait_for)

CODE_LINE = re.compile(r"^Rennleitung: Code (\d{6})$", re.M)
NAMES = {1: "Anna", 2: "Ben", 3: "Lena", 4: "Jürgen", 5: "Tom", 6: "Mia"}
# Laps of 3.8 to 4.8 s, car 6 the fastest (so the grid is not the cars'
# order): every car crosses the line during a countdown of five seconds, and
# a 4-lap race lasts long enough for a penalty and the flag out and in.
CARS = ",".join(f"{car}:{3600 + 200 * (7 - car)}:100" for car in NAMES)
# The qualifying is a minute of the window's clock; the rest of the evening
# takes seconds. Bounds for a loaded two-core machine.
QUALIFYING_END = 100
RACE_END = 60
# The window as the suite runs it: the speech the session file switches on
# goes to a recording speaker.
HOST_ARGUMENTS = ["--record-speech"]
# A place on the board's lists: "2. Mia (+10 s Abdrängen)" is Mia.
PLACE = re.compile(r"^\d+\. (.*?)(?: \(.*\))?$")


class Tabs:
    """The race director's page and the board, in two tabs of one browser."""

    def __init__(self, driver, port):
        self.driver = driver
        self.port = port
        self.desk = driver.current_window_handle
        driver.switch_to.new_window("tab")
        driver.get(f"http://127.0.0.1:{port}/")
        self.board = driver.current_window_handle
        # Everything the board showed of the evening, however briefly: the
        # lights, the head line, the jump starts, the flag, its link.
        driver.execute_script("""
            window.seen = {lights: [], heads: [], jumps: [], flags: [], links: []};
            const keep = (list, value) => {
              if (list[list.length - 1] !== value) list.push(value);
            };
            const note = () => {
              const $ = (id) => document.getElementById(id);
              keep(seen.lights, $('lights').hidden ? '' : $('lights').dataset.on);
              keep(seen.heads, $('session-head').hidden ? '' : $('session-head').textContent);
              keep(seen.jumps, $('jump-starts').hidden ? '' : $('jump-starts').textContent);
              keep(seen.flags, $('flag').hidden ? '' : $('flag').textContent);
              keep(seen.links, $('link').classList.contains('lost') ? 'lost' : 'up');
            };
            new MutationObserver(note).observe(document.body,
              {attributes: true, childList: true, characterData: true, subtree: true});
            note();""")
        driver.switch_to.window(self.desk)

    def on_board(self, script):
        self.driver.switch_to.window(self.board)
        try:
            return self.driver.execute_script(script)
        finally:
            self.driver.switch_to.window(self.desk)

    def seen(self):
        return self.on_board("return window.seen;")

    def board_text(self, element_id):
        return self.on_board(f"const e = document.getElementById('{element_id}');"
                             "return e.hidden ? '' : e.textContent;")

    def session(self):
        return self.on_board("return document.body.dataset.session;")

    def items(self, selector):
        return self.on_board(f"return Array.from(document.querySelectorAll('{selector}'))"
                             ".map(e => e.textContent);")

    def standings(self):
        """The drivers of the board's table, in order: the session's
        classification, as it ended once it has."""
        return self.on_board("return Array.from(document.querySelectorAll('#rows tr'))"
                             ".map(tr => tr.cells[2].firstChild.textContent);")

    def last_session(self):
        """The drivers of the last session's result on the board, in order."""
        return [PLACE.match(row).group(1) for row in self.items("#last-session-rows > *")]

    def screenshot(self, screenshots, name):
        self.driver.switch_to.window(self.board)
        self.driver.save_screenshot(os.path.join(screenshots, name))
        self.driver.switch_to.window(self.desk)


def heard(host):
    """The words the window said, its lap times left out."""
    return [w for w in host.said() if not re.search(r"\d[,.]\d", w)]


def follows(words, *expected):
    """The expected words are among the words, in this order."""
    at = 0
    for word in expected:
        if word not in words[at:]:
            return False
        at = words.index(word, at) + 1
    return True


def pair(driver, host, port, why=""):
    code = wait_for("the code in the status log", lambda: CODE_LINE.search(host.log()), 10)
    if driver.current_url != f"http://127.0.0.1:{port}/rennleitung":
        driver.get(f"http://127.0.0.1:{port}/rennleitung")
    wait_for("the pairing form", lambda: shown(driver, "pairing"), 10)
    assert text(driver, "pair-result") == why, text(driver, "pair-result")
    enter_code(driver, code.group(1))
    wait_for("the desk after pairing", lambda: shown(driver, "desk"), 10)
    print(f"paired with the code {code.group(1)} from the status log")


def name_cars(driver, host, folder):
    for car, name in NAMES.items():
        type_name(driver, car, name)
        wait_for(f"the name of car {car} in the car list", lambda: name in driver.execute_script(
            "return Array.from(document.querySelectorAll('#car option'))"
            ".map(o => o.textContent).join('|');"), 10)
    fields = wait_for("the window's name fields",
                      lambda: (lambda s: s if s["fields"]["name2"] == "Ben" else None)(host.state()),
                      10)["fields"]
    assert fields["name2"] == "Ben", fields
    with open(os.path.join(folder, "ovalis.ini"), encoding="utf-8") as ini:
        kept = ini.read()
    for car in range(3, 7):
        assert f"Car{car}={NAMES[car]}" in kept, kept
    print("six names: cars 1 and 2 in the window's fields, 3 to 6 kept in ovalis.ini")


def set_programme(driver):
    # The page shows the programme the window has (the default one-race
    # evening), whatever rows it showed.
    fill_programme(driver, [("qualifying", 1, "minutes"), ("race", 4, "laps"),
                            ("race", 4, "laps")])
    answer = press(driver, "send-programme", "the programme")
    assert answer == "Programm: Qualifying 1 Minute, Rennen 4 Runden, Rennen 4 Runden", answer
    print(f"programme: {answer}")


def lights_went_out(seen):
    """The lights came on one by one up to five, then went out together."""
    lights = [v for v in seen["lights"] if v != ""]
    if "5" not in lights:
        return False
    on = lights[:lights.index("5") + 1]
    rising = [int(v) for v in on if v not in ("0",)]
    return rising == sorted(rising) and "0" in lights[lights.index("5"):]


def qualifying(driver, tabs, host):
    """The qualifying from its start to its end; its result on the board."""
    assert press(driver, "start", "the qualifying's start") == "Start"
    wait_for("the five lights on the board, then out", lambda: lights_went_out(tabs.seen()), 20)
    wait_for("the qualifying running on the board",
             lambda: "Qualifying" in tabs.board_text("session-head")
             and tabs.session() == "running", 10)
    print(f"qualifying: lights {[v for v in tabs.seen()['lights'] if v]}, "
          f"head {tabs.board_text('session-head')!r}")
    started = time.monotonic()
    wait_for("the end of the qualifying on the board",
             lambda: tabs.session() not in ("running", "countdown"), QUALIFYING_END)
    took = time.monotonic() - started
    assert took > 50, f"a 1-minute qualifying over after {took:.1f} s"
    assert "Qualifying · beendet" in tabs.board_text("session-head"), tabs.board_text("session-head")
    result = tabs.standings()
    assert sorted(result) == sorted(NAMES.values()), result
    assert "Rennleitung: Start Qualifying" in host.log(), host.log()
    pole = f"Qualifying beendet, Pole: {result[0]}"
    words = wait_for("the pole said", lambda: (lambda w: w if pole in w else None)(heard(host)), 10)
    assert follows(words, "Achtung", "los", pole), words
    # A qualifying ends on the clock as a time race does; no winner is said.
    assert not [w for w in words if re.search(r"gewinnt|Platz \d|^Rennen beendet", w)], words
    print(f"qualifying over after {took:.1f} s: {result}; heard {words}")
    return result


def after_restart(driver, tabs, host, port, result, links):
    """Ovalis ended and started again in the same folder: the pairing is gone
    with it, the evening stands where it stood. links: how many changes of
    the board's link it had seen before."""
    wait_for("the page asking to pair anew",
             lambda: shown(driver, "pairing") and not shown(driver, "desk"), 10)
    pair(driver, host, port, "Bitte neu koppeln.")
    wait_for("the board lost and back with the new Ovalis",
             lambda: (lambda s: "lost" in s[links:] and s[-1] == "up")(tabs.seen()["links"]), 20)
    shown_again = wait_for("the qualifying's result on the board again", tabs.standings, 10)
    assert shown_again == result, (shown_again, result)
    assert "Qualifying · beendet" in tabs.board_text("session-head"), tabs.board_text("session-head")
    print(f"restarted: paired anew, the board shows the qualifying again: {shown_again}")


def grid_of(driver, tabs, result):
    """"Nächster Lauf": the race waits for its start, its grid the
    qualifying's order on the board."""
    press(driver, "next", "Nächster Lauf")
    title = wait_for("the race's grid on the board", lambda: tabs.board_text("grid-title"), 10)
    assert title.startswith("Startaufstellung"), title
    grid = [PLACE.match(g).group(1) for g in tabs.items("#grid-cars > *")]
    assert grid == result, (grid, result)
    assert tabs.last_session() == result, (tabs.last_session(), result)
    print(f"{title}: {grid}")
    return grid


def race(driver, tabs, host, screenshots):
    """A race with jump starts, a penalty and the yellow flag, run to its
    end: the result said and the evening's table on the board."""
    assert press(driver, "start", "the race's start") == "Start"
    wait_for("the race running on the board",
             lambda: "Rennen" in tabs.board_text("session-head")
             and tabs.session() == "running", 20)
    jumps = [j for j in tabs.seen()["jumps"] if j]
    # Every car crosses during the five seconds of lights.
    assert jumps and "Frühstart" in jumps[-1], tabs.seen()
    print(f"race: jump starts on the board: {jumps[-1]!r}")

    driver.execute_script("document.getElementById('car').value = '3';")
    driver.find_element("id", "penalty-kind").send_keys("+10 s")
    driver.find_element("id", "penalty-reason").send_keys("Abdrängen")
    assert press(driver, "penalty", "the penalty") == "Strafe Auto 3"
    wait_for("the penalty in the board's rows", lambda: tabs.on_board(
        "return Array.from(document.querySelectorAll('#rows .penalty'))"
        ".map(e => e.textContent).join('|');"), 10)

    press(driver, "yellow", "the yellow flag")
    wait_for("the yellow flag on the board",
             lambda: tabs.board_text("flag") == "Gelbe Flagge", 10)
    tabs.screenshot(screenshots, "evening-yellow.png")
    press(driver, "yellow", "the yellow flag's end")
    wait_for("the yellow flag gone from the board", lambda: tabs.board_text("flag") == "", 10)

    wait_for("the end of the race on the board",
             lambda: "Rennen · beendet" in tabs.board_text("session-head"), RACE_END)
    result = tabs.standings()
    assert sorted(result) == sorted(NAMES.values()), result
    table = wait_for("the evening's table on the board", lambda: tabs.on_board(
        "return document.getElementById('evening').hidden ? null :"
        " Array.from(document.querySelectorAll('#evening-rows tr'))"
        ".map(tr => Array.from(tr.children).map(td => td.textContent));"), 10)
    tabs.screenshot(screenshots, "evening-table.png")
    # The race's places give the points: 10, 8, 6, 5, 4, 3.
    assert [row[1] for row in table] == result, (table, result)
    assert [row[2] for row in table] == ["10", "8", "6", "5", "4", "3"], table

    words = wait_for("the race's result said",
                     lambda: (lambda w: w if any(x.startswith("Rennen beendet") for x in w)
                              else None)(heard(host)), 10)
    call = f"Rennen beendet: Erster {result[0]}, Zweiter {result[1]}, Dritter {result[2]}"
    assert follows(words, "Achtung", "los", "Gelbe Flagge", "Strecke frei", call), words
    start = words.index("Achtung")
    for car in NAMES:
        assert f"Frühstart Auto {car}" in words[start:words.index(call)], (car, words)
    log = host.log()
    assert "Rennleitung: Start Rennen 4 Runden" in log, log
    print(f"race: penalty, yellow flag on and off, over: {result}; heard {words}")
    return {row[1]: row[4] for row in table}


def aborted_race(driver, tabs, host, screenshots):
    press(driver, "next", "Nächster Lauf")
    assert press(driver, "start", "the second race's start") == "Start"
    wait_for("the second race running on the board",
             lambda: "Lauf 3" in tabs.board_text("session-head")
             and tabs.session() == "running", 20)
    answer = press(driver, "abort", "Abbrechen")
    assert answer.startswith("Abbrechen"), answer
    wait_for("the abort on the board", lambda: "abgebrochen" in tabs.on_board(
        "return document.body.innerText;"), 10)
    tabs.screenshot(screenshots, "evening-aborted.png")
    wait_for("the abort said", lambda: "Rennen abgebrochen" in heard(host), 10)
    assert "Rennleitung: Abbruch" in host.log(), host.log()
    print("second race: aborted on the board and in speech")


def read_file(path, kind):
    """A race file's rows: the passages (car, lap_ms) and the marks (car,
    text). Its header's last column names the session's kind and holds the
    marks."""
    with open(path, encoding="utf-8-sig", newline="") as file:
        rows = list(csv.reader(file))
    assert rows and rows[0][-1] == kind, (path, rows[:1])
    columns = {name: n for n, name in enumerate(rows[0])}
    lap, car = columns["lap_ms"], columns["car"]
    passages = [(int(r[car]), int(r[lap])) for r in rows[1:] if r[lap]]
    marks = [(r[car], r[-1]) for r in rows[1:] if r[-1]]
    return passages, marks


def best_laps(passages):
    best = {}
    for car, lap in passages:
        best[car] = min(lap, best.get(car, lap))
    return best


def race_files(folder, grid, table_best):
    """The record's files: one per session, its kind in the name; the grid
    is the qualifying's order by best lap, each race's marks are in its
    file, and the evening's best laps are the best of both sessions."""
    races = os.path.join(folder, "races")
    qualifying = glob.glob(os.path.join(races, "*_qualifying.csv"))
    race = sorted(glob.glob(os.path.join(races, "*_race.csv")))
    assert len(qualifying) == 1 and len(race) == 2, os.listdir(races)
    passages, marks = read_file(qualifying[0], "qualifying")
    assert ("", "session Qualifying 1 Minutes") in marks, marks
    best = best_laps(passages)
    by_best = sorted(best, key=lambda car: best[car])
    assert by_best == [6, 5, 4, 3, 2, 1], best  # the cars' speeds, as the simulator drives them
    assert grid == [NAMES[car] for car in by_best], (grid, best)
    grid_mark = "grid " + " ".join(map(str, by_best))

    passages, marks = read_file(race[0], "race")
    texts = first = [text for _, text in marks]
    assert texts[:2] == ["session Race 4 Laps", grid_mark], marks
    jumped = sorted(int(car) for car, text in marks if text == "jumpstart")
    assert jumped == sorted(NAMES), marks
    for mark in (("3", "penalty +10s Abdrängen"), ("", "yellow"), ("", "clear")):
        assert mark in marks, (mark, marks)
    assert texts.index("yellow") < texts.index("clear"), marks
    assert ("", "aborted") not in marks, marks
    # The evening's best lap of each driver: the faster of the qualifying's
    # and the race's; some of them the qualifying's.
    race_best = best_laps(passages)
    evening = {NAMES[car]: min(best[car], race_best[car]) for car in NAMES}
    shown = {name: round(float(t.replace(",", ".")) * 1000) for name, t in table_best.items()}
    assert shown == evening, (shown, evening)
    assert any(best[car] < race_best[car] for car in NAMES), (best, race_best)

    _, marks = read_file(race[1], "race")
    texts = [text for _, text in marks]
    assert texts[:2] == ["session Race 4 Laps", grid_mark], marks
    assert texts[-1] == "aborted", marks
    print(f"race files: {sorted(os.listdir(races))}; the first race's marks: {first}")


def run(args, folder, screenshots):
    port = free_port()
    link = os.path.join(folder, "track")
    sim = subprocess.Popen([args.sim, "--link", link, "--seed", "7", "--cars", CARS,
                            "--exit-after", "400"], stdout=subprocess.DEVNULL)
    host = driver = None
    try:
        wait_for("the simulator's link", lambda: os.path.islink(link), 10)
        with open(os.path.join(folder, "ovalis.ini"), "w", encoding="utf-8", newline="") as ini:
            ini.write(f"[Ports]\r\nCOM9={link}\r\n[Scoreboard]\r\nPort={port}\r\n"
                      "Address=127.0.0.1\r\n[Record]\r\nFolder=races\r\n"
                      "[Speech]\r\nEnabled=1\r\nAnnounce=best\r\n")
        host = WindowHost(args.host, folder, HOST_ARGUMENTS)
        driver = browser()
        pair(driver, host, port)
        name_cars(driver, host, folder)
        tabs = Tabs(driver, port)
        set_programme(driver)
        result = qualifying(driver, tabs, host)
        links = len(tabs.seen()["links"])
        host.quit()
        host = WindowHost(args.host, folder, HOST_ARGUMENTS)
        after_restart(driver, tabs, host, port, result, links)
        grid = grid_of(driver, tabs, result)
        table_best = race(driver, tabs, host, screenshots)
        aborted_race(driver, tabs, host, screenshots)
        host.quit()  # the record's files closed
        host = None
        race_files(folder, grid, table_best)
    finally:
        close_all(driver, host, sim)


def parts(args):
    with tempfile.TemporaryDirectory() as folder:
        run(args, folder, args.screenshots or folder)


if __name__ == "__main__":
    sys.exit(run_suite(parts))
