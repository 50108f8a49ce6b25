#include "wine_support.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

std::string WinePrefix() {
  const char* prefix = std::getenv("WINEPREFIX");
  return prefix && *prefix ? prefix : std::string(PROJECT_SOURCE_DIR) + "/build/wineprefix";
}

ProcessResult RunUnderWine(std::vector<std::string> argv, ProcessOptions options) {
  argv.insert(argv.begin(), std::string(PROJECT_SOURCE_DIR) + "/scripts/wine-run");
  options.env.emplace_back("WINEPREFIX", WinePrefix());
  return RunProcess(argv, options);
}

WineComPort::WineComPort(int number, const std::string& device) {
  // The prefix is made on first use; make sure it exists before linking.
  if (access((WinePrefix() + "/dosdevices").c_str(), F_OK) != 0) RunUnderWine({"cmd", "/c", "exit"});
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
