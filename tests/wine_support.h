// Running Windows programs under Wine in the project's prefix, with a COM
// port of the prefix pointed at a pseudo-terminal.
#pragma once

#include <string>
#include <vector>

#include "pty_harness.h"

namespace testing_support {

// Where the prefix is and how Windows programs are started in it.
std::string WinePrefix();
ProcessResult RunUnderWine(std::vector<std::string> argv, ProcessOptions options = {});

// A Wine program kept running while this object lives, started with no
// test's streams: the server it starts (and the services that server
// starts) hold its streams, not those of a test's program, whose output
// pipe would otherwise be held open, or even filled, by them.
class WineSession {
 public:
  WineSession();
  ~WineSession();
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

 private:
  void EndKeeper();

  int keeper_ = -1;        // a Wine program waiting for a key: holds the server up
  int keeper_input_ = -1;  // its standard input, open until the end
};

// The prefix's COMn now leads to `device`, and none of COM1 to COM9 to the
// machine's own serial ports (scripts/wine-ports-safe), while this object
// lives: Wine points com1 at /dev/ttyS0 each time its server starts, so a Wine
// program is kept running meanwhile and the ports are linked after it
// started. One at a time: making one resets the others. The link is removed
// on destruction.
class WineComPort {
 public:
  WineComPort(int number, const std::string& device);
  ~WineComPort();

 private:
  WineSession session_;
  std::string link_;
};

// A Linux path as Wine's drive Z: sees it.
std::string WindowsPath(const std::string& posix_path);

}  // namespace testing_support
