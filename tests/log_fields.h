// Reading the loader's JSON Lines (its log, its events) in tests: the lines,
// and one field's value as written.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of a field of a line, as written: "\"done\"", "40", "null".
inline std::string Field(const std::string& line, const std::string& name) {
  std::smatch match;
  const std::regex field("\"" + name + "\":(\"(?:[^\"\\\\]|\\\\.)*\"|[^,}]*)");
  return std::regex_search(line, match, field) ? match[1].str() : "(no " + name + ")";
}

}  // namespace testing_support
