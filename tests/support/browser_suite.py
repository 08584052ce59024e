"""What the suites that drive a page in a real browser share: Debian's
chromium, headless, driven by selenium and chromedriver; bounded waits; a
free loopback port; the host program's end; the skip when no browser is
installed.
"""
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
