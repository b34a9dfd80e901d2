#!/usr/bin/python3
"""How fast the page replays a long script against the native runner on the
same machine, measured in one run. A benchmark, not a test: it builds
nothing and prints what it measures.

    bench/web/replay_speed.py [--web build/web [--web OTHER ...]]
        [--pixitone build/pixitone] [--script examples/demo.script]
        [--frames 100000] [--runs 3]

Two native figures: `pixitone run SCRIPT --frames N --fifo FILE --wav
/dev/null` (the command pairs logged and the sound synthesised, as a replay
in the page does, and the WAV written where writing costs nothing but the
conversion) and `pixitone run SCRIPT --frames N` (no outputs: no pairs, no
sound synthesised). The page's figure is window.pixitone.benchmark: a fresh
instance powered on and a session of the script's events and N frames (its
header says so) replayed, every frame a replayed one as in a long saved
session, without drawing, its sound synthesised but no samples handed out. Each --web folder (another
build of the page, say main's) is measured in its own browser, all runs
interleaved so that each sees the same load on a shared machine. Each figure
is the best of --runs, in wall time and in CPU time (the native process's;
the page's renderer processes').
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
    """(wall, CPU) seconds of one `pixitone run`."""
    with tempfile.TemporaryDirectory(prefix="pixitone-replay-speed-") as folder:
        arguments = [pixitone, "run", script, "--frames", str(frames)]
        if outputs:
            arguments += ["--fifo", os.path.join(folder, "fifo"), "--wav", os.devnull]
        start = time.perf_counter()
        process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            sys.exit(f"replay_speed: {' '.join(arguments)} failed: {process.stderr.read().decode().strip()}")
        return wall, usage.ru_utime + usage.ru_stime


def renderer_cpu_seconds(profile):
    """CPU seconds used so far by the renderer processes of the chromium
    running on this profile folder (a shared machine's load shows in wall
    time far more than in CPU time)."""
    total = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                command = file.read()
            if b"--type=renderer" not in command or profile.encode() not in command:
                continue
            with open(f"/proc/{pid}/stat") as file:
                fields = file.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            continue
    return total / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", action="append", help="a built page folder (default build/web); repeatable")
    parser.add_argument("--pixitone", default=os.path.join(ROOT, "build", "pixitone"))
    parser.add_argument("--script", default=os.path.join(ROOT, "examples", "demo.script"))
    parser.add_argument("--frames", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    webs = options.web or [os.path.join(ROOT, "build", "web")]
    if options.frames < 1 or options.runs < 1:
        sys.exit("replay_speed: --frames and --runs must be at least 1")
    for path in [options.pixitone, options.script] + [os.path.join(web, "pixitone.wasm") for web in webs]:
        if not os.path.exists(path):
            sys.exit(f"replay_speed: {path} not found (build it first: make build, make web)")
    with open(options.script) as file:
        text = file.read()
    frames = options.frames

    servers, browsers = [], []
    native, bare, pages = [], [], [[] for _ in webs]
    try:
        for web in webs:
            servers.append(PageServer(web))
            browsers.append(Browser())
            browsers[-1].open(servers[-1].url)
        for _ in range(options.runs):
            native.append(native_seconds(options.pixitone, options.script, frames, True))
            bare.append(native_seconds(options.pixitone, options.script, frames, False))
            for browser, page in zip(browsers, pages):
                before = renderer_cpu_seconds(browser.profile)
                result = browser.run("return await window.pixitone.benchmark(args[0], args[1]);", text, frames)
                page.append((result["seconds"], renderer_cpu_seconds(browser.profile) - before))
    finally:
        for browser in browsers:
            browser.quit()
        for server in servers:
            server.stop()

    def line(name, measured):
        wall = min(m[0] for m in measured)
        cpu = min(m[1] for m in measured)
        runs = ", ".join(f"{m[0]:.2f}" for m in measured)
        print(f"{name}: {wall:.2f} s = {frames / wall:.0f} frames/s, {wall * 1e6 / frames:.2f} us/frame; "
              f"CPU {cpu:.2f} s (wall of each run: {runs} s)")
        return wall, cpu

    print(f"replay of {options.script}, {frames} frames, best of {options.runs}")
    native_best = line("native, pairs and sound", native)
    bare_best = line("native, no outputs", bare)
    for web, page in zip(webs, pages):
        page_best = line(f"page {web}", page)
        for name, best in (("pairs and sound", native_best), ("no outputs", bare_best)):
            print(f"  page / native ({name}): {best[0] / page_best[0] * 100:.1f} % of native speed "
                  f"({best[1] / page_best[1] * 100:.1f} % in CPU time)")


if __name__ == "__main__":
    main()
