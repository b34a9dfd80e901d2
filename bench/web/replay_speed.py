"""How fast the page replays a long script against the native runner on the
same machine, measured in one run. A benchmark, not a test: it builds
nothing and prints what it measures.

    python3 bench/web/replay_speed.py [--web build/web] [--pixitone build/pixitone]
        [--script examples/demo.script] [--frames 100000] [--runs 3]

The native figure is `pixitone run SCRIPT --frames N --fifo FILE --wav
/dev/null`: the command pairs logged and the sound synthesised, as the page's
replay does (its sound is dropped), with nothing large written. The page's is
window.pixitone.benchmark: a fresh instance powered on, the script replayed
for N frames without drawing. Each figure is the best of --runs.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
from browser import Browser, PageServer  # noqa: E402


def native_seconds(pixitone, script, frames, outputs):
    with tempfile.TemporaryDirectory(prefix="pixitone-replay-speed-") as folder:
        arguments = [pixitone, "run", script, "--frames", str(frames)]
        if outputs:
            arguments += ["--fifo", os.path.join(folder, "fifo"), "--wav", os.devnull]
        start = time.perf_counter()
        subprocess.run(arguments, check=True, capture_output=True)
        return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", default=os.path.join(ROOT, "build", "web"))
    parser.add_argument("--pixitone", default=os.path.join(ROOT, "build", "pixitone"))
    parser.add_argument("--script", default=os.path.join(ROOT, "examples", "demo.script"))
    parser.add_argument("--frames", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    for path in (options.pixitone, os.path.join(options.web, "pixitone.wasm"), options.script):
        if not os.path.exists(path):
            sys.exit(f"replay_speed: {path} not found (build it first: make build, make web)")
    with open(options.script) as file:
        text = file.read()
    frames = options.frames

    server = PageServer(options.web)
    browser = Browser()
    try:
        browser.open(server.url)
        page, native, bare = [], [], []
        # Interleaved, so that both see the same load on a shared machine.
        for _ in range(options.runs):
            native.append(native_seconds(options.pixitone, options.script, frames, True))
            bare.append(native_seconds(options.pixitone, options.script, frames, False))
            result = browser.run("return await window.pixitone.benchmark(args[0], args[1]);", text, frames)
            page.append(result["seconds"])
    finally:
        browser.quit()
        server.stop()

    def line(name, seconds):
        best = min(seconds)
        runs = ", ".join(f"{s:.2f}" for s in seconds)
        print(f"{name}: {best:.2f} s = {frames / best:.0f} frames/s (runs: {runs} s)")
        return best

    print(f"replay of {os.path.relpath(options.script, ROOT)}, {frames} frames, best of {options.runs}")
    native_best = line("native, pairs and sound", native)
    line("native, no outputs     ", bare)
    page_best = line("page                   ", page)
    print(f"page / native (pairs and sound): {native_best / page_best * 100:.1f} % of native speed")


if __name__ == "__main__":
    main()
