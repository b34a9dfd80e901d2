#include "player_config.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdlib>

#include "bounded_file.h"
#include "command_line.h"
#include "input_script.h"
#include "player_keys.h"
#include "run_error.h"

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
  // Only an integer is asked for its value: toml++ converts a float to one
  // without a range check (1e140 is undefined behaviour there).
  auto number = node->is_integer() ? node->value<int64_t>() : std::nullopt;
  if (!number || *number < low || *number > high) {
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

// No setting is nested deeper than this (midi.controllers.64); the TOML
// parser descends once per level of a dotted key or table header, so that
// a key of some 50,000 levels (100 kB) runs it out of stack.
constexpr std::size_t kMaxKeyDepth = 256;

// What the TOML parser must not be handed, found before it runs: keys
// deeper than kMaxKeyDepth (a line with as many dots outside strings and
// comments: a dotted key, a table header, an inline table's keys all lie on
// one line; no setting takes a fraction), and a byte beyond ASCII outside
// strings and comments. TOML allows those only inside strings and comments,
// and toml++ 3.3.0's test for Unicode blanks, which it runs on such a byte,
// reaches code its authors marked unreachable for most code points from
// U+00A1 to U+0499 (undefined behaviour in a release build). Where a
// quote stands in no string for the parser (after a malformed value), it
// reads on over what looks like a string here, so no byte beyond ASCII
// reaches it at all: see parserText.
struct UnsafeText {
  std::size_t line;
  std::string what;
};
std::optional<UnsafeText> unsafeForParser(const std::string& text) {
  enum class In { Plain, Comment, Basic, Literal, MultiBasic, MultiLiteral };
  In in = In::Plain;
  std::size_t line = 1, dots = 0;
  auto opens = [&](std::size_t at, char quote) {
    return at + 2 < text.size() && text[at + 1] == quote && text[at + 2] == quote;
  };
  for (std::size_t at = 0; at < text.size(); at++) {
    char c = text[at];
    if (c == '\n') {
      line++;
      dots = 0;
      if (in == In::Comment || in == In::Basic || in == In::Literal) in = In::Plain;
      continue;
    }
    switch (in) {
      case In::Plain:
        if (c == '#') {
          in = In::Comment;
        } else if (c == '"' || c == '\'') {
          bool multi = opens(at, c);
          in = c == '"' ? (multi ? In::MultiBasic : In::Basic) : (multi ? In::MultiLiteral : In::Literal);
          if (multi) at += 2;
        } else if (c == '.' && ++dots >= kMaxKeyDepth) {
          return UnsafeText{line, "keys nested more than " + std::to_string(kMaxKeyDepth) + " deep"};
        } else if (static_cast<unsigned char>(c) >= 0x80) {
          return UnsafeText{line, "a character beyond ASCII outside a string or comment"};
        }
        break;
      case In::Basic:
      case In::MultiBasic:
        // An escaped character, unless it ends the line (counted above).
        if (c == '\\' && at + 1 < text.size() && text[at + 1] != '\n') {
          at++;
        } else if (c == '"' && (in == In::Basic || opens(at, '"'))) {
          if (in == In::MultiBasic) at += 2;
          in = In::Plain;
        }
        break;
      case In::Literal:
      case In::MultiLiteral:
        if (c == '\'' && (in == In::Literal || opens(at, '\''))) {
          if (in == In::MultiLiteral) at += 2;
          in = In::Plain;
        }
        break;
      case In::Comment:
        break;
    }
  }
  return std::nullopt;
}

// The names the file may use, for "did you mean".
const std::vector<std::string>& settingNames() {
  static const std::vector<std::string> names = {
      "layout",     "scale",     "filter",        "volume",   "audio_buffer",       "highlight",
      "note_names", "metronome", "beats_per_bar", "count_in", "metronome_in_takes", "take_format",
      "tempo"};
  return names;
}
const std::vector<std::string>& tableNames() {
  static const std::vector<std::string> names = {"keys", "midi"};
  return names;
}

// A name at the top level or under [midi] that means nothing: a mistyped
// setting or table, said with the name meant.
void warnUnknown(const std::string& name, const std::string& prefix, const std::string& key, const toml::node& node,
                 const std::vector<std::string>& settings, const std::vector<std::string>& tables,
                 std::vector<std::string>& warnings) {
  std::string full = prefix + key;
  if (node.is_table()) {
    std::vector<std::string> candidates;
    for (const std::string& table : tables) candidates.push_back(prefix + table);
    auto match = closestMatch(full, candidates);
    warnings.push_back(where(name, node) + "[" + printable(full) + "]: no such table" +
                       (match ? " (did you mean [" + *match + "]?)" : "") + "; ignored");
    return;
  }
  std::vector<std::string> candidates;
  for (const std::string& setting : settings) candidates.push_back(prefix + setting);
  for (const std::string& table : tables) candidates.push_back(prefix + table);
  warnings.push_back(where(name, node) + printable(full) + ": no such setting" + didYouMean(full, candidates) +
                     "; ignored");
}

// The text the TOML parser is given: each byte beyond ASCII (left only in
// comments and strings, where no setting takes one) shown as '?'. Lines
// stay where they were.
std::string parserText(std::string_view text) {
  std::string plain(text);
  for (char& c : plain) {
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  }
  return plain;
}

PlayerConfig parseSettings(const std::string& file, const std::string& name, std::vector<std::string>& warnings) {
  PlayerConfig config;
  // A byte order mark, as some editors write, is no setting.
  const std::string text = file.starts_with("\xEF\xBB\xBF") ? file.substr(3) : file;
  if (auto unsafe = unsafeForParser(text)) {
    warnings.push_back(name + ":" + std::to_string(unsafe->line) + ": " + unsafe->what + "; using the defaults");
    return config;
  }
  toml::table table;
  try {
    table = toml::parse(parserText(text), name);
  } catch (const toml::parse_error& error) {
    warnings.push_back(name + ":" + std::to_string(error.source().begin.line) + ": " +
                       std::string(error.description()) + "; using the defaults");
    return config;
  }
  for (const auto& [key, node] : table) {
    std::string setting(key.str());
    bool known = std::ranges::find(settingNames(), setting) != settingNames().end() ||
                 std::ranges::find(tableNames(), setting) != tableNames().end();
    if (!known) warnUnknown(name, "", setting, node, settingNames(), tableNames(), warnings);
  }
  if (const toml::node* node = table.get("midi")) {
    if (const toml::table* midiTable = node->as_table()) {
      for (const auto& [key, value] : *midiTable) {
        if (key.str() != "controllers")
          warnUnknown(name, "midi.", std::string(key.str()), value, {}, {"controllers"}, warnings);
      }
    } else {
      warnings.push_back(where(name, *node) + "midi: expected a table ([midi.controllers]); ignored");
    }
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
  if (const toml::node* node = table.get("take_format")) {
    auto value = node->value<std::string>();
    auto format = value ? audioFormatFromName(*value) : std::nullopt;
    if (!node->is_string() || !format) {
      warnings.push_back(where(name, *node) + "take_format: expected \"wav\", \"flac\" or \"ogg\"; using \"wav\"");
    } else {
      config.takeFormat = *format;
    }
  }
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
          warnings.push_back(where(name, value) + "midi.controllers." + printable(number) +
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
      std::vector<std::string> actions;
      for (const auto& entry : keyTable()) actions.push_back("keys." + entry.id);
      if (std::ranges::find(actions, "keys." + action) == actions.end()) {
        warnings.push_back(where(name, value) + "keys." + printable(action) + ": no such action" +
                           didYouMean("keys." + action, actions) + "; ignored");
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
      config.keyLines[action] = static_cast<int>(value.source().begin.line);
    }
  }
  return config;
}

}  // namespace

PlayerConfig parseConfig(const std::string& text, const std::string& path, std::vector<std::string>& warnings) {
  // The file's name as messages show it (a name is outside input too).
  const std::string name = printablePath(path);
  std::vector<std::string> found;
  PlayerConfig config = parseSettings(text, name, found);
  // In the order of the file's lines ("NAME:LINE: ..."), whatever order
  // the tables were looked at in.
  auto lineOf = [&](const std::string& warning) {
    std::size_t digits = name.size() + 1;
    return warning.compare(0, name.size(), name) == 0 ? std::strtoul(warning.c_str() + digits, nullptr, 10) : 0;
  };
  std::ranges::stable_sort(found, {}, lineOf);
  // A file of nothing but mistakes says the first of them.
  constexpr std::size_t kShown = 20;
  if (found.size() > kShown) {
    std::size_t more = found.size() - kShown;
    found.resize(kShown);
    found.push_back(name + ": " + std::to_string(more) + (more == 1 ? " more problem" : " more problems") +
                    " not shown");
  }
  warnings.insert(warnings.end(), found.begin(), found.end());
  return config;
}

std::optional<std::string> readConfigFile(const std::string& path, bool required) {
  // Only a regular file: a FIFO without a writer, or a device such as
  // /dev/zero, is refused by its kind, not waited on or read without end.
  BoundedRead read = readBoundedFile(path, kMaxConfigBytes, "a settings file", true);
  if (read.missing && !required) return std::nullopt;
  if (!read.refusal.empty()) throw RunError(printablePath(path) + ": cannot read the settings: " + read.refusal);
  return std::move(read.text);
}

PlayerConfig loadConfig(const std::string& path, bool required, std::vector<std::string>& warnings) {
  std::optional<std::string> text = readConfigFile(path, required);
  if (!text) return {};
  return parseConfig(*text, path, warnings);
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
