#!/usr/bin/env python3
"""The race director's page in a real browser (Debian's chromium, headless,
driven by selenium and chromedriver) against a host whose director only
records its calls and whose board shows the director's evening.

Pairing from the page (a wrong code, then the right one), names for six cars
(one of them markup, shown as text on both pages), a programme, a start, a
refused start, the yellow flag on the board, a penalty and a struck lap, a
reload that keeps the session, the page at phone and PC size. Then attacks
from the same browser while it is paired: pages served by a second local
HTTP server, on another port of the same address (the same site to the
browser, so SameSite lets the cookie go along) and on another host name,
that fetch and form-POST to the page's actions; a script on the board's page;
the cookie that the browser hands to the other port, replayed. None of them
may reach the director. Last "Abmelden", and a fifth device refused.

    test_racecontrol_browser.py --host HOST [--screenshots DIR]

Exits 77 (skipped) when chromium or chromedriver is missing, 1 in CI.
"""
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from browser_suite import (browser, enter_code, fill_programme, press,  # noqa: E402
                           quit_host, run_suite, shown, text, type_name, wait_for)

MARKUP = "<img src=x onerror=alert(1)>"


class Host:
    """The server with the page and the board, read over a line protocol."""

    def __init__(self, path):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.process = subprocess.Popen([path], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, encoding="utf-8")
        first = json.loads(self.process.stdout.readline())
        self.port = first["port"]
        self.opening = first["said"]

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def calls(self):
        return self.ask("calls")["calls"]

    def code(self):
        return self.ask("code")["code"]

    def quit(self):
        quit_host(self.process)


class Attacker:
    """Another site's server on 127.0.0.1: it serves the pages it is given
    and keeps every request it gets, with its Cookie header."""

    def __init__(self):
        self.pages = {}
        self.requests = []
        attacker = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                attacker.requests.append((self.path, self.headers.get("Cookie")))
                body = attacker.pages.get(self.path.split("?")[0], "<p>nichts</p>").encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


def post(port, path, body, cookie=None, token=None, origin="own"):
    """A request from outside the browser, as a second device or a thief
    sends it. Returns the status and the JSON."""
    headers = {"Content-Type": "application/json"}
    if origin == "own":
        headers["Origin"] = f"http://127.0.0.1:{port}"
    elif origin:
        headers["Origin"] = origin
    if cookie:
        headers["Cookie"] = cookie
    if token:
        headers["X-Rennleitung-Token"] = token
    request = urllib.request.Request(f"http://127.0.0.1:{port}/rennleitung/api/{path}",
                                     data=json.dumps(body).encode(), headers=headers,
                                     method="POST")
    try:
        with urllib.request.urlopen(request, timeout=5) as response:
            return response.status, json.loads(response.read() or b"{}")
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read() or b"{}")


def pairing(driver, host, url):
    driver.get(url)
    wait_for("the pairing form", lambda: shown(driver, "pairing"), 5)
    assert not shown(driver, "desk")
    wrong = "%06d" % ((int(host.code()) + 1) % 1000000)
    enter_code(driver, wrong)
    wait_for("the wrong code refused",
             lambda: text(driver, "pair-result") == "falscher Code", 5)
    assert not shown(driver, "desk")
    enter_code(driver, host.code())
    wait_for("the desk after pairing", lambda: shown(driver, "desk"), 5)
    cookies = {c["name"]: c for c in driver.get_cookies()}
    cookie = cookies["rennleitung"]
    assert cookie["httpOnly"] and cookie["sameSite"] == "Strict", cookie
    assert cookie["path"] == "/rennleitung" and "expiry" not in cookie, cookie
    assert "rennleitung" not in driver.execute_script("return document.cookie;")
    assert host.calls() == [], host.calls()
    print("pairing: a wrong code refused, the right one gave an HttpOnly, SameSite=Strict "
          "session cookie for /rennleitung")


def drive(driver, host, port, screenshots):
    names = {1: "Anna", 2: "Ben", 3: MARKUP, 4: "Lena", 5: "Jürgen", 6: "Tom"}
    for car, name in names.items():
        type_name(driver, car, name)
        wait_for(f"the name of car {car}", lambda: f"driver {car} {name}" in host.calls(), 5)
    wait_for("the car list named",
             lambda: MARKUP in driver.execute_script(
                 "return Array.from(document.querySelectorAll('#car option'))"
                 ".map(o => o.textContent).join('|');"), 5)
    assert not driver.find_elements("css selector", "img"), "markup became an element"

    # The programme: a qualifying of 3 minutes and a race of 10 laps.
    fill_programme(driver, [("qualifying", 3, "minutes"), ("race", 10, "laps")])
    answer = press(driver, "send-programme", "the programme")
    assert answer == "Programm: Qualifying 3 Minuten, Rennen 10 Runden", answer
    assert host.calls()[-1] == "programme Qualifying 3 Minuten, Rennen 10 Runden", host.calls()
    assert press(driver, "start", "the start") == "Start"
    wait_for("the line of the session", lambda: text(driver, "line")
             == "Lauf 1 von 2 · Qualifying 3 Minuten", 3)
    host.ask("refuse keine Verbindung zur Bahn")
    answer = press(driver, "start", "a refused start")
    assert answer == "Start: abgelehnt – keine Verbindung zur Bahn", answer

    # The yellow flag, on the page and on the board.
    board = driver.current_window_handle
    driver.switch_to.new_window("tab")
    driver.get(f"http://127.0.0.1:{port}/")
    wait_for("the board's rows", lambda: len(driver.find_elements("css selector", "#rows tr")) == 8, 5)
    board_names = driver.execute_script(
        "return Array.from(document.querySelectorAll('#rows td.name')).map(td => td.textContent);")
    assert MARKUP in board_names and "Jürgen" in board_names, board_names
    assert not driver.find_elements("css selector", "#rows img")
    board_tab = driver.current_window_handle
    driver.switch_to.window(board)
    press(driver, "yellow", "the yellow flag")
    assert shown(driver, "yellow-banner")
    driver.switch_to.window(board_tab)
    wait_for("the yellow flag on the board", lambda: driver.execute_script(
        "return document.getElementById('banner').textContent;") == "Gelbe Flagge", 3)
    driver.switch_to.window(board)

    driver.execute_script("document.getElementById('car').value = '3';")
    driver.find_element("id", "penalty-kind").send_keys("+10 s")
    driver.find_element("id", "penalty-reason").send_keys("Frühstart")
    assert press(driver, "penalty", "the penalty") == "Strafe Auto 3"
    wait_for("the penalty listed", lambda: text(driver, "penalties") == "Auto 3: +10 s (Frühstart)", 3)
    assert press(driver, "strike", "the struck lap") == "Runde gestrichen Auto 3"
    calls = host.calls()
    for call in ("yellow on", "penalty 3 +10 s Frühstart", "strike 3"):
        assert call in calls, calls

    # A reload keeps the session: no code needed.
    driver.refresh()
    wait_for("the desk after a reload", lambda: shown(driver, "desk"), 5)
    assert driver.find_element("id", "name-3").get_attribute("value") == MARKUP

    for name, width, height in (("rennleitung-phone.png", 390, 844),
                                ("rennleitung-pc.png", 1280, 900)):
        driver.set_window_size(width, height)
        inner = driver.execute_script("return [window.innerWidth, window.innerHeight];")
        driver.set_window_size(2 * width - inner[0], 2 * height - inner[1])
        time.sleep(0.3)
        layout = driver.execute_script("""
            const buttons = Array.from(document.querySelectorAll('#desk button'))
              .filter(b => b.offsetParent !== null);
            return {low: Math.min(...buttons.map(b => b.getBoundingClientRect().height)),
                    narrow: Math.min(...buttons.map(b => b.getBoundingClientRect().width)),
                    scroll: document.documentElement.scrollWidth,
                    client: document.documentElement.clientWidth};""")
        # A thumb's target: 44 CSS pixels at least either way.
        assert layout["low"] >= 44 and layout["narrow"] >= 44, layout
        assert layout["scroll"] <= layout["client"], f"wider than the screen: {layout}"
        driver.save_screenshot(os.path.join(screenshots, name))
    print(f"drive: six names, a programme, starts, flag, penalty and struck lap; "
          f"{len(host.calls())} calls; phone and PC without sideways scrolling")


ATTACKS = """<!DOCTYPE html><html><body>
<form id="plain" method="POST" enctype="text/plain" target="sink"
      action="TARGET/rennleitung/api/start"><input name='{"a":"' value='"}'></form>
<form id="encoded" method="POST" target="sink2" action="TARGET/rennleitung/api/abort">
  <input name="x" value="1"></form>
<iframe name="sink"></iframe><iframe name="sink2"></iframe>
<iframe id="framed" src="TARGET/rennleitung"></iframe>
<script>
window.outcomes = [];
const target = "TARGET/rennleitung/api/";
const note = (what, p) => p.then(r => outcomes.push(what + ": " + r.status),
                                 e => outcomes.push(what + ": " + e.name));
note("no-cors text", fetch(target + "start", {method: "POST", mode: "no-cors",
     credentials: "include", headers: {"Content-Type": "text/plain"}, body: "{}"}));
note("cors json", fetch(target + "yellow", {method: "POST", credentials: "include",
     headers: {"Content-Type": "application/json"}, body: '{"on":true}'}));
note("no-cors json", fetch(target + "next", {method: "POST", mode: "no-cors",
     credentials: "include", headers: {"Content-Type": "application/json"}, body: "{}"}));
note("state", fetch(target + "state", {credentials: "include"}).then(r => r.text()
     .then(t => { window.stolen = t; return r; })));
note("session", fetch(target + "session", {method: "POST", credentials: "include",
     headers: {"Content-Type": "text/plain"}, body: "{}"}));
const beacon = navigator.sendBeacon(target + "strike", new Blob(['{"car":1}'],
     {type: "text/plain"}));
outcomes.push("beacon: " + beacon);
document.getElementById("plain").submit();
document.getElementById("encoded").submit();
</script></body></html>"""


def attacks(driver, host, port, attacker):
    """Another site's pages in the same browser, while it is paired."""
    target = f"http://127.0.0.1:{port}"
    attacker.pages["/attack"] = ATTACKS.replace("TARGET", target)
    before = host.calls()
    for site in (f"http://127.0.0.1:{attacker.port}", f"http://localhost:{attacker.port}"):
        driver.get(site + "/attack")
        wait_for("the attacking page's requests settled",
                 lambda: len(driver.execute_script("return window.outcomes || [];")) >= 6, 10)
        time.sleep(1.0)  # the forms' posts and the beacon go out on their own
        outcomes = driver.execute_script("return window.outcomes;")
        assert driver.execute_script("return window.stolen === undefined;"), "read the state"
        assert host.calls() == before, f"{site}: {host.calls()[len(before):]} ({outcomes})"
        print(f"attack from {site}: nothing reached the director ({'; '.join(outcomes)})")

    # The browser hands the cookie to any port of the same host under the
    # same path: the other port's server gets it, and replays it.
    driver.get(f"http://127.0.0.1:{attacker.port}/rennleitung/anything")
    cookies = [c for path, c in attacker.requests if path.startswith("/rennleitung") and c]
    assert cookies and "rennleitung=" in cookies[-1], attacker.requests
    status, answer = post(port, "start", {}, cookie=cookies[-1])
    assert status == 403, (status, answer)
    status, answer = post(port, "session", {}, cookie=cookies[-1],
                          origin=f"http://127.0.0.1:{attacker.port}")
    assert status == 403, (status, answer)
    assert host.calls() == before, host.calls()[len(before):]
    print("the cookie another port got, replayed without the token: refused")

    # A script on the board's page (the same origin as the page) has no
    # token, and the board's requests carry no cookie.
    driver.get(target + "/")
    outcome = driver.execute_async_script("""
        const done = arguments[0];
        fetch('/rennleitung/api/start', {method: 'POST', credentials: 'include',
              headers: {'Content-Type': 'application/json'}, body: '{}'})
          .then(r => done([r.status, document.cookie]), e => done([e.name, document.cookie]));""")
    assert outcome[0] == 403 and "rennleitung" not in outcome[1], outcome
    assert host.calls() == before, host.calls()[len(before):]
    print("a script on the board's page without the token: 403")


def goodbye(driver, host, port):
    driver.get(f"http://127.0.0.1:{port}/rennleitung")
    wait_for("the desk", lambda: shown(driver, "desk"), 5)
    # Three more devices pair outside the browser; the browser's is the fifth
    # once it logs out and tries again.
    others = [post(port, "pair", {"code": host.code()}) for _ in range(3)]
    assert all(status == 200 for status, _ in others), others
    driver.find_element("id", "logout").click()
    wait_for("the pairing form after Abmelden", lambda: shown(driver, "pairing"), 5)
    assert "rennleitung" not in {c["name"] for c in driver.get_cookies()}
    assert post(port, "pair", {"code": host.code()})[0] == 200  # the freed place
    enter_code(driver, host.code())
    wait_for("the fifth device refused",
             lambda: text(driver, "pair-result") == "schon 4 Geräte gekoppelt", 5)
    assert not shown(driver, "desk")
    assert host.ask("devices")["devices"] == 4
    print("Abmelden ended the session; a fifth device was refused")


def run(args, screenshots):
    host = Host(args.host)
    attacker = Attacker()
    driver = None
    try:
        url = f"http://127.0.0.1:{host.port}/rennleitung"
        assert host.opening == [f"Rennleitung: {url}", f"Rennleitung: Code {host.code()}"], \
            host.opening
        driver = browser()
        pairing(driver, host, url)
        drive(driver, host, host.port, screenshots)
        attacks(driver, host, host.port, attacker)
        goodbye(driver, host, host.port)
    finally:
        if driver:
            driver.quit()
        attacker.close()
        host.quit()


def parts(args):
    with tempfile.TemporaryDirectory() as folder:
        run(args, args.screenshots or folder)


if __name__ == "__main__":
    sys.exit(run_suite(parts, simulator=False))
