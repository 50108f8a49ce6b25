/*
 * Turns the argument list into a ParsedCommandLine and holds the two usage texts. ParseArguments
 * tries each argument first as "--device=NAME", then as a whole long word, and last against the
 * lists of OptionTable by way of MatchOption. What matches is written straight into the one
 * result, so a later port replaces an earlier one, while flags are only ever switched on. A
 * request for help ends the parsing at once.
 */
#include "options.h"

#include <cctype>
#include <cstring>

#include <functional>

namespace loader {

namespace {

struct OptionVariants {
  // The spellings of one option run together without a separator, each exactly `step` characters
  // long; the position test in MatchOption rests on that equal length.
  const char* variants;
  std::size_t step;
  std::function<void(ParsedCommandLine&)> apply;
};

// The number is captured by value, since the function returned outlives this call; SelectPort(3)
// gives one that sets "COM3".
std::function<void(ParsedCommandLine&)> SelectPort(int number) {
  return [number](ParsedCommandLine& p) { p.options.PortName = "COM" + std::to_string(number); };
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

// An array and not a pointer, so that sizeof less one gives the prefix's 9 characters without the
// terminating null.
const char kDevicePrefix[] = "--device=";

// Whole words, tried before the variant lists, none of which holds them.
struct ExtensionWord {
  // Has to be in lower case: SameWord folds the letters of the argument alone, so a capital here
  // would never match.
  const char* word;
  bool LoaderOptions::*flag;
};
const ExtensionWord kExtensionWords[] = {
    {"--check", &LoaderOptions::Check},
    {"--lf", &LoaderOptions::LineFeedEnds},
    {"--list", &LoaderOptions::ListPorts},
    {"--progress", &LoaderOptions::Progress},
};

// The long options know no case, as the one-letter ones take both: a
// "--CHECK" that was silently ignored would send an unchecked file.
bool SameWord(const std::string& argument, std::size_t length, const char* word) {
  if (argument.size() < length || std::strlen(word) != length) return false;
  // The cast matters: std::tolower is undefined for a negative value other than EOF, which a byte
  // above 0x7F becomes where char is signed.
  for (std::size_t i = 0; i < length; ++i)
    if (std::tolower(static_cast<unsigned char>(argument[i])) != word[i]) return false;
  return true;
}

bool IsWord(const std::string& argument, const char* word) {
  return argument.size() == std::strlen(word) && SameWord(argument, argument.size(), word);
}

bool ApplyExtensionWord(const std::string& argument, LoaderOptions& options) {
  for (const ExtensionWord& extension : kExtensionWords)
    if (IsWord(argument, extension.word)) {
      options.*extension.flag = true;
      return true;
    }
  return false;
}

}  // namespace

bool MatchOption(const std::string& argument, const std::string& variants, std::size_t step) {
  // An empty string is found at position 0 of any list and would pass the test below for each
  // option.
  if (argument.empty()) return false;
  // With step 3, "/C3" is found at 9 in "-c3-C3/c3/C3" and matches, as 9 % 3 is 0; "c3" is found
  // at 1, inside a variant, and does not.
  std::size_t at = variants.find(argument);
  return at != std::string::npos && at % step == 0;
}

ParsedCommandLine ParseArguments(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  for (const std::string& argument : arguments) {
    // The size must exceed the prefix's 9 characters: a bare "--device=" names no port and leaves
    // PortName as it was.
    if (argument.size() > sizeof kDevicePrefix - 1 &&
        SameWord(argument, sizeof kDevicePrefix - 1, kDevicePrefix)) {
      // Only the prefix is compared without case; the name is taken as typed, since device paths
      // can depend on case.
      parsed.options.PortName = argument.substr(sizeof kDevicePrefix - 1);
      continue;
    }
    if (ApplyExtensionWord(argument, parsed.options)) continue;
    // "--help" would otherwise be ignored and start a load to COM1.
    if (IsWord(argument, "--help")) {
      // Options applied so far stay in the result. After an earlier "-h" this point is not
      // reached, so "-h --help" leaves long_help false.
      parsed.help = true;
      parsed.long_help = true;
      return parsed;
    }
    for (const OptionVariants& option : OptionTable()) {
      if (!MatchOption(argument, option.variants, option.step)) continue;
      option.apply(parsed);
      // Help ends the program on the spot: later arguments are not looked at.
      if (parsed.help) return parsed;
    }
  }
  return parsed;
}

const std::string& UsageText() {
  // Lines are parted by CR LF, but the last one carries none.
  static const std::string text =
      "usage   : hexpour [-cx][-d][-s] < infile.txt\r\n"
      "option  :  -cx = use COMx port (x=1-9)\r\n"
      "           -d  = increase line delay\r\n"
      "           -r  = run immediately\r\n"
      "           -s  = silent (no beep)\r\n"
      "example : hexpour -c3 -s < myprog.txt\r\n"
      "hexpour 1.0 - streams a HEX file to a serial port at 19200 8N1";
  return text;
}

const std::string& LongUsageText() {
  static const std::string text =
      "usage   : hexpour [-cx][-d][-r][-s] [--device=NAME] [--check] [--lf] [--progress] < infile.txt\r\n"
      "          hexpour --list\r\n"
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
      "example : hexpour -c3 -s < myprog.txt\r\n"
      "          hexpour --check -r -c3 < app.hex\r\n"
      "hexpour 1.0 - streams a HEX file to a serial port at 19200 8N1";
  return text;
}

}  // namespace loader
