// The real loader run by the suites that drive the program: the native
// hexpour (HEXPOUR_PATH) or, where HEXPOUR_EXE names it, the Windows one under
// Wine with its output in files. To wait for what reaches a port, use
// FakePort::WaitFor or WaitForCount.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pty_harness.h"
#ifdef HEXPOUR_EXE
#include "wine_support.h"
#endif

namespace testing_support {

inline std::vector<std::string> LoaderCommand(std::vector<std::string> args) {
#ifdef HEXPOUR_EXE
  args.insert(args.begin(), HEXPOUR_EXE);
#else
  args.insert(args.begin(), HEXPOUR_PATH);
#endif
  return args;
}

// A loader left running, caught in the middle of a transfer.
#ifdef HEXPOUR_EXE
using LoaderProcess = RunningWineProgram;
#else
using LoaderProcess = RunningProcess;
#endif

// The loader run to its end with these words, `input` on its standard input
// (unless options.stdin_path names a file).
inline ProcessResult RunLoader(std::vector<std::string> args, const std::string& input, ProcessOptions options = {}) {
  options.input = input;
#ifdef HEXPOUR_EXE
  return RunUnderWine(LoaderCommand(std::move(args)), std::move(options));
#else
  return RunProcess(LoaderCommand(std::move(args)), options);
#endif
}

// The same, sending to `port`: its --device= word comes after the others.
inline ProcessResult Load(FakePort& port, std::vector<std::string> args, const std::string& input,
                          ProcessOptions options = {}) {
  args.push_back("--device=" + port.path());
  return RunLoader(std::move(args), input, std::move(options));
}

}  // namespace testing_support
