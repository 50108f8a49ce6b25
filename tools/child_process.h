// Starting a program as a child process with chosen standard streams, and
// collecting how it ended. Shared by vtarget, the benchmark and the tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace child {

// What one of the child's descriptors 0, 1 and 2 becomes.
struct Stream {
  enum class Kind { kInherit, kDescriptor, kFile, kClosed };
  Kind kind = Kind::kInherit;
  int fd = -1;        // kDescriptor: duplicated onto the child's
  std::string path;   // kFile: opened with `flags` (created 0644)
  int flags = 0;

  static Stream Inherit() { return {}; }
  static Stream Descriptor(int fd) { return {Kind::kDescriptor, fd, "", 0}; }
  static Stream File(std::string path, int flags) { return {Kind::kFile, -1, std::move(path), flags}; }
  static Stream Closed() { return {Kind::kClosed, -1, "", 0}; }
};

struct Streams {
  Stream in, out, err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts argv[0] (looked up in PATH) with these streams and this process's
// environment, `env` replacing variables of the same name or adding them.
// Throws std::runtime_error naming the program when it cannot be started.
// Descriptors of this process marked close-on-exec stay out of the child.
pid_t Start(const std::vector<std::string>& argv, const Streams& streams = {}, const Environment& env = {});

// A wait status as one number: the exit status, or 128 + the signal.
int ExitCode(int wait_status);

// Waits for the child to end (through EINTR); its ExitCode.
int Wait(pid_t pid);

// The child's resident high-water mark in kB, 0 once it is gone. Its rusage
// would count the parent's memory as well: a spawned child shares it until
// it executes.
long PeakRssKb(pid_t pid);

}  // namespace child
