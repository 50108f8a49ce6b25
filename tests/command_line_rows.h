// The loader's command line run for real, on both builds: words that are
// refused before any port is touched, --version, --pad=N, and the words that
// stay ignored. Each build adds its own port to every row, after the row's
// words, so that a word wrongly taken never sends the load to COM1.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct CommandLineRow {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;  // standard error without its line end; "" for none
  std::string out;  // standard output with "{end}" for the platform's line end; "*" for a finished load
  int pad = -1;     // the pad length each line went out with; -1: nothing was sent
};

inline std::vector<CommandLineRow> CommandLineRows() {
  const std::string name_port = "--device=/dev/ttyUSB0 or --device=COM10";
  return {
      {"UnknownLongOption", {"--chek", "-s"}, 1, "hexpour: unknown option --chek (did you mean --check?)", ""},
      {"UnknownLongOptionWithNothingNear", {"--frobnicate"}, 1,
       "hexpour: unknown option --frobnicate (hexpour --help lists the options)", ""},
      {"DeviceNamingNothing", {"--device="}, 1, "hexpour: --device= names no port: name one as " + name_port, ""},
      {"DeviceWithABlank", {"--device", "COM3"}, 1,
       "hexpour: --device takes the port after =, with no blank: " + name_port, ""},
      {"PortWordAboveNine", {"-c10"}, 1,
       "hexpour: -c10 is no port option: -c1 to -c9 name COM1 to COM9; name any other port as " + name_port, ""},
      {"DeviceWithOneDash", {"-device=COM3"}, 1, "hexpour: -device=COM3 is no option: name the port as --device=COM3",
       ""},
      {"PortOptionOfAnotherName", {"--port=COM3"}, 1,
       "hexpour: --port=COM3 is no option: name the port as --device=COM3", ""},
      {"PadOutOfRange", {"--pad=2000"}, 1,
       "hexpour: --pad=2000: --pad= takes the number of pad bytes after each line, 0 to 1024", ""},
      {"Version", {"--version", "-c3"}, 0, "", std::string("hexpour ") + SERIAL_TOOLS_VERSION + "{end}"},
      {"Pad", {"--pad=3", "-s"}, 0, "", "*", 3},
      {"PadWinsOverDelay", {"-d", "--PAD=0", "-s"}, 0, "", "*", 0},
      // A long option short of its dashes, a port on a server without
      // --device=, a long option that counts once given twice: each would
      // leave the load without what was meant.
      {"LongOptionWithOneDash", {"-station=/dev/ttyUSB*"}, 1,
       "hexpour: -station=/dev/ttyUSB* is no option: long options take two dashes: --station=/dev/ttyUSB*", ""},
      {"LongOptionWithoutDashes", {"log=boards.jsonl"}, 1,
       "hexpour: log=boards.jsonl is no option: long options take two dashes: --log=boards.jsonl", ""},
      {"FlagWithOneDash", {"-s", "-check"}, 1, "hexpour: -check is no option: long options take two dashes: --check",
       ""},
      {"UrlWithoutDevice", {"rfc2217://192.0.2.1:4001", "-s"}, 1,
       "hexpour: rfc2217://192.0.2.1:4001 names a port on a server: name it as --device=rfc2217://192.0.2.1:4001", ""},
      {"MalformedUrl", {"--device=socket://192.0.2.1"}, 1,
       "hexpour: socket://192.0.2.1: expected socket://HOST:PORT", ""},
      {"WaitGivenTwice", {"--wait=1", "--wait=2"}, 1, "hexpour: --wait= given twice: give it once", ""},
      {"SettleGivenTwice", {"--settle=1", "--SETTLE=0"}, 1, "hexpour: --settle= given twice: give it once", ""},
      {"PadGivenTwice", {"--pad=1", "--pad=1"}, 1, "hexpour: --pad= given twice: give it once", ""},
      {"UnknownLongOptionNamesTheNearest", {"--statoin=usb"}, 1,
       "hexpour: unknown option --statoin=usb (did you mean --station=?)", ""},
      // As ever, other words are ignored, but each is named.
      {"OtherWordIgnoredAndNamed", {"-b115200", "-s"}, 0, "hexpour: -b115200: no such option; ignored", "*", 8},
      {"WordOfNoDashIgnoredAndNamed", {"-s", "fast"}, 0, "hexpour: fast: no such option; ignored", "*", 8},
  };
}

// What the load of `input` puts on the line with this pad length.
inline std::string WireWithPad(const std::vector<std::string>& lines, int pad) {
  std::string wire;
  for (const std::string& line : lines) wire += line + std::string(static_cast<std::size_t>(pad), '\xFF') + "\r\n";
  return wire;
}

}  // namespace testing_support
