#!/usr/bin/python3
"""import-midi: a melody written by mido becomes a script whose run plays it:
the live tone's frequencies in order, each starting at its note's time (the
file's tempo applied), a chord's highest note, a note struck again, a sharp,
a low note moved by octaves, a note that needs four bands (Select first).
What was moved or left out is said on stderr with its time. Files that are
not Standard MIDI Files are refused with exit status 2 and a reason.
Usage: midi_import_test.py PIXITONE"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import midi_expect  # noqa: E402

try:
    import mido
except ImportError:
    print("SKIP: python3-mido is not installed (scripts/setup.sh installs it)")
    sys.exit(77)

pixitone = sys.argv[1]
TEMPO = 600000  # 100 beats a minute
TPB = 480

# (beat, length in beats, note); the hertz the instrument plays for it.
MELODY = [
    (0.0, 1.0, 60, 261),    # C4
    (1.0, 1.0, 62, 293),    # D4 over C3 (below: left out)
    (2.0, 1.0, 64, 330),    # E4
    (3.0, 1.0, 64, 330),    # E4 struck again right away
    (4.0, 1.0, 66, 370),    # F#4: R held
    (5.0, 1.0, 33, 220),    # A1, moved up two octaves to A3
    (6.0, 1.0, 84, 1046),   # C6: four bands, the doubled band's C
]
UNDER = (1.0, 1.0, 48)      # C3 under the D4
SHORT = (4.5, 0.002, 90)    # 2.4 ms, over the F#4: shorter than a frame


def write_melody(path):
    events = []
    for beat, length, note, _ in MELODY:
        events += [(beat, 1, note), (beat + length, 0, note)]
    for beat, length, note in (UNDER, SHORT):
        events += [(beat, 1, note), (beat + length, 0, note)]
    events.sort(key=lambda e: (e[0], e[1]))
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("set_tempo", tempo=TEMPO, time=0))
    tick = 0
    for beat, on, note in events:
        at = round(beat * TPB)
        track.append(mido.Message("note_on" if on else "note_off", note=note, velocity=90 if on else 0,
                                  time=at - tick))
        tick = at
    mido.MidiFile(type=0, ticks_per_beat=TPB, tracks=[track]).save(path)


def tone_runs(pairs):
    """(first frame, hz) of each stretch of one live tone, silences too."""
    runs = []
    for frame, code, content in pairs:
        if code == midi_expect.TOUCH and (not runs or runs[-1][1] != content):
            runs.append((frame, content))
    return runs


with tempfile.TemporaryDirectory() as work:
    mid = os.path.join(work, "melody.mid")
    write_melody(mid)
    script, fifo = os.path.join(work, "melody.script"), os.path.join(work, "melody.fifo")
    done = subprocess.run([pixitone, "import-midi", mid, "--output", script], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"FAIL: import-midi exited {done.returncode}: {done.stderr}")
    said = done.stderr
    for phrase in ("A1 moved up 2 octaves to A3", "C3 not played: a higher note was held",
                   "F#6 not played: shorter than a frame", "Select is pressed"):
        if phrase not in said:
            sys.exit(f"FAIL: import-midi did not say \"{phrase}\":\n{said}")
    subprocess.run([pixitone, "run", script, "--fifo", fifo], check=True)
    runs = [r for r in tone_runs(midi_expect.read_fifo(fifo)) if r[1] != 0]
    got = [hz for _, hz in runs]
    want = [hz for *_, hz in MELODY]
    if got != want:
        sys.exit(f"FAIL: the run plays {got}, the melody is {want}")
    seconds_per_beat = TEMPO / 1e6
    for (frame, hz), (beat, *_rest) in zip(runs, MELODY):
        due = 10 + beat * seconds_per_beat * midi_expect.FRAMES_PER_SECOND
        # Times round to frames; the touch relay passes a first touch on a
        # frame or two after it lands.
        if not -0.5 <= frame - due <= 2.5:
            sys.exit(f"FAIL: {hz} Hz starts at frame {frame}, its note is due at frame {due:.1f}")

    # Refusals: each with exit status 2 and its reason.
    good = open(mid, "rb").read()
    track_at = good.index(b"MTrk")
    cases = {
        "text.mid": (b"hello, not a MIDI file\n" * 2, "not a Standard MIDI File"),
        "truncated.mid": (good[:-5], "truncated track"),
        "running.mid": (good[:track_at + 8] + b"\x00\x3c\x40" + good[track_at + 8:], "running status"),
        "tracks.mid": (good[:10] + b"\xff\xff" + good[12:], "format 0 with 65535 tracks"),
        "meta.mid": (good[:track_at + 8] + b"\x00\xff\x01\x8f\xff\xff\x7f" + good[track_at + 8:],
                     "longer than the"),
    }
    paths = []
    for name, (data, reason) in cases.items():
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        paths.append((path, reason))
    # Files that are no MIDI file's bytes at all, said as such.
    os.mkdir(os.path.join(work, "folder.mid"))
    paths += [(os.path.join(work, "folder.mid"), "cannot read the MIDI file: it is a directory"),
              (os.path.join(work, "missing.mid"), "cannot read the MIDI file: No such file or directory"),
              ("/dev/zero", "/dev/zero: cannot read the MIDI file: more than the 2 MiB a MIDI file may have")]
    for path, reason in paths:
        done = subprocess.run([pixitone, "import-midi", path], capture_output=True, text=True, timeout=20)
        if done.returncode != 2 or reason not in done.stderr or done.stdout:
            sys.exit(f"FAIL: {path}: exit {done.returncode}, stderr {done.stderr!r} (want 2 and \"{reason}\")")
    print(f"import-midi: {len(runs)} notes play in order and on time; {len(paths)} bad files refused")
