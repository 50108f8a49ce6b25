// Measures hexpour against a pseudo-terminal: throughput beside cat, CPU time
// per MB and peak memory, and, through a reader that drains at the real line
// speed, whether the line ever waits for the loader.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;
  long max_rss_kb = 0;
  std::size_t bytes = 0;
  bool bytes_ok = false;
};

// The child's high-water mark of resident memory. Read while it runs: its
// rusage would also count this process's memory, which it shared until exec.
long PeakRssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The wire hexpour must produce for this input.
std::string ExpectedWire(const std::string& input) {
  std::string wire;
  std::size_t pos = 0;
  const std::string trailer = std::string(8, '\xFF') + "\r\n";
  const std::size_t stop = std::min(input.find('\x1A'), input.size());
  while (pos < stop) {
    std::size_t end = std::min(input.find('\r', pos), stop);
    wire += input.substr(pos, end - pos) + trailer;
    pos = end;
    if (pos < stop && input[pos] == '\r') {
      ++pos;
      if (pos < stop && input[pos] == '\n') ++pos;
    }
  }
  return wire;
}

// argv's stdin is `input_path`; `{}` in argv is the pty's slave path. With
// `stdout_to_slave`, the child's stdout is the slave itself (for cat).
Run Measure(std::vector<std::string> argv, const std::string& input_path, const std::string& expected,
            bool stdout_to_slave, double pace) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  std::string slave_path = ptsname(master);
  int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  termios tio{};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
  for (auto& a : argv)
    for (std::size_t at; (at = a.find("{}")) != std::string::npos;) a.replace(at, 2, slave_path);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
  if (stdout_to_slave)
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, master);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  Run run;
  std::string received;
  received.reserve(expected.size());
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::perror("spawn");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);

  std::vector<char> buf(1 << 16);
  bool exited = false;
  int status = 0;
  rusage usage{};
  auto last_byte = Clock::now();
  auto last_sample = Clock::time_point{};
  while (true) {
    if (!exited && Clock::now() - last_sample > std::chrono::milliseconds(2)) {
      long rss = PeakRssKb(pid);
      if (rss > run.max_rss_kb) run.max_rss_kb = rss;
      last_sample = Clock::now();
    }
    std::size_t want = buf.size();
    if (pace > 0) {
      double allowed = pace * std::chrono::duration<double>(Clock::now() - start).count() -
                       static_cast<double>(received.size());
      if (allowed < 1) {
        usleep(200);
        want = 0;
      } else if (allowed < static_cast<double>(want)) {
        want = static_cast<std::size_t>(allowed);
      }
    }
    if (want > 0) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 5) > 0 && (p.revents & POLLIN)) {
        ssize_t n = read(master, buf.data(), want);
        if (n > 0) {
          received.append(buf.data(), static_cast<std::size_t>(n));
          last_byte = Clock::now();
          if (received.size() >= expected.size() && exited) break;
          continue;
        }
      }
    }
    if (!exited && wait4(pid, &status, WNOHANG, &usage) == pid) exited = true;
    if (exited &&
        (received.size() >= expected.size() || Clock::now() - last_byte > std::chrono::milliseconds(500)))
      break;
  }
  const auto end = received.size() >= expected.size() ? last_byte : Clock::now();
  run.seconds = std::chrono::duration<double>(end - start).count();
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.bytes = received.size();
  run.bytes_ok = received == expected && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  close(slave);
  close(master);
  return run;
}

std::string MakeHex(const std::string& makehex, std::size_t size, const std::string& dir) {
  std::string path = dir + "/bench-" + std::to_string(size) + ".hex";
  std::string cmd = makehex + " " + std::to_string(size) + " 7 > " + path;
  if (std::system(cmd.c_str()) != 0) std::exit(1);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: loader_bench HEXPOUR MAKEHEX WORKDIR [PACED_BYTES]\n");
    return 64;
  }
  const std::string hexpour = argv[1], makehex = argv[2], dir = argv[3];
  const std::size_t paced_size = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 48 * 1024;

  std::printf("%-10s %-8s %12s %12s %10s %12s %10s %6s\n", "file", "program", "bytes out", "MB/s", "vs cat",
              "CPU s/MB", "peak RSS", "bytes");
  for (std::size_t size : {std::size_t(1) << 20, std::size_t(20) << 20}) {
    std::string path = MakeHex(makehex, size, dir);
    std::string input = ReadFile(path);
    std::string wire = ExpectedWire(input);
    Run cat = Measure({"cat"}, path, input, true, 0);
    Run loader = Measure({hexpour, "-s", "--device={}"}, path, wire, false, 0);
    double mb_in = static_cast<double>(input.size()) / 1e6;
    double cat_rate = static_cast<double>(cat.bytes) / cat.seconds / 1e6;
    double loader_rate = static_cast<double>(loader.bytes) / loader.seconds / 1e6;
    const std::string label = std::to_string(size >> 20) + " MB";
    std::printf("%-10s %-8s %12zu %12.1f %10s %12.4f %8ld kB %6s\n", label.c_str(), "cat", cat.bytes,
                cat_rate, "1.00", cat.cpu_seconds / mb_in, cat.max_rss_kb, cat.bytes_ok ? "ok" : "WRONG");
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", loader_rate / cat_rate);
    std::printf("%-10s %-8s %12zu %12.1f %10s %12.4f %8ld kB %6s\n", label.c_str(), "hexpour", loader.bytes,
                loader_rate, ratio, loader.cpu_seconds / mb_in, loader.max_rss_kb,
                loader.bytes_ok ? "ok" : "WRONG");
    std::remove(path.c_str());
  }

  // At the real line speed: the whole transfer against the wire time its
  // byte count implies at 1920 bytes per second.
  std::string path = MakeHex(makehex, paced_size, dir);
  std::string wire = ExpectedWire(ReadFile(path));
  Run paced = Measure({hexpour, "-s", "--device={}"}, path, wire, false, 1920.0);
  double wire_seconds = static_cast<double>(wire.size()) / 1920.0;
  std::printf("\n%-24s %12s %12s %12s %10s %6s\n", "paced at 1920 B/s", "bytes out", "wire s", "transfer s",
              "ratio", "bytes");
  std::printf("%-24s %12zu %12.2f %12.2f %10.4f %6s\n",
              (std::to_string(paced_size / 1024) + " KB file").c_str(), paced.bytes, wire_seconds,
              paced.seconds, paced.seconds / wire_seconds, paced.bytes_ok ? "ok" : "WRONG");
  std::remove(path.c_str());
  return 0;
}
