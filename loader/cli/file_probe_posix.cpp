#include <sys/stat.h>
#include <unistd.h>

#include "file_probe.h"

namespace loader {

bool NamesCharacterDevice(const std::string& argument) {
  if (argument.empty()) return false;
  struct stat info;
  if (stat(argument.c_str(), &info) == 0) return S_ISCHR(info.st_mode);
  // A device that is not there now, an adapter unplugged: still a port the
  // user meant, not a file.
  if (argument.rfind("/dev/", 0) == 0) return true;
  // COM3, com10: the port names of the other build.
  if (argument.size() < 4) return false;
  for (int i = 0; i < 3; ++i)
    if ((argument[i] | 0x20) != "com"[i]) return false;
  return argument.find_first_not_of("0123456789", 3) == std::string::npos;
}

bool NamesRegularFile(const std::string& argument) {
  struct stat info;
  return !argument.empty() && stat(argument.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsStandardInputFile(const std::string& argument) {
  struct stat named, input;
  return stat(argument.c_str(), &named) == 0 && fstat(STDIN_FILENO, &input) == 0 && named.st_dev == input.st_dev &&
         named.st_ino == input.st_ino;
}

bool StandardInputIsConsole() {
  return isatty(STDIN_FILENO) == 1;
}

const char* EndOfConsoleInput() {
  return "Ctrl+D";
}

}  // namespace loader
