// The console as the loader writes to it: its texts in blocks, or at once
// where standard output is a console.
#pragma once

#include <cstddef>
#include <string>

#include "byte_streams.h"

namespace loader {

// Standard output as the loader uses it: on a console every Flush() shows the
// text at once; to a file or pipe it goes out in blocks of 128 bytes and the
// rest at Finish().
class ConsoleOutput {
 public:
  static constexpr std::size_t kBlockSize = 128;
  ConsoleOutput(ByteSink& sink, bool is_console) : sink_(sink), is_console_(is_console) {}
  void Write(const std::string& text);
  void Flush();
  // Everything written goes out now, console or not: a line that a reader
  // of a pipe shows as it comes.
  void FlushLine() { WriteBlocks(true); }
  void Finish();
  // Lets a report start at the beginning of a line of its own, with nothing
  // of the spinner before it: a console's line is blanked, elsewhere a CR
  // ends what was shown. Nothing when the line is empty.
  void StartLine();
  bool is_console() const { return is_console_; }

 private:
  void WriteBlocks(bool all);
  ByteSink& sink_;
  bool is_console_;
  std::string pending_;
  std::size_t column_ = 0;  // characters shown since the last CR or LF
};

}  // namespace loader
