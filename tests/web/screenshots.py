"""Screenshots of the page as a phone shows it (390x844 CSS px, three
device pixels each), for a person to look at: portrait, landscape, the
start prompt, a long replay with its progress and Stop, and the question
before a long kept session replays.

    python3 tests/web/screenshots.py [--web build/web] [--out build/screenshots]
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, PageServer  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LONG_SESSION = "# pixitone session: 2000000 frames from power-on\n100 touch 45 150\n200 lift\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", default=os.path.join(ROOT, "build", "web"))
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "screenshots"))
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)
    server = PageServer(options.web)
    shots = []

    def shoot(browser, name):
        path = os.path.join(options.out, f"{name}.png")
        browser.driver.save_screenshot(path)
        shots.append(path)

    try:
        for name, size in (("portrait", (390, 844)), ("landscape", (844, 390))):
            browser = Browser(mobile=(*size, 3))
            try:
                browser.open(server.url)
                point = browser.run("return window.pixitone.clientPointOf(45, 150);")
                browser.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
                    "type": "touchStart", "touchPoints": [{"x": point["x"], "y": point["y"], "id": 0}]})
                time.sleep(0.5)
                shoot(browser, name)
            finally:
                browser.quit()
        browser = Browser(autoplay=Browser.PHONE_AUTOPLAY, mobile=(390, 844, 3))
        try:
            browser.open(server.url)
            time.sleep(0.5)
            shoot(browser, "start-prompt")
        finally:
            browser.quit()
        for name, size in (("long-replay-portrait", (390, 844)), ("long-replay-landscape", (844, 390))):
            browser = Browser(mobile=(*size, 3))
            try:
                browser.driver.get(server.url + "no-such-page")
                browser.driver.execute_script("localStorage.setItem('pixitone.session', arguments[0]);", LONG_SESSION)
                browser.driver.get(server.url)
                time.sleep(1)
                if name.endswith("portrait"):
                    shoot(browser, "resume-question")
                browser.driver.execute_script("document.getElementById('resume-yes').click();")
                time.sleep(2)
                shoot(browser, name)
            finally:
                browser.quit()
    finally:
        server.stop()
    for path in shots:
        print(path)


if __name__ == "__main__":
    main()
