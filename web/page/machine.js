// One instance of the WebAssembly module: one power-on of the simulated DS
// (web/src/pixitone_web.cpp). It lives in a worker (machine_worker.js); the
// page compiles the module once and hands it to every worker it starts.

const PIXITONE_FRAME_RATE = 59.8261;  // frames per second of the DS's display
const PIXITONE_SCREEN_WIDTH = 256;
const PIXITONE_SCREEN_HEIGHT = 192;

class PixitoneInstance {
  static async create(wasm) {
    const module = await createPixitoneModule({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
        return {};
      },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onAbort: (what) => {
        throw new Error(`the simulated DS stopped: ${what}`);
      },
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

  // A file of the memory file system, read from outside the module's
  // memory (a long run's sound would not fit in it twice).
  readFile(path) {
    return this.m.FS.readFile(path);
  }

  // Puts a script's bytes in the memory file system under `name`, where the
  // session core reads it as the native programs read a file: the same
  // size limit, NUL bytes and messages.
  writeScript(name, bytes) {
    // The size is checked first: a file too large is not copied at all.
    const start = new TextDecoder('latin1').decode(bytes.subarray(0, 32)).replace(/\0[^]*$/, '');
    this.check(!this.withString(name, (namePointer) =>
      this.withString(start, (startPointer) => this.m._pw_too_large(namePointer, bytes.length, startPointer))));
    this.m.FS.writeFile(name, bytes);
  }

  // `pixitone run NAME` with --fifo, --png and --wav.
  runScript(bytes, frames, name = 'script') {
    if (frames !== undefined && frames !== null && !(Number.isInteger(frames) && frames >= 0 && frames < 2 ** 31)) {
      throw new Error(`frames must be a whole number from 0, not ${frames}`);
    }
    this.writeScript(name, bytes);
    this.check(this.withString(name, (pointer) => this.m._pw_load_script(pointer)));
    this.m.FS.unlink(name);
    this.m._pw_run_loaded(frames === undefined || frames === null ? -1 : frames);
    // A failure comes back through the error text, with the runner's message.
    const failure = this.m.UTF8ToString(this.m._pw_error());
    if (failure) throw new Error(failure);
    const result = {
      fifo: new TextDecoder().decode(this.readFile('/run.fifo')),
      png: this.readFile('/run.png'),
      wav: this.readFile('/run.wav'),
    };
    for (const path of ['/run.fifo', '/run.png', '/run.wav']) this.m.FS.unlink(path);
    return result;
  }

  // `pixitone run NAME --frames N --midi`: the Standard MIDI File of what
  // the script plays.
  runMidi(bytes, frames, name = 'script') {
    if (!(Number.isInteger(frames) && frames >= 0 && frames < 2 ** 31)) {
      throw new Error(`frames must be a whole number from 0, not ${frames}`);
    }
    this.writeScript(name, bytes);
    this.check(this.withString(name, (pointer) => this.m._pw_load_script(pointer)));
    this.m.FS.unlink(name);
    this.m._pw_run_loaded_midi(frames);
    const failure = this.m.UTF8ToString(this.m._pw_error());
    if (failure) throw new Error(failure);
    const midi = this.readFile('/run.mid');
    this.m.FS.unlink('/run.mid');
    return midi;
  }

  powerOn() {
    this.check(this.m._pw_power_on());
  }

  // One message from a MIDI keyboard (its 1 to 3 bytes), into the session
  // as the DS input that plays it.
  midiIn(bytes) {
    this.m._pw_midi_in(bytes.length, bytes[0] | 0, bytes[1] | 0, bytes[2] | 0);
  }

  // What the keyboard has to say since the last call (a note moved by
  // octaves, Select pressed): lines.
  midiNotices() {
    return this.m.UTF8ToString(this.m._pw_midi_notices()).split('\n').filter((line) => line !== '');
  }

  // The MIDI output on or off; its messages come from takeMidi().
  setMidiOut(on) {
    this.m._pw_midi_out(on ? 1 : 0);
  }

  // Every channel's notes off, as takeMidi() words, the output left as it is.
  midiSilence() {
    this.takeMidi();
    this.m._pw_midi_silence();
    return this.takeMidi();
  }

  // The MIDI messages made since the last call: two words each, the frame
  // and the bytes (first in the low byte, the size in the high one).
  takeMidi() {
    const words = this.m._pw_midi_words();
    if (words === 0) return null;
    const data = this.m._pw_midi_data() >> 2;
    const copy = new Uint32Array(this.m.HEAPU32.subarray(data, data + words));
    this.m._pw_midi_clear();
    return copy;
  }

  // The piano roll's columns gathered since the last call (pw_roll_columns).
  takeRollColumns() {
    const data = this.m._pw_roll_columns() >> 2;
    const words = this.m._pw_roll_words();
    return words === 0 ? null : new Uint32Array(this.m.HEAPU32.subarray(data, data + words));
  }

  // How the roll is drawn: notes, column layout, colours (pw_roll_style).
  rollStyle() {
    return JSON.parse(this.m.UTF8ToString(this.m._pw_roll_style()));
  }

  // Reads a session (its text's bytes) as the desktop player reads a
  // session file; throws the core's message for a bad or too long one.
  // Returns the frames it replays; openLoaded() starts the replay.
  loadSession(name, bytes) {
    this.writeScript(name, bytes);
    try {
      this.check(this.withString(name, (pointer) => this.m._pw_load_session(pointer)));
    } finally {
      this.m.FS.unlink(name);
    }
    return this.m._pw_loaded_frames();
  }

  openLoaded() {
    this.m._pw_open_loaded();
  }

  stopReplay() {
    this.m._pw_stop_replay();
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

  // Both screens as RGBA, upper on top, in a buffer of their own (`into`,
  // when it is given and has the size).
  screens(into = null) {
    const data = this.m._pw_screens();
    const view = this.m.HEAPU8.subarray(data, data + PIXITONE_SCREEN_WIDTH * PIXITONE_SCREEN_HEIGHT * 2 * 4);
    if (!into || into.length !== view.length) return view.slice();
    into.set(view);
    return into;
  }

  session() {
    return this.m.UTF8ToString(this.m._pw_session());
  }

  // The session's text in pieces (pw_session_header).
  sessionHeader() {
    return this.m.UTF8ToString(this.m._pw_session_header());
  }

  get eventCount() {
    return this.m._pw_event_count();
  }

  sessionLines(firstEvent) {
    return this.m.UTF8ToString(this.m._pw_session_lines(firstEvent));
  }

  // The session in a shared link's compact form, before compression.
  packedSession() {
    this.m._pw_pack_session();
    const data = this.m._pw_file_data();
    return this.m.HEAPU8.slice(data, data + this.m._pw_file_size());
  }

  // The session text of a shared link's bytes; throws what is wrong.
  unpackSession(bytes) {
    const pointer = this.m._malloc(Math.max(1, bytes.length));
    try {
      this.m.HEAPU8.set(bytes, pointer);
      const text = this.m._pw_unpack_session(pointer, bytes.length);
      this.check(text);
      return this.m.UTF8ToString(text);
    } finally {
      this.m._free(pointer);
    }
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

  get taking() {
    return this.m._pw_taking() !== 0;
  }

  // Writes the take as BASE.script, BASE.wav and BASE.mid and returns them.
  finishTake(base) {
    this.check(this.withString(base, (pointer) => this.m._pw_take_finish(pointer)));
    const files = {};
    for (const kind of ['script', 'wav', 'mid']) {
      files[kind] = this.readFile(`${base}.${kind}`);
      this.m.FS.unlink(`${base}.${kind}`);
    }
    return files;
  }

  wav(samples) {
    const pointer = this.m._malloc(samples.length * 2);
    try {
      this.m.HEAP16.set(samples, pointer >> 1);
      this.check(this.m._pw_write_wav(pointer, samples.length));
    } finally {
      this.m._free(pointer);
    }
    const wav = this.readFile('/capture.wav');
    this.m.FS.unlink('/capture.wav');
    return wav;
  }

  // Bytes of the module's memory (it only grows).
  get memoryBytes() {
    return this.m.HEAPU8.buffer.byteLength;
  }
}
