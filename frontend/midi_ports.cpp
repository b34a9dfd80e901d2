#include "midi_ports.h"

#include <RtMidi.h>

#include <cstdlib>
#include <vector>

#include "printable_text.h"

namespace pixitone {

namespace {

std::vector<RtMidi::Api> apisToTry(std::string& error) {
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  std::vector<RtMidi::Api> wanted = {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};
  if (const char* named = std::getenv("PIXITONE_MIDI_API"); named && *named) {
    std::string name = named;
    if (name == "alsa") {
      wanted = {RtMidi::LINUX_ALSA};
    } else if (name == "jack") {
      wanted = {RtMidi::UNIX_JACK};
    } else {
      error = "PIXITONE_MIDI_API is \"" + printable(name) + "\"; it can be alsa or jack";
      return {};
    }
  }
  std::vector<RtMidi::Api> result;
  for (RtMidi::Api api : wanted) {
    for (RtMidi::Api have : compiled) {
      if (have == api) result.push_back(api);
    }
  }
  if (result.empty()) error = "RtMidi has neither ALSA nor JACK built in";
  return result;
}

const char* apiName(RtMidi::Api api) { return api == RtMidi::LINUX_ALSA ? "ALSA" : "JACK"; }

// RtMidi reports through this once it is set, instead of throwing or
// printing; the first error counts.
struct Errors {
  std::string first;
  std::string warning;  // the first warning, which may say why there are no ports
  static void collect(RtMidiError::Type type, const std::string& text, void* data) {
    auto* errors = static_cast<Errors*>(data);
    bool warning = type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING;
    std::string& kept = warning ? errors->warning : errors->first;
    if (kept.empty()) kept = text;
  }
};

// Opens a virtual port or the first port whose name contains `name`.
template <typename Port>
std::string connect(Port& port, const std::string& name, const char* direction, std::string& error) {
  if (name.empty()) {
    port.openVirtualPort("Pixitone");
    return "virtual port Pixitone";
  }
  unsigned count = port.getPortCount();
  std::string ports;
  for (unsigned index = 0; index < count; index++) {
    std::string portName = port.getPortName(index);
    if (portName.find(name) != std::string::npos) {
      port.openPort(index, "Pixitone");
      return "port " + portName;
    }
    ports += (ports.empty() ? "" : ", ") + portName;
  }
  error = std::string("no MIDI ") + direction + " port's name contains \"" + printable(name) + "\" (" +
          (ports.empty() ? std::string("there are none") : "the ports: " + ports) + ")";
  return "";
}

class RtOutput final : public MidiOutput {
 public:
  RtOutput(std::unique_ptr<RtMidiOut> port, std::unique_ptr<Errors> errors, std::string description)
      : port_(std::move(port)), errors_(std::move(errors)), description_(std::move(description)) {}
  void send(std::span<const uint8_t> bytes) override { port_->sendMessage(bytes.data(), bytes.size()); }
  std::string description() const override { return description_; }

 private:
  std::unique_ptr<RtMidiOut> port_;
  std::unique_ptr<Errors> errors_;
  std::string description_;
};

class RtInput final : public MidiInput {
 public:
  RtInput(std::unique_ptr<RtMidiIn> port, std::unique_ptr<Errors> errors, std::unique_ptr<Receiver> receiver,
          std::string description)
      : port_(std::move(port)),
        errors_(std::move(errors)),
        receiver_(std::move(receiver)),
        description_(std::move(description)) {}
  ~RtInput() override {
    port_->cancelCallback();
    port_->closePort();
  }
  std::string description() const override { return description_; }
  static void deliver(double, std::vector<unsigned char>* message, void* data) {
    if (message && !message->empty()) (*static_cast<Receiver*>(data))(std::span<const uint8_t>(*message));
  }

 private:
  std::unique_ptr<RtMidiIn> port_;
  std::unique_ptr<Errors> errors_;
  std::unique_ptr<Receiver> receiver_;
  std::string description_;
};

}  // namespace

std::unique_ptr<MidiOutput> MidiOutput::open(const std::string& name, std::string& error) {
  std::vector<RtMidi::Api> apis = apisToTry(error);
  std::string reasons;
  for (RtMidi::Api api : apis) {
    try {
      auto errors = std::make_unique<Errors>();
      auto port = std::make_unique<RtMidiOut>(api, "Pixitone");
      port->setErrorCallback(&Errors::collect, errors.get());
      std::string problem;
      std::string opened = connect(*port, name, "output", problem);
      if (problem.empty() && errors->first.empty()) {
        return std::make_unique<RtOutput>(std::move(port), std::move(errors), std::string(apiName(api)) + " " + opened);
      }
      if (!problem.empty()) {
        if (!errors->warning.empty()) problem += " (" + errors->warning + ")";
        reasons += std::string(reasons.empty() ? "" : "; ") + apiName(api) + ": " + problem;
        continue;  // the API works; the port may be another API's
      }
      reasons += std::string(reasons.empty() ? "" : "; ") + apiName(api) + ": " + errors->first;
    } catch (const RtMidiError& failure) {
      reasons += std::string(reasons.empty() ? "" : "; ") + apiName(api) + ": " + failure.getMessage();
    }
  }
  if (error.empty()) error = reasons;
  return nullptr;
}

std::unique_ptr<MidiInput> MidiInput::open(const std::string& name, Receiver receiver, std::string& error) {
  std::vector<RtMidi::Api> apis = apisToTry(error);
  std::string reasons;
  for (RtMidi::Api api : apis) {
    try {
      auto errors = std::make_unique<Errors>();
      auto port = std::make_unique<RtMidiIn>(api, "Pixitone");
      port->setErrorCallback(&Errors::collect, errors.get());
      auto deliverTo = std::make_unique<Receiver>(receiver);
      port->setCallback(&RtInput::deliver, deliverTo.get());
      port->ignoreTypes(true, true, true);
      std::string problem;
      std::string opened = connect(*port, name, "input", problem);
      if (problem.empty() && errors->first.empty()) {
        return std::make_unique<RtInput>(std::move(port), std::move(errors), std::move(deliverTo),
                                         std::string(apiName(api)) + " " + opened);
      }
      if (!problem.empty()) {
        if (!errors->warning.empty()) problem += " (" + errors->warning + ")";
        reasons += std::string(reasons.empty() ? "" : "; ") + apiName(api) + ": " + problem;
        continue;
      }
      reasons += std::string(reasons.empty() ? "" : "; ") + apiName(api) + ": " + errors->first;
    } catch (const RtMidiError& failure) {
      reasons += std::string(reasons.empty() ? "" : "; ") + apiName(api) + ": " + failure.getMessage();
    }
  }
  if (error.empty()) error = reasons;
  return nullptr;
}

}  // namespace pixitone
