// Test helper: the program under test run as a child, with given standard
// input, its output and exit status collected.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exit_status = -1;  // or 128 + signal
  std::string out;
  std::string err;
  long peak_rss_kb = 0;  // the child's resident high-water mark, sampled while it ran
};

struct ProcessOptions {
  std::string input;                // written to standard input, then closed
  bool close_stdout = false;        // standard output closed before exec
  std::string stdout_path;          // standard output redirected to this file
  std::string stdin_path;           // standard input from this file instead of `input`
  bool stdout_broken_pipe = false;  // standard output a pipe whose reader has gone
  // Standard output a small pipe left non-blocking, as a parent sharing it
  // may leave it, and read only after a pause: the child finds it full.
  bool stdout_nonblocking_slow = false;
  // Standard output and error go to files in this folder, read back at the
  // end: grandchildren that outlive the child then cannot hold the wait up.
  std::string output_dir;
  std::vector<std::pair<std::string, std::string>> env;
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A run for a failure's message: its status (a signal named as such) and
// all it wrote to standard error, which says why it failed.
std::string Describe(const ProcessResult& result);

// A child started and left running; its standard input stays open until
// CloseInput(), so it can be caught in the middle of a transfer.
class RunningProcess {
 public:
  // With `nonblocking_input` the child's standard input carries O_NONBLOCK,
  // as a parent sharing its pipe may leave it.
  explicit RunningProcess(const std::vector<std::string>& argv, bool nonblocking_input = false);
  ~RunningProcess();
  // False when the child no longer reads its input.
  bool WriteInput(const std::string& bytes);
  void CloseInput();
  void Signal(int sig);
  // Whether the child has ended, without collecting it.
  bool HasExited() const;
  ProcessResult Wait();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
};

}  // namespace testing_support
