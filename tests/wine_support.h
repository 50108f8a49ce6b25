// Running Windows programs under Wine in the project's prefix, with a COM
// port of the prefix pointed at a pseudo-terminal.
//
// The prefix's server runs for the whole test run: CTest's fixture `wine`
// (scripts/wine-start, scripts/wine-stop) starts it with no test's streams and
// makes the COM links safe once, so a test only links its own port.
#pragma once

#include <string>
#include <vector>

#include "pty_harness.h"

namespace testing_support {

// Where the prefix is and how Windows programs are started in it: through
// scripts/wine-run, which ends a program that outlives its time limit, with
// the program's streams in files (whatever it starts, a front-end's script or
// the desktop, may hold them longer than the program runs).
std::string WinePrefix();
// A run that fails keeps what it wrote to standard error (Describe() puts it
// in a message); scripts/wine-run's time limit ends one with status 124.
ProcessResult RunUnderWine(std::vector<std::string> argv, ProcessOptions options = {});
// The command line that runs a Windows program through scripts/wine-run.
std::vector<std::string> WineCommand(std::vector<std::string> argv);
// Ends the prefix's server and starts it again as the fixture does
// (scripts/wine-start): persistent, with no test's streams, its COM links
// made safe. A test that has to end the server leaves this one behind, not
// one that a program of the next test starts: that one links com1 to the
// machine's console when it starts and ends whenever no program runs.
ProcessResult RestartWineServer();

// A Windows program left running under Wine (through scripts/wine-run), so a
// test can catch it in the middle of a transfer: its standard input a pipe the
// test writes, its output in files that Wait() reads back.
class RunningWineProgram {
 public:
  explicit RunningWineProgram(const std::vector<std::string>& argv);
  ~RunningWineProgram();
  RunningWineProgram(const RunningWineProgram&) = delete;
  RunningWineProgram& operator=(const RunningWineProgram&) = delete;
  bool WriteInput(const std::string& bytes) { return process_.WriteInput(bytes); }
  void CloseInput() { process_.CloseInput(); }
  bool HasExited() const { return process_.HasExited(); }
  ProcessResult Wait();

 private:
  std::string dir_;  // the output files
  RunningProcess process_;
};

// The prefix's COMn leads to `device` while this object lives. Each test that
// runs at the same time as others uses a number of its own, so no lock keeps
// the tests' ports apart. COM1 is refused: on these machines it stands for the
// machine's console.
class WineComPort {
 public:
  WineComPort(int number, const std::string& device);
  ~WineComPort();
  WineComPort(const WineComPort&) = delete;
  WineComPort& operator=(const WineComPort&) = delete;
  // Where the link leads now, for a failure's message.
  std::string Target() const;

 private:
  std::string link_;
};

// The Windows programs still running in the prefix, one line each: the
// process id and its command line (Wine names the program there). For the
// message of a test whose port got nothing: a launch script that still runs
// after the load's time, or a loader that does, says where it stopped.
std::string WineProgramsRunning();

// A Linux path as Wine's drive Z: sees it.
std::string WindowsPath(const std::string& posix_path);

}  // namespace testing_support
