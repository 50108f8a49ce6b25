// Test helper: a pseudo-terminal standing in for a serial port. The programs
// under test are run with run_process.h, included here for every port test.
#pragma once

#include <termios.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_process.h"

namespace testing_support {

// The test holds the master side and reads everything written to the slave.
// It holds no slave descriptor: the port is held by no program before the
// one under test opens it, as a free port is (the loader refuses a port that
// another program has open). The settings are read and set through the
// master, which holds them between two programs.
class FakePort {
 public:
  FakePort();
  ~FakePort();
  const std::string& path() const { return slave_path_; }
  termios Settings() const;
  void SetSettings(const termios& tio);
  // Everything received so far, after waiting until no byte came for `quiet_ms`
  // and none is left unread.
  std::string Received(int quiet_ms = 100);
  // Waits until at least `count` bytes came, or `timeout_ms` passed; then
  // Received().
  std::string WaitFor(std::size_t count, int timeout_ms);
  // The same wait, but the number of bytes come by then, at once: for a test
  // that acts while a load still runs.
  std::size_t WaitForCount(std::size_t count, int timeout_ms);
  // The device vanishes: the master is closed and writes to the slave fail.
  void Vanish();
  // The device vanishes once it has taken `count` bytes; call before the
  // loader starts.
  void VanishAfter(std::size_t count);
  std::size_t ByteCount();
  // From now on the device takes only this many bytes a second, as a UART
  // sends them (time with nothing to read is lost); 0 takes all at once.
  void PaceAt(std::size_t bytes_per_second);

 private:
  void Drain();
  // Bytes written to the slave that the reader has not taken yet.
  std::size_t Unread();
  int master_ = -1;
  std::string slave_path_;
  std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> limit_{static_cast<std::size_t>(-1)};
  std::atomic<std::size_t> pace_{0};
  std::thread reader_;
};

// An ordinary user, as the kernel sees one: root passes TIOCEXCL and any
// file mode. Only root can become one, and only with setpriv at hand.
std::vector<std::string> AsNobody(std::vector<std::string> argv);
bool CanActAsNobody();

}  // namespace testing_support
