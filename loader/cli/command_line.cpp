/*
 * Cuts a raw command line into arguments in one pass, then drops the first; an empty line gives an
 * empty list.
 */
#include "command_line.h"

namespace loader {

namespace {
bool IsSeparator(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& raw) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (true) {
    while (i < raw.size() && IsSeparator(raw[i])) ++i;
    if (i >= raw.size()) break;
    std::string argument;
    bool quoted = false;
    // An unclosed quote runs to the end; a bare pair of quotes gives an empty argument.
    for (; i < raw.size() && (quoted || !IsSeparator(raw[i])); ++i) {
      if (raw[i] == '"')
        quoted = !quoted;
      else
        argument += raw[i];
    }
    arguments.push_back(std::move(argument));
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

}  // namespace loader
