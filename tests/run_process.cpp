/*
 * Runs a child process with pipes or files as its standard streams and gathers its output, exit
 * status and peak memory. RunProcess does a whole run in one call: a thread feeds the input while
 * ReadBoth drains the output, then child::Wait collects the status. RunningProcess splits the same
 * path into steps and keeps the parent's pipe ends until its destructor. The child must stay
 * uncollected until reading is over, since ReadBoth asks the kernel whether that pid has ended.
 */
#include "run_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "child_process.h"

namespace testing_support {

namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Owns both ends; -1 marks one as closed or released, so a second close does nothing. O_CLOEXEC
// keeps stray copies out of started programs, where a leftover write end would hold back end of
// file.
struct Pipe {
  Pipe() { Check(pipe2(fd, O_CLOEXEC) == 0, "pipe"); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fd[0] >= 0) close(fd[0]);
    fd[0] = -1;
  }
  void CloseWrite() {
    if (fd[1] >= 0) close(fd[1]);
    fd[1] = -1;
  }
  int Release(int end) { return std::exchange(fd[end], -1); }
  int fd[2];
};

// Reads stdout and stderr of a child together so neither pipe fills up, and
// samples its memory meanwhile.
// Whether the child has ended, without collecting it.
bool Ended(pid_t pid) {
  // Zeroed because waitid also returns 0 when WNOHANG finds nothing to report; si_pid tells the
  // two cases apart. WNOWAIT leaves the status for child::Wait.
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

void ReadBoth(pid_t pid, int out, int err, ProcessResult& result) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    result.peak_rss_kb = std::max(result.peak_rss_kb, child::PeakRssKb(pid));
    // Asked before poll: if the child had already ended, 200 silent ms mean its output is drained.
    // Asked afterwards, it could write and exit in between, and that output would be lost.
    const bool ended = Ended(pid);
    int ready = poll(fds, 2, ended ? 200 : 10);
    // What the child wrote is in the pipes by its end. A process it left
    // behind (Wine's server, its desktop) may hold them open long after.
    if (ready == 0 && ended) break;
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0)
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so the other stream is read on alone. The descriptor
        // itself stays open for its owner to close.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

std::string ReadFileText(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// Relies on the callers having ignored SIGPIPE, so that a vanished reader gives an error here
// instead of killing the test process.
bool WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the child stopped reading
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  signal(SIGPIPE, SIG_IGN);
  Pipe in, out, err, broken;
  child::Streams streams;
  streams.in = options.stdin_path.empty() ? child::Stream::Descriptor(in.fd[0])
                                          : child::Stream::File(options.stdin_path, O_RDONLY);
  // The first option that matches wins: broken pipe, folder, closed, file, and otherwise a pipe
  // read here.
  if (options.stdout_broken_pipe) {
    broken.CloseRead();
    streams.out = child::Stream::Descriptor(broken.fd[1]);
  } else if (!options.output_dir.empty()) {
    streams.out = child::Stream::File(options.output_dir + "/out", O_WRONLY | O_CREAT | O_TRUNC);
  } else if (options.close_stdout) {
    streams.out = child::Stream::Closed();
  } else if (!options.stdout_path.empty()) {
    streams.out = child::Stream::File(options.stdout_path, O_WRONLY);
  } else {
    if (options.stdout_nonblocking_slow) {
      Check(fcntl(out.fd[1], F_SETPIPE_SZ, 4096) >= 0, "fcntl");
      // The flag belongs to the write end, which the child's copy shares; the read end used by
      // ReadBoth stays blocking.
      Check(fcntl(out.fd[1], F_SETFL, O_NONBLOCK) == 0, "fcntl");
    }
    streams.out = child::Stream::Descriptor(out.fd[1]);
  }
  streams.err = options.output_dir.empty()
                    ? child::Stream::Descriptor(err.fd[1])
                    : child::Stream::File(options.output_dir + "/err", O_WRONLY | O_CREAT | O_TRUNC);

  const pid_t pid = child::Start(argv, streams, options.env);
  // The parent's copies must go: a write end held here would keep ReadBoth from seeing end of
  // file, and a read end would let the feeder block on a full pipe after the child's death.
  in.CloseRead();
  out.CloseWrite();
  err.CloseWrite();
  broken.CloseWrite();
  // Feed the input from a thread: the child may stop reading at any point.
  const int input = in.Release(1);
  std::thread feeder([&] {
    WriteAll(input, options.input);
    close(input);
  });
  ProcessResult result;
  if (options.stdout_nonblocking_slow) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ReadBoth(pid, out.fd[0], err.fd[0], result);
  feeder.join();
  result.exit_status = child::Wait(pid);
  if (!options.output_dir.empty()) {
    result.out = ReadFileText(options.output_dir + "/out");
    result.err = ReadFileText(options.output_dir + "/err");
  }
  return result;
}

std::string Describe(const ProcessResult& result) {
  std::string text = "status " + std::to_string(result.exit_status);
  // Status 139 gives "(signal 11)"; 128 itself is not taken for a signal.
  if (result.exit_status > 128) text += " (signal " + std::to_string(result.exit_status - 128) + ")";
  text += result.err.empty() ? ", nothing on standard error" : ", standard error:\n" + result.err;
  return text;
}

RunningProcess::RunningProcess(const std::vector<std::string>& argv, bool nonblocking_input) {
  signal(SIGPIPE, SIG_IGN);
  Pipe in, out, err;
  if (nonblocking_input) Check(fcntl(in.fd[0], F_SETFL, O_NONBLOCK) == 0, "fcntl");
  pid_ = child::Start(argv, {child::Stream::Descriptor(in.fd[0]), child::Stream::Descriptor(out.fd[1]),
                             child::Stream::Descriptor(err.fd[1])});
  in_ = in.Release(1);
  out_ = out.Release(0);
  err_ = err.Release(0);
}

// Wait sets pid_ to -1, so a child already collected is not killed again. It leaves out_ and err_
// open, to be closed here.
RunningProcess::~RunningProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

bool RunningProcess::WriteInput(const std::string& bytes) {
  return WriteAll(in_, bytes);
}

void RunningProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void RunningProcess::Signal(int sig) {
  kill(pid_, sig);
}

bool RunningProcess::HasExited() const {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// Closes the input first, so that a child reading to end of file can finish. Nothing drains the
// output before this call, so a child that fills a pipe stalls until then.
ProcessResult RunningProcess::Wait() {
  ProcessResult result;
  CloseInput();
  ReadBoth(pid_, out_, err_, result);
  result.exit_status = child::Wait(pid_);
  pid_ = -1;
  return result;
}

}  // namespace testing_support
