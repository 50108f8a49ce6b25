#include <windows.h>

#include <cctype>

#include "file_probe.h"

namespace loader {

bool NamesCharacterDevice(const std::string& argument) {
  // Asking the system would open the port; a port's name is recognised as such.
  std::string name = argument;
  if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
  if (name.size() < 4) return false;
  for (int i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return false;
  for (std::size_t i = 3; i < name.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

bool NamesRegularFile(const std::string& argument) {
  if (argument.empty() || NamesCharacterDevice(argument)) return false;
  const DWORD attributes = GetFileAttributesA(argument.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_DEVICE);
}

bool IsStandardInputFile(const std::string& argument) {
  BY_HANDLE_FILE_INFORMATION named{}, input{};
  HANDLE file = CreateFileA(argument.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, &named) != 0;
  CloseHandle(file);
  return known && GetFileInformationByHandle(GetStdHandle(STD_INPUT_HANDLE), &input) != 0 &&
         named.dwVolumeSerialNumber == input.dwVolumeSerialNumber && named.nFileIndexHigh == input.nFileIndexHigh &&
         named.nFileIndexLow == input.nFileIndexLow;
}

bool StandardInputIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

const char* EndOfConsoleInput() {
  return "Ctrl+Z then Enter";
}

}  // namespace loader
