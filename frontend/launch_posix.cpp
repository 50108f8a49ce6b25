/*
 * Checks the script, and builds its argument array in the constructor, so that ExecInChild
 * allocates nothing between fork and exec.
 */
#include "launch_posix.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace frontend {

std::string ScriptProblem(const std::string& script) {
  struct stat info;
  if (stat(script.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "not found";
  if (access(script.c_str(), X_OK) != 0) return "not executable";
  return "";
}

ScriptCommand::ScriptCommand(std::string folder, std::vector<std::string> argv)
    : folder_(std::move(folder)), argv_(std::move(argv)) {
  // The pointers lead into argv_'s own strings, so argv_ must not change afterwards.
  for (std::string& argument : argv_) pointers_.push_back(argument.data());
  pointers_.push_back(nullptr);
}

void ScriptCommand::ExecInChild() const {
  // Only calls that are safe between fork and exec.
  if (argv_.empty() || chdir(folder_.c_str()) != 0) return;
  setpgid(0, 0);
  execv(pointers_[0], pointers_.data());
}

void SignalGroup(long long leader, int signal) {
  // A negative pid names a group; 0 would signal the caller's own group.
  if (leader > 0) ::kill(-static_cast<pid_t>(leader), signal);
}

}  // namespace frontend
