#include "wine_support.h"

#include <unistd.h>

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

std::vector<std::string> WithOutputIn(const std::string& dir, std::vector<std::string> argv) {
  argv = WineCommand(std::move(argv));
  argv.insert(argv.begin(), {"sh", "-c", "exec \"$@\" >\"$0/out\" 2>\"$0/err\"", dir});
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

ProcessResult RunUnderWine(std::vector<std::string> argv, ProcessOptions options) {
  options.env.emplace_back("WINEPREFIX", WinePrefix());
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

RunningWineProgram::RunningWineProgram(const std::vector<std::string>& argv)
    : dir_(TempDir()), process_(WithOutputIn(dir_, argv)) {}

RunningWineProgram::~RunningWineProgram() {
  unlink((dir_ + "/out").c_str());
  unlink((dir_ + "/err").c_str());
  rmdir(dir_.c_str());
}

ProcessResult RunningWineProgram::Wait() {
  ProcessResult result = process_.Wait();
  result.out = FileText(dir_ + "/out");
  result.err = FileText(dir_ + "/err");
  return result;
}

WineComPort::WineComPort(int number, const std::string& device) {
  if (number < 2) throw std::invalid_argument("COM1 is the machine's console: link another port");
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
