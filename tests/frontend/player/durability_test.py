#!/usr/bin/env python3
"""The player's session survives what ends a player: a window under Xvfb is
played with clicks and keys for a few seconds, then ended by SIGKILL, by
SIGHUP, by its X server going away, on a full disk and in the middle of
opening a long session. Each time the session file in the state folder must
hold every input up to a second before the end, and replay through
`pixitone run` to the same FIFO commands the player itself received (its
--stats log lists them).

Usage: durability_test.py PIXITONE
Exit status 77 (skipped) without Xvfb or xdotool.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PIXITONE = os.path.abspath(sys.argv[1])
FRAMES_PER_SECOND = 59.8261
failures = []


def need(tool):
    if shutil.which(tool) is None:
        print(f"SKIP: {tool} is not installed (scripts/setup.sh installs xvfb and xdotool)")
        sys.exit(77)


for tool in ("Xvfb", "xdotool"):
    need(tool)


def check(condition, what):
    print(("PASS " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_until(predicate, seconds=30.0, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read()
    except OSError:
        return ""


class Display:
    """An Xvfb server of its own."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Player:
    def __init__(self, work, display, name, *arguments, state=None):
        self.work = work
        self.display = display
        self.stats = os.path.join(work, name + ".stats")
        self.out = os.path.join(work, name + ".out")
        self.err = os.path.join(work, name + ".err")
        env = dict(os.environ, DISPLAY=display.name, XDG_STATE_HOME=state or os.path.join(work, "state"),
                   XDG_CONFIG_HOME=os.path.join(work, "config"), SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=os.path.join(work, name + ".raw"))
        env.pop("PIXITONE_PLAYER_STATS", None)
        with open(self.out, "w") as out, open(self.err, "w") as err:
            self.process = subprocess.Popen(
                [PIXITONE, "play", "--output-dir", work, "--stats", self.stats, *arguments],
                stdout=out, stderr=err, env=env)
        def window():
            found = self.xdotool("search", "--name", "^Pixitone").split()
            return found[0] if found else self.process.poll() is not None and "gone"
        self.window = wait_until(window)
        wait_until(lambda: re.search(r"^frame ", read(self.stats), re.M) or self.process.poll() is not None)

    def xdotool(self, *arguments):
        result = subprocess.run(["xdotool", *arguments], capture_output=True, text=True,
                                env=dict(os.environ, DISPLAY=self.display.name))
        return result.stdout

    def lower(self, x, y):
        # Window pixel of a lower-screen pixel at the default scale of 2.
        return str(x * 2 + 1), str(400 + y * 2 + 1)

    def play_a_while(self):
        """A few seconds of playing: notes on four columns, the drone, a duty step."""
        for index, (x, y) in enumerate([(45, 150), (80, 150), (135, 150), (200, 150), (45, 60), (110, 60)]):
            self.xdotool("mousemove", "--window", self.window, *self.lower(x, y))
            self.xdotool("mousedown", "1", "sleep", "0.25", "mouseup", "1")
            if index == 1:
                self.xdotool("key", "q")  # the drone
            if index == 3:
                self.xdotool("key", "Up")  # duty up
            time.sleep(0.2)

    def drag_a_while(self, steps=300):
        """A drag to and fro along the lower band: one move a frame or so."""
        self.xdotool("mousemove", "--window", self.window, *self.lower(20, 150))
        self.xdotool("mousedown", "1")
        for step in range(steps):
            self.xdotool("mousemove", "--window", self.window, *self.lower(20 + (step * 7) % 220, 150))
        self.xdotool("mouseup", "1")

    def last_frame(self):
        frames = [int(m) for m in re.findall(r"^frame (\d+)", read(self.stats), re.M)]
        return max(frames) if frames else 0

    def pairs(self, below):
        lines = re.findall(r"^pair (\d+) (\d+) (-?\d+)$", read(self.stats), re.M)
        return [" ".join(line) for line in lines if int(line[0]) < below]

    def wait(self, seconds=30):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return None


def session_frames(text):
    frames = [int(m) for m in re.findall(r"^# (?:pixitone session: |frames: )(\d+)", text, re.M)]
    return max(frames) if frames else 0


def replay_pairs(work, path, frames, name):
    fifo = os.path.join(work, name + ".fifo")
    result = subprocess.run([PIXITONE, "run", path, "--frames", str(frames), "--fifo", fifo],
                            capture_output=True, text=True)
    if result.returncode != 0:
        print(result.stderr)
        return None
    return read(fifo).split("\n")[:-1]


def expect_replays(work, player, journal, name, lost_frames):
    """The journal holds the input up to `lost_frames` before the player's
    last frame and replays to the commands the player received."""
    text = read(journal)
    frames = session_frames(text)
    last = player.last_frame()
    check(frames >= last - lost_frames and frames > 0,
          f"{name}: the session file holds {frames} frames of the {last} played (at most {lost_frames} lost)")
    played = player.pairs(frames)
    replayed = replay_pairs(work, journal, frames, name)
    check(replayed is not None and len(played) > 10 and replayed == played,
          f"{name}: `pixitone run` of the session file gives the player's {len(played)} commands "
          f"(got {len(replayed) if replayed is not None else 'an error'})")
    return frames


def case_sigkill(work, display):
    state = os.path.join(work, "state")
    player = Player(work, display, "killed")
    player.play_a_while()
    time.sleep(1.2)  # the last second of play goes out within a second
    # A second player meanwhile keeps its session apart from the first's.
    second = Player(work, display, "second")
    check("is playing and keeps" in read(second.err), "a second player says the first one keeps its session")
    second.process.send_signal(signal.SIGTERM)
    second.wait()
    player.process.kill()
    player.wait()
    journal = os.path.join(state, "pixitone", "last-session.script")
    frames = expect_replays(work, player, journal, "SIGKILL", round(FRAMES_PER_SECOND))

    # A cut last line is dropped with a message; --resume opens the rest.
    with open(journal, "a") as file:
        file.write("99999999 tou")
    resumed = Player(work, display, "resumed", "--resume")
    opened = wait_until(lambda: re.search(r"session opened; live from frame (\d+)", read(resumed.out)))
    check("1 line dropped" in read(resumed.err), "a line cut mid-write is dropped with a message")
    check(opened is not None and int(opened.group(1)) == frames,
          f"--resume continues from frame {frames} ({opened.group(0) if opened else 'never opened'})")
    resumed.xdotool("key", "ctrl+q")
    check(resumed.wait() == 0, "Ctrl+Q after --resume exits 0")
    history = os.listdir(os.path.join(state, "pixitone", "sessions"))
    check(len(history) >= 2, f"the sessions before are kept in the history ({len(history)} files)")
    listing = subprocess.run([PIXITONE, "sessions"], capture_output=True, text=True,
                             env=dict(os.environ, XDG_STATE_HOME=state))
    check(listing.returncode == 0 and "last-session.script" in listing.stdout and "frames" in listing.stdout,
          "`pixitone sessions` lists them")


def case_sighup(work, display):
    state = os.path.join(work, "hup-state")
    player = Player(work, display, "hup", state=state)
    player.play_a_while()
    player.process.send_signal(signal.SIGHUP)
    status = player.wait()
    check(status == 129, f"SIGHUP: the player exits 129 (got {status})")
    expect_replays(work, player, os.path.join(state, "pixitone", "last-session.script"), "SIGHUP", 0)


def case_lost_display(work):
    display = Display()
    state = os.path.join(work, "x-state")
    player = Player(work, display, "xlost", state=state)
    player.play_a_while()
    display.stop()
    status = player.wait()
    check(status == 3, f"a killed X server: the player exits 3 (got {status})")
    check("the display went away" in read(player.err), "a killed X server: the player says the display went away")
    expect_replays(work, player, os.path.join(state, "pixitone", "last-session.script"), "killed X server", 0)


def case_full_disk(work, display):
    state = os.path.join(work, "full-state")
    os.makedirs(state)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", state],
                      capture_output=True).returncode != 0:
        print("SKIP full disk: cannot mount a small file system here")
        return
    try:
        # The disk is full before the session's first byte: its file opens,
        # nothing can be written to it.
        os.makedirs(os.path.join(state, "pixitone", "sessions"))
        subprocess.run(["dd", "if=/dev/zero", "of=" + os.path.join(state, "filler"), "bs=4k"],
                       capture_output=True)
        player = Player(work, display, "full", state=state)
        player.play_a_while()
        player.xdotool("key", "ctrl+q")
        status = player.wait()
        err, out = read(player.err), read(player.out)
        check(status == 1, f"a full disk: the player exits 1 (got {status})")
        check("NOT saved" in err and "kept in" not in out + err, "a full disk: the failed save is reported as failed")
    finally:
        subprocess.run(["umount", state], capture_output=True)


def case_quit_while_opening(work, display):
    state = os.path.join(work, "open-state")
    folder = os.path.join(state, "pixitone")
    os.makedirs(folder)
    events = "".join(f"{frame} touch 45 150\n{frame + 30} lift\n" for frame in range(100, 3600 * 60, 600))
    long_session = f"# pixitone session: 3000000 frames from power-on\n{events}"
    with open(os.path.join(folder, "last-session.script"), "w") as file:
        file.write(long_session)
    player = Player(work, display, "opening", "--resume", state=state)
    time.sleep(1.0)
    player.xdotool("key", "ctrl+q")
    check(player.wait() == 0, "Ctrl+Q while a session opens exits 0")
    kept = read(os.path.join(folder, "last-session.script"))
    check(session_frames(kept) >= 3000000 and kept.count(" touch ") == long_session.count(" touch "),
          f"quitting while it opens keeps the whole session ({kept.count(' touch ')} touches, "
          f"{session_frames(kept)} frames)")


def main():
    work = tempfile.mkdtemp(prefix="pixitone-durability-")
    display = Display()
    try:
        case_sigkill(work, display)
        case_sighup(work, display)
        case_full_disk(work, display)
        case_quit_while_opening(work, display)
        case_lost_display(work)
    finally:
        display.stop()
    if failures:
        print(f"durability: {len(failures)} failed; files kept in {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("durability: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
