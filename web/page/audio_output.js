// Sound out of the page: an AudioWorklet at 48 kHz that plays the machine's
// samples from a small ring and reports how many it has played, so that the
// page runs a frame whenever the waiting samples fall below a target. The
// audio clock paces the machine, as the device's callback does in the
// desktop player. It also records what it played, for capture().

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
      this.started = false;
      this.captures = [];
      this.block = new Int16Array(256);
      this.port.onmessage = (event) => this.receive(event.data);
    }

    receive(message) {
      if (message.samples) {
        const samples = message.samples;
        const frames = samples.length / 2;
        for (let frame = 0; frame < frames; frame++) {
          const at = ((this.written + frame) % kRingFrames) * 2;
          this.ring[at] = samples[frame * 2];
          this.ring[at + 1] = samples[frame * 2 + 1];
        }
        this.written += frames;
        this.started = true;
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
      if (this.started && take < frames) {
        this.underruns++;
        this.missingFrames += frames - take;
      }
      for (let frame = 0; frame < frames; frame++) {
        left[frame] = block[frame * 2] / 32768;
        right[frame] = block[frame * 2 + 1] / 32768;
      }
      for (const capture of this.captures) {
        const part = block.slice(0, Math.min(frames, capture.left) * 2);
        capture.samples.push(part);
        capture.left -= part.length / 2;
      }
      const done = this.captures.filter((capture) => capture.left <= 0);
      this.captures = this.captures.filter((capture) => capture.left > 0);
      for (const capture of done) {
        let length = 0;
        for (const part of capture.samples) length += part.length;
        const all = new Int16Array(length);
        let at = 0;
        for (const part of capture.samples) {
          all.set(part, at);
          at += part.length;
        }
        this.port.postMessage({ captured: all, id: capture.id }, [all.buffer]);
      }
      this.port.postMessage({ played: this.played, underruns: this.underruns, missingFrames: this.missingFrames });
      return true;
    }
  }

  registerProcessor('pixitone-output', PixitoneOutput);
}

class PixitoneAudio {
  static kSampleRate = 48000;
  static kQuantumFrames = 128;  // the Web Audio render quantum
  // Frames kept waiting ahead of the processor: the page runs a frame when
  // fewer are left. With the quantum, this is the latency the page adds.
  // Browsers render several quanta in a burst, one output buffer at a time
  // (Chromium here: 10 ms, four quanta), before the page hears of any: what
  // waits must outlast a burst. So the target is at least the device's
  // buffer (baseLatency), and grows by kGrowFrames after each underrun once
  // sound runs, up to kMaxTargetFrames, for devices with longer bursts or
  // busier pages.
  static kMinTargetFrames = 576;
  static kMaxTargetFrames = 2048;
  static kGrowFrames = 32;
  static kStartupFrames = 48000;  // underruns in the first second are the start's

  constructor() {
    this.context = null;
    this.node = null;
    this.written = 0;
    this.played = 0;
    this.underruns = 0;
    this.missingFrames = 0;
    this.onPlayed = null;
    this.captureId = 0;
    this.pendingCaptures = new Map();
    this.starting = null;
    this.targetFrames = PixitoneAudio.kMinTargetFrames;
    this.countedUnderruns = 0;
  }

  get running() {
    return this.node !== null && this.context.state === 'running';
  }

  // Makes the context and the processor; resumes it (browsers let that
  // happen only in a tap or key press, unless autoplay is allowed).
  start() {
    if (!this.starting) this.starting = this.create();
    return this.starting.then(() => this.context.resume());
  }

  async create() {
    this.context = new AudioContext({ sampleRate: PixitoneAudio.kSampleRate, latencyHint: 'interactive' });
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
    const device = Math.ceil((this.context.baseLatency || 0) * PixitoneAudio.kSampleRate);
    this.targetFrames = Math.min(PixitoneAudio.kMaxTargetFrames, Math.max(PixitoneAudio.kMinTargetFrames, device));
  }

  receive(message) {
    if (message.captured) {
      const resolve = this.pendingCaptures.get(message.id);
      this.pendingCaptures.delete(message.id);
      if (resolve) resolve(message.captured);
      return;
    }
    this.played = message.played;
    if (message.underruns > this.underruns && this.played > PixitoneAudio.kStartupFrames) {
      this.targetFrames = Math.min(PixitoneAudio.kMaxTargetFrames,
        this.targetFrames + (message.underruns - this.underruns) * PixitoneAudio.kGrowFrames);
    }
    this.underruns = message.underruns;
    this.missingFrames = message.missingFrames;
    if (this.onPlayed) this.onPlayed();
  }

  // Stereo frames handed over and not played yet.
  get waiting() {
    return this.written - this.played;
  }

  wantsFrame() {
    return this.waiting < this.targetFrames;
  }

  // Interleaved stereo 16-bit samples.
  push(samples) {
    if (!this.node || samples.length === 0) return;
    this.written += samples.length / 2;
    this.node.port.postMessage({ samples }, [samples.buffer]);
  }

  // The next `seconds` of what the processor plays, as interleaved samples.
  capture(seconds) {
    if (!this.node) return Promise.reject(new Error('sound has not started (tap the page first)'));
    const id = ++this.captureId;
    const frames = Math.max(1, Math.round(seconds * PixitoneAudio.kSampleRate));
    return new Promise((resolve) => {
      this.pendingCaptures.set(id, resolve);
      this.node.port.postMessage({ capture: frames, id });
    });
  }

  // Milliseconds the page adds between a frame's input and its sound.
  addedLatencyMs() {
    return ((this.targetFrames + PixitoneAudio.kQuantumFrames) * 1000) / PixitoneAudio.kSampleRate;
  }
}
