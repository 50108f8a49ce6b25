// What the arguments and standard input are, so that the loader can say what
// the user most likely meant: a port given without --device=, a file named
// as an argument while standard input is the console.
#pragma once

#include <string>

namespace loader {

// A serial device or other character device: "/dev/ttyUSB0", also one not
// there now (an unplugged adapter); a port name, "COM10" (on Windows also
// "\\.\COM10").
bool NamesCharacterDevice(const std::string& argument);

// An existing file that is no folder or device.
bool NamesRegularFile(const std::string& argument);

bool StandardInputIsConsole();

// The file `argument` names is the one standard input reads: a launch script
// that passes the path besides giving the file as input.
bool IsStandardInputFile(const std::string& argument);

// How a user ends input typed at the console.
const char* EndOfConsoleInput();

}  // namespace loader
