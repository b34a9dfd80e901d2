// The page around the simulated DS: screens on a canvas, the stylus from
// Pointer Events, buttons from keys, controllers and on-screen buttons, the
// start prompt that unlocks the sound, sessions in the browser's storage,
// replays with their progress, shared links and takes. The machine itself
// runs in a worker (machine_worker.js, reached through PixitoneMachine).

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

// The number of frames a session's script says it ran, from its first line
// (the desktop player's session files start the same way).
function pixitoneSessionFrames(text) {
  const match = /^# pixitone session: (\d{1,10}) frames/.exec(text);
  return match ? Number(match[1]) : 0;
}

// A restored session longer than this (half an hour of DS time) asks before
// it replays: a busy one replays at some forty times real time, so this is
// most of a minute of waiting.
const PIXITONE_ASK_FRAMES = 30 * 60 * 60;

// A replay shorter than this shows no progress.
const PIXITONE_QUIET_REPLAY_MS = 300;

// The page's way to the machine's worker: calls that answer with promises,
// and the screens, progress and session text it sends as it runs.
class PixitoneMachine {
  static compiled = null;

  // The module, compiled once for every worker; a clear message when it
  // cannot be fetched or compiled.
  static module() {
    if (!PixitoneMachine.compiled) {
      const url = new URL('pixitone.wasm', document.baseURI);
      PixitoneMachine.compiled = fetch(url)
        .then((response) => {
          if (!response.ok) throw new Error(`the server answered ${response.status} ${response.statusText}`);
          return WebAssembly.compileStreaming(response);
        })
        .catch((error) => {
          PixitoneMachine.compiled = null;
          throw new Error(`cannot load pixitone.wasm: ${error.message}`);
        });
    }
    return PixitoneMachine.compiled;
  }

  static async start(handlers = {}) {
    const wasm = await PixitoneMachine.module();
    return new PixitoneMachine(wasm, handlers);
  }

  constructor(wasm, handlers) {
    this.worker = new Worker(PIXITONE_SCRIPT_URL || 'pixitone.js');
    this.handlers = handlers;
    this.calls = new Map();
    this.nextId = 1;
    this.worker.onmessage = (event) => this.receive(event.data);
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.failed(new Error(`the simulated DS stopped: ${event.message || 'its worker failed'}`));
    };
    this.worker.postMessage({ type: 'init', wasm });
  }

  failed(error) {
    for (const { reject } of this.calls.values()) reject(error);
    this.calls.clear();
    if (this.handlers.failed) this.handlers.failed(error);
  }

  receive(message) {
    if (message.type === 'reply') {
      const call = this.calls.get(message.id);
      this.calls.delete(message.id);
      if (!call) return;
      if ('error' in message) call.reject(new Error(message.error));
      else call.resolve(message.value);
    } else if (this.handlers[message.type]) {
      this.handlers[message.type](message);
    }
  }

  call(method, args = [], transfer = []) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.calls.set(id, { resolve, reject });
      this.worker.postMessage({ type: 'call', id, method, args }, transfer);
    });
  }

  send(message, transfer = []) {
    this.worker.postMessage(message, transfer);
  }

  stop() {
    this.worker.terminate();
    this.failed(new Error('stopped'));
  }
}

// A call on a worker of its own, ended after it: `pixitone run` and
// benchmarks, which would hold up the live machine's sound.
async function pixitoneCallAlone(method, args) {
  const machine = await PixitoneMachine.start();
  try {
    return await machine.call(method, args);
  } finally {
    machine.stop();
  }
}

// A take's or a session's file name as the desktop player gives it:
// pixitone-KINDYYYYMMDD-HHMMSS, local time.
function pixitoneFileBase(kind, date = new Date()) {
  const two = (value) => String(value).padStart(2, '0');
  return `pixitone-${kind}${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}-` +
    `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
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

// Where the screens go on a turned phone: side by side, the lower screen (the
// keyboard) as large as the canvas allows with room for the upper one at a
// third of the width at least.
function pixitoneLowerFirstLayout(width, height) {
  const gap = Math.round(PIXITONE_GAP * 2);
  // Sizes in steps of 4x3 canvas pixels keep both screens' shape exact.
  const unit = Math.floor(Math.min(height / PIXITONE_SCREEN_HEIGHT, (width - gap) / (PIXITONE_SCREEN_WIDTH * 1.34)) * 64);
  const w = 4 * unit;
  const h = 3 * unit;
  const upperUnit = Math.min(unit, Math.floor((width - w - gap) / 4));
  const uw = 4 * upperUnit;
  const uh = 3 * upperUnit;
  const x0 = Math.floor((width - w - uw - gap) / 2);
  const y0 = Math.floor((height - h) / 2);
  const upper = { x: x0, y: y0, w: uw, h: uh };
  const lower = { x: x0 + uw + gap, y: y0, w, h };
  return { scale: w / PIXITONE_SCREEN_WIDTH, upperScale: uw / PIXITONE_SCREEN_WIDTH, upper, lower, sideBySide: true,
           width, height, lowerFirst: true };
}

// Where the screens go on the canvas, in canvas (device) pixels, and the
// piano roll under them: at least `rollRows` screen pixels high, and the
// height left over by the screens' scale up to `rollMostRows`.
function pixitoneLayout(width, height, sideBySide, forcedScale, rollRows = 0, rollMostRows = rollRows) {
  const sw = sideBySide ? 2 * PIXITONE_SCREEN_WIDTH + PIXITONE_GAP : PIXITONE_SCREEN_WIDTH;
  const screensHeight = sideBySide ? PIXITONE_SCREEN_HEIGHT : 2 * PIXITONE_SCREEN_HEIGHT + PIXITONE_GAP;
  const sh = screensHeight + (rollRows > 0 ? PIXITONE_GAP + rollRows : 0);
  let scale = forcedScale || Math.min(width / sw, height / sh);
  // A whole step when one is near: every screen pixel the same size.
  if (!forcedScale && scale >= 1 && Math.floor(scale) / scale >= 0.9) scale = Math.floor(scale);
  const w = PIXITONE_SCREEN_WIDTH * scale;
  const h = PIXITONE_SCREEN_HEIGHT * scale;
  const rollExtra = rollRows > 0 ? Math.max(0, Math.min(height - sh * scale, (rollMostRows - rollRows) * scale)) : 0;
  const x0 = Math.floor((width - sw * scale) / 2);
  const y0 = Math.floor((height - sh * scale - rollExtra) / 2);
  const upper = { x: x0, y: y0, w, h };
  const lower = sideBySide
    ? { x: x0 + Math.round((PIXITONE_SCREEN_WIDTH + PIXITONE_GAP) * scale), y: y0, w, h }
    : { x: x0, y: y0 + Math.round((PIXITONE_SCREEN_HEIGHT + PIXITONE_GAP) * scale), w, h };
  const roll = rollRows > 0
    ? { x: x0, y: y0 + Math.round((screensHeight + PIXITONE_GAP) * scale), w: Math.round(sw * scale),
        h: Math.floor(rollRows * scale + rollExtra) }
    : null;
  return { scale, upper, lower, sideBySide, width, height, roll };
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
      const context = canvas.getContext('2d');
      return { canvas, context, image: context.createImageData(PIXITONE_SCREEN_WIDTH, PIXITONE_SCREEN_HEIGHT) };
    });
    this.audio = new PixitoneAudio();
    this.machine = null;
    this.hasScreens = false;
    this.spareScreens = null;  // the buffer of the last screens, for the worker to fill again
    this.frame = 0;      // the frame they end
    this.machineState = null;
    this.audioStats = null;
    this.stylus = null;  // {pointerId, x, y} while a pointer holds the lower screen
    this.keyButtons = new Map();
    this.padButtons = new Map();  // pointerId -> button name
    this.gamepadButtons = 0;
    this.layout = null;
    this.forcedScale = Number(new URLSearchParams(location.search).get('scale')) || 0;
    this.dirty = true;
    this.firstFrameAt = null;
    this.shownFrame = 0;
    this.replayProgress = null;  // {frame, end} while a replay runs
    this.replayBegan = 0;
    this.take = null;
    this.store = new PixitoneSessionStore();  // the machine's worker writes it; the page reads its header
    this.storageNote = '';  // why the session is not being kept, while it is not
    this.downloads = [];  // the last few files offered for download
    this.powerOns = 0;
    this.lidClosed = false;
    this.screensAsked = false;
    this.roll = new PixitoneRoll(document.getElementById('roll'));
    this.midi = null;
    this.noticeTimer = null;
  }

  async init() {
    this.bindInput();
    this.bindToolbar();
    window.addEventListener('resize', () => this.resize());
    if (window.ResizeObserver) new ResizeObserver(() => this.resize()).observe(document.getElementById('stage'));
    this.resize();
    this.machine = await PixitoneMachine.start({
      screens: (message) => this.screensArrived(message),
      progress: (message) => this.progressArrived(message),
      storage: (message) => this.storageChanged(message.problem),
      booted: (message) => {
        this.powerOns = message.powerOns;
        this.frame = 0;
        this.roll.clear();
        // A new power-on's stream starts at its first frame.
        if (this.midi && this.midi.output) this.midi.from = 0;
      },
      midi: (message) => this.midi.send(message.words),
      failed: (error) => pixitoneFail(error.message),
    });
    this.midi = new PixitoneMidi(this.machine, () => this.updateMidiBox());
    this.startAudio();
    // Drawing starts at once: a replay shows its progress as it goes.
    requestAnimationFrame((time) => this.animate(time));
    let shared = null;
    try {
      shared = await PixitoneLink.read(location.hash);
    } catch (error) {
      pixitoneFail(`${error.message}; Pixitone starts afresh.`);
    }
    if (location.hash) history.replaceState(null, '', location.pathname + location.search);
    let source = null;
    // A session in localStorage is one that a page kept there before the
    // store (or one put there by hand): it goes first, and once the store
    // holds what replayed it, it goes.
    let legacy = false;
    if (shared) {
      source = shared.packed ? { name: 'link', packed: shared.packed } : { name: 'link', text: shared.text };
    } else {
      let header = null;
      try {
        const text = localStorage.getItem(PixitoneSessionStore.kLegacyKey);
        if (text !== null) source = { name: 'session', text: new TextEncoder().encode(text) };
        header = text;
        legacy = text !== null;
      } catch (error) {
        console.warn(`no session in localStorage: ${error.message}`);
      }
      if (!legacy) {
        try {
          header = await this.store.header();
        } catch (error) {
          pixitoneFail(`The saved session could not be read (${PixitoneSessionStore.describe(error)}); Pixitone starts afresh.`);
        }
        if (header !== null) source = { name: 'session', kept: true };
      }
      if (header !== null && pixitoneSessionFrames(header) > PIXITONE_ASK_FRAMES && !(await this.askToResume(header))) {
        source = null;
      }
    }
    try {
      await this.boot(source);
    } catch (error) {
      // A session that cannot be replayed (damaged storage, a bad link)
      // must not keep the instrument from starting.
      if (!source) throw error;
      pixitoneFail(`${shared ? 'The shared session' : 'The saved session'} could not be replayed ` +
                   `(${error.message}); Pixitone starts afresh.`);
      await this.boot(null);
    }
    if (legacy) {
      try {
        await this.saveSession();
        localStorage.removeItem(PixitoneSessionStore.kLegacyKey);
      } catch (error) {
        console.warn(`the session stays in localStorage: ${error.message}`);
      }
    }
    const saveNow = () => this.machine.send({ type: 'save' });
    window.addEventListener('pagehide', saveNow);
    window.addEventListener('pagehide', () => this.midi.hangUp());
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') saveNow();
    });
  }

  // A long session kept from before (its header): replay it, or start afresh?
  askToResume(header) {
    const minutes = Math.round(pixitoneSessionFrames(header) / PIXITONE_FRAME_RATE / 60);
    const box = document.getElementById('resume-box');
    document.getElementById('resume-note').textContent =
      `The session kept in this browser has ${minutes} minutes of play. Replaying it takes a while.`;
    box.hidden = false;
    return new Promise((resolve) => {
      const answer = (value) => () => {
        box.hidden = true;
        resolve(value);
      };
      document.getElementById('resume-yes').onclick = answer(true);
      document.getElementById('resume-no').onclick = answer(false);
    });
  }

  // A fresh power-on, optionally replaying a session at full speed first
  // ({name, text} or {name, packed}); throws what is wrong with it.
  async boot(source) {
    const booted = await this.machine.call('boot', [source]);
    if (!this.roll.style) this.roll.setStyle(await this.machine.call('rollStyle'));
    this.take = null;
    this.updateToolbar();
    this.replayProgress = null;
    this.frame = Math.max(this.frame, booted.frame);
    this.showStatus(this.storageNote);
    this.dirty = true;
    this.inputChanged();
  }

  // A replay's progress shows once it has run a moment: a short one
  // passes without a flash of the bar.
  progressArrived({ frame, end }) {
    if (end !== null && this.replayProgress === null) this.replayBegan = performance.now();
    this.replayProgress = end === null ? null : { frame, end };
    this.frame = frame;
    document.getElementById('replay-stop').hidden = !this.showsProgress;
    this.dirty = true;
  }

  get showsProgress() {
    return this.replayProgress !== null && performance.now() - this.replayBegan > PIXITONE_QUIET_REPLAY_MS;
  }

  // The screens go to their canvases at once; their buffer goes back to
  // the worker with the next request.
  screensArrived(message) {
    const screenBytes = PIXITONE_SCREEN_WIDTH * PIXITONE_SCREEN_HEIGHT * 4;
    this.sources.forEach((source, index) => {
      source.image.data.set(message.pixels.subarray(index * screenBytes, (index + 1) * screenBytes));
      source.context.putImageData(source.image, 0, 0);
    });
    this.hasScreens = true;
    this.spareScreens = message.pixels.buffer;
    this.frame = message.frame;
    this.machineState = message.state;
    if (message.audio) this.audioStats = message.audio;
    if (message.roll) this.roll.add(message.roll);
    if (message.notices && message.notices.length) this.showNotice(message.notices.join('\n'));
    this.screensAsked = false;
    this.dirty = true;
  }

  get replayingNow() {
    return this.replayProgress !== null;
  }

  // Makes the sound's context at once (it starts suspended where the
  // browser wants a user activation first) and joins its processor to the
  // machine; the start prompt shows while it is locked.
  startAudio() {
    this.audio.onRunning = () => this.updateStartHint();
    this.audio
      .create((port, deviceFrames) => this.machine.send({ type: 'audio', port, deviceFrames }, [port]))
      .then(() => this.audio.resume(), (error) => console.warn(`no sound: ${error.message}`))
      .then(() => this.updateStartHint());
  }

  updateStartHint() {
    document.getElementById('start-hint').hidden = this.audio.running || this.audio.context === null;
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
    if (this.machine) this.machine.send({ type: 'input', input: this.input() });
  }

  // The display's clock: the latest screens drawn, the next asked for.
  animate(time) {
    requestAnimationFrame((next) => this.animate(next));
    this.pollGamepads();
    if (this.dirty && this.hasScreens) {
      this.draw();
      this.showState();
    }
    const rollStarted = performance.now();
    if (this.roll.draw()) this.rollDrawTime = Math.max(this.rollDrawTime || 0, performance.now() - rollStarted);
    if (!this.screensAsked && this.machine) {
      this.screensAsked = true;
      const buffer = this.spareScreens;
      this.spareScreens = null;
      this.machine.send({ type: 'screens', buffer }, buffer ? [buffer] : []);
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
    // A turned phone: the keyboard as large as it goes, every canvas pixel a
    // device pixel.
    const fine = document.body.classList.contains('pointer-fine');
    const lowerFirst = sideBySide && !this.forcedScale && !fine;
    // The roll under the screens, smaller where fingers play; a turned
    // phone gives the keyboard all of its height instead.
    const rollRows = lowerFirst ? 0 : PixitoneRoll.rows(!fine);
    const rollMostRows = PixitoneRoll.rows(false);
    let layout = lowerFirst ? pixitoneLowerFirstLayout(width, height)
                            : pixitoneLayout(width, height, sideBySide, this.forcedScale, rollRows, rollMostRows);
    const whole = Math.max(1, Math.floor(layout.scale));
    if (!lowerFirst && layout.scale !== whole) {
      // Between whole steps: the canvas holds the screens at the nearest
      // whole step, sharp, and the browser's smooth filter takes it the rest
      // of the way to the page (off the page's own thread).
      width = Math.max(1, Math.round((width * whole) / layout.scale));
      height = Math.max(1, Math.round((height * whole) / layout.scale));
      layout = pixitoneLayout(width, height, sideBySide, whole, rollRows, rollMostRows);
    }
    // One canvas pixel a device pixel at whole steps; smooth in between.
    this.canvas.style.imageRendering = Math.round(rect.width * ratio) === width ? 'pixelated' : 'auto';
    this.canvas.classList.toggle('lower-first', lowerFirst);
    const changed = this.canvas.width !== width || this.canvas.height !== height;
    if (changed) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    this.layout = layout;
    this.placeRoll(rect, width, !fine);
    this.dirty = true;
    this.cleared = false;
    // A resized canvas is blank until drawn again.
    if (changed && this.hasScreens) this.draw();
  }

  // The roll's canvas over its place in the layout, in CSS pixels of the stage.
  placeRoll(stageRect, canvasWidth, compact) {
    const roll = this.layout.roll;
    if (!roll) {
      this.roll.place(null);
      return;
    }
    const css = stageRect.width / canvasWidth;
    this.roll.place({ x: roll.x * css, y: roll.y * css, w: roll.w * css, h: roll.h * css }, this.layout.scale * css, compact);
  }

  // The screens at a whole step, nearest-neighbour (resize() picks the
  // canvas size that makes the step whole), and a replay's progress.
  draw() {
    const started = performance.now();
    this.dirty = false;
    const layout = this.layout;
    const g = this.context2d;
    if (!this.cleared) {
      // The background around the screens changes only with the layout.
      g.fillStyle = '#16181d';
      g.fillRect(0, 0, layout.width, layout.height);
      this.cleared = true;
    }
    g.imageSmoothingEnabled = false;
    [layout.upper, layout.lower].forEach((place, index) => {
      g.drawImage(this.sources[index].canvas, place.x, place.y, place.w, place.h);
    });
    if (this.showsProgress) this.drawProgress(this.replayProgress);
    this.shownFrame = this.frame;
    this.drawTime = Math.max(this.drawTime || 0, performance.now() - started);
    if (this.firstFrameAt === null) this.firstFrameAt = performance.now();
  }

  // A bar across the lower screen: the frame the replay is at, of how many.
  drawProgress({ frame, end }) {
    const g = this.context2d;
    const lower = this.layout.lower;
    const unit = Math.max(1, lower.h / 192);
    const bar = { x: lower.x + 12 * unit, y: lower.y + lower.h / 2 - 14 * unit, w: lower.w - 24 * unit, h: 28 * unit };
    const done = end > 0 ? Math.min(1, frame / end) : 0;
    g.fillStyle = 'rgba(0, 0, 0, 0.75)';
    g.fillRect(bar.x - 4 * unit, bar.y - 22 * unit, bar.w + 8 * unit, bar.h + 30 * unit);
    g.fillStyle = '#343844';
    g.fillRect(bar.x, bar.y, bar.w, bar.h);
    g.fillStyle = '#f2c14e';
    g.fillRect(bar.x, bar.y, Math.round(bar.w * done), bar.h);
    g.fillStyle = '#e8e8ea';
    g.font = `${Math.round(11 * unit)}px system-ui, sans-serif`;
    g.textBaseline = 'bottom';
    g.fillText(`Replaying: frame ${frame} of ${end} (${Math.floor(done * 100)}%)`, bar.x, bar.y - 4 * unit);
    this.cleared = false;  // the box spills past the screen's edge in small layouts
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

  // Every user activation resumes the sound (a lift, a click, a key:
  // browsers do not count a pointerdown).
  gesture() {
    if (!this.audio.running) this.audio.resume();
  }

  bindInput() {
    const canvas = this.canvas;
    for (const type of ['pointerup', 'touchend', 'click', 'keydown', 'mouseup']) {
      document.addEventListener(type, () => this.gesture(), { capture: true });
    }
    // The start prompt takes the first touch while the sound is locked: its
    // lift unlocks the sound, and no note is played into silence.
    const prompt = document.getElementById('start-hint');
    for (const type of ['pointerdown', 'pointermove', 'pointerup']) {
      prompt.addEventListener(type, (event) => {
        event.preventDefault();
        event.stopPropagation();
        if (type === 'pointerup') this.gesture();
      });
    }
    document.getElementById('replay-stop').addEventListener('click', (event) => {
      event.preventDefault();
      this.machine.send({ type: 'stopReplay' });
    });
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
    on('midi', () => {
      const box = document.getElementById('midi-box');
      box.hidden = !box.hidden;
      this.updateMidiBox();
    });
    on('midi-connect', () => this.midi.connect());
    on('midi-file', () => this.downloadMidi());
    document.getElementById('midi-out').addEventListener('change', (event) => {
      this.midi.chooseOutput(event.target.value).catch((error) => pixitoneFail(error.message));
    });
    document.getElementById('midi-in').addEventListener('change', (event) => this.midi.chooseInput(event.target.value));
    on('help', () => {
      document.getElementById('help-box').hidden = !document.getElementById('help-box').hidden;
    });
    document.getElementById('open-file').addEventListener('change', (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (file) {
        file.arrayBuffer().then((data) => this.openSession(file.name, new Uint8Array(data)))
          .catch((error) => pixitoneFail(error.message));
      }
    });
    document.getElementById('failure-close').addEventListener('click', () => {
      document.getElementById('failure').hidden = true;
      document.getElementById('failure-text').textContent = '';
    });
  }

  updateToolbar() {
    document.getElementById('take').textContent = this.take ? 'Stop 0:00' : 'Take';
    document.getElementById('take').classList.toggle('recording', this.take !== null);
  }

  updateTakeTime() {
    const seconds = Math.max(0, Math.floor((this.frame - this.take.first) / PIXITONE_FRAME_RATE));
    document.getElementById('take').textContent = `Stop ${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
  }

  // The state display, as in the desktop player: note, bands, R, drone,
  // duty, tracks.
  showState() {
    const state = this.machineState;
    if (!state) return;
    const marks = { idle: '-', waiting: 'wait', recording: 'rec', playing: 'play' };
    const text = `${state.note.padEnd(3)} ${String(state.hz).padStart(4)} Hz  ${state.bands} bands` +
      `${state.sharp ? '  R' : ''}${state.drone ? '  drone' : ''}  duty ${state.duty}/8  ` +
      ['A', 'B', 'X'].map((name, index) => `${name} ${marks[state.tracks[index]]}`).join('  ');
    const element = document.getElementById('state');
    if (element.textContent !== text) element.textContent = text;
  }

  showStatus(text) {
    clearTimeout(this.noticeTimer);
    const status = document.getElementById('status');
    status.textContent = text;
    status.hidden = text === '';
  }

  // A message for a few seconds, as the desktop player's strip shows them.
  showNotice(text) {
    this.showStatus(text);
    this.noticeTimer = setTimeout(() => this.showStatus(''), 4000);
  }

  // The MIDI box as things are: whether the browser has Web MIDI, the
  // ports once the page may use them, the choices.
  updateMidiBox() {
    const midi = this.midi;
    const connected = midi !== null && midi.access !== null;
    document.getElementById('midi-connect').hidden = !PixitoneMidi.supported || connected;
    document.getElementById('midi-ports').hidden = !connected;
    document.getElementById('midi-note').textContent = !PixitoneMidi.supported
      ? 'This browser has no Web MIDI: the session still downloads as a MIDI file.'
      : connected ? 'Out: channel 1 the live tone, 2 to 4 tracks A, B and X, 5 the drone. In: a keyboard plays the lower screen.'
        : 'Pixitone asks the browser for MIDI access when you choose to use devices.';
    if (!connected) return;
    for (const [id, kind, chosen] of [['midi-out', 'output', midi.output], ['midi-in', 'input', midi.input]]) {
      const select = document.getElementById(id);
      const options = [['', 'Off'], ...midi.ports(kind).map((port) => [port.id, port.name || port.id])];
      select.replaceChildren(...options.map(([value, label]) => new Option(label, value)));
      select.value = chosen ? chosen.id : '';
    }
  }

  newSession() {
    return this.boot(null);
  }

  // Opens a session or any input script (its bytes): a fresh power-on
  // replays it. A file that cannot be replayed is refused before the
  // machine that plays is replaced: it plays on.
  openSession(name, bytes) {
    return this.boot({ name, text: bytes });
  }

  async downloadSession() {
    const text = await this.machine.call('session');
    this.download(`${pixitoneFileBase('session-')}.script`, new TextEncoder().encode(text), 'text/plain');
  }

  async toggleTake() {
    if (!this.take) {
      this.take = { first: this.frame };
      this.take.first = await this.machine.call('startTake');
      this.updateToolbar();
      return;
    }
    const base = pixitoneFileBase('take-');
    this.take = null;
    this.updateToolbar();
    const { script, wav, mid } = await this.machine.call('finishTake', [base]);
    this.download(`${base}.wav`, wav, 'audio/wav');
    this.download(`${base}.script`, script, 'text/plain');
    this.download(`${base}.mid`, mid, 'audio/midi');
  }

  // The session as a Standard MIDI File: `pixitone run SESSION --frames N
  // --midi` on a machine of its own, so that the live one plays on.
  async downloadMidi() {
    const text = await this.machine.call('session');
    const midi = await pixitoneCallAlone('runMidi', [new TextEncoder().encode(text), pixitoneSessionFrames(text)]);
    this.download(`${pixitoneFileBase('session-')}.mid`, midi, 'audio/midi');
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

  // Said on the page while the worker cannot keep the session, so that
  // the player knows to save it.
  storageChanged(problem) {
    this.storageNote = problem ? `This browser is not keeping the session (${problem}): Save downloads it.` : '';
    this.showStatus(this.storageNote);
  }

  // Resolves once the browser keeps the session as it is now.
  async saveSession() {
    await this.machine.call('saveNow');
  }

  // A link that replays the session: its compact bytes in the fragment.
  async shareLink() {
    const packed = await this.machine.call('packed');
    return `${location.origin}${location.pathname}${await PixitoneLink.fragment(packed)}`;
  }

  // The system's share sheet where there is one, else the clipboard, else
  // the link to copy by hand.
  async share() {
    const link = await this.shareLink();
    if (navigator.share) {
      try {
        await navigator.share({ title: 'Pixitone', text: 'A performance on Pixitone', url: link });
        return;
      } catch (error) {
        if (error.name === 'AbortError') return;
      }
    }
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
}

// The test API: window.pixitone.
function pixitoneApi(page) {
  const bytesOf = (text) => (typeof text === 'string' ? new TextEncoder().encode(text) : text);
  return {
    // `pixitone run` on a fresh machine of its own: {fifo, png, wav}.
    runScript: (text, frames) => pixitoneCallAlone('runScript', [bytesOf(text), frames]),
    // Frames run since the live machine's power-on; the canvas shows the
    // screens at the end of the last one.
    frame: () => page.frame,
    // The frame whose end the canvas shows.
    shownFrame: () => page.shownFrame,
    // The WAV of what the page plays over the next `seconds`.
    async capture(seconds) {
      const samples = await page.audio.capture(seconds);
      return page.machine.call('wav', [samples], [samples.buffer]);
    },
    fifo: () => page.machine.call('fifo'),
    state: () => page.machineState,
    session: () => page.machine.call('session'),
    shareLink: () => page.shareLink(),
    replaying: () => page.replayingNow,
    // {frame, end} while a replay runs.
    replayProgress: () => page.replayProgress,
    stopReplay: () => page.machine.send({ type: 'stopReplay' }),
    // Power-ons of the live machine since the page loaded.
    powerOns: () => page.powerOns,
    layout: () => page.layout,
    clientPointOf: (x, y) => page.clientPointOf(x, y),
    audio: () => ({
      running: page.audio.running,
      sampleRate: page.audio.context ? page.audio.context.sampleRate : 0,
      baseLatency: page.audio.context ? page.audio.context.baseLatency : 0,
      outputLatency: page.audio.context ? page.audio.context.outputLatency : 0,
      addedLatencyMs: 0, targetFrames: 0, underruns: 0, missingFrames: 0, waiting: 0,
      ...(page.audioStats || {}),
    }),
    firstFrameAt: () => page.firstFrameAt,
    // The MIDI devices in use: port names (null for off) and the frame the
    // output's stream started at.
    midi: () => ({
      supported: PixitoneMidi.supported,
      connected: page.midi !== null && page.midi.access !== null,
      output: page.midi && page.midi.output ? page.midi.output.name : null,
      input: page.midi && page.midi.input ? page.midi.input.name : null,
      outputFrom: page.midi ? page.midi.from : null,
    }),
    // The last files the page offered for download: [{name, bytes}].
    downloads: () => page.downloads,
    drawTime: () => page.drawTime,
    // The longest the piano roll took to draw, in milliseconds.
    rollDrawTime: () => page.rollDrawTime,
    saveSession: () => page.saveSession(),
    // The session the browser keeps, read from its store: its text or null.
    keptSession: () => page.store.read(),
    // Bytes of the machine's WebAssembly memory and of the page's and the
    // worker's JavaScript heaps (where the browser tells).
    async memory() {
      const machine = await page.machine.call('memory');
      return { ...machine, pageHeapBytes: performance.memory ? performance.memory.usedJSHeapSize : null };
    },
    // `frames` frames of busy play on the live machine at full speed.
    play: (frames) => page.machine.call('play', [frames]),
    // Simulated frames per second: `frames` frames of a script on a fresh
    // machine, without drawing or sound.
    benchmark: (text, frames) => pixitoneCallAlone('benchmark', [text, frames]),
  };
}

// The page's script is also its machine's worker and its offline cache.
const PIXITONE_SCRIPT_URL = typeof document !== 'undefined' && document.currentScript ? document.currentScript.src : null;

function pixitoneStartPage() {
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
    // A page that cannot start says why on the page (pixitoneFail above).
    page.ready.catch((error) => pixitoneFail(error.message));
    window.pixitone.ready = page.ready;
    if ('serviceWorker' in navigator && location.protocol !== 'file:') {
      navigator.serviceWorker.register('pixitone.js').catch((error) => console.info(`no offline cache: ${error.message}`));
    }
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
}
