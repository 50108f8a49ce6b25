// vtarget: a virtual board on a pseudo-terminal. It records what a loader
// sends and reports it as the board's resident loader would see it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "line_pace.h"
#include "target_report.h"

namespace {

const char kUsage[] =
    "usage: vtarget [--pace BYTES_PER_SECOND] [--idle SECONDS] [--raw FILE] [-- COMMAND ARGS...]\n"
    "  Opens a pseudo-terminal standing in for a board's serial port and prints its path.\n"
    "  With a COMMAND, runs it ({} in its arguments stands for the path), then reports\n"
    "  what arrived and exits with the command's status (4 if the load looks damaged).\n"
    "  Without one, reports each load after SECONDS of silence (default 1) until Ctrl+C.\n"
    "  --pace takes bytes no faster than a real line would (1920 for 19200 8N1); time\n"
    "  in which nothing was there to take is lost, as on a real line.\n"
    "  --raw saves every byte received to FILE.\n";

// The handler does nothing but set this flag, which is all that is needed from asynchronous code;
// the main loop tests it on each pass and does the reporting itself.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) {
  g_stop = 1;
}

struct Settings {
  double pace = 0;  // bytes per second; 0 = as fast as possible
  double idle = 1.0;
  std::string raw_path;
  std::vector<std::string> command;
};

// Returns false for anything that should end in the usage text: an unknown option, an option
// without its value, or "--" with no command after it.
bool ParseSettings(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (a == "--") {
      s.command.assign(argv + i + 1, argv + argc);
      return !s.command.empty();
    }
    // Every option handled below takes a value, so one standing last is refused here, before
    // argv[++i] could step past the arguments.
    if (i + 1 >= argc) return false;
    if (a == "--pace")
      s.pace = std::atof(argv[++i]);
    else if (a == "--idle")
      s.idle = std::atof(argv[++i]);
    else if (a == "--raw")
      s.raw_path = argv[++i];
    else
      return false;
  }
  return true;
}

// Takes the command by value because the placeholders are replaced in place. With device
// /dev/pts/5, "--device={}" becomes "--device=/dev/pts/5". The search restarts at the front each
// time and ends because the path itself holds no "{}".
pid_t Spawn(std::vector<std::string> command, const std::string& device) {
  for (auto& arg : command)
    for (std::size_t at; (at = arg.find("{}")) != std::string::npos;) arg.replace(at, 2, device);
  try {
    return child::Start(command);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vtarget: %s\n", e.what());
    std::exit(127);  // as a shell says of a command it cannot run
  }
}

// Overwrites clean with the verdict on this load alone. The raw bytes are appended, so successive
// loads collect in one file, which main empties at startup.
void Report(const std::string& wire, const Settings& s, bool& clean) {
  target::TargetReport report = target::Analyze(wire);
  clean = target::LooksClean(report);
  std::fputs(("\n" + target::FormatReport(report)).c_str(), stdout);
  std::fflush(stdout);
  if (!s.raw_path.empty()) std::ofstream(s.raw_path, std::ios::binary | std::ios::app) << wire;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("vtarget %s\n", SERIAL_TOOLS_VERSION);
    return 0;
  }
  Settings settings;
  if (!ParseSettings(argc, argv, settings)) {
    std::fputs(kUsage, stderr);
    return 64;
  }
  // O_CLOEXEC keeps the master side out of the spawned command, and O_NOCTTY stops it from
  // becoming this process's controlling terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("vtarget: pseudo-terminal");
    return 1;
  }
  const std::string device = ptsname(master);
  // Not held open: a loader refuses a port that another program has open.
  // Between two loads the master sees a hang-up, and the next open of the
  // device takes the line up again with its settings kept.
  if (!settings.raw_path.empty()) std::ofstream(settings.raw_path, std::ios::trunc);
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);

  // Stays -1 when no command is given; the sign of child selects the mode from here on.
  pid_t child = -1;
  if (settings.command.empty()) {
    std::printf("virtual target on %s\n  load it with: hexpour --device=%s < FILE.hex\n", device.c_str(),
                device.c_str());
    std::fflush(stdout);
  } else {
    child = Spawn(settings.command, device);
  }

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::size_t total = 0;
  std::string load;
  auto last_byte = Clock::now();
  // When the last byte came, on the wall clock, for timing a loader's "done"
  // from outside.
  double last_read_epoch = 0;
  int child_status = 0;
  bool child_done = false, clean = true;
  std::vector<char> buf(65536);
  LinePace pace(settings.pace);
  while (!g_stop) {
    // The most bytes that may be taken now, capped by the buffer. Reading no more than this leaves
    // the rest queued in the terminal.
    const std::size_t due = pace.Due(Clock::now(), buf.size());
    if (due == 0) {
      usleep(500);
      continue;
    }
    pollfd p{master, POLLIN, 0};
    const bool readable = poll(&p, 1, pace.paced() ? 1 : 10) > 0 && (p.revents & POLLIN);
    // A hang-up makes poll return at once instead of waiting, so without this sleep the loop would
    // spin while no loader has the device open.
    if (!readable && (p.revents & POLLHUP)) usleep(pace.paced() ? 500 : 5000);
    ssize_t n = readable ? read(master, buf.data(), due) : 0;
    // Reported even when nothing was read, so the pace learns how much of the due amount went
    // unused.
    pace.Took(Clock::now(), n > 0 ? static_cast<std::size_t>(n) : 0, due);
    if (n > 0) {
      load.append(buf.data(), static_cast<std::size_t>(n));
      total += static_cast<std::size_t>(n);
      last_byte = Clock::now();
      last_read_epoch = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
      // Pending input is drained before the command's exit or the idle time is looked at.
      continue;
    }
    const double quiet = std::chrono::duration<double>(Clock::now() - last_byte).count();
    // WNOHANG returns 0 while the command still runs. Once it is reaped, child_done prevents a
    // second wait.
    if (child > 0 && !child_done && waitpid(child, &child_status, WNOHANG) == child) {
      child_done = true;
      last_byte = Clock::now();  // give the last bytes a moment to arrive
    }
    if (child_done && quiet > 0.2) break;
    // Without a command, silence is what separates loads. Clearing the buffer afterwards keeps the
    // same bytes from being reported twice.
    if (child < 0 && !load.empty() && quiet > settings.idle) {
      Report(load, settings, clean);
      load.clear();
    }
  }
  if (child > 0) {
    // Only a stop signal leads here with the command still running. It is ended and reaped so that
    // child_status is filled in for the exit code below.
    if (!child_done) {
      kill(child, SIGTERM);
      waitpid(child, &child_status, 0);
    }
    Report(load, settings, clean);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fprintf(stderr, "vtarget: %zu bytes in %.3f s, the last at %.6f\n", total, seconds, last_read_epoch);
    // The command's own failure outranks a damaged load. Death by a signal follows the shell
    // convention: SIGTERM, 15, gives 143.
    if (WIFEXITED(child_status) && WEXITSTATUS(child_status) != 0) return WEXITSTATUS(child_status);
    if (!WIFEXITED(child_status)) return 128 + WTERMSIG(child_status);
    return clean ? 0 : 4;
  }
  // Ctrl+C may come before the idle time has passed, so a load still in the buffer is reported
  // here.
  if (!load.empty()) Report(load, settings, clean);
  return 0;
}
