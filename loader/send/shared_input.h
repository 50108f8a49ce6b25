// One input for several ports: it is read once, into a spool, and every port
// reads that copy at its own offset, so that a slow port holds no other back
// and memory does not grow with the ports or the file's size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "spool.h"
#include "byte_streams.h"

namespace loader {

// A reader that was waiting for more input is let go: its load is stopped.
class InputAbandoned : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped"; }
};

class SharedInput {
 public:
  // `source` is read by Feed(); `expected_size` is what it says it holds, for
  // the share sent while it is still read.
  SharedInput(ByteSource& source, std::optional<std::uint64_t> expected_size);

  // Reads the source to its end into the spool, waking the readers as it
  // grows. A read error is kept and thrown to every reader. Run once, on a
  // thread of its own.
  void Feed();
  // Readers that wait for input throw InputAbandoned from now on.
  void Abandon();

  // A reader from the start; it waits for the bytes not read yet.
  std::unique_ptr<ByteSource> NewReader();
  // Up to `capacity` bytes at `offset`, waiting for them as a reader does
  // (0 past the end of the whole input): a long line read again.
  std::size_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t capacity);

  // The input's size once it is known: read whole, or as it said at the start.
  std::optional<std::uint64_t> Size() const;
  // The SHA-256 of the whole input in hex, once it is read whole; "" before.
  std::string Sha256() const;

 private:
  class Reader;

  ByteSource& source_;
  const std::optional<std::uint64_t> expected_size_;
  Spool spool_;
  mutable std::mutex mutex_;
  std::condition_variable grown_;
  std::uint64_t size_ = 0;  // bytes in the spool
  bool whole_ = false;
  bool abandoned_ = false;
  std::exception_ptr failure_;  // the source's IoError
  std::string sha256_;
};

}  // namespace loader
