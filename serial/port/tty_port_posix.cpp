// POSIX backend: termios on a file descriptor.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <optional>

#include "port_list.h"
#include "serial_port.h"

namespace serial {

namespace {

std::string Reason(int err) {
  return std::strerror(err);
}

// Windows port names know no case; "com3" is COM3 here too.
bool IsLegacyComName(const std::string& name, int* number) {
  if (name.size() != 4 || (name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm')
    return false;
  if (name[3] < '1' || name[3] > '9') return false;
  *number = name[3] - '0';
  return true;
}

PortError WriteFailure(const std::string& port, int err) {
  return PortError(PortError::Stage::kWrite, port, err == EIO ? "input/output error (device gone?)" : Reason(err));
}

// What a user who may not open the device can do about it: serial devices
// are usually open to one group (dialout on Debian, uucp or tty elsewhere).
std::string AccessHint(const std::string& path) {
  struct stat st;
  std::string group_name = "often dialout";
  if (stat(path.c_str(), &st) == 0) {
    if (!(st.st_mode & S_IWGRP)) return "permission denied (only its owner may open it)";
    if (const struct group* owner = getgrgid(st.st_gid)) group_name = owner->gr_name;
  }
  return "permission denied (add yourself to the group that owns it, " + group_name + ", and log in again)";
}

// What SetLineSettings changes beyond the four line settings, as the port had it.
struct FoundSettings {
  tcflag_t clocal;
  tcflag_t oflag;
};

// A port left behind by a program ended by a signal keeps what the transfer
// needed changed: no output processing, CLOCAL, exclusive mode. Every port
// the program holds is in one table; while any is held, the usual ending
// signals first give each of them back, from state the handler reads
// without locks, and then end the program as they would have. The loader
// counts those signals itself (its loads end in order) and walks the table
// when it ends abnormally (GiveBackHeldPorts); the signals' cover is for a
// program that does not count them (keytap).
struct HeldPort {
  volatile sig_atomic_t fd = -1;
  volatile sig_atomic_t restore_ready = 0;
  // Set once this program has put the port in exclusive mode: a mode another
  // program set is that program's to clear.
  volatile sig_atomic_t exclusive_set = 0;
  termios restore{};
};
constexpr std::size_t kMostHeld = 1024;
HeldPort g_held[kMostHeld];
std::size_t g_held_count = 0;  // under g_hold_mutex
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previous[sizeof kEndingSignals / sizeof kEndingSignals[0]];
bool g_installed[sizeof kEndingSignals / sizeof kEndingSignals[0]];
std::mutex g_hold_mutex;  // never taken by the handler, which reads only the table

void GiveBackEveryPort() noexcept {
  for (HeldPort& held : g_held) {
    const int fd = held.fd;
    if (fd < 0) continue;
    if (held.restore_ready) tcsetattr(fd, TCSANOW, &held.restore);
    if (held.exclusive_set) ioctl(fd, TIOCNXCL);
  }
}

extern "C" void GiveBackAndEnd(int sig) {
  const int saved_errno = errno;
  GiveBackEveryPort();
  // The default action ends the program as the signal says; it is blocked
  // while this runs and comes again as soon as the handler returns.
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

HeldPort* Slot(int fd) {
  for (HeldPort& held : g_held)
    if (held.fd == fd) return &held;
  return nullptr;
}

void HoldForSignals(int fd) {
  std::lock_guard<std::mutex> lock(g_hold_mutex);
  HeldPort* free_slot = Slot(-1);
  if (!free_slot || Slot(fd)) return;  // more ports than the table holds: the rest go uncovered
  free_slot->restore_ready = 0;
  free_slot->exclusive_set = 0;
  free_slot->fd = fd;
  if (g_held_count++ > 0) return;
  for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
    g_installed[i] = false;
    struct sigaction now {};
    if (sigaction(kEndingSignals[i], nullptr, &now) != 0) continue;
    // A signal the program was started to ignore stays ignored; one the
    // program handles itself (the loader counts them, and ends its loads in
    // order) stays its own.
    if (now.sa_handler == SIG_IGN || (now.sa_handler != SIG_DFL && now.sa_handler != GiveBackAndEnd)) continue;
    struct sigaction handler {};
    handler.sa_handler = GiveBackAndEnd;
    sigemptyset(&handler.sa_mask);
    for (int other : kEndingSignals) sigaddset(&handler.sa_mask, other);
    handler.sa_flags = SA_RESTART;
    g_installed[i] = sigaction(kEndingSignals[i], &handler, &g_previous[i]) == 0;
  }
}

void ExclusiveForSignals(int fd) {
  std::lock_guard<std::mutex> lock(g_hold_mutex);
  if (HeldPort* held = Slot(fd)) held->exclusive_set = 1;
}

// What the handler puts back: the settings as they are now, with output
// processing and the modem-line rule as found.
void KeepForSignals(int fd, const termios& restore) {
  std::lock_guard<std::mutex> lock(g_hold_mutex);
  HeldPort* held = Slot(fd);
  if (!held) return;
  held->restore_ready = 0;
  held->restore = restore;
  held->restore_ready = 1;
}

void ReleaseForSignals(int fd) {
  std::lock_guard<std::mutex> lock(g_hold_mutex);
  HeldPort* held = Slot(fd);
  if (!held) return;
  held->fd = -1;
  held->restore_ready = 0;
  held->exclusive_set = 0;
  if (--g_held_count > 0) return;
  for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i)
    if (g_installed[i]) sigaction(kEndingSignals[i], &g_previous[i], nullptr);
}

// The other programs that have the device open, found as fuser finds them:
// through every process's open descriptors, as far as this user may look
// (another user's descriptors are hidden from all but root). The kernel's
// exclusive mode cannot see a program that opened the port first, and a
// lock binds only programs that lock.
struct Holders {
  std::vector<std::string> names;  // "screen (pid 4242)"
  // Programs that hold both sides of a pseudo-terminal: they made it as a
  // virtual port (socat's pty links keep the device side open) and serve
  // it as the board's side; no other user of the port.
  std::vector<std::string> makers;
  bool hidden = false;             // some processes' descriptors could not be read
};

// The pseudo-terminals' device sides: /dev/pts/N is this major with minor N.
constexpr unsigned kPtySlaveMajor = 136;

// The threads that look through the processes' descriptors at once.
constexpr unsigned kScanThreads = 8;

// One pass over /proc for every device asked for: who holds each.
std::map<dev_t, Holders> ScanHolders(const std::vector<dev_t>& devices) {
  std::map<dev_t, Holders> found;
  for (dev_t device : devices) found[device];
#ifdef __linux__
  DIR* proc = opendir("/proc");
  if (!proc) {
    for (auto& entry : found) entry.second.hidden = true;
    return found;
  }
  std::vector<std::string> pids;
  const long self = static_cast<long>(getpid());
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid > 0 && *end == '\0' && pid != self) pids.emplace_back(entry->d_name);
  }
  closedir(proc);
  // Each descriptor's link is followed to its file and compared by device
  // number, relative to its directory: one call per descriptor and no path
  // built. The file's cached type is enough: a network or FUSE file is not
  // asked its server. A machine has thousands of descriptors, the most of a
  // scan's time: a few threads share the processes.
  std::vector<std::vector<dev_t>> holds(pids.size());
  // The pseudo-terminals whose master side each process holds (/dev/ptmx,
  // its index in the descriptor's fdinfo).
  std::vector<std::vector<unsigned>> masters(pids.size());
  const dev_t ptmx = makedev(5, 2);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> hidden{false};
  auto scan = [&] {
    for (std::size_t i; (i = next++) < pids.size();) {
      DIR* fds = opendir(("/proc/" + pids[i] + "/fd").c_str());
      if (!fds) {
        // A process that ended meanwhile holds nothing.
        if (errno != ENOENT) hidden = true;
        continue;
      }
      const int dir_fd = dirfd(fds);
      while (const dirent* fd = readdir(fds)) {
        if (fd->d_name[0] == '.') continue;
        struct statx st;
        if (statx(dir_fd, fd->d_name, AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0 || !S_ISCHR(st.stx_mode)) continue;
        const dev_t rdev = makedev(st.stx_rdev_major, st.stx_rdev_minor);
        if (rdev == ptmx) {
          std::ifstream info("/proc/" + pids[i] + "/fdinfo/" + fd->d_name);
          for (std::string key; info >> key;)
            if (key == "tty-index:") {
              unsigned index = 0;
              if (info >> index) masters[i].push_back(index);
              break;
            }
          continue;
        }
        if (std::find(devices.begin(), devices.end(), rdev) != devices.end() &&
            std::find(holds[i].begin(), holds[i].end(), rdev) == holds[i].end())
          holds[i].push_back(rdev);
      }
      closedir(fds);
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned n = 1; n < std::min(kScanThreads, std::thread::hardware_concurrency()); ++n) {
    try {
      helpers.emplace_back(scan);
    } catch (const std::system_error&) {
      break;  // fewer threads do the same scan
    }
  }
  scan();
  for (std::thread& helper : helpers) helper.join();
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (holds[i].empty()) continue;
    std::string program;
    std::getline(std::ifstream("/proc/" + pids[i] + "/comm"), program);
    for (dev_t device : holds[i]) {
      const bool maker = major(device) == kPtySlaveMajor &&
                         std::find(masters[i].begin(), masters[i].end(), minor(device)) != masters[i].end();
      (maker ? found[device].makers : found[device].names)
          .push_back((program.empty() ? "a program" : program) + " (pid " + pids[i] + ")");
    }
  }
  for (auto& entry : found) entry.second.hidden = hidden;
#else
  for (auto& entry : found) entry.second.hidden = true;
#endif
  return found;
}

// Who holds `device`, from a pass over /proc that begins after this call
// did. The ports a run opens at once (a gang of 256) are looked for
// together: a call made while a pass runs waits for the next one, which
// looks for every device asked for meanwhile, so that their first bytes are
// not spread over a pass each.
Holders FindHolders(dev_t device) {
  static std::mutex mutex;
  static std::condition_variable passed;
  static std::vector<dev_t> waiting;       // asked for, for the next pass
  static bool scanning = false;
  static std::uint64_t passes_begun = 0;   // passes that have begun
  static std::uint64_t passes_ended = 0;
  static std::map<dev_t, Holders> results;  // the last pass's, by device
  std::unique_lock<std::mutex> lock(mutex);
  if (std::find(waiting.begin(), waiting.end(), device) == waiting.end()) waiting.push_back(device);
  // The first pass to begin after now answers.
  const std::uint64_t mine = passes_begun + 1;
  while (passes_ended < mine) {
    if (!scanning) {
      scanning = true;
      ++passes_begun;
      std::vector<dev_t> devices;
      devices.swap(waiting);
      lock.unlock();
      std::map<dev_t, Holders> found;
      try {
        found = ScanHolders(devices);
      } catch (...) {
        for (dev_t asked : devices) found[asked].hidden = true;
      }
      lock.lock();
      results = std::move(found);
      scanning = false;
      ++passes_ended;
      passed.notify_all();
      break;
    }
    passed.wait(lock);
  }
  // A pass after `mine` may have ended meanwhile: its answer is as good.
  const auto at = results.find(device);
  if (at != results.end()) return at->second;
  lock.unlock();
  return ScanHolders({device})[device];
}

std::string HolderList(const Holders& holders) {
  std::string list;
  const std::size_t shown = std::min<std::size_t>(holders.names.size(), 3);
  for (std::size_t i = 0; i < shown; ++i) list += (i ? ", " : "") + holders.names[i];
  if (holders.names.size() > shown) list += ", ...";
  return list;
}

// Why a port that another program holds is refused, naming the holders
// where this user may see them.
std::string InUse(const Holders& holders) {
  if (holders.names.empty() && holders.makers.empty()) return "in use by another program";
  // A pseudo-terminal's maker that locked the port or set exclusive mode uses it.
  return "in use by another program: " + HolderList(holders.names.empty() ? Holders{holders.makers, {}, false} : holders);
}

// A port in exclusive mode that no program holds: one ended by SIGKILL left
// it so. A pseudo-terminal keeps the mode until the program on its other
// side closes it. Only root sees every program's descriptors.
std::string LeftExclusive(const std::string& path, const Holders& holders) {
  if (holders.hidden)
    return "in use by another program, or left in exclusive mode by one that ended (root can tell which)";
  char request[32];
  std::snprintf(request, sizeof request, "0x%lx", static_cast<unsigned long>(TIOCNXCL));
  return "left in exclusive mode by a program that ended, and no program holds it; the mode ends when the program "
         "on its other side closes it (a pseudo-terminal), or root clears it with: perl -MFcntl -e 'sysopen(F, \"" +
         path + "\", O_WRONLY|O_NONBLOCK|O_NOCTTY) && ioctl(F, " + request + ", 0)'";
}

}  // namespace

// A tty: a descriptor with its termios settings.
class TtyPort final : public SerialPort {
 public:
  TtyPort(std::string name, int fd) : SerialPort(std::move(name)), fd_(fd) {}
  ~TtyPort() override { Release(); }
  void SetLineSettings() override;
  std::size_t WriteAvailable(const void* bytes, std::size_t count, int wait_ms) override;
  void ClosePort() override;
  bool DiscardPending() override { return fd_ < 0 || tcflush(fd_, TCOFLUSH) == 0; }
  std::optional<std::uint64_t> Queued() override {
    int queued = 0;
    if (fd_ < 0 || ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return std::nullopt;
    return static_cast<std::uint64_t>(queued);
  }

  // Set once this program has put the tty in exclusive mode, which it then
  // clears; a mode another program set is that program's to clear.
  bool exclusive_set = false;

 private:
  void Release() noexcept;

  int fd_;  // -1 once released
  // What SetLineSettings changed beyond the four line settings, as found;
  // put back at the release.
  std::optional<FoundSettings> found_;
};

std::string DevicePath(const std::string& port_name) {
  int number = 0;
  if (IsLegacyComName(port_name, &number)) return "/dev/ttyS" + std::to_string(number - 1);
  return port_name;
}

void GiveBackHeldPorts() noexcept {
  GiveBackEveryPort();
}

std::unique_ptr<SerialPort> OpenLocalPort(const std::string& port_name) {
  const std::string path = DevicePath(port_name);
  const std::string label = path == port_name ? path : port_name + " (" + path + ")";
  // COM1 is the default port, and on many machines /dev/ttyS0 is the
  // kernel's console: the load would go to the machine's own terminal. Only
  // the device's own path, named on purpose, reaches it.
  if (path != port_name && IsSystemConsole(path))
    throw PortError(PortError::Stage::kOpen, label,
                    "this is the machine's console, not a board's port (hexpour --list shows the ports); "
                    "if a load is really meant for it, name it as --device=" + path);
  // Non-blocking so that open() does not wait for carrier detect. It stays
  // so: WriteBytes waits for room itself, and WriteAvailable takes only what
  // fits.
  int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    struct stat st;
    // Exclusive mode, set by the program holding it, refuses an ordinary
    // user before any lock is asked for.
    if (err == EBUSY && stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
      const Holders holders = FindHolders(st.st_rdev);
      throw PortError(PortError::Stage::kOpen, label,
                      holders.names.empty() && holders.makers.empty() ? LeftExclusive(path, holders) : InUse(holders));
    }
    throw PortError(PortError::Stage::kOpen, label,
                    err == ENOENT   ? "no such device"
                    : err == EACCES ? AccessHint(path)
                    : err == EBUSY  ? "in use by another program"
                                    : Reason(err));
  }
  auto port = std::make_unique<TtyPort>(label, fd);
  struct stat st;
  if (fstat(fd, &st) != 0) throw PortError(PortError::Stage::kOpen, label, Reason(errno));
  // The lock is taken before any setting is touched, so a second program
  // cannot change the line under a transfer in progress.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    throw PortError(PortError::Stage::kOpen, label,
                    err == EWOULDBLOCK ? InUse(FindHolders(st.st_rdev)) : Reason(err));
  }
  if (!isatty(fd)) throw PortError(PortError::Stage::kOpen, label, "not a serial device");
#ifdef TIOCGEXCL
  // Root passes exclusive mode at open; a port another program put in it
  // (a terminal program does) is refused all the same.
  int exclusive = 0;
  if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
    const Holders holders = FindHolders(st.st_rdev);
    throw PortError(PortError::Stage::kOpen, label,
                    holders.names.empty() && holders.makers.empty() ? LeftExclusive(path, holders) : InUse(holders));
  }
#endif
  // The lock binds only programs that lock; the kernel's exclusive mode
  // refuses every later opener (root excepted). It belongs to the tty, not
  // to this descriptor, so it is given back before the port is closed.
  HoldForSignals(fd);
  if (ioctl(fd, TIOCEXCL) != 0) throw PortError(PortError::Stage::kOpen, label, Reason(errno));
  port->exclusive_set = true;
  ExclusiveForSignals(fd);
  // Neither sees a program that opened the port before: looked for once
  // exclusive mode keeps new ones out. A program refused by the lock (a
  // second loader started at the same moment) is given a moment to leave.
  Holders holders = FindHolders(st.st_rdev);
  for (int tries = 0; !holders.names.empty() && tries < 20; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    holders = FindHolders(st.st_rdev);
  }
  if (!holders.names.empty()) throw PortError(PortError::Stage::kOpen, label, InUse(holders));
  return port;
}

void TtyPort::SetLineSettings() {
  const int fd = fd_;
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) throw PortError(PortError::Stage::kConfigure, name(), Reason(errno));
  const FoundSettings found{tio.c_cflag & CLOCAL, tio.c_oflag};
  found_ = found;

  cfsetospeed(&tio, B19200);
  cfsetispeed(&tio, B19200);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  // CLOCAL: a write-only port must not depend on modem lines.
  tio.c_cflag |= CS8 | CLOCAL;
  // Bytes leave exactly as written: no LF to CR LF or any other processing.
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  termios restore = tio;
  restore.c_cflag = (restore.c_cflag & ~static_cast<tcflag_t>(CLOCAL)) | found.clocal;
  restore.c_oflag = found.oflag;
  KeepForSignals(fd, restore);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) throw PortError(PortError::Stage::kConfigure, name(), Reason(errno));

  // tcsetattr() succeeds when any one of the changes took; check them all.
  termios back{};
  if (tcgetattr(fd, &back) != 0) throw PortError(PortError::Stage::kConfigure, name(), Reason(errno));
  if (cfgetospeed(&back) != B19200 || (back.c_cflag & CSIZE) != CS8 || (back.c_cflag & PARENB) ||
      (back.c_cflag & CSTOPB) || (back.c_oflag & OPOST))
    throw PortError(PortError::Stage::kConfigure, name(),
                    "the device does not accept 19200 baud, 8 data bits, no parity, 1 stop bit");
}

namespace {
// Waits until the descriptor takes bytes again (or has failed: the next
// write says how).
void WaitForRoom(int fd, int wait_ms) {
  pollfd out{fd, POLLOUT, 0};
  poll(&out, 1, wait_ms);
}
}  // namespace

std::size_t TtyPort::WriteAvailable(const void* bytes, std::size_t count, int wait_ms) {
  const int fd = fd_;
  auto* p = static_cast<const unsigned char*>(bytes);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  std::size_t done = 0;
  bool waited = false;
  while (done < count) {
    ssize_t n = write(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throw WriteFailure(name(), errno);
    if (n > 0) done += static_cast<std::size_t>(n);
    if (done == count) break;
    // Full: a tty that takes less than it is given has no room left. Once a
    // wait has brought room, what it took is enough for now.
    if (done > 0 && waited) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (!waited) {
      // A serial tty reports room only once its buffer has nearly emptied; the wait
      // is bounded so that room freed before that is used too.
      WaitForRoom(fd, static_cast<int>(left.count()));
      waited = true;
    } else {
      // A pseudo-terminal may report room that a write then does not find.
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(1)));
    }
  }
  return done;
}

void TtyPort::ClosePort() {
  const int fd = fd_;
  while (tcdrain(fd) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    Release();
    throw PortError(PortError::Stage::kClose, name(), Reason(err));
  }
  Release();
}

void TtyPort::Release() noexcept {
  if (fd_ == -1) return;
  const int fd = std::exchange(fd_, -1);
  // Only the four line settings stay changed: output processing and the
  // modem-line rule go back to what the next user of the port expects. The
  // bytes already written were processed as written.
  termios tio{};
  if (found_ && tcgetattr(fd, &tio) == 0) {
    tio.c_cflag = (tio.c_cflag & ~static_cast<tcflag_t>(CLOCAL)) | found_->clocal;
    tio.c_oflag = found_->oflag;
    tcsetattr(fd, TCSANOW, &tio);
  }
  found_.reset();
  if (std::exchange(exclusive_set, false)) ioctl(fd, TIOCNXCL);
  ReleaseForSignals(fd);
  close(fd);
}

}  // namespace serial
