/*
 * Starts children with posix_spawnp, turning the requested streams into file actions and merging
 * the given variables into a copy of this process's environment. Start() hands back a process id
 * that the caller later passes to Wait(), which reaps the child and reduces its status with
 * ExitCode(). PeakRssKb() reads /proc, so it has to be called before Wait().
 */
#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace child {

namespace {

// The actions run in the child in the order added: 0, 1, then 2. A Descriptor(1) for err therefore
// follows out to wherever that has just been sent.
void Arrange(posix_spawn_file_actions_t& actions, const Stream& stream, int target) {
  switch (stream.kind) {
    case Stream::Kind::kInherit: break;
    case Stream::Kind::kDescriptor: posix_spawn_file_actions_adddup2(&actions, stream.fd, target); break;
    case Stream::Kind::kFile:
      posix_spawn_file_actions_addopen(&actions, target, stream.path.c_str(), stream.flags, 0644);
      break;
    case Stream::Kind::kClosed: posix_spawn_file_actions_addclose(&actions, target); break;
  }
}

}  // namespace

pid_t Start(const std::vector<std::string>& argv, const Streams& streams, const Environment& env) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  Arrange(actions, streams.in, 0);
  Arrange(actions, streams.out, 1);
  Arrange(actions, streams.err, 2);

  std::vector<std::string> env_text;
  // The given variables replace any of the same name.
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    // The "=" is part of the comparison, so giving PATH does not drop a variable such as PATHS.
    for (const auto& given : env)
      replaced = replaced || std::strncmp(*e, (given.first + "=").c_str(), given.first.size() + 1) == 0;
    if (!replaced) env_text.push_back(*e);
  }
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  // The pointers lead into env_text, so they are taken only once it is complete; adding a string
  // later could move the others.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawnp returns the error number itself, so rc and not errno goes into the message.
  const int rc = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

int ExitCode(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return ExitCode(status);
}

long PeakRssKb(pid_t pid) {
  FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!status) return 0;
  char line[256];
  long kb = 0;
  // atol skips the blanks and stops at the unit: "VmHWM:   1234 kB" gives 1234. Without such a
  // line the result stays 0.
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
  std::fclose(status);
  return kb;
}

}  // namespace child
