#include "options.h"

#include <cctype>
#include <cstring>

#include <algorithm>
#include <functional>
#include <set>

#include "network_url.h"

namespace loader {

namespace {

struct OptionVariants {
  const char* variants;
  std::size_t step;
  std::function<void(ParsedCommandLine&)> apply;
};

std::function<void(ParsedCommandLine&)> SelectPort(int number) {
  return [number](ParsedCommandLine& p) {
    p.options.PortName = "COM" + std::to_string(number);
    p.options.ComPort = p.options.PortName;
  };
}

// Tried in this order for every argument; each list that matches applies.
const std::vector<OptionVariants>& OptionTable() {
  static const std::vector<OptionVariants> table = {
      {"-d-D/d/D", 2, [](ParsedCommandLine& p) { p.options.PadRepeat = 2; }},
      {"-s-S/s/S", 2, [](ParsedCommandLine& p) { p.options.SilentMode = true; }},
      {"-r-R/r/R", 2, [](ParsedCommandLine& p) { p.options.RunAfterLoad = true; }},
      {"-c1-C1/c1/C1", 3, SelectPort(1)},
      {"-c2-C2/c2/C2", 3, SelectPort(2)},
      {"-c3-C3/c3/C3", 3, SelectPort(3)},
      {"-c4-C4/c4/C4", 3, SelectPort(4)},
      {"-c5-C5/c5/C5", 3, SelectPort(5)},
      {"-c6-C6/c6/C6", 3, SelectPort(6)},
      {"-c7-C7/c7/C7", 3, SelectPort(7)},
      {"-c8-C8/c8/C8", 3, SelectPort(8)},
      {"-c9-C9/c9/C9", 3, SelectPort(9)},
      {"-?-h-H/?/h/H", 2, [](ParsedCommandLine& p) { p.help = true; }},
  };
  return table;
}

const char kDevicePrefix[] = "--device=";

// Whole words, tried before the variant lists, none of which holds them.
struct ExtensionWord {
  const char* word;
  bool LoaderOptions::*flag;
};
const ExtensionWord kExtensionWords[] = {
    {"--check", &LoaderOptions::Check},
    {"--lf", &LoaderOptions::LineFeedEnds},
    {"--list", &LoaderOptions::ListPorts},
    {"--progress", &LoaderOptions::Progress},
    {"--no-end-record", &LoaderOptions::NoEndRecord},
    {"--unpaced", &LoaderOptions::Unpaced},
};

// The long options know no case, as the one-letter ones take both: a
// "--CHECK" that was silently ignored would send an unchecked file.
bool SameWord(const std::string& argument, std::size_t length, const char* word) {
  if (argument.size() < length || std::strlen(word) != length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (std::tolower(static_cast<unsigned char>(argument[i])) != word[i]) return false;
  return true;
}

bool IsWord(const std::string& argument, const char* word) {
  return argument.size() == std::strlen(word) && SameWord(argument, argument.size(), word);
}

const char kPadPrefix[] = "--pad=";

// How a port other than COM1 ... COM9 is named, for the messages that refuse
// a port word.
const char kHowToName[] = "--device=/dev/ttyUSB0 or --device=COM10";

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The edits (a byte changed, added, dropped, or two swapped) from one word to the other.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// Every long option, "=" ending those that take a value.
const char* const kLongOptions[] = {"--check",   "--lf",      "--list",  "--progress", "--help",   "--version",
                                    "--device=", "--no-end-record",      "--pad=",     "--wait=",  "--settle=",
                                    "--log=",    "--station=", "--events=", "--unpaced",
                                    "--serial=", "--serial-start=", "--serial-step=", "--serial-form=",
                                    "--serial-file=", "--serial-list=", "--serial-stride=",
                                    "--serial-offset=", "--serial-preview="};

// The long option that `word` spells with one dash or none ("-station=usb",
// "log=x", "-check"), or "": it would be ignored, and the load go out
// without it.
std::string LongOptionMisspelled(const std::string& lower) {
  const std::size_t dashes = lower.compare(0, 2, "--") == 0 ? 2 : lower.compare(0, 1, "-") == 0 ? 1 : 0;
  if (dashes == 2) return "";
  const std::size_t equals = lower.find('=');
  const std::string name = lower.substr(dashes, equals == std::string::npos ? std::string::npos : equals - dashes);
  for (const char* option : kLongOptions) {
    std::string candidate = option + 2;
    const bool takes_value = candidate.back() == '=';
    if (takes_value) candidate.pop_back();
    // Without a dash, only as the whole word, its "=" kept: "log=x", "check".
    if (name == candidate && (dashes == 1 || takes_value == (equals != std::string::npos))) return option;
  }
  return "";
}

// The long option nearest to `word` ("--chek"), or "" when none is near.
std::string NearestOption(const std::string& word) {
  const std::string lower = Lower(word);
  const std::size_t equals = lower.find('=');
  const std::string name = lower.substr(0, equals);
  std::string best;
  std::size_t best_distance = std::string::npos;
  for (const char* option : kLongOptions) {
    std::string candidate = option;
    if (candidate.back() == '=') candidate.pop_back();
    std::size_t distance = EditDistance(name, candidate);
    // "--prog": the start of an option, which a user may take for an abbreviation.
    if (name.size() > 3 && candidate.compare(0, name.size(), name) == 0) distance = 1;
    if (distance < best_distance) {
      best_distance = distance;
      best = option;
    }
  }
  const std::size_t allowed = name.size() - 2 > 4 ? 2 : 1;
  return best_distance <= allowed ? best : "";
}

bool LooksLikePortName(const std::string& name) {
  static const char* const kPortWords[] = {"device", "dev", "port", "com", "tty", "line"};
  for (const char* word : kPortWords)
    if (name == word) return true;
  return false;
}

// An argument that matched nothing, but cannot be left ignored: the load
// would go to COM1, or an option the user meant would be left out. The
// reason, or "" for an argument that is ignored as always.
std::string RefusedWord(const std::string& argument) {
  const std::string lower = Lower(argument);
  const std::size_t equals = lower.find('=');
  const std::string value = equals == std::string::npos ? "" : argument.substr(equals + 1);
  const std::string suggested = "--device=" + value;
  if (lower == "--device=")
    return "--device= names no port: name one as " + std::string(kHowToName);
  if (lower == "--device")
    return "--device takes the port after =, with no blank: " + std::string(kHowToName);
  // "-c10", "-c0", "-cx": a port word, one the lists do not hold. Paths are
  // left alone ("/code/app.hex"): only "/c" and digits is taken for one.
  const bool digits = lower.find_first_not_of("0123456789", 2) == std::string::npos;
  if (lower.size() > 2 && ((lower.compare(0, 2, "-c") == 0 &&
                            (digits || lower.size() == 3 || std::isdigit(static_cast<unsigned char>(lower[2])))) ||
                           (lower.compare(0, 2, "/c") == 0 && digits)))
    return argument + " is no port option: -c1 to -c9 name COM1 to COM9; name any other port as " + kHowToName;
  // A port named without --device=: the load would go to COM1.
  if (serial::IsNetworkUrl(argument))
    return argument + " names a port on a server: name it as --device=" + argument;
  // "-device=...", "--port=...", "--device" written with one dash.
  const std::size_t dashes = lower.compare(0, 2, "--") == 0 ? 2 : lower.compare(0, 1, "-") == 0 ? 1 : 0;
  if (dashes > 0 && LooksLikePortName(lower.substr(dashes, equals == std::string::npos ? equals : equals - dashes)))
    return argument + " is no option: name the port as " + (value.empty() ? std::string(kHowToName) : suggested);
  // "-station=usb", "log=boards.jsonl": a long option without its two dashes.
  const std::string misspelled = LongOptionMisspelled(lower);
  if (!misspelled.empty())
    return argument + " is no option: long options take two dashes: " + misspelled +
           (misspelled.back() == '=' ? value : std::string());
  if (dashes == 2) {
    const std::string nearest = NearestOption(argument);
    return "unknown option " + argument +
           (nearest.empty() ? std::string(" (hexpour --help lists the options)") : " (did you mean " + nearest + "?)");
  }
  return "";
}

bool ApplyExtensionWord(const std::string& argument, LoaderOptions& options) {
  for (const ExtensionWord& extension : kExtensionWords)
    if (IsWord(argument, extension.word)) {
      options.*extension.flag = true;
      return true;
    }
  return false;
}

// "2", "0.5", "1.25": seconds, as milliseconds; -1 for anything else or more than a day.
int ParseSeconds(const std::string& text) {
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  if (whole.empty() || whole.size() > 5 || fraction.size() > 3 ||
      (point != std::string::npos && fraction.empty()) ||
      (whole + fraction).find_first_not_of("0123456789") != std::string::npos)
    return -1;
  const int seconds = std::stoi(whole);
  int millis = fraction.empty() ? 0 : std::stoi(fraction);
  for (std::size_t digits = fraction.size(); digits < 3; ++digits) millis *= 10;
  if (seconds > kMostWaitSeconds || (seconds == kMostWaitSeconds && millis > 0)) return -1;
  return seconds * 1000 + millis;
}

// "--wait=", "--settle=" and "--log=", when `argument` is one of them: true
// once it is applied or `parsed.refused` says why not.
bool ApplyValueWord(const std::string& argument, ParsedCommandLine& parsed, std::set<std::string>& given) {
  struct Seconds {
    const char* prefix;
    int LoaderOptions::*field;
    const char* what;
  };
  static const Seconds kSeconds[] = {
      {"--wait=", &LoaderOptions::WaitMs, "how long to wait for the port to appear"},
      {"--settle=", &LoaderOptions::SettleMs, "how long a port that appeared is left before it is opened"},
  };
  for (const Seconds& option : kSeconds) {
    const std::size_t length = std::strlen(option.prefix);
    if (!SameWord(argument, length, option.prefix)) continue;
    // The last would win silently over what the user meant first.
    if (!given.insert(option.prefix).second) {
      parsed.refused = std::string(option.prefix) + " given twice: give it once";
      return true;
    }
    const int ms = ParseSeconds(argument.substr(length));
    if (ms < 0)
      parsed.refused = argument + ": " + option.prefix + " takes " + option.what + ", in seconds (0 to " +
                       std::to_string(kMostWaitSeconds) + ", such as 5 or 0.5)";
    else
      parsed.options.*option.field = ms;
    return true;
  }
  const char kLog[] = "--log=";
  if (SameWord(argument, sizeof kLog - 1, kLog)) {
    // The last would win silently, and the lines meant for the other be lost.
    if (!parsed.options.LogPath.empty()) {
      parsed.refused = "--log= given twice: the boards' lines go to one log";
      return true;
    }
    parsed.options.LogPath = argument.substr(sizeof kLog - 1);
    if (parsed.options.LogPath.empty()) parsed.refused = "--log= names no file: --log=boards.jsonl";
    return true;
  }
  const char kEvents[] = "--events=";
  if (SameWord(argument, sizeof kEvents - 1, kEvents)) {
    const std::string form = argument.substr(sizeof kEvents - 1);
    if (IsWord(form, "json"))
      parsed.options.EventsJson = true;
    else
      parsed.refused = argument + ": --events= takes json (--events=json: one JSON object per event on standard output)";
    return true;
  }
  return false;
}

// The most boards --serial-preview= shows.
constexpr int kMostSerialPreview = 1000;

// "--serial=" and the options of its numbers, when `argument` is one of
// them: true once it is kept or `parsed.refused` says why not.
bool ApplySerialWord(const std::string& argument, ParsedCommandLine& parsed) {
  struct Word {
    const char* prefix;
    std::string LoaderOptions::*field;
    const char* example;
  };
  static const Word kWords[] = {
      {"--serial=", &LoaderOptions::SerialField, "--serial=0x7FF0:4"},
      {"--serial-start=", &LoaderOptions::SerialStart, "--serial-start=1000"},
      {"--serial-step=", &LoaderOptions::SerialStep, "--serial-step=1"},
      {"--serial-form=", &LoaderOptions::SerialForm, "--serial-form=le"},
      {"--serial-file=", &LoaderOptions::SerialFile, "--serial-file=serials.state"},
      {"--serial-list=", &LoaderOptions::SerialList, "--serial-list=macs.txt"},
      {"--serial-stride=", &LoaderOptions::SerialStride, "--serial-stride=2"},
      {"--serial-offset=", &LoaderOptions::SerialOffset, "--serial-offset=0"},
  };
  for (const Word& word : kWords) {
    const std::size_t length = std::strlen(word.prefix);
    if (!SameWord(argument, length, word.prefix)) continue;
    std::string& value = parsed.options.*word.field;
    // The last would win silently: two stations could then count alike.
    if (!value.empty())
      parsed.refused = std::string(word.prefix, length - 1) + " given twice: give it once";
    else if (argument.size() == length)
      parsed.refused = std::string(word.prefix) + " takes a value: " + word.example;
    else
      value = argument.substr(length);
    return true;
  }
  // "--serial" alone would otherwise be taken for a port's name.
  if (IsWord(argument, "--serial")) {
    parsed.refused = "--serial takes the field's address and width after =: --serial=0x7FF0:4";
    return true;
  }
  const char kPreview[] = "--serial-preview=";
  if (!SameWord(argument, sizeof kPreview - 1, kPreview)) return false;
  const std::string count = argument.substr(sizeof kPreview - 1);
  if (count.empty() || count.size() > 4 || count.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(count) < 1 || std::stoi(count) > kMostSerialPreview)
    parsed.refused = argument + ": --serial-preview= takes how many boards to show, 1 to " +
                     std::to_string(kMostSerialPreview);
  else if (parsed.options.SerialPreview >= 0)
    parsed.refused = "--serial-preview given twice: give it once";
  else
    parsed.options.SerialPreview = std::stoi(count);
  return true;
}

const char kStationPrefix[] = "--station=";

bool ApplyStationWord(const std::string& argument, ParsedCommandLine& parsed) {
  if (!SameWord(argument, sizeof kStationPrefix - 1, kStationPrefix)) return false;
  // The last would win silently, and the boards of the others never be loaded.
  if (!parsed.options.StationPattern.empty()) {
    parsed.refused = "--station= given twice: a station watches one pattern (a glob such as /dev/ttyUSB*)";
    return true;
  }
  parsed.options.StationPattern = argument.substr(sizeof kStationPrefix - 1);
  if (parsed.options.StationPattern.empty())
    parsed.refused = "--station= names no ports: --station=/dev/serial/by-id/usb-FTDI_* or --station=usb";
  return true;
}

// A port named twice would be opened twice, and the second refused as busy;
// a station takes its ports from its pattern alone.
std::string RefusedPorts(const LoaderOptions& options) {
  if (!options.StationPattern.empty() && (!options.Devices.empty() || !options.ComPort.empty()))
    return "--station loads the ports that match its pattern: name no port with -cx or --device= besides";
  if (!options.StationPattern.empty() && options.WaitMs >= 0)
    return "--wait= waits for a port named with --device=; a station waits for its ports itself "
           "(--settle= sets how long a new one is left before it is loaded)";
  const std::vector<std::string> ports = PortsOfRun(options);
  for (std::size_t i = 0; i < ports.size(); ++i)
    for (std::size_t j = i + 1; j < ports.size(); ++j)
      if (ports[i] == ports[j]) return ports[i] + " is named twice: name each port once";
  return "";
}

}  // namespace

std::vector<std::string> PortsOfRun(const LoaderOptions& options) {
  if (options.Devices.size() < 2) return {options.PortName};
  std::vector<std::string> ports = options.Devices;
  if (!options.ComPort.empty()) ports.push_back(options.ComPort);
  return ports;
}

bool MatchOption(const std::string& argument, const std::string& variants, std::size_t step) {
  if (argument.empty()) return false;
  std::size_t at = variants.find(argument);
  return at != std::string::npos && at % step == 0;
}

std::size_t PadLength(const LoaderOptions& options) {
  return options.PadBytes >= 0 ? static_cast<std::size_t>(options.PadBytes)
                               : 8 * static_cast<std::size_t>(options.PadRepeat);
}

ParsedCommandLine ParseArguments(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  std::set<std::string> given;  // the long options that count once, as given so far
  for (const std::string& argument : arguments) {
    if (argument.size() > sizeof kDevicePrefix - 1 &&
        SameWord(argument, sizeof kDevicePrefix - 1, kDevicePrefix)) {
      parsed.options.PortName = argument.substr(sizeof kDevicePrefix - 1);
      parsed.options.Devices.push_back(parsed.options.PortName);
      continue;
    }
    if (ApplyStationWord(argument, parsed)) {
      if (!parsed.refused.empty()) return parsed;
      continue;
    }
    if (ApplyExtensionWord(argument, parsed.options)) continue;
    // "--help" would otherwise be ignored and start a load to COM1.
    if (IsWord(argument, "--help")) {
      parsed.help = true;
      parsed.long_help = true;
      return parsed;
    }
    if (IsWord(argument, "--version")) {
      parsed.version = true;
      return parsed;
    }
    if (argument.size() >= sizeof kPadPrefix - 1 && SameWord(argument, sizeof kPadPrefix - 1, kPadPrefix)) {
      const std::string count = argument.substr(sizeof kPadPrefix - 1);
      if (!given.insert(kPadPrefix).second) {
        parsed.refused = "--pad= given twice: give it once";
        return parsed;
      }
      if (count.empty() || count.size() > 4 || count.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(count) > kMostPadBytes) {
        parsed.refused = argument + ": --pad= takes the number of pad bytes after each line, 0 to " +
                         std::to_string(kMostPadBytes);
        return parsed;
      }
      parsed.options.PadBytes = std::stoi(count);
      continue;
    }
    if (ApplyValueWord(argument, parsed, given)) {
      if (!parsed.refused.empty()) return parsed;
      continue;
    }
    if (ApplySerialWord(argument, parsed)) {
      if (!parsed.refused.empty()) return parsed;
      continue;
    }
    bool matched = false;
    for (const OptionVariants& option : OptionTable()) {
      if (!MatchOption(argument, option.variants, option.step)) continue;
      option.apply(parsed);
      matched = true;
      // Help ends the program on the spot: later arguments are not looked at.
      if (parsed.help) return parsed;
    }
    if (matched) continue;
    parsed.refused = RefusedWord(argument);
    if (!parsed.refused.empty()) return parsed;
    parsed.unmatched.push_back(argument);
  }
  parsed.refused = RefusedPorts(parsed.options);
  return parsed;
}

const std::string& UsageText() {
  static const std::string text =
      "usage   : hexpour [-cx][-d][-s] < infile.txt\r\n"
      "option  :  -cx = use COMx port (x=1-9)\r\n"
      "           -d  = increase line delay\r\n"
      "           -r  = run immediately\r\n"
      "           -s  = silent (no beep)\r\n"
      "example : hexpour -c3 -s < myprog.txt\r\n"
      "hexpour " SERIAL_TOOLS_VERSION " - streams a HEX file to a serial port at 19200 8N1";
  return text;
}

const std::string& LongUsageText() {
  static const std::string text =
      "usage   : hexpour [-cx][-d][-r][-s] [--device=NAME] [--check] [--lf] [--progress] < infile.txt\r\n"
      "          hexpour --list | --version\r\n"
      "option  :  -cx = use COMx port (x=1-9)\r\n"
      "           -d  = increase line delay\r\n"
      "           -r  = run immediately\r\n"
      "           -s  = silent (no beep)\r\n"
      "           --device=NAME = use this port: /dev/ttyUSB0, COM12,\r\n"
      "                           rfc2217://HOST:PORT or socket://HOST:PORT\r\n"
      "           --check    = check every record first; a faulty file is not sent (status 4)\r\n"
      "           --lf       = an LF alone ends a line too (files with Linux line ends)\r\n"
      "           --progress = show the share sent, the rate and the time left\r\n"
      "           --list     = list this machine's serial ports\r\n"
      "           --version  = print the version\r\n"
      "           --no-end-record = with --check: a file without an end record is sent too\r\n"
      "           --pad=N    = N pad bytes (0-1024) after each line instead of 8 (16 with -d)\r\n"
      "           --wait=SECONDS = wait this long for a missing port to appear\r\n"
      "           --settle=SECONDS = leave a port that appeared this long before opening it (1)\r\n"
      "           --log=FILE = append a line for each board loaded to FILE (JSON Lines)\r\n"
      "           --events=json = the load's events on standard output, one JSON object a line\r\n"
      "           --unpaced  = hand a local port every byte at once (fast virtual boards)\r\n"
      "           --device=NAME given more than once = load every port named at once\r\n"
      "           --station=PATTERN = load every board whose port appears (a glob such as\r\n"
      "                           /dev/ttyUSB*, COM* on Windows, or usb), until Ctrl+C\r\n"
      "           --serial=ADDR:BYTES = each board's own number at ADDR (1-16 bytes), from\r\n"
      "                           --serial-start=N [--serial-step=K] or --serial-list=FILE,\r\n"
      "                           the next kept in --serial-file=FILE; --serial-form=le|be|bcd|\r\n"
      "                           ascii|ascii-hex; --serial-stride=S --serial-offset=O: station\r\n"
      "                           O of S; --serial-preview=N: print the next N boards' records\r\n"
      "status  :  0 done, 1 command line, 2 port not opened, 3 port failed, 4 file refused,\r\n"
      "           5 some boards of several failed, 6 log failed, 7 serial numbers refused,\r\n"
      "           8 serial state file failed, 9 serial numbers ran out, 100/101 input/output error\r\n"
      "example : hexpour -c3 -s < myprog.txt\r\n"
      "          hexpour --check -r -c3 < app.hex\r\n"
      "hexpour " SERIAL_TOOLS_VERSION " - streams a HEX file to a serial port at 19200 8N1";
  return text;
}

}  // namespace loader
