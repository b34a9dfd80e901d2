"""Screenshots of the page as a phone shows it (390x844 CSS px, three
device pixels each), for a person to look at: portrait (with the piano
roll of a few notes), landscape, the start prompt, a long replay with its
progress and Stop, and the question before a long kept session replays;
and as a desktop with a mouse shows it (1280x800): the screens side by
side over the roll of a melody and a recorded track playing, and the MIDI
box.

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

    def touch(browser, kind, x=None, y=None):
        points = [] if x is None else [{"x": x, "y": y, "id": 0}]
        browser.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    def mouse(browser, kind, x, y):
        browser.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
            "type": kind, "x": x, "y": y, "button": "left", "buttons": 0 if kind == "mouseReleased" else 1,
            "clickCount": 1})

    def key(browser, kind, code, name):
        browser.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {"type": kind, "code": code, "key": name})

    def melody(browser, press, release, notes):
        for x, y, seconds in notes:
            point = browser.run("return window.pixitone.clientPointOf(args[0], args[1]);", x, y)
            press(point["x"], point["y"])
            time.sleep(seconds)
            release(point["x"], point["y"])
            time.sleep(0.05)

    tune = [(15, 150, 0.3), (75, 150, 0.3), (135, 150, 0.3), (232, 40, 0.5), (135, 40, 0.3), (45, 150, 0.4)]
    try:
        for name, size in (("portrait", (390, 844)), ("landscape", (844, 390))):
            browser = Browser(mobile=(*size, 3))
            try:
                browser.open(server.url)
                melody(browser, lambda x, y: touch(browser, "touchStart", x, y), lambda x, y: touch(browser, "touchEnd"),
                       tune)
                point = browser.run("return window.pixitone.clientPointOf(45, 150);")
                touch(browser, "touchStart", point["x"], point["y"])
                time.sleep(0.5)
                shoot(browser, name)
            finally:
                browser.quit()
        browser = Browser()
        try:
            browser.emulate(1280, 800, scale=1, touch=False)
            browser.open(server.url)
            # Headless chromium reports no fine pointer: the layout a mouse
            # and a keyboard get, as the page picks it for one.
            browser.run("document.body.classList.add('pointer-fine'); window.dispatchEvent(new Event('resize'));")
            press = lambda x, y: mouse(browser, "mousePressed", x, y)
            release = lambda x, y: mouse(browser, "mouseReleased", x, y)
            # Track A recorded (Y and A held: keys A and X), then played.
            key(browser, "keyDown", "KeyA", "a")
            key(browser, "keyDown", "KeyX", "x")
            time.sleep(0.7)
            melody(browser, press, release, tune[:3])
            key(browser, "keyUp", "KeyA", "a")
            key(browser, "keyUp", "KeyX", "x")
            time.sleep(0.6)
            key(browser, "keyDown", "KeyX", "x")
            time.sleep(0.1)
            key(browser, "keyUp", "KeyX", "x")
            melody(browser, press, release, tune[3:] + tune[:2])
            shoot(browser, "desktop")
            browser.run("document.getElementById('midi').click();")
            time.sleep(0.2)
            shoot(browser, "desktop-midi-box")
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
