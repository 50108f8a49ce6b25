// The command-line splitter: any raw line splits without a quote left in an
// argument, and arguments written out by the rule (separators of any bytes up
// to 0x20, quotes placed anywhere, blanks only inside them) split back to
// themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  for (const std::string& arg : loader::SplitCommandLine(raw)) Check(arg.find('"') == std::string::npos);

  // Round trip: NUL bytes end arguments; a byte's top bit asks for a quote
  // to be toggled before it, and quotes are dropped from the arguments.
  std::vector<std::string> args(1);
  std::vector<std::vector<bool>> toggles(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
      toggles.emplace_back();
      continue;
    }
    char c = static_cast<char>(data[i] & 0x7F);
    if (c == '"' || c == 0) c = 'q';
    args.back() += c;
    toggles.back().push_back(data[i] & 0x80);
  }
  std::string line = "prog.exe";
  for (size_t a = 0; a < args.size(); ++a) {
    line += a % 3 == 0 ? " " : a % 3 == 1 ? "\t\x01 " : "\x1f";
    if (args[a].empty()) {
      line += "\"\"";
      continue;
    }
    bool quoted = false;
    for (size_t k = 0; k < args[a].size(); ++k) {
      // Blanks and control bytes must be inside quotes; elsewhere a quote
      // may start or end anywhere.
      const bool blank = static_cast<unsigned char>(args[a][k]) <= 0x20;
      const bool want = blank || (toggles[a][k] ? !quoted : quoted);
      if (want != quoted) {
        line += '"';
        quoted = want;
      }
      line += args[a][k];
    }
    if (quoted) line += '"';
  }
  Check(loader::SplitCommandLine(line) == args);
  return 0;
}
