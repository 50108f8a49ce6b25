// The process's own streams and command line, per platform.
#pragma once

#include <string>
#include <vector>

#include "streams.h"

namespace loader {

// Makes the standard streams binary and keeps a closed output pipe from
// killing the process, so that such a failure is reported.
void PrepareProcess();

// The arguments after the program name. On Windows they come from the raw
// command line, split by the loader's own rule.
std::vector<std::string> ProgramArguments(int argc, char** argv);

class StandardInput : public ByteSource {
 public:
  std::size_t Read(unsigned char* buffer, std::size_t capacity) override;
  std::optional<std::uint64_t> KnownSize() const override;
};

class StandardOutput : public ByteSink {
 public:
  void Write(const char* bytes, std::size_t count) override;
};

bool StandardOutputIsConsole();

// Best effort; used for reports that must be seen even when standard output
// is what failed.
void WriteStandardError(const std::string& text);

}  // namespace loader
