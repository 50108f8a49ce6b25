// What the window programs take from their command line, and how a port
// named there joins a list that holds the digits 1 ... 9 for COM1 ... COM9.
#pragma once

#include <string>
#include <vector>

namespace gui {

// The arguments as the bytes given (the toolkit's own options already
// removed), so that any file name works: --device=NAME adds a port to the
// list and selects it; the first other argument is a file to start with;
// after "--" every argument is a file.
struct WindowArguments {
  std::string device;
  std::string file;
};
WindowArguments ParseWindowArguments(const std::vector<std::string>& arguments);

// The index of "COM1" ... "COM9" (any case) in the list of digits, 0 ... 8;
// -1 for any other name, which the list takes as an item of its own.
int ComListIndex(const std::string& device);
// What the list shows for a port of its own: the number of a COM port
// ("12" for COM12, as the digits show theirs), else the name.
std::string ComListItem(const std::string& device);

}  // namespace gui
