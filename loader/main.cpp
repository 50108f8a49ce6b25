// hexpour: streams a HEX file from standard input to a serial port.
#include "console.h"
#include "options.h"
#include "serial_port.h"
#include "transfer.h"

using namespace loader;

namespace {

// A console stream failed: say so where it can be seen, end with its code.
int ReportIoError(const IoError& error, ConsoleOutput& console) {
  const std::string line = "Runtime error " + std::to_string(error.code()) + ": " + error.what() + "\r\n";
  if (error.code() != IoError::kWriteError) {
    try {
      console.Write(line);
      console.Finish();
      return error.code();
    } catch (const IoError&) {
    }
  }
  WriteStandardError(line);
  return error.code();
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  StandardOutput out;
  ConsoleOutput console(out, StandardOutputIsConsole());
  try {
    // Options from the command line; help ends the run before any port is touched.
    ParsedCommandLine command_line = ParseArguments(ProgramArguments(argc, argv));
    if (command_line.help) {
      console.Write(UsageText());
      console.Flush();
      console.Finish();
      return 0;
    }

    // Stream the input to the port, then "done" and the bell.
    StandardInput in;
    LineReader reader(in);
    RunTransfer(command_line.options, reader, console, in.KnownSize());
    console.Finish();
    return 0;
  } catch (const serial::PortError& error) {
    // Whatever the spinner showed stays; a report after it starts a line of its own.
    try {
      console.Finish();
    } catch (const IoError&) {
    }
    const bool before_sending = error.stage() == serial::PortError::Stage::kOpen ||
                                error.stage() == serial::PortError::Stage::kConfigure;
    WriteStandardError((before_sending ? "" : "\r\n") + std::string("hexpour: ") + error.what() + "\r\n");
    return before_sending ? kExitPortUnavailable : kExitPortFailed;
  } catch (const IoError& error) {
    return ReportIoError(error, console);
  }
}
