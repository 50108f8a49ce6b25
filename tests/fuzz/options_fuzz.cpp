// The option words: MatchOption and ParseArguments against a plain reading
// of the rule, for arguments made from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <string>
#include <vector>

#include "options.h"

namespace {

struct Option {
  const char* variants;
  std::size_t step;
};

// The table as the rule states it, in its order; the last entry is help.
const Option kTable[] = {{"-d-D/d/D", 2},     {"-s-S/s/S", 2},     {"-r-R/r/R", 2},     {"-c1-C1/c1/C1", 3},
                         {"-c2-C2/c2/C2", 3}, {"-c3-C3/c3/C3", 3}, {"-c4-C4/c4/C4", 3}, {"-c5-C5/c5/C5", 3},
                         {"-c6-C6/c6/C6", 3}, {"-c7-C7/c7/C7", 3}, {"-c8-C8/c8/C8", 3}, {"-c9-C9/c9/C9", 3},
                         {"-?-h-H/?/h/H", 2}};

// The first place, counting from 1, where the whole argument stands in the
// list; it selects when that place mod step is 1.
bool ReferenceMatch(const std::string& argument, const std::string& list, std::size_t step) {
  if (argument.empty() || argument.size() > list.size()) return false;
  for (std::size_t p = 1; p + argument.size() - 1 <= list.size(); ++p) {
    bool here = true;
    for (std::size_t k = 0; k < argument.size(); ++k) here = here && list[p - 1 + k] == argument[k];
    if (here) return p % step == 1 || step == 1;
  }
  return false;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments are the input split at NUL bytes; short ones are the
  // interesting ones, so lists' own bytes are likely.
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }

  for (const std::string& arg : args)
    for (const Option& option : kTable)
      Check(loader::MatchOption(arg, option.variants, option.step) ==
            ReferenceMatch(arg, option.variants, option.step));

  loader::LoaderOptions expected;
  bool help = false;
  for (const std::string& arg : args) {
    // The two-dash words know no case; the device name keeps its own.
    std::string lower = arg;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("--device=", 0) == 0 && arg.size() > 9) {
      expected.PortName = arg.substr(9);
      continue;
    }
    if (lower == "--no-end-record") {
      expected.NoEndRecord = true;
      continue;
    }
    if (lower.rfind("--pad=", 0) == 0 && arg.size() > 6 && arg.size() <= 10 &&
        arg.find_first_not_of("0123456789", 6) == std::string::npos && std::stoi(arg.substr(6)) <= 1024) {
      expected.PadBytes = std::stoi(arg.substr(6));
      continue;
    }
    if (lower == "--version") {
      help = true;  // ends the reading as help does
      break;
    }
    if (lower == "--check" || lower == "--lf" || lower == "--list" || lower == "--progress") {
      (lower == "--check"  ? expected.Check
       : lower == "--lf"   ? expected.LineFeedEnds
       : lower == "--list" ? expected.ListPorts
                           : expected.Progress) = true;
      continue;
    }
    if (lower == "--help") {
      help = true;
      break;
    }
    for (std::size_t t = 0; t < sizeof kTable / sizeof kTable[0] && !help; ++t) {
      if (!ReferenceMatch(arg, kTable[t].variants, kTable[t].step)) continue;
      if (t == 0) expected.PadRepeat = 2;
      if (t == 1) expected.SilentMode = true;
      if (t == 2) expected.RunAfterLoad = true;
      if (t >= 3 && t <= 11) expected.PortName = "COM" + std::to_string(t - 2);
      if (t == 12) help = true;
    }
    if (help) break;
  }
  loader::ParsedCommandLine parsed = loader::ParseArguments(args);
  // A refused word (an unknown long option, a port word that is none) ends
  // the reading; what came before it is no longer used.
  if (!parsed.refused.empty()) return 0;
  Check((parsed.help || parsed.version) == help);
  Check(parsed.options.PortName == expected.PortName);
  Check(parsed.options.PadRepeat == expected.PadRepeat);
  Check(parsed.options.SilentMode == expected.SilentMode);
  Check(parsed.options.RunAfterLoad == expected.RunAfterLoad);
  Check(parsed.options.Check == expected.Check);
  Check(parsed.options.LineFeedEnds == expected.LineFeedEnds);
  Check(parsed.options.ListPorts == expected.ListPorts);
  Check(parsed.options.Progress == expected.Progress);
  Check(parsed.options.NoEndRecord == expected.NoEndRecord);
  Check(parsed.options.PadBytes == expected.PadBytes);
  return 0;
}
