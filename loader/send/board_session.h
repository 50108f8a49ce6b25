// One board's load, the same for a single load, for each of several ports
// and for each board of a station: the port is waited for (--wait), opened,
// set, held, paced, sent every record, followed until its line has sent the
// last byte, drained and closed. A load stopped or failed mid-way throws
// away what the system still holds for the port, so that the board gets
// nothing more than the line had sent. What happens is told as events
// (opened, progress, ended), which the views print.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "boards_view.h"
#include "console_output.h"
#include "exit_status.h"
#include "line_reader.h"
#include "options.h"
#include "port_wait.h"
#include "record_batch.h"
#include "record_stream.h"
#include "serial_port.h"

namespace loader {

enum class BoardEventKind {
  kOpened,    // the port is open and set: the load begins
  kProgress,  // what the line has sent by now: after each offer and while the port drains
  kEnded,     // done, failed or stopped (BoardStatus::state)
};

// Opens a port by name; the system's own (serial::SerialPort::OpenPort)
// unless a test gives another.
using PortOpener = std::function<std::unique_ptr<serial::SerialPort>(const std::string&)>;

// A board refused before its first byte (no serial number left for it):
// its load fails with `status`, nothing sent.
class BoardRefused : public std::runtime_error {
 public:
  BoardRefused(int status, const std::string& what) : std::runtime_error(what), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

struct BoardSession {
  std::string port;  // as the user named it
  const LoaderOptions* options = nullptr;
  LineReader* input = nullptr;
  // The console the spinner turns on, once per record (a single load
  // without --progress); none: no spinner.
  ConsoleOutput* spinner = nullptr;
  // Asked before each offer, while the line still sends what the port took
  // (before the close and its drain) and while --wait looks: true ends the
  // load there, as stopped.
  std::function<bool()> stop;
  // Hears every event, on the thread that runs the session.
  std::function<void(BoardEventKind, const BoardStatus&)> events;
  PortOpener open;
  // Reads the input again at an offset, where it can be (several boards'
  // shared copy): a giant line is then never held per board.
  InputReread reread;
  // --wait: how it looks and sleeps, and whether it says on standard error
  // that it waits (a single load does; a board among several shows it on
  // its line).
  PortWaitHooks wait = SystemPortWait();
  // Once the port is open and set, before the first byte: the board's own
  // changes to the lines (its serial number), noted in its status. Throws
  // BoardRefused to end the load there.
  std::function<std::shared_ptr<const LinePatches>(BoardStatus&)> prepare;
};

// Runs the session to its end and returns the board's last status (state
// kDone, kFailed or kStopped): the bytes and records are what the line had
// sent (what the board can have), or, on a port that cannot recall what it
// was given, what it says the board still gets (a server's: what the server
// had read; otherwise all the port took). A failure keeps the error that
// ended it in `failure` (serial::PortError or IoError), for a single load's
// own report. Throws nothing else.
BoardStatus RunBoardSession(const BoardSession& session);

// The status and the words of a single load for a failure, as the several
// ports' lines and the log give them too.
void DescribeFailure(std::exception_ptr failure, BoardStatus& board);
// The exit status of a port's failure: nothing was sent (2) or the load is
// incomplete (3).
int PortFailureStatus(const serial::PortError& error);

}  // namespace loader
