#!/usr/bin/python3
"""The player's MIDI ports on a JACK server of the test's own (dummy back
end, no sound card), the window under Xvfb, sound to SDL's dummy driver.
The test plays the player's --midi-in from a port of its own and listens
on the port --midi-out sends to:
  - a scale with a sharp, a chord, a note moved by octaves and one that
    needs four bands: the live tones the programs command are the notes'
    (the session kept at the quit, replayed by the runner, gives the pairs);
  - every note, bend and channel the player sent is what those pairs say,
    in order (the drone switched by a controller sounds on channel 5);
  - the time from each note-on sent to the player's note-on back.
Usage: midi_player_test.py PIXITONE"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import midi_expect  # noqa: E402

pixitone = sys.argv[1]
for tool in ("jackd", "Xvfb"):
    if not any(os.access(os.path.join(d, tool), os.X_OK) for d in os.environ.get("PATH", "").split(":")):
        print(f"SKIP: {tool} is not installed (scripts/setup.sh installs jackd2 and xvfb)")
        sys.exit(77)
try:
    import mido
    import rtmidi
except ImportError:
    print("SKIP: python3-rtmidi or python3-mido is not installed (scripts/setup.sh installs them)")
    sys.exit(77)

# (note, seconds held, the live tone in Hz the instrument must play)
SCALE = [(60, 261), (62, 293), (64, 330), (65, 349), (66, 370), (67, 392), (69, 440), (71, 493), (72, 523),
         (48, 130), (33, 220), (84, 1046), (79, 784)]
HOLD, GAP = 0.25, 0.12

processes = []
work = tempfile.mkdtemp(prefix="pixitone-midi.")
server = f"pixitone-test-{os.getpid()}"


def fail(message):
    # A JACK server starved of time (XRuns in its log) can drop or delay MIDI
    # events between the clients; such a pass says nothing about the player,
    # so it runs once more.
    jack_log = os.path.join(work, "jackd.err")
    if not os.environ.get("PIXITONE_MIDI_RERUN") and os.path.exists(jack_log) and "XRun" in open(jack_log, errors="replace").read():
        print(f"midi_player: {message}\nmidi_player: the JACK server reported XRuns; running once more")
        stop_all()
        os.environ["PIXITONE_MIDI_RERUN"] = "1"
        os.execv(sys.executable, [sys.executable, *sys.argv])
    print(f"FAIL: {message}")
    for name in sorted(os.listdir(work)):
        if name.endswith((".err", ".out")):
            print(f"--- {name}")
            with open(os.path.join(work, name), errors="replace") as f:
                print("".join(f.readlines()[-15:]))
    print(f"files kept in {work}")
    sys.exit(1)


def start(name, args, env=None, pass_fds=()):
    out = open(os.path.join(work, name + ".out"), "w")
    err = open(os.path.join(work, name + ".err"), "w")
    process = subprocess.Popen(args, stdout=out, stderr=err, env=env, pass_fds=pass_fds)
    processes.append(process)
    return process


def stop_all():
    for process in reversed(processes):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()


def wait_for(what, test, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.05)
    fail(f"no {what} after {seconds} s")


try:
    env = dict(os.environ, JACK_DEFAULT_SERVER=server, JACK_NO_AUDIO_RESERVATION="1")
    start("jackd", ["jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"], env)
    os.environ["JACK_DEFAULT_SERVER"] = server
    keys = listen = None

    def ports_open():
        global keys, listen
        try:
            keys = rtmidi.MidiOut(rtmidi.API_UNIX_JACK, name="pixitest")
            keys.open_virtual_port("pixitest-keys")
            listen = rtmidi.MidiIn(rtmidi.API_UNIX_JACK, name="pixitest")
            listen.open_virtual_port("pixitest-listen")
            return True
        except Exception:
            return False

    wait_for("JACK server", ports_open)
    heard = []
    lock = threading.Lock()

    def hear(event, data=None):
        with lock:
            heard.append((time.monotonic(), mido.Message.from_bytes(event[0])))

    listen.set_callback(hear)

    # Xvfb picks a free display and writes its number to a pipe.
    display_read, display_write = os.pipe()
    start("xvfb", ["Xvfb", "-displayfd", str(display_write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
          pass_fds=(display_write,))
    os.close(display_write)
    with os.fdopen(display_read) as display_pipe:
        number = display_pipe.readline().strip()
    if not number:
        fail("Xvfb did not start")
    display = ":" + number

    state, config, out = (os.path.join(work, d) for d in ("state", "config", "out"))
    for folder in (state, config, out):
        os.makedirs(folder)
    # The player's default audio buffer, under the dummy driver (which the
    # player enlarges: the sanitizer build checks it). Controller 20 holds L.
    os.makedirs(os.path.join(config, "pixitone"))
    with open(os.path.join(config, "pixitone", "config.toml"), "w") as f:
        f.write('[midi.controllers]\n20 = "L"\n64 = "Y"\n')
    stats = os.path.join(work, "player.stats")
    player_env = dict(env, DISPLAY=display, SDL_AUDIODRIVER="dummy", PIXITONE_MIDI_API="jack",
                      XDG_STATE_HOME=state, XDG_CONFIG_HOME=config, PIXITONE_PLAYER_STATS=stats)
    player = start("player", [pixitone, "play", "--output-dir", out, "--midi-in", "pixitest-keys",
                              "--midi-out", "pixitest-listen"], player_env)
    wait_for("frames from the player", lambda: os.path.exists(stats) and "\nframe " in open(stats).read(), 30)
    # The bend range is set on all five channels first.
    wait_for("the player's first MIDI messages", lambda: len(heard) >= 35)
    time.sleep(0.3)

    sent = []

    def send(*message):
        keys.send_message(list(message))
        return time.monotonic()

    # The drone on (controller 20 holds L, as the settings say) and, later, off.
    send(0xB0, 20, 127)
    time.sleep(0.1)
    send(0xB0, 20, 0)
    time.sleep(0.6)  # the key time-out after L
    for note, _ in SCALE:
        sent.append((note, send(0x90, note, 100)))
        time.sleep(HOLD)
        send(0x80, note, 0)
        time.sleep(GAP)
    # A chord: C4, then G4 over it; G4 released: C4 again.
    send(0x90, 60, 90)
    time.sleep(0.15)
    send(0x90, 67, 90)
    time.sleep(0.2)
    send(0x80, 67, 0)
    time.sleep(0.2)
    send(0x80, 60, 0)
    time.sleep(0.2)
    send(0xB0, 20, 127)
    time.sleep(0.1)
    send(0xB0, 20, 0)
    time.sleep(0.4)

    player.send_signal(signal.SIGTERM)
    status = player.wait(30)
    if status != 128 + signal.SIGTERM:
        fail(f"the player exited {status} after SIGTERM")
    player_out = open(os.path.join(work, "player.out")).read()
    if "MIDI in from JACK port" not in player_out or "MIDI out to JACK port" not in player_out:
        fail(f"the player did not say which ports it opened: {player_out!r}")

    # The session it kept, replayed headless: the command pairs.
    session = os.path.join(state, "pixitone", "last-session.script")
    fifo = os.path.join(work, "session.fifo")
    subprocess.run([pixitone, "run", session, "--fifo", fifo], check=True, env=env)
    pairs = midi_expect.read_fifo(fifo)
    tones = []
    for _, code, content in pairs:
        if code == midi_expect.TOUCH and content and (not tones or tones[-1] != content):
            tones.append(content)
    # Runs of one tone: each scale note, then C4 G4 C4 of the chord.
    want = [hz for _, hz in SCALE] + [261, 392, 261]
    collapsed = [t for i, t in enumerate(tones) if i == 0 or tones[i - 1] != t]
    if collapsed != want:
        fail(f"the programs played {collapsed}, the keyboard asked for {want}")
    with lock:
        messages = list(heard)
    got = midi_expect.notes_of_messages([(0, m) for _, m in messages])
    expected = midi_expect.expected_notes(pairs)
    strip = [(ch, note, bend) for _, ch, note, bend in expected]
    if [(ch, note, bend) for _, ch, note, bend in got] != strip:
        fail(f"MIDI out sent {[(c, n, b) for _, c, n, b in got]},\nthe pairs say {strip}")
    if not any(ch == midi_expect.DRONE_CH for _, ch, _, _ in got):
        fail("no drone on channel 5")
    # Note-on to the programs' command, seen as MIDI out's note-on.
    latencies = []
    for note, at in sent:
        back = [t for t, m in messages if t >= at and m.type == "note_on" and m.channel == 0 and m.velocity]
        if back:
            latencies.append((back[0] - at) * 1000)
    if len(latencies) != len(sent):
        fail(f"only {len(latencies)} of {len(sent)} notes came back")
    stats_text = open(stats).read()
    if "midi in status=144" not in stats_text:
        fail("the stats log has no MIDI input lines")
    # In the machine's time: from the scanline a note-on arrived at to the
    # end of the frame whose pairs carry its tone (the stats log has both).
    arrivals, pair_lines = [], []
    for line in stats_text.splitlines():
        words = dict(w.split("=", 1) for w in line.split() if "=" in w)
        if line.startswith("midi in status=144"):
            arrivals.append((int(words["frame"]), int(words["line"])))
        elif line.startswith("pair "):
            _, frame, code, content = line.split()
            pair_lines.append((int(frame), int(code), int(content)))
    machine = []
    for (frame, line), (note, _) in zip(arrivals, sent):
        hz = dict(SCALE)[note]
        done = [f for f, code, content in pair_lines if code == midi_expect.TOUCH and content == hz and f >= frame]
        if done:
            lines = (done[0] + 1) * 263 - (frame * 263 + line)
            machine.append(lines / 263 / midi_expect.FRAMES_PER_SECOND * 1000)
    print(f"midi player: {len(want)} tones as asked, {len(got)} note starts and ends on MIDI out match the pairs; "
          f"note-on to the command's note-on: min {min(latencies):.1f} ms, median "
          f"{statistics.median(latencies):.1f} ms, max {max(latencies):.1f} ms; in the machine, arrival to the end of "
          f"the command's frame: median {statistics.median(machine):.1f} ms over {len(machine)} notes")
finally:
    stop_all()
    if "--keep" not in sys.argv and sys.exc_info()[0] is None:
        subprocess.run(["rm", "-rf", work])
