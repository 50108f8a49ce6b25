// The loader's line rules as one table: an input and the lines it splits
// into. CR or CR LF ends a line, a Ctrl+Z ends the input, every other byte
// (LF alone, NUL, bytes above 0x7F) is data. The line reader's suite reads
// each row, the record stream's sends each through every kind of port; the
// process-level suite (loader_port_test.cpp) sends the rows a terminal's line
// discipline could change through a real one.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct LineRule {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
  bool terminal = false;  // a terminal would change these bytes unless set raw
  // The lines the loader sends, where they differ: an input whose first line
  // end is an LF alone is read as with --lf, and the loader says so.
  std::vector<std::string> loaded = {};
};

inline std::vector<LineRule> LineRules() {
  using S = std::string;
  return {
      {"Empty", "", {}},
      {"NoFinalLineEnd", "A\r\nB", {"A", "B"}},
      {"FinalLineEndAddsNoLine", "A\r\nB\r\n", {"A", "B"}},
      {"EmptyLineInMiddle", "A\r\n\r\nB\r\n", {"A", "", "B"}},
      {"LfAloneIsData", "A\nB\nC\n", {"A\nB\nC\n"}, true, {"A", "B", "C"}},
      {"CtrlZEndsInput", "X\r\n\x1AY\r\n", {"X"}},
      {"CrThenCtrlZ", "X\r\x1A", {"X"}},
      {"OnlyCrThenCtrlZ", "\r\x1A", {""}},
      {"CtrlZInsideLine", "AB\x1A" "CD\r\n", {"AB"}},
      {"LfAfterCrLfIsData", "A\r\n\nB\r\n", {"A", "\nB"}, true},
      {"CrAloneEndsLine", "A\r\r\nB", {"A", "", "B"}},
      {"NulBytesKept", S("A\0B\r\n\0", 6), {S("A\0B", 3), S("\0", 1)}, true},
      {"HighBytesKept", "\xFF\xFE\r\n", {"\xFF\xFE"}, true},
      {"LongLine", S(300, 'x') + "\r\n", {S(300, 'x')}, true},
  };
}

}  // namespace testing_support
