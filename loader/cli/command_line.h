#pragma once

#include <string>
#include <vector>

namespace loader {

// Splits a raw command line into arguments: runs of bytes up to 0x20 separate
// them, a stretch in double quotes keeps its blanks and the quotes themselves
// are dropped. Backslashes are ordinary bytes. The first argument (the
// program's own name) is split off by the same rule and not returned.
std::vector<std::string> SplitCommandLine(const std::string& raw);

}  // namespace loader
