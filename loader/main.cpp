// hexpour: streams a HEX file from standard input to a serial port.
#include <memory>
#include <optional>

#include "board_log.h"
#include "board_run.h"
#include "standard_streams.h"
#include "file_probe.h"
#include "options.h"
#include "port_list.h"
#include "port_listing.h"
#include "record_check.h"
#include "sha256.h"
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
// unchecked bytes. Lines are split at CR and at LF alike, so that the check
// sees which ends them. The fault, if any.
std::optional<RecordFault> CheckInput(StandardInput& in, const CheckRules& rules, std::unique_ptr<Spool>& spool,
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

// An argument that names a port, given without --device=: the load would go
// to COM1. The message, or "".
std::string PortWithoutOption(const std::vector<std::string>& unmatched) {
  for (const std::string& argument : unmatched)
    if (NamesCharacterDevice(argument))
      return argument + " names a device: name the port as --device=" + argument +
             ", and give the file on standard input: hexpour --device=" + argument + " < app.hex";
  return "";
}

// Standard input is the console: it is read as always, but a user who meant
// to give a file is told how, before the wait.
void SayConsoleIsRead(const std::vector<std::string>& unmatched, const LoaderOptions& options) {
  std::string file = "app.hex";
  for (const std::string& argument : unmatched)
    if (NamesRegularFile(argument)) {
      file = argument;
      break;
    }
  std::string text = std::string("reading the records from the console; end them with ") + EndOfConsoleInput();
  // Enter on a POSIX terminal ends a typed line with LF alone, which ends no
  // record without --lf: every typed record would go out as one line.
  if (!options.LineFeedEnds && *ConsoleLineEndOption())
    text += std::string(" (lines typed here end in LF: add") + ConsoleLineEndOption() + ")";
  ReportError(text + ". A file is given on standard input: hexpour -c3 < " + file);
}

// --log for a single load: the log is opened before anything else is
// touched, the input is hashed as it is sent, and the board's line is
// written as the load ends, however it ends.
class SingleLoadLog {
 public:
  // Several boards log their lines themselves (RunBoards).
  explicit SingleLoadLog(const LoaderOptions& options) : options_(options) {
    if (!options.LogPath.empty() && !SeveralBoards(options)) log_ = std::make_unique<BoardLog>(options.LogPath);
  }
  bool wanted() const { return log_ != nullptr; }
  TransferTally* tally() { return log_ ? &tally_ : nullptr; }
  // The bytes the load is to send, read once; the source is read to its end.
  void Hash(ByteSource& sent) { sha256_ = Sha256OfSource(sent); }
  // The board's line. A line that cannot be written is reported; the
  // status is kExitLogFailed unless the load's own says more.
  int Write(const char* result, const std::string& reason, int status) {
    if (!log_) return status;
    BoardLogEntry entry = EntryEndingNow(options_.PortName);
    entry.sha256 = sha256_;
    entry.records = tally_.records;
    entry.bytes = tally_.bytes;
    if (tally_.opened)
      entry.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - *tally_.opened).count();
    entry.result = result;
    entry.reason = reason;
    try {
      log_->Append(entry);
    } catch (const BoardLogError& error) {
      ReportError(error.what());
      return status == 0 ? kExitLogFailed : status;
    }
    return status;
  }

 private:
  const LoaderOptions options_;  // a copy: the command line is gone when a failure is caught
  std::unique_ptr<BoardLog> log_;
  TransferTally tally_;
  std::string sha256_;
};

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  StandardOutput out;
  ConsoleOutput console(out, StandardOutputIsConsole());
  std::unique_ptr<SingleLoadLog> board_log;
  try {
    // Options from the command line; help ends the run before any port is touched.
    ParsedCommandLine command_line = ParseArguments(ProgramArguments(argc, argv));
    if (!command_line.refused.empty()) {
      ReportError(command_line.refused);
      return kExitCommandLine;
    }
    if (command_line.help) {
      console.Write(command_line.long_help ? LongUsageText() : UsageText());
      console.Flush();
      console.Finish();
      return 0;
    }
    if (command_line.version) {
      console.Write(std::string("hexpour ") + SERIAL_TOOLS_VERSION + NativeLineEnd());
      console.Finish();
      return 0;
    }
    const std::string port_refused = PortWithoutOption(command_line.unmatched);
    if (!port_refused.empty()) {
      ReportError(port_refused);
      return kExitCommandLine;
    }
    const LoaderOptions& options = command_line.options;

    // The ports of this machine instead of a load.
    if (options.ListPorts) {
      console.Write(PortListing(serial::ListPorts(), NativeLineEnd()));
      console.Finish();
      return 0;
    }

    try {
      board_log = std::make_unique<SingleLoadLog>(options);
    } catch (const BoardLogError& error) {
      ReportError(error.what());
      return kExitLogFailed;
    }

    // With --check nothing is sent unless every record is sound.
    StandardInput in;
    if (StandardInputIsConsole()) SayConsoleIsRead(command_line.unmatched, options);
    auto ends = options.LineFeedEnds ? LineReader::LineEnds::kCrOrLf : LineReader::LineEnds::kCr;
    std::unique_ptr<Spool> spool;
    std::optional<FirstBytes> checked_part;
    if (options.Check) {
      CheckOutcome outcome;
      if (std::optional<RecordFault> fault =
              CheckInput(in, CheckRules{options.NoEndRecord, options.LineFeedEnds}, spool, outcome)) {
        const std::string refusal = DescribeFault(*fault, in.Name());
        ReportError(refusal);
        return board_log->Write("failed", refusal, kExitRecordsRefused);
      }
      if (outcome.lf_line_ends && !options.LineFeedEnds) {
        const std::string name = in.Name();
        ReportError((name.empty() ? std::string("the input") : name) +
                    " has LF line ends: each LF ends a line, as with --lf");
        ends = LineReader::LineEnds::kCrOrLf;
      }
      if (outcome.input_end) checked_part.emplace(*spool, *outcome.input_end);
    }
    if (board_log->wanted()) {
      // The log's hash is of the bytes sent: a copy that nobody rewrites.
      if (!spool) {
        // Copied and hashed in one pass.
        spool = std::make_unique<Spool>();
        SpoolingSource copying(in, *spool);
        board_log->Hash(copying);
        spool->Rewind();
      } else if (checked_part) {
        const std::uint64_t length = *checked_part->KnownSize();
        board_log->Hash(*checked_part);
        spool->Rewind();
        checked_part.emplace(*spool, length);
      } else {
        board_log->Hash(*spool);
        spool->Rewind();
      }
    }

    // Stream the input to the port, then "done" and the bell.
    ByteSource& source = checked_part ? static_cast<ByteSource&>(*checked_part)
                         : spool      ? static_cast<ByteSource&>(*spool)
                                      : in;
    // Several ports, or a station: every board from one copy of the input.
    if (SeveralBoards(options)) return RunBoards(options, ends, source, console);
    LineReader reader(source, ends);
    RunTransfer(options, reader, console, source.KnownSize(), board_log->tally());
    console.Finish();
    return board_log->Write("done", "", 0);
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
    const int status = before_sending ? kExitPortUnavailable : kExitPortFailed;
    return board_log ? board_log->Write("failed", error.what(), status) : status;
  } catch (const IoError& error) {
    const int status = ReportIoError(error, console);
    return board_log ? board_log->Write("failed", "Runtime error " + std::to_string(error.code()) + ": " + error.what(),
                                        status)
                     : status;
  }
}
