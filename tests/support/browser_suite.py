"""What the suites that drive a page in a real browser share: Debian's
chromium, headless, driven by selenium and chromedriver; bounded waits; a
free loopback port; the window's host and its end; what the race director's
page is read and pressed with; the skip when no browser is installed.
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import time

SKIP = 77


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(what, condition, timeout):
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out after {timeout} s: {what}")
        time.sleep(0.05)


def quit_host(process):
    """Asks a host over its line protocol to quit; kills it when it does not
    within 10 s or its input is gone."""
    if process.poll() is None:
        try:
            process.stdin.write("quit\n")
            process.stdin.flush()
            process.wait(10)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            process.kill()


class WindowHost:
    """The program's window (scoreboard_host: built as main() builds it, in
    the given folder with its session file), connected to COM9 at start,
    read and pressed over a line protocol."""

    def __init__(self, path, folder, arguments=()):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.process = subprocess.Popen([path, *arguments], cwd=folder, env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, encoding="utf-8")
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

    def said(self):
        """The words the recording speaker (--record-speech) was asked to say."""
        return json.loads(self.ask("said"))

    def quit(self):
        quit_host(self.process)


def close_all(driver, host, sim):
    """The browser, the window and the simulator of one part of a suite."""
    if driver:
        driver.quit()
    if host:
        host.quit()
    sim.terminate()
    sim.wait(10)


def text(driver, element_id):
    return driver.execute_script(f"return document.getElementById('{element_id}').textContent;")


def shown(driver, element_id):
    return driver.execute_script(
        f"const e = document.getElementById('{element_id}');"
        "return !!e && !e.hidden && e.getBoundingClientRect().height > 0;")


def enter_code(driver, code):
    """Types a code into the race director's pairing form and sends it."""
    field = driver.find_element("id", "code")
    field.clear()
    field.send_keys(code)
    driver.find_element("id", "pair").click()


def press(driver, button_id, what, timeout=10):
    """Presses a button on the race director's page and waits for the
    program's answer there."""
    driver.execute_script("document.getElementById('result').textContent = '';")
    driver.find_element("id", button_id).click()
    return wait_for(f"the answer to {what}", lambda: text(driver, "result"), timeout)


def type_name(driver, car, name):
    """Types a car's name on the race director's page; the change goes out
    as the field loses focus."""
    field = driver.find_element("id", f"name-{car}")
    field.clear()
    field.send_keys(name)
    driver.find_element("id", "car").click()


def fill_programme(driver, sessions):
    """Makes the race director's programme these sessions, each (kind,
    amount, unit), whatever rows the page showed; not yet sent."""
    rows = lambda: len(driver.find_elements("css selector", "#programme li"))
    for _ in range(len(sessions)):
        if rows() < len(sessions):
            driver.find_element("id", "add-session").click()
    while rows() > len(sessions):
        driver.find_elements("css selector", "#programme li button.small")[-1].click()
    driver.execute_script("""
        const rows = document.querySelectorAll('#programme li');
        arguments[0].forEach(([kind, amount, unit], n) => {
          rows[n].querySelector('.kind').value = kind;
          rows[n].querySelector('.amount').value = amount;
          rows[n].querySelector('.unit').value = unit;
        });""", [list(session) for session in sessions])


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    arguments = ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1280,900"]
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")  # chromium's sandbox refuses root
    for argument in arguments:
        options.add_argument(argument)
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def unavailable():
    """A missing browser skips the suite, and fails it in CI (CI=true) or where
    OVALIS_REQUIRE_ALL=1 asks for every suite."""
    if os.environ.get("CI") == "true" or os.environ.get("OVALIS_REQUIRE_ALL") == "1":
        print("FAILED: every suite must run here")
        return 1
    return SKIP


def missing_browser():
    """None when chromium, chromedriver and selenium are all there; else what
    the suite exits with, having said what is missing."""
    missing = [tool for tool in ("chromium", "chromedriver") if not shutil.which(tool)]
    if missing:
        print(f"SKIPPED: {' and '.join(missing)} not installed "
              "(apt-get install chromium chromium-driver python3-selenium)")
        return unavailable()
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("SKIPPED: python3-selenium not installed")
        return unavailable()
    return None


def run_suite(parts, simulator=True):
    """A browser suite's main: its arguments (--host HOST [--sim SIM]
    [--screenshots DIR], the programs' paths made absolute, as the window
    runs in a folder of its own), the skip without a browser, then
    parts(args). 0 when they pass."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    if simulator:
        parser.add_argument("--sim", required=True)
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    args.host = os.path.abspath(args.host)
    if simulator:
        args.sim = os.path.abspath(args.sim)
    refused = missing_browser()
    if refused is not None:
        return refused
    parts(args)
    print("passed")
    return 0
