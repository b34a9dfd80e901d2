// The simulated DS in a worker of its own: the page's thread only draws the
// screens and forwards input, so a busy or slow page cannot starve the
// sound. The worker runs the live machine paced by the audio clock (the
// processor's reports come to it directly, audio_output.js) or by its own
// clock while there is no sound, replays sessions in slices that report
// their progress and can be stopped, and answers the page's calls.
//
// Messages from the page: {type: 'init', wasm}, {type: 'audio', port,
// deviceFrames}, {type: 'input', input}, {type: 'screens'} (the page wants
// the next frame's screens), {type: 'stopReplay'}, {type: 'call', id,
// method, args}. To the page: {type: 'screens', ...}, {type: 'progress',
// frame, end}, {type: 'session', header, lines, full}, {type: 'reply', id,
// value | error}.

class PixitoneMachineWorker {
  static kReplaySliceMs = 25;
  static kReplayScreensMs = 200;
  static kSaveMs = 1000;  // the session goes to the page's storage at least this often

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
    this.savedAt = 0;
    this.savedInstance = null;  // what the page has of the session: whose, how many events, which header
    this.savedEvents = 0;
    this.savedHeader = null;
    this.powerOns = 0;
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
      case 'screens':
        // With the buffer of the screens before, to be filled again: a
        // frame's screens are 384 KiB, sixty times a second.
        if (message.buffer) this.spareScreens = new Uint8Array(message.buffer);
        this.screensWanted = true;
        break;
      case 'stopReplay':
        this.stopRequested = this.replay !== null;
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
    let frames = 0;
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
    this.powerOns++;
    instance.setInput(this.input);
    this.clockStart = null;
    this.screensWanted = true;
    this.post({ type: 'booted', frame: 0, end: frames, powerOns: this.powerOns });
    if (instance.replaying) await this.runReplay(instance);
    this.sendScreens();
    this.save(true);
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
    if (this.screensWanted) this.sendScreens();
  }

  sendScreens() {
    if (!this.instance) return;
    const pixels = this.instance.screens(this.spareScreens);
    this.spareScreens = null;
    this.screensWanted = false;
    this.post({
      type: 'screens', pixels, frame: this.instance.frame, state: this.instance.state(),
      audio: this.pacer ? this.pacer.stats() : null, taking: this.instance.taking,
    }, [pixels.buffer]);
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
    this.save(false);
  }

  // The session for the page's storage, at least once a second while it
  // changes (or at once): its header and the lines of the events since the
  // last time (all of them after a power-on), so that a long session costs
  // no more each second than a short one.
  save(now) {
    if (!this.instance || this.replay) return;
    const time = performance.now();
    if (!now && time - this.savedAt < PixitoneMachineWorker.kSaveMs) return;
    this.savedAt = time;
    const instance = this.instance;
    const header = instance.sessionHeader();
    const count = instance.eventCount;
    const full = this.savedInstance !== instance || count < this.savedEvents;
    if (!full && !now && count === this.savedEvents && header === this.savedHeader) return;
    const lines = instance.sessionLines(full ? 0 : this.savedEvents);
    this.savedInstance = instance;
    this.savedEvents = count;
    this.savedHeader = header;
    this.post({ type: 'session', header, lines, full });
  }

  call_session() {
    return { value: this.instance.session() };
  }

  // The session goes to the page before this call's answer.
  call_saveNow() {
    this.save(true);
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
    return { value: files, transfer: [files.script.buffer, files.wav.buffer] };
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
