// The loader's command line: option words matched against variant lists.
#pragma once

#include <string>
#include <vector>

#include "exit_status.h"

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
  bool NoEndRecord = false;  // --no-end-record: --check takes a file without an end record
  int PadBytes = -1;  // --pad=N: this many 0xFF bytes after each line, whatever PadRepeat says; -1: none given
  int WaitMs = -1;      // --wait=SECONDS: how long a single load waits for its port to appear; -1: not at all
  int SettleMs = 1000;  // --settle=SECONDS: how long a port that appeared is left before it is opened
  std::string LogPath;  // --log=FILE: a line per board and load is appended there; "": no log
  bool Unpaced = false;  // --unpaced: a local port is handed every byte at once, not held to the line
  bool EventsJson = false;  // --events=json: the engine's events on standard output instead of the console texts

  // Several ports in one load: every --device in order, and the port of the
  // last -c1 ... -c9 ("" when none was given). PortName stays the one port
  // of a single load.
  std::vector<std::string> Devices;
  std::string ComPort;
  std::string StationPattern;  // --station=PATTERN: load every board that appears; "": no station

  // --serial=ADDR:BYTES: each board's own number in its load, and where the
  // numbers come from; as given, checked where they are used (serial_setup.h).
  // "": not given.
  std::string SerialField;
  std::string SerialStart;   // --serial-start=N
  std::string SerialStep;    // --serial-step=K
  std::string SerialForm;    // --serial-form=le|be|bcd|ascii|ascii-hex
  std::string SerialFile;    // --serial-file=FILE: the state, the next number
  std::string SerialList;    // --serial-list=FILE: one value a line
  std::string SerialStride;  // --serial-stride=S
  std::string SerialOffset;  // --serial-offset=O
  int SerialPreview = -1;    // --serial-preview=N: the next N boards' records printed; -1: a load
};

// The ports of a run: the one PortName while at most one --device is given,
// as a single load has always had it (the last port word wins); with two or
// more, every --device and the -cN port, when one was given.
std::vector<std::string> PortsOfRun(const LoaderOptions& options);

// The most --wait= and --settle= take, in seconds: a day.
constexpr int kMostWaitSeconds = 86400;

// The most --pad=N takes: far more delay than any loader needs.
constexpr int kMostPadBytes = 1024;

// The 0xFF bytes after each line: --pad=N, else 8 per pad block.
std::size_t PadLength(const LoaderOptions& options);

// True when the whole argument first occurs in the variant list at a place
// where a variant of length `step` starts.
bool MatchOption(const std::string& argument, const std::string& variants, std::size_t step);

struct ParsedCommandLine {
  LoaderOptions options;
  bool help = false;  // the usage text was asked for; nothing is to be sent
  bool long_help = false;  // asked for by "--help": the text with the long options
  bool version = false;    // "--version": print the name and version and stop
  std::string refused;     // why the command line is refused; nothing is to be sent
  std::vector<std::string> unmatched;  // the arguments that matched nothing, in order
};

// Applies every argument in order; the last port given wins. Arguments that
// match nothing are ignored. Besides the option words, "--device=NAME" names
// any device (a path, or a port name such as COM12), the words "--check",
// "--lf", "--list", "--progress", "--no-end-record" and "--pad=N" select the
// extensions of the same names, "--help" asks for the long usage text and
// "--version" for the version; "--wait=SECONDS", "--settle=SECONDS" (a
// number of seconds, with up to three decimals) and "--log=FILE" set the
// options of those names; these long words know no case. Refused, with
// `refused` saying why: any other word of two dashes, and words that look
// like a port but would leave the load on COM1 ("--device=", "--device",
// "-c10", "-cx", "-device=...", "--port=...").
ParsedCommandLine ParseArguments(const std::vector<std::string>& arguments);

// The usage text, byte for byte, as printed for the help option.
const std::string& UsageText();

// The usage text with the long options, printed for "--help".
const std::string& LongUsageText();

}  // namespace loader
