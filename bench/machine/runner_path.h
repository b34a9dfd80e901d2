// The headless runner's own path, frame by frame: the script replayed by a
// session (stylus held on a note, L pressed once for the drone) and, for
// each output, what `pixitone run` does with it every frame: --fifo formats
// the frame's command pairs, --trace its register writes, --wav encodes its
// sound, each written through an output file. The files are /dev/null, so
// that nothing grows on disk: the bytes are formatted, encoded and written
// all the same. Nothing is kept from frame to frame.
#pragma once

#include <memory>
#include <string>

#include "input_script.h"
#include "output_file.h"
#include "session.h"
#include "text_output.h"
#include "wav_writer.h"

namespace pixitone::bench {

inline std::string program(const char* name) { return std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-" + name + ".so"; }

inline const char* kStylusAndDrone =
    "1 touch 45 150\n"
    "5 down L\n"
    "8 up L\n";

enum class RunnerOutput { None, Fifo, Wav, Trace };

inline const char* outputName(RunnerOutput output) {
  switch (output) {
    case RunnerOutput::Fifo:
      return "fifo";
    case RunnerOutput::Wav:
      return "wav";
    case RunnerOutput::Trace:
      return "trace";
    case RunnerOutput::None:
      break;
  }
  return "none";
}

class RunnerPath {
 public:
  // frames: how long the script's replay lasts (the session runs on
  // without input after that).
  explicit RunnerPath(RunnerOutput output, uint32_t frames = kMaxRunFrames)
      : output_(output), session_(ProgramPaths{program("arm9"), program("arm7")}, options(output)) {
    if (output != RunnerOutput::None) file_ = std::make_unique<OutputFile>("/dev/null");
    if (output == RunnerOutput::Wav) wav_ = std::make_unique<WavStream>(*file_, host::Psg::kSampleRate);
    session_.open(parseScript(kStylusAndDrone, "bench"), frames);
  }

  // One frame as the runner runs it; returns the bytes it wrote.
  std::size_t frame() {
    std::span<const int16_t> samples = session_.runFrame();
    const uint64_t before = file_ ? file_->size() : 0;
    switch (output_) {
      case RunnerOutput::Fifo:
        text_.clear();
        appendFifoLines(text_, session_.framePairs());
        file_->write(text_);
        break;
      case RunnerOutput::Trace: {
        const auto& writes = session_.machine().writes();
        char* room = file_->room(traceLinesRoom(writes.size()));
        file_->wrote(static_cast<std::size_t>(putTraceLines(room, writes) - room));
        break;
      }
      case RunnerOutput::Wav:
        wav_->append(samples.data(), samples.size());
        break;
      case RunnerOutput::None:
        break;
    }
    return file_ ? static_cast<std::size_t>(file_->size() - before) : 0;
  }

 private:
  static SessionOptions options(RunnerOutput output) {
    SessionOptions options;
    options.recordWrites = output == RunnerOutput::Trace;
    options.pairFifo = output == RunnerOutput::Fifo;
    options.renderAudio = output == RunnerOutput::Wav;
    options.keepEvents = false;
    return options;
  }

  RunnerOutput output_;
  Session session_;
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<WavStream> wav_;
  std::string text_;
};

}  // namespace pixitone::bench
