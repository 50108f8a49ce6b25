// A copy of standard input in a temporary file, so that input which cannot be
// read twice (a pipe, a console) is checked whole before any of it is sent,
// in the same small memory for any size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "byte_streams.h"

namespace loader {

class Spool : public ByteSource {
 public:
  // A new, empty file in the system's folder for temporary files; it is gone
  // when the spool is, even if the program is killed. Throws IoError.
  Spool();
  ~Spool() override;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void Append(const unsigned char* bytes, std::size_t count);
  // From now on Read() hands out what was appended, from the start.
  void Rewind();
  std::size_t Read(unsigned char* buffer, std::size_t capacity) override;
  std::optional<std::uint64_t> KnownSize() const override { return size_ - read_; }
  // Up to `capacity` bytes from `offset` on, whatever Read() has reached:
  // several readers, each at its own place (the caller keeps them from
  // reading while Append() writes). Throws IoError.
  std::size_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t capacity);
  std::uint64_t size() const { return size_; }

 private:
  std::intptr_t handle_;
  std::uint64_t size_ = 0;
  std::uint64_t read_ = 0;
};

// Reads `source` and keeps a copy of every byte in `spool`.
class SpoolingSource : public ByteSource {
 public:
  SpoolingSource(ByteSource& source, Spool& spool) : source_(source), spool_(spool) {}
  std::size_t Read(unsigned char* buffer, std::size_t capacity) override {
    std::size_t n = source_.Read(buffer, capacity);
    spool_.Append(buffer, n);
    return n;
  }

 private:
  ByteSource& source_;
  Spool& spool_;
};

}  // namespace loader
