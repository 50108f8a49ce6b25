// What hexpour must put on the line, built from what it is given: each line
// followed by the pad run (eight 0xFF bytes, twice with -d) and CR LF, and the
// run command `*` after the last with -r. Used by the tests and the benchmark.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace testing_support {

// The pad run and CR LF that follow every line.
inline std::string LineTrailer(int pad_repeat = 1) {
  return std::string(8 * static_cast<std::size_t>(pad_repeat), '\xFF') + "\r\n";
}

// The wire for these lines, as the loader reads them.
inline std::string WireOfLines(const std::vector<std::string>& lines, int pad_repeat = 1, bool run = false) {
  std::string wire;
  for (const auto& line : lines) wire += line + LineTrailer(pad_repeat);
  return run ? wire + "*" : wire;
}

// The lines of an input as the loader reads them: a line ends at CR (a CR LF
// pair or a CR alone), an LF elsewhere is data, and Ctrl+Z ends the input.
inline std::vector<std::string> LinesOf(const std::string& input) {
  std::vector<std::string> lines;
  const std::size_t stop = std::min(input.find('\x1A'), input.size());
  for (std::size_t pos = 0; pos < stop;) {
    const std::size_t end = std::min(input.find('\r', pos), stop);
    lines.push_back(input.substr(pos, end - pos));
    pos = end;
    if (pos < stop && input[pos] == '\r' && ++pos < stop && input[pos] == '\n') ++pos;
  }
  return lines;
}

// The wire for an input given on standard input.
inline std::string WireOfInput(const std::string& input, int pad_repeat = 1, bool run = false) {
  return WireOfLines(LinesOf(input), pad_repeat, run);
}

}  // namespace testing_support
