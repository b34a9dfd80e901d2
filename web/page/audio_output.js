// Sound out of the page. The machine's worker hands its samples straight
// to an AudioWorklet at 48 kHz through a port of their own, and the worklet
// tells the worker how far it has played, so that the worker runs a frame
// whenever the waiting samples fall below a target: the audio clock paces
// the machine, as the device's callback does in the desktop player, and the
// page's own thread is not on the way (a busy page cannot starve it).
//
// Three pieces: the processor (the audio thread), PixitoneAudioPacer (the
// worker's side of the port) and PixitoneAudio (the page's side: the
// context, its unlocking by a user activation, captures for tests).

// Runs in the audio rendering thread, from a Blob URL made of its source.
function pixitoneAudioProcessorMain() {
  const kRingFrames = 48000;  // one second, far more than is ever waiting

  class PixitoneOutput extends AudioWorkletProcessor {
    constructor() {
      super();
      this.ring = new Int16Array(kRingFrames * 2);
      this.written = 0;  // stereo frames received
      this.played = 0;   // stereo frames taken from the ring
      this.underruns = 0;
      this.missingFrames = 0;
      this.feeding = false;  // underruns count only while the machine feeds the ring
      this.captures = [];
      this.block = new Int16Array(256);
      this.machine = null;  // the worker's port
      this.port.onmessage = (event) => this.receive(event.data);
    }

    receive(message) {
      if (message.machinePort) {
        this.machine = message.machinePort;
        this.machine.onmessage = (event) => this.receive(event.data);
      } else if (message.samples) {
        const samples = message.samples;
        const frames = samples.length / 2;
        for (let frame = 0; frame < frames; frame++) {
          const at = ((this.written + frame) % kRingFrames) * 2;
          this.ring[at] = samples[frame * 2];
          this.ring[at + 1] = samples[frame * 2 + 1];
        }
        this.written += frames;
        this.feeding = true;
      } else if (message.pause) {
        // A replay or a new power-on: silence on purpose, not an underrun.
        this.feeding = false;
      } else if (message.capture) {
        this.captures.push({ id: message.id, left: message.capture, samples: [] });
      }
    }

    process(inputs, outputs) {
      const output = outputs[0];
      const left = output[0];
      const right = output[1] || output[0];
      const frames = left.length;
      const waiting = this.written - this.played;
      const take = Math.min(frames, waiting);
      if (this.block.length < frames * 2) this.block = new Int16Array(frames * 2);
      const block = this.block;
      block.fill(0);
      for (let frame = 0; frame < take; frame++) {
        const at = ((this.played + frame) % kRingFrames) * 2;
        block[frame * 2] = this.ring[at];
        block[frame * 2 + 1] = this.ring[at + 1];
      }
      this.played += take;
      // What is left once this quantum is taken: the worker's margin (less
      // than nothing in an underrun).
      const slack = waiting - frames;
      if (this.feeding && take < frames) {
        this.underruns++;
        this.missingFrames += frames - take;
      }
      for (let frame = 0; frame < frames; frame++) {
        left[frame] = block[frame * 2] / 32768;
        right[frame] = block[frame * 2 + 1] / 32768;
      }
      for (const capture of this.captures) {
        const piece = block.slice(0, Math.min(frames, capture.left) * 2);
        capture.samples.push(piece);
        capture.left -= piece.length / 2;
      }
      const done = this.captures.filter((capture) => capture.left <= 0);
      this.captures = this.captures.filter((capture) => capture.left > 0);
      for (const capture of done) {
        let length = 0;
        for (const piece of capture.samples) length += piece.length;
        const all = new Int16Array(length);
        let at = 0;
        for (const piece of capture.samples) {
          all.set(piece, at);
          at += piece.length;
        }
        this.port.postMessage({ captured: all, id: capture.id }, [all.buffer]);
      }
      if (this.machine) {
        this.machine.postMessage({
          played: this.played, slack: this.feeding ? slack : null, underruns: this.underruns, missingFrames: this.missingFrames,
        });
      }
      return true;
    }
  }

  registerProcessor('pixitone-output', PixitoneOutput);
}

// The worker's side: how many samples wait, and when to run a frame.
class PixitonePacer {
  static kSampleRate = 48000;
  static kQuantumFrames = 128;  // the Web Audio render quantum
  // Frames kept waiting ahead of the processor: the worker runs a frame
  // when fewer are left. With the quantum, this is the latency the page
  // adds. Browsers render several quanta in a burst, one output buffer at a
  // time (Chromium here: 10 ms, four quanta), before the worker hears of
  // any, and the worker's answer (a whole frame of sound, 16.7 ms) must
  // cross to the audio thread before the next burst. What waits must
  // outlast a burst, a frame's run and the moments a loaded machine holds
  // the worker up (on two busy cores, 8 ms and more now and then). So the
  // target is at least 16 ms, or the device's buffer if that is more, and
  // whenever the processor is left with less than kMarginFrames after a
  // quantum (a near miss) it grows by what was missing, up to
  // kMaxTargetFrames, before the next hold-up can empty the ring (growing
  // only after an underrun came too late: the ring emptied a few times a
  // minute on two loaded cores); it comes back down a step at a time while
  // every quantum of a kSettleMs stretch leaves the margin and a step to
  // spare.
  static kMinTargetFrames = 768;
  static kMaxTargetFrames = 1536;
  static kMarginFrames = 128;
  static kStepFrames = 32;
  static kSettleMs = 250;
  static kStartupFrames = 48000;  // underruns in the first second are the start's

  constructor(port, deviceFrames) {
    this.port = port;
    this.written = 0;
    this.played = 0;
    this.underruns = 0;
    this.missingFrames = 0;
    this.floorFrames = Math.min(PixitonePacer.kMaxTargetFrames, Math.max(PixitonePacer.kMinTargetFrames, deviceFrames));
    this.targetFrames = this.floorFrames;
    this.lastReportAt = 0;
    this.settleFrom = 0;  // when the stretch began over which the least slack is taken
    this.leastSlack = Infinity;
    this.lowestSlack = null;  // the least the processor was left with since the start-up
    this.feeding = false;
  }

  // A report of the processor's: how far it has played and what the last
  // quantum left it with.
  received(message, now) {
    this.played = message.played;
    this.underruns = message.underruns;
    this.missingFrames = message.missingFrames;
    this.lastReportAt = now;
    if (message.slack === null || !this.feeding || this.played <= PixitonePacer.kStartupFrames) {
      this.settleFrom = now;
      this.leastSlack = Infinity;
      return;
    }
    const slack = message.slack;
    this.lowestSlack = this.lowestSlack === null ? slack : Math.min(this.lowestSlack, slack);
    const step = PixitonePacer.kStepFrames;
    if (slack < PixitonePacer.kMarginFrames) {
      const missing = Math.ceil((PixitonePacer.kMarginFrames - slack) / step) * step;
      this.targetFrames = Math.min(PixitonePacer.kMaxTargetFrames, this.targetFrames + missing);
      this.settleFrom = now;
      this.leastSlack = Infinity;
      return;
    }
    this.leastSlack = Math.min(this.leastSlack, slack);
    if (now - this.settleFrom >= PixitonePacer.kSettleMs) {
      if (this.targetFrames > this.floorFrames && this.leastSlack >= PixitonePacer.kMarginFrames + step) {
        this.targetFrames = Math.max(this.floorFrames, this.targetFrames - step);
      }
      this.settleFrom = now;
      this.leastSlack = Infinity;
    }
  }

  // The processor reports every quantum while the context runs.
  running(now) {
    return now - this.lastReportAt < 100;
  }

  get waiting() {
    return this.written - this.played;
  }

  wantsFrame() {
    return this.waiting < this.targetFrames;
  }

  // Interleaved stereo 16-bit samples.
  push(samples) {
    if (samples.length === 0) return;
    this.feeding = true;
    this.written += samples.length / 2;
    this.port.postMessage({ samples }, [samples.buffer]);
  }

  pause() {
    if (!this.feeding) return;
    this.feeding = false;
    this.port.postMessage({ pause: true });
  }

  // Milliseconds added between a frame's input and its sound.
  addedLatencyMs() {
    return ((this.targetFrames + PixitonePacer.kQuantumFrames) * 1000) / PixitonePacer.kSampleRate;
  }

  stats() {
    return {
      addedLatencyMs: this.addedLatencyMs(),
      targetFrames: this.targetFrames,
      underruns: this.underruns,
      missingFrames: this.missingFrames,
      waiting: this.waiting,
      lowestSlackFrames: this.lowestSlack,
    };
  }
}

// The page's side: the context and its processor. Browsers let a context
// start only on a user activation (a lift, a click, a key; not a
// pointerdown), unless autoplay is allowed.
class PixitoneAudio {
  constructor() {
    this.context = null;
    this.node = null;
    this.captureId = 0;
    this.pendingCaptures = new Map();
    this.created = null;
    this.onRunning = null;
  }

  get running() {
    return this.node !== null && this.context.state === 'running';
  }

  // Makes the context and its processor (suspended until an activation)
  // and gives the processor's port for the machine to `connect`.
  create(connect) {
    if (!this.created) this.created = this.build(connect);
    return this.created;
  }

  async build(connect) {
    this.context = new AudioContext({ sampleRate: PixitonePacer.kSampleRate, latencyHint: 'interactive' });
    this.context.addEventListener('statechange', () => {
      if (this.onRunning) this.onRunning(this.running);
    });
    const source = `(${pixitoneAudioProcessorMain.toString()})();`;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    try {
      await this.context.audioWorklet.addModule(url);
    } finally {
      URL.revokeObjectURL(url);
    }
    this.node = new AudioWorkletNode(this.context, 'pixitone-output', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
    });
    this.node.port.onmessage = (event) => this.receive(event.data);
    this.node.connect(this.context.destination);
    const channel = new MessageChannel();
    this.node.port.postMessage({ machinePort: channel.port1 }, [channel.port1]);
    connect(channel.port2, Math.ceil((this.context.baseLatency || 0) * PixitonePacer.kSampleRate));
    if (this.onRunning) this.onRunning(this.running);
  }

  // In a user activation: the resume call must be made in it, so it is
  // made at once when the context exists.
  resume() {
    if (this.context && this.context.state !== 'running') {
      this.context.resume().catch((error) => console.warn(`sound did not start: ${error.message}`));
    }
  }

  receive(message) {
    if (message.captured) {
      const resolve = this.pendingCaptures.get(message.id);
      this.pendingCaptures.delete(message.id);
      if (resolve) resolve(message.captured);
    }
  }

  // The next `seconds` of what the processor plays, as interleaved samples.
  capture(seconds) {
    if (!this.node) return Promise.reject(new Error('sound has not started (tap the page first)'));
    const id = ++this.captureId;
    const frames = Math.max(1, Math.round(seconds * PixitonePacer.kSampleRate));
    return new Promise((resolve) => {
      this.pendingCaptures.set(id, resolve);
      this.node.port.postMessage({ capture: frames, id });
    });
  }
}
