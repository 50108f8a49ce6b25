// stalling_loader: a loader that is deliberately slow, for showing that the
// benchmark's paced figure can fail. It sends what hexpour sends for its
// standard input (each line, the pad run and CR LF), one line a write, but
// pauses once, halfway through the input, for the given seconds.
// Usage: stalling_loader SECONDS --device=PATH [other words ignored] < app.hex
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: stalling_loader SECONDS --device=PATH < app.hex\n", stderr);
    return 64;
  }
  const double stall = std::atof(argv[1]);
  std::string device;
  for (int i = 2; i < argc; ++i)
    if (std::string(argv[i]).rfind("--device=", 0) == 0) device = argv[i] + 9;
  const std::string input((std::istreambuf_iterator<char>(std::cin.rdbuf())), std::istreambuf_iterator<char>());
  int fd = open(device.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) {
    std::perror("stalling_loader: open");
    return 2;
  }
  const std::string trailer = std::string(8, '\xFF') + "\r\n";
  bool stalled = false;
  for (std::size_t pos = 0; pos < input.size();) {
    std::size_t end = input.find('\r', pos);
    if (end == std::string::npos) end = input.size();
    if (!WriteAll(fd, input.substr(pos, end - pos) + trailer)) return 3;
    pos = end + 1;
    if (pos < input.size() && input[pos] == '\n') ++pos;
    if (!stalled && pos >= input.size() / 2) {
      stalled = true;
      std::this_thread::sleep_for(std::chrono::duration<double>(stall));
    }
  }
  tcdrain(fd);
  close(fd);
  return 0;
}
