"""The browser version in Debian's chromium, headless: the page, its input
and sound, sessions, shared links and the offline cache, checked against
the native headless runner (`pixitone run`).

    python3 tests/web/test_page.py --web build/web --pixitone build/pixitone
"""

import argparse
import base64
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, PageServer  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WEB = os.path.join(ROOT, "build", "web")
PIXITONE = os.path.join(ROOT, "build", "pixitone")

DS_CODES = {"KeyA": ("a", 65), "KeyX": ("x", 88), "KeyS": ("s", 83), "KeyZ": ("z", 90), "F7": ("F7", 118),
            "KeyQ": ("q", 81), "ArrowUp": ("ArrowUp", 38)}

# Headless chromium has no MIDI devices: a MIDI access of one output that
# records what is sent and one input that delivers what a test gives it,
# there before the page's own script runs.
FAKE_MIDI = """
(() => {
  const sent = [];
  let asked = 0;
  const output = { id: 'fake-out', name: 'Fake synth', type: 'output', state: 'connected', connection: 'open',
                   open: () => Promise.resolve(output), send: (data) => { sent.push(Array.from(data)); } };
  const input = { id: 'fake-in', name: 'Fake keyboard', type: 'input', state: 'connected', connection: 'open',
                  onmidimessage: null, open: () => Promise.resolve(input) };
  const access = { inputs: new Map([[input.id, input]]), outputs: new Map([[output.id, output]]),
                   sysexEnabled: false, onstatechange: null };
  Object.defineProperty(navigator, 'requestMIDIAccess', { configurable: true,
    value: () => { asked++; return Promise.resolve(access); } });
  window.fakeMidi = { sent, asked: () => asked,
    deliver: (bytes) => input.onmidimessage && input.onmidimessage({ data: Uint8Array.from(bytes) }) };
})();
"""


def native_run(script_text, frames, *outputs, extra=()):
    """`pixitone run` on a script: the requested outputs' bytes."""
    folder = tempfile.mkdtemp(prefix="pixitone-web-test-")
    try:
        script = os.path.join(folder, "input.script")
        with open(script, "w") as file:
            file.write(script_text)
        arguments = [PIXITONE, "run", script]
        if frames is not None:
            arguments += ["--frames", str(frames)]
        arguments += list(extra)
        for output in outputs:
            arguments += [f"--{output}", os.path.join(folder, output)]
        subprocess.run(arguments, check=True, capture_output=True)
        result = {}
        for output in outputs:
            with open(os.path.join(folder, output), "rb") as file:
                result[output] = file.read()
        return result
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def midi_channel_messages(data):
    """Each track's channel messages of a Standard MIDI File as (absolute
    tick, bytes), read with mido."""
    import io
    import mido
    tracks = []
    for track in mido.MidiFile(file=io.BytesIO(data)).tracks:
        tick, messages = 0, []
        for message in track:
            tick += message.time
            if not message.is_meta:
                messages.append((tick, message.bytes()))
        tracks.append(messages)
    return tracks


def png_rgb(data):
    """The pixels of an 8-bit RGB, non-interlaced PNG: (width, height, bytes)."""
    import zlib
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, width, height, idat = 8, 0, 0, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 2, 0)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b = previous[x]
            c = previous[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, b"".join(rows)


def wav_left(data):
    """The left channel of a 16-bit stereo WAV at 48 kHz."""
    assert data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt "
    channels, rate, bits = struct.unpack("<HI", data[22:28]) + struct.unpack("<H", data[34:36])
    assert (channels, rate, bits) == (2, 48000, 16) and data[36:40] == b"data"
    samples = struct.unpack(f"<{(len(data) - 44) // 2}h", data[44:])
    return samples[0::2]


def frequency(samples, rate=48000):
    """The fundamental of a square wave, from the median time between rising
    crossings of its mean (with hysteresis against the ringing of
    band-limited edges), so that a dropped block of sound cannot bend it."""
    mean = sum(samples) / len(samples)
    spread = (sum((s - mean) ** 2 for s in samples) / len(samples)) ** 0.5
    if spread < 50:
        return 0.0
    low, high = mean - spread / 4, mean + spread / 4
    armed, crossings = False, []
    for index, sample in enumerate(samples):
        if sample < low:
            armed = True
        elif sample > high and armed:
            armed = False
            crossings.append(index)
    if len(crossings) < 5:
        return 0.0
    periods = sorted(b - a for a, b in zip(crossings, crossings[1:]))
    # Periods alternate between whole samples around the true one: the mean
    # of the middle half.
    middle = periods[len(periods) // 4:len(periods) - len(periods) // 4]
    return rate * len(middle) / sum(middle)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = PageServer(WEB)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.browsers = []

    def tearDown(self):
        for browser in self.browsers:
            browser.quit()

    def browser(self, **options):
        browser = Browser(**options)
        self.browsers.append(browser)
        return browser

    def opened(self, query="", **options):
        browser = self.browser(**options)
        browser.open(self.server.url + query)
        return browser

    def errors(self, browser):
        return [entry for entry in browser.console() if entry["level"] == "SEVERE"]

    # Input through chromium's own input pipeline (DevTools protocol).
    def mouse(self, browser, kind, x, y):
        browser.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
            "type": kind, "x": x, "y": y, "button": "left", "buttons": 1 if kind != "mouseReleased" else 0,
            "clickCount": 1})

    def touch(self, browser, kind, points):
        browser.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [{"x": x, "y": y, "id": n} for n, (x, y) in enumerate(points)]})

    def key(self, browser, kind, code):
        key, virtual = DS_CODES[code]
        browser.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
            "type": kind, "code": code, "key": key, "windowsVirtualKeyCode": virtual})

    def point(self, browser, x, y):
        spot = browser.run("return window.pixitone.clientPointOf(args[0], args[1]);", x, y)
        return spot["x"], spot["y"]

    def centre(self, browser, selector):
        return browser.run("const r = document.querySelector(args[0]).getBoundingClientRect(); "
                           "return [r.left + r.width / 2, r.top + r.height / 2];", selector)

    def played(self, browser, seconds=0.4):
        """The frequency of what the page plays over the next seconds."""
        wav = browser.run("const wav = await window.pixitone.capture(args[0]); "
                          "let s = ''; for (const b of wav) s += String.fromCharCode(b); return btoa(s);", seconds)
        return frequency(wav_left(base64.b64decode(wav)))

    def wait_for_frames(self, browser, count):
        start = browser.run("return window.pixitone.frame();")
        deadline = time.time() + 30
        while browser.run("return window.pixitone.frame();") < start + count:
            self.assertLess(time.time(), deadline, "the page stopped running frames")
            time.sleep(0.02)

    def test_loads_without_console_errors_and_shows_the_native_screens(self):
        for scale in (1, 2):
            with self.subTest(scale=scale):
                browser = self.browser()
                browser.emulate(1800, 1000, scale=1, touch=False)  # room for both screens side by side at scale 2
                browser.open(f"{self.server.url}?scale={scale}")
                self.wait_for_frames(browser, 5)
                shown = browser.run(
                    "await new Promise((resolve) => requestAnimationFrame(resolve)); "
                    "const page = window.pixitone; const canvas = document.getElementById('screens'); "
                    "const g = canvas.getContext('2d'); const l = page.layout(); "
                    "const grab = (r) => { const d = g.getImageData(r.x, r.y, r.w, r.h).data; let s = ''; "
                    "for (let i = 0; i < d.length; i++) s += String.fromCharCode(d[i]); return btoa(s); }; "
                    "return { frame: page.shownFrame(), scale: l.scale, upper: grab(l.upper), lower: grab(l.lower) };")
                self.assertEqual(shown["scale"], scale)
                self.assertGreater(shown["frame"], 0)
                png = native_run("", shown["frame"], "png")["png"]
                width, height, rgb = png_rgb(png)
                self.assertEqual((width, height), (256, 384))
                for name, top in (("upper", 0), ("lower", 192)):
                    rgba = base64.b64decode(shown[name])
                    expected = bytearray()
                    for y in range(192 * scale):
                        for x in range(256 * scale):
                            at = ((top + y // scale) * 256 + x // scale) * 3
                            expected += rgb[at:at + 3]
                    got = bytes(b for i, b in enumerate(rgba) if i % 4 != 3)
                    self.assertEqual(got, bytes(expected), f"the {name} screen differs at frame {shown['frame']}")
                self.assertEqual(self.errors(browser), [])

    def test_phones_get_stacked_screens_upright_and_side_by_side_turned(self):
        for name, width, height, side_by_side in (("portrait", 390, 844, False), ("landscape", 844, 390, True)):
            with self.subTest(name):
                browser = self.browser(autoplay=False, mobile=(width, height, 3))
                browser.open(self.server.url)
                layout = browser.run("return window.pixitone.layout();")
                upper, lower = layout["upper"], layout["lower"]
                self.assertEqual(layout["sideBySide"], side_by_side)
                if side_by_side:
                    self.assertEqual(upper["y"], lower["y"])
                    self.assertGreater(lower["x"], upper["x"] + upper["w"])
                else:
                    self.assertEqual(upper["x"], lower["x"])
                    self.assertGreater(lower["y"], upper["y"] + upper["h"])
                for screen in (upper, lower):
                    self.assertGreaterEqual(min(screen["x"], screen["y"]), 0)
                    self.assertLessEqual(screen["x"] + screen["w"], layout["width"])
                    self.assertLessEqual(screen["y"] + screen["h"], layout["height"])
                    self.assertAlmostEqual(screen["w"] / screen["h"], 256 / 192)
                # The roll under the screens upright; a turned phone's keyboard takes its place.
                roll = layout.get("roll")
                self.assertEqual(roll is None, side_by_side)
                if roll:
                    self.assertGreaterEqual(roll["y"], lower["y"] + lower["h"])
                    self.assertLessEqual(roll["y"] + roll["h"], layout["height"])
                self.assertEqual(browser.run("return document.getElementById('roll').hidden;"), side_by_side)
                visible = "return !document.getElementById('start-hint').hidden;"
                self.assertTrue(browser.run(visible), "no 'Tap to start' before the first tap")
                x, y = self.point(browser, 128, 20)
                self.touch(browser, "touchStart", [(x, y)])
                self.touch(browser, "touchEnd", [])
                deadline = time.time() + 10
                while browser.run(visible):
                    self.assertLess(time.time(), deadline, "the first tap did not start the sound")
                    time.sleep(0.05)
                self.assertEqual(self.errors(browser), [])

    def test_run_script_gives_the_native_runner_s_bytes(self):
        browser = self.opened()
        with open(os.path.join(ROOT, "examples", "demo.script")) as file:
            demo = file.read()
        cases = [("demo", demo, None), ("demo, 400 frames", demo, 400), ("no events", "", 30)]
        for name, text, frames in cases:
            with self.subTest(name):
                web = browser.run(
                    "const r = await window.pixitone.runScript(args[0], args[1]); "
                    "const hex = async (b) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', b)), "
                    "(x) => x.toString(16).padStart(2, '0')).join(''); "
                    "let png = ''; for (const b of r.png) png += String.fromCharCode(b); "
                    "return { fifo: r.fifo, png: btoa(png), wav: await hex(r.wav), wavLength: r.wav.length };",
                    text, frames)
                native = native_run(text, frames, "fifo", "png", "wav")
                self.assertEqual(web["fifo"], native["fifo"].decode())
                self.assertEqual(base64.b64decode(web["png"]), native["png"])
                self.assertEqual(web["wavLength"], len(native["wav"]))
                self.assertEqual(web["wav"], hashlib.sha256(native["wav"]).hexdigest())
        self.assertEqual(self.errors(browser), [])

    def test_bad_scripts_and_frame_counts_are_refused_with_a_message(self):
        browser = self.opened()
        cases = [
            ("an unknown action", "10 touch 45 150\n20 jump\n", None, "script:2:"),
            ("a touch off the screen", "5 touch 300 10\n", None, "script:1:"),
            ("frames going back", "20 lift\n10 lift\n", None, "script:2:"),
            ("a negative frame count", "", -5, "frames must be a whole number"),
            ("more sound than a WAV file holds", "", 2 ** 31 - 1, "--wav can hold at most"),
        ]
        for name, text, frames, expected in cases:
            with self.subTest(name):
                message = browser.run("try { await window.pixitone.runScript(args[0], args[1]); return 'accepted'; } "
                                      "catch (error) { return error.message; }", text, frames)
                self.assertIn(expected, message)
        # The page goes on: a good script still runs after them.
        result = browser.run("return (await window.pixitone.runScript('', 3)).png.length;")
        self.assertGreater(result, 100)
        self.assertEqual(browser.run("return document.getElementById('failure').hidden;"), True)

    def test_the_mouse_and_a_touch_play_the_column_under_them(self):
        browser = self.opened()
        x, y = self.point(browser, 45, 150)
        self.mouse(browser, "mousePressed", x, y)
        time.sleep(0.2)
        heard = self.played(browser)
        self.mouse(browser, "mouseReleased", x, y)
        self.assertAlmostEqual(heard, 293, delta=1.5)
        time.sleep(0.2)
        self.assertEqual(self.played(browser, 0.2), 0.0)

        self.touch(browser, "touchStart", [(x, y)])
        time.sleep(0.2)
        heard = self.played(browser)
        self.touch(browser, "touchEnd", [])
        self.assertAlmostEqual(heard, 293, delta=1.5)
        self.assertIn("10001 293", browser.run("return window.pixitone.fifo();"))

    def test_the_on_screen_select_button_switches_to_four_bands(self):
        browser = self.browser(mobile=(390, 844))
        browser.open(self.server.url)
        x, y = self.point(browser, 45, 120)
        self.touch(browser, "touchStart", [(x, y)])
        time.sleep(0.2)
        before = self.played(browser, 0.3)
        self.touch(browser, "touchEnd", [])
        self.assertAlmostEqual(before, 293, delta=1.5)

        sx, sy = self.centre(browser, "[data-button=SELECT]")
        self.touch(browser, "touchStart", [(sx, sy)])
        self.wait_for_frames(browser, 3)
        self.touch(browser, "touchEnd", [])
        self.wait_for_frames(browser, 40)  # past the control keys' time-out
        self.assertEqual(browser.run("return window.pixitone.state().bands;"), 4)
        self.assertIn("4 bands", browser.run("return document.getElementById('state').textContent;"))
        self.touch(browser, "touchStart", [(x, y)])
        time.sleep(0.2)
        after = self.played(browser, 0.3)
        self.touch(browser, "touchEnd", [])
        self.assertAlmostEqual(after, 586, delta=3)
        self.wait_for_frames(browser, 5)  # the lift reaches the tone a frame or two later
        self.assertEqual(browser.run("return window.pixitone.state().hz;"), 0)

    def record_track_a(self, browser):
        """Y and A held (keys A and X), a touch on column 1, then Y and A let go."""
        self.key(browser, "keyDown", "KeyA")
        self.key(browser, "keyDown", "KeyX")
        self.wait_for_frames(browser, 40)
        x, y = self.point(browser, 45, 150)
        self.mouse(browser, "mousePressed", x, y)
        self.wait_for_frames(browser, 40)
        self.mouse(browser, "mouseReleased", x, y)
        self.key(browser, "keyUp", "KeyA")
        self.wait_for_frames(browser, 2)
        self.key(browser, "keyUp", "KeyX")
        self.wait_for_frames(browser, 5)

    def test_a_saved_session_survives_a_reload(self):
        browser = self.opened()
        self.record_track_a(browser)
        browser.run("await window.pixitone.saveSession();")
        saved = int(browser.run("return await window.pixitone.keptSession();").split()[3])
        browser.open(self.server.url)
        self.assertGreaterEqual(browser.run("return window.pixitone.frame();"), saved)
        self.key(browser, "keyDown", "KeyX")  # A alone plays track A from its first slot
        self.wait_for_frames(browser, 10)
        heard = self.played(browser)
        self.key(browser, "keyUp", "KeyX")
        self.assertAlmostEqual(heard, 293, delta=1.5)
        self.assertEqual(self.errors(browser), [])

    def test_a_session_an_older_page_kept_in_local_storage_moves_to_the_store(self):
        session = "# pixitone session: 300 frames from power-on\n100 touch 45 150\n200 lift\n"
        browser = self.browser()
        browser.driver.get(self.server.url + "no-such-page")
        browser.driver.execute_script("localStorage.setItem('pixitone.session', arguments[0]);", session)
        for _ in range(2):  # replayed from localStorage, then from the store
            browser.open(self.server.url)
            self.assertGreaterEqual(browser.run("return window.pixitone.frame();"), 300)
            self.assertIn("100 touch 45 150\n200 lift\n", browser.run("return await window.pixitone.session();"))
            self.assertIsNone(browser.run("return localStorage.getItem('pixitone.session');"))
            self.assertIn("100 touch 45 150\n200 lift\n", browser.run("return await window.pixitone.keptSession();"))

    def test_a_damaged_saved_session_gives_a_message_and_a_fresh_start(self):
        browser = self.opened()
        # From another page of the same origin: the page saves its own session as it goes.
        browser.driver.get(self.server.url + "no-such-page")
        browser.driver.execute_script(
            "localStorage.setItem('pixitone.session', '# pixitone session: 50 frames\\n10 wiggle\\n');")
        browser.open(self.server.url)
        self.wait_for_frames(browser, 5)
        self.assertEqual(browser.run("return document.getElementById('failure').hidden;"), False)
        self.assertIn("session:2:", browser.run("return document.getElementById('failure-text').textContent;"))
        self.assertNotIn("wiggle", browser.run("return window.pixitone.session();"))

    def test_a_shared_link_replays_the_same_pairs_in_a_fresh_profile(self):
        first = self.opened()
        self.record_track_a(first)
        self.key(first, "keyDown", "KeyX")
        self.wait_for_frames(first, 20)
        self.key(first, "keyUp", "KeyX")
        self.wait_for_frames(first, 10)
        # The machine runs on while the page asks: the session first, so that
        # the link and the pairs cover all of its frames.
        shared = first.run("const session = await window.pixitone.session(); "
                           "return { session, link: await window.pixitone.shareLink(), fifo: await window.pixitone.fifo() };")
        self.assertRegex(shared["link"], r"#s=[A-Za-z0-9_-]+$")
        frames = int(shared["session"].split()[3])

        second = self.browser()
        second.open(shared["link"])
        # The link's input is replayed in steps; compare once it has all run.
        deadline = time.time() + 30
        while second.run("return window.pixitone.frame();") < frames:
            self.assertLess(time.time(), deadline, "the shared link was not replayed")
            time.sleep(0.02)
        replayed = second.run("return window.pixitone.fifo();")
        before = lambda text: [line for line in text.splitlines() if int(line.split()[0]) < frames]
        self.assertGreater(len(before(shared["fifo"])), 10)
        self.assertIn("10002 293", shared["fifo"])
        self.assertEqual(before(replayed), before(shared["fifo"]))
        self.assertGreaterEqual(second.run("return window.pixitone.frame();"), frames)
        self.assertEqual(second.run("return location.hash;"), "")

    def test_a_controller_s_buttons_by_position(self):
        browser = self.opened()
        # A controller in the standard layout, as the Gamepad API reports one.
        browser.run("window.heldPadButton = -1; navigator.getGamepads = () => [{ mapping: 'standard', "
                    "axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, (_, i) => "
                    "({ pressed: i === window.heldPadButton, value: i === window.heldPadButton ? 1 : 0 })) }];")
        # East plays track A, south track B, top track X (the DS's A, B and X).
        for name, index, track in (("east", 1, 0), ("south", 0, 1), ("top", 3, 2)):
            with self.subTest(name):
                browser.run("window.heldPadButton = args[0];", index)
                self.wait_for_frames(browser, 5)
                tracks = browser.run("return window.pixitone.state().tracks;")
                browser.run("window.heldPadButton = -1;")
                self.wait_for_frames(browser, 35)  # the next button after the key time-out
                self.assertEqual(tracks[track], "playing", tracks)
        self.assertIn("down A", browser.run("return window.pixitone.session();"))

    def midi_opened(self, **options):
        browser = self.browser(**options)
        browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FAKE_MIDI})
        browser.open(self.server.url)
        return browser

    def click(self, browser, selector):
        x, y = self.centre(browser, selector)
        self.mouse(browser, "mousePressed", x, y)
        self.mouse(browser, "mouseReleased", x, y)

    def use_midi(self, browser, output=False, input=False):
        """The MIDI box: devices used, then the fake ports chosen."""
        self.click(browser, "#midi")
        self.click(browser, "#midi-connect")
        browser.run("while (!window.pixitone.midi().connected) await new Promise((r) => setTimeout(r, 10));")
        for selector, port, wanted in (("#midi-out", "fake-out", output), ("#midi-in", "fake-in", input)):
            if wanted:
                browser.run("const s = document.querySelector(args[0]); s.value = args[1]; "
                            "s.dispatchEvent(new Event('change'));", selector, port)
        browser.run("while ((args[0] && !window.pixitone.midi().output) || (args[1] && !window.pixitone.midi().input)) "
                    "await new Promise((r) => setTimeout(r, 10));", output, input)
        self.click(browser, "#midi-box > button:last-child")

    def test_midi_out_and_the_session_s_midi_file_are_the_native_runner_s(self):
        browser = self.midi_opened()
        self.wait_for_frames(browser, 5)
        # MIDI access is asked for only once the MIDI box is told to use devices.
        self.assertEqual(browser.run("return window.fakeMidi.asked();"), 0)
        self.use_midi(browser, output=True)
        self.assertEqual(browser.run("return window.fakeMidi.asked();"), 1)
        # Notes, a drag to another column, the drone on, the duty up, a note, the drone off.
        first, second = self.point(browser, 45, 150), self.point(browser, 105, 150)
        self.mouse(browser, "mousePressed", *first)
        self.wait_for_frames(browser, 15)
        browser.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
            "type": "mouseMoved", "x": second[0], "y": second[1], "button": "left", "buttons": 1})
        self.wait_for_frames(browser, 15)
        self.mouse(browser, "mouseReleased", *second)
        for code in ("KeyQ", "ArrowUp"):
            self.key(browser, "keyDown", code)
            self.wait_for_frames(browser, 4)
            self.key(browser, "keyUp", code)
            self.wait_for_frames(browser, 36)  # past the control keys' time-out
        self.mouse(browser, "mousePressed", *first)
        self.wait_for_frames(browser, 15)
        self.mouse(browser, "mouseReleased", *first)
        self.key(browser, "keyDown", "KeyQ")
        self.wait_for_frames(browser, 4)
        self.key(browser, "keyUp", "KeyQ")
        self.wait_for_frames(browser, 10)
        self.click(browser, "#midi")
        self.click(browser, "#midi-file")
        got = browser.run("while (!window.pixitone.downloads().some((f) => f.name.endsWith('.mid'))) "
                          "await new Promise((r) => setTimeout(r, 20)); "
                          "const file = window.pixitone.downloads().find((f) => f.name.endsWith('.mid')); "
                          "let s = ''; for (const b of file.bytes) s += String.fromCharCode(b); "
                          "return { name: file.name, mid: btoa(s), sent: window.fakeMidi.sent, "
                          "from: window.pixitone.midi().outputFrom, session: await window.pixitone.session() };")
        self.assertRegex(got["name"], r"^pixitone-session-\d{8}-\d{6}\.mid$")
        frames = int(got["session"].split()[3])

        # What was sent is what `run --from FRAME --midi` writes, channel by
        # channel and byte for byte, in the file's order of time.
        native = midi_channel_messages(native_run(got["session"], frames, "midi", extra=["--from", str(got["from"])])["midi"])
        self.assertEqual(len(native), 6)  # the tempo track and five channels
        sent = got["sent"]
        for channel in range(5):
            with self.subTest(channel=channel):
                self.assertEqual([m for m in sent if m[0] & 0x0F == channel], [list(b) for _, b in native[1 + channel]])
        self.assertTrue(any(m[0] & 0xF0 == 0x90 for m in sent if m[0] & 0x0F == 4), "the drone's note went out")
        self.assertIn([0xB0, 71, 79], sent)  # the duty a step up: five eighths
        ticks, seen = [], [0] * 5
        for message in sent:
            channel = message[0] & 0x0F
            ticks.append(native[1 + channel][seen[channel]][0])
            seen[channel] += 1
        self.assertEqual(ticks, sorted(ticks))
        self.assertGreater(len(set(ticks)), 5)

        # The downloaded file: the notes of `run --midi` for the session.
        downloaded = midi_channel_messages(base64.b64decode(got["mid"]))
        whole = midi_channel_messages(native_run(got["session"], frames, "midi")["midi"])
        notes = lambda tracks: [[(t, b) for t, b in track if b[0] & 0xE0 == 0x80] for track in tracks]
        self.assertEqual(notes(downloaded), notes(whole))
        self.assertGreaterEqual(sum(map(len, notes(downloaded))), 8)

        # A page that closes, and Off, end every channel's notes.
        silence = [[0xB0 | channel, 123, 0] for channel in range(5)]
        for name, action in (("closed", "window.dispatchEvent(new Event('pagehide'));"),
                             ("off", "const s = document.getElementById('midi-out'); s.value = ''; "
                                     "s.dispatchEvent(new Event('change'));")):
            with self.subTest(name):
                before = browser.run("return window.fakeMidi.sent.length;")
                browser.run(action + " while (window.fakeMidi.sent.length < args[0] + 5) "
                            "await new Promise((r) => setTimeout(r, 10));", before)
                self.assertEqual(browser.run("return window.fakeMidi.sent.slice(args[0]);", before), silence)
        self.assertIsNone(browser.run("return window.pixitone.midi().output;"))
        self.assertEqual(self.errors(browser), [])

    def test_notes_from_a_midi_keyboard_play_the_columns_that_give_them(self):
        browser = self.midi_opened()
        self.use_midi(browser, input=True)
        # Note, the tones it plays, and what the status line says of it.
        cases = [(60, [261], None), (62, [293], None), (64, [330], None), (65, [349], None), (67, [392], None),
                 (69, [440], None), (71, [493], None), (72, [523], None), (61, [277], None),
                 (36, [130], "MIDI C2 is out of range: played as C3 (up 1 octave)"),
                 (88, [1320], "MIDI E6 needs four octave bands: Select pressed")]
        start = browser.run("return window.pixitone.frame();")
        for note, tones, notice in cases:
            with self.subTest(note=note):
                browser.run("window.fakeMidi.deliver([0x90, args[0], 100]);", note)
                self.wait_for_frames(browser, 45 if notice and "Select" in notice else 12)
                if notice:
                    self.assertIn(notice, browser.run("return document.getElementById('status').textContent;"))
                browser.run("window.fakeMidi.deliver([0x80, args[0], 0]);", note)
                self.wait_for_frames(browser, 6)
        played = []
        for line in browser.run("return await window.pixitone.fifo();").splitlines():
            frame, code, content = (int(word) for word in line.split())
            if frame >= start and code == 10001 and content and (not played or played[-1] != content):
                played.append(content)
        self.assertEqual(played, [tone for _, tones, _ in cases for tone in tones])
        session = browser.run("return await window.pixitone.session();")
        self.assertIn("down R", session)
        self.assertIn("down SELECT", session)
        self.assertEqual(browser.run("return window.pixitone.state().bands;"), 4)

    def test_the_roll_draws_a_note_in_its_channel_s_colour_while_it_plays(self):
        browser = self.browser(mobile=(390, 844, 3))
        browser.open(self.server.url)
        count = ("const roll = document.getElementById('roll'); if (roll.hidden) return -1; "
                 "const d = roll.getContext('2d').getImageData(0, 0, roll.width, roll.height).data; "
                 "let n = 0; for (let i = 0; i < d.length; i += 4) "
                 "if (d[i] === args[0][0] && d[i + 1] === args[0][1] && d[i + 2] === args[0][2]) n++; return n;")
        # The live tone at a square wave (the duty at power-on), as the native pictures colour it.
        live = [250, 204, 64]
        self.wait_for_frames(browser, 10)
        self.assertEqual(browser.run(count, live), 0)
        x, y = self.point(browser, 45, 150)
        self.touch(browser, "touchStart", [(x, y)])
        self.wait_for_frames(browser, 20)
        during = browser.run("await new Promise((r) => requestAnimationFrame(r)); " + count, live)
        self.touch(browser, "touchEnd", [])
        self.assertGreater(during, 20)
        self.assertEqual(self.errors(browser), [])

    def test_a_take_downloads_the_wav_that_its_script_replays_to(self):
        browser = self.opened()
        self.wait_for_frames(browser, 20)
        tx, ty = self.centre(browser, "#take")
        self.mouse(browser, "mousePressed", tx, ty)
        self.mouse(browser, "mouseReleased", tx, ty)
        self.wait_for_frames(browser, 10)
        x, y = self.point(browser, 105, 150)
        self.mouse(browser, "mousePressed", x, y)
        self.wait_for_frames(browser, 30)
        self.mouse(browser, "mouseReleased", x, y)
        self.wait_for_frames(browser, 10)
        self.mouse(browser, "mousePressed", tx, ty)
        self.mouse(browser, "mouseReleased", tx, ty)
        files = browser.run("while (window.pixitone.downloads().length < 3) await new Promise((r) => setTimeout(r, 20)); "
                            "return window.pixitone.downloads().map((f) => { let s = ''; "
                            "for (const b of f.bytes) s += String.fromCharCode(b); return [f.name, btoa(s)]; });")
        self.assertRegex(files[0][0], r"^pixitone-take-\d{8}-\d{6}\.wav$")
        self.assertEqual([name.rsplit(".", 1)[1] for name, _ in files], ["wav", "script", "mid"])
        self.assertEqual(len({name.rsplit(".", 1)[0] for name, _ in files}), 1)
        wav, script, mid = (base64.b64decode(data) for _, data in files)
        header = script.decode().splitlines()[0]
        self.assertRegex(header, r"^# Take from the pixitone player: frames \d+ to \d+ ")
        first, end = (int(word) for word in header.split()[7:10:2])
        self.assertGreater(end - first, 40)
        self.assertIn("touch 105 150", script.decode())
        native = native_run(script.decode(), end, "wav", "midi", extra=["--from", str(first)])
        self.assertEqual(len(wav), len(native["wav"]))
        self.assertEqual(hashlib.sha256(wav).hexdigest(), hashlib.sha256(native["wav"]).hexdigest())
        self.assertEqual(mid, native["midi"])
        self.assertIn([0x90, 65], [list(b[:2]) for _, b in midi_channel_messages(mid)[1]])  # F4, column 4
        self.assertGreater(frequency(wav_left(wav)), 0)

    def test_a_saved_session_file_opens_again_to_the_same_pairs(self):
        browser = self.opened()
        self.record_track_a(browser)
        for _ in range(2):  # F7 closes the lid, and opens it again
            self.key(browser, "keyDown", "F7")
            self.key(browser, "keyUp", "F7")
            self.wait_for_frames(browser, 3)
        sx, sy = self.centre(browser, "#save")
        self.mouse(browser, "mousePressed", sx, sy)
        self.mouse(browser, "mouseReleased", sx, sy)
        name, text = browser.run("while (!window.pixitone.downloads().length) await new Promise((r) => setTimeout(r, 10)); "
                                 "const f = window.pixitone.downloads().at(-1); "
                                 "return [f.name, new TextDecoder().decode(f.bytes)];")
        self.assertRegex(name, r"^pixitone-session-\d{8}-\d{6}\.script$")
        self.assertTrue(name.endswith(".script"))
        self.assertRegex(text.splitlines()[0], r"^# pixitone session: \d+ frames from power-on")
        frames = int(text.split()[3])
        self.assertIn(" lid close\n", text)
        self.assertIn(" lid open\n", text)
        before = browser.run("return window.pixitone.fifo();")
        boots = browser.run("return window.pixitone.powerOns();")
        folder = tempfile.mkdtemp(prefix="pixitone-session-")
        try:
            path = os.path.join(folder, name)
            with open(path, "w") as file:
                file.write(text)
            browser.driver.find_element("id", "open-file").send_keys(path)
            deadline = time.time() + 30
            while browser.run("return window.pixitone.powerOns();") == boots or browser.run(
                    "return window.pixitone.replaying();"):
                self.assertLess(time.time(), deadline, "the opened session did not replay")
                time.sleep(0.05)
            while browser.run("return window.pixitone.frame();") < frames:
                time.sleep(0.05)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        early = lambda fifo: [line for line in fifo.splitlines() if int(line.split()[0]) < frames]
        self.assertEqual(early(browser.run("return window.pixitone.fifo();")), early(before))
        self.assertEqual(early(native_run(text, frames, "fifo")["fifo"].decode()), early(before))

    def test_works_offline_once_loaded(self):
        server = PageServer(WEB)
        browser = self.browser()
        try:
            browser.open(server.url)
            browser.run("await navigator.serviceWorker.ready; "
                        "while (!navigator.serviceWorker.controller) await new Promise((r) => setTimeout(r, 20));")
        finally:
            server.stop()
        browser.open(server.url)
        self.wait_for_frames(browser, 5)
        self.assertEqual(browser.run("return document.getElementById('failure').hidden;"), True)

    def test_a_page_that_cannot_start_says_so(self):
        folder = tempfile.mkdtemp(prefix="pixitone-broken-page-")
        try:
            for name in ("index.html", "pixitone.js"):
                shutil.copy(os.path.join(WEB, name), folder)
            with open(os.path.join(folder, "pixitone.wasm"), "wb") as file:
                file.write(b"not a module")
            server = PageServer(folder)
            try:
                browser = self.browser()
                browser.driver.get(server.url)
                deadline = time.time() + 20
                while browser.driver.execute_script("return document.getElementById('failure').hidden"):
                    self.assertLess(time.time(), deadline, "no message for a module that cannot load")
                    time.sleep(0.05)
                text = browser.driver.execute_script("return document.getElementById('failure-text').textContent")
                self.assertIn("pixitone.wasm", text)
                self.assertEqual([entry for entry in self.errors(browser) if "Uncaught" in entry["message"]], [])
            finally:
                server.stop()
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    # Phones: sound from the first touch, sound under load, bounded replays,
    # the native runner's messages, sizes, the installable page, memory.

    def failure_text(self, browser, wait=10):
        deadline = time.time() + wait
        while browser.run("return document.getElementById('failure').hidden;"):
            self.assertLess(time.time(), deadline, "no message on the page")
            time.sleep(0.05)
        return browser.run("return document.getElementById('failure-text').textContent;")

    def test_the_first_touch_unlocks_the_sound_and_the_next_is_heard(self):
        browser = self.browser(autoplay=Browser.PHONE_AUTOPLAY, mobile=(390, 844, 3))
        browser.open(self.server.url)
        self.assertFalse(browser.run("return window.pixitone.audio().running;"))
        self.assertTrue(browser.run("return !document.getElementById('start-hint').hidden;"))
        x, y = self.point(browser, 45, 150)
        self.touch(browser, "touchStart", [(x, y)])
        time.sleep(0.15)
        self.touch(browser, "touchEnd", [])
        time.sleep(0.3)
        self.assertTrue(browser.run("return window.pixitone.audio().running;"), "no sound after the first lift")
        self.assertTrue(browser.run("return document.getElementById('start-hint').hidden;"))
        # The prompt took the first touch: nothing was played into silence.
        self.assertNotIn("touch", browser.run("return await window.pixitone.session();"))
        self.touch(browser, "touchStart", [(x, y)])
        time.sleep(0.2)
        heard = self.played(browser)
        self.touch(browser, "touchEnd", [])
        self.assertAlmostEqual(heard, 293, delta=1.5)

    def test_a_held_note_does_not_underrun_on_a_throttled_or_busy_page(self):
        busy = ("window.busyTimer = setInterval(() => { const t = performance.now(); "
                "while (performance.now() - t < 50) {} }, 100);")
        loads = [
            ("4x CPU throttling", lambda b: b.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 4}),
             lambda b: b.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})),
            ("a page thread busy 50 ms of every 100", lambda b: b.run(busy),
             lambda b: b.run("clearInterval(window.busyTimer);")),
        ]
        for name, start, stop in loads:
            with self.subTest(name):
                browser = self.browser(mobile=(390, 844, 3))
                browser.open(self.server.url)
                idle = browser.run("while (!window.pixitone.audio().addedLatencyMs) "
                                   "await new Promise((r) => setTimeout(r, 10)); "
                                   "return window.pixitone.audio().addedLatencyMs;")
                x, y = self.point(browser, 45, 150)
                start(browser)
                self.touch(browser, "touchStart", [(x, y)])
                time.sleep(1)
                before = browser.run("return window.pixitone.audio();")
                time.sleep(3)
                after = browser.run("return window.pixitone.audio();")
                self.touch(browser, "touchEnd", [])
                stop(browser)
                # Sound run from the page's thread had hundreds here.
                self.assertEqual(after["underruns"] - before["underruns"], 0, after)
                # 16 ms waiting and the quantum (18.7 ms) unless near misses
                # on a loaded machine grew the target; bounded either way.
                self.assertLessEqual(after["addedLatencyMs"], 30)
                time.sleep(2)
                self.assertLessEqual(browser.run("return window.pixitone.audio().addedLatencyMs;"), idle)

    def test_links_old_new_damaged_and_too_long(self):

        def old_link(text):
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            data = packer.compress(text.encode()) + packer.flush()
            return "#session=" + base64.urlsafe_b64encode(data).decode().rstrip("=")

        cases = [
            ("an old link opens", old_link("# pixitone session: 40 frames\n10 touch 45 150\n30 lift\n"), None),
            ("a damaged link", "#s=AAAAbad", "the link is damaged: "),
            ("a link of bytes no page packed", "#s=" + base64.urlsafe_b64encode(
                zlib.compress(b"\x01\x05\x09\xff", 9)[2:-4]).decode().rstrip("="), "the link is damaged: byte "),
            ("a link of a day and more", old_link("# pixitone session: 999999999 frames from power-on\n"),
             "999999999 frames, more than a day of DS time (5169000 frames)"),
            ("an event past a day", old_link("5169000 touch 45 150\n"), "5169001 frames, more than a day of DS time"),
        ]
        browser = self.browser()
        for name, fragment, message in cases:
            with self.subTest(name):
                browser.driver.get("about:blank")  # a new fragment alone would not load the page again
                started = time.time()
                browser.open(self.server.url + fragment)
                if message is None:
                    self.wait_for_frames(browser, 5)
                    self.assertIn("10001 293", browser.run("return await window.pixitone.fifo();"))
                    self.assertEqual(browser.run("return document.getElementById('failure').hidden;"), True)
                else:
                    self.assertIn(message, self.failure_text(browser))
                    self.assertLess(time.time() - started, 10)
                    self.assertLess(browser.run("return window.pixitone.frame();"), 10000)
                    self.assertFalse(browser.run("return window.pixitone.replaying();"))
                    self.wait_for_frames(browser, 3)  # and the instrument plays on afresh

    def test_a_link_carries_every_kind_of_event_exactly(self):
        events = ["3:17 down A B SELECT", "5 touch 255 191", "5:262 touch 0 96", "6 touch 3 90", "9 up A",
                  "9:1 lift", "12 lid close", "12:5 lid open", "400 up B SELECT", "4000 touch 128 10"]
        session = "# pixitone session: 4100 frames from power-on\n" + "\n".join(events) + "\n"
        browser = self.browser()
        browser.driver.get(self.server.url + "no-such-page")
        browser.driver.execute_script("localStorage.setItem('pixitone.session', arguments[0]);", session)
        browser.open(self.server.url)
        link = browser.run("return await window.pixitone.shareLink();")
        browser.driver.get("about:blank")
        browser.open(link)
        replayed = browser.run("return await window.pixitone.session();").splitlines()
        self.assertEqual([line for line in replayed if not line.startswith("#")][:len(events)], events)
        self.assertGreaterEqual(int(replayed[0].split()[3]), 4100)

    def test_a_long_replay_shows_its_progress_answers_input_and_stops(self):
        frames = 600000
        browser = self.browser()
        browser.open(self.server.url)
        browser.driver.get(self.server.url + "no-such-page")
        browser.driver.execute_script(
            "localStorage.setItem('pixitone.session', arguments[0]);",
            f"# pixitone session: {frames} frames from power-on\n100 touch 45 150\n200 lift\n{frames - 10} touch 10 10\n")
        browser.driver.get(self.server.url)
        # The reload asks before it replays so long a session.
        deadline = time.time() + 10
        while not browser.driver.execute_script("return !!window.pixitone && "
                                                "!document.getElementById('resume-box').hidden;"):
            self.assertLess(time.time(), deadline, "no question before a long replay")
            time.sleep(0.05)
        rx, ry = self.centre(browser, "#resume-yes")
        self.mouse(browser, "mousePressed", rx, ry)
        self.mouse(browser, "mouseReleased", rx, ry)
        browser.run("while (document.getElementById('replay-stop').hidden) await new Promise((r) => setTimeout(r, 10));")
        # The page answers throughout: its timers run on time.
        late = browser.run("let worst = 0; let last = performance.now(); "
                           "for (let i = 0; i < 30; i++) { await new Promise((r) => setTimeout(r, 20)); "
                           "const now = performance.now(); worst = Math.max(worst, now - last - 20); last = now; } "
                           "return worst;")
        self.assertLess(late, 100)
        progress = browser.run("return window.pixitone.replayProgress();")
        self.assertEqual(progress["end"], frames)
        self.assertTrue(browser.run("return !document.getElementById('replay-stop').hidden;"))
        # The bar is drawn on the canvas, the lower screen's colour under it.
        bar = browser.run("const l = window.pixitone.layout(); const u = Math.max(1, l.lower.h / 192); "
                          "const d = document.getElementById('screens').getContext('2d').getImageData("
                          "Math.round(l.lower.x + 14 * u), Math.round(l.lower.y + l.lower.h / 2), 1, 1).data; "
                          "return Array.from(d.slice(0, 3));")
        self.assertIn(bar, ([0xF2, 0xC1, 0x4E], [0x34, 0x38, 0x44]))
        sx, sy = self.centre(browser, "#replay-stop")
        self.mouse(browser, "mousePressed", sx, sy)
        self.mouse(browser, "mouseReleased", sx, sy)
        browser.run("while (window.pixitone.replaying()) await new Promise((r) => setTimeout(r, 10));")
        stopped = browser.run("return window.pixitone.frame();")
        self.assertLess(stopped, frames - 10)
        session = browser.run("return await window.pixitone.session();")
        self.assertIn("100 touch 45 150", session)
        self.assertNotIn(f"{frames - 10} touch", session)
        self.wait_for_frames(browser, 5)  # live play goes on from where it stopped

    def test_run_script_refuses_as_the_native_runner_does(self):
        folder = tempfile.mkdtemp(prefix="pixitone-web-refusals-")
        browser = self.opened()
        try:
            cases = [
                ("a NUL byte", b"10 touch 45 150\n20 to\0uch 1 2\n"),
                ("more than 64 MiB", (64 << 20) + 1),
            ]
            for name, content in cases:
                with self.subTest(name):
                    path = os.path.join(folder, "script")
                    with open(path, "wb") as file:
                        if isinstance(content, int):
                            file.truncate(content)
                        else:
                            file.write(content)
                    native = subprocess.run([PIXITONE, "run", "script"], cwd=folder, capture_output=True, text=True)
                    self.assertEqual(native.returncode, 2)
                    web = browser.run(
                        "const bytes = typeof args[0] === 'number' ? new Uint8Array(args[0]) "
                        ": Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0)); "
                        "try { await window.pixitone.runScript(bytes); return 'accepted'; } "
                        "catch (error) { return [error instanceof Error, error.message]; }",
                        content if isinstance(content, int) else base64.b64encode(content).decode())
                    self.assertEqual(web[0], True)
                    self.assertEqual(native.stderr.strip(), f"pixitone: {web[1]}")
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_phone_touch_targets_are_44_css_px_and_the_screens_fill_a_turned_phone(self):
        for name, width, height in (("portrait", 390, 844), ("landscape", 844, 390)):
            with self.subTest(name):
                browser = self.browser(mobile=(width, height, 3))
                browser.open(self.server.url)
                sizes = browser.run("return Array.from(document.querySelectorAll('header button, [data-button]'))"
                                    ".filter((e) => e.offsetParent !== null).map((e) => { "
                                    "const r = e.getBoundingClientRect(); return [e.id || e.dataset.button, r.width, r.height, "
                                    "r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight]; });")
                self.assertEqual(len(sizes), 16)  # seven in the toolbar, nine on the pad
                for label, w, h, inside in sizes:
                    self.assertGreaterEqual(min(w, h), 44, label)
                    self.assertTrue(inside, f"{label} is off the screen")
                self.assertEqual(browser.run("return [document.scrollingElement.scrollHeight <= innerHeight, "
                                             "getComputedStyle(document.getElementById('app')).userSelect];"),
                                 [True, "none"])
                layout = browser.run("return window.pixitone.layout();")
                ratio = 3
                lower_css = layout["lower"]["h"] / ratio
                if name == "landscape":
                    # The keyboard takes most of the height (not 192 CSS px).
                    self.assertGreater(lower_css, 0.8 * height)
                    self.assertGreater(layout["lower"]["w"], layout["upper"]["w"])

    def test_the_page_is_installable_with_the_rom_s_icon(self):
        browser = self.opened()
        manifest = browser.run("const link = document.querySelector('link[rel=manifest]'); "
                               "return await (await fetch(link.href)).json();")
        self.assertEqual(manifest["name"], "Pixitone")
        self.assertTrue(manifest["theme_color"] and manifest["background_color"])
        icons = {icon["sizes"]: icon["src"] for icon in manifest["icons"]}
        self.assertEqual(set(icons), {"192x192", "512x512"})
        # Each icon is the 32x32 art scaled whole, with whole pixels: every
        # art pixel is one colour from its corner to its centre.
        with open(os.path.join(ROOT, "tools", "banner_icon", "banner_icon.png"), "rb") as file:
            art = file.read()
        assert struct.unpack(">II", art[16:24]) == (32, 32)
        for size, src in icons.items():
            # The browser decodes the icon: its RGBA pixels, row by row.
            width, pixels = browser.run(
                "const image = new Image(); image.src = args[0]; await image.decode(); "
                "const canvas = new OffscreenCanvas(image.width, image.height); "
                "const context = canvas.getContext('2d'); context.drawImage(image, 0, 0); "
                "const b = context.getImageData(0, 0, image.width, image.height).data; let s = ''; "
                "for (const x of b) s += String.fromCharCode(x); "
                "return [image.naturalWidth, image.naturalHeight === image.naturalWidth ? btoa(s) : ''];", src)
            self.assertEqual(f"{width}x{width}", size)
            raw = base64.b64decode(pixels)
            step = width // 32
            colours = set()
            for ay in range(32):
                y = ay * step + step // 2
                row = raw[y * width * 4:(y + 1) * width * 4]
                for ax in range(32):
                    x = ax * step + step // 2
                    colours.add(bytes(row[x * 4:x * 4 + 3]))
                    # A whole art pixel is one colour.
                    self.assertEqual(row[ax * step * 4:ax * step * 4 + 3], row[x * 4:x * 4 + 3])
            self.assertGreaterEqual(len(colours), 2)

    def test_the_session_is_kept_as_it_goes_and_another_tab_resumes_it(self):
        browser = self.opened()
        x, y = self.point(browser, 45, 150)
        self.mouse(browser, "mousePressed", x, y)
        self.wait_for_frames(browser, 10)
        self.mouse(browser, "mouseReleased", x, y)
        time.sleep(1.3)  # nothing asks the page to save: it keeps the session at least once a second
        kept = browser.run("return await window.pixitone.keptSession();")
        self.assertIn("touch 45 150", kept)
        self.assertIn("lift", kept)
        frames = int(kept.split()[3])
        # A second tab, opened while the first has had no chance to save
        # (as after a crash), resumes from what was kept.
        browser.driver.switch_to.new_window("tab")
        browser.open(self.server.url)
        self.assertGreaterEqual(browser.run("return window.pixitone.frame();"), frames)
        self.assertIn("touch 45 150", browser.run("return await window.pixitone.session();"))

    def status(self, browser, showing, wait=10):
        """The status line once it shows (or, with showing false, hides)."""
        deadline = time.time() + wait
        while browser.run("return document.getElementById('status').hidden;") == showing:
            self.assertLess(time.time(), deadline, f"the status line did not {'show' if showing else 'hide'}")
            time.sleep(0.05)
        return browser.run("return document.getElementById('status').textContent;")

    def test_a_session_that_cannot_be_kept_is_said_on_the_page_and_kept_again_later(self):
        browser = self.opened()
        x, y = self.point(browser, 45, 150)
        self.mouse(browser, "mousePressed", x, y)
        self.wait_for_frames(browser, 10)
        self.mouse(browser, "mouseReleased", x, y)
        browser.run("await window.pixitone.saveSession();")
        # A newer page's storage in the way: the worker's store closes and
        # cannot open again.
        browser.run("await new Promise((resolve, reject) => { const request = indexedDB.open('pixitone', 2); "
                    "request.onsuccess = () => { request.result.close(); resolve(); }; "
                    "request.onerror = () => reject(request.error); request.onblocked = () => reject('blocked'); });")
        self.assertIn("This browser is not keeping the session", self.status(browser, True))
        message = browser.run("try { await window.pixitone.saveSession(); return 'saved'; } "
                              "catch (error) { return error.message; }")
        self.assertIn("version", message)
        # Save still downloads it.
        sx, sy = self.centre(browser, "#save")
        self.mouse(browser, "mousePressed", sx, sy)
        self.mouse(browser, "mouseReleased", sx, sy)
        text = browser.run("while (!window.pixitone.downloads().length) await new Promise((r) => setTimeout(r, 10)); "
                           "return new TextDecoder().decode(window.pixitone.downloads().at(-1).bytes);")
        self.assertIn("touch 45 150", text)
        # Storage back (the newer page's gone): the whole session is kept again.
        browser.run("await new Promise((resolve) => { indexedDB.deleteDatabase('pixitone').onsuccess = resolve; });")
        self.status(browser, False)
        browser.run("await window.pixitone.saveSession();")
        kept = browser.run("return await window.pixitone.keptSession();")
        self.assertIn("touch 45 150", kept)
        self.assertIn("lift", kept)

    def test_a_session_larger_than_local_storage_holds_survives_a_reload(self):
        # Some 6 MB of input: many moves a frame, more than localStorage's
        # five million characters.
        frames = 1200
        lines = [f"# pixitone session: {frames} frames from power-on"]
        for frame in range(10, frames - 10):
            for scanline in range(1, 251):
                lines.append(f"{frame}:{scanline} touch {(frame + scanline) % 256} {96 + scanline % 96}")
        lines.append(f"{frames - 10} lift")
        text = "\n".join(lines) + "\n"
        self.assertGreater(len(text), 5_500_000)
        browser = self.opened()
        folder = tempfile.mkdtemp(prefix="pixitone-large-session-")
        try:
            path = os.path.join(folder, "large.script")
            with open(path, "w") as file:
                file.write(text)
            boots = browser.run("return window.pixitone.powerOns();")
            browser.driver.find_element("id", "open-file").send_keys(path)
            browser.run("while (window.pixitone.powerOns() === args[0] || window.pixitone.replaying() || "
                        "window.pixitone.frame() < args[1]) await new Promise((r) => setTimeout(r, 20));", boots, frames)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        browser.run("await window.pixitone.saveSession();")
        browser.open(self.server.url)
        self.assertGreaterEqual(browser.run("return window.pixitone.frame();"), frames)
        events = lines[1:]
        replayed = browser.run("const events = (await window.pixitone.session()).split('\\n')"
                               ".filter((line) => line && !line.startsWith('#')); "
                               "return [events.length, events[0], events[args[0] - 1]];", len(events))
        self.assertEqual(replayed, [len(events), events[0], events[-1]])
        self.assertEqual(browser.run("return document.getElementById('status').hidden;"), True)

    def test_share_offers_the_system_sheet_or_else_the_clipboard(self):
        browser = self.opened()
        self.wait_for_frames(browser, 5)
        # The system's share sheet where the browser has one.
        browser.run("window.sharedData = null; navigator.share = (data) => { window.sharedData = data; "
                    "return Promise.resolve(); };")
        sx, sy = self.centre(browser, "#share")
        self.mouse(browser, "mousePressed", sx, sy)
        self.mouse(browser, "mouseReleased", sx, sy)
        shared = browser.run("while (!window.sharedData) await new Promise((r) => setTimeout(r, 10)); "
                             "return window.sharedData;")
        self.assertRegex(shared["url"], r"^http://127\.0\.0\.1:\d+/#s=[A-Za-z0-9_-]+$")
        self.assertTrue(browser.run("return document.getElementById('share-box').hidden;"))
        # Without one: the link in a box, copied where the clipboard allows.
        browser.run("delete navigator.share; Object.defineProperty(navigator, 'share', { value: undefined });")
        self.mouse(browser, "mousePressed", sx, sy)
        self.mouse(browser, "mouseReleased", sx, sy)
        link = browser.run("while (document.getElementById('share-box').hidden) await new Promise((r) => setTimeout(r, 10)); "
                           "return document.getElementById('share-link').value;")
        self.assertRegex(link, r"#s=[A-Za-z0-9_-]+$")

    def test_memory_stays_flat_over_long_play(self):
        browser = self.opened()

        def reading():
            time.sleep(1.5)  # a save of what the play added
            heaps = browser.heaps()  # what each thread keeps, after a full collection
            self.assertEqual(len(heaps["workers"]), 1)
            return browser.run("return (await window.pixitone.memory()).wasmBytes;"), heaps["page"], heaps["workers"][0]

        readings = [reading()]
        for _ in range(3):
            browser.run("return await window.pixitone.play(args[0]);", 7200)  # two minutes of busy play each
            readings.append(reading())
        (wasm_first, page_first, worker_first), (wasm_last, page_last, worker_last) = readings[1], readings[-1]
        self.assertLessEqual(wasm_last, 64 << 20)
        self.assertLessEqual(wasm_last, wasm_first + (8 << 20))
        # Neither thread holds the session's text (some 250 KB a minute here).
        for name, first, last in (("page", page_first, page_last), ("worker", worker_first, worker_last)):
            with self.subTest(name):
                self.assertLessEqual(last, 2 << 20, readings)
                self.assertLessEqual(last, first + (192 << 10), readings)
        # The pairs kept for fifo() are the latest: they reach the last frame.
        last = browser.run("const f = await window.pixitone.fifo(); return Number(f.trim().split('\\n').at(-1).split(' ')[0]);")
        self.assertGreater(last, 3 * 7200 - 100)
        # The browser keeps all of it, saved a part at a time.
        browser.run("await window.pixitone.saveSession();")
        kept, live = browser.run("const kept = await window.pixitone.keptSession(); "
                                 "return [kept, await window.pixitone.session()];")
        events = lambda text: [line for line in text.splitlines() if not line.startswith("#")]
        self.assertGreater(len(events(kept)), 3 * 7200 / 2)
        self.assertEqual(events(kept), events(live)[:len(events(kept))])

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", default=WEB)
    parser.add_argument("--pixitone", default=PIXITONE)
    options, rest = parser.parse_known_args()
    WEB = os.path.abspath(options.web)
    PIXITONE = os.path.abspath(options.pixitone)
    result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    failed = len(result.failures) + len(result.errors)
    print(f"web: {result.testsRun - failed - len(result.skipped)} passed, {failed} failed")
    sys.exit(0 if result.wasSuccessful() and result.testsRun > 0 else 1)
