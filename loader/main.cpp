// hexpour: streams a HEX file from standard input to a serial port.
#include <memory>
#include <optional>

#include "console.h"
#include "options.h"
#include "port_list.h"
#include "port_listing.h"
#include "record_check.h"
#include "spool.h"
#include "serial_port.h"
#include "transfer.h"

using namespace loader;

namespace {

// A console stream failed: say so where it can be seen, at the start of a
// line, end with its code. Standard error gets a line of the platform's.
int ReportIoError(const IoError& error, ConsoleOutput& console) {
  const std::string report = "Runtime error " + std::to_string(error.code()) + ": " + error.what();
  if (error.code() != IoError::kWriteError) {
    try {
      console.StartLine();
      console.Write(report + "\r\n");
      console.Finish();
      return error.code();
    } catch (const IoError&) {
    }
  }
  WriteStandardError(report + NativeLineEnd());
  return error.code();
}

// --check: reads the whole input and checks its records before the port is
// touched, keeping a copy in a spool, which `spool` then holds; the load is
// sent from that copy, so a file rewritten after the check cannot send
// unchecked bytes. The fault, if any.
std::optional<RecordFault> CheckInput(StandardInput& in, LineReader::LineEnds ends,
                                      std::unique_ptr<Spool>& spool) {
  spool = std::make_unique<Spool>();
  SpoolingSource copying(in, *spool);
  LineReader reader(copying, ends);
  std::optional<RecordFault> fault = CheckRecords(reader);
  spool->Rewind();
  return fault;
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
      console.Write(command_line.long_help ? LongUsageText() : UsageText());
      console.Flush();
      console.Finish();
      return 0;
    }
    const LoaderOptions& options = command_line.options;

    // The ports of this machine instead of a load.
    if (options.ListPorts) {
      console.Write(PortListing(serial::ListPorts(), NativeLineEnd()));
      console.Finish();
      return 0;
    }

    // With --check nothing is sent unless every record is sound.
    StandardInput in;
    const auto ends = options.LineFeedEnds ? LineReader::LineEnds::kCrOrLf : LineReader::LineEnds::kCr;
    std::unique_ptr<Spool> spool;
    if (options.Check) {
      if (std::optional<RecordFault> fault = CheckInput(in, ends, spool)) {
        ReportError(DescribeFault(*fault, in.Name()));
        return kExitRecordsRefused;
      }
    }

    // Stream the input to the port, then "done" and the bell.
    ByteSource& source = spool ? static_cast<ByteSource&>(*spool) : in;
    LineReader reader(source, ends);
    RunTransfer(options, reader, console, source.KnownSize());
    console.Finish();
    return 0;
  } catch (const serial::PortError& error) {
    // The report takes the spinner's place on a console.
    try {
      if (console.is_console()) console.StartLine();
      console.Finish();
    } catch (const IoError&) {
    }
    ReportError(error.what());
    const bool before_sending = error.stage() == serial::PortError::Stage::kOpen ||
                                error.stage() == serial::PortError::Stage::kConfigure;
    return before_sending ? kExitPortUnavailable : kExitPortFailed;
  } catch (const IoError& error) {
    return ReportIoError(error, console);
  }
}
