// MIDI devices through Web MIDI, where the browser has it: an output that
// gets what the programs play and an input whose keyboard plays the
// instrument. Both are off until chosen, and the browser is asked for MIDI
// access only when the page's MIDI box is told to use devices. The mapping
// both ways is the session core's, in the machine (midi_translation.h and
// midi_keyboard.h): this side only moves bytes between ports and worker.

class PixitoneMidi {
  static get supported() {
    return typeof navigator !== 'undefined' && typeof navigator.requestMIDIAccess === 'function';
  }

  // `machine` is the page's PixitoneMachine; `changed` is told when the
  // ports or the choices change.
  constructor(machine, changed = () => {}) {
    this.machine = machine;
    this.changed = changed;
    this.access = null;
    this.output = null;
    this.input = null;
    this.from = null;  // the frame the output's stream started at
    this.silence = null;  // the messages that end the stream (every note off)
    this.switching = Promise.resolve();
  }

  async connect() {
    if (this.access) return;
    if (!PixitoneMidi.supported) throw new Error('this browser has no Web MIDI');
    this.access = await navigator.requestMIDIAccess({ sysex: false });
    this.access.onstatechange = () => this.portsChanged();
    this.changed();
  }

  ports(kind) {
    if (!this.access) return [];
    return [...(kind === 'output' ? this.access.outputs : this.access.inputs).values()]
      .filter((port) => port.state !== 'disconnected');
  }

  // A port that went away is let go of, as if Off had been chosen.
  portsChanged() {
    const present = (port, kind) => port && this.ports(kind).some((other) => other.id === port.id);
    if (this.output && !present(this.output, 'output')) this.chooseOutput('');
    if (this.input && !present(this.input, 'input')) this.chooseInput('');
    this.changed();
  }

  // The output by its id ('' for off). The old port gets every note off,
  // the new one the stream's start: bend range, duty and what sounds now.
  chooseOutput(id) {
    this.switching = this.switching.then(async () => {
      const port = id ? this.ports('output').find((candidate) => candidate.id === id) || null : null;
      if (this.output && (!port || port.id !== this.output.id)) {
        this.send((await this.machine.call('midiOut', [false])).words);
        this.output = null;
        this.from = null;
      }
      if (port && !this.output) {
        if (port.open) await port.open();
        this.output = port;
        const { words, silence } = await this.machine.call('midiOut', [true]);
        this.from = words.length > 0 ? words[0] : null;
        this.silence = silence;
        this.send(words);
      }
      this.changed();
    });
    return this.switching;
  }

  chooseInput(id) {
    if (this.input) this.input.onmidimessage = null;
    this.input = id ? this.ports('input').find((port) => port.id === id) || null : null;
    if (this.input) {
      this.input.onmidimessage = (event) => {
        const bytes = event.data;
        // Channel messages only: clocks and the like would only cost the worker.
        if (bytes.length >= 2 && bytes[0] >= 0x80 && bytes[0] < 0xF0) {
          this.machine.send({ type: 'midiIn', bytes: Array.from(bytes.subarray(0, 3)) });
        }
      };
    }
    this.changed();
  }

  // The page goes away: no note is left sounding on the output.
  hangUp() {
    if (this.output && this.silence) this.send(this.silence);
  }

  // The machine's messages (two words each: frame, bytes and size) to the
  // output, in order, as they arrive.
  send(words) {
    if (!this.output || !words) return;
    for (let at = 0; at + 1 < words.length; at += 2) {
      const word = words[at + 1];
      const size = word >>> 24;
      this.output.send([word & 0xFF, (word >>> 8) & 0xFF, (word >>> 16) & 0xFF].slice(0, size));
    }
  }
}
