#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "spool.h"

namespace loader {

namespace {
std::string TempFolder() {
  const char* dir = getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

[[noreturn]] void Fail(const std::string& what) {
  throw IoError(IoError::kReadError, what + " (keeping a copy of standard input in " + TempFolder() +
                                         "): " + std::strerror(errno));
}
}  // namespace

Spool::Spool() {
  std::string path = TempFolder() + "/hexpour-XXXXXX";
  int fd = mkostemp(&path[0], O_CLOEXEC);
  if (fd < 0) Fail("cannot make a temporary file");
  // Nameless from the start: nothing is left behind, however the program ends.
  unlink(path.c_str());
  handle_ = fd;
}

Spool::~Spool() {
  close(static_cast<int>(handle_));
}

void Spool::Append(const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = write(static_cast<int>(handle_), bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write a temporary file");
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
    size_ += static_cast<std::uint64_t>(n);
  }
}

void Spool::Rewind() {
  if (lseek(static_cast<int>(handle_), 0, SEEK_SET) != 0) Fail("cannot read a temporary file");
  read_ = 0;
}

std::size_t Spool::Read(unsigned char* buffer, std::size_t capacity) {
  while (true) {
    ssize_t n = read(static_cast<int>(handle_), buffer, capacity);
    if (n >= 0) {
      read_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) Fail("cannot read a temporary file");
  }
}

std::size_t Spool::ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t capacity) {
  while (true) {
    ssize_t n = pread(static_cast<int>(handle_), buffer, capacity, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) Fail("cannot read a temporary file");
  }
}

}  // namespace loader
