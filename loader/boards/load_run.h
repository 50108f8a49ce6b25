// The run of a load, of one board or of several: the boards' sessions
// (board_session.h), one after another or at once, the ending signals
// counted, and the views that print the sessions' events: the spinner
// console of a single load, the several boards' lines and summary, the log
// and --events=json.
#pragma once

#include <memory>
#include <string>

#include "board_log.h"
#include "board_session.h"
#include "console_output.h"
#include "line_reader.h"
#include "options.h"
#include "serial_setup.h"

namespace loader {

// True when the options ask for more than a single load.
bool SeveralBoards(const LoaderOptions& options);

struct LoadRun {
  const LoaderOptions* options = nullptr;
  LineReader::LineEnds ends = LineReader::LineEnds::kCr;
  // The bytes to send. `whole`: all of them are at hand (a copy checked or
  // hashed before), so that no read waits.
  ByteSource* source = nullptr;
  bool whole = false;
  ConsoleOutput* console = nullptr;
  BoardLog* log = nullptr;  // --log, opened before anything was read
  std::string sha256;       // of the bytes to send, where known
  PortOpener open;          // the system's ports unless a test gives others
  BoardSerials* serials = nullptr;  // --serial: each board's own number; none without
};

// Loads every board and returns the exit status. A single load ends as it
// always has: the spinner (or --progress), "done" and the bell; its failure
// is thrown (serial::PortError or IoError) for the caller to report, after
// the board's log line was written; a stop ends the process by the signal
// that asked for it, after the port was put back. Several boards: their
// lines and the summary, and BoardsExitStatus, or the log's status when a
// line of it could not be written and every board was done. A thread that
// reads standard input may still wait in its read when it returns: the
// caller ends the process without tearing down what that thread touches.
int RunLoad(const LoadRun& run);

// The log line of a board that has ended.
BoardLogEntry EntryOf(const BoardStatus& board, const std::string& sha256);

// A failed line for each port the options name (none for a station), with
// `reason`: the run ended before any port was opened. A line that cannot
// be written is reported.
void LogEachPortFailed(BoardLog& log, const LoaderOptions& options, const std::string& reason);

}  // namespace loader
