#include "pty_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "line_pace.h"

namespace testing_support {

namespace {
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

FakePort::FakePort() {
  char name[256];
  int slave = -1;
  Check(openpty(&master_, &slave, name, nullptr, nullptr) == 0, "openpty");
  slave_path_ = name;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  close(slave);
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
}

termios FakePort::Settings() const {
  termios tio{};
  Check(tcgetattr(master_, &tio) == 0, "tcgetattr");
  return tio;
}

void FakePort::SetSettings(const termios& tio) {
  Check(tcsetattr(master_, TCSANOW, &tio) == 0, "tcsetattr");
}

void FakePort::Drain() {
  char buf[65536];
  // Paced as a UART sends: time in which nothing was there to read is lost,
  // so a writer that pauses cannot have the bytes after the pause taken at
  // once, as if the line had been busy with them meanwhile.
  std::optional<LinePace> line;
  while (!stop_) {
    int fd;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fd = master_;
    }
    if (fd < 0) return;
    std::size_t allowed = sizeof buf;
    if (const std::size_t pace = pace_) {
      if (!line) line.emplace(static_cast<double>(pace));
      allowed = line->Due(LinePace::Clock::now(), sizeof buf);
      if (allowed == 0) {
        std::this_thread::sleep_until(
            std::min(line->NextTurn(), LinePace::Clock::now() + std::chrono::milliseconds(2)));
        continue;
      }
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, line ? 2 : 20) <= 0 || !(p.revents & POLLIN)) {
      if (line) line->Took(LinePace::Clock::now(), 0, allowed);
      // With no program on the port the master reports a hang-up at once.
      if (p.revents & POLLHUP) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t room = std::min(limit_ - received_.size(), allowed);
    ssize_t n = read(fd, buf, std::min(sizeof buf, room));
    if (n > 0) received_.append(buf, static_cast<std::size_t>(n));
    if (line) line->Took(LinePace::Clock::now(), n > 0 ? static_cast<std::size_t>(n) : 0, allowed);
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

std::size_t FakePort::Unread() {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  if (master_ < 0 || ioctl(master_, FIONREAD, &count) != 0) return 0;
  return static_cast<std::size_t>(std::max(count, 0));
}

std::string FakePort::Received(int quiet_ms) {
  // A reader held up on a busy machine leaves bytes in the line, which a
  // quiet stretch alone would take for the end.
  std::size_t last = ByteCount();
  auto quiet_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - quiet_since < std::chrono::milliseconds(quiet_ms) || Unread() > 0) {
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
  WaitForCount(count, timeout_ms);
  return Received();
}

std::size_t FakePort::WaitForCount(std::size_t count, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::size_t now = ByteCount();
  while (now < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = ByteCount();
  }
  return now;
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

std::vector<std::string> AsNobody(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return argv;
}

bool CanActAsNobody() {
  return geteuid() == 0 && RunProcess({"setpriv", "--version"}).exit_status == 0;
}

}  // namespace testing_support
