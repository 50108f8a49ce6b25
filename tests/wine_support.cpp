#include "wine_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "child_process.h"

namespace testing_support {

std::string WinePrefix() {
  const char* prefix = std::getenv("WINEPREFIX");
  return prefix && *prefix ? prefix : std::string(PROJECT_SOURCE_DIR) + "/build/wineprefix";
}

ProcessResult RunUnderWine(std::vector<std::string> argv, ProcessOptions options) {
  argv.insert(argv.begin(), std::string(PROJECT_SOURCE_DIR) + "/scripts/wine-run");
  options.env.emplace_back("WINEPREFIX", WinePrefix());
  // The desktop process that a program's first window starts, and the server,
  // keep that program's output streams for as long as they run, which a port
  // keeper can make longer than the test: through pipes the wait for their
  // end would never end. Files are read once the program has exited.
  const bool own_streams = options.output_dir.empty() && options.stdout_path.empty() &&
                           !options.close_stdout && !options.stdout_broken_pipe;
  if (!own_streams) return RunProcess(argv, options);
  char dir[] = "/tmp/wine-output-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
  options.output_dir = dir;
  ProcessResult result = RunProcess(argv, options);
  unlink((options.output_dir + "/out").c_str());
  unlink((options.output_dir + "/err").c_str());
  rmdir(dir);
  return result;
}

namespace {

// Holds an exclusive lock on a file while it lives.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path);
  }
  ~FileLock() { close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// Standard streams that no test reads: whatever a Wine program starts keeps
// them.
child::Streams Quiet() {
  return {child::Stream::File("/dev/null", O_RDONLY), child::Stream::File("/dev/null", O_WRONLY),
          child::Stream::File("/dev/null", O_WRONLY)};
}

}  // namespace

WineSession::WineSession() {
  // Several tests starting the prefix's server, and the services it starts,
  // at the same moment were seen to lose the server: every Wine program of
  // those tests then hung or ended silently with status 0. One session
  // starts at a time; once the server runs, others join it.
  FileLock starting(WinePrefix() + ".session-lock");
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  keeper_input_ = input[1];
  child::Streams keeper_streams = Quiet();
  keeper_streams.in = child::Stream::Descriptor(input[0]);
  keeper_ = child::Start({std::string(PROJECT_SOURCE_DIR) + "/scripts/wine-run", "cmd", "/c", "pause"},
                         keeper_streams, {{"WINEPREFIX", WinePrefix()}});
  close(input[0]);
  // Once the server runs (this also makes the prefix on first use). Whichever
  // program starts the server hands it its output streams, which it keeps as
  // long as it runs: none of them may be a pipe read to its end.
  const int started = child::Wait(child::Start(
      {"timeout", "120", std::string(PROJECT_SOURCE_DIR) + "/scripts/wine-run", "cmd", "/c", "exit"}, Quiet(),
      {{"WINEPREFIX", WinePrefix()}}));
  if (started == 124) {
    EndKeeper();
    throw std::runtime_error("Wine did not start within 120 s (cmd /c exit)");
  }
}

WineSession::~WineSession() {
  EndKeeper();
}

void WineSession::EndKeeper() {
  kill(keeper_, SIGKILL);
  child::Wait(keeper_);
  close(keeper_input_);
  // Until the server has ended: a program of the next test that connects while
  // it ends can fail at once. Bounded, in case another session keeps it up.
  child::Wait(child::Start({"timeout", "20", "wineserver", "-w"}, Quiet(), {{"WINEPREFIX", WinePrefix()}}));
}

WineComPort::WineComPort(int number, const std::string& device) {
  ProcessOptions options;
  options.env.emplace_back("WINEPREFIX", WinePrefix());
  RunProcess({std::string(PROJECT_SOURCE_DIR) + "/scripts/wine-ports-safe"}, options);
  link_ = WinePrefix() + "/dosdevices/com" + std::to_string(number);
  unlink(link_.c_str());
  if (symlink(device.c_str(), link_.c_str()) != 0) throw std::runtime_error("cannot link " + link_);
}

WineComPort::~WineComPort() {
  unlink(link_.c_str());
}

std::string WindowsPath(const std::string& posix_path) {
  std::string path = "Z:" + posix_path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace testing_support
