#include <errno.h>
#include <fcntl.h>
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
  // line of another loader's comes before or after it, never inside. A
  // short write (a full disk) leaves a cut line, which the reason names.
  ssize_t n;
  do n = write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) throw BoardLogError("cannot write the log " + path + ": " + Reason(errno));
  if (static_cast<std::size_t>(n) != line.size())
    throw BoardLogError("cannot write the log " + path + ": only " + std::to_string(n) + " of the line's " +
                        std::to_string(line.size()) + " bytes were written (is the disk full?)");
  if (fsync(fd) != 0 && errno != EINVAL)
    throw BoardLogError("cannot write the log " + path + " to the disk: " + Reason(errno));
}

void Close(std::intptr_t handle) {
  close(static_cast<int>(handle));
}

}  // namespace board_log_detail
}  // namespace loader
