#include "window_arguments.h"

#include <cctype>

namespace gui {

WindowArguments ParseWindowArguments(const std::vector<std::string>& arguments) {
  WindowArguments result;
  const std::string device_word = "--device=";
  bool options = true;
  for (const std::string& argument : arguments) {
    if (options && argument == "--") {
      options = false;
    } else if (options && argument.rfind(device_word, 0) == 0) {
      // The last --device= wins, even with an empty value.
      result.device = argument.substr(device_word.size());
    } else if (result.file.empty() && (!options || argument.rfind("--", 0) != 0)) {
      result.file = argument;
    }
  }
  return result;
}

namespace {

// The toolkit's own options, which it takes with one dash or two, with
// their value as the next word or after "=".
const char* const kToolkitOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "name", "title", "style", "stylesheet", "qmljsdebugger"};
const char* const kToolkitSwitches[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// How many words a toolkit option takes there (1 or 2); 0 when it is none.
int ToolkitOptionWords(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return 0;
  std::string name = word.substr(word[1] == '-' ? 2 : 1);
  const std::size_t equals = name.find('=');
  const bool has_value = equals != std::string::npos;
  name = name.substr(0, equals);
  for (const char* option : kToolkitOptionsWithValue)
    if (name == option) return has_value ? 1 : 2;
  for (const char* option : kToolkitSwitches)
    if (name == option && !has_value) return 1;
  return 0;
}

}  // namespace

WindowStart CheckWindowStart(const std::string& program, const std::vector<std::string>& arguments,
                             bool takes_file, const std::function<bool(const std::string&)>& exists) {
  WindowStart start;
  auto refuse = [&](const std::string& word, const std::string& why) {
    start.kind = WindowStart::kRefused;
    start.message = program + ": " + word + ": " + why + " (see " + program + " --help)";
    return start;
  };
  bool options = true;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& word = arguments[at];
    if (options && word == "--") {
      options = false;
      continue;
    }
    if (options && word == "--help") return start.kind = WindowStart::kHelp, start;
    if (options && word == "--version") return start.kind = WindowStart::kVersion, start;
    if (options && word.rfind("--device=", 0) == 0) {
      if (word.size() == 9) return refuse(word, "name the port after the =");
      continue;
    }
    const bool option_like = options && word.size() > 1 && word[0] == '-';
    if (option_like) {
      if (const int words = ToolkitOptionWords(word)) {
        at += static_cast<std::size_t>(words - 1);
        continue;
      }
      if (!takes_file || !exists(word)) {
        if (word == "--device") return refuse(word, "give the port as --device=PORT");
        return refuse(word, "no such option");
      }
    }
    // Further files are passed over, as further dropped items are.
    if (!takes_file) return refuse(word, program + " takes no file; name the port as --device=PORT");
  }
  return start;
}

std::string WindowUsage(const std::string& program, bool takes_file) {
  std::string usage = "Usage: " + program + " [--device=PORT]" + (takes_file ? " [FILE]" : "") + "\n";
  usage += takes_file ? "The window that loads a HEX file into a board through ferrolo.sh and the loader.\n"
                      : "The window that sends each character typed as one byte to a serial port.\n";
  usage += "\n  --device=PORT  list PORT (a device path) and select it\n";
  if (takes_file) usage += "  FILE           the HEX file to start with (after -- when it begins with -)\n";
  usage +=
      "  --help         show this help and exit\n"
      "  --version      show the version and exit\n"
      "\nThe toolkit's own options (-display, -platform, -style, ...) are taken too.\n";
  return usage;
}

namespace {

// The number of "COMn" (any case, n without a leading zero); 0 for any other name.
int ComNumber(const std::string& device) {
  // Four to six characters leave one to three digits, so the number stays within 999.
  if (device.size() < 4 || device.size() > 6) return 0;
  for (std::size_t at = 0; at < 3; ++at)
    if (std::toupper(static_cast<unsigned char>(device[at])) != "COM"[at]) return 0;
  if (device[3] == '0') return 0;
  int number = 0;
  for (std::size_t at = 3; at < device.size(); ++at) {
    if (!std::isdigit(static_cast<unsigned char>(device[at]))) return 0;
    number = number * 10 + (device[at] - '0');
  }
  return number;
}

}  // namespace

int ComListIndex(const std::string& device) {
  const int number = ComNumber(device);
  // "com9" gives 8; "COM10" gives -1.
  return number >= 1 && number <= 9 ? number - 1 : -1;
}

std::string ComListItem(const std::string& device) {
  const int number = ComNumber(device);
  return number > 0 ? std::to_string(number) : device;
}

}  // namespace gui
