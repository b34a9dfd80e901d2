#!/usr/bin/python3
"""How fast the desktop player opens a long saved session against the
headless runner replaying the same session, measured in one run. A
benchmark, not a test: it builds nothing and prints what it measures.

    bench/frontend/session_open.py [--pixitone build/pixitone [--pixitone OTHER ...]]
        [--frames 215374] [--runs 3]

The session is an hour of busy play by default (215,374 frames at the DS's
59.8261 frames per second): a touch on another column every 8 frames,
dragged across it on the frames between, with R, the track buttons and the
duty keys pressed among them. The player opens it as a person does, `pixitone
play --session FILE`, in a window of an Xvfb server of its own with SDL's
disk audio driver writing to /dev/null (older builds overran the dummy
driver's buffer); the time is from the start of the process to the
player's "opened" line in its stats log (start-up, the window and the whole
replay), and the player is then closed. The runner's figure is `pixitone run
FILE --frames N` with no outputs. Each figure is the best of --runs wall
times; the runs of all binaries are interleaved so that each sees the same
load on a shared machine.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HOUR_FRAMES = 215374


def busy_session(frames):
    """The text of a saved session of `frames` frames of busy play."""
    events = []
    buttons = ["R", "A", "B", "X", "UP", "DOWN"]
    for start in range(8, frames - 8, 8):
        column = (start // 8) % 8
        x = 14 + column * 30
        events.append((start, f"touch {x} 150"))
        for step in range(1, 6):
            events.append((start + step, f"touch {x + step * 2} {150 - step}"))
        events.append((start + 6, "lift"))
        if start % 64 == 0:
            button = buttons[(start // 64) % len(buttons)]
            events.append((start + 1, f"down {button}"))
            events.append((start + 5, f"up {button}"))
    events.sort(key=lambda event: event[0])  # stable: a frame's events keep their order
    lines = [f"# pixitone session: {frames} frames from power-on"]
    lines += [f"{frame} {what}" for frame, what in events]
    return "\n".join(lines) + "\n"


def runner_seconds(pixitone, session, frames):
    start = time.perf_counter()
    result = subprocess.run([pixitone, "run", session, "--frames", str(frames)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"session_open: {pixitone} run failed: {result.stderr.decode().strip()}")
    return seconds


def player_seconds(pixitone, session, display, folder):
    """Seconds from the player's start to its "opened" line."""
    copy = os.path.join(folder, "open.session")
    shutil.copyfile(session, copy)  # the player saves over the file it opened
    stats = os.path.join(folder, "player.stats")
    if os.path.exists(stats):
        os.remove(stats)
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.devnull,
               PIXITONE_PLAYER_STATS=stats,
               XDG_STATE_HOME=os.path.join(folder, "state"), XDG_CONFIG_HOME=os.path.join(folder, "config"))
    start = time.perf_counter()
    player = subprocess.Popen([pixitone, "play", "--session", copy], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = None
    while seconds is None and player.poll() is None and time.perf_counter() - start < 600:
        if os.path.exists(stats):
            with open(stats) as file:
                if "\nopened frame=" in file.read():
                    seconds = time.perf_counter() - start
                    break
        time.sleep(0.005)
    player.send_signal(signal.SIGTERM)
    try:
        _, error = player.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        player.kill()
        _, error = player.communicate()
    if seconds is None:
        sys.exit(f"session_open: {pixitone} play did not open the session: {error.decode().strip()}")
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pixitone", action="append", help="a pixitone binary (more than one: compared)")
    parser.add_argument("--frames", type=int, default=HOUR_FRAMES)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    binaries = [os.path.abspath(p) for p in (args.pixitone or [os.path.join(ROOT, "build", "pixitone")])]
    if shutil.which("Xvfb") is None:
        sys.exit("session_open: Xvfb is not installed (scripts/setup.sh installs xvfb)")

    with tempfile.TemporaryDirectory(prefix="pixitone-session-open-") as folder:
        session = os.path.join(folder, "hour.session")
        with open(session, "w") as file:
            file.write(busy_session(args.frames))
        with open(session) as file:
            lines = sum(1 for _ in file)
        print(f"session: {args.frames} frames, {lines} lines, {os.path.getsize(session)} bytes", flush=True)

        display = f":{200 + os.getpid() % 500}"
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(1)
            best = {(binary, what): float("inf") for binary in binaries for what in ("run", "play")}
            for _ in range(args.runs):
                for binary in binaries:
                    best[binary, "run"] = min(best[binary, "run"], runner_seconds(binary, session, args.frames))
                    best[binary, "play"] = min(best[binary, "play"],
                                               player_seconds(binary, session, display, folder))
        finally:
            xvfb.terminate()
            xvfb.wait()

    print("| binary | runner s | runner frames/s | runner us/frame | player opens s | player frames/s "
          "| player us/frame | player of runner |")
    print("|---|---|---|---|---|---|---|---|")
    for binary in binaries:
        run, play = best[binary, "run"], best[binary, "play"]
        print(f"| {binary} | {run:.2f} | {args.frames / run:,.0f} | {run * 1e6 / args.frames:.2f} | {play:.2f} "
              f"| {args.frames / play:,.0f} | {play * 1e6 / args.frames:.2f} | {run / play:.0%} |")


if __name__ == "__main__":
    main()
