// The page around the simulated DS: screens on a canvas, the stylus from
// Pointer Events, buttons from keys, controllers and on-screen buttons,
// sound through an AudioWorklet paced by the audio clock, sessions in the
// browser's storage, shared links, takes, and an offline cache.
//
// The same file is the page's service worker (the offline cache): see the
// end of the file.

const PIXITONE_FRAME_RATE = 59.8261;  // frames per second of the DS's display
const PIXITONE_SCREEN_WIDTH = 256;
const PIXITONE_SCREEN_HEIGHT = 192;
const PIXITONE_GAP = 8;  // between the screens, in screen pixels, as in the desktop player

const PixitoneButtons = {
  A: 0x0001, B: 0x0002, SELECT: 0x0004, START: 0x0008, RIGHT: 0x0010, LEFT: 0x0020,
  UP: 0x0040, DOWN: 0x0080, R: 0x0100, L: 0x0200, X: 0x0400, Y: 0x0800,
};

// Keys by position, as in the desktop player.
const PixitoneKeys = {
  ArrowUp: 'UP', ArrowDown: 'DOWN', ArrowLeft: 'LEFT', ArrowRight: 'RIGHT',
  KeyX: 'A', KeyZ: 'B', KeyS: 'X', KeyA: 'Y', KeyQ: 'L', KeyW: 'R',
  Enter: 'START', NumpadEnter: 'START', ShiftRight: 'SELECT', Backspace: 'SELECT',
};

// Controllers in the standard layout, by position: the DS has A east, B south.
const PixitoneGamepadButtons = {
  0: 'B', 1: 'A', 2: 'Y', 3: 'X', 4: 'L', 5: 'R', 8: 'SELECT', 9: 'START',
  12: 'UP', 13: 'DOWN', 14: 'LEFT', 15: 'RIGHT',
};

// One instance of the WebAssembly module: one power-on of the machine.
class PixitoneInstance {
  static compiled = null;

  static async create() {
    if (!PixitoneInstance.compiled) {
      const url = new URL('pixitone.wasm', document.baseURI);
      PixitoneInstance.compiled = WebAssembly.compileStreaming(fetch(url)).catch((error) => {
        PixitoneInstance.compiled = null;
        throw new Error(`cannot load pixitone.wasm: ${error.message}`);
      });
    }
    const wasm = await PixitoneInstance.compiled;
    const module = await createPixitoneModule({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
        return {};
      },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onAbort: (what) => pixitoneFail(`the simulated DS stopped: ${what}`),
    });
    return new PixitoneInstance(module);
  }

  constructor(module) {
    this.m = module;
  }

  withString(text, use) {
    const length = this.m.lengthBytesUTF8(text) + 1;
    const pointer = this.m._malloc(length);
    try {
      this.m.stringToUTF8(text, pointer, length);
      return use(pointer);
    } finally {
      this.m._free(pointer);
    }
  }

  check(ok) {
    if (!ok) throw new Error(this.m.UTF8ToString(this.m._pw_error()));
  }

  readFile(path) {
    this.check(this.withString(path, (pointer) => this.m._pw_read_file(pointer)));
    const data = this.m._pw_file_data();
    return new Uint8Array(this.m.HEAPU8.subarray(data, data + this.m._pw_file_size()));
  }

  // `pixitone run` with --fifo, --png and --wav.
  runScript(text, frames) {
    this.check(this.withString(text, (script) => this.withString('script', (name) => this.m._pw_load_script(script, name))));
    if (frames !== undefined && frames !== null && !(Number.isInteger(frames) && frames >= 0 && frames < 2 ** 31)) {
      throw new Error(`frames must be a whole number from 0, not ${frames}`);
    }
    this.m._pw_run_loaded(frames === undefined || frames === null ? -1 : frames);
    // The result comes back through the error text: the call's own return
    // value is lost when the machine switches fibers.
    const failure = this.m.UTF8ToString(this.m._pw_error());
    if (failure) throw new Error(failure);
    return {
      fifo: new TextDecoder().decode(this.readFile('/run.fifo')),
      png: this.readFile('/run.png'),
      wav: this.readFile('/run.wav'),
    };
  }

  powerOn() {
    this.check(this.m._pw_power_on());
  }

  replay(text, frames) {
    this.check(this.withString(text, (pointer) => this.m._pw_replay(pointer, frames)));
  }

  get replaying() {
    return this.m._pw_replaying() !== 0;
  }

  get replayEnd() {
    return this.m._pw_replay_end();
  }

  setInput(input) {
    this.m._pw_set_input(input.buttons, input.touching ? 1 : 0, input.x, input.y, input.lidClosed ? 1 : 0);
  }

  runFrames(count) {
    this.m._pw_run_frames(count);
  }

  get frame() {
    return this.m._pw_frame();
  }

  // The sound of the frames run since the last call, interleaved stereo.
  takeAudio() {
    const data = this.m._pw_audio_data() >> 1;
    const samples = new Int16Array(this.m.HEAP16.subarray(data, data + this.m._pw_audio_samples()));
    this.m._pw_audio_clear();
    return samples;
  }

  dropAudio() {
    this.m._pw_audio_clear();
  }

  screens() {
    const data = this.m._pw_screens();
    return new Uint8ClampedArray(this.m.HEAPU8.buffer, data, PIXITONE_SCREEN_WIDTH * PIXITONE_SCREEN_HEIGHT * 2 * 4);
  }

  session() {
    return this.m.UTF8ToString(this.m._pw_session());
  }

  fifo() {
    return this.m.UTF8ToString(this.m._pw_fifo());
  }

  // What the state display shows (pw_state).
  state() {
    return JSON.parse(this.m.UTF8ToString(this.m._pw_state()));
  }

  startTake() {
    this.m._pw_take_start();
  }

  finishTake() {
    this.check(this.m._pw_take_finish());
    return { script: this.readFile('/take.script'), wav: this.readFile('/take.wav') };
  }

  wav(samples) {
    const pointer = this.m._malloc(samples.length * 2);
    try {
      this.m.HEAP16.set(samples, pointer >> 1);
      this.check(this.m._pw_write_wav(pointer, samples.length));
    } finally {
      this.m._free(pointer);
    }
    return this.readFile('/capture.wav');
  }
}

// The number of frames a session's script says it ran, from its first line
// (the desktop player's session files start the same way).
function pixitoneSessionFrames(text) {
  const match = /^# pixitone session: (\d{1,9}) frames/.exec(text);
  return match ? Number(match[1]) : 0;
}

function pixitoneFail(message) {
  const box = document.getElementById('failure');
  if (!box) return;
  box.hidden = false;
  const text = document.getElementById('failure-text');
  const line = document.createElement('div');
  line.textContent = message;
  text.appendChild(line);
}

// Where the screens go on the canvas, in canvas (device) pixels.
function pixitoneLayout(width, height, sideBySide, forcedScale) {
  const sw = sideBySide ? 2 * PIXITONE_SCREEN_WIDTH + PIXITONE_GAP : PIXITONE_SCREEN_WIDTH;
  const sh = sideBySide ? PIXITONE_SCREEN_HEIGHT : 2 * PIXITONE_SCREEN_HEIGHT + PIXITONE_GAP;
  let scale = forcedScale || Math.min(width / sw, height / sh);
  // A whole step when one is near: every screen pixel the same size.
  if (!forcedScale && scale >= 1 && Math.floor(scale) / scale >= 0.9) scale = Math.floor(scale);
  const w = PIXITONE_SCREEN_WIDTH * scale;
  const h = PIXITONE_SCREEN_HEIGHT * scale;
  const x0 = Math.floor((width - sw * scale) / 2);
  const y0 = Math.floor((height - sh * scale) / 2);
  const upper = { x: x0, y: y0, w, h };
  const lower = sideBySide
    ? { x: x0 + Math.round((PIXITONE_SCREEN_WIDTH + PIXITONE_GAP) * scale), y: y0, w, h }
    : { x: x0, y: y0 + Math.round((PIXITONE_SCREEN_HEIGHT + PIXITONE_GAP) * scale), w, h };
  return { scale, upper, lower, sideBySide, width, height };
}

class PixitonePage {
  constructor() {
    this.canvas = document.getElementById('screens');
    this.context2d = this.canvas.getContext('2d', { alpha: false });
    // Each screen on a canvas of its own, as the programs leave it.
    this.sources = [0, 1].map(() => {
      const canvas = document.createElement('canvas');
      canvas.width = PIXITONE_SCREEN_WIDTH;
      canvas.height = PIXITONE_SCREEN_HEIGHT;
      return { canvas, context: canvas.getContext('2d') };
    });
    this.audio = new PixitoneAudio();
    this.audio.onPlayed = () => this.feedAudio();
    this.instance = null;
    this.booting = null;
    this.stylus = null;  // {pointerId, x, y} while a pointer holds the lower screen
    this.keyButtons = new Map();
    this.padButtons = new Map();  // pointerId -> button name
    this.gamepadButtons = 0;
    this.layout = null;
    this.forcedScale = Number(new URLSearchParams(location.search).get('scale')) || 0;
    this.clockStart = null;
    this.clockFrames = 0;
    this.dirty = true;
    this.firstFrameAt = null;
    this.shownFrame = 0;
    this.replayProgress = null;
    this.take = null;
    this.savedText = null;
    this.downloads = [];  // the last few files offered for download
    this.powerOns = 0;
    this.lidClosed = false;
  }

  async init() {
    this.bindInput();
    this.bindToolbar();
    window.addEventListener('resize', () => this.resize());
    if (window.ResizeObserver) new ResizeObserver(() => this.resize()).observe(document.getElementById('stage'));
    this.resize();
    const shared = await this.sharedSession();
    if (shared) history.replaceState(null, '', location.pathname + location.search);
    const saved = shared || localStorage.getItem('pixitone.session');
    try {
      await this.boot(saved ? { replay: saved } : {});
    } catch (error) {
      // A session that cannot be replayed (damaged storage, a bad link)
      // must not keep the instrument from starting.
      if (!saved) throw error;
      pixitoneFail(`${shared ? 'The shared session' : 'The saved session'} could not be replayed ` +
                   `(${error.message}); Pixitone starts afresh.`);
      await this.boot({});
    }
    requestAnimationFrame((time) => this.animate(time));
    setInterval(() => this.saveSession(), 2000);
    window.addEventListener('pagehide', () => this.saveSession());
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') this.saveSession();
    });
  }

  // A fresh power-on, optionally replaying a session at full speed first.
  async boot({ replay = null } = {}) {
    const instance = await PixitoneInstance.create();
    instance.powerOn();
    if (replay) instance.replay(replay, pixitoneSessionFrames(replay));
    this.instance = instance;
    this.powerOns++;
    this.inputChanged();
    this.take = null;
    this.clockStart = null;
    this.dirty = true;
    this.updateToolbar();
    if (instance.replaying) await this.finishReplay();
    this.saveSession();
  }

  // Runs a replay to its end without sound, a slice at a time so that the
  // page stays responsive, showing how far it is.
  async finishReplay() {
    const instance = this.instance;
    const end = instance.replayEnd;
    this.replayProgress = { end };
    while (instance === this.instance && instance.replaying) {
      const sliceStart = performance.now();
      while (instance.replaying && performance.now() - sliceStart < 30) {
        instance.runFrames(Math.min(30, Math.max(1, end - instance.frame)));
        instance.dropAudio();
      }
      this.showStatus(`Replaying the session: frame ${instance.frame} of ${end}`);
      this.dirty = true;
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    this.replayProgress = null;
    this.showStatus('');
    this.clockStart = null;
  }

  get replayingNow() {
    return this.replayProgress !== null;
  }

  startAudio() {
    return this.audio.start().then(
      () => {
        this.updateStartHint();
        this.feedAudio();
      },
      (error) => {
        console.warn(`sound did not start: ${error.message}`);
        this.updateStartHint();
      },
    );
  }

  updateStartHint() {
    document.getElementById('start-hint').hidden = this.audio.running;
  }

  input() {
    let buttons = this.gamepadButtons;
    for (const name of this.keyButtons.values()) buttons |= PixitoneButtons[name];
    for (const name of this.padButtons.values()) buttons |= PixitoneButtons[name];
    return {
      buttons,
      lidClosed: this.lidClosed,
      touching: this.stylus !== null && this.stylus.x !== null,
      x: this.stylus && this.stylus.x !== null ? this.stylus.x : 0,
      y: this.stylus && this.stylus.x !== null ? this.stylus.y : 0,
    };
  }

  // Hands every change of the input to the machine at once, so that a tap
  // shorter than a frame is not lost (the session holds it for a frame).
  inputChanged() {
    if (this.instance) this.instance.setInput(this.input());
  }

  runLiveFrame() {
    this.pollGamepads();
    this.instance.runFrames(1);
    this.dirty = true;
    return this.instance.takeAudio();
  }

  // The audio clock asks for frames: run them until enough sound waits.
  feedAudio() {
    if (!this.instance || this.replayingNow || !this.audio.running) return;
    let guard = 0;
    while (this.audio.wantsFrame() && guard++ < 8) this.audio.push(this.runLiveFrame());
  }

  // Without sound (before the first tap, or where the audio clock stops),
  // the display's clock paces the frames.
  animate(time) {
    requestAnimationFrame((next) => this.animate(next));
    if (this.instance && !this.replayingNow && !this.audio.running) {
      if (this.clockStart === null) {
        this.clockStart = time;
        this.clockFrames = 0;
      }
      const due = Math.floor(((time - this.clockStart) * PIXITONE_FRAME_RATE) / 1000);
      if (due - this.clockFrames > 4) {
        // Fell behind (a hidden tab, a slow device): go on from now.
        this.clockStart = time;
        this.clockFrames = 0;
      } else {
        while (this.clockFrames < due) {
          this.runLiveFrame();
          this.clockFrames++;
        }
      }
    }
    if (this.audio.running) this.clockStart = null;
    if (this.dirty && this.instance) {
      this.draw();
      this.showState();
    }
    if (this.take) this.updateTakeTime();
  }

  resize() {
    // The arrangement first: it decides how much room the screens get.
    const sideBySide = window.innerWidth > window.innerHeight;
    document.body.classList.toggle('landscape', sideBySide);
    const stage = document.getElementById('stage');
    const ratio = window.devicePixelRatio || 1;
    const rect = stage.getBoundingClientRect();
    let width = Math.max(1, Math.round(rect.width * ratio));
    let height = Math.max(1, Math.round(rect.height * ratio));
    let layout = pixitoneLayout(width, height, sideBySide, this.forcedScale);
    const whole = Math.max(1, Math.floor(layout.scale));
    if (layout.scale !== whole) {
      // Between whole steps: the canvas holds the screens at the nearest
      // whole step, sharp, and the browser's smooth filter takes it the rest
      // of the way to the page (off the page's own thread).
      width = Math.max(1, Math.round((width * whole) / layout.scale));
      height = Math.max(1, Math.round((height * whole) / layout.scale));
      layout = pixitoneLayout(width, height, sideBySide, whole);
    }
    // One canvas pixel a device pixel at whole steps; smooth in between.
    this.canvas.style.imageRendering = Math.round(rect.width * ratio) === width ? 'pixelated' : 'auto';
    const changed = this.canvas.width !== width || this.canvas.height !== height;
    if (changed) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    this.layout = layout;
    // The start hint over the middle of the upper screen, clear of the keyboard.
    const perCss = width / rect.width;
    const hint = document.getElementById('start-hint');
    hint.style.left = `${(layout.upper.x + layout.upper.w / 2) / perCss}px`;
    hint.style.top = `${(layout.upper.y + layout.upper.h / 2) / perCss}px`;
    this.dirty = true;
    this.cleared = false;
    // A resized canvas is blank until drawn again.
    if (changed && this.instance) this.draw();
  }

  // The screens at a whole step, nearest-neighbour (resize() picks the
  // canvas size that makes the step whole).
  draw() {
    const started = performance.now();
    this.dirty = false;
    const pixels = this.instance.screens();
    const layout = this.layout;
    const g = this.context2d;
    if (!this.cleared) {
      // The background around the screens changes only with the layout.
      g.fillStyle = '#16181d';
      g.fillRect(0, 0, layout.width, layout.height);
      this.cleared = true;
    }
    const screenBytes = PIXITONE_SCREEN_WIDTH * PIXITONE_SCREEN_HEIGHT * 4;
    g.imageSmoothingEnabled = false;
    [layout.upper, layout.lower].forEach((place, index) => {
      const source = this.sources[index];
      const image = new ImageData(
        new Uint8ClampedArray(pixels.subarray(index * screenBytes, (index + 1) * screenBytes)),
        PIXITONE_SCREEN_WIDTH,
      );
      source.context.putImageData(image, 0, 0);
      g.drawImage(source.canvas, place.x, place.y, place.w, place.h);
    });
    this.shownFrame = this.instance.frame;
    this.drawTime = Math.max(this.drawTime || 0, performance.now() - started);
    if (this.firstFrameAt === null) this.firstFrameAt = performance.now();
  }

  // The lower-screen pixel under a point of the page, or null off the screen.
  screenPixelAt(clientX, clientY) {
    const box = this.canvas.getBoundingClientRect();
    const ratio = this.canvas.width / box.width;
    const lower = this.layout.lower;
    const x = Math.floor(((clientX - box.left) * ratio - lower.x) / this.layout.scale);
    const y = Math.floor(((clientY - box.top) * ratio - lower.y) / this.layout.scale);
    if (x < 0 || y < 0 || x >= PIXITONE_SCREEN_WIDTH || y >= PIXITONE_SCREEN_HEIGHT) return null;
    return { x, y };
  }

  // Client coordinates of the centre of a lower-screen pixel (for tests).
  clientPointOf(x, y) {
    const box = this.canvas.getBoundingClientRect();
    const ratio = this.canvas.width / box.width;
    const lower = this.layout.lower;
    return {
      x: box.left + (lower.x + (x + 0.5) * this.layout.scale) / ratio,
      y: box.top + (lower.y + (y + 0.5) * this.layout.scale) / ratio,
    };
  }

  gesture() {
    if (!this.audio.running) this.startAudio();
  }

  bindInput() {
    const canvas = this.canvas;
    const fine = window.matchMedia('(hover: hover) and (pointer: fine)');
    document.body.classList.toggle('pointer-fine', fine.matches);
    document.addEventListener('pointerdown', (event) => {
      if (event.pointerType !== 'mouse' && document.body.classList.contains('pointer-fine')) {
        document.body.classList.remove('pointer-fine');
        this.resize();
      }
    }, { capture: true });
    const place = (event) => {
      const pixel = this.screenPixelAt(event.clientX, event.clientY);
      this.stylus.x = pixel ? pixel.x : null;
      this.stylus.y = pixel ? pixel.y : null;
      this.inputChanged();
    };
    canvas.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      this.gesture();
      if (this.stylus !== null || event.button > 0) return;  // one pointer at a time
      if (!this.screenPixelAt(event.clientX, event.clientY)) return;
      this.stylus = { pointerId: event.pointerId, x: null, y: null };
      place(event);
      canvas.setPointerCapture(event.pointerId);
    });
    canvas.addEventListener('pointermove', (event) => {
      if (this.stylus && event.pointerId === this.stylus.pointerId) place(event);
    });
    const lift = (event) => {
      if (this.stylus && event.pointerId === this.stylus.pointerId) {
        this.stylus = null;
        this.inputChanged();
      }
    };
    canvas.addEventListener('pointerup', lift);
    canvas.addEventListener('pointercancel', lift);
    canvas.addEventListener('lostpointercapture', lift);

    for (const element of document.querySelectorAll('[data-button]')) {
      const name = element.dataset.button;
      element.addEventListener('pointerdown', (event) => {
        event.preventDefault();
        this.gesture();
        element.setPointerCapture(event.pointerId);
        this.padButtons.set(event.pointerId, name);
        this.inputChanged();
        element.classList.add('held');
      });
      const release = (event) => {
        if (this.padButtons.get(event.pointerId) !== name) return;
        this.padButtons.delete(event.pointerId);
        this.inputChanged();
        if (![...this.padButtons.values()].includes(name)) element.classList.remove('held');
      };
      element.addEventListener('pointerup', release);
      element.addEventListener('pointercancel', release);
      element.addEventListener('lostpointercapture', release);
    }

    window.addEventListener('keydown', (event) => {
      const name = PixitoneKeys[event.code];
      if (event.target instanceof HTMLInputElement) return;
      this.gesture();
      if (this.playerControl(event)) {
        event.preventDefault();
        return;
      }
      if (!name || event.ctrlKey || event.metaKey || event.altKey) return;
      event.preventDefault();
      this.keyButtons.set(event.code, name);
      this.inputChanged();
    });
    window.addEventListener('keyup', (event) => {
      if (this.keyButtons.delete(event.code)) {
        event.preventDefault();
        this.inputChanged();
      }
    });
    window.addEventListener('blur', () => {
      this.keyButtons.clear();
      this.inputChanged();
    });
    for (const type of ['contextmenu', 'selectstart', 'dblclick']) {
      document.getElementById('app').addEventListener(type, (event) => event.preventDefault());
    }
    document.addEventListener('touchmove', (event) => event.preventDefault(), { passive: false });
    document.addEventListener('gesturestart', (event) => event.preventDefault());
  }

  // The desktop player's own keys that a page can have: F1 the keys,
  // Escape closes a box, F7 the lid, F9 a take, Ctrl+S saves, Ctrl+O opens.
  playerControl(event) {
    if (event.repeat) return false;
    const ctrl = event.ctrlKey || event.metaKey;
    const act = (action) => Promise.resolve(action()).catch((error) => pixitoneFail(error.message));
    if (event.code === 'F1' && !ctrl) {
      const help = document.getElementById('help-box');
      help.hidden = !help.hidden;
    } else if (event.code === 'Escape') {
      for (const box of document.querySelectorAll('.dialog')) box.hidden = true;
    } else if (event.code === 'F7' && !ctrl) {
      this.lidClosed = !this.lidClosed;
      this.inputChanged();
    } else if (event.code === 'F9' && !ctrl) {
      act(() => this.toggleTake());
    } else if (event.code === 'KeyS' && ctrl) {
      this.downloadSession();
    } else if (event.code === 'KeyO' && ctrl) {
      document.getElementById('open-file').click();
    } else {
      return false;
    }
    return true;
  }

  pollGamepads() {
    if (!navigator.getGamepads) return;
    let buttons = 0;
    for (const pad of navigator.getGamepads()) {
      if (!pad || pad.mapping !== 'standard') continue;
      for (const [index, name] of Object.entries(PixitoneGamepadButtons)) {
        if (pad.buttons[index] && pad.buttons[index].pressed) buttons |= PixitoneButtons[name];
      }
      const [x = 0, y = 0] = pad.axes;
      if (x < -0.5) buttons |= PixitoneButtons.LEFT;
      if (x > 0.5) buttons |= PixitoneButtons.RIGHT;
      if (y < -0.5) buttons |= PixitoneButtons.UP;
      if (y > 0.5) buttons |= PixitoneButtons.DOWN;
    }
    if (buttons !== this.gamepadButtons) {
      this.gamepadButtons = buttons;
      this.inputChanged();
    }
  }

  bindToolbar() {
    const on = (id, action) =>
      document.getElementById(id).addEventListener('click', (event) => {
        event.preventDefault();
        this.gesture();
        Promise.resolve(action()).catch((error) => pixitoneFail(error.message));
      });
    on('new', () => this.newSession());
    on('save', () => this.downloadSession());
    on('open', () => document.getElementById('open-file').click());
    on('take', () => this.toggleTake());
    on('share', () => this.share());
    on('help', () => {
      document.getElementById('help-box').hidden = !document.getElementById('help-box').hidden;
    });
    document.getElementById('open-file').addEventListener('change', (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (file) file.text().then((text) => this.openSession(text)).catch((error) => pixitoneFail(error.message));
    });
    document.getElementById('failure-close').addEventListener('click', () => {
      document.getElementById('failure').hidden = true;
      document.getElementById('failure-text').textContent = '';
    });
  }

  updateToolbar() {
    document.getElementById('take').textContent = this.take ? 'Stop take' : 'Take';
    document.getElementById('take').classList.toggle('recording', this.take !== null);
  }

  updateTakeTime() {
    const seconds = Math.floor((this.instance.frame - this.take.first) / PIXITONE_FRAME_RATE);
    document.getElementById('take').textContent = `Stop take ${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
  }

  // The state display, as in the desktop player: note, bands, R, drone,
  // duty, tracks.
  showState() {
    const state = this.instance.state();
    const marks = { idle: '-', waiting: 'wait', recording: 'rec', playing: 'play' };
    const text = `${state.note.padEnd(3)} ${String(state.hz).padStart(4)} Hz  ${state.bands} bands` +
      `${state.sharp ? '  R' : ''}${state.drone ? '  drone' : ''}  duty ${state.duty}/8  ` +
      ['A', 'B', 'X'].map((name, index) => `${name} ${marks[state.tracks[index]]}`).join('  ');
    const element = document.getElementById('state');
    if (element.textContent !== text) element.textContent = text;
  }

  showStatus(text) {
    const status = document.getElementById('status');
    status.textContent = text;
    status.hidden = text === '';
  }

  newSession() {
    return this.boot({});
  }

  // Opens a session or any input script: a fresh power-on replays it.
  async openSession(text) {
    // Checked on a scratch instance first, so that a bad file leaves the
    // session that is playing alone.
    const scratch = await PixitoneInstance.create();
    scratch.powerOn();
    scratch.replay(text, 0);
    await this.boot({ replay: text });
  }

  downloadSession() {
    this.download(`pixitone-${this.stamp()}.script`, new TextEncoder().encode(this.instance.session()), 'text/plain');
  }

  async toggleTake() {
    if (!this.take) {
      this.instance.startTake();
      this.take = { first: this.instance.frame };
      this.updateToolbar();
      return;
    }
    const { script, wav } = this.instance.finishTake();
    this.take = null;
    this.updateToolbar();
    const stamp = this.stamp();
    this.download(`pixitone-take-${stamp}.wav`, wav, 'audio/wav');
    this.download(`pixitone-take-${stamp}.script`, script, 'text/plain');
  }

  stamp() {
    return new Date().toISOString().replace(/[:.]/g, '-').slice(0, 19);
  }

  download(name, bytes, type) {
    this.downloads.push({ name, bytes });
    if (this.downloads.length > 4) this.downloads.shift();
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  saveSession() {
    if (!this.instance || this.replayingNow) return;
    const text = this.instance.session();
    if (text === this.savedText) return;
    try {
      localStorage.setItem('pixitone.session', text);
      this.savedText = text;
    } catch (error) {
      console.warn(`the session could not be saved: ${error.message}`);
    }
  }

  // The session's input, deflated, in the address's fragment.
  async shareLink() {
    const text = this.instance.session();
    const stream = new Blob([text]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
    let binary = '';
    for (const byte of bytes) binary += String.fromCharCode(byte);
    const encoded = btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    return `${location.origin}${location.pathname}#session=${encoded}`;
  }

  async share() {
    const link = await this.shareLink();
    let copied = false;
    try {
      await navigator.clipboard.writeText(link);
      copied = true;
    } catch (error) {
      copied = false;
    }
    const box = document.getElementById('share-box');
    document.getElementById('share-link').value = link;
    document.getElementById('share-note').textContent = copied ? 'Copied. Anyone who opens it hears this performance, then plays on.' : 'Copy this link:';
    box.hidden = false;
  }

  async sharedSession() {
    const match = /^#session=([A-Za-z0-9_-]+)$/.exec(location.hash);
    if (!match) return null;
    try {
      const base64 = match[1].replace(/-/g, '+').replace(/_/g, '/');
      const binary = atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
      const bytes = Uint8Array.from(binary, (char) => char.charCodeAt(0));
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
      return await new Response(stream).text();
    } catch (error) {
      pixitoneFail(`the shared link is damaged: ${error.message}`);
      return null;
    }
  }
}

// The test API: window.pixitone.
function pixitoneApi(page) {
  return {
    // `pixitone run` on a fresh machine of its own: {fifo, png, wav}.
    async runScript(text, frames) {
      const instance = await PixitoneInstance.create();
      return instance.runScript(text, frames);
    },
    // Frames run since the live machine's power-on; the canvas shows the
    // screens at the end of the last one.
    frame: () => page.instance.frame,
    // The frame whose end the canvas shows.
    shownFrame: () => page.shownFrame,
    // The WAV of what the page plays over the next `seconds`.
    async capture(seconds) {
      const samples = await page.audio.capture(seconds);
      return page.instance.wav(samples);
    },
    fifo: () => page.instance.fifo(),
    state: () => page.instance.state(),
    session: () => page.instance.session(),
    shareLink: () => page.shareLink(),
    replaying: () => page.replayingNow,
    // Power-ons of the live machine since the page loaded.
    powerOns: () => page.powerOns,
    layout: () => page.layout,
    clientPointOf: (x, y) => page.clientPointOf(x, y),
    audio: () => ({
      running: page.audio.running,
      sampleRate: page.audio.context ? page.audio.context.sampleRate : 0,
      baseLatency: page.audio.context ? page.audio.context.baseLatency : 0,
      outputLatency: page.audio.context ? page.audio.context.outputLatency : 0,
      addedLatencyMs: page.audio.addedLatencyMs(),
      targetFrames: page.audio.targetFrames,
      underruns: page.audio.underruns,
      missingFrames: page.audio.missingFrames,
      waiting: page.audio.waiting,
    }),
    firstFrameAt: () => page.firstFrameAt,
    // The last files the page offered for download: [{name, bytes}].
    downloads: () => page.downloads,
    drawTime: () => page.drawTime,
    saveSession: () => page.saveSession(),
    // Simulated frames per second: `frames` frames of a script on a fresh
    // machine, without drawing or sound.
    async benchmark(text, frames) {
      const instance = await PixitoneInstance.create();
      instance.powerOn();
      instance.replay(text, frames);
      const start = performance.now();
      while (instance.frame < frames) {
        instance.runFrames(Math.min(100, frames - instance.frame));
        instance.dropAudio();
      }
      const seconds = (performance.now() - start) / 1000;
      return { frames, seconds, framesPerSecond: frames / seconds };
    },
  };
}

if (typeof window !== 'undefined' && typeof document !== 'undefined') {
  window.addEventListener('error', (event) => pixitoneFail(event.message || String(event.error)));
  window.addEventListener('unhandledrejection', (event) =>
    pixitoneFail(event.reason && event.reason.message ? event.reason.message : String(event.reason)),
  );
  const start = () => {
    const page = new PixitonePage();
    window.pixitone = pixitoneApi(page);
    page.ready = page.init().then(() => {
      document.body.classList.add('ready');
      return true;
    });
    window.pixitone.ready = page.ready;
    if ('serviceWorker' in navigator && location.protocol !== 'file:') {
      navigator.serviceWorker.register('pixitone.js').catch((error) => console.info(`no offline cache: ${error.message}`));
    }
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
} else if (typeof ServiceWorkerGlobalScope !== 'undefined' && self instanceof ServiceWorkerGlobalScope) {
  // The offline cache: the page's three files, fetched from the network
  // while it answers (so a new build is picked up at once) and from the
  // cache when it does not.
  const cacheName = 'pixitone';
  const files = ['./', 'index.html', 'pixitone.js', 'pixitone.wasm'];
  self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(files)).then(() => self.skipWaiting()));
  });
  self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
  self.addEventListener('fetch', (event) => {
    if (event.request.method !== 'GET') return;
    event.respondWith(
      fetch(event.request)
        .then((response) => {
          if (response.ok) {
            const copy = response.clone();
            caches.open(cacheName).then((cache) => cache.put(event.request, copy));
          }
          return response;
        })
        .catch(() => caches.match(event.request, { ignoreSearch: true }).then((hit) => hit || Response.error())),
    );
  });
}
