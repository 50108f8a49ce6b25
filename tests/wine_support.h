// Running Windows programs under Wine in the project's prefix, with a COM
// port of the prefix pointed at a pseudo-terminal.
#pragma once

#include <string>
#include <vector>

#include "pty_harness.h"

namespace testing_support {

// Where the prefix is and how Windows programs are started in it.
std::string WinePrefix();
ProcessResult RunUnderWine(std::vector<std::string> argv, ProcessOptions options = {});

// The prefix's COMn now leads to `device`; the link is removed on destruction.
class WineComPort {
 public:
  WineComPort(int number, const std::string& device);
  ~WineComPort();

 private:
  std::string link_;
};

// A Linux path as Wine's drive Z: sees it.
std::string WindowsPath(const std::string& posix_path);

}  // namespace testing_support
