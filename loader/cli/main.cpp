// hexpour: streams a HEX file from standard input to a serial port.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "board_log.h"
#include "load_run.h"
#include "multi_load.h"
#include "network_url.h"
#include "standard_streams.h"
#include "file_probe.h"
#include "first_line_end.h"
#include "options.h"
#include "port_list.h"
#include "port_listing.h"
#include "record_check.h"
#include "sha256.h"
#include "spool.h"
#include "serial_port.h"
#include "serial_setup.h"

using namespace loader;

namespace {

// A console stream failed: say so where it can be seen, at the start of a
// line, end with its code. Standard error gets a line of the platform's.
int ReportIoError(const IoError& error, ConsoleOutput& console, bool events) {
  const std::string report = "Runtime error " + std::to_string(error.code()) + ": " + error.what();
  // With --events=json standard output holds the events alone.
  if (error.code() != IoError::kWriteError && !events) {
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
// unchecked bytes. Lines are split at CR and at LF alike, so that the check
// sees which ends them. The fault, if any.
std::optional<RecordFault> CheckInput(ByteSource& in, const CheckRules& rules, std::unique_ptr<Spool>& spool,
                                      CheckOutcome& outcome) {
  spool = std::make_unique<Spool>();
  SpoolingSource copying(in, *spool);
  LineReader reader(copying, LineReader::LineEnds::kCrOrLf);
  std::optional<RecordFault> fault = CheckRecords(reader, rules, &outcome);
  spool->Rewind();
  if (fault && fault->overlap) {
    // Which line wrote the address first is looked up only now, so that the
    // check holds no more than the address ranges, whatever the file's size.
    LineReader again(*spool, LineReader::LineEnds::kCrOrLf);
    NameFirstWriter(*fault, again);
  }
  return fault;
}

// The first `count` bytes of a source: the load ends where the check found
// the input to end.
class FirstBytes : public ByteSource {
 public:
  FirstBytes(ByteSource& source, std::uint64_t count) : source_(source), left_(count) {}
  std::size_t Read(unsigned char* buffer, std::size_t capacity) override {
    if (capacity > left_) capacity = static_cast<std::size_t>(left_);
    const std::size_t n = capacity ? source_.Read(buffer, capacity) : 0;
    left_ -= n;
    return n;
  }
  std::optional<std::uint64_t> KnownSize() const override {
    std::optional<std::uint64_t> size = source_.KnownSize();
    if (size && *size > left_) size = left_;
    return size;
  }

 private:
  ByteSource& source_;
  std::uint64_t left_;
};

// An argument that names a port given without --device= (the load would go
// to COM1), or a file other than the one on standard input (which would not
// be sent). The message, or "".
std::string RefusedArgument(const std::vector<std::string>& unmatched) {
  for (const std::string& argument : unmatched) {
    if (NamesCharacterDevice(argument))
      return argument + " names a device: name the port as --device=" + argument +
             ", and give the file on standard input: hexpour --device=" + argument + " < app.hex";
    if (NamesRegularFile(argument) && !IsStandardInputFile(argument))
      return argument + " is a file: the loader sends the file given on standard input: hexpour -c3 < " +
             argument + " (or --device=NAME for the port)";
  }
  return "";
}

// A port on a server whose name cannot be read: a fault of the command
// line, told before anything is read or opened. The message, or "".
std::string RefusedUrl(const LoaderOptions& options) {
  for (const std::string& port : PortsOfRun(options)) {
    if (!serial::IsNetworkUrl(port)) continue;
    try {
      serial::ParseNetworkUrl(port);
    } catch (const serial::PortError& error) {
      return port + ": " + error.reason();
    }
  }
  return "";
}

// Standard input is the console: it is read as always, but a user who meant
// to give a file is told how, before the wait.
void SayConsoleIsRead() {
  ReportError(std::string("reading the records from the console; end them with ") + EndOfConsoleInput() +
              ". A file is given on standard input: hexpour -c3 < app.hex");
}

// The run, to its exit status; every report is written when it returns.
int Run(int argc, char** argv) {
  PrepareProcess();
  // A program that ends abnormally still puts back every port it holds.
  std::set_terminate([] {
    serial::GiveBackHeldPorts();
    std::abort();
  });
  StandardOutput out;
  ConsoleOutput console(out, StandardOutputIsConsole());
  bool events = false;  // standard output carries the events alone: reports go to standard error
  try {
    // Options from the command line; help ends the run before any port is touched.
    ParsedCommandLine command_line = ParseArguments(ProgramArguments(argc, argv));
    if (!command_line.refused.empty()) {
      ReportError(command_line.refused);
      return kExitCommandLine;
    }
    if (command_line.help) {
      // In the platform's line ends: LF on POSIX.
      std::string text = command_line.long_help ? LongUsageText() : UsageText();
      for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += std::strlen(NativeLineEnd()))
        text.replace(at, 2, NativeLineEnd());
      console.Write(text);
      console.Flush();
      console.Finish();
      return 0;
    }
    if (command_line.version) {
      console.Write(std::string("hexpour ") + SERIAL_TOOLS_VERSION + NativeLineEnd());
      console.Finish();
      return 0;
    }
    const LoaderOptions& options = command_line.options;
    for (const std::string& refused : {RefusedArgument(command_line.unmatched), RefusedUrl(options)})
      if (!refused.empty()) {
        ReportError(refused);
        return kExitCommandLine;
      }
    // Ignored as ever, but not without a word: a typo would otherwise leave
    // the load without what the user meant.
    for (const std::string& argument : command_line.unmatched) ReportError(argument + ": no such option; ignored");
    events = options.EventsJson;

    // The ports of this machine instead of a load.
    if (options.ListPorts) {
      console.Write(PortListing(serial::ListPorts(), NativeLineEnd()));
      console.Finish();
      return 0;
    }

    // As a port named twice: the second name would be opened as a port of its
    // own and found held by this very load.
    if (options.StationPattern.empty() && SeveralBoards(options)) {
      const std::string twice = SameDeviceTwice(PortsOfRun(options));
      if (!twice.empty()) {
        ReportError(twice + " are one device: name each port once");
        return kExitCommandLine;
      }
    }

    // The log is opened before anything is read or touched: a log that
    // cannot take lines loads no board.
    std::unique_ptr<BoardLog> log;
    if (!options.LogPath.empty()) {
      try {
        log = std::make_unique<BoardLog>(options.LogPath);
      } catch (const BoardLogError& error) {
        ReportError(error.what());
        return kExitLogFailed;
      }
    }
    // A run that ends before any port is opened: a failed line for each port
    // named (its own status says more than the log's).
    auto refuse = [&](const std::string& reason, int status) {
      if (log) LogEachPortFailed(*log, options, reason);
      return status;
    };

    // --serial: the options and the list are checked before anything is read.
    std::optional<SerialSource> serial_source;
    if (SerialAsked(options)) {
      try {
        serial_source = SerialSourceOf(options);
      } catch (const SerialError& error) {
        ReportError(error.what());
        return refuse(error.what(), error.status());
      }
    }
    std::unique_ptr<BoardSerials> serials;

    // With --check nothing is sent unless every record is sound.
    // Never destroyed: a thread that reads it for a load may outlive Run
    // (the process then ends by EndProcess).
    StandardInput& in = *new StandardInput;
    const bool typed = StandardInputIsConsole();
    if (typed) SayConsoleIsRead();
    FirstLineEndProbe& input = *new FirstLineEndProbe(in);
    // Typed lines end where Enter is pressed, in LF alone on a POSIX
    // terminal; the port is opened before anything is typed.
    auto ends = options.LineFeedEnds || typed ? LineReader::LineEnds::kCrOrLf : LineReader::LineEnds::kCr;
    // A file with LF line ends would go out as one line.
    auto say_lf_ends = [&] {
      const std::string name = in.Name();
      ReportError((name.empty() ? std::string("the input") : name) +
                  " has LF line ends: each LF ends a line, as with --lf");
      ends = LineReader::LineEnds::kCrOrLf;
    };
    std::unique_ptr<Spool> spool;
    std::optional<FirstBytes> checked_part;
    std::string sha256;
    try {
      const bool lf_first = !options.LineFeedEnds && !typed && input.LfLineEnds();
      // --serial reads the records as the check does: it checks them first.
      const bool checked = options.Check || serial_source;
      if (lf_first && !checked) say_lf_ends();
      if (checked) {
        CheckOutcome outcome;
        if (std::optional<RecordFault> fault =
                CheckInput(input, CheckRules{options.NoEndRecord, options.LineFeedEnds}, spool, outcome)) {
          const std::string refusal = DescribeFault(*fault, in.Name());
          ReportError(refusal);
          return refuse(refusal, kExitRecordsRefused);
        }
        // Said once the file is found sound.
        if (lf_first) say_lf_ends();
        if (outcome.input_end) checked_part.emplace(*spool, *outcome.input_end);
      }
      if (serial_source) {
        // Where the field lies in the records, read as the load reads them.
        const std::optional<std::uint64_t> length = checked_part ? checked_part->KnownSize() : std::nullopt;
        LineReader lines(checked_part ? static_cast<ByteSource&>(*checked_part) : *spool, ends);
        std::string why;
        std::optional<SerialPlan> plan = SerialPlan::Read(lines, serial_source->field, why);
        spool->Rewind();
        if (checked_part) checked_part.emplace(*spool, *length);
        if (!plan) {
          ReportError(why);
          return refuse(why, kExitSerialRefused);
        }
        serials = std::make_unique<BoardSerials>(std::move(*plan), std::move(*serial_source), SystemStateFiles());
      }
      if (log) {
        // The log's hash is of the bytes sent: a copy that nobody rewrites.
        if (!spool) {
          // Copied and hashed in one pass.
          spool = std::make_unique<Spool>();
          SpoolingSource copying(input, *spool);
          sha256 = Sha256OfSource(copying);
          spool->Rewind();
        } else if (checked_part) {
          const std::uint64_t length = *checked_part->KnownSize();
          sha256 = Sha256OfSource(*checked_part);
          spool->Rewind();
          checked_part.emplace(*spool, length);
        } else {
          sha256 = Sha256OfSource(*spool);
          spool->Rewind();
        }
      }
    } catch (const IoError& error) {
      // No port was opened for an input that cannot be read.
      const int status = ReportIoError(error, console, events);
      return refuse("Runtime error " + std::to_string(error.code()) + ": " + error.what(), status);
    }

    if (serials) {
      try {
        if (options.SerialPreview >= 0) {
          bool all = false;
          console.Write(serials->Preview(static_cast<std::size_t>(options.SerialPreview), NativeLineEnd(), all));
          console.Finish();
          if (all) return 0;
          ReportError("the serial numbers run out before " + std::to_string(options.SerialPreview) + " boards");
          return kExitSerialsRanOut;
        }
        // The state file read, checked and written once before any port is touched.
        serials->Open();
      } catch (const SerialError& error) {
        ReportError(error.what());
        return refuse(error.what(), error.status());
      }
    }

    // Every board, one or several, by the one engine.
    LoadRun run;
    run.options = &options;
    run.ends = ends;
    run.source = checked_part ? static_cast<ByteSource*>(&*checked_part)
                 : spool      ? static_cast<ByteSource*>(spool.get())
                              : static_cast<ByteSource*>(&input);
    run.whole = spool != nullptr;
    run.console = &console;
    run.log = log.get();
    run.sha256 = sha256;
    run.serials = serials.get();
    const int status = RunLoad(run);
    console.Finish();
    return status;
  } catch (const serial::PortError& error) {
    // A single load's failure, its log line written: the report takes the
    // spinner's place on a console.
    try {
      if (console.is_console() && !events) console.StartLine();
      console.Finish();
    } catch (const IoError&) {
    }
    ReportError(error.what());
    return PortFailureStatus(error);
  } catch (const BoardRefused& error) {
    // A single board refused before its first byte (no serial number left).
    try {
      if (console.is_console() && !events) console.StartLine();
      console.Finish();
    } catch (const IoError&) {
    }
    ReportError(error.what());
    return error.status();
  } catch (const IoError& error) {
    return ReportIoError(error, console, events);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Run(argc, argv);
  // The thread that reads standard input for a load may still wait in its
  // read (a pipe or a console that has not ended), a name lookup on its own:
  // the process ends here, without tearing down what they may still touch.
  EndProcess(status);
}
