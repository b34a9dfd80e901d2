"""What a MIDI stream of the instrument must hold, worked out from the
command pairs (a run's --fifo log, "FRAME CODE CONTENT" a line) by rules of
their own: the sound processor's channels, the drone on track A's channel,
one MIDI channel each, the nearest note and the bend of the exact hertz."""
import math

TOUCH, TRACK_A, TRACK_B, TRACK_X = 10001, 10002, 10003, 10004
DRONE, DUTY_UP, DUTY_DOWN = 20001, 20002, 20003
LIVE_CH, A_CH, B_CH, X_CH, DRONE_CH = 0, 1, 2, 3, 4
# 16.756991 MHz timer clock, 263 lines of 1065 ticks: 59.8261 frames a second.
FRAMES_PER_SECOND = 16756991 / (263 * 1065)


def read_fifo(path):
    pairs = []
    with open(path) as f:
        for line in f:
            frame, code, content = (int(word) for word in line.split())
            pairs.append((frame, code, content))
    return pairs


def pitch(hz):
    """(note, bend in -8192..8191 as mido counts it) for a frequency."""
    exact = 69 + 12 * math.log2(hz / 440)
    note = round(exact)
    return note, max(-8192, min(8191, round((exact - note) * 4096)))


def expected_notes(pairs):
    """(frame, channel, note, bend) for each note that starts, and
    (frame, channel, note, None) for each that ends."""
    events = []
    voices = {ch: 0 for ch in range(5)}
    drone = False

    def play(frame, ch, hz):
        hz = max(hz, 0)
        if hz == voices[ch]:
            return
        if voices[ch] > 0:
            events.append((frame, ch, pitch(voices[ch])[0], None))
        voices[ch] = hz
        if hz > 0:
            note, bend = pitch(hz)
            events.append((frame, ch, note, bend))

    for frame, code, content in pairs:
        if content >= 2**31:
            content -= 2**32
        if code in (DUTY_UP, DUTY_DOWN):
            continue
        if code == DRONE:
            if drone:
                play(frame, DRONE_CH, 0)
            drone = not drone
        if code == TOUCH:
            play(frame, LIVE_CH, content)
        if drone:
            play(frame, A_CH, 0)
            play(frame, DRONE_CH, 130)
        elif code == TRACK_A:
            play(frame, A_CH, content)
        if code == TRACK_B:
            play(frame, B_CH, content)
        if code == TRACK_X:
            play(frame, X_CH, content)
    return events


def notes_of_messages(messages):
    """The same shape from MIDI messages (mido's), with each note-on's bend
    the last pitchwheel of its channel; `frame_of(message)` gives frames."""
    events = []
    bends = {}
    for frame, message in messages:
        if message.type == "pitchwheel":
            bends[message.channel] = message.pitch
        elif message.type == "note_on" and message.velocity > 0:
            events.append((frame, message.channel, message.note, bends.get(message.channel, 0)))
        elif message.type in ("note_off", "note_on"):
            events.append((frame, message.channel, message.note, None))
    return events
