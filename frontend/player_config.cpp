#include "player_config.h"

#include <toml++/toml.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "input_script.h"
#include "player_keys.h"

namespace pixitone {

namespace {

std::string where(const std::string& name, const toml::node& node) {
  return name + ":" + std::to_string(node.source().begin.line) + ": ";
}

template <typename T>
void readInteger(const toml::table& table, const std::string& name, const char* key, T low, T high, T& value,
                 std::vector<std::string>& warnings) {
  const toml::node* node = table.get(key);
  if (!node) return;
  auto number = node->value<int64_t>();
  if (!node->is_integer() || !number || *number < low || *number > high) {
    warnings.push_back(where(name, *node) + key + ": expected a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high) + "; using " + std::to_string(value));
    return;
  }
  value = static_cast<T>(*number);
}

void readBool(const toml::table& table, const std::string& name, const char* key, bool& value,
              std::vector<std::string>& warnings) {
  const toml::node* node = table.get(key);
  if (!node) return;
  if (!node->is_boolean()) {
    warnings.push_back(where(name, *node) + key + ": expected true or false; using " + (value ? "true" : "false"));
    return;
  }
  value = *node->value<bool>();
}

}  // namespace

PlayerConfig parseConfig(const std::string& text, const std::string& name, std::vector<std::string>& warnings) {
  PlayerConfig config;
  toml::table table;
  try {
    table = toml::parse(text, name);
  } catch (const toml::parse_error& error) {
    warnings.push_back(name + ":" + std::to_string(error.source().begin.line) + ": " +
                       std::string(error.description()) + "; using the defaults");
    return config;
  }
  if (const toml::node* node = table.get("layout")) {
    auto value = node->value<std::string>();
    auto arrangement = value ? arrangementFromName(*value) : std::nullopt;
    if (!node->is_string() || !arrangement) {
      warnings.push_back(where(name, *node) + "layout: expected \"stacked\", \"side\" or \"lower\"; using \"stacked\"");
    } else {
      config.layout = *arrangement;
    }
  }
  readInteger(table, name, "scale", 1, 8, config.scale, warnings);
  readInteger(table, name, "volume", 0, 100, config.volume, warnings);
  readInteger(table, name, "audio_buffer", 64, 2048, config.audioBuffer, warnings);
  if (const toml::node* node = table.get("filter")) {
    auto value = node->value<std::string>();
    if (!node->is_string() || !value || (*value != "nearest" && *value != "linear")) {
      warnings.push_back(where(name, *node) + "filter: expected \"nearest\" or \"linear\"; using \"nearest\"");
    } else {
      config.smooth = *value == "linear";
    }
  }
  readBool(table, name, "highlight", config.highlight, warnings);
  readBool(table, name, "note_names", config.noteNames, warnings);
  readBool(table, name, "metronome", config.metronome, warnings);
  readBool(table, name, "metronome_in_takes", config.metronomeInTakes, warnings);
  readInteger(table, name, "tempo", 30, 300, config.tempo, warnings);
  readInteger(table, name, "beats_per_bar", 1, 12, config.beatsPerBar, warnings);
  readInteger(table, name, "count_in", 0, 8, config.countInBars, warnings);
  if (const toml::node* node = table.at_path("midi.controllers").node()) {
    if (const toml::table* controllers = node->as_table()) {
      midi::ControllerButtons buttons;
      for (const auto& [key, value] : *controllers) {
        std::string number(key.str());
        int controller = -1;
        if (!number.empty() && number.size() <= 3 && number.find_first_not_of("0123456789") == std::string::npos) {
          controller = std::stoi(number);
        }
        std::vector<std::string> names;
        if (auto single = value.value<std::string>(); value.is_string() && single) names.push_back(*single);
        if (const toml::array* list = value.as_array()) {
          for (const auto& item : *list) names.push_back(item.value<std::string>().value_or(""));
        }
        uint16_t bits = 0;
        bool good = controller >= 0 && controller <= 119 && !names.empty();
        for (const std::string& buttonText : names) {
          auto bit = buttonFromName(buttonText);
          good = good && bit.has_value();
          if (bit) bits |= *bit;
        }
        if (!good) {
          warnings.push_back(where(name, value) + "midi.controllers." + number +
                             ": expected a controller number from 0 to 119 and a button name (A B X Y L R UP DOWN "
                             "LEFT RIGHT START SELECT) or a list of them; ignored");
          continue;
        }
        buttons[controller] = bits;
      }
      config.midiControllers = buttons;
    } else {
      warnings.push_back(where(name, *node) +
                         "midi.controllers: expected a table of NUMBER = \"BUTTON\"; using the defaults");
    }
  }
  if (const toml::node* node = table.get("keys")) {
    const toml::table* keys = node->as_table();
    if (!keys) {
      warnings.push_back(where(name, *node) + "keys: expected a table of action = \"KEY\"; using the defaults");
      return config;
    }
    for (const auto& [key, value] : *keys) {
      std::string action(key.str());
      bool known = false;
      for (const auto& entry : keyTable()) known = known || entry.id == action;
      if (!known) {
        warnings.push_back(where(name, value) + "keys." + action + ": no such action; ignored");
        continue;
      }
      std::vector<std::string> names;
      bool good = true;
      if (auto single = value.value<std::string>(); value.is_string() && single) {
        names.push_back(*single);
      } else if (const toml::array* list = value.as_array()) {
        for (const auto& item : *list) {
          auto keyName = item.value<std::string>();
          if (!item.is_string() || !keyName)
            good = false;
          else
            names.push_back(*keyName);
        }
      } else {
        good = false;
      }
      if (!good || names.empty()) {
        warnings.push_back(where(name, value) + "keys." + action +
                           ": expected a key name or a list of them; using the default");
        continue;
      }
      config.keys[action] = names;
    }
  }
  return config;
}

PlayerConfig loadConfig(const std::string& path, std::vector<std::string>& warnings) {
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(path, error)) return {};
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    warnings.push_back(path + ": cannot read the file; using the defaults");
    return {};
  }
  std::ostringstream text;
  text << file.rdbuf();
  return parseConfig(text.str(), path, warnings);
}

namespace {

std::string xdgDirectory(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && *value == '/') return std::string(value) + "/pixitone";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/" + fallback + "/pixitone";
}

}  // namespace

std::string defaultConfigPath() { return xdgDirectory("XDG_CONFIG_HOME", ".config") + "/config.toml"; }
std::string stateDirectory() { return xdgDirectory("XDG_STATE_HOME", ".local/state"); }

}  // namespace pixitone
