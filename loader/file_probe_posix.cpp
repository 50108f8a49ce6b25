/*
 * Answers what an argument names and whether input is typed, using stat and isatty; stat follows
 * symbolic links, and a path it cannot examine gives false.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "file_probe.h"

namespace loader {

bool NamesCharacterDevice(const std::string& argument) {
  struct stat info;
  return !argument.empty() && stat(argument.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool NamesRegularFile(const std::string& argument) {
  struct stat info;
  return !argument.empty() && stat(argument.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool StandardInputIsConsole() {
  return isatty(STDIN_FILENO) == 1;
}

const char* EndOfConsoleInput() {
  return "Ctrl+D";
}

}  // namespace loader
