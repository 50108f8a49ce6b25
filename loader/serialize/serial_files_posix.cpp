#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "serial_numbers.h"

namespace loader {

namespace {

std::string Reason(int error) {
  if (error == ENOSPC) return "the disk is full";
  std::string text = strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw SerialError(kExitSerialState, "cannot " + what + " the serial state file " + path + ": " + Reason(errno));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // The close's own failure (a write the file system took back).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

class FileLock : public StateFiles::Lock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override { close(fd_); }  // the lock goes with the descriptor

 private:
  int fd_;
};

class PosixStateFiles : public StateFiles {
 public:
  std::optional<std::string> Read(const std::string& path) override {
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ENOENT) return std::nullopt;
      Fail("read", path);
    }
    std::string bytes;
    char buffer[4096];
    while (true) {
      const ssize_t n = read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("read", path);
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      // A state file is a few lines: a large file is no state file.
      if (bytes.size() > 65536) break;
    }
    return bytes;
  }

  void Write(const std::string& path, const std::string& bytes) override {
    // Never through a link: in a folder others may write, one planted as
    // the new state would truncate a file of the loader's user.
    Descriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd.get() < 0) Fail("write", path);
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("write", path);
      if (n == 0) {
        errno = ENOSPC;
        Fail("write", path);
      }
      done += static_cast<std::size_t>(n);
    }
    if (!fd.Close()) Fail("write", path);
  }

  void Sync(const std::string& path) override {
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || fsync(fd.get()) != 0) Fail("write", path);
  }

  void Rename(const std::string& from, const std::string& to) override {
    if (rename(from.c_str(), to.c_str()) != 0) Fail("replace", to);
  }

  void SyncFolder(const std::string& path) override {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some file systems take no fsync of a folder: their renames are as
    // safe as they can make them.
    if (fd.get() < 0 || (fsync(fd.get()) != 0 && errno != EINVAL)) Fail("write the folder of", path);
  }

  std::unique_ptr<Lock> TryLock(const std::string& path) override {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) Fail("make the lock of", path);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      if (error == EWOULDBLOCK) return nullptr;
      errno = error;
      Fail("lock", path);
    }
    return std::make_unique<FileLock>(fd);
  }
};

}  // namespace

std::unique_ptr<StateFiles> SystemStateFiles() {
  return std::make_unique<PosixStateFiles>();
}

}  // namespace loader
