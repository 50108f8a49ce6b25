#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "standard_streams.h"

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

StandardInput::StandardInput() {
  struct stat st;
  if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) start_ = lseek(STDIN_FILENO, 0, SEEK_CUR);
}

std::size_t StandardInput::Read(unsigned char* buffer, std::size_t capacity) {
  while (true) {
    ssize_t n = read(STDIN_FILENO, buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    // A parent may have left a shared pipe or terminal non-blocking: wait
    // for input as a blocking read would.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (poll(&in, 1, -1) >= 0 || errno == EINTR) continue;
    }
    throw IoError(IoError::kReadError, std::string("cannot read standard input: ") + std::strerror(errno));
  }
}

std::optional<std::uint64_t> StandardInput::KnownSize() const {
  struct stat st;
  if (start_ < 0 || fstat(STDIN_FILENO, &st) != 0) return std::nullopt;
  off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (at < 0 || at > st.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size - at);
}

std::string StandardInput::Name() const {
  if (start_ < 0) return std::string();
  // Linux names the file behind a descriptor; it is trusted only when that
  // name still leads to the very same file.
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/fd/0", path, sizeof path - 1);
  if (n <= 0 || path[0] != '/') return std::string();
  path[n] = '\0';
  struct stat by_name, open_file;
  if (stat(path, &by_name) != 0 || fstat(STDIN_FILENO, &open_file) != 0 ||
      by_name.st_dev != open_file.st_dev || by_name.st_ino != open_file.st_ino)
    return std::string();
  std::string name = path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) {
    std::string folder = std::string(cwd) + (cwd[1] ? "/" : "");
    if (name.compare(0, folder.size(), folder) == 0) name.erase(0, folder.size());
  }
  return name;
}

void StandardOutput::Write(const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Left non-blocking by a parent, as standard input may be: wait for
      // room as a blocking write would.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        if (poll(&out, 1, -1) >= 0 || errno == EINTR) continue;
      }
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

std::size_t ConsoleColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::size_t ConsoleRows() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

void WriteStandardError(const std::string& text) {
  ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

const char* NativeLineEnd() {
  return "\n";
}

const char* ConsoleLastLineEnd() {
  return "\n";
}

bool ConsoleMovesCursor() {
  const char* term = std::getenv("TERM");
  return term && *term && std::strcmp(term, "dumb") != 0;
}

void EndProcess(int status) {
  _exit(status);
}

}  // namespace loader
