#!/usr/bin/env python3
"""An evening run from the race director's page in a real browser (Debian's
chromium, headless, driven by selenium and chromedriver) against the real
window and the simulated track with six cars, the board open in a second tab.

The code read from the window's status log and typed into the page; six
names (cars 1 and 2 into the window's fields, 3 to 6 into ovalis.ini); a
programme of a 1-minute qualifying and a 3-lap race; the qualifying's
countdown (five lights on the board, then out) and its end; the race's grid
from the qualifying's order ("Startaufstellung"); cars crossing during the
countdown named as jump starts; a penalty; "Gelbe Flagge" on and off on the
board; "Abbrechen", said on the board. Last the race files the record wrote:
one per session, its kind in the name, the race's grid, penalty and abort in
it.

    test_evening_browser.py --host HOST --sim SIM [--screenshots DIR]

Exits 77 (skipped) when chromium or chromedriver is missing, 1 in CI.
"""
import argparse
import csv
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from browser_suite import browser, free_port, missing_browser, quit_host, wait_for  # noqa: E402

CODE_LINE = re.compile(r"^Rennleitung: Code (\d{6})$", re.M)
NAMES = {1: "Anna", 2: "Ben", 3: "Lena", 4: "Jürgen", 5: "Tom", 6: "Mia"}
# Laps of 3.8 to 4.8 s, car 6 the fastest (so the grid is not the cars'
# order): every car crosses the line during a countdown of five seconds, and
# a 3-lap race lasts long enough to be stopped.
CARS = ",".join(f"{car}:{3600 + 200 * (7 - car)}:100" for car in NAMES)
# The qualifying is a minute of the window's clock; the rest of the evening
# takes seconds. Bounds for a loaded two-core machine.
QUALIFYING_END = 100


class Host:
    """The program's window, connected to COM9, read over a line protocol."""

    def __init__(self, path, folder):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.process = subprocess.Popen([path], cwd=folder, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, encoding="utf-8")
        line = self.process.stdout.readline().strip()
        if line != "connected":
            raise AssertionError(f"the window did not connect: {line!r}")

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def state(self):
        return json.loads(self.ask("state"))

    def log(self):
        return self.state()["log"]

    def quit(self):
        quit_host(self.process)


def text(driver, element_id):
    return driver.execute_script(f"return document.getElementById('{element_id}').textContent;")


def shown(driver, element_id):
    return driver.execute_script(
        f"const e = document.getElementById('{element_id}');"
        "return !!e && !e.hidden && e.getBoundingClientRect().height > 0;")


def press(driver, button_id, what):
    """Presses a button on the page and waits for the program's answer."""
    driver.execute_script("document.getElementById('result').textContent = '';")
    driver.find_element("id", button_id).click()
    return wait_for(f"the answer to {what}", lambda: text(driver, "result"), 10)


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
        # lights, the head line, the jump starts, the flag.
        driver.execute_script("""
            window.seen = {lights: [], heads: [], jumps: [], flags: []};
            const keep = (list, value) => {
              if (list[list.length - 1] !== value) list.push(value);
            };
            const note = () => {
              const $ = (id) => document.getElementById(id);
              keep(seen.lights, $('lights').hidden ? '' : $('lights').dataset.on);
              keep(seen.heads, $('session-head').hidden ? '' : $('session-head').textContent);
              keep(seen.jumps, $('jump-starts').hidden ? '' : $('jump-starts').textContent);
              keep(seen.flags, $('flag').hidden ? '' : $('flag').textContent);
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


def pair(driver, host, port):
    code = wait_for("the code in the status log", lambda: CODE_LINE.search(host.log()), 10)
    driver.get(f"http://127.0.0.1:{port}/rennleitung")
    wait_for("the pairing form", lambda: shown(driver, "pairing"), 10)
    driver.find_element("id", "code").send_keys(code.group(1))
    driver.find_element("id", "pair").click()
    wait_for("the desk after pairing", lambda: shown(driver, "desk"), 10)
    print(f"paired with the code {code.group(1)} from the status log")


def name_cars(driver, host, folder):
    for car, name in NAMES.items():
        field = driver.find_element("id", f"name-{car}")
        field.clear()
        field.send_keys(name)
        driver.find_element("id", "car").click()  # the change goes out as the field loses focus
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
    # evening): two rows, whatever it showed.
    rows = lambda: len(driver.find_elements("css selector", "#programme li"))
    for _ in range(2):
        if rows() < 2:
            driver.find_element("id", "add-session").click()
    while rows() > 2:
        driver.find_elements("css selector", "#programme li button.small")[-1].click()
    driver.execute_script("""
        const rows = document.querySelectorAll('#programme li');
        const set = (row, kind, amount, unit) => {
          row.querySelector('.kind').value = kind;
          row.querySelector('.amount').value = amount;
          row.querySelector('.unit').value = unit;
        };
        set(rows[0], 'qualifying', '1', 'minutes');
        set(rows[1], 'race', '3', 'laps');""")
    answer = press(driver, "send-programme", "the programme")
    assert answer == "Programm: Qualifying 1 Minute, Rennen 3 Runden", answer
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
    assert press(driver, "start", "the qualifying's start") == "Start"
    wait_for("the five lights on the board, then out", lambda: lights_went_out(tabs.seen()), 20)
    wait_for("the qualifying running on the board",
             lambda: "Qualifying" in tabs.board_text("session-head")
             and tabs.on_board("return document.body.dataset.session;") == "running", 10)
    print(f"qualifying: lights {[v for v in tabs.seen()['lights'] if v]}, "
          f"head {tabs.board_text('session-head')!r}")
    started = time.monotonic()
    wait_for("the end of the qualifying on the board",
             lambda: tabs.on_board("return document.body.dataset.session;") not in
             ("running", "countdown"), QUALIFYING_END)
    took = time.monotonic() - started
    assert took > 50, f"a 1-minute qualifying over after {took:.1f} s"
    assert "Qualifying · beendet" in tabs.board_text("session-head"), tabs.board_text("session-head")
    # "Nächster Lauf": the race waits for its start, its grid on the board.
    press(driver, "next", "Nächster Lauf")
    grid_title = wait_for("the race's grid on the board", lambda: tabs.board_text("grid-title"), 10)
    assert grid_title.startswith("Startaufstellung"), grid_title
    grid = tabs.on_board("return Array.from(document.querySelectorAll('#grid-cars > *'))"
                         ".map(e => e.textContent);")
    result = tabs.on_board("return Array.from(document.querySelectorAll('#last-session-rows > *'))"
                           ".map(e => e.textContent);")
    # The grid is the qualifying's order: the same drivers, place by place.
    strip = re.compile(r"^\d+\. ")
    assert [strip.sub("", g) for g in grid] == [strip.sub("", r).split(" (")[0] for r in result], \
        (grid, result)
    assert sorted(strip.sub("", g) for g in grid) == sorted(NAMES.values()), grid
    assert "Rennleitung: Start Qualifying" in host.log(), host.log()
    print(f"qualifying over after {took:.1f} s; {grid_title}: {grid}")
    return [strip.sub("", g) for g in grid]


def race(driver, tabs, host, screenshots):
    assert press(driver, "start", "the race's start") == "Start"
    wait_for("the race running on the board",
             lambda: "Rennen" in tabs.board_text("session-head")
             and tabs.on_board("return document.body.dataset.session;") == "running", 20)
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
    driver.switch_to.window(tabs.board)
    driver.save_screenshot(os.path.join(screenshots, "evening-yellow.png"))
    driver.switch_to.window(tabs.desk)
    press(driver, "yellow", "the yellow flag's end")
    wait_for("the yellow flag gone from the board", lambda: tabs.board_text("flag") == "", 10)

    answer = press(driver, "abort", "Abbrechen")
    assert answer.startswith("Abbrechen"), answer
    wait_for("the abort on the board", lambda: "abgebrochen" in tabs.on_board(
        "return document.body.innerText;"), 10)
    driver.switch_to.window(tabs.board)
    driver.save_screenshot(os.path.join(screenshots, "evening-aborted.png"))
    driver.switch_to.window(tabs.desk)
    log = host.log()
    for line in ("Rennleitung: Start Rennen", "Rennleitung: Abbruch"):
        assert line in log, log
    print("race: penalty, yellow flag on and off, aborted on the board")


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


def race_files(folder, grid):
    """The record's files: one per session, its kind in the name; the grid
    is the qualifying's order by best lap, and the race's marks are all in
    its file."""
    races = os.path.join(folder, "races")
    qualifying = glob.glob(os.path.join(races, "*_qualifying.csv"))
    race = glob.glob(os.path.join(races, "*_race.csv"))
    assert len(qualifying) == 1 and len(race) == 1, os.listdir(races)
    passages, marks = read_file(qualifying[0], "qualifying")
    assert ("", "session Qualifying 1 Minutes") in marks, marks
    best = {}
    for car, lap in passages:
        best[car] = min(lap, best.get(car, lap))
    by_best = sorted(best, key=lambda car: best[car])
    assert by_best == [6, 5, 4, 3, 2, 1], best  # the cars' speeds, as the simulator drives them
    assert grid == [NAMES[car] for car in by_best], (grid, best)

    _, marks = read_file(race[0], "race")
    texts = [text for _, text in marks]
    assert texts[:2] == ["session Race 3 Laps", "grid " + " ".join(map(str, by_best))], marks
    jumped = sorted(int(car) for car, text in marks if text == "jumpstart")
    assert jumped == sorted(NAMES), marks
    for mark in (("3", "penalty +10s Abdrängen"), ("", "yellow"), ("", "clear"), ("", "aborted")):
        assert mark in marks, (mark, marks)
    assert texts.index("yellow") < texts.index("clear") < texts.index("aborted"), marks
    print(f"race files: {sorted(os.listdir(races))}; the race's marks: {texts}")


def run(args, folder, screenshots):
    port = free_port()
    link = os.path.join(folder, "track")
    sim = subprocess.Popen([args.sim, "--link", link, "--seed", "7", "--cars", CARS,
                            "--exit-after", "280"], stdout=subprocess.DEVNULL)
    host = driver = None
    try:
        wait_for("the simulator's link", lambda: os.path.islink(link), 10)
        with open(os.path.join(folder, "ovalis.ini"), "w", encoding="utf-8", newline="") as ini:
            ini.write(f"[Ports]\r\nCOM9={link}\r\n[Scoreboard]\r\nPort={port}\r\n"
                      "Address=127.0.0.1\r\n[Record]\r\nFolder=races\r\n")
        host = Host(args.host, folder)
        driver = browser()
        pair(driver, host, port)
        name_cars(driver, host, folder)
        tabs = Tabs(driver, port)
        set_programme(driver)
        grid = qualifying(driver, tabs, host)
        race(driver, tabs, host, screenshots)
        host.quit()  # the record's files closed
        host = None
        race_files(folder, grid)
    finally:
        if driver:
            driver.quit()
        if host:
            host.quit()
        sim.terminate()
        sim.wait(10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    args.host, args.sim = os.path.abspath(args.host), os.path.abspath(args.sim)
    refused = missing_browser()
    if refused is not None:
        return refused
    with tempfile.TemporaryDirectory() as folder:
        run(args, folder, args.screenshots or folder)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
