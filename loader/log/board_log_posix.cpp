#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <string.h>
#include <unistd.h>

#include "board_log.h"

namespace loader {
namespace board_log_detail {

namespace {
// "permission denied", as the other messages put it.
std::string Reason(int error) {
  std::string text = strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}
}  // namespace

std::intptr_t OpenForAppend(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw BoardLogError("cannot open the log " + path + ": " + Reason(errno));
  return fd;
}

void AppendWhole(std::intptr_t handle, const std::string& line, const std::string& path) {
  const int fd = static_cast<int>(handle);
  // One write: with O_APPEND the kernel puts the whole line at the end, so a
  // line of another loader's comes before or after it, never inside. The
  // loaders that share the log take turns (a lock on the file), so that a
  // short write (a full disk) can be cut back to where its line began
  // without touching another's: the log holds whole lines or nothing of it.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct Unlock {
    int fd;
    ~Unlock() { flock(fd, LOCK_UN); }
  } unlock{fd};
  ssize_t n;
  do n = write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) throw BoardLogError("cannot write the log " + path + ": " + Reason(errno));
  if (static_cast<std::size_t>(n) != line.size()) {
    const int err = errno;
    const off_t end = lseek(fd, 0, SEEK_END);
    const bool cut_back = end >= n && ftruncate(fd, end - n) == 0;
    throw BoardLogError("cannot write the log " + path + ": only " + std::to_string(n) + " of the line's " +
                        std::to_string(line.size()) + " bytes could be written (" +
                        (err == ENOSPC || n > 0 ? std::string("is the disk full?") : Reason(err)) + ")" +
                        (cut_back ? "; the cut line was taken out again" : "; the log ends in a cut line"));
  }
  if (fsync(fd) != 0 && errno != EINVAL)
    throw BoardLogError("cannot write the log " + path + " to the disk: " + Reason(errno));
}

void Close(std::intptr_t handle) {
  close(static_cast<int>(handle));
}

}  // namespace board_log_detail
}  // namespace loader
