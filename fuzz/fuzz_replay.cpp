// Replays inputs through a fuzz target without libFuzzer, for debugging a
// crash under a debugger or a plain sanitizer build: NAME_fuzz_replay FILE...
// for each target (jpeg, midi, script, session, share_link, config; each is
// linked with this main). ctest replays each seed corpus, fuzz/corpus/NAME/,
// through them.
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; i++) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) {
      fprintf(stderr, "%s: cannot read\n", argv[i]);
      return 2;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An exact-size heap copy, so that a sanitizer sees any read past the end.
    uint8_t* copy = new uint8_t[bytes.size() ? bytes.size() : 1];
    std::copy(bytes.begin(), bytes.end(), copy);
    LLVMFuzzerTestOneInput(copy, bytes.size());
    delete[] copy;
    printf("%s: ok (%zu bytes)\n", argv[i], bytes.size());
  }
  return 0;
}
