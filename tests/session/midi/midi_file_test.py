#!/usr/bin/python3
"""run --midi: the Standard MIDI File read back by mido holds, note for
note, what the command pairs of the same run (--fifo) say was played: the
channel, the note, the bend, and the time to within a tick. A run with
--from starts its file with the notes sounding then. A take-like cut and
the file's framing (format 1, six tracks, tempo 120) are checked too.
Usage: midi_file_test.py PIXITONE SOURCE_DIR"""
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

pixitone, source = sys.argv[1], sys.argv[2]
TICKS_PER_SECOND = 960 * 2  # 960 a beat at 120 beats a minute

# Every sound channel: the live tone with duty steps, track B recorded and
# played, the drone switched on and off over it, and a sharp.
SCRIPT = """\
20 down Y B
40 touch 15 150
60 lift
64 touch 75 150
80 lift
84 down R
85 touch 105 20
100 lift
101 up R
105 up Y B
140 down B
141 up B
150 touch 200 150
170 down UP
171 up UP
190 touch 232 150
200 lift
210 down L
211 up L
300 down L
301 up L
"""


def messages_with_frames(path, first=0):
    """(frame, message) for each channel message, its time turned to frames."""
    result = []
    for track in mido.MidiFile(path).tracks:
        tick = 0
        for message in track:
            tick += message.time
            if not message.is_meta:
                result.append((first + tick * midi_expect.FRAMES_PER_SECOND / TICKS_PER_SECOND, message))
    return result


def check_against(pairs, messages, label, first=0):
    want = [e for e in midi_expect.expected_notes(pairs) if e[0] >= first]
    got = midi_expect.notes_of_messages(messages)
    # Order within one channel is what counts: the file has a track per channel.
    for channel in range(5):
        w = [e for e in want if e[1] == channel]
        g = [e for e in got if e[1] == channel]
        if [(e[2], e[3]) for e in w] != [(e[2], e[3]) for e in g]:
            sys.exit(f"FAIL {label}: channel {channel + 1}: the file has {[(e[2], e[3]) for e in g]}, "
                     f"the pairs say {[(e[2], e[3]) for e in w]}")
        for (wf, *_), (gf, *_) in zip(w, g):
            if abs(wf - gf) > 0.05:
                sys.exit(f"FAIL {label}: channel {channel + 1}: a note at frame {gf:.2f}, the pairs say {wf}")
    return len(want)


with tempfile.TemporaryDirectory() as work:
    script = os.path.join(work, "all.script")
    with open(script, "w") as f:
        f.write(SCRIPT)
    fifo, mid = os.path.join(work, "all.fifo"), os.path.join(work, "all.mid")
    subprocess.run([pixitone, "run", script, "--frames", "360", "--fifo", fifo, "--midi", mid], check=True)
    pairs = midi_expect.read_fifo(fifo)
    midi_file = mido.MidiFile(mid)
    if midi_file.type != 1 or len(midi_file.tracks) != 6 or midi_file.ticks_per_beat != 960:
        sys.exit(f"FAIL: format {midi_file.type}, {len(midi_file.tracks)} tracks, {midi_file.ticks_per_beat} ticks")
    tempos = [m.tempo for m in midi_file.tracks[0] if m.type == "set_tempo"]
    if tempos != [500000]:
        sys.exit(f"FAIL: tempo track {tempos}")
    if abs(midi_file.length - 360 / midi_expect.FRAMES_PER_SECOND) > 0.01:
        sys.exit(f"FAIL: the file lasts {midi_file.length:.3f} s, the run {360 / midi_expect.FRAMES_PER_SECOND:.3f}")
    messages = messages_with_frames(mid)
    count = check_against(pairs, messages, "whole run")
    channels = {e[1] for e in midi_expect.expected_notes(pairs)}
    if channels != {0, 2, 4}:
        sys.exit(f"FAIL: the script should sound channels 1, 3 and 5, it sounds {sorted(c + 1 for c in channels)}")
    # RPN 0 (bend range 2) on every channel before anything else.
    for channel in range(5):
        controls = [(m.control, m.value) for _, m in messages if m.channel == channel and m.type == "control_change"]
        if controls[:4] != [(101, 0), (100, 0), (6, 2), (38, 0)]:
            sys.exit(f"FAIL: channel {channel + 1} starts with {controls[:4]}")
    duty = [m.value for _, m in messages if m.channel == 0 and m.type == "control_change" and m.control == 71]
    if duty[-1] != round(5 / 8 * 127):  # one duty step up from 4/8
        sys.exit(f"FAIL: the live channel's duty controller ends at {duty[-1]}")

    # From frame 150 on: track B and the live tone already sound there.
    part = os.path.join(work, "part.mid")
    subprocess.run([pixitone, "run", script, "--frames", "360", "--from", "150", "--midi", part], check=True)
    part_messages = messages_with_frames(part, 150)
    sounding = [e for e in midi_expect.notes_of_messages(part_messages) if e[0] == 150 and e[3] is not None]
    if not any(e[1] == 2 for e in sounding):
        sys.exit(f"FAIL: --from 150: track B's note is not sounding at the start: {sounding}")
    print(f"midi file: {count} note starts and ends match the command pairs; --from starts with {len(sounding)} notes")
