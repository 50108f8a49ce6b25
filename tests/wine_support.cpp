/*
 * Runs Windows programs through a wrapper script in one Wine prefix, links COM ports there and
 * reports what still runs. WinePrefix() is the shared root: the launch paths, port links and
 * process scan each derive from it, so they agree as long as the environment stays the same.
 * One-shot runs go through RunProcess with temporary output files, while a long-lived program is
 * started through a shell that redirects its output and is read back after its wait. Temporary
 * directories and port links are removed by the code or object that made them.
 */
#include "wine_support.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace testing_support {

namespace {

std::string TempDir() {
  char dir[] = "/tmp/wine-output-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
  return dir;
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The shell takes `dir` as $0 and the command as "$@", so neither needs quoting. `exec` replaces
// the shell, so signals and the exit status belong to the command itself.
std::vector<std::string> WithOutputIn(const std::string& dir, std::vector<std::string> argv) {
  argv = WineCommand(std::move(argv));
  argv.insert(argv.begin(), {"sh", "-c", "exec \"$@\" >\"$0/out\" 2>\"$0/err\"", dir});
  // Set in this process for the child to inherit; the final 0 keeps a value that is already there.
  setenv("WINEPREFIX", WinePrefix().c_str(), 0);
  return argv;
}

}  // namespace

std::string WinePrefix() {
  const char* prefix = std::getenv("WINEPREFIX");
  return prefix && *prefix ? prefix : std::string(PROJECT_SOURCE_DIR) + "/build/wineprefix";
}

std::vector<std::string> WineCommand(std::vector<std::string> argv) {
  argv.insert(argv.begin(), std::string(PROJECT_SOURCE_DIR) + "/scripts/wine-run");
  return argv;
}

ProcessResult RestartWineServer() {
  ProcessOptions options;
  options.env.emplace_back("WINEPREFIX", WinePrefix());
  return RunProcess({std::string(PROJECT_SOURCE_DIR) + "/scripts/wine-start"}, options);
}

ProcessResult RunUnderWine(std::vector<std::string> argv, ProcessOptions options) {
  options.env.emplace_back("WINEPREFIX", WinePrefix());
  // A caller that chose any output arrangement keeps it; only otherwise are temporary files made
  // and removed here.
  const bool own_streams = options.output_dir.empty() && options.stdout_path.empty() &&
                           !options.close_stdout && !options.stdout_broken_pipe;
  if (!own_streams) return RunProcess(WineCommand(std::move(argv)), options);
  options.output_dir = TempDir();
  ProcessResult result = RunProcess(WineCommand(std::move(argv)), options);
  unlink((options.output_dir + "/out").c_str());
  unlink((options.output_dir + "/err").c_str());
  rmdir(options.output_dir.c_str());
  return result;
}

// `dir_` is declared before `process_`, so the directory exists before the shell opens files in
// it.
RunningWineProgram::RunningWineProgram(const std::vector<std::string>& argv)
    : dir_(TempDir()), process_(WithOutputIn(dir_, argv)) {}

RunningWineProgram::~RunningWineProgram() {
  unlink((dir_ + "/out").c_str());
  unlink((dir_ + "/err").c_str());
  rmdir(dir_.c_str());
}

ProcessResult RunningWineProgram::Wait() {
  ProcessResult result = process_.Wait();
  // Read only after the process has ended, when its own output is complete.
  result.out = FileText(dir_ + "/out");
  result.err = FileText(dir_ + "/err");
  return result;
}

WineComPort::WineComPort(int number, const std::string& device) {
  if (number < 2) throw std::invalid_argument("COM1 is the machine's console: link another port");
  link_ = WinePrefix() + "/dosdevices/com" + std::to_string(number);
  // symlink() fails on an existing name, so a link left behind has to go first.
  unlink(link_.c_str());
  if (symlink(device.c_str(), link_.c_str()) != 0) throw std::runtime_error("cannot link " + link_);
}

WineComPort::~WineComPort() {
  unlink(link_.c_str());
}

std::string WineComPort::Target() const {
  char target[4096];
  // readlink() adds no terminator; the length comes from `n`.
  const ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
  return n < 0 ? "(no link)" : std::string(target, static_cast<std::size_t>(n));
}

std::string WineProgramsRunning() {
  // As scripts/wine-stop finds them: Wine's own executable, this prefix in
  // the environment.
  const std::string prefix_entry = "WINEPREFIX=" + WinePrefix();
  std::string lines;
  DIR* proc = opendir("/proc");
  if (!proc) return "(cannot read /proc)";
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    char exe[4096];
    const ssize_t n = readlink(("/proc/" + pid + "/exe").c_str(), exe, sizeof exe - 1);
    if (n < 0) continue;
    const std::string exe_path(exe, static_cast<std::size_t>(n));
    if (exe_path.rfind("/usr/lib/wine/", 0) != 0 && exe_path.find("/bin/wine") == std::string::npos) continue;
    const std::string environ = FileText("/proc/" + pid + "/environ");
    bool ours = false;
    // Entries end in NUL and are compared whole: for "A=1\0B=2\0", `at` goes 0, 4, 8. A prefix
    // that merely begins with ours does not match.
    for (std::size_t at = 0; at < environ.size() && !ours;) {
      const std::size_t end = std::min(environ.find('\0', at), environ.size());
      ours = environ.compare(at, end - at, prefix_entry) == 0;
      at = end + 1;
    }
    if (!ours) continue;
    std::string command = FileText("/proc/" + pid + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    command.erase(command.find_last_not_of(' ') + 1);  // Wine pads the line it shows
    // Its state (R, S, D, T for stopped) and where the kernel holds it.
    const std::string stat = FileText("/proc/" + pid + "/stat");
    // The name in parentheses may itself hold spaces or ")", so the last one counts: "7 (a) b) S
    // 1" gives "S".
    const std::size_t name_end = stat.rfind(')');
    const std::string state = name_end == std::string::npos ? "?" : stat.substr(name_end + 2, 1);
    lines += pid + " [" + state + " " + FileText("/proc/" + pid + "/wchan") + "]: " + command + "\n";
  }
  closedir(proc);
  return lines.empty() ? "(none)\n" : lines;
}

std::string WindowsPath(const std::string& posix_path) {
  std::string path = "Z:" + posix_path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace testing_support
