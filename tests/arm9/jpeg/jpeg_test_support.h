// Helpers for the decoder's tests: a bit writer with byte stuffing, canonical
// Huffman codes computed from a table body (an implementation of T.81 C.1/C.2 of
// its own, independent of the decoder's), and a small builder of marker segments.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jpegtest {

using Bytes = std::vector<uint8_t>;

// A Huffman table body: 16 counts followed by the symbols.
struct HuffmanBody {
  uint8_t counts[16] = {};
  std::vector<uint8_t> symbols;
  Bytes bytes() const {
    Bytes out(counts, counts + 16);
    out.insert(out.end(), symbols.begin(), symbols.end());
    return out;
  }
  // symbol -> (code, length), by T.81 Figures C.1 and C.2.
  std::map<int, std::pair<uint32_t, int>> codes() const {
    std::map<int, std::pair<uint32_t, int>> result;
    uint32_t code = 0;
    size_t k = 0;
    for (int length = 1; length <= 16; length++) {
      for (int n = 0; n < counts[length - 1]; n++) result[symbols[k++]] = {code++, length};
      code <<= 1;
    }
    return result;
  }
};

// T.81 Annex K tables.
inline HuffmanBody standardDcLuminance() {
  HuffmanBody body;
  const uint8_t counts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 16; i++) body.counts[i] = counts[i];
  body.symbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  return body;
}

inline HuffmanBody standardAcLuminance() {
  HuffmanBody body;
  const uint8_t counts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
  for (int i = 0; i < 16; i++) body.counts[i] = counts[i];
  body.symbols = {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
                  0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
                  0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
                  0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
                  0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
                  0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
                  0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
                  0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
                  0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
                  0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
  return body;
}

inline HuffmanBody singleCode(uint8_t symbol) {
  HuffmanBody body;
  body.counts[0] = 1;
  body.symbols = {symbol};
  return body;
}

// Writes bits most significant first; a 0xFF byte is followed by a stuffed 0x00.
class BitWriter {
 public:
  void bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) bit((value >> i) & 1);
  }
  void bit(int b) {
    current_ = (current_ << 1) | (b & 1);
    if (++filled_ == 8) flushByte();
  }
  void symbol(const HuffmanBody& table, int symbol) {
    auto codes = table.codes();
    auto it = codes.find(symbol);
    if (it == codes.end()) throw std::string("symbol not in table");
    bits(it->second.first, it->second.second);
  }
  // Magnitude category and bits of a value (T.81 F.1.2.1).
  static int category(int value) {
    int magnitude = value < 0 ? -value : value, s = 0;
    while (magnitude) {
      s++;
      magnitude >>= 1;
    }
    return s;
  }
  void magnitude(int value, int s) {
    if (s == 0) return;
    bits(value < 0 ? (uint32_t)(value + (1 << s) - 1) : (uint32_t)value, s);
  }
  // One block in zigzag order: the DC difference from *predictor (which it
  // updates), then the AC runs, 16-zero runs and an end of block.
  void block(const int zigzag[64], int* predictor, const HuffmanBody& dcTable, const HuffmanBody& acTable) {
    int diff = zigzag[0] - *predictor;
    *predictor = zigzag[0];
    int size = category(diff);
    symbol(dcTable, size);
    magnitude(diff, size);
    int run = 0, last = 0;
    for (int k = 1; k < 64; k++) {
      if (zigzag[k] != 0) last = k;
    }
    for (int k = 1; k <= last; k++) {
      if (zigzag[k] == 0) {
        run++;
        continue;
      }
      for (; run > 15; run -= 16) symbol(acTable, 0xF0);
      int acSize = category(zigzag[k]);
      symbol(acTable, (run << 4) | acSize);
      magnitude(zigzag[k], acSize);
      run = 0;
    }
    if (last < 63) symbol(acTable, 0x00);
  }
  // Pads with 1 bits to a whole byte (T.81 F.1.2.3).
  Bytes finish() {
    while (filled_ != 0) bit(1);
    return bytes_;
  }
  Bytes& bytes() { return bytes_; }

 private:
  void flushByte() {
    bytes_.push_back((uint8_t)current_);
    if ((current_ & 0xFF) == 0xFF) bytes_.push_back(0);
    current_ = 0;
    filled_ = 0;
  }
  uint32_t current_ = 0;
  int filled_ = 0;
  Bytes bytes_;
};

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline Bytes segment(uint16_t marker, const Bytes& body) {
  Bytes out = {(uint8_t)(marker >> 8), (uint8_t)marker, (uint8_t)((body.size() + 2) >> 8), (uint8_t)(body.size() + 2)};
  append(out, body);
  return out;
}

inline Bytes dqt(int slot, uint8_t value) {
  Bytes body = {(uint8_t)slot};
  for (int i = 0; i < 64; i++) body.push_back(value);
  return segment(0xFFDB, body);
}

inline Bytes dht(int tableClass, int slot, const HuffmanBody& table) {
  Bytes body = {(uint8_t)((tableClass << 4) | slot)};
  append(body, table.bytes());
  return segment(0xFFC4, body);
}

struct FrameComponent {
  uint8_t id, h, v, quant;
};
inline Bytes sof0(int width, int height, const std::vector<FrameComponent>& components) {
  Bytes body = {
      8, (uint8_t)(height >> 8), (uint8_t)height, (uint8_t)(width >> 8), (uint8_t)width, (uint8_t)components.size()};
  for (auto& c : components) {
    body.push_back(c.id);
    body.push_back((uint8_t)((c.h << 4) | c.v));
    body.push_back(c.quant);
  }
  return segment(0xFFC0, body);
}

struct ScanComponent {
  uint8_t id, dc, ac;
};
inline Bytes sos(const std::vector<ScanComponent>& components) {
  Bytes body = {(uint8_t)components.size()};
  for (auto& c : components) {
    body.push_back(c.id);
    body.push_back((uint8_t)((c.dc << 4) | c.ac));
  }
  body.push_back(0);
  body.push_back(63);
  body.push_back(0);
  return segment(0xFFDA, body);
}

// A whole baseline stream encoded here from given coefficients: the T.81
// Annex K luminance tables in DC and AC slots 0 (first component) and 1 (the
// others), one quantisation table per slot. The coefficients of each block come
// from `block` (zig-zag order; entry 0 is the absolute DC value), called in coding
// order, so tests choose data that tells any two orders apart.
struct SyntheticStream {
  int width = 16, height = 16;
  std::vector<FrameComponent> frame = {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}};
  std::vector<uint8_t> scanOrder;  // identifiers in scan order; empty: the frame's
  int restartInterval = 0;         // MCUs, 0 for none
  int fillBeforeRestart = 0;       // 0xFF fill bytes before each RSTn
  int fillBeforeMarkers = 0;       // 0xFF fill bytes before each header marker
  // The n of the k-th restart marker (default k % 8).
  std::function<int(int)> restartNumber = [](int k) { return k % 8; };
  // Coefficients of block `index` (counted over the whole scan) of component `id`.
  std::function<void(int index, int id, int zigzag[64])> block;
  int encodedMcus = -1;  // only the first this many MCUs are coded (-1: all)

  Bytes bytes() const {
    HuffmanBody dcTable = standardDcLuminance(), acTable = standardAcLuminance();
    auto marked = [&](const Bytes& segmentBytes) {
      Bytes out((size_t)fillBeforeMarkers, 0xFF);
      append(out, segmentBytes);
      return out;
    };
    Bytes s = {0xFF, 0xD8};
    Bytes q0 = {0x00}, q1 = {0x01};
    for (int i = 0; i < 64; i++) {
      q0.push_back((uint8_t)(2 + i / 4));
      q1.push_back((uint8_t)(3 + i / 3));
    }
    append(s, marked(segment(0xFFDB, q0)));
    append(s, marked(segment(0xFFDB, q1)));
    for (int slot = 0; slot < 2; slot++) {
      append(s, marked(dht(0, slot, dcTable)));
      append(s, marked(dht(1, slot, acTable)));
    }
    if (restartInterval) {
      append(s, marked(segment(0xFFDD, Bytes{(uint8_t)(restartInterval >> 8), (uint8_t)restartInterval})));
    }
    append(s, marked(sof0(width, height, frame)));
    std::vector<uint8_t> order = scanOrder;
    if (order.empty()) {
      for (auto& c : frame) order.push_back(c.id);
    }
    std::vector<ScanComponent> scan;
    for (uint8_t id : order)
      scan.push_back({id, (uint8_t)(id == frame[0].id ? 0 : 1), (uint8_t)(id == frame[0].id ? 0 : 1)});
    append(s, marked(sos(scan)));

    int hMax = 1, vMax = 1;
    bool single = frame.size() == 1;
    for (auto& c : frame) {
      hMax = std::max(hMax, single ? 1 : (int)c.h);
      vMax = std::max(vMax, single ? 1 : (int)c.v);
    }
    int columns = (width + 8 * hMax - 1) / (8 * hMax), rows = (height + 8 * vMax - 1) / (8 * vMax);
    int mcus = columns * rows;
    if (encodedMcus >= 0) mcus = encodedMcus;
    std::map<int, int> predictor;
    BitWriter w;
    int blockIndex = 0, restarts = 0;
    for (int mcu = 0; mcu < mcus; mcu++) {
      for (uint8_t id : order) {
        const FrameComponent* fc = nullptr;
        for (auto& c : frame) {
          if (c.id == id) fc = &c;
        }
        int blocks = single ? 1 : fc->h * fc->v;
        for (int b = 0; b < blocks; b++) {
          int zigzag[64] = {};
          block(blockIndex++, id, zigzag);
          w.block(zigzag, &predictor[id], dcTable, acTable);
        }
      }
      if (restartInterval && (mcu + 1) % restartInterval == 0 && mcu + 1 < mcus) {
        Bytes done = w.finish();
        append(s, done);
        w = BitWriter();
        append(s, Bytes((size_t)fillBeforeRestart, 0xFF));
        append(s, Bytes{0xFF, (uint8_t)(0xD0 + restartNumber(restarts++))});
        predictor.clear();
      }
    }
    append(s, w.finish());
    append(s, Bytes{0xFF, 0xD9});
    return s;
  }
};

// A deterministic pseudo-random generator (xorshift32) for test data.
struct Random {
  uint32_t state = 0x9E3779B9u;
  explicit Random(uint32_t seed = 0x9E3779B9u) : state(seed ? seed : 1) {}
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int range(int low, int high) { return low + (int)(next() % (uint32_t)(high - low + 1)); }
};

// Coefficients that look like a photograph's: a DC value and a few AC values,
// larger at low frequencies; the same for the same seed and block, however often
// a stream is made.
inline std::function<void(int, int, int[64])> photographLike(uint32_t seed) {
  return [seed](int index, int id, int zigzag[64]) {
    Random random(seed * 2654435761u + (uint32_t)index * 40503u + (uint32_t)id * 977u);
    random.next();
    zigzag[0] = random.range(-60, 60);
    int count = random.range(0, 12);
    for (int i = 0; i < count; i++) {
      int k = random.range(1, i < 6 ? 14 : 63);
      zigzag[k] = random.range(-20, 20) / (k > 14 ? 4 : 1);
    }
  };
}

}  // namespace jpegtest
