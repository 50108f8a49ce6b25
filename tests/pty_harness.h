// Test helpers: a pseudo-terminal standing in for a serial port, and a child
// process run with given standard input.
#pragma once

#include <termios.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// The test holds the master side and reads everything written to the slave.
// It keeps a slave descriptor of its own open so that the line never hangs up
// between two programs, and so that the settings can be read back afterwards.
class FakePort {
 public:
  FakePort();
  ~FakePort();
  const std::string& path() const { return slave_path_; }
  termios Settings() const;
  void SetSettings(const termios& tio);
  // Everything received so far, after waiting until no byte came for `quiet_ms`.
  std::string Received(int quiet_ms = 100);
  // Waits until at least `count` bytes came, or `timeout_ms` passed.
  std::string WaitFor(std::size_t count, int timeout_ms);
  // The device vanishes: the master is closed and writes to the slave fail.
  void Vanish();
  // The device vanishes once it has taken `count` bytes; call before the
  // loader starts.
  void VanishAfter(std::size_t count);
  std::size_t ByteCount();
  // From now on the device takes only this many bytes a second, counted from
  // the first byte it reads, as a real line would; 0 takes all at once.
  void PaceAt(std::size_t bytes_per_second);

 private:
  void Drain();
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> limit_{static_cast<std::size_t>(-1)};
  std::atomic<std::size_t> pace_{0};
  std::thread reader_;
};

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
  // Standard output and error go to files in this folder, read back at the
  // end: grandchildren that outlive the child then cannot hold the wait up.
  std::string output_dir;
  std::vector<std::pair<std::string, std::string>> env;
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A child started and left running; its standard input stays open until
// CloseInput(), so it can be caught in the middle of a transfer.
class RunningProcess {
 public:
  explicit RunningProcess(const std::vector<std::string>& argv);
  ~RunningProcess();
  // False when the child no longer reads its input.
  bool WriteInput(const std::string& bytes);
  void CloseInput();
  void Signal(int sig);
  // Whether the child has ended, without collecting it.
  bool HasExited() const;
  ProcessResult Wait();

 private:
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
};

}  // namespace testing_support
