#include "wine_support.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace testing_support {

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
  char dir[] = "/tmp/wine-output-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
  options.output_dir = dir;
  ProcessResult result = RunProcess(WineCommand(std::move(argv)), options);
  unlink((options.output_dir + "/out").c_str());
  unlink((options.output_dir + "/err").c_str());
  rmdir(dir);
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
