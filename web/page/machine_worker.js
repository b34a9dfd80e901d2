// The simulated DS in a worker of its own: the page's thread only draws the
// screens and forwards input, so a busy or slow page cannot starve the
// sound. The worker runs the live machine paced by the audio clock (the
// processor's reports come to it directly, audio_output.js) or by its own
// clock while there is no sound, replays sessions in slices that report
// their progress and can be stopped, and answers the page's calls.
//
// Messages from the page: {type: 'init', wasm}, {type: 'audio', port,
// deviceFrames}, {type: 'input', input}, {type: 'midiIn', bytes} (a MIDI
// keyboard's message), {type: 'screens'} (the page wants the next frame's
// screens), {type: 'stopReplay'}, {type: 'save'} (the page is going away:
// save at once), {type: 'call', id, method, args}. To the page: {type:
// 'screens', ...} (with the piano roll's new columns and the keyboard's
// notices), {type: 'midi', words} (the MIDI output's messages, as each
// frame that makes them ends), {type: 'progress', frame, end}, {type:
// 'storage', problem} (why the session cannot be kept, null once it is
// again), {type: 'reply', id, value | error}.
//
// The worker keeps the session in the browser itself (session_store.js), a
// chunk at a time, so that the page's thread never holds its text.

class PixitoneMachineWorker {
  static kReplaySliceMs = 25;
  static kReplayScreensMs = 200;
  static kSaveMs = 1000;  // the session is kept at least this often while it changes

  constructor(scope) {
    this.scope = scope;
    this.wasm = null;
    this.instance = null;
    this.pacer = null;
    this.input = { buttons: 0, touching: false, x: 0, y: 0, lidClosed: false };
    this.replay = null;  // {end} while one runs
    this.stopRequested = false;
    this.screensWanted = true;
    this.spareScreens = null;
    this.clockStart = null;
    this.clockFrames = 0;
    this.store = new PixitoneSessionStore();
    this.owner = null;  // the name of the live power-on's session in the store
    this.savedAt = 0;
    this.saving = null;  // the save under way
    this.storageProblem = null;
    this.powerOns = 0;
    this.midiOut = false;  // whether the page sends what plays to a MIDI port
    this.notices = [];  // the MIDI keyboard's lines not yet shown
    this.ticking = null;  // the worker's own clock, from the first power-on
    this.yieldChannel = new MessageChannel();
    this.yieldResolvers = [];
    this.yieldChannel.port1.onmessage = () => this.yieldResolvers.shift()();
    scope.onmessage = (event) => this.receive(event.data);
  }

  post(message, transfer = []) {
    this.scope.postMessage(message, transfer);
  }

  receive(message) {
    switch (message.type) {
      case 'init':
        this.wasm = message.wasm;
        break;
      case 'audio':
        this.pacer = new PixitonePacer(message.port, message.deviceFrames);
        message.port.onmessage = (event) => {
          this.pacer.received(event.data, performance.now());
          this.step();
        };
        break;
      case 'input':
        this.input = message.input;
        if (this.instance) this.instance.setInput(this.input);
        break;
      case 'midiIn':
        if (this.instance) {
          this.instance.midiIn(message.bytes);
          this.notices.push(...this.instance.midiNotices());
        }
        break;
      case 'screens':
        // With the buffer of the screens before, to be filled again: a
        // frame's screens are 384 KiB, sixty times a second.
        if (message.buffer) this.spareScreens = new Uint8Array(message.buffer);
        this.screensWanted = true;
        break;
      case 'stopReplay':
        this.stopRequested = this.replay !== null;
        break;
      case 'save':
        this.save(true).catch(() => {});
        break;
      case 'call':
        Promise.resolve()
          .then(() => this[`call_${message.method}`](...message.args))
          .then(
            ({ value, transfer = [] } = {}) => this.post({ type: 'reply', id: message.id, value }, transfer),
            (error) => this.post({ type: 'reply', id: message.id, error: error && error.message ? error.message : String(error) }),
          );
        break;
      default:
        break;
    }
  }

  // Lets the page's messages in between two slices of work.
  yield() {
    return new Promise((resolve) => {
      this.yieldResolvers.push(resolve);
      this.yieldChannel.port2.postMessage(0);
    });
  }

  // A fresh power-on, replaying a session first when one is given:
  // {name, text} (bytes of a session file) or {name, packed} (a link's).
  // Throws the session core's message for one that cannot be replayed,
  // before anything runs.
  async call_boot(source) {
    if (this.pacer) this.pacer.pause();
    const instance = await PixitoneInstance.create(this.wasm);
    instance.powerOn();
    if (this.midiOut) {
      // The notes of the power-on before end; the new one's stream starts.
      if (this.instance) {
        this.instance.setMidiOut(false);
        this.sendMidi();
      }
      instance.setMidiOut(true);
    }
    let frames = 0;
    if (source && source.kept) {
      // The session kept in the browser, read here rather than on the
      // page's thread (none when the site's data was cleared meanwhile).
      const text = await this.store.read();
      source = text === null ? null : { name: source.name, text: new TextEncoder().encode(text) };
    }
    if (source) {
      let bytes = source.text;
      if (source.packed) {
        try {
          bytes = new TextEncoder().encode(instance.unpackSession(source.packed));
        } catch (error) {
          throw new Error(`the link is damaged: ${error.message}`);
        }
      }
      frames = instance.loadSession(source.name, bytes);
      instance.openLoaded();
    }
    this.instance = instance;
    this.sendMidi();
    this.owner = PixitoneSessionStore.newOwner();
    this.powerOns++;
    instance.setInput(this.input);
    this.clockStart = null;
    this.screensWanted = true;
    this.post({ type: 'booted', frame: 0, end: frames, powerOns: this.powerOns });
    if (instance.replaying) await this.runReplay(instance);
    this.sendScreens();
    this.save(true).catch(() => {});
    if (!this.ticking) this.ticking = setInterval(() => this.step(), 4);
    return { value: { frame: instance.frame, frames } };
  }

  // The replay to its end (or a stop), without sound, a slice at a time.
  async runReplay(instance) {
    const end = instance.replayEnd;
    this.replay = { end };
    let shownAt = 0;
    while (instance === this.instance && instance.replaying) {
      if (this.stopRequested) {
        instance.stopReplay();
        break;
      }
      const sliceStart = performance.now();
      while (instance.replaying && performance.now() - sliceStart < PixitoneMachineWorker.kReplaySliceMs) {
        instance.runFrames(Math.min(30, Math.max(1, end - instance.frame)));
        instance.dropAudio();
      }
      // The notes the replay leaves sounding, once it ends.
      this.sendMidi();
      this.post({ type: 'progress', frame: instance.frame, end });
      const now = performance.now();
      if (now - shownAt > PixitoneMachineWorker.kReplayScreensMs) {
        shownAt = now;
        this.sendScreens();
      }
      await this.yield();
    }
    this.stopRequested = false;
    this.replay = null;
    this.post({ type: 'progress', frame: instance.frame, end: null });
  }

  runLiveFrame() {
    this.instance.runFrames(1);
    this.sendMidi();
    if (this.screensWanted) this.sendScreens();
  }

  // The MIDI messages of the frames that ran, to the page as soon as they
  // are made.
  sendMidi() {
    if (!this.instance) return;
    const words = this.instance.takeMidi();
    if (words && this.midiOut) this.post({ type: 'midi', words }, [words.buffer]);
  }

  // The screens with what else the page shows at the display's rate: the
  // state display, the roll's columns since the last screens, the MIDI
  // keyboard's notices.
  sendScreens() {
    if (!this.instance) return;
    const pixels = this.instance.screens(this.spareScreens);
    this.spareScreens = null;
    this.screensWanted = false;
    this.notices.push(...this.instance.midiNotices());
    const roll = this.instance.takeRollColumns();
    const transfer = roll ? [pixels.buffer, roll.buffer] : [pixels.buffer];
    this.post({
      type: 'screens', pixels, frame: this.instance.frame, state: this.instance.state(),
      audio: this.pacer ? this.pacer.stats() : null, taking: this.instance.taking,
      roll, notices: this.notices.splice(0),
    }, transfer);
  }

  // Runs the frames that are due: as the audio clock asks while sound
  // runs, else by the worker's clock.
  step() {
    if (!this.instance || this.replay) return;
    const now = performance.now();
    if (this.pacer && this.pacer.running(now)) {
      this.clockStart = null;
      let guard = 0;
      while (this.pacer.wantsFrame() && guard++ < 8) {
        this.runLiveFrame();
        this.pacer.push(this.instance.takeAudio());
      }
    } else {
      if (this.pacer) this.pacer.pause();
      if (this.clockStart === null) {
        this.clockStart = now;
        this.clockFrames = 0;
      }
      const due = Math.floor(((now - this.clockStart) * PIXITONE_FRAME_RATE) / 1000);
      if (due - this.clockFrames > 4) {
        // Fell behind (a slow device): go on from now.
        this.clockStart = now;
        this.clockFrames = 0;
      } else {
        while (this.clockFrames < due) {
          this.runLiveFrame();
          this.instance.dropAudio();
          this.clockFrames++;
        }
      }
    }
    if (!this.saving) this.save(false).catch(() => {});
  }

  // Keeps the session in the browser: at least once a second while it
  // changes, or at once (`now`: after the saves under way). Resolves once
  // the store holds the session as it is now; rejects with why it cannot.
  save(now) {
    const time = performance.now();
    if (!now && time - this.savedAt < PixitoneMachineWorker.kSaveMs) return Promise.resolve();
    this.savedAt = time;
    const saving = (this.saving || Promise.resolve()).catch(() => {}).then(() => this.saveOnce());
    this.saving = saving;
    saving.finally(() => {
      if (this.saving === saving) this.saving = null;
    }).catch(() => {});
    return saving;
  }

  // One save: the header and the lines of the events that the store lacks
  // (all of them when it holds another power-on's session), taken from the
  // machine inside the store's transaction.
  async saveOnce() {
    const instance = this.instance;
    const owner = this.owner;
    if (!instance || this.replay) return;
    try {
      await this.store.save(owner, (kept) => {
        if (instance !== this.instance || this.replay) return null;
        const header = instance.sessionHeader();
        const count = instance.eventCount;
        const from = kept && kept.events <= count ? kept.events : null;
        if (from !== null && from === count && header === kept.header) return null;
        return { header, events: count, lines: instance.sessionLines(from === null ? 0 : from) };
      });
      this.storageFailed(null);
    } catch (error) {
      this.storageFailed(error);
      throw error;
    }
  }

  // Tells the page when keeping the session starts or stops failing.
  storageFailed(error) {
    const problem = error ? PixitoneSessionStore.describe(error) : null;
    if (problem === this.storageProblem) return;
    this.storageProblem = problem;
    if (problem) console.warn(`the session could not be kept: ${problem}`);
    this.post({ type: 'storage', problem });
  }

  call_session() {
    return { value: this.instance.session() };
  }

  // The page's MIDI output on or off: the messages that start the stream
  // (set-up and the notes sounding) or end it (every note off) in the
  // answer, after those of the frames before; with the output on, the
  // messages that end it, for a page that closes.
  call_midiOut(on) {
    this.sendMidi();
    this.midiOut = on;
    this.instance.setMidiOut(on);
    const words = this.instance.takeMidi() || new Uint32Array(0);
    const silence = on ? this.instance.midiSilence() : new Uint32Array(0);
    return { value: { words, silence }, transfer: [words.buffer, silence.buffer] };
  }

  call_rollStyle() {
    return { value: this.instance.rollStyle() };
  }

  // Answers once the store holds the session as it is now.
  async call_saveNow() {
    await this.save(true);
    return {};
  }

  call_fifo() {
    return { value: this.instance.fifo() };
  }

  call_packed() {
    const packed = this.instance.packedSession();
    return { value: packed, transfer: [packed.buffer] };
  }

  call_startTake() {
    this.instance.startTake();
    return { value: this.instance.frame };
  }

  call_finishTake(base) {
    const files = this.instance.finishTake(base);
    return { value: files, transfer: [files.script.buffer, files.wav.buffer, files.mid.buffer] };
  }

  call_wav(samples) {
    const wav = this.instance.wav(samples);
    return { value: wav, transfer: [wav.buffer] };
  }

  call_memory() {
    return {
      value: {
        wasmBytes: this.instance.memoryBytes,
        heapBytes: self.performance && performance.memory ? performance.memory.usedJSHeapSize : null,
      },
    };
  }

  // Plays `frames` frames at full speed on the live machine with busy input
  // of its own (drags across the keyboard, buttons now and then), without
  // sound: an hour of play in a minute, for memory checks.
  async call_play(frames) {
    const instance = this.instance;
    const start = performance.now();
    for (let count = 0; count < frames && instance === this.instance; count++) {
      const frame = instance.frame;
      const phase = frame % 240;
      const buttons = [0, 0x0001, 0, 0x0100, 0, 0x0004][Math.floor(frame / 240) % 6];
      instance.setInput({
        buttons: phase < 4 ? buttons : 0, touching: phase >= 20 && phase < 200,
        x: 10 + ((frame * 3) % 236), y: 120 + (frame % 50), lidClosed: false,
      });
      instance.runFrames(1);
      instance.dropAudio();
      if (count % 600 === 599) await this.yield();
    }
    instance.setInput(this.input);
    return { value: { frames, seconds: (performance.now() - start) / 1000 } };
  }

  // `pixitone run` on a fresh instance (the worker is one of its own).
  async call_runScript(bytes, frames) {
    const instance = await PixitoneInstance.create(this.wasm);
    const result = instance.runScript(bytes, frames);
    return { value: result, transfer: [result.png.buffer, result.wav.buffer] };
  }

  // `pixitone run --frames N --midi` on a fresh instance: a session's MIDI file.
  async call_runMidi(bytes, frames) {
    const instance = await PixitoneInstance.create(this.wasm);
    const midi = instance.runMidi(bytes, frames);
    return { value: midi, transfer: [midi.buffer] };
  }

  // Simulated frames per second: a session of the script's events and
  // `frames` frames replayed on a fresh instance, without drawing or sound.
  // The session's header gives its length, so that every frame runs as a
  // replay, as in a long saved session (the events of a short script would
  // otherwise end early and leave the rest to live input).
  async call_benchmark(text, frames) {
    const instance = await PixitoneInstance.create(this.wasm);
    instance.powerOn();
    const session = `# pixitone session: ${frames} frames from power-on\n${text}`;
    if (instance.loadSession('benchmark', new TextEncoder().encode(session)) !== frames) {
      throw new Error(`the benchmark's session does not replay ${frames} frames`);
    }
    instance.openLoaded();
    const start = performance.now();
    while (instance.frame < frames) {
      instance.runFrames(Math.min(100, frames - instance.frame));
      instance.dropAudio();
    }
    const seconds = (performance.now() - start) / 1000;
    return { value: { frames, seconds, framesPerSecond: frames / seconds } };
  }
}
