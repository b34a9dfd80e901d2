/*
 * Runs one machine frame by frame: script input goes in before each frame, console text and the
 * afterFrame hook come after it. Pairs and register writes are copied out once, after the last
 * frame, so pairsIn and writesTo filter finished copies, keep their order and return an empty list
 * when nothing matches.
 */
#include "instrument_run.h"

namespace pixitone::testing {

std::string instrumentProgram(const char* cpu) {
  return std::string(PIXITONE_PROGRAM_DIR) + "/pixitone-" + cpu + ".so";
}

std::vector<FifoPair> InstrumentRun::pairsIn(uint32_t frame) const {
  std::vector<FifoPair> result;
  for (const auto& pair : pairs) {
    if (pair.frame == frame) result.push_back(pair);
  }
  return result;
}

std::vector<host::RegisterWrite> InstrumentRun::writesTo(host::CpuId cpu, uint32_t address) const {
  std::vector<host::RegisterWrite> result;
  for (const auto& write : writes) {
    if (write.cpu == cpu && write.address == address) result.push_back(write);
  }
  return result;
}

InstrumentRun runInstrument(const RunRequest& request) {
  // Static, so the two program files are loaded on the first run only; later runs build a new
  // machine from the same images.
  static const auto arm9 = host::ProgramImage::fromFile(instrumentProgram("arm9"));
  static const auto arm7 = host::ProgramImage::fromFile(instrumentProgram("arm7"));
  InputScript script = parseScript(request.script, "test");
  host::MachineConfig config;
  config.arm9 = arm9;
  config.arm7 = arm7;
  config.recordWrites = request.recordWrites;
  InstrumentRun run;
  run.machine = std::make_unique<host::Machine>(config);
  run.pairing = std::make_unique<FifoPairing>(*run.machine);
  if (request.beforeStart) request.beforeStart(*run.machine);
  host::InputState input;
  std::size_t nextEvent = 0;
  for (uint32_t frame = 0; frame < request.frames; frame++) {
    input = script.apply(frame, input, nextEvent);
    if (!(input == run.machine->input())) run.machine->setInput(input);
    run.machine->runFrame();
    // Taken before afterFrame, so the kept text doesn't show what that hook changes in this frame.
    if (request.consoleFrames.count(frame)) run.consoles[frame] = run.machine->consoleText();
    if (request.afterFrame) request.afterFrame(*run.machine, frame);
  }
  run.pairs = run.pairing->pairs();
  run.writes = run.machine->writes();
  return run;
}

}  // namespace pixitone::testing
