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

}  // namespace loader
