/*
 * Reads the command line into a device and a file, and turns a port name into its index or its
 * text in a list of digits; both list functions rest on ComNumber, where 0 means the name is no
 * COM port.
 */
#include "window_arguments.h"

#include <cctype>

namespace gui {

WindowArguments ParseWindowArguments(const std::vector<std::string>& arguments) {
  WindowArguments result;
  const std::string device_word = "--device=";
  bool options = true;
  for (const std::string& argument : arguments) {
    if (options && argument == "--") {
      options = false;
    } else if (options && argument.rfind(device_word, 0) == 0) {
      // The last --device= wins, even with an empty value.
      result.device = argument.substr(device_word.size());
    } else if (result.file.empty() && (!options || argument.rfind("--", 0) != 0)) {
      result.file = argument;
    }
  }
  return result;
}

namespace {

// The number of "COMn" (any case, n without a leading zero); 0 for any other name.
int ComNumber(const std::string& device) {
  // Four to six characters leave one to three digits, so the number stays within 999.
  if (device.size() < 4 || device.size() > 6) return 0;
  for (std::size_t at = 0; at < 3; ++at)
    if (std::toupper(static_cast<unsigned char>(device[at])) != "COM"[at]) return 0;
  if (device[3] == '0') return 0;
  int number = 0;
  for (std::size_t at = 3; at < device.size(); ++at) {
    if (!std::isdigit(static_cast<unsigned char>(device[at]))) return 0;
    number = number * 10 + (device[at] - '0');
  }
  return number;
}

}  // namespace

int ComListIndex(const std::string& device) {
  const int number = ComNumber(device);
  // "com9" gives 8; "COM10" gives -1.
  return number >= 1 && number <= 9 ? number - 1 : -1;
}

std::string ComListItem(const std::string& device) {
  const int number = ComNumber(device);
  return number > 0 ? std::to_string(number) : device;
}

}  // namespace gui
