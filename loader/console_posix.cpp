#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "console.h"

namespace loader {

void PrepareProcess() {
  signal(SIGPIPE, SIG_IGN);
  // A standard stream that was closed must stay unusable: otherwise the port
  // opened later takes its number and the spinner is written into the load.
  // The placeholder is open the wrong way round, so using it still fails.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int placeholder = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (placeholder >= 0 && placeholder != fd) {
      dup2(placeholder, fd);
      close(placeholder);
    }
  }
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::size_t StandardInput::Read(unsigned char* buffer, std::size_t capacity) {
  while (true) {
    ssize_t n = read(STDIN_FILENO, buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    throw IoError(IoError::kReadError, std::string("cannot read standard input: ") + std::strerror(errno));
  }
}

std::optional<std::uint64_t> StandardInput::KnownSize() const {
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (at < 0 || at > info.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size - at);
}

void StandardOutput::Write(const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(IoError::kWriteError,
                    std::string("cannot write standard output: ") + std::strerror(errno));
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

bool StandardOutputIsConsole() {
  return isatty(STDOUT_FILENO) == 1;
}

void WriteStandardError(const std::string& text) {
  ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

}  // namespace loader
