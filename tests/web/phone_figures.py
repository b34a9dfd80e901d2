"""Figures of the page as a phone meets it, measured in headless chromium
with touch emulation: the time from the first lift to running sound, the
sound's underruns and added latency idle, at 4x CPU throttling and with a
busy page thread, the size of a link to a minute of busy play, and memory
after an hour of simulated play. A benchmark, not a test: it prints what it
measures. With each held note, the longest the piano roll under the
screens took to draw.

    python3 tests/web/phone_figures.py [--web build/web] [--hour] [--held SECONDS] [--runs N]

(`taskset -c 0,1` in front: as on a two-core machine.)
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, PageServer  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The page's thread busy for 50 ms of every 100 ms.
BUSY = ("window.busyTimer = setInterval(() => { const t = performance.now(); "
        "while (performance.now() - t < 50) {} }, 100);")


def busy_minute_session(frames=3600):
    """A minute of busy play: a drag that wanders across the keyboard a few
    pixels every frame, lifted for a moment every second or two, buttons
    pressed now and then (a fixed pseudo-random sequence)."""
    seed = 12345

    def rand(n):
        nonlocal seed
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        return (seed >> 8) % n

    lines = [f"# pixitone session: {frames + 60} frames from power-on"]
    x, y, touching, next_change = 120, 150, False, 10
    buttons = ["A", "B", "X", "R", "L", "UP", "DOWN", "SELECT"]
    for frame in range(10, frames):
        if frame >= next_change:
            touching = not touching
            next_change = frame + (rand(90) + 30 if touching else rand(8) + 2)
            if not touching:
                lines.append(f"{frame} lift")
                continue
            x, y = rand(256), 96 + rand(96)
        if rand(40) == 0:
            name = buttons[rand(len(buttons))]
            lines.append(f"{frame} down {name}")
            lines.append(f"{frame + 1 + rand(5)}:{rand(263)} up {name}")
        if touching:
            x = min(255, max(0, x + rand(7) - 3))
            y = min(191, max(96, y + rand(5) - 2))
            lines.append(f"{frame} touch {x} {y}")
    # Events in order of frame and scanline, as a session has them.
    header, events = lines[0], lines[1:]

    def key(line):
        stamp = line.split()[0]
        frame, _, scanline = stamp.partition(":")
        return (int(frame), int(scanline or 0))

    return "\n".join([header] + sorted(events, key=key)) + "\n"


def touch(browser, kind, points):
    browser.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
        "type": kind, "touchPoints": [{"x": x, "y": y, "id": n} for n, (x, y) in enumerate(points)]})


def first_touch(server):
    """Milliseconds from the first lift to running sound (None: not within 2 s)."""
    browser = Browser(autoplay=Browser.PHONE_AUTOPLAY, mobile=(390, 844, 3))
    try:
        browser.open(server.url)
        browser.run("window.liftAt = null; window.runningAt = null; "
                    "document.addEventListener('touchend', () => { window.liftAt = window.liftAt || performance.now(); }, true); "
                    "(function poll() { if (window.pixitone.audio().running && window.runningAt === null) "
                    "window.runningAt = performance.now(); else setTimeout(poll, 2); })();")
        point = browser.run("return window.pixitone.clientPointOf(45, 150);")
        touch(browser, "touchStart", [(point["x"], point["y"])])
        time.sleep(0.15)
        touch(browser, "touchEnd", [])
        time.sleep(2)
        lift, running = browser.run("return [window.liftAt, window.runningAt];")
        return None if running is None or lift is None else max(0.0, running - lift)
    finally:
        browser.quit()


def held_note(server, load, seconds):
    """Underruns after the first second of a note held `seconds` more, the
    least the audio processor was left with after a quantum (frames; less
    than nothing in an underrun), the added latency during the load and 2 s
    after it ends, and the longest draw of the piano roll meanwhile (ms)."""
    browser = Browser(mobile=(390, 844, 3))
    try:
        browser.open(server.url)
        point = browser.run("return window.pixitone.clientPointOf(45, 150);")
        if load == "throttled":
            browser.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 4})
        elif load == "busy":
            browser.run(BUSY)
        touch(browser, "touchStart", [(point["x"], point["y"])])
        time.sleep(1)
        before = browser.run("return window.pixitone.audio();")
        time.sleep(seconds)
        after = browser.run("return window.pixitone.audio();")
        touch(browser, "touchEnd", [])
        if load == "throttled":
            browser.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})
        elif load == "busy":
            browser.run("clearInterval(window.busyTimer);")
        time.sleep(2)
        settled = browser.run("return window.pixitone.audio();")
        roll = browser.run("return window.pixitone.rollDrawTime();")
        return (after["underruns"] - before["underruns"], after.get("lowestSlackFrames"), after["addedLatencyMs"],
                settled["addedLatencyMs"], roll)
    finally:
        browser.quit()


def link_size(server):
    browser = Browser()
    try:
        browser.driver.get(server.url + "no-such-page")
        browser.driver.execute_script("localStorage.setItem('pixitone.session', arguments[0]);", busy_minute_session())
        browser.open(server.url)
        link = browser.run("while (window.pixitone.replaying()) await new Promise((r) => setTimeout(r, 20)); "
                           "return await window.pixitone.shareLink();")
        return len(link.split("#", 1)[1])
    finally:
        browser.quit()


def memory_after_play(server, minutes):
    """Rows of (simulated minutes, seconds they took, wasm bytes, page heap,
    worker heap, page heap before a collection): at the start and after each
    quarter. The heaps are what each keeps after a full collection."""
    browser = Browser()
    try:
        browser.open(server.url)
        frames = int(minutes * 60 * 59.8261)

        def row(done, seconds):
            time.sleep(1.5)  # a save or two of the longer session
            wasm = browser.run("return (await window.pixitone.memory()).wasmBytes;")
            uncollected = browser.heaps(collect=False)["page"]
            heaps = browser.heaps()
            return done, seconds, wasm, heaps["page"], heaps["workers"], uncollected

        rows = [row(0, 0.0)]
        for step in range(4):
            result = browser.run("return await window.pixitone.play(args[0]);", frames // 4)
            rows.append(row((step + 1) * minutes / 4, result["seconds"]))
        return rows
    finally:
        browser.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", default=os.path.join(ROOT, "build", "web"))
    parser.add_argument("--hour", action="store_true", help="memory after an hour of simulated play")
    parser.add_argument("--held", type=float, default=5, help="seconds of the held note after its first")
    parser.add_argument("--runs", type=int, default=1, help="held notes under each load")
    options = parser.parse_args()
    server = PageServer(options.web)
    try:
        took = first_touch(server)
        print("first lift to running sound: " + ("not within 2 s" if took is None else f"{took:.1f} ms"))
        for load in ("idle", "throttled", "busy"):
            for _ in range(options.runs):
                underruns, slack, during, settled, roll = held_note(server, load, options.held)
                print(f"held note, {load}: {underruns} underruns after the first second, in {options.held:g} s; "
                      f"least left after a quantum {slack} frames; "
                      f"added latency {during:.1f} ms, {settled:.1f} ms 2 s after the load; "
                      f"roll drawn in {roll:.1f} ms at most")
        print(f"link to a minute of busy play: {link_size(server)} bytes after the '#'")
        if options.hour:
            mib = lambda value: f"{value / 2**20:.1f} MiB"
            for minutes, seconds, wasm, page, workers, uncollected in memory_after_play(server, 60):
                print(f"after {minutes:.0f} simulated minutes ({seconds:.1f} s to play them): wasm memory {mib(wasm)}, "
                      f"page JS heap {mib(page)} kept ({mib(uncollected)} before a collection), "
                      f"worker JS heap {', '.join(mib(worker) for worker in workers)} kept")
    finally:
        server.stop()


if __name__ == "__main__":
    main()
