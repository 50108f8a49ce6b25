#include "pty_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testing_support {

namespace {
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

long PeakRssKb(pid_t pid) {
  FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!status) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
  std::fclose(status);
  return kb;
}

// Reads stdout and stderr of a child together so neither pipe fills up, and
// samples its memory meanwhile (its rusage would count ours as well: a
// spawned child shares this process's memory until it executes).
void ReadBoth(pid_t pid, int out, int err, ProcessResult& result) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    result.peak_rss_kb = std::max(result.peak_rss_kb, PeakRssKb(pid));
    int ready = poll(fds, 2, 10);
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

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
}  // namespace

FakePort::FakePort() {
  char name[256];
  Check(openpty(&master_, &slave_, name, nullptr, nullptr) == 0, "openpty");
  slave_path_ = name;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Start far from the loader's settings, as a port left by another program.
  termios tio = Settings();
  cfsetospeed(&tio, B9600);
  cfsetispeed(&tio, B9600);
  tio.c_cflag = (tio.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB;
  tio.c_oflag |= OPOST | ONLCR;
  SetSettings(tio);
  reader_ = std::thread([this] { Drain(); });
}

FakePort::~FakePort() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

termios FakePort::Settings() const {
  termios tio{};
  Check(tcgetattr(slave_, &tio) == 0, "tcgetattr");
  return tio;
}

void FakePort::SetSettings(const termios& tio) {
  Check(tcsetattr(slave_, TCSANOW, &tio) == 0, "tcsetattr");
}

void FakePort::Drain() {
  char buf[65536];
  std::chrono::steady_clock::time_point paced_since;
  std::size_t paced_from = 0;
  while (!stop_) {
    int fd;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fd = master_;
    }
    if (fd < 0) return;
    std::size_t allowed = sizeof buf;
    if (const std::size_t pace = pace_) {
      // The clock starts with the first byte; until then one byte is taken.
      allowed = 1;
      if (paced_from != 0) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - paced_since).count();
        const std::size_t due = paced_from + static_cast<std::size_t>(seconds * static_cast<double>(pace));
        const std::size_t count = ByteCount();
        if (due <= count) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        allowed = due - count;
      }
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t room = std::min(limit_ - received_.size(), allowed);
    ssize_t n = read(fd, buf, std::min(sizeof buf, room));
    if (n > 0) received_.append(buf, static_cast<std::size_t>(n));
    if (n > 0 && pace_ && paced_from == 0) {
      paced_from = received_.size();
      paced_since = std::chrono::steady_clock::now();
    }
    if (received_.size() >= limit_) {
      close(master_);
      master_ = -1;
      return;
    }
  }
}

void FakePort::PaceAt(std::size_t bytes_per_second) {
  pace_ = bytes_per_second;
}

void FakePort::VanishAfter(std::size_t count) {
  limit_ = count;
}

std::string FakePort::Received(int quiet_ms) {
  std::size_t last = ByteCount();
  auto quiet_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - quiet_since < std::chrono::milliseconds(quiet_ms)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::size_t now = ByteCount();
    if (now != last) {
      last = now;
      quiet_since = std::chrono::steady_clock::now();
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string FakePort::WaitFor(std::size_t count, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ByteCount() < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return Received();
}

std::size_t FakePort::ByteCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_.size();
}

void FakePort::Vanish() {
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd = master_;
    master_ = -1;
  }
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (fd >= 0) close(fd);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int in[2], out[2], err[2];
  Check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0, "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.stdin_path.empty())
    posix_spawn_file_actions_addopen(&actions, 0, options.stdin_path.c_str(), O_RDONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  int broken[2] = {-1, -1};
  if (options.stdout_broken_pipe) {
    Check(pipe2(broken, O_CLOEXEC) == 0, "pipe");
    close(broken[0]);
    posix_spawn_file_actions_adddup2(&actions, broken[1], 1);
  } else if (!options.output_dir.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, (options.output_dir + "/out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (options.close_stdout)
    posix_spawn_file_actions_addclose(&actions, 1);
  else if (!options.stdout_path.empty())
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path.c_str(), O_WRONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (!options.output_dir.empty())
    posix_spawn_file_actions_addopen(&actions, 2, (options.output_dir + "/err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  else
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> env_text;
  // The given variables replace any of the same name.
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& given : options.env)
      replaced = replaced || std::strncmp(*e, (given.first + "=").c_str(), given.first.size() + 1) == 0;
    if (!replaced) env_text.push_back(*e);
  }
  for (const auto& [name, value] : options.env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (broken[1] >= 0) close(broken[1]);
  if (rc != 0) {
    errno = rc;
    Check(false, "posix_spawn");
  }
  // Feed the input from a thread: the child may stop reading at any point.
  std::thread feeder([&] {
    signal(SIGPIPE, SIG_IGN);
    const char* p = options.input.data();
    std::size_t left = options.input.size();
    while (left > 0) {
      ssize_t n = write(in[1], p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    close(in[1]);
  });
  ProcessResult result;
  ReadBoth(pid, out[0], err[0], result);
  close(out[0]);
  close(err[0]);
  feeder.join();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = DecodeStatus(status);
  if (!options.output_dir.empty()) {
    result.out = ReadFileText(options.output_dir + "/out");
    result.err = ReadFileText(options.output_dir + "/err");
  }
  return result;
}

RunningProcess::RunningProcess(const std::vector<std::string>& argv) {
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  Check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0, "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) {
    errno = rc;
    Check(false, "posix_spawn");
  }
  pid_ = pid;
}

RunningProcess::~RunningProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

bool RunningProcess::WriteInput(const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(in_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the child stopped reading
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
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

ProcessResult RunningProcess::Wait() {
  ProcessResult result;
  CloseInput();
  ReadBoth(pid_, out_, err_, result);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  result.exit_status = DecodeStatus(status);
  return result;
}

}  // namespace testing_support
