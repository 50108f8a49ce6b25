// Byte streams the loader works on, kept apart from the platform so that the
// line reader and the console rules are tested with plain buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace loader {

// A failure of standard input or output. `code` is the loader's exit status
// and the number its "Runtime error" report names.
class IoError : public std::runtime_error {
 public:
  static constexpr int kReadError = 100;
  static constexpr int kWriteError = 101;
  IoError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `capacity` bytes; 0 only at the end of the data. Throws IoError.
  virtual std::size_t Read(unsigned char* buffer, std::size_t capacity) = 0;
  // The number of bytes the source holds from here on, when it is known (a regular file, a spool).
  virtual std::optional<std::uint64_t> KnownSize() const { return std::nullopt; }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // All of the bytes, or throws IoError.
  virtual void Write(const char* bytes, std::size_t count) = 0;
};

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
