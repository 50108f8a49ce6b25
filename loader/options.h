// The loader's command line: option words matched against variant lists.
#pragma once

#include <string>
#include <vector>

namespace loader {

struct LoaderOptions {
  std::string PortName = "COM1";
  int PadRepeat = 1;  // pad blocks after each line
  bool SilentMode = false;
  bool RunAfterLoad = false;
  bool Check = false;         // --check: every record is checked before anything is sent
  bool LineFeedEnds = false;  // --lf: an LF alone ends a line as CR does
  bool ListPorts = false;     // --list: print this machine's serial ports instead of loading
  bool Progress = false;  // --progress: how far the load has come instead of the spinner
};

// True when the whole argument first occurs in the variant list at a place
// where a variant of length `step` starts.
bool MatchOption(const std::string& argument, const std::string& variants, std::size_t step);

struct ParsedCommandLine {
  LoaderOptions options;
  bool help = false;  // the usage text was asked for; nothing is to be sent
  bool long_help = false;  // asked for by "--help": the text with the long options
};

// Applies every argument in order; the last port given wins. Arguments that
// match nothing are ignored. Besides the option words, "--device=NAME" names
// any device (a path, or a port name such as COM12), the words "--check",
// "--lf", "--list" and "--progress" select the extensions of the same names,
// and "--help" asks for the long usage text; these long words know no case.
ParsedCommandLine ParseArguments(const std::vector<std::string>& arguments);

// The usage text, byte for byte, as printed for the help option.
const std::string& UsageText();

// The usage text with the long options, printed for "--help".
const std::string& LongUsageText();

}  // namespace loader
