"""Figures of the browser version, measured in headless chromium: download
size, navigation to the first frame, simulated frames per second, and the
latency the page adds to the sound. A benchmark, not a test: it prints what
it measures.

    python3 tests/web/figures.py [--web build/web] [--runs 5]
"""

import argparse
import gzip
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, PageServer  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", default=os.path.join(ROOT, "build", "web"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()

    total_raw = total_gzip = 0
    for name in ("index.html", "pixitone.js", "pixitone.wasm"):
        with open(os.path.join(options.web, name), "rb") as file:
            data = file.read()
        packed = len(gzip.compress(data, 9))
        total_raw += len(data)
        total_gzip += packed
        print(f"size {name}: {len(data)} bytes, {packed} gzip -9")
    print(f"size page: {total_raw} bytes, {total_gzip} bytes gzip -9 ({total_gzip / 1e6:.3f} MB)")

    server = PageServer(options.web)
    try:
        first_frames = []
        for _ in range(options.runs):
            browser = Browser()
            try:
                browser.open(server.url)
                deadline = time.time() + 10
                while browser.run("return window.pixitone.firstFrameAt();") is None and time.time() < deadline:
                    time.sleep(0.01)
                first_frames.append(browser.run("return window.pixitone.firstFrameAt();"))
            finally:
                browser.quit()
        print(f"first frame after navigation: median {statistics.median(first_frames):.0f} ms "
              f"(runs: {', '.join(f'{t:.0f}' for t in first_frames)})")

        browser = Browser()
        try:
            browser.open(server.url)
            with open(os.path.join(ROOT, "examples", "demo.script")) as file:
                demo = file.read()
            rates = []
            for _ in range(options.runs):
                result = browser.run("return await window.pixitone.benchmark(args[0], 6000);", demo)
                rates.append(result["framesPerSecond"])
            rate = statistics.median(rates)
            print(f"simulated frames per second (demo script, 6000 frames): median {rate:.0f} "
                  f"= {rate / 59.8261:.1f}x real time (runs: {', '.join(f'{r:.0f}' for r in rates)})")

            # Sound: a tap starts it, then ten seconds of play with the stylus down.
            point = browser.run("return window.pixitone.clientPointOf(45, 150);")
            browser.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
                "type": "mousePressed", "x": point["x"], "y": point["y"], "button": "left", "buttons": 1,
                "clickCount": 1})
            time.sleep(2)
            before = browser.run("return window.pixitone.audio();")
            print(f"added audio latency at start: {before['addedLatencyMs']:.1f} ms "
                  f"({before['targetFrames']} frames waiting)")
            time.sleep(10)
            after = browser.run("return window.pixitone.audio();")
            print(f"added audio latency after 10 s: {after['addedLatencyMs']:.1f} ms (render quantum 128 + "
                  f"{after['targetFrames']} frames waiting at {after['sampleRate']} Hz); browser's own: baseLatency {after['baseLatency'] * 1000:.1f} ms, "
                  f"outputLatency {after['outputLatency'] * 1000:.1f} ms")
            print(f"underruns in 10 s of play: {after['underruns'] - before['underruns']} "
                  f"({after['missingFrames'] - before['missingFrames']} frames of silence); "
                  f"at start-up: {before['underruns']}")
        finally:
            browser.quit()
    finally:
        server.stop()


if __name__ == "__main__":
    main()
