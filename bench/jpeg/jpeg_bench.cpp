// Decoding speed, single thread, in megapixels per second (medians of interleaved
// batches): Pixitone's decoder against libjpeg-turbo's fastest path, TurboJPEG to
// 24-bit RGB with the integer fast DCT and replicated chroma (TJFLAG_FASTDCT |
// TJFLAG_FASTUPSAMPLE). With SIMD: our wide form against libjpeg-turbo's SIMD code;
// without: our narrow form (plain integers, the console's) against libjpeg-turbo
// with JSIMD_FORCENONE=1, which libjpeg-turbo reads once per process, so the
// program runs itself a second time for those columns. Every output of ours is
// checked against the reference decoder bit for bit.
//
// The program keeps to the core it starts on.
//
// Usage: jpeg_bench [FILE.jpg...]   (default: the keyboard picture)
//        bench/jpeg/make_bench_set.sh makes the photographs and synthetic pictures
//        at every sampling and quality 50 to 95.
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "jpeg_decoder.h"
#include "myImage_jpg.h"
#include "reference_decoder.h"

// bench/jpeg/narrow_form.cpp
int narrow_JPEG_DecompressImage(const unsigned char* data, unsigned int length, unsigned short* output, int outputWidth,
                                int outputHeight);

namespace {

using Clock = std::chrono::steady_clock;

struct Input {
  std::string name;
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
  std::string sampling;
};

// Median megapixels per second of each decoder, timed in batches of at least 50 ms,
// the decoders taking turns batch by batch so that a change in the machine's load
// touches all of them alike.
std::vector<double> measureTogether(const Input& input, const std::vector<std::function<void()>>& decoders) {
  std::vector<int> perBatch(decoders.size(), 1);
  for (size_t d = 0; d < decoders.size(); d++) {
    decoders[d]();  // warm-up
    for (;;) {
      auto start = Clock::now();
      for (int i = 0; i < perBatch[d]; i++) decoders[d]();
      if (std::chrono::duration<double>(Clock::now() - start).count() >= 0.05) break;
      perBatch[d] *= 2;
    }
  }
  std::vector<std::vector<double>> rates(decoders.size());
  for (int batch = 0; batch < 9; batch++) {
    for (size_t d = 0; d < decoders.size(); d++) {
      auto start = Clock::now();
      for (int i = 0; i < perBatch[d]; i++) decoders[d]();
      double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      rates[d].push_back((double)input.width * input.height * perBatch[d] / seconds / 1e6);
    }
  }
  std::vector<double> medians;
  for (auto& r : rates) {
    std::sort(r.begin(), r.end());
    medians.push_back(r[r.size() / 2]);
  }
  return medians;
}

void fail(const std::string& what) {
  fprintf(stderr, "jpeg_bench: %s\n", what.c_str());
  exit(1);
}

// Our decoder (one form) and TurboJPEG, set up once for one input.
struct Decoders {
  const Input& input;
  bool narrow;
  std::vector<uint16_t> ours;
  std::vector<uint8_t> rgb;
  tjhandle handle;

  Decoders(const Input& in, bool narrowForm) : input(in), narrow(narrowForm) {
    ours.resize((size_t)input.width * input.height);
    rgb.resize((size_t)input.width * input.height * 3);
    handle = tjInitDecompress();
    if (!handle) fail("tjInitDecompress failed");
  }
  ~Decoders() { tjDestroy(handle); }
  void pixitone() {
    int result = narrow ? narrow_JPEG_DecompressImage(input.bytes.data(), (unsigned)input.bytes.size(), ours.data(),
                                                      input.width, input.height)
                        : JPEG_DecompressImage(input.bytes.data(), (unsigned)input.bytes.size(), ours.data(),
                                               input.width, input.height);
    if (!result) fail("our decoder refused " + input.name);
  }
  void turbojpegRgb() {
    if (tjDecompress2(handle, input.bytes.data(), (unsigned long)input.bytes.size(), rgb.data(), input.width, 0,
                      input.height, TJPF_RGB, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE) != 0) {
      fail(tjGetErrorStr2(handle));
    }
  }
  std::vector<double> measure() {
    return measureTogether(input, {[this] { pixitone(); }, [this] { turbojpegRgb(); }});
  }
  bool sameAsReference() {
    pixitone();
    std::vector<uint16_t> reference(ours.size(), 0);
    jpeg_reference::JPEG_DecompressImage(input.bytes.data(), (unsigned)input.bytes.size(), reference.data(),
                                         input.width, input.height);
    return ours == reference;
  }
};

std::string samplingOf(const JPEG_FrameHeader& frame) {
  if (frame.componentCount == 1) return "grey";
  const JPEG_FrameHeader_Component& y = frame.componentList[0];
  if (y.horzFactor == 2 && y.vertFactor == 2) return "4:2:0";
  if (y.horzFactor == 2 && y.vertFactor == 1) return "4:2:2";
  if (y.horzFactor == 1 && y.vertFactor == 1) return "4:4:4";
  return std::to_string(y.horzFactor) + "x" + std::to_string(y.vertFactor);
}

}  // namespace

int main(int argc, char** argv) {
  // One core for the whole run (the child inherits it): moving between cores, on a
  // shared machine, spreads the figures far more than the decoders differ.
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int cpu = sched_getcpu();
  CPU_SET(cpu < 0 ? 0 : cpu, &cpus);
  sched_setaffinity(0, sizeof cpus, &cpus);

  bool child = argc > 1 && strcmp(argv[1], "--without-simd") == 0;
  std::vector<std::string> paths;
  for (int i = child ? 2 : 1; i < argc; i++) paths.push_back(argv[i]);

  std::vector<Input> inputs;
  if (paths.empty()) inputs.push_back({"keyboard.jpg", std::vector<uint8_t>(myImage_jpg, myImage_jpg_end), 0, 0, ""});
  for (const std::string& path : paths) {
    std::ifstream file(path, std::ios::binary);
    if (!file) fail("cannot read " + path);
    Input input;
    input.name = path.substr(path.find_last_of('/') + 1);
    input.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    inputs.push_back(input);
  }
  for (Input& input : inputs) {
    JPEG_Decoder decoder;
    const uint8_t* position = input.bytes.data();
    if (!JPEG_Decoder_ReadHeaders(&decoder, &position, input.bytes.data() + input.bytes.size())) {
      fail("not decodable: " + input.name);
    }
    input.width = decoder.frame.width;
    input.height = decoder.frame.height;
    input.sampling = samplingOf(decoder.frame);
  }
  if (child) {
    // One line per input: "INDEX PIXITONE-NARROW TURBOJPEG-C SAME".
    for (size_t i = 0; i < inputs.size(); i++) {
      Decoders decoders(inputs[i], true);
      std::vector<double> rates = decoders.measure();
      printf("%zu %.2f %.2f %d\n", i, rates[0], rates[1], decoders.sameAsReference() ? 1 : 0);
      fflush(stdout);
    }
    return 0;
  }

  std::string command = "JSIMD_FORCENONE=1 '" + std::string(argv[0]) + "' --without-simd";
  for (const std::string& path : paths) command += " '" + path + "'";
  printf("Megapixels per second, single thread, medians of 9 interleaved batches; TurboJPEG to\n");
  printf("RGB, fast DCT, fast upsampling. SIMD: our wide form against libjpeg-turbo's SIMD code;\n");
  printf("C: our narrow form against JSIMD_FORCENONE=1 (a second process, run after this one).\n\n");
  struct Row {
    double ours = 0, turbo = 0, oursC = 0, turboC = 0;
    bool same = false, sameC = false;
  };
  std::vector<Row> rows(inputs.size());
  for (size_t i = 0; i < inputs.size(); i++) {
    Decoders decoders(inputs[i], false);
    std::vector<double> rates = decoders.measure();
    rows[i].ours = rates[0];
    rows[i].turbo = rates[1];
    rows[i].same = decoders.sameAsReference();
    fprintf(stderr, ".");
  }
  // The second process after this one's measurements, so that the two never share
  // the core.
  FILE* scalarRun = popen(command.c_str(), "r");
  if (scalarRun == nullptr) fail("cannot run " + command);
  char line[256];
  while (fgets(line, sizeof line, scalarRun)) {
    size_t index;
    double ours, turbo;
    int same;
    if (sscanf(line, "%zu %lf %lf %d", &index, &ours, &turbo, &same) == 4 && index < rows.size()) {
      rows[index].oursC = ours;
      rows[index].turboC = turbo;
      rows[index].sameC = same != 0;
    }
  }
  pclose(scalarRun);
  fprintf(stderr, "\n");

  printf("%-26s %-6s %10s | %8s %8s %6s | %8s %8s %6s | %s\n", "file", "", "size", "ours", "SIMD", "ratio", "ours C",
         "C", "ratio", "same as reference");
  std::map<std::string, std::vector<double>> ratios, ratiosC;
  bool allSame = true;
  for (size_t i = 0; i < inputs.size(); i++) {
    const Input& input = inputs[i];
    const Row& r = rows[i];
    char size[32];
    snprintf(size, sizeof size, "%dx%d", input.width, input.height);
    double ratio = r.ours / r.turbo, ratioC = r.turboC > 0 ? r.oursC / r.turboC : 0;
    printf("%-26s %-6s %10s | %8.1f %8.1f %6.2f | %8.1f %8.1f %6.2f | %s\n", input.name.c_str(), input.sampling.c_str(),
           size, r.ours, r.turbo, ratio, r.oursC, r.turboC, ratioC, r.same && r.sameC ? "yes" : "NO");
    ratios[input.sampling].push_back(ratio);
    ratiosC[input.sampling].push_back(ratioC);
    allSame &= r.same && r.sameC;
  }
  printf("\nRatios ours / libjpeg-turbo by sampling: geometric mean, lowest, highest\n");
  for (auto& [sampling, list] : ratios) {
    auto summary = [](const std::vector<double>& values) {
      double log = 0;
      for (double v : values) log += std::log(v);
      char text[64];
      snprintf(text, sizeof text, "%.2f %.2f %.2f", std::exp(log / (double)values.size()),
               *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
      return std::string(text);
    };
    printf("%-6s SIMD %s   C %s   (%zu files)\n", sampling.c_str(), summary(list).c_str(),
           summary(ratiosC[sampling]).c_str(), list.size());
  }
  return allSame ? 0 : 1;
}
