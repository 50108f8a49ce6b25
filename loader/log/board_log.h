// --log=FILE: one line per board and load, appended to a file that several
// loaders may share. JSON Lines: each line one object, the fields as README
// lists them. A line goes to the file with one write on a file opened for
// appending, and is on the disk before Append returns: loaders that share
// the log never cut into each other's lines, and a crash or a power cut
// loses no finished board's line.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include "exit_status.h"
#include "port_list.h"

namespace loader {

struct BoardLogEntry {
  std::chrono::system_clock::time_point time;  // when the load ended
  std::string port;                            // as the user named it
  serial::UsbFacts usb;                        // the adapter's, where the system gives them
  std::string sha256;                          // of the input sent, in hex; "" when not known
  std::uint64_t records = 0;                   // lines sent
  std::uint64_t bytes = 0;                     // bytes sent, pad runs and line ends included
  double seconds = 0;                          // from the port's opening to the load's end
  std::string result;                          // "done", "failed" or "stopped"
  std::string reason;                          // for "failed" and "stopped": the message, without "hexpour: "
  std::string serial;                          // --serial: the board's number; "": none, and no field
  std::string serial_hex;                      // ... the field's bytes in hex
};

// An entry for the load of `port` that ends now: the time, the port and its
// adapter's USB facts filled in, the rest left for the caller.
BoardLogEntry EntryEndingNow(const std::string& port);

// The entry as one JSON object and LF.
std::string BoardLogLine(const BoardLogEntry& entry);
// A JSON string, quoted: quotes, backslashes and control bytes escaped;
// bytes that are not UTF-8 become U+FFFD, so that every line is JSON.
std::string JsonString(const std::string& text);
// "2026-12-25T02:45:09.123Z".
std::string Iso8601Utc(std::chrono::system_clock::time_point time);

class BoardLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An open log. Append may be called from several threads at once.
class BoardLog {
 public:
  // Opens `path` for appending, creating it when it is not there. Throws
  // BoardLogError saying why it cannot be opened ("cannot open the log
  // FILE: permission denied").
  explicit BoardLog(const std::string& path);
  ~BoardLog();
  BoardLog(const BoardLog&) = delete;
  BoardLog& operator=(const BoardLog&) = delete;
  // The entry's line, written whole and flushed to the disk. Throws BoardLogError.
  void Append(const BoardLogEntry& entry);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::intptr_t handle_;
  std::mutex mutex_;  // one fsync at a time: each line is one write anyway
};

// Opens the log, appends the entry's line and closes it. Throws BoardLogError.
void AppendBoardLog(const std::string& path, const BoardLogEntry& entry);

// The platform's part: a file opened for appending, written whole, flushed.
namespace board_log_detail {
// The handle, or throws BoardLogError.
std::intptr_t OpenForAppend(const std::string& path);
// All of `line` with one write, then on the disk. Throws BoardLogError.
void AppendWhole(std::intptr_t handle, const std::string& line, const std::string& path);
void Close(std::intptr_t handle);
}  // namespace board_log_detail

}  // namespace loader
