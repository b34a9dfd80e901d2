// The live piano roll under the screens: the last seconds of what each
// sound channel played, newest at the right, drawn from the columns the
// machine's piano roll gathers (session/piano_roll.h, two frames a column)
// in the colours of the native pictures: the live tone, track A and the
// drone, track B, track X, the live tone shaded by its duty; each track's
// recording and playing spans as bars in its lane; a mark each second and
// octaves named. The worker sends the columns in batches with the screens;
// the page draws at most once a display frame, and only when new ones came.

class PixitoneRoll {
  // Its layout in screen pixels: the screens' scale takes it to the page.
  static kTop = 2;
  static kGap = 3;      // between the notes and the lanes
  static kAxis = 12;    // the seconds' marks and labels
  static kLeft = 20;    // the note names' margin
  static kRight = 2;

  // Screen pixels a semitone (at least: a taller roll has taller notes)
  // and a lane: small on a phone.
  static metrics(compact) {
    return compact ? { note: 1, lane: 6 } : { note: 2, lane: 8 };
  }

  // Its least height in screen pixels (the notes of the machine's roll: 60).
  static rows(compact, notes = 60) {
    const { note, lane } = PixitoneRoll.metrics(compact);
    return PixitoneRoll.kTop + notes * note + PixitoneRoll.kGap + 3 * lane + PixitoneRoll.kAxis;
  }

  constructor(canvas) {
    this.canvas = canvas;
    this.g = canvas.getContext('2d', { alpha: false });
    this.style = null;
    this.colours = null;
    this.columns = [];  // the columns' words, oldest first
    this.newest = null;  // the first frame of the newest column
    this.compact = false;
    this.unit = 1;  // canvas pixels a screen pixel
    this.dirty = true;
  }

  // The model's notes, column layout and colours, from the machine.
  setStyle(style) {
    const css = ([r, g, b]) => `rgb(${r}, ${g}, ${b})`;
    this.style = style;
    this.colours = {
      channels: style.channels.map((shades) => shades.map(css)),
      background: css(style.background), octaveLine: css(style.octaveLine), secondLine: css(style.secondLine),
      lane: css(style.lane), text: css(style.text), tick: css(style.tick),
    };
    this.dirty = true;
  }

  // A new power-on: nothing played yet.
  clear() {
    this.columns = [];
    this.newest = null;
    this.dirty = true;
  }

  // Frames the roll shows across its width.
  get spanFrames() {
    const plot = this.canvas.width - (PixitoneRoll.kLeft + PixitoneRoll.kRight) * this.unit;
    return Math.max(1, Math.floor(plot / this.unit)) * (this.style ? this.style.framesPerColumn : 2);
  }

  // A batch of columns from the worker (pw_roll_columns' words).
  add(words) {
    if (!this.style || !words) return;
    const size = this.style.columnWords;
    for (let at = 0; at + size <= words.length; at += size) this.columns.push(words.subarray(at, at + size));
    if (this.columns.length === 0) return;
    this.newest = this.columns[this.columns.length - 1][0];
    const oldest = this.newest - this.spanFrames;
    let drop = 0;
    while (drop < this.columns.length && this.columns[drop][0] < oldest) drop++;
    if (drop > 0) this.columns.splice(0, drop);
    this.dirty = true;
  }

  // Where it goes: a rectangle in CSS pixels (null hides it), and the
  // screens' scale in CSS pixels a screen pixel.
  place(rect, scale, compact) {
    this.canvas.hidden = rect === null;
    if (rect === null) return;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(rect.w * ratio));
    const height = Math.max(1, Math.round(rect.h * ratio));
    Object.assign(this.canvas.style, { left: `${rect.x}px`, top: `${rect.y}px`, width: `${rect.w}px`, height: `${rect.h}px` });
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    this.compact = compact;
    this.unit = scale * ratio;
    this.dirty = true;
  }

  // Draws the roll if anything changed; true when it did.
  draw() {
    if (!this.dirty || !this.style || this.canvas.hidden) return false;
    this.dirty = false;
    const g = this.g;
    const c = this.colours;
    const u = this.unit;
    const { lane } = PixitoneRoll.metrics(this.compact);
    const px = (value) => Math.round(value * u);
    const width = this.canvas.width;
    const low = this.style.lowNote;
    const high = this.style.highNote;
    const notes = high - low + 1;
    const left = px(PixitoneRoll.kLeft);
    const right = width - px(PixitoneRoll.kRight);
    // Whole canvas pixels a semitone: the height the rest leaves.
    const rest = px(PixitoneRoll.kTop) + px(PixitoneRoll.kGap) + 3 * px(lane) + px(PixitoneRoll.kAxis);
    const note = Math.max(1, Math.floor((this.canvas.height - rest) / notes));
    const noteTop = (n) => px(PixitoneRoll.kTop) + (high - n) * note;
    const noteHeight = note >= 3 ? note - 1 : note;
    const laneTop = (track) => px(PixitoneRoll.kTop) + notes * note + px(PixitoneRoll.kGap) + track * px(lane);
    const axisTop = laneTop(3) + px(1);
    const framesPerColumn = this.style.framesPerColumn;
    const newest = this.newest === null ? 0 : this.newest;
    // A column's x: the newest at the right edge, one screen pixel a column.
    const xOf = (frame) => right - px((newest - frame) / framesPerColumn + 1);
    const columnWidth = Math.max(1, Math.ceil(u));
    const fontSize = Math.max(6, Math.round(7 * u));

    g.fillStyle = c.background;
    g.fillRect(0, 0, width, this.canvas.height);
    g.font = `${fontSize}px ui-monospace, "DejaVu Sans Mono", monospace`;
    g.textBaseline = 'alphabetic';

    // Seconds from power-on: a mark each, a line through the notes and a
    // label at the labelled ones.
    const perSecond = (PIXITONE_FRAME_RATE / framesPerColumn) * u;
    const labelWidth = g.measureText('00:00').width + 8 * u;
    const labelStep = [1, 2, 5, 10, 15, 30, 60].find((step) => step * perSecond >= labelWidth) || 60;
    const oldest = newest - ((right - left) / u) * framesPerColumn;
    for (let second = Math.max(0, Math.ceil(oldest / PIXITONE_FRAME_RATE));
      second * PIXITONE_FRAME_RATE <= newest + framesPerColumn; second++) {
      const x = xOf(Math.ceil(second * PIXITONE_FRAME_RATE));
      if (x < left) continue;
      const labelled = second % labelStep === 0;
      if (labelled) {
        g.fillStyle = c.secondLine;
        g.fillRect(x, noteTop(high), Math.max(1, Math.round(u / 2)), noteTop(low) + noteHeight - noteTop(high));
      }
      g.fillStyle = c.tick;
      g.fillRect(x, axisTop, Math.max(1, Math.round(u / 2)), px(labelled ? 4 : 2));
      if (labelled) {
        const label = `${Math.floor(second / 60)}:${String(second % 60).padStart(2, '0')}`;
        const textWidth = g.measureText(label).width;
        g.fillStyle = c.text;
        g.fillText(label, Math.min(Math.max(x - textWidth / 2, left), width - textWidth), axisTop + px(4) + fontSize);
      }
    }

    // Octaves: a line under each C, and its name.
    g.fillStyle = c.octaveLine;
    for (let n = low; n <= high; n += 12) g.fillRect(left, noteTop(n) + noteHeight, right - left, 1);
    g.fillStyle = c.text;
    g.textBaseline = 'middle';
    for (let n = low; n <= high; n += 12) {
      g.fillText(`C${Math.floor(n / 12) - 1}`, px(1), noteTop(n) + noteHeight / 2);
    }

    // The tracks' lanes, named in their colours.
    for (let track = 0; track < 3; track++) {
      g.fillStyle = c.lane;
      g.fillRect(left, laneTop(track) + px(0.5), right - left, px(lane) - px(1));
      g.fillStyle = c.channels[track + 1][4];
      g.fillText(['A', 'B', 'X'][track], left - px(8), laneTop(track) + px(lane) / 2);
    }

    // The columns: the tracks first, the live tone on top.
    for (const column of this.columns) {
      const x = xOf(column[0]);
      if (x < left) continue;
      for (const channel of [1, 2, 3, 0]) {
        const lowBits = column[1 + 2 * channel];
        const highBits = column[2 + 2 * channel];
        if ((lowBits | highBits) === 0) continue;
        const pulse = (column[9] >>> (8 * channel)) & 0xFF;
        g.fillStyle = c.channels[channel][Math.max(0, pulse - 1)];
        for (let base = 0; base < 64; base += 32) {
          let bits = base === 0 ? lowBits : highBits;
          while (bits !== 0) {
            const bit = 31 - Math.clz32(bits & -bits);
            bits &= bits - 1;
            if (base + bit < notes) g.fillRect(x, noteTop(low + base + bit), columnWidth, noteHeight);
          }
        }
      }
      const recording = column[10] & 0xFF;
      const playing = (column[10] >>> 8) & 0xFF;
      for (let track = 0; track < 3; track++) {
        const top = laneTop(track);
        const colour = c.channels[track + 1][4];
        if (playing & (1 << track)) {
          g.fillStyle = colour;
          g.fillRect(x, top + px(1.5), columnWidth, px(lane) - px(3));
        }
        if (recording & (1 << track)) {
          // Outlined: an edge above and below, the middle faint.
          g.fillStyle = colour;
          g.fillRect(x, top + px(0.5), columnWidth, Math.max(1, px(0.5)));
          g.fillRect(x, top + px(lane) - px(1), columnWidth, Math.max(1, px(0.5)));
          g.globalAlpha = 0.45;
          g.fillRect(x, top + px(2), columnWidth, px(lane) - px(4));
          g.globalAlpha = 1;
        }
      }
    }
    return true;
  }
}
