// Starting and stopping the launch script on POSIX systems, apart from the
// toolkit that runs it: the checks before the start, the child's side of the
// start, and the stop that reaches everything the script started.
#pragma once

#include <string>
#include <vector>

namespace frontend {

// Why `script` cannot be started: "not found" (no such regular file) or
// "not executable"; empty when it can.
std::string ScriptProblem(const std::string& script);

// The script and its arguments as bytes, and the folder to start it in. A
// toolkit hands arguments over as texts, which would turn a name that is not
// valid in the locale's encoding into another name; this starts the script
// with the bytes instead.
class ScriptCommand {
 public:
  ScriptCommand() = default;
  ScriptCommand(std::string folder, std::vector<std::string> argv);
  ScriptCommand(const ScriptCommand&) = delete;
  ScriptCommand& operator=(const ScriptCommand&) = delete;

  // In the child, its channels set up: moves to the folder, becomes the
  // leader of a process group of its own, so that a stop reaches all the
  // script starts, and runs the script. Returns only when that failed.
  void ExecInChild() const;

 private:
  std::string folder_;
  std::vector<std::string> argv_;
  std::vector<char*> pointers_;
};

// Sends `signal` to the process group led by `leader`; nothing for no process.
void SignalGroup(long long leader, int signal);

}  // namespace frontend
