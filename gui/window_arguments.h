// What the window programs take from their command line, and how a port
// named there joins a list that holds the digits 1 ... 9 for COM1 ... COM9.
#pragma once

#include <functional>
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

// What a Linux window program's command line asks for before any window
// opens, so that it needs no display: --help or --version, answered on
// standard output, or a refusal (status 1) of a word that is no option of
// its own nor of the toolkit's (-platform, -display, -style, ...), rather
// than a window that quietly ignores a typo. A word that begins with "-" but
// names an existing file is the file (ferrolo -r.hex); "--" ends the options.
struct WindowStart {
  enum Kind { kRun, kHelp, kVersion, kRefused } kind = kRun;
  std::string message;  // of a refusal: one line, "ferrolo: --devce=x: no such option"
};
// `takes_file`: the program takes a file to start with (ferrolo, not keytap);
// `exists` tells whether a path names something on the disk.
WindowStart CheckWindowStart(const std::string& program, const std::vector<std::string>& arguments,
                             bool takes_file, const std::function<bool(const std::string&)>& exists);
// The usage text, LF line ends.
std::string WindowUsage(const std::string& program, bool takes_file);

// The index of "COM1" ... "COM9" (any case) in the list of digits, 0 ... 8;
// -1 for any other name, which the list takes as an item of its own.
int ComListIndex(const std::string& device);
// What the list shows for a port of its own: the number of a COM port
// ("12" for COM12, as the digits show theirs), else the name.
std::string ComListItem(const std::string& device);

}  // namespace gui
